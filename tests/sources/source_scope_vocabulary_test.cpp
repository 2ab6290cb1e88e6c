/*
 * Covers the rules that place a source in a scope and describe its type: plain functions first,
 * then the SourceScopeSection that a create or assign form works through. Level, project and post
 * are tied together: project scope needs a project, post scope needs a project and a post, and
 * global scope carries neither. The section keeps to this by refilling or clearing the ids as
 * level or project changes, and validate() names the first gap. The small builders set just a few
 * fields, enough for these rules.
 */
#include "sources/source_scope_section.h"
#include "sources/source_scope_vocabulary.h"
#include "sources/source_type_rules.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace source_scope_vocabulary_test {

Project project(const QString& id, const QString& name)
{
    Project p;
    p.id = id;
    p.name = name;
    return p;
}

Post post(const QString& id, const QString& projectId, const QString& title)
{
    Post p;
    p.id = id;
    p.projectId = projectId;
    p.title = title;
    return p;
}

// Both ids are optional so that tests can pass unset as well as set but blank; the scope rules
// must treat the two alike.
SourceItem source(std::optional<QString> projectId = std::nullopt, std::optional<QString> postId = std::nullopt)
{
    SourceItem s;
    s.id = QStringLiteral("s1");
    s.type = QStringLiteral("note");
    s.category = QStringLiteral("standard");
    s.projectId = projectId;
    s.postId = postId;
    return s;
}

TEST(SourceVocabulary, NormalisesTypesAndCategories)
{
    // Letters are lowered, a run of spaces or punctuation becomes one underscore, and underscores
    // at the ends go. So "  PDF Excerpt! " gives pdf_excerpt, and punctuation alone gives an empty
    // type.
    const std::vector<std::pair<QString, QString>> types{
        {QStringLiteral("  PDF Excerpt! "), QStringLiteral("pdf_excerpt")},
        {QStringLiteral("Meeting Notes"), QStringLiteral("meeting_notes")},
        {QStringLiteral("!!--??"), QString()},
        {QStringLiteral("__a__b__"), QStringLiteral("a_b")},
        {QStringLiteral("URL"), QStringLiteral("url")},
    };
    for (const auto& [in, out] : types)
        EXPECT_EQ(normalizeSourceType(in), out) << in.toStdString();

    EXPECT_EQ(normalizeSourceCategory(QStringLiteral("Private ")), QStringLiteral("private"));
    EXPECT_EQ(normalizeSourceCategory(QStringLiteral("  PRIVATE!")), QStringLiteral("private"));
    // The whole word must match: privately is not taken for private and falls back to standard.
    EXPECT_EQ(normalizeSourceCategory(QStringLiteral("privately")), QStringLiteral("standard"));
    EXPECT_EQ(normalizeSourceCategory(QString()), QStringLiteral("standard"));
    EXPECT_EQ(sourceCategoryDescription(QStringLiteral("Private")),
        QStringLiteral("Local to this user; not synced or shared"));

    EXPECT_EQ(sourceTypeLabel(QStringLiteral("url")), QStringLiteral("URL"));
    EXPECT_EQ(sourceTypeLabel(QStringLiteral("Meeting_Notes")), QStringLiteral("meeting notes"));
}

TEST(SourceVocabulary, ReadsScopeAndTitleOfAnItem)
{
    // The project is empty and the post is set, so the scope is post. Ids made of blanks, as in
    // the next check, count as unset.
    EXPECT_EQ(sourceScopeForItem(source(QString(), QStringLiteral("p1"))), SourceScopeLevel::post);
    EXPECT_EQ(sourceScopeForItem(source(QStringLiteral("  "), QStringLiteral(" "))), SourceScopeLevel::global);
    EXPECT_EQ(sourceScopeForItem(source(QStringLiteral("j1"))), SourceScopeLevel::project);

    // With no title set, the name comes from the first line of the note, and with no note from the
    // type.
    SourceItem s = source();
    s.userNote = QStringLiteral("  first line\nsecond");
    EXPECT_EQ(sourceItemTitle(s), QStringLiteral("first line"));
    s.userNote.reset();
    s.type = QStringLiteral("file");
    EXPECT_EQ(sourceItemTitle(s), QStringLiteral("File"));
    // file has the capitalised name File, while a custom type falls back to its plain label.
    s.type = QStringLiteral("meeting_notes");
    EXPECT_EQ(sourceItemTitle(s), QStringLiteral("meeting notes"));
}

