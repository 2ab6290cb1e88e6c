/*
 * Runs the bundle actions end to end against a test database, a scripted backend and scripted
 * dialogs: queueing variants, drafting the canonical text, backfilling platforms, checklist fixes
 * and the bundle builder. A test seeds rows, loads the answers the pickers and server will give,
 * awaits the action, then checks stored rows, messages and analytics events. The actions take a
 * bundle or report as it was read beforehand, so the helpers read the tables again on each call to
 * show what the last action wrote. Analytics events and controller lists can arrive after the
 * action has finished, which is why the tests poll for them with waitUntil.
 */
#include "config/app_providers.h"
#include "data/repos/bundle_repo.h"
#include "data/repos/draft_repo.h"
#include "data/repos/scheduled_post_repo.h"
#include "platform/preferences_store.h"
#include "publishing/bundle_builder_controller.h"
#include "publishing/bundle_checklist_controller.h"
#include "publishing/bundle_queue_action.h"
#include "publishing/bundle_repairs.h"
#include "queue_bundle_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class BundleActionsTest : public QueueBundleTest {
protected:
    // The messages raised as failures.
    QStringList failures;

    VariantsById allVariants() { return variantsById(await(db().select<Variant>())); }

    std::vector<ScheduledPost> queuedPosts()
    {
        auto rows = await(db().select<ScheduledPost>());
        // The select asks for no order. Sorting by content lets tests address rows by index:
        // bodies "a-body", "c-body" and "d-body" become rows 0, 1 and 2.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.content < b.content; });
        return rows;
    }

    // Joins the stored bundle with all sources, variants and publish logs at the moment of the
    // call. A repair works from the report it is given, so a test that repeats a repair must build
    // a new report for each run.
    BundleReport report(const char* bundleId)
    {
        const auto sources = await(db().select<SourceItem>());
        return buildBundleReport(storedBundle(bundleId), sources, allVariants(), await(db().select<PublishLog>()));
    }

    BundleRepairDeps repairDeps()
    {
        BundleRepairDeps deps{[this](const QString& t) { messages << t; }, [] { return true; }};
        // Failures go into both lists: messages keeps the full order of what was shown, and
        // failures tells which of them came through this callback.
        deps.showFailure = [this](const QString& t) {
            messages << t;
            failures << t;
        };
        return deps;
    }
};

} // namespace

// A missing variant takes no slot in the schedule. With "gone" skipped, the start at 23:50 and a
// gap of 15 minutes give a at 23:50, c at 00:05 and d at 00:20 on the next day.
TEST_F(BundleActionsTest, QueuesLocalVariantsSpacedAcrossMidnightAndRemembersTheInterval)
{
    seedVariant("a", "x", "a-body");
    seedVariant("c", "linkedin", "c-body");
    seedVariant("d", "reddit", "d-body");
    seedBundle("b1", {"a", "gone", "c", "d"}, "p1");
    // These lists are the scripted answers to the date, time and interval prompts; a std::nullopt
    // entry stands for a cancelled prompt.
    pickers->dates = {QDate(2026, 3, 10)};
    pickers->times = {QTime(23, 50)};
    spacing = {15};
    await(queueBundleFromVariants(ref(), queueDeps(), storedBundle("b1"), allVariants()));

    EXPECT_EQ(pickers->dateRequests[0].initial, QDate(2026, 3, 10));
    EXPECT_EQ(pickers->timeRequests, std::vector<QTime>{QTime(9, 0)});
    // The prompt log holds the chosen start, a bar and the interval offered as the default.
    EXPECT_EQ(spacingAsked, QStringList{"2026-03-10 11:50 PM|15"});
    const auto rows = queuedPosts();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].scheduledFor.toLocalDateTime(), QDateTime(QDate(2026, 3, 10), QTime(23, 50)));
    EXPECT_EQ(rows[1].scheduledFor.toLocalDateTime(), QDateTime(QDate(2026, 3, 11), QTime(0, 5)));
    EXPECT_EQ(rows[2].scheduledFor.toLocalDateTime(), QDateTime(QDate(2026, 3, 11), QTime(0, 20)));
    // 23:50 local on 10 March is 03:50 UTC on 11 March, so this check needs a local time zone four
    // hours behind UTC on that date. Taking 19 characters keeps the text up to the seconds and
    // drops what follows.
    EXPECT_EQ(rows[0].scheduledFor.toIsoUtc().left(19), "2026-03-11T03:50:00");
    EXPECT_EQ(rows[1].platform, "linkedin");
    EXPECT_EQ(rows[1].variantId, "c");
    EXPECT_EQ(rows[1].status, "queued");
    EXPECT_EQ(prefs->getInt(kBundleQueueIntervalKey), 15);
    EXPECT_EQ(lasting, QStringList{"Queued 3 bundle variants (15 min apart)"});
    ASSERT_TRUE(waitUntil([&] { return events("bundle_queue_batch").size() == 1; }));
    const Json e = events("bundle_queue_batch")[0];
    EXPECT_EQ(e["route"], "/bundles");
    EXPECT_EQ(e["properties"]["bundle_id"], "b1");
    // The count is of the variants queued, 3, not of the four ids the bundle lists.
    EXPECT_EQ(e["properties"]["variant_count"], 3);
    EXPECT_EQ(e["properties"]["interval_minutes"], 15);
    EXPECT_EQ(e["properties"]["anchor_type"], "youtube");
}

