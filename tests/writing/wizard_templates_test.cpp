/*
 * Checks two groups of pure text builders by comparing their output with exact strings. One group
 * turns a template key, directions, a project and topics into a markdown draft skeleton; the other
 * derives default topics, source directions and library directions from posts and source items.
 * The tests share no state and need no order of calls. Much of the coverage is in table loops,
 * where each row pairs an input with its expected result. Because whole strings are compared, a
 * change to a heading, blank line or fallback phrase in a builder has to be mirrored here.
 */
#include "writing/auto_flow_defaults.h"
#include "writing/wizard_templates.h"

#include "support/data_container_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Builds an item from just the fields that the label and direction builders are tested on. Passing
// {} for the title, note or url gives an absent optional, which differs from a present but blank
// string such as " ".
SourceItem source(const QString& id, std::optional<QString> title, std::optional<QString> note = std::nullopt,
    QStringList tags = {}, std::optional<QString> url = std::nullopt, QString type = QString())
{
    SourceItem item;
    item.id = id;
    item.title = std::move(title);
    item.userNote = std::move(note);
    item.tags = std::move(tags);
    item.url = std::move(url);
    item.type = std::move(type);
    return item;
}

} // namespace

TEST(WizardDraftTemplate, KeysAreTrimmedAndCaseInsensitive)
{
    // Unknown and absent keys both fall back to the default draft rather than failing, so "poem"
    // and nullopt expect the same type as "default_v1".
    const std::pair<std::optional<QString>, WizardDraftTemplateType> cases[] = {
        {QStringLiteral(" News "), WizardDraftTemplateType::news},
        {QStringLiteral("CODING_INSTRUCTION"), WizardDraftTemplateType::codingInstruction},
        {QStringLiteral("custom"), WizardDraftTemplateType::custom},
        {QStringLiteral("default_v1"), WizardDraftTemplateType::defaultDraft},
        {QStringLiteral("poem"), WizardDraftTemplateType::defaultDraft},
        {std::nullopt, WizardDraftTemplateType::defaultDraft},
    };
    for (const auto& [key, type] : cases)
        EXPECT_EQ(wizardDraftTemplateFromKey(key), type) << key.value_or(QStringLiteral("<absent>")).toStdString();
    EXPECT_EQ(toString(WizardDraftTemplateType::codingInstruction),
        QStringLiteral("WizardDraftTemplateType.codingInstruction"));
    EXPECT_EQ(wizardDraftTemplateKey(WizardDraftTemplateType::defaultDraft), QStringLiteral("default_v1"));
}

TEST(WizardDraftTemplate, TopicLinesSplitAtCommasOrOnlyAtLineFeeds)
{
    // Cuts the topic list out of a summary draft, where it sits between the "Topics:" heading and
    // the "Source recap:" section. The 8 is the length of "Topics:\n", so the slice starts at the
    // first bullet. Renaming either heading in the summary skeleton breaks every check below.
    const auto topicsOf = [](const QString& topics) {
        const QString draft = buildWizardDraftTemplate({}, {}, {}, WizardDraftTemplateType::summary, topics);
        const qsizetype start = draft.indexOf(QStringLiteral("Topics:\n")) + 8;
        return draft.mid(start, draft.indexOf(QStringLiteral("\n\nSource recap:")) - start);
    };
    // Without a line feed the comma is the separator, and a trailing semicolon is dropped.
    EXPECT_EQ(topicsOf(QStringLiteral("agents, evals;")), QStringLiteral("- agents\n- evals"));
    // One line feed is enough to turn comma splitting off, so "cost, speed" stays a single topic.
    // Blank lines yield no bullets and the closing colon of "latency:" goes.
    EXPECT_EQ(topicsOf(QStringLiteral("cost, speed\n\n\nlatency:\n  ")), QStringLiteral("- cost, speed\n- latency"));
    // Just one trailing mark is removed per topic: "a;;" becomes "a;", while ":" becomes empty and
    // is left out.
    EXPECT_EQ(topicsOf(QStringLiteral("a;;, :")), QStringLiteral("- a;"));
    EXPECT_EQ(topicsOf(QStringLiteral("  ")), QStringLiteral("- one practical insight\n- one tradeoff"));
}

