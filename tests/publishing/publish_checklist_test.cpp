/*
 * Checks the publish checklist from its plain rules up to the finished page. The rule tests call
 * the functions directly with hand-made drafts, posts and checks. The page tests store rows first,
 * select the active post, open the screen and then wait, because drafts and sources arrive
 * asynchronously. Copied text, messages and routes are caught by callbacks into the fixture, where
 * the tests read them back. The last test lays out the summary card by itself at two widths.
 */
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_scope_providers.h"
#include "publishing/publish_checklist_rules.h"
#include "publishing/views/publish_checklist_screen.h"
#include "publishing/views/publish_checklist_views.h"
#include "publish_pages_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The draft has no post, intent, audience or times; a test that depends on one of these sets it
// itself.
Draft draft(QString id, QString text, std::optional<QString> contentType = std::nullopt)
{
    Draft d;
    d.id = std::move(id);
    d.canonicalMarkdown = std::move(text);
    d.contentType = std::move(contentType);
    return d;
}

// Looks only for the presence of a check, whether it passed or failed, as the tests ask which
// rules were run.
bool hasCheck(const std::vector<PublishReadinessCheck>& checks, const QString& label)
{
    return std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return c.label == label; });
}

TEST(PublishChecklistRulesTest, DraftChoiceAndLabels)
{
    const std::vector<Draft> drafts = {draft("new", ""), draft("old", "x")};
    // The drafts carry no times, so the fallback is simply the first entry. A caller that wants
    // the newest draft has to pass the list newest first.
    EXPECT_EQ(chooseChecklistDraft(drafts, QString("old"))->id, "old");
    EXPECT_EQ(chooseChecklistDraft(drafts, QString("gone"))->id, "new");
    EXPECT_EQ(chooseChecklistDraft(drafts, std::nullopt)->id, "new");
    EXPECT_EQ(chooseChecklistDraft({}, QString("old")), nullptr);

    // White space is collapsed and trimmed before the label is tested for emptiness, so a draft of
    // blanks and line breaks counts as untitled.
    EXPECT_EQ(checklistDraftLabel(" \n "), "Untitled draft");
    EXPECT_EQ(checklistDraftLabel("Line one\nline\t\ttwo  "), "Line one line two");
    EXPECT_EQ(checklistDraftLabel(QString(64, 'a')), QString(64, 'a'));
    // The dots come on top of the 64 characters kept, so a cut label is 67 characters long.
    EXPECT_EQ(checklistDraftLabel(QString(65, 'a')), QString(64, 'a') + "...");
}

TEST(PublishChecklistRulesTest, SummaryTexts)
{
    // Equal counts alone do not mean ready: 0 of 0 still needs review. Loading outranks even a
    // full score, and the number in the text is total minus passed, so 7 of 10 gives 3.
    const struct {
        int passed, total;
        bool loading;
        const char* title;
        const char* text;
    } cases[] = {
        {0, 0, false, "Needs review", "0 checklist items need attention."},
        {9, 10, false, "Needs review", "1 checklist item need attention."},
        {7, 10, false, "Needs review", "3 checklist items need attention."},
        {10, 10, false, "Ready to publish", "Draft passes the post readiness rubric."},
        {10, 10, true, "Checking readiness", "Loading style and source context."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readinessSummaryTitle(c.passed, c.total, c.loading), c.title) << c.passed << "/" << c.total;
        EXPECT_EQ(readinessSummaryText(c.passed, c.total, c.loading), c.text) << c.passed << "/" << c.total;
    }
    EXPECT_EQ(checklistFixChipText(8, 10), "2 to fix");
    EXPECT_EQ(checklistFixChipText(10, 10), "Ready");
    EXPECT_EQ(checklistSourcesChipText(3), "3 sources");
    // A missing count means that the sources are not limited to a post, which is different from a
    // count of zero.
    EXPECT_EQ(checklistSourcesChipText(std::nullopt), "all sources");
}