// Covers three early exits: a bundle without local variants, a cancelled interval and a cancelled
// date. None of them may add a post, change the remembered interval or show the closing message.
TEST_F(BundleActionsTest, CancelledOrEmptyQueueingChangesNothing)
{
    seedVariant("a", "x", "a-body");
    seedBundle("b1", {"a"});
    seedBundle("empty", {"gone"});
    // A stored value other than the 15 offered in the test above shows two things: the prompt
    // offers the remembered interval, and cancelling leaves it alone.
    prefs->setInt(kBundleQueueIntervalKey, 40);
    await(queueBundleFromVariants(ref(), queueDeps(), storedBundle("empty"), allVariants()));
    EXPECT_EQ(messages, QStringList{"Bundle has no local variants to queue"});
    // The check for local variants comes before the first prompt, so the user is not asked for a
    // date that could not be used.
    EXPECT_TRUE(pickers->dateRequests.empty());

    // The first run for b1 takes the date and time and is cancelled at the interval; the second
    // takes the std::nullopt date and stops there. That is why one time and one interval answer
    // are enough and only one interval prompt is logged.
    pickers->dates = {QDate(2026, 3, 10), std::nullopt};
    pickers->times = {QTime(10, 0)};
    spacing = {std::nullopt};
    await(queueBundleFromVariants(ref(), queueDeps(), storedBundle("b1"), allVariants()));
    await(queueBundleFromVariants(ref(), queueDeps(), storedBundle("b1"), allVariants()));
    EXPECT_EQ(spacingAsked, QStringList{"2026-03-10 10:00 AM|40"});
    EXPECT_TRUE(queuedPosts().empty());
    EXPECT_EQ(prefs->getInt(kBundleQueueIntervalKey), 40);
    EXPECT_TRUE(lasting.isEmpty());
}

// Zero is a real answer here, distinct from a cancelled prompt, which is std::nullopt. It places
// both posts at the start and has its own wording in the closing message.
TEST_F(BundleActionsTest, ZeroIntervalQueuesAllAtTheStart)
{
    seedVariant("a", "x", "a-body");
    seedVariant("b", "x", "b-body");
    seedBundle("b1", {"a", "b"});
    pickers->dates = {QDate(2026, 3, 9)};
    pickers->times = {QTime(6, 0)};
    spacing = {0};
    await(queueBundleFromVariants(ref(), queueDeps(), storedBundle("b1"), allVariants()));
    const auto rows = queuedPosts();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].scheduledFor, rows[1].scheduledFor);
    // The chosen start is already past by the test clock, and it is stored as picked instead of
    // being refused or moved forward.
    EXPECT_LT(rows[0].scheduledFor, now());
    EXPECT_EQ(lasting, QStringList{"Queued 2 bundle variants (same time)"});
}