TEST(SourceVocabulary, DescribesScopesAndBuildsAssignments)
{
    const auto p = project(QStringLiteral("j1"), QStringLiteral("Launch"));
    const auto q = post(QStringLiteral("p1"), QStringLiteral("j1"), QStringLiteral("Teaser"));
    EXPECT_EQ(sourceScopeDescription(SourceScopeLevel::project, std::nullopt, p),
        QStringLiteral("Shared across posts in Launch"));
    EXPECT_EQ(sourceScopeDescription(SourceScopeLevel::post, q, std::nullopt), QStringLiteral("Attached to Teaser"));
    // A project is passed here, yet the text asks for a post, because this level is not described
    // by the project alone.
    EXPECT_EQ(sourceScopeDescription(SourceScopeLevel::post, std::nullopt, p),
        QStringLiteral("Select a post to use post scope"));
    EXPECT_EQ(sourceScopeDescription(SourceScopeLevel::project, std::nullopt, std::nullopt),
        QStringLiteral("Select a project to use project scope"));

    // The post object beats the loose id x, but the project id comes from the last argument: j9 is
    // kept although the post itself belongs to j1.
    const auto onPost =
        sourceAssignmentForScope(SourceScopeLevel::post, q, std::nullopt, QStringLiteral("x"), QStringLiteral("j9"));
    EXPECT_EQ(onPost, (SourceScopeAssignment{SourceScopeLevel::post, QStringLiteral("j9"), QStringLiteral("p1")}));
    // Here the project object wins over the loose j9, and the post is dropped even though one is
    // given, since project scope has no post.
    const auto onProject =
        sourceAssignmentForScope(SourceScopeLevel::project, q, p, QStringLiteral("p1"), QStringLiteral("j9"));
    EXPECT_EQ(onProject, (SourceScopeAssignment{SourceScopeLevel::project, QStringLiteral("j1"), std::nullopt}));
    EXPECT_EQ(sourceAssignmentForScope(SourceScopeLevel::global, q, p, QStringLiteral("p1"), QStringLiteral("j1")),
        SourceScopeAssignment::global());

    // Both ids are missing and the project is asked for first, since a post is chosen within a
    // project.
    EXPECT_EQ(
        validateScopeSelection(std::nullopt, QString(), SourceScopeLevel::post), QStringLiteral("Select a project"));
    EXPECT_EQ(validateScopeSelection(QString(), QStringLiteral("j1"), SourceScopeLevel::post),
        QStringLiteral("Select a post"));
    EXPECT_EQ(validateScopeSelection(std::nullopt, std::nullopt, SourceScopeLevel::global), std::nullopt);
}