TEST(PublishChecklistRulesTest, ContentTypesAndTheSourceCheck)
{
    Post post;
    post.title = "Launch";
    post.contentType = "coding_guide";
    const Draft untyped = draft("d", "Some text");
    // The type is taken from the draft, then from the post, then from the general default; the
    // three calls go through these steps.
    EXPECT_EQ(checklistEvaluationContentType(untyped, post), "coding_guide");
    EXPECT_EQ(checklistEvaluationContentType(untyped, std::nullopt), "general_post");
    EXPECT_EQ(checklistEvaluationContentType(draft("d", "", QString("thread")), post), "thread");
    // The report function is given no post, so an untyped draft is reported as general even where
    // the evaluation used the post's type.
    EXPECT_EQ(checklistReportedContentType(untyped), "general_post");

    // Without a source count the check is left out altogether instead of failing, so it does not
    // lower the score.
    EXPECT_FALSE(hasCheck(evaluateChecklist(untyped, std::nullopt, {}, std::nullopt), "Source-backed draft"));
    EXPECT_TRUE(hasCheck(evaluateChecklist(untyped, std::nullopt, {}, 2), "Source-backed draft"));

    Draft linked = untyped;
    // With true as first argument the line tells only whether the draft is linked. With false it
    // names the post, or uses a general wording when the post is not available.
    EXPECT_EQ(checklistPostLine(true, linked, post), "Unlinked draft");
    linked.postId = "p1";
    EXPECT_EQ(checklistPostLine(true, linked, post), "Linked");
    EXPECT_EQ(checklistPostLine(false, linked, post), "Launch");
    EXPECT_EQ(checklistPostLine(false, linked, std::nullopt), "Selected post");
}

TEST(PublishChecklistRulesTest, ReportTextThenJsonInKeyOrder)
{
    // The audience stays unset on purpose: the text part writes it as n/a and the JSON part as
    // null.
    Draft d = draft("d-1", "text");
    d.intent = "teach";
    const std::vector<PublishReadinessCheck> checks = {
        {"Hook", true, "Strong opening."},
        {"Length", false, "Too short."},
    };
    // The instant is in microseconds: 1741944413 seconds and 123000 microseconds, which both parts
    // print as 09:26:53.123Z.
    const QString report = checklistReportText(d, checks, Instant::fromMicros(1741944413123000));
    // The whole report is compared, so the order of the JSON keys is part of the contract. The
    // passed check "Hook" appears under checks but not under failed_checks, which gives the score
    // 1/2.
    EXPECT_EQ(report,
        "Publish Checklist Report\n"
        "draft=d-1\n"
        "score=1/2\n"
        "intent=teach audience=n/a\n"
        "content_type=general_post\n"
        "generated_at=2025-03-14T09:26:53.123Z\n"
        "\n"
        "failed_checks=1\n"
        "- Length: Too short.\n"
        "\n"
        "json:\n"
        "{\n"
        "  \"draft_id\": \"d-1\",\n"
        "  \"generated_at\": \"2025-03-14T09:26:53.123Z\",\n"
        "  \"score\": {\n"
        "    \"passed\": 1,\n"
        "    \"total\": 2\n"
        "  },\n"
        "  \"intent\": \"teach\",\n"
        "  \"audience\": null,\n"
        "  \"content_type\": \"general_post\",\n"
        "  \"failed_checks\": [\n"
        "    {\n"
        "      \"label\": \"Length\",\n"
        "      \"detail\": \"Too short.\"\n"
        "    }\n"
        "  ],\n"
        "  \"checks\": [\n"
        "    {\n"
        "      \"label\": \"Hook\",\n"
        "      \"passed\": true,\n"
        "      \"detail\": \"Strong opening.\"\n"
        "    },\n"
        "    {\n"
        "      \"label\": \"Length\",\n"
        "      \"passed\": false,\n"
        "      \"detail\": \"Too short.\"\n"
        "    }\n"
        "  ]\n"
        "}\n");
    EXPECT_EQ(revisionPromptCopiedMessage(checks), "Revision prompt copied (1 failed checks)");
    // With nothing failed the message has its own wording instead of a count of zero.
    EXPECT_EQ(revisionPromptCopiedMessage({checks[0]}), "Revision prompt copied (no failed checks)");
}