// The batch is not all or nothing. The variants go in by bundle order, so when b is refused, a
// stays queued and c is not reached.
TEST_F(BundleActionsTest, AFailingItemStopsTheBatchKeepingEarlierItemsAndTheDefault)
{
    seedVariant("a", "x", "a-body");
    seedVariant("b", "x", "b-body");
    seedVariant("c", "x", "c-body");
    seedBundle("b1", {"a", "b", "c"});
    // The trigger makes the database itself refuse exactly one insert, so the error surfaces in
    // the middle of the batch, after a has been written.
    await(db().customStatement("CREATE TRIGGER refuse BEFORE INSERT ON scheduled_posts WHEN NEW.content = 'b-body' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    pickers->dates = {QDate(2026, 3, 10)};
    pickers->times = {QTime(10, 0)};
    spacing = {5};
    // Run detached so that the error ends up at the error boundary, which the fixture counts, and
    // does not reach the test through await.
    runDetached(queueBundleFromVariants(ref(), queueDeps(), storedBundle("b1"), allVariants()));
    ASSERT_TRUE(waitUntil([&] { return boundaryErrors == 1; }));
    EXPECT_EQ(queuedPosts().size(), 1u);
    // The interval is remembered even though the batch failed, while the closing message and the
    // analytics event belong to a complete batch only.
    EXPECT_EQ(prefs->getInt(kBundleQueueIntervalKey), 5);
    EXPECT_TRUE(lasting.isEmpty());
    // An event that must not come cannot be polled for, so the test gives a late one 100 ms to
    // show up before checking that there is none.
    QTest::qWait(100);
    EXPECT_TRUE(events("bundle_queue_batch").empty());
}

// Takes three server answers in turn: a usable draft id with empty text, an error, and a success
// without a draft id. The last two both end in the built-in guide with a draft stored locally.
TEST_F(BundleActionsTest, CanonicalDraftFromTheBackendOrTheBuiltInGuide)
{
    seedPost("p1", "Post title", "coding_guide");
    // Seven sources, two more than the built-in guide lists, so the limit of five becomes visible
    // below.
    for (int i = 0; i < 7; ++i)
        seedSource(QStringLiteral("s%1").arg(i).toUtf8().constData(), "Source", "b1");
    seedBundle("b1", {}, "p1");
    // The id is padded with spaces to show that it is trimmed before it is stored and linked. The
    // third answer has text but no id, and its text must not end up in the draft.
    backend.onSequence("POST", "/drafts/from_sources",
        {FakeResponse::json(200, Json{{"draft_id", " srv-1 "}, {"canonical_markdown", ""}, {"llm_used", true}}),
            FakeResponse::json(500, Json{{"detail", "down"}}),
            FakeResponse::json(200, Json{{"canonical_markdown", "ignored"}, {"llm_used", true}})});

    await(generateBundleCanonicalDraft(ref(), repairDeps(), report("b1")));
    const auto request = backend.requestsTo("POST", "/drafts/from_sources")[0];
    EXPECT_TRUE(request.header("Idempotency-Key").has_value());
    const Json body = request.json();
    // The request carries all seven sources; the limit of five applies only to the list in the
    // built-in text.
    EXPECT_EQ(body["source_ids"].size(), 7u);
    EXPECT_EQ(body["source_materials"].size(), 7u);
    EXPECT_EQ(body["intent"], "guide");
    EXPECT_EQ(body["post_id"], "p1");
    EXPECT_EQ(body["post_title"], "Post title");
    EXPECT_EQ(body["audience"], "engineers");
    const auto stored = await(ref().read(draftRepoProvider)->getDraftById("srv-1"));
    ASSERT_TRUE(stored);
    // The server gave an id but no text, so the built-in guide fills the body under the server's
    // id. The message still credits AI, because the answer itself was accepted.
    EXPECT_TRUE(stored->canonicalMarkdown.startsWith("# Launch wave\n\nHook: Practical guide walkthrough"));
    EXPECT_EQ(stored->canonicalMarkdown.count("\n- Source"), 5);
    EXPECT_EQ(stored->postId, "p1");
    EXPECT_EQ(storedBundle("b1").canonicalDraftId, "srv-1");

    await(generateBundleCanonicalDraft(ref(), repairDeps(), report("b1")));
    const QString second = storedBundle("b1").canonicalDraftId.value_or(QString());
    // After the server error the draft gets a new id, and the bundle is linked to it instead of
    // srv-1.
    EXPECT_NE(second, "srv-1");
    await(generateBundleCanonicalDraft(ref(), repairDeps(), report("b1")));
    const auto third = await(ref().read(draftRepoProvider)->getDraftById(*storedBundle("b1").canonicalDraftId));
    // The text starts with the guide's heading and not with "ignored": without a draft id the
    // whole answer is dropped, text included.
    EXPECT_TRUE(third->canonicalMarkdown.startsWith("# Launch wave"));
    EXPECT_EQ(messages,
        (QStringList{"Draft linked with AI.", "Draft linked using the built-in guide.",
            "Draft linked using the built-in guide."}));

    seedBundle("lonely", {});
    await(generateBundleCanonicalDraft(ref(), repairDeps(), report("lonely")));
    EXPECT_EQ(messages.last(), "Link at least one source first");
}

// Three rounds on one bundle: a partly malformed answer, an empty list that brings in the
// templates, and a round with nothing left to do. Each builds on the variants the one before it
// stored.
TEST_F(BundleActionsTest, BackfillStoresTheAnswerOrFallsBackToTemplates)
{
    seedDraft("d1", "p1", "ai_tool_guide");
    seedVariant("vx", "x", "x body", "d1");
    // This variant belongs to another draft and is not in the bundle. The server returns the same
    // id, which tests that an existing row is updated and taken over.
    seedVariant("old", "reddit", "old text", "elsewhere");
    seedBundle("b1", {"vx"}, "p1");
    // Of the first answer's three entries, the plain string is skipped, and the object without a
    // platform is stored as a variant for x. Two usable entries remain.
    backend.onSequence("POST", "/drafts/d1/variants",
        {FakeResponse::json(200,
             Json{{"variants",
                 Json::array({Json{{"id", "old"}, {"text", "new reddit"}, {"platform", "reddit"}}, "not an object",
                     Json{{"text", "no platform"}}})}}),
            FakeResponse::json(200, Json{{"variants", Json::array()}}), FakeResponse::json(500, Json::object())});

    await(backfillBundleVariants(ref(), repairDeps(), report("b1")));
    const Json body = backend.requestsTo("POST", "/drafts/d1/variants")[0].json();
    // The bundle already covers x, so x is left out of the request and eight platforms remain.
    EXPECT_EQ(body["platforms"].size(), 8u);
    EXPECT_EQ(body["content_type"], "ai_tool_guide");
    const auto variants = allVariants();
    EXPECT_EQ(variants["old"].body, "new reddit");
    // Saving under an existing id replaces the body and also moves the variant to d1, the draft
    // the backfill ran for.
    EXPECT_EQ(variants["old"].draftId, "d1");
    const Bundle after = storedBundle("b1");
    // New ids are appended after the existing ones: vx, then old, then the entry stored for x. The
    // index checks here and below rely on that order.
    ASSERT_EQ(after.relatedVariantIds.size(), 3);
    EXPECT_EQ(after.relatedVariantIds[1], "old");
    EXPECT_EQ(variants[after.relatedVariantIds[2]].platform, "x");
    EXPECT_EQ(messages.last(), "Backfilled 2 variants");

    // An empty list counts as a failure: one template per missing platform of the AI tool family.
    await(backfillBundleVariants(ref(), repairDeps(), report("b1")));
    // Eight platforms were missing at first. The first round added reddit, and its other variant
    // was for x, which was already covered, so seven are left for the templates.
    EXPECT_EQ(messages.last(), "Backfilled 7 variants (using backup generation)");
    const Bundle filled = storedBundle("b1");
    // Index 3 is the first template variant, since the earlier round left three ids in the bundle.
    EXPECT_EQ(allVariants()[filled.relatedVariantIds[3]].body,
        "AI workflow note:\n• Use-case\n• Prompt template\n• Guardrails and cost\nHow are you running this?");
    EXPECT_TRUE(report("b1").missingPlatforms.isEmpty());
    await(backfillBundleVariants(ref(), repairDeps(), report("b1")));
    EXPECT_EQ(messages.last(), "No missing platforms to backfill");
}

TEST_F(BundleActionsTest, BackfillWithoutAnyDraftChangesNothing)
{
    seedBundle("b1", {}, "p9");
    await(backfillBundleVariants(ref(), repairDeps(), report("b1")));
    EXPECT_EQ(messages, QStringList{"No draft found to backfill variants"});
    EXPECT_EQ(failures, messages) << "raised as a failure";
    EXPECT_TRUE(await(db().select<Variant>()).empty());
    // The double slash is the address that an empty draft id would produce, so this shows that no
    // request was sent without a draft.
    EXPECT_EQ(backend.count("POST", "/drafts//variants"), 0);
}

// Runs the checklist actions one after another on the same bundle and compares all the messages
// once at the end, so the order of the steps matters.
TEST_F(BundleActionsTest, ChecklistFixesAttachCleanAndExport)
{
    seedVariant("vx", "x", "x body");
    // Two ids without a stored variant surround a real one, so the cleaning must pick out the
    // stale ones and keep vx.
    seedBundle("b1", {"gone", "vx", "gone2"});
    seedSource("free", "Unbundled");
    BundleChecklistDeps deps;
    deps.showMessage = [this](const QString& t) { messages << t; };
    // Navigation is written to the same list as the messages, with "go " in front, so that one
    // comparison covers both and their order.
    deps.go = [this](const QString& l) { messages << "go " + l; };
    deps.copyText = [this](const QString& t) { clipboard->setText(t); };
    deps.queue = queueDeps();
    BundleChecklistController c(ref(), deps);
    // The controller loads its reports asynchronously, and reports()[0] is valid only once they
    // are there.
    ASSERT_TRUE(waitUntil([&] { return !c.loading() && c.reports().size() == 1; }));

    // The first call links the existing source "free". The second finds no other source to attach
    // and creates a note for the bundle.
    await(c.attachLatestSource(c.reports()[0]));
    await(c.attachLatestSource(c.reports()[0]));
    ASSERT_TRUE(waitUntil([&] { return c.reports()[0].linkedSources.size() == 2; }));
    const auto seeds = await(db().select<SourceItem>());
    // The created note has a generated id, so it is found as the one source that is not "free".
    const auto seed = std::find_if(seeds.begin(), seeds.end(), [](const auto& s) { return s.id != "free"; });
    EXPECT_EQ(seed->userNote, "Seed source for bundle: Launch wave");
    EXPECT_EQ(seed->tags, (QStringList{"bundle", "seed"}));
    EXPECT_EQ(seed->type, "note");

    await(c.cleanStaleRefs(c.reports()[0]));
    // The second clean takes its stale ids from the report, so the refreshed report must have
    // arrived before it can answer that nothing is left.
    ASSERT_TRUE(waitUntil([&] { return c.reports()[0].missingVariantIds.isEmpty(); }));
    EXPECT_EQ(storedBundle("b1").relatedVariantIds, QStringList{"vx"});
    await(c.cleanStaleRefs(c.reports()[0]));

    c.runFix(c.reports()[0], BundleFix::openCanonical);
    c.exportCsv();
    EXPECT_TRUE(clipboard->text().startsWith("bundle_id,bundle_name,"));
    EXPECT_EQ(messages,
        (QStringList{"Source attached to bundle", "Source note created for bundle", "Removed 2 missing version links",
            "No outdated links to clean", "go /compose?draftId=d1", "Copied 1 bundle checklist rows"}));
}

// Follows one bundle from a refused creation to its deletion. Variants belong to a post through
// their draft: mine through d1 to p1, theirs through d2 to p2.
TEST_F(BundleActionsTest, BuilderCreatesEditsAndDeletesWithItsChecks)
{
    seedProject("proj");
    seedPost("p1", "Active", "general_post", "proj");
    seedDraft("d1", "p1");
    seedDraft("d2", "p2");
    seedVariant("mine", "x", "mine", "d1");
    seedVariant("theirs", "x", "theirs", "d2");
    ref().set(activeProjectIdProvider, std::optional<QString>(QStringLiteral("proj")));
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("p1")));
    BundleBuilderDeps deps;
    deps.showMessage = [this](const QString& t) { messages << t; };
    // The first answer has a blank name and is refused, the second is accepted. The list must hold
    // one entry for each edit call, since front() on an empty deque is undefined. It is declared
    // before the controller and so outlives the lambda that refers to it.
    std::deque<std::optional<BundleForm>> edits = {
        BundleForm{"  ", "social", "", ""}, BundleForm{"Renamed", "social", "vid", "n"}};
    deps.editBundle = [&edits](Bundle) -> Task<std::optional<BundleForm>> {
        auto next = edits.front();
        edits.pop_front();
        co_return next;
    };
    deps.confirmDelete = []() -> Task<bool> { co_return true; };
    BundleBuilderController c(ref(), deps);
    ASSERT_TRUE(waitUntil([&] { return c.activePostId() == "p1" && c.visibleVariants().size() == 1; }));

    // The choice made while all posts are shown survives narrowing the list to p1. Creation still
    // refuses, because no selected version belongs to the active post, and it leaves the selection
    // as it was.
    c.setIncludeAllPosts(true);
    c.setSelected("theirs", true);
    c.setIncludeAllPosts(false);
    EXPECT_FALSE(await(c.create({"Wave", "youtube", "", ""})));
    EXPECT_EQ(messages.last(), "Select at least one version for the selected post");
    EXPECT_EQ(c.selection().size(), 1);
    c.setSelected("mine", true);
    // Both versions are selected now, but only mine belongs to p1, so the bundle and the event's
    // variant_count hold one. The name is trimmed, the empty third field is stored as
    // std::nullopt, and success clears the selection.
    EXPECT_TRUE(await(c.create({" Wave ", "social", "", "notes"})));
    EXPECT_TRUE(c.selection().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return c.visibleBundlesNow().size() == 1; }));
    const Bundle created = c.visibleBundlesNow()[0];
    EXPECT_EQ(created.name, "Wave");
    EXPECT_EQ(created.postId, "p1");
    EXPECT_EQ(created.relatedVariantIds, QStringList{"mine"});
    EXPECT_EQ(created.anchorRef, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return events("bundle_create").size() == 1; }));
    EXPECT_EQ(events("bundle_create")[0]["properties"]["variant_count"], 1);
    EXPECT_EQ(events("bundle_create")[0]["properties"]["anchor_type"], "social");

    await(c.edit(created));
    EXPECT_EQ(messages.last(), "Bundle name is required");
    EXPECT_EQ(storedBundle(created.id.toUtf8().constData()).name, "Wave");
    await(c.edit(created));
    EXPECT_EQ(storedBundle(created.id.toUtf8().constData()).name, "Renamed");
    await(c.remove(created));
    EXPECT_EQ(messages.mid(messages.size() - 2), (QStringList{"Bundle updated", "Bundle deleted"}));
    // The tombstone id is the table name, a colon and the row id.
    EXPECT_EQ(await(db().select<SyncTombstone>()).back().id, "bundles:" + created.id);
}