TEST(SourceTypeRules, ResolvesTypesAndValidatesInOrder)
{
    const QString custom = kCustomSourceTypeKey;
    EXPECT_EQ(resolveSourceType(custom, QStringLiteral(" URL ")), QStringLiteral("url"));
    EXPECT_EQ(resolveSourceType(custom, QStringLiteral("Meeting Notes")), QStringLiteral("meeting_notes"));
    // The typed text counts when the custom key is selected; a built-in type passes through and
    // ignores it.
    EXPECT_EQ(resolveSourceType(QStringLiteral("note"), QStringLiteral("ignored")), QStringLiteral("note"));
    EXPECT_EQ(sourceTypeOptionLabel(custom), QStringLiteral("Custom type"));
    // This custom type takes optional notes and no link, which is why the last case below passes
    // with both left blank.
    EXPECT_EQ(sourceTextLabelForType(QStringLiteral("meeting_notes")), QStringLiteral("Notes (optional)"));
    EXPECT_FALSE(sourceTypeUsesLink(QStringLiteral("meeting_notes")));

    struct Case {
        QString type, link, text;
        SourceScopeLevel level;
        // projectId stands before postId here, but validateSourceForm takes the post first. Both
        // have the same type, so a swap in the call would still compile.
        std::optional<QString> projectId, postId, message;
    };
    const QString j = QStringLiteral("j1"), p = QStringLiteral("p1");
    // The cases follow the order of the checks: type, then the link or text that the type needs,
    // then the scope. The first row lacks everything and still reports the type, and the note with
    // a link shows that a link does not replace missing text.
    const std::vector<Case> cases{
        {QString(), QString(), QString(), SourceScopeLevel::post, std::nullopt, std::nullopt,
            QStringLiteral("Source type is required")},
        {QStringLiteral("url"), QString(), QStringLiteral("x"), SourceScopeLevel::global, {}, {},
            QStringLiteral("Source URL is required")},
        {QStringLiteral("file"), QString(), QString(), SourceScopeLevel::global, {}, {},
            QStringLiteral("File URL or path is required")},
        {QStringLiteral("note"), QStringLiteral("https://a"), QString(), SourceScopeLevel::global, {}, {},
            QStringLiteral("Note is required")},
        {QStringLiteral("snippet"), QString(), QString(), SourceScopeLevel::global, {}, {},
            QStringLiteral("Snippet is required")},
        {QStringLiteral("note"), QString(), QStringLiteral("x"), SourceScopeLevel::project, {}, {},
            QStringLiteral("Select a project")},
        {QStringLiteral("note"), QString(), QStringLiteral("x"), SourceScopeLevel::post, j, {},
            QStringLiteral("Select a post")},
        {QStringLiteral("meeting_notes"), QString(), QString(), SourceScopeLevel::post, j, p, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validateSourceForm(c.postId, c.projectId, c.level, c.type, c.link, c.text), c.message)
            << c.type.toStdString();
    }

    // Six pieces between the commas give four tags: blank pieces are dropped and the rest trimmed,
    // while the order and the repeated ai are kept.
    EXPECT_EQ(parseSourceTags(QStringLiteral(" ai , ,launch,ai ,, research ")),
        (QStringList{
            QStringLiteral("ai"), QStringLiteral("launch"), QStringLiteral("ai"), QStringLiteral("research")}));
}

TEST(SourceListLookups, SortAndCoercePosts)
{
    const std::vector<Post> posts{post(QStringLiteral("p1"), QStringLiteral("j1"), QStringLiteral("beta")),
        post(QStringLiteral("p2"), QStringLiteral("j2"), QStringLiteral("Gamma")),
        post(QStringLiteral("p3"), QStringLiteral("j1"), QStringLiteral("Alpha"))};
    // The posts of j1 come back sorted by title, Alpha before beta, so p3 leads although p1 comes
    // first in the input. Without a project there is no filter.
    const auto ofJ1 = dialogPostsForProject(posts, QStringLiteral("j1"));
    ASSERT_EQ(ofJ1.size(), 2u);
    EXPECT_EQ(ofJ1[0].id, QStringLiteral("p3"));
    EXPECT_EQ(dialogPostsForProject(posts, std::nullopt).size(), 3u);
    // An id still in the list is kept; otherwise the first post takes its place, and an empty list
    // leaves nothing to choose.
    EXPECT_EQ(coercePostId(ofJ1, QStringLiteral("p1")), QStringLiteral("p1"));
    EXPECT_EQ(coercePostId(ofJ1, QStringLiteral("p2")), QStringLiteral("p3"));
    EXPECT_EQ(coercePostId({}, QStringLiteral("p2")), std::nullopt);
    EXPECT_EQ(dialogProjectIdForPost(QStringLiteral("p2"), posts), QStringLiteral("j2"));
    EXPECT_EQ(dialogProjectById(posts, QString()), std::nullopt);
}

// j2 has no posts, and p9 belongs to j3, which is not among the projects. The tests below lean on
// both gaps.
class ScopeSectionTest : public ::testing::Test {
protected:
    std::vector<Project> projects{project(QStringLiteral("j1"), QStringLiteral("Launch")),
        project(QStringLiteral("j2"), QStringLiteral("Empty"))};
    std::vector<Post> posts{post(QStringLiteral("p1"), QStringLiteral("j1"), QStringLiteral("Zeta")),
        post(QStringLiteral("p2"), QStringLiteral("j1"), QStringLiteral("alpha")),
        post(QStringLiteral("p9"), QStringLiteral("j3"), QStringLiteral("Other"))};
};