TEST(WizardDraftTemplate, BlankInputsGetTheirDefaults)
{
    // The arguments are library direction, project, source direction, type and topics. Here the
    // first three are blank, even the one holding just a line feed, so the project becomes
    // "General" and both evidence bullets use stock sentences.
    EXPECT_EQ(buildWizardDraftTemplate(QStringLiteral(" "), QString(), QStringLiteral("\n"),
                  WizardDraftTemplateType::news, QStringLiteral("launch")),
        QStringLiteral("# News Draft\n\nBeat:\nGeneral\n\nHeadline:\n\nNews hook:\n- what changed\n- why now\n\n"
                       "Evidence:\n- Use scoped source evidence from Sources.\n- Include relevant reusable "
                       "library context.\n\nKey points:\n- launch\n\nContext + impact:\n\nCTA:\n"));
    // With values supplied, the same positions show up under their own headings, and the project
    // is trimmed from " Acme " to "Acme".
    EXPECT_EQ(buildWizardDraftTemplate(QStringLiteral("lib"), QStringLiteral(" Acme "), QStringLiteral("src"),
                  WizardDraftTemplateType::defaultDraft, QStringLiteral("a")),
        QStringLiteral("# Draft\n\nProject: Acme\n\nTopics:\n- a\n\nSource direction:\nsrc\n\nLibrary "
                       "direction:\nlib\n\nHook:\n\n- point 1\n- point 2\n\nTakeaway:\n"));
}

TEST(WizardDraftTemplate, EverySkeletonHasItsTitleAndEndsWhereTheWriterContinues)
{
    const std::pair<WizardDraftTemplateType, const char*> cases[] = {
        {WizardDraftTemplateType::defaultDraft, "# Draft\n"},
        {WizardDraftTemplateType::news, "# News Draft\n"},
        {WizardDraftTemplateType::blog, "# Blog Draft\n"},
        {WizardDraftTemplateType::article, "# Article Draft\n"},
        {WizardDraftTemplateType::codingInstruction, "# Coding Instruction Draft\n"},
        {WizardDraftTemplateType::summary, "# Summary Draft\n"},
        {WizardDraftTemplateType::custom, "# Custom Draft Template\n"},
    };
    for (const auto& [type, title] : cases) {
        const QString preview = buildWizardDraftTemplatePreview(type);
        SCOPED_TRACE(title);
        EXPECT_TRUE(preview.startsWith(QLatin1String(title)));
        // A skeleton stops right after a heading and its line feed, so text appended to it lands
        // under that last heading.
        EXPECT_TRUE(preview.endsWith(QStringLiteral(":\n")));
        EXPECT_TRUE(preview.contains(QStringLiteral("- {{topic_one}}\n- {{topic_two}}")));
        EXPECT_TRUE(preview.contains(QStringLiteral("{{source_direction}}")));
        EXPECT_TRUE(preview.contains(QStringLiteral("{{library_direction}}")));
        // The article skeleton is the one type without a project placeholder, so the expectation
        // flips for that row.
        EXPECT_EQ(preview.contains(QStringLiteral("{{project}}")), type != WizardDraftTemplateType::article);
    }
    EXPECT_TRUE(buildWizardDraftTemplatePreview(WizardDraftTemplateType::blog)
                    .contains(QStringLiteral("Audience:\n{{project}} builders\n")));
    EXPECT_TRUE(buildWizardDraftTemplatePreview(WizardDraftTemplateType::custom)
                    .contains(QStringLiteral("Prompt:\n{{custom_prompt}}\n\nOutput:\n")));
}

TEST(AutoFlowDefaults, TopicsComeFromTitleAndGoal)
{
    Post post;
    // Title and goal are trimmed, then joined by a line feed. A missing part leaves no stray
    // separator, and an empty or absent post gives an empty string.
    post.title = QStringLiteral(" Agents ");
    EXPECT_EQ(autoFlowDefaultTopics(post), QStringLiteral("Agents"));
    post.goal = QStringLiteral(" Explain evals ");
    EXPECT_EQ(autoFlowDefaultTopics(post), QStringLiteral("Agents\nExplain evals"));
    post.title = QString();
    EXPECT_EQ(autoFlowDefaultTopics(post), QStringLiteral("Explain evals"));
    EXPECT_EQ(autoFlowDefaultTopics(Post{}), QString());
    EXPECT_EQ(autoFlowDefaultTopics(std::nullopt), QString());
}