TEST(PublishChecklistRulesTest, SourceBriefsPreferExtractedFields)
{
    SourceItem s;
    s.type = "link";
    s.title = "Mine";
    s.url = "https://a.example";
    s.userNote = "note";
    // No extracted field is set yet, so the user's own title, address and note are used.
    EXPECT_EQ(editorialSourceBrief(s), (EditorialSourceBrief{"link", "Mine", "https://a.example", "note"}));
    s.extractedTitle = "Theirs";
    s.extractedUrl = "https://b.example";
    s.extractedSummary = "summary";
    // Each extracted value replaces its counterpart, and the summary takes the place of the note.
    EXPECT_EQ(editorialSourceBrief(s), (EditorialSourceBrief{"link", "Theirs", "https://b.example", "summary"}));
}

class PublishChecklistPageTest : public PublishPagesTest {
protected:
    // `updated` is an offset in seconds from kNow, so a larger number is a newer draft. A null
    // `postId` leaves the draft unlinked.
    void seedDraft(const char* id, const char* text, const char* postId, std::int64_t updated)
    {
        auto row = DraftsCompanion::insert(QString::fromUtf8(id));
        row.canonicalMarkdown = QString::fromUtf8(text);
        if (postId)
            row.postId = std::optional<QString>(QString::fromUtf8(postId));
        row.createdAt = Instant::fromSeconds(kNow + updated);
        row.updatedAt = Instant::fromSeconds(kNow + updated);
        // Waiting here makes sure the row is stored before a test opens the page.
        await(db().insert(row));
    }
    // The callbacks hold the fixture's `this`, so the page must be gone before the fixture is; the
    // tests keep it in a local pointer that is released when the test body ends.
    PublishChecklistController::Deps checklistDeps()
    {
        PublishChecklistController::Deps d;
        d.copyText = [this](const QString& text) { clipboard->setText(text); };
        d.showMessage = [this](const QString& text) { messages << text; };
        d.go = [this](const QString& route) { locations << route; };
        d.clock = clock;
        return d;
    }
    std::unique_ptr<PublishChecklistScreen> open(std::optional<QString> draftId)
    {
        auto page = std::make_unique<PublishChecklistScreen>(ref(), draftId, checklistDeps());
        page->resize(800, 900);
        page->show();
        return page;
    }
    // Waits for the controller and the widget tree together, because the tests go on to read the
    // view and to look up the draft panel.
    bool showsChecklist(PublishChecklistScreen& page)
    {
        return waitUntil([&] {
            return page.controller()->view().body == PublishChecklistController::View::Body::checklist &&
                page.findChild<PublishChecklistDraftPanel*>() != nullptr;
        });
    }
};