TEST_F(ScopeSectionTest, CreateOpensOnTheActiveScope)
{
    // An active post decides the level before an active project does; with neither, the form opens
    // on global.
    auto withPost = SourceScopeSection::forCreate(posts[0], projects[0], posts, projects);
    EXPECT_EQ(withPost.level(), SourceScopeLevel::post);
    EXPECT_EQ(withPost.postId(), QStringLiteral("p1"));
    EXPECT_EQ(
        SourceScopeSection::forCreate(std::nullopt, projects[0], posts, projects).level(), SourceScopeLevel::project);
    auto none = SourceScopeSection::forCreate(std::nullopt, std::nullopt, {}, {});
    EXPECT_EQ(none.level(), SourceScopeLevel::global);
    // A level can be chosen with nothing to fill it; the gap shows up in validate(), not at the
    // choice.
    none.chooseLevel(SourceScopeLevel::project);
    EXPECT_EQ(none.validate(), QStringLiteral("Select a project"));
}

TEST_F(ScopeSectionTest, AssignWalksTheLevelsWithTheirDefaults)
{
    // A global source while j1 and its post p1 are active.
    auto s = SourceScopeSection::forAssign(posts[0], projects[0], posts, projects, source());
    EXPECT_EQ(s.level(), SourceScopeLevel::global);
    // Project level takes the active project, as the global source has none of its own, and leaves
    // the post unset until post level is chosen.
    s.chooseLevel(SourceScopeLevel::project);
    EXPECT_EQ(s.projectId(), QStringLiteral("j1"));
    EXPECT_EQ(s.postId(), std::nullopt);
    s.chooseLevel(SourceScopeLevel::post);
    EXPECT_EQ(s.postId(), QStringLiteral("p1")) << "the active post, as it belongs to j1";
    // j2 has no posts, so p1 goes and nothing replaces it; validation then asks for a post.
    s.chooseProject(QStringLiteral("j2"));
    EXPECT_EQ(s.postId(), std::nullopt);
    EXPECT_EQ(s.validate(), QStringLiteral("Select a post"));
    // Going global clears both ids, j2 included, so the later step to post level starts again from
    // the active j1 and p1, not from the project chosen last.
    s.chooseLevel(SourceScopeLevel::global);
    EXPECT_EQ(s.projectId(), std::nullopt);
    EXPECT_EQ(s.postId(), std::nullopt);
    s.chooseLevel(SourceScopeLevel::post);
    EXPECT_EQ(s.projectId(), QStringLiteral("j1"));
    EXPECT_EQ(s.postId(), QStringLiteral("p1"));
    EXPECT_EQ(s.description(), QStringLiteral("Attached to Zeta"));
    EXPECT_EQ(
        s.assignment(), (SourceScopeAssignment{SourceScopeLevel::post, QStringLiteral("j1"), QStringLiteral("p1")}));
}

TEST_F(ScopeSectionTest, AssignFallsBackToTheFirstPostByTitle)
{
    // The active post belongs to another project than the active one.
    auto s = SourceScopeSection::forAssign(posts[2], projects[0], posts, projects, source());
    // p9 is active but belongs to j3, so it cannot be used under j1. The first post of j1 by title
    // is taken instead: alpha before Zeta, which holds only if case is ignored, since capitals
    // have the lower character codes.
    s.chooseLevel(SourceScopeLevel::post);
    EXPECT_EQ(s.projectId(), QStringLiteral("j1"));
    EXPECT_EQ(s.postId(), QStringLiteral("p2"));

    // The source names a post and no project, so the project has to be looked up from that post:
    // j3, found even though it is missing from the projects list.
    SourceItem privateOnPost = source(std::nullopt, QStringLiteral("p9"));
    privateOnPost.category = QStringLiteral("Private ");
    auto t = SourceScopeSection::forAssign(std::nullopt, std::nullopt, posts, projects, privateOnPost);
    EXPECT_EQ(t.category(), QStringLiteral("private"));
    EXPECT_EQ(t.level(), SourceScopeLevel::post);
    EXPECT_EQ(t.projectId(), QStringLiteral("j3")) << "the project of the source's post";
    EXPECT_EQ(t.postId(), QStringLiteral("p9"));
}

} // namespace
} // namespace corvanta