TEST(AutoFlowDefaults, SourceLabelsFallBackInOrder)
{
    // 120 characters in total, over the 90 kept in a label, so the result is 90 letters plus
    // "...". The final "!" would show up if the tail were kept instead.
    const QString note120 = QString(119, u'n') + u'!';
    // A cut that would end inside a surrogate pair keeps the pair whole by cutting before it.
    const QString emojiAt90 = QString(89, u'e') + QStringLiteral("\U0001F642") + QString(40, u'e');
    // Rows follow the order of preference: title, note, url, lowercased type, then the word
    // "source". A blank title counts as missing, as row 2 shows, and row 4 has exactly 90
    // characters, so it gets no dots.
    const std::pair<SourceItem, QString> cases[] = {
        {source(QStringLiteral("1"), QStringLiteral(" Title "), QStringLiteral("note")), QStringLiteral("Title")},
        {source(QStringLiteral("2"), QStringLiteral(" "), note120), QString(90, u'n') + QStringLiteral("...")},
        {source(QStringLiteral("3"), std::nullopt, emojiAt90), QString(89, u'e') + QStringLiteral("...")},
        {source(QStringLiteral("4"), std::nullopt, QString(90, u'n')), QString(90, u'n')},
        {source(QStringLiteral("5"), std::nullopt, std::nullopt, {}, QStringLiteral(" https://a.example ")),
            QStringLiteral("https://a.example")},
        {source(QStringLiteral("6"), std::nullopt, std::nullopt, {}, std::nullopt, QStringLiteral(" LINK ")),
            QStringLiteral("link")},
        {source(QStringLiteral("7"), std::nullopt), QStringLiteral("source")},
    };
    QList<SourceItem> items;
    for (const auto& [item, label] : cases) {
        EXPECT_EQ(autoFlowSourceLabel(item), label) << item.id.toStdString();
        items.append(item);
    }
    // Seven items go in but just the first three labels come out, one bullet each.
    EXPECT_EQ(autoFlowDefaultSourceDirection(items),
        QStringLiteral("- Title\n- ") + QString(90, u'n') + QStringLiteral("...\n- ") + QString(89, u'e') +
            QStringLiteral("..."));
    EXPECT_EQ(autoFlowDefaultSourceDirection({}), QString());
}

TEST(AutoFlowDefaults, LibraryDirectionRanksTagsAndListsTwoExtras)
{
    const QList<SourceItem> library{
        source(QStringLiteral("a"), QStringLiteral("In scope"), {}, {QStringLiteral(" Evals"), QStringLiteral("zeta")}),
        source(
            QStringLiteral("b"), QStringLiteral("Extra one"), {}, {QStringLiteral("evals "), QStringLiteral("delta")}),
        source(QStringLiteral("c"), QStringLiteral("Extra two"), {}, {QStringLiteral("beta"), QStringLiteral("  ")}),
        source(
            QStringLiteral("d"), QStringLiteral("Extra three"), {}, {QStringLiteral("alpha"), QStringLiteral("gamma")}),
    };
    const QList<SourceItem> scoped{library.first()};
    // Tags are trimmed and lowercased before counting, so " Evals" and "evals " make evals 2 and
    // put it first. The others count 1 and sort alphabetically; the list stops at four, dropping
    // gamma and zeta, and the blank tag is ignored. Extras are library items outside the scope, in
    // library order, so "In scope" is skipped and "Extra three" is past the limit of two.
    EXPECT_EQ(autoFlowDefaultLibraryDirection(library, scoped),
        QStringLiteral("Reuse tag context: evals, alpha, beta, delta. Reference extras: Extra one; Extra two."));

    const QList<SourceItem> untagged{source(QStringLiteral("x"), QStringLiteral("Only"))};
    // Each sentence is left out when it has nothing to list: no tags leaves just the extras, and
    // scoping the sole item as well leaves an empty string.
    EXPECT_EQ(autoFlowDefaultLibraryDirection(untagged, {}), QStringLiteral("Reference extras: Only."));
    EXPECT_EQ(autoFlowDefaultLibraryDirection(untagged, untagged), QString());
}