TEST_F(PublishChecklistPageTest, RunsOnTheNewestDraftOfTheActivePostAndCopiesItsReport)
{
    seedProject("pr1");
    seedPost("p1", "Launch", "general_post", "pr1");
    seedPost("p2", "Other", "general_post", "pr1");
    seedDraft("d-old", "Older text", "p1", 1);
    seedDraft("d-new", "Newer text", "p1", 2);
    // This draft is the newest of all but belongs to the other post, so it would be chosen if the
    // scope were ignored.
    seedDraft("d-other", "Text of another post", "p2", 3);
    setActivePostSelection(ref(), "p1", "pr1");

    auto page = open(QString("unknown"));
    ASSERT_TRUE(showsChecklist(*page));
    const auto& view = page->controller()->view();
    EXPECT_EQ(view.draft->id, "d-new") << "an unknown route draft falls back to the newest";
    EXPECT_EQ(view.drafts.size(), 2u);
    ASSERT_TRUE(view.scopedSourceCount.has_value());
    EXPECT_TRUE(hasCheck(view.checks, "Source-backed draft"));

    // Both returns must have the same type for the lambda to compile, hence the cast null. The
    // assertion below stops the test before a missing button is clicked.
    auto* copyReport = [&] {
        for (auto* b : page->findChildren<QPushButton*>())
            if (b->text() == "Copy report")
                return b;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_NE(copyReport, nullptr);
    copyReport->click();
    // Only the start is compared, as the rest of the report depends on the rubric's results.
    EXPECT_TRUE(clipboard->text().startsWith("Publish Checklist Report\ndraft=d-new\n"));
    EXPECT_EQ(messages.last(), "Checklist report copied");

    // Choosing the other draft in the selector re-runs the rubric on it.
    auto* field = page->findChild<PublishChecklistDraftPanel*>()->draftField();
    field->setCurrentIndex(field->findData("d-old"));
    // Qt emits `activated` only for a choice made by the user, not for `setCurrentIndex`, so the
    // test has to send it itself.
    emit field->activated(field->currentIndex());
    ASSERT_TRUE(waitUntil([&] { return page->controller()->view().draft->id == "d-old"; }));
    page->controller()->openInCompose();
    EXPECT_EQ(locations.last(), "/compose?draftId=d-old");

    // All posts: every draft is listed, the selection is forgotten and no source check is run.
    ASSERT_TRUE(showsChecklist(*page));
    page->findChild<PublishChecklistScopeStrip*>()->allPostsSwitch()->setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return page->controller()->view().drafts.size() == 3; }));
    ASSERT_TRUE(showsChecklist(*page));
    // Offset 3 makes this the newest of the three drafts; the earlier choice of d-old no longer
    // counts.
    EXPECT_EQ(page->controller()->view().draft->id, "d-other");
    EXPECT_FALSE(page->controller()->view().scopedSourceCount.has_value());
    EXPECT_FALSE(hasCheck(page->controller()->view().checks, "Source-backed draft"));
    page->controller()->copyRevisionPrompt();
    // The number of failed checks depends on the rubric, so only the fixed beginning is tested.
    EXPECT_TRUE(messages.last().startsWith("Revision prompt copied ("));
}

TEST_F(PublishChecklistPageTest, WithoutDraftsOffersCompose)
{
    seedProject("pr1");
    seedPost("p1", "Launch", "general_post", "pr1");
    setActivePostSelection(ref(), "p1", "pr1");
    auto page = open(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return page->findChild<EmptyChecklistDraftCard*>() != nullptr; }));
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == "Open compose")
            b->click();
    // The complete list is compared, so a second navigation would fail the test as well.
    EXPECT_EQ(locations, QStringList{"/compose"});
}

TEST(PublishChecklistViewsTest, SummaryCardMovesItsButtonBelowWhenNarrow)
{
    int checks = 0;
    PublishReadinessSummaryCard card(9, 10, false, [&] { ++checks; });
    EXPECT_EQ(card.title(), "Needs review");
    card.resize(700, 160);
    card.show();
    // Layouts are applied while events are processed; without this call the geometry could still
    // be the one from before the resize.
    QApplication::processEvents();
    const QRect wide = card.checkButton()->geometry();
    EXPECT_LT(wide.width(), 300) << "beside the text";
    card.resize(400, 240);
    QApplication::processEvents();
    const QRect narrow = card.checkButton()->geometry();
    // The card is only 400 wide now, so a button wider than 300 can only be filling its own row.
    EXPECT_GT(narrow.width(), 300) << "across the whole width";
    EXPECT_GT(narrow.top(), wide.top()) << "below the text";
    card.checkButton()->click();
    EXPECT_EQ(checks, 1);
}

} // namespace
