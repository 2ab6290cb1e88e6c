/*
 * Runs the real sync service against the fake backend and checks what a run does, in its order:
 * pull pages from the stored cursor and apply them, then push dirty rows and tombstones in
 * batches, marking each accepted batch clean. The cursor stored at the end is the one the pull
 * reached, and a run that fails leaves the old one in place. Tests steer the backend by replacing
 * its handlers for /sync/push and /sync/changes, often with delays that open a gap for an edit.
 * Where the pull alone matters, pages are recorded and not written.
 */
#include "sync_fixture.h"
#include "data/sync/sync_row_reader.h"

#include <QThreadPool>

#include <thread>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

// One row of every synchronised table, a tombstone, and what must stay at home.
void seedFixedState(SyncDevice& d)
{
    // This row names project pr1 and post p1 before either is inserted, so rows may arrive in the
    // database in any order. The category has a capital and a trailing blank here and goes out as
    // "standard".
    auto source = stamped(SourceItemsCompanion::insert(QStringLiteral("s1"), QStringLiteral("link")));
    source.url = QStringLiteral("https://example.com/a");
    source.title = QStringLiteral("A");
    source.tags = QStringList{QStringLiteral("ai"), QStringLiteral("tools")};
    source.category = QStringLiteral("Standard ");
    source.projectId = QStringLiteral("pr1");
    source.postId = QStringLiteral("p1");
    // This column stays on the device: the expected body has no key for it.
    source.extractedTitle = QStringLiteral("never sent");
    d.insert(source);

    auto project = stamped(ProjectsCompanion::insert(QStringLiteral("pr1"), QStringLiteral("Launch")));
    project.styleProfileId = QStringLiteral("sp1");
    d.insert(project);

    auto post = stamped(PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Hello")));
    post.projectId = QStringLiteral("pr1");
    post.toneOverride = 0.5;
    post.emojiLevelOverride = QStringLiteral("none");
    post.draftTemplateType = QStringLiteral("news");
    post.voiceModesOverrideEnabled = true;
    post.voiceModesOverride = QStringList{QStringLiteral("mentoring")};
    d.insert(post);

    auto bundle = stamped(BundlesCompanion::insert(QStringLiteral("b1"), QStringLiteral("Bundle")));
    bundle.canonicalDraftId = QStringLiteral("d1");
    bundle.postId = QStringLiteral("p1");
    bundle.relatedVariantIds = QStringList{QStringLiteral("v1")};
    d.insert(bundle);

    auto draft = draftRow(QStringLiteral("d1"), QStringLiteral("# Hi"));
    draft.intent = QStringLiteral("how_to");
    draft.confidence = 0.8;
    draft.postId = QStringLiteral("p1");
    d.insert(draft);

    d.insert(variantRow(QStringLiteral("v1"), QStringLiteral("Hi there")));

    auto log =
        stamped(PublishLogsCompanion::insert(QStringLiteral("l1"), QStringLiteral("x"), QStringLiteral("assisted")));
    log.variantId = QStringLiteral("v1");
    log.postId = QStringLiteral("p1");
    log.status = QStringLiteral("posted");
    log.externalUrl = QStringLiteral("https://x.com/1");
    log.postedAt = kRowStamp;
    d.insert(log);

    d.insert(stamped(StyleProfilesCompanion::insert(QStringLiteral("sp1"))));

    auto scheduled = stamped(ScheduledPostsCompanion::insert(
        QStringLiteral("sc1"), QStringLiteral("x"), QStringLiteral("Hi there"), Instant::fromSeconds(1'709'294'400)));
    scheduled.variantId = QStringLiteral("v1");
    scheduled.postId = QStringLiteral("p1");
    d.insert(scheduled);

    // A tombstone's key is its table and id joined by a colon. This one becomes the entry "v0"
    // under deletes.variants and is removed once the push is accepted.
    d.insert(SyncTombstonesCompanion::insert(
        QStringLiteral("variants:v0"), QStringLiteral("variants"), QStringLiteral("v0"), kRowStamp));
    // Stays at home: a private source, a clean row, a tombstone of no synchronised table.
    d.insert(noteSource(QStringLiteral("s2"), QStringLiteral("diary"), QStringLiteral("PRIVATE")));
    d.insert(stamped(ProjectsCompanion::insert(QStringLiteral("pr2"), QStringLiteral("Old")), QStringLiteral("clean")));
    d.insert(SyncTombstonesCompanion::insert(
        QStringLiteral("widgets:w1"), QStringLiteral("widgets"), QStringLiteral("w1"), kRowStamp));
}

// The test parses this text and writes it compactly before comparing, so the layout here is free
// but each field counts. Columns seedFixedState leaves unset appear as null or with their default,
// such as 0.7 for humanize_strictness. A new synchronised column has to be added here as well.
const char* const kFixedBody = R"({
  "upserts": {
    "source_items": [{"id": "s1", "type": "link", "url": "https://example.com/a", "title": "A", "user_note": null,
      "tags": ["ai", "tools"], "category": "standard", "bundle_id": null, "project_id": "pr1", "post_id": "p1",
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "projects": [{"id": "pr1", "name": "Launch", "description": null, "style_profile_id": "sp1", "status": "active",
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "posts": [{"id": "p1", "project_id": "pr1", "title": "Hello", "content_type": "general_post", "goal": null,
      "audience": null, "style_profile_id": null, "tone_override": 0.5, "punchiness_override": null,
      "emoji_level_override": "none", "confidence_override": null, "cover_image_url": null,
      "cover_image_data_uri": null, "cover_image_prompt": null, "humanize_strictness": 0.7,
      "draft_template_type": "news", "polish_instruction": null, "voice_modes_override_enabled": true,
      "voice_modes_override": ["mentoring"], "mode_strength_override": null, "status": "active",
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "bundles": [{"id": "b1", "name": "Bundle", "anchor_type": "youtube", "anchor_ref": null, "canonical_draft_id": "d1",
      "post_id": "p1", "related_variant_ids": ["v1"], "notes": null,
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "drafts": [{"id": "d1", "canonical_markdown": "# Hi", "intent": "how_to", "tone": null, "punchiness": null,
      "emoji_level": null, "confidence": 0.8, "audience": null, "post_id": "p1", "content_type": null,
      "polish_instruction": null, "polish_excluded_source_ids": [],
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "variants": [{"id": "v1", "draft_id": "d1", "platform": "x", "text": "Hi there",
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "publish_logs": [{"id": "l1", "variant_id": "v1", "post_id": "p1", "platform": "x", "mode": "assisted",
      "status": "posted", "external_url": "https://x.com/1", "posted_at": "2023-11-14T22:13:20.000Z",
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "style_profiles": [{"id": "sp1", "voice_name": "Tovin", "casual_formal": 0.6, "punchiness": 0.7,
      "emoji_level": "light", "confidence": 0.7, "banned_phrases": [], "personal_traits": [], "voice_modes": [],
      "mode_strength": 0.4, "preferred_discourse_markers": [], "avoided_discourse_markers": [],
      "differentiation_points": [], "custom_prompt": null, "surface_habits": {},
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}],
    "scheduled_posts": [{"id": "sc1", "variant_id": "v1", "post_id": "p1", "platform": "x", "content": "Hi there",
      "scheduled_for": "2024-03-01T12:00:00.000Z", "status": "queued", "external_url": null,
      "created_at": "2023-11-14T22:13:20.000Z", "updated_at": "2023-11-14T22:13:20.000Z"}]
  },
  "deletes": {"variants": ["v0"]}
})";

FakeResponse pushAnswer(const Json& body)
{
    return FakeResponse::json(200, body);
}

// Every push is stored at once and answered only after `delay`, so that edits can land
// while a batch is on its way.
void answerPushesAfter(FakeBackend& backend, FakeSyncStore& store, std::chrono::milliseconds delay)
{
    // The handler keeps a reference to the store, which must live as long as the backend may call
    // it. Since the store acts before the delay, the pushed row is already on the backend while
    // the device still waits for the answer.
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
        [&store, delay](const RecordedRequest& r) { return store.handlePush(r).withHeaderDelay(delay); });
}

// Sets no new updated_at, so the tests using it also show that an edit is noticed without a newer
// time stamp.
void editVariantText(SyncDevice& d, const QString& id)
{
    VariantsCompanion edit;
    edit.body = QStringLiteral("edited meanwhile");
    edit.syncStatus = QStringLiteral("dirty");
    await(d.db->update(edit, Where::eq(QStringLiteral("id"), id)));
}

} // namespace

TEST_F(SyncRunTest, PushesTheFixedStateExactlyAndMarksItClean)
{
    seedFixedState(device);
    // No cursor has been stored yet, which counts as a first sync still to come.
    EXPECT_TRUE(await(service.isFirstSyncPending()));

    const SyncSummary summary = await(service.syncNow());

    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 1u);
    // Compared byte for byte, so the order of the keys and the way numbers are written matter as
    // well as the values.
    EXPECT_EQ(sent[0].body, jsonCompactUtf8(Json::parse(kFixedBody)));
    EXPECT_EQ(sent[0].header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_FALSE(sent[0].header(QStringLiteral("content-encoding")).has_value());
    EXPECT_EQ(consoleLines(QStringLiteral("sync.push.request ")),
        QStringList{QStringLiteral("sync.push.request url=%1/sync/push payload_bytes=%2")
                        .arg(backend.baseUrl())
                        .arg(sent[0].body.size())});

    for (const auto& [table, id] : std::vector<std::pair<QString, QString>>{{"source_items", "s1"}, {"projects", "pr1"},
             {"posts", "p1"}, {"bundles", "b1"}, {"drafts", "d1"}, {"variants", "v1"}, {"publish_logs", "l1"},
             {"style_profiles", "sp1"}, {"scheduled_posts", "sc1"}})
        EXPECT_EQ(device.syncStatus(table, id), "clean") << table.toStdString();
    EXPECT_EQ(device.syncStatus(QStringLiteral("source_items"), QStringLiteral("s2")), "dirty");
    // The pushed tombstone is gone. The one for widgets stays, since that table is not
    // synchronised and no push ever took it along.
    EXPECT_EQ(device.cell(QStringLiteral("SELECT group_concat(id) FROM sync_tombstones")).toText(), "widgets:w1");

    // The pull comes before the push, from the cursor stored before the run; the cursor
    // stored is the pull's, so the next run brings the pushed rows back.
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    // A cursor that was never stored is sent as 0.
    EXPECT_EQ(requests[0].query, QStringLiteral("since=0&limit=500"));
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    SyncSummary expected;
    // pushedFields gives pointers to the summary's counters, one for each of the nine synchronised
    // tables. The fixed state has one pushable row in each, so each counter is 1.
    for (std::size_t t = 0; t < 9; ++t)
        expected.*SyncSummary::pushedFields()[t] = 1;
    expected.pushedDeletedVariants = 1;
    // The summary's cursor is still 0: the pull ran before the push and found an empty store.
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(device.storedCursor(), 0);

    const SyncSummary next = await(service.syncNow());
    EXPECT_EQ(pushes().size(), 1u) << "nothing left to push";
    EXPECT_EQ(pulls().back().query, QStringLiteral("since=0&limit=500"));
    SyncSummary pulledBack;
    pulledBack.cursor = store.cursor();
    for (std::size_t t = 0; t < 9; ++t)
        pulledBack.*SyncSummary::pulledFields()[t] = 1;
    // The device's own changes come back on the second run, the deletion of v0 among them, because
    // the stored cursor lies before them.
    pulledBack.deletedVariants = 1;
    EXPECT_EQ(next, pulledBack);
    // Nine rows and one deletion, each moving the store's cursor on by one, make 10.
    EXPECT_EQ(next.cursor, 10);
    EXPECT_EQ(device.storedCursor(), 10);
    EXPECT_FALSE(await(service.isFirstSyncPending()));
}

TEST_F(SyncRunTest, ABaseEndingInSlashesReachesTheSameRoutes)
{
    // This service shares the database and preferences of the fixture's device, so the device's
    // helpers can be used to check its result. The two added slashes must not end up in the
    // request paths, or the routes would not match.
    SyncService slashed(backend.baseUrl() + "//", device.client, device.db, device.prefs, applyPulledPageSimply,
        device.clock);
    seedFixedState(device);
    await(slashed.syncNow());
    EXPECT_EQ(pushes().size(), 1u);
    EXPECT_EQ(pulls().size(), 1u);
    EXPECT_EQ(device.syncStatus(QStringLiteral("drafts"), QStringLiteral("d1")), "clean");
}

TEST_F(SyncRunTest, NothingDirtySendsNoPushButStillPulls)
{
    const SyncSummary first = await(service.syncNow());
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(pulls().size(), 1u);
    // An empty summary also means that the cursor is 0 and no counter moved.
    EXPECT_EQ(first, SyncSummary{});
    // Every cursor involved was 0: still the first sync.
    EXPECT_TRUE(await(service.isFirstSyncPending()));

    store.putRow(QStringLiteral("variants"),
        variantToPayload(Variant{QStringLiteral("r1"), QStringLiteral("d1"), QStringLiteral("x"),
            QStringLiteral("remote"), kRowStamp, kRowStamp, {}}));
    const SyncSummary second = await(service.syncNow());
    EXPECT_EQ(second.pulledVariants, 1);
    EXPECT_EQ(second.cursor, 1);
    EXPECT_EQ(device.cell(QStringLiteral("SELECT text FROM variants WHERE id = 'r1'")).toText(), "remote");
    EXPECT_FALSE(await(service.isFirstSyncPending()));
}

// A push answer has to be a JSON object whose cursor is missing, null or a number. Any other
// answer fails the run with a FormatException although its status is 200, and the row stays dirty,
// to be sent again.
TEST_F(SyncRunTest, PushAnswerCursorForms)
{
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<std::int64_t> storedCursor; // none: the run fails
    };
    const std::vector<Case> cases = {
        // A cursor the answer names is checked but not stored: the pull's is.
        {"no cursor", R"({"ok": true})", 5},
        {"null cursor", R"({"cursor": null})", 5},
        {"float cursor", R"({"cursor": 12.0})", 5},
        {"larger cursor", R"({"cursor": 40})", 5},
        {"text cursor", R"({"cursor": "12"})", std::nullopt},
        {"empty body", "", std::nullopt},
        {"not JSON", "accepted", std::nullopt},
        {"JSON but no object", "[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SyncDevice d(backend, recorded.applier());
        // The empty store has nothing newer than 5, so the pull ends there. Storing the cursor of
        // the push answer instead would show as 12 or 40.
        d.prefs->setInt(SyncService::kCursorKey, 5);
        d.insert(variantRow(QStringLiteral("v1"), QStringLiteral("text")));
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
            FakeResponse::text(200, c.answer, QStringLiteral("application/json")));
        if (c.storedCursor) {
            const SyncSummary summary = await(d.service->syncNow());
            EXPECT_EQ(summary.cursor, *c.storedCursor) << c.name;
            EXPECT_EQ(summary.pushedVariants, 1) << c.name;
            EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "clean") << c.name;
        } else {
            EXPECT_THROW(await(d.service->syncNow()), FormatException) << c.name;
            EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "dirty") << c.name;
        }
        // A failed case also has to leave the 5 from before the run untouched.
        EXPECT_EQ(d.storedCursor(), c.storedCursor.value_or(5)) << c.name;
    }
}

TEST_F(SyncRunTest, RefusedSecondBatchStopsTheRun)
{
    struct Case {
        const char* name;
        QByteArray body;
        QString message;
        QString preview;
    };
    // Longer than the preview, so both the message and the log line are cut to 400 characters
    // followed by three dots.
    const QByteArray longBody(1000, 'e');
    // An empty or blank body leaves the brackets out of the message. The log line still shows the
    // blanks as they came.
    const std::vector<Case> cases = {
        {"short body", R"({"detail":"Payload rejected"})",
            QStringLiteral(R"(Sync push failed: 500 ({"detail":"Payload rejected"}))"),
            QStringLiteral(R"({"detail":"Payload rejected"})")},
        {"long body", longBody,
            QStringLiteral("Sync push failed: 500 (") + QString(400, QLatin1Char('e')) + QStringLiteral("...)"),
            QString(400, QLatin1Char('e')) + QStringLiteral("...")},
        {"empty body", "", QStringLiteral("Sync push failed: 500"), QString()},
        {"blank body", "   ", QStringLiteral("Sync push failed: 500"), QStringLiteral("   ")},
    };
    for (const auto& c : cases) {
        backend.clearRequests();
        console.clear();
        SyncDevice d(backend, recorded.applier());
        // Three rows of about 60,000 bytes: three batches.
        for (const char* id : {"v1", "v2", "v3"})
            d.insert(variantRow(QString::fromLatin1(id), QString(60000, QLatin1Char('t'))));
        // The count is shared because the handler is copied into the backend, and atomic because
        // requests are not answered on the test's thread. Each case gets a new one, so the second
        // push is the refused one every time.
        auto count = std::make_shared<std::atomic<int>>(0);
        backend.on(
            QStringLiteral("POST"), QStringLiteral("/sync/push"), [count, body = c.body](const RecordedRequest&) {
                return ++*count == 2 ? FakeResponse::text(500, body) : pushAnswer(Json{{"cursor", 7}});
            });

        EXPECT_EQ(errorOf(d.service->syncNow()), c.message) << c.name;
        EXPECT_EQ(pushes().size(), 2u) << "the third batch is not sent: " << c.name;
        EXPECT_EQ(pulls().size(), 1u) << "pulled before the push: " << c.name;
        // The pull had gone through, but the run failed before its cursor was stored, so the next
        // run pulls from the start again.
        EXPECT_FALSE(d.storedCursor().has_value()) << c.name;
        // Each batch is marked as soon as it is accepted. The failure of the second therefore does
        // not undo v1, while v2 was refused and v3 never sent.
        EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "clean") << c.name;
        EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v2")), "dirty") << c.name;
        EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v3")), "dirty") << c.name;
        EXPECT_EQ(consoleLines(QStringLiteral("sync.push.failed")),
            QStringList{QStringLiteral("sync.push.failed status=500 body_preview=") + c.preview})
            << c.name;
    }
}

namespace {
// Holds the shared pool to one thread, as on a machine with one processor, until it goes.
class OnePoolThread {
public:
    // The limit belongs to the whole process, so the old value is remembered and put back in the
    // destructor, also when an assertion leaves the block early.
    OnePoolThread() : before_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~OnePoolThread() { QThreadPool::globalInstance()->setMaxThreadCount(before_); }
    // A copy would set the limit back a second time, perhaps while the original still needs it at
    // one.
    OnePoolThread(const OnePoolThread&) = delete;
    OnePoolThread& operator=(const OnePoolThread&) = delete;

private:
    const int before_;
};

// Puts the outcome of a run into variables the test can poll without awaiting it. The coroutine
// keeps references to summary and error, so both have to outlive it. An exception other than
// AppException stays in the task and leaves both variables unset.
Task<void> runInto(Task<SyncSummary> run, std::optional<SyncSummary>& summary, QString& error)
{
    try {
        summary = co_await std::move(run);
    } catch (const AppException& e) {
        error = e.message();
    }
}
} // namespace

// With one pool thread a push over several tables still ends: a post, its draft and its
// variants reach the backend and are clean. A stuck run fails the test after the bound, and
// the pool's threads given back then let it end.
TEST_F(SyncRunTest, APushOverSeveralTablesEndsWithOnePoolThread)
{
    device.insert(plainPost(QStringLiteral("p1")));
    auto draft = draftRow(QStringLiteral("d1"), QStringLiteral("Words"));
    draft.postId = QStringLiteral("p1");
    device.insert(draft);
    device.insert(variantRow(QStringLiteral("v1"), QStringLiteral("First"), QStringLiteral("d1")));
    device.insert(variantRow(QStringLiteral("v2"), QStringLiteral("Second"), QStringLiteral("d1")));

    // Declared before the task and so destroyed after it, since the task writes into both.
    std::optional<SyncSummary> summary;
    QString error;
    Task<void> running;
    bool ended = false;
    {
        // The block ends the limit of one thread before the result is looked at.
        const OnePoolThread one;
        running = runInto(device.service->syncNow(), summary, error);
        // Polls instead of awaiting: a plain await on a stuck run would never come back, and the
        // test could not report it.
        ended = waitUntil([&] { return summary.has_value() || !error.isEmpty(); });
    }
    // The pool has its threads again here. Waiting once more lets a stuck run finish before the
    // variables it writes to go away; ended stays false, so the test still fails.
    if (!ended)
        waitUntil([&] { return summary.has_value() || !error.isEmpty(); });
    ASSERT_TRUE(ended) << "the push never ended with one pool thread";
    ASSERT_TRUE(summary.has_value()) << error.toStdString();
    EXPECT_EQ(summary->pushedPosts, 1);
    EXPECT_EQ(summary->pushedDrafts, 1);
    EXPECT_EQ(summary->pushedVariants, 2);
    EXPECT_TRUE(store.row(QStringLiteral("variants"), QStringLiteral("v2")).has_value());
    for (const auto& [table, id] : std::vector<std::pair<QString, QString>>{
             {"posts", "p1"}, {"drafts", "d1"}, {"variants", "v1"}, {"variants", "v2"}})
        EXPECT_EQ(device.syncStatus(table, id), "clean") << table.toStdString() << " " << id.toStdString();
}

// Compression starts at 95,000 bytes exactly: 94,999 go out plain, 95,000 and 120,000 compressed.
// The last size also shows that a single row larger than a batch may be is sent in a batch of its
// own.
TEST_F(SyncRunTest, BodiesFromTheLimitUpGoGzipCompressed)
{
    // A lone note whose batch body measures exactly `bytes`.
    auto noteBody = [&](SyncDevice& d, qsizetype bytes) {
        d.insert(noteSource(QStringLiteral("s1"), QString(1000, QLatin1Char('n'))));
        const auto rows = await(d.db->select<SourceItem>());
        // Measures the body with a note of 1000 characters, then sets the length that makes up the
        // difference. If it had 1400 bytes, a target of 94,999 would need 1000 + 94,999 - 1400 =
        // 94,599 characters. The update leaves the row dirty, so the run still pushes it.
        const qsizetype base = singleSourceItemPayloadBytes(sourceItemToPayload(rows.front()));
        d.temp.exec(
            QStringLiteral("UPDATE source_items SET user_note = ?"), {QString(1000 + bytes - base, QLatin1Char('n'))});
    };
    for (const qsizetype bytes : {qsizetype(94999), qsizetype(95000), qsizetype(120000)}) {
        backend.clearRequests();
        console.clear();
        SyncDevice d(backend, recorded.applier());
        noteBody(d, bytes);
        const SyncSummary summary = await(d.service->syncNow());
        EXPECT_EQ(summary.pushedSourceItems, 1);
        const auto sent = pushes();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body.size(), bytes) << "recorded gunzipped";
        const bool gzipped = bytes >= 95000;
        // A body below the limit has no content-encoding header, which is read here as an empty
        // text.
        EXPECT_EQ(sent[0].header(QStringLiteral("content-encoding")).value_or(QString()), gzipped ? "gzip" : "")
            << bytes;
        const QStringList gzipLines = consoleLines(QStringLiteral("sync.push.request_gzip"));
        ASSERT_EQ(gzipLines.size(), gzipped ? 1 : 0) << bytes;
        if (gzipped) {
            EXPECT_TRUE(gzipLines[0].startsWith(
                QStringLiteral("sync.push.request_gzip path=/sync/push payload_bytes=%1 compressed_bytes=")
                    .arg(bytes)));
        }
        EXPECT_EQ(d.syncStatus(QStringLiteral("source_items"), QStringLiteral("s1")), "clean");
    }
}

// The pull goes on only if has_more is the JSON value true and the page's cursor lies beyond the
// one asked from. Without the second condition a backend repeating its cursor would keep the run
// busy with the same page.
TEST_F(SyncRunTest, PullStopsUnlessHasMoreIsTrueAndTheCursorAdvances)
{
    struct Case {
        const char* name;
        Json firstPage;
        int pages;
    };
    // A discarded JSON value stands for "leave the key out", since null would be a value of its
    // own.
    auto page = [](std::int64_t cursor, Json hasMore) {
        Json p = Json::object();
        p["cursor"] = cursor;
        p["upserts"] = Json::object();
        if (!hasMore.is_discarded())
            p["has_more"] = hasMore;
        return p;
    };
    const std::vector<Case> cases = {
        {"true", page(3, true), 2},
        {"text true", page(3, "true"), 1},
        {"one", page(3, 1), 1},
        {"missing", page(3, Json(Json::value_t::discarded)), 1},
        {"cursor did not advance", page(0, true), 1},
        {"cursor went back", page(-4, true), 1},
    };
    for (const auto& c : cases) {
        backend.clearRequests();
        SyncDevice d(backend, recorded.applier());
        const Json first = c.firstPage;
        // The first request comes with since=0 and gets the page under test. Another value of
        // since means the pull went on, and the answer to it ends the pull.
        backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [first](const RecordedRequest& r) {
            if (r.queryValue(QStringLiteral("since")) == QStringLiteral("0"))
                return FakeResponse::json(200, first);
            return FakeResponse::json(200, Json{{"cursor", 9}, {"has_more", false}});
        });
        await(d.service->syncNow());
        EXPECT_EQ(pulls().size(), std::size_t(c.pages)) << c.name;
    }
}

// Entries of the wrong kind are dropped one by one without failing the run. Of five drafts the two
// objects remain, and of four variant deletions the two texts. A table whose value is not a list
// counts as empty, and the unknown table widgets is ignored.
TEST_F(SyncRunTest, PulledPagesKeepOnlyWellFormedEntries)
{
    SyncDevice d(backend, recorded.applier());
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), FakeResponse::json(200, Json::parse(R"({
        "cursor": 4,
        "upserts": {
            "posts": {"id": "p1"},
            "drafts": [{"id": "d1"}, "d2", 3, null, {"id": "d3"}],
            "widgets": [{"id": "w1"}]
        },
        "deletes": {"variants": ["v1", 2, {"id": "v3"}, "v4"], "projects": "pr1"},
        "has_more": false
    })")));
    const SyncSummary summary = await(d.service->syncNow());
    EXPECT_EQ(summary.pulledPosts, 0);
    EXPECT_EQ(summary.pulledDrafts, 2);
    EXPECT_EQ(summary.deletedVariants, 2);
    EXPECT_EQ(summary.deletedProjects, 0);
    EXPECT_EQ(summary.cursor, 4);
    ASSERT_EQ(recorded.pages.size(), 1u);
    const PulledPage& page = recorded.pages.front();
    // Each synchronised table has an entry even when the page brought nothing for it, so an apply
    // step can look up a table without checking first.
    EXPECT_EQ(page.upserts.size(), 9u) << "all nine tables, in no other";
    std::vector<Json> drafts;
    page.upserts.at(QStringLiteral("drafts")).forEach([&drafts](const Json& row) { drafts.push_back(row); });
    EXPECT_EQ(drafts, (std::vector<Json>{Json{{"id", "d1"}}, Json{{"id", "d3"}}}));
    EXPECT_EQ(page.deletes.at(QStringLiteral("variants")), (QStringList{"v1", "v4"}));

    // Members that are present but not objects end the run.
    for (const char* bad : {R"({"cursor": 1, "upserts": []})", R"({"cursor": "1"})", R"([])", R"({"deletes": 5})"}) {
        backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
            FakeResponse::text(200, bad, QStringLiteral("application/json")));
        // The first of these names a valid cursor of 1, but its upserts member is a list. The page
        // is refused as a whole, and the 4 stored by the earlier run remains.
        EXPECT_THROW(await(d.service->syncNow()), FormatException) << bad;
        EXPECT_EQ(d.storedCursor(), 4) << bad;
    }
}

TEST_F(SyncRunTest, FailedThirdPageKeepsTheFirstTwoAndTheCursor)
{
    // Stored explicitly, so that the check at the end compares with a real 0 and not with a
    // missing value.
    device.prefs->setInt(SyncService::kCursorKey, 0);
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [](const RecordedRequest& r) {
        // Each page holds one row and moves the cursor on by one: since 0 brings r0, since 1
        // brings r1, and since 2 is refused.
        const auto since = r.queryValue(QStringLiteral("since")).value_or(QString()).toLongLong();
        if (since >= 2)
            return FakeResponse::json(503, Json{{"detail", "maintenance"}});
        Json row = variantToPayload(Variant{QStringLiteral("r%1").arg(since), QStringLiteral("d1"), QStringLiteral("x"),
            QStringLiteral("page %1").arg(since), kRowStamp, kRowStamp, {}});
        Json body = Json::object();
        body["cursor"] = since + 1;
        body["upserts"] = Json{{"variants", Json::array({row})}};
        body["has_more"] = true;
        return FakeResponse::json(200, body);
    });
    EXPECT_EQ(errorOf(service.syncNow()), QStringLiteral("Sync pull failed: 503"));
    EXPECT_EQ(pulls().size(), 3u);
    // A page is committed on its own, so the two before the failure stay. The cursor is stored
    // only at the end of a run, and the next run reads those rows again.
    EXPECT_EQ(device.cell(QStringLiteral("SELECT count(*) FROM variants")).toInt(), 2);
    EXPECT_EQ(device.storedCursor(), 0);
}

// The page after a failing one is already on its way while that one is written (the write
// waits for its request here); it arrives but is not written, nothing of the failing page
// stays, and the cursor is where it was.
TEST_F(SyncRunTest, AFailedPageWriteLeavesThePageAfterItUnwrittenAndTheCursorWhereItWas)
{
    int written = 0;
    std::size_t askedDuringSecondWrite = 0;
    // Counts the pages written. The second one is applied in full and only then fails, so its rows
    // are already in the transaction and have to be rolled back.
    SyncDevice d(backend, [&](DbTx& tx, const PulledPage& page, SyncRunState& state) {
        applyPulledPageSimply(tx, page, state);
        if (++written == 2) {
            // Holds the database worker until the third pull has been asked for, for ten seconds
            // at most. A run that asked for a page only after writing the one before would time
            // out here with 2.
            askedDuringSecondWrite = pullsWithin(3, 10s);
            throw StateError(QStringLiteral("disk full"));
        }
    });
    d.prefs->setInt(SyncService::kCursorKey, 10);
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [](const RecordedRequest& r) {
        const auto since = r.queryValue(QStringLiteral("since")).value_or(QString()).toLongLong();
        Json posts = Json::array();
        for (int i = 0; i < 3; ++i)
            posts.push_back(Json{{"id", "p" + std::to_string(since) + "-" + std::to_string(i)}, {"title", "Post"}});
        Json body = Json::object();
        body["cursor"] = since + 1;
        body["upserts"] = Json{{"posts", posts}};
        // Starting from 10, the pages are p10, p11, p12 and so on. More are promised up to 14, so
        // the run has a reason to ask for the third.
        body["has_more"] = since < 14;
        return FakeResponse::json(200, body);
    });
    EXPECT_EQ(errorOf(d.service->syncNow()), QStringLiteral("disk full"));
    EXPECT_EQ(written, 2) << "the page after the failing one is not written";
    EXPECT_EQ(askedDuringSecondWrite, 3u) << "the third page was asked for while the second was written";
    EXPECT_EQ(pulls().size(), 3u);
    // The inner query sorts the ids, because group_concat alone promises no order. Only the rows
    // of the first page are there.
    EXPECT_EQ(d.cell(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM posts ORDER BY id)")).toText(),
        QStringLiteral("p10-0,p10-1,p10-2"));
    EXPECT_EQ(d.storedCursor(), 10);
    // The service is free again: a later run starts afresh from there.
    backend.clearRequests();
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), FakeResponse::json(200, Json{{"cursor", 19}}));
    // This answer has a cursor but no has_more, so one page completes the run.
    EXPECT_EQ(await(d.service->syncNow()).cursor, 19);
    ASSERT_EQ(pulls().size(), 1u);
    EXPECT_EQ(pulls().front().queryValue(QStringLiteral("since")), QStringLiteral("10"));
}

// Rows are written while the rest of the page is still being read: a row of the wrong kind
// after hundreds of good ones, or a page whose text breaks off after some rows, still leaves
// nothing of that page written and the cursor where it was.
TEST_F(SyncRunTest, ABadRowOrABrokenPageLeavesNothingOfThePageWritten)
{
    SyncDevice d(backend, [](DbTx& tx, const PulledPage& page, SyncRunState& state) {
        static const SystemClock clock;
        applyPulledPage(tx, page, state, clock);
    });
    d.prefs->setInt(SyncService::kCursorKey, 3);
    // The 600 good posts and the project give the run plenty to write before it meets the row
    // whose title is a number. The checks on both tables show that the whole page is one
    // transaction, not one per table.
    Json posts = Json::array();
    for (int i = 0; i < 600; ++i)
        posts.push_back(Json{{"id", "p" + std::to_string(i)}, {"title", "Post"}});
    posts.push_back(Json{{"id", "bad"}, {"title", 12}});
    Json badRow = Json::object();
    badRow["cursor"] = 9;
    badRow["upserts"] = Json{{"projects", Json::array({Json{{"id", "pr1"}, {"name", "P"}}})}, {"posts", posts}};

    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), FakeResponse::json(200, badRow));
    EXPECT_THROW(await(d.service->syncNow()), SyncRowTypeError);
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM posts")).toInt(), 0);
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM projects")).toInt(), 0);
    EXPECT_EQ(d.storedCursor(), 3);

    // This text stops inside the second post, after a complete project and a complete post. The
    // break is found only while reading, when those rows may have been written, and the page must
    // still be undone as a whole.
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
        FakeResponse::text(200, R"({"cursor": 9, "upserts": {"projects": [{"id": "pr1"}], "posts": [{"id": "p1"}, {"id")",
            QStringLiteral("application/json")));
    EXPECT_THROW(await(d.service->syncNow()), FormatException);
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM posts")).toInt(), 0);
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM projects")).toInt(), 0);
    EXPECT_EQ(d.storedCursor(), 3);
}

// While a small page is written the next one is on its way, and no page further: a run holds
// one page being written and one arriving. A large page is written alone. Each write waits
// (bounded) for the request the run should send meanwhile, then briefly for one too many.
TEST_F(SyncRunTest, TheNextPageArrivesWhileASmallPageIsWrittenAndALargePageIsWrittenAlone)
{
    // Page 2 is beyond the small-page size; the others are small.
    const std::string cover(std::size_t(SyncService::kSmallPageBytes) + 1024, 'A');
    // The value of since is also the number of the page, from 0 to 4. The answer to since=4 says
    // there is no more, which makes five pages.
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [cover](const RecordedRequest& r) {
        const auto since = r.queryValue(QStringLiteral("since")).value_or(QString()).toLongLong();
        Json row = Json{{"id", "p" + std::to_string(since)}, {"title", "Post"}};
        if (since == 2)
            row["cover_image_data_uri"] = cover;
        return FakeResponse::json(
            200, Json{{"cursor", since + 1}, {"upserts", Json{{"posts", Json::array({row})}}}, {"has_more", since < 4}});
    });
    // Gives the requests expected by the end of writing a page. Writing page 0 goes along with the
    // request for page 1, so 2; page 2 is large and written alone, so 3; page 4 is the last, so 5.
    // In order that is 2, 3, 3, 5, 5.
    auto askedWhileWriting = [](std::size_t page) { return page + (page != 2 && page != 4 ? 2 : 1); };
    std::vector<std::size_t> asked;
    SyncDevice d(backend, [&](DbTx&, const PulledPage&, SyncRunState&) {
        // The number of entries so far is the number of the page being written.
        const std::size_t expected = askedWhileWriting(asked.size());
        pullsWithin(expected, 10s);
        // Waits a moment for one request more than allowed. Normally the 100 ms run out and the
        // expected number is recorded; a request sent too early would be counted here and fail the
        // comparison below.
        asked.push_back(pullsWithin(expected + 1, 100ms));
    });
    EXPECT_EQ(await(d.service->syncNow()).pulledPosts, 5);
    ASSERT_EQ(asked.size(), 5u);
    for (std::size_t page = 0; page < asked.size(); ++page)
        EXPECT_EQ(asked[page], askedWhileWriting(page)) << "pages asked for by the end of writing page " << page;
}

namespace {
// The cover is plain ASCII, so the row takes up coverBytes bytes and a little more. That makes it
// easy to tell how many rows fit under a cap.
Json postWithCover(const QString& id, int coverBytes)
{
    Json row = Json::object();
    row["id"] = toStd(id);
    row["title"] = "Post";
    row["cover_image_data_uri"] = "data:image/png;base64," + std::string(std::size_t(coverBytes), 'A');
    return row;
}

// The limits in the order of the requests, as texts. They show how the page size shrank and grew.
QStringList askedLimits(const std::vector<RecordedRequest>& requests)
{
    QStringList limits;
    for (const RecordedRequest& r : requests)
        limits << r.queryValue(QStringLiteral("limit")).value_or(QString());
    return limits;
}
} // namespace

// The answer cap is lowered to 64 KB here. Twelve rows of about 10 KB do not fit in one page:
// the page is asked for again with half the rows until it fits; the pages after it grow again,
// kept below a size that went past the cap only while they hold rows that page could have held.
TEST_F(SyncRunTest, APageBeyondTheAnswerCapIsAskedForAgainWithFewerRows)
{
    SyncDevice d(backend, recorded.applier());
    d.client->setMaxBodyBytes(64 * 1024);
    for (int i = 1; i <= 12; ++i)
        store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p%1").arg(i), 10 * 1024));

    const SyncSummary summary = await(d.service->syncNow());
    // The twelve rows take about 120 KB, and even seven are about 70 KB, so every size down to 7
    // is refused. Three fit, and the size then doubles. Six fit as well, with about 60 KB. The
    // last request may ask for 12, because the three rows left lie beyond those the refused page
    // of 7 could have held.
    EXPECT_EQ(askedLimits(pulls()), (QStringList{"500", "250", "125", "62", "31", "15", "7", "3", "6", "12"}));
    EXPECT_EQ(summary.pulledPosts, 12);
    EXPECT_EQ(summary.cursor, store.cursor());
    // One line for each refused size, from 500 down to 7.
    EXPECT_EQ(consoleLines(QStringLiteral("sync.pull.page_too_large")).size(), 7u);
}

// A single row beyond the cap cannot be pulled: the rows before it are, the user is told once
// which kind of row holds the rest up, and the pull goes no further (the cursor stays before
// it). Runs soon after do not download it again; an hour later it is asked for once more and,
// now smaller, comes through with everything after it.
TEST_F(SyncRunTest, ARowBeyondTheCapIsNamedOnceAndThePullGoesNoFurther)
{
    // Declared before the device, because the service keeps a callback that writes into it.
    QStringList notices;
    SyncDevice d(backend, applyPulledPageSimply);
    d.client->setMaxBodyBytes(64 * 1024);
    d.service->setUserNotice([&notices](const QString& text) { notices << text; });
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p1"), 100));
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p2"), 100 * 1024));
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p3"), 100));

    const SyncSummary first = await(d.service->syncNow());
    EXPECT_EQ(first.pulledPosts, 1);
    // The row p1 is the first change in the store and p2 the second, so a cursor of 1 lies just
    // before the row that does not fit. The later p3 would fit but is held back as well, since
    // moving past p2 would lose it.
    EXPECT_EQ(first.cursor, 1) << "the cursor stays before the row";
    EXPECT_EQ(d.cell(QStringLiteral("SELECT group_concat(id) FROM posts")).toText(), QStringLiteral("p1"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("A post on your account is too large to sync to this computer. "
                                                  "Changes made after it are not synced here until it is smaller.")});
    EXPECT_EQ(consoleLines(QStringLiteral("sync.pull.row_too_large")),
        QStringList{QStringLiteral("sync.pull.row_too_large since=1 table=posts")});

    backend.clearRequests();
    // The run succeeds without sending a request and reports the cursor it already had.
    EXPECT_EQ(await(d.service->syncNow()).cursor, 1);
    EXPECT_TRUE(pulls().empty()) << "the row is not downloaded again at every run";
    EXPECT_EQ(notices.size(), 1);

    // A clock set back would otherwise hold the pull until it caught up again.
    d.clock->advanceSeconds(-86400);
    EXPECT_EQ(await(d.service->syncNow()).cursor, 1);
    // The row is still too large, so this attempt ends like the first, though without a second
    // notice. The hour now counts from the clock as set back.
    EXPECT_EQ(askedLimits(pulls()), QStringList{QStringLiteral("1")}) << "asked again once the clock went back";
    EXPECT_EQ(notices.size(), 1);

    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p2"), 100));
    // A full hour after the latest attempt, the one made with the clock set back.
    d.clock->advanceSeconds(3600);
    const SyncSummary later = await(d.service->syncNow());
    EXPECT_EQ(askedLimits(pulls()).value(0), QStringLiteral("1")) << "asked again at once with one row";
    // The pull reaches the end of the store's changes, so nothing after the row was left behind.
    EXPECT_EQ(later.cursor, store.cursor());
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM posts")).toInt(), 3);
    EXPECT_EQ(notices.size(), 1);
    // A table without a label of its own falls back to a general wording, so a notice can still be
    // put together.
    EXPECT_EQ(SyncService::rowKindLabel(QStringLiteral("widgets")), QStringLiteral("a row"));
}

// What the pull learnt of such a row outlives the program: a new start within the hour neither
// downloads it again nor tells the user again; once the hour has passed it is asked for with one
// row, and a row still too large is not named to the user a second time.
TEST_F(SyncRunTest, ARowBeyondTheCapIsRememberedAcrossStarts)
{
    QStringList notices;
    // Building a new service drops whatever the old one held in memory. The preferences, database,
    // client and clock carry over, so anything still known afterwards was stored. The notice has
    // to be set again, as it belongs to the service.
    auto restart = [&](SyncDevice& d) {
        d.service =
            std::make_unique<SyncService>(backend.baseUrl(), d.client, d.db, d.prefs, applyPulledPageSimply, d.clock);
        d.service->setUserNotice([&notices](const QString& text) { notices << text; });
    };
    SyncDevice d(backend, applyPulledPageSimply);
    d.client->setMaxBodyBytes(64 * 1024);
    // Not a restart in itself: it gives the first service a notice callback that the constructor
    // does not set.
    restart(d);
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p1"), 100));
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p2"), 100 * 1024));
    await(d.service->syncNow());
    ASSERT_EQ(notices.size(), 1);

    restart(d);
    backend.clearRequests();
    // One second short of the hour, so the stored state still holds the pull back.
    d.clock->advanceSeconds(3599);
    EXPECT_EQ(await(d.service->syncNow()).cursor, 1);
    EXPECT_TRUE(pulls().empty()) << "a new start asked for the row again before its hour";
    EXPECT_EQ(notices.size(), 1);

    restart(d);
    // Makes exactly 3600 seconds since the first attempt, which is enough: the hour counts as over
    // at its last second.
    d.clock->advanceSeconds(1);
    EXPECT_EQ(await(d.service->syncNow()).cursor, 1);
    // The size that failed is remembered too, so the search from 500 downwards is not repeated.
    EXPECT_EQ(askedLimits(pulls()), QStringList{QStringLiteral("1")}) << "one ask with one row, no probe";
    EXPECT_EQ(notices.size(), 1);

    // The retry moved the hour on: a start right after it asks nothing.
    restart(d);
    backend.clearRequests();
    d.clock->advanceSeconds(1800);
    await(d.service->syncNow());
    EXPECT_TRUE(pulls().empty());

    // Once the row has shrunk, the pull goes past it and the state is let go.
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p2"), 100));
    // The two steps of 1800 seconds add up to an hour since the retry, not since the first
    // attempt.
    d.clock->advanceSeconds(1800);
    restart(d);
    EXPECT_EQ(await(d.service->syncNow()).cursor, store.cursor());
    // Once the pull is past the row its stored state is removed, so it cannot slow down a later
    // run.
    EXPECT_FALSE(d.prefs->contains(SyncService::kOversizedRowSinceKey));
    EXPECT_EQ(notices.size(), 1);
}

// The row asked for alone, once it comes through, gives the rest of the run its usual page
// size back: the rows after it come in one page, not one request each.
TEST_F(SyncRunTest, AfterARowThatShrankThePagesAreFullAgain)
{
    SyncDevice d(backend, applyPulledPageSimply);
    d.client->setMaxBodyBytes(64 * 1024);
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p1"), 100));
    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("big"), 100 * 1024));
    for (int i = 2; i <= 21; ++i)
        store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("p%1").arg(i), 100));
    // The starting point of the test: the pull stands before the large row, with twenty small ones
    // waiting behind it.
    ASSERT_EQ(await(d.service->syncNow()).cursor, 1);

    store.putRow(QStringLiteral("posts"), postWithCover(QStringLiteral("big"), 100));
    d.clock->advanceSeconds(3600);
    backend.clearRequests();
    const SyncSummary later = await(d.service->syncNow());
    // The single row comes through under the limit of 1, and the next request is back at 500.
    // Without that step the small rows would take many more requests.
    EXPECT_EQ(askedLimits(pulls()), (QStringList{QStringLiteral("1"), QStringLiteral("500")}));
    // The twenty small rows and the shrunken one. The first row came with the earlier run, which
    // makes 22 in the table.
    EXPECT_EQ(later.pulledPosts, 21);
    EXPECT_EQ(later.cursor, store.cursor());
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM posts")).toInt(), 22);
}

TEST_F(SyncRunTest, StoredCursorStaysBehindChangesStillWaiting)
{
    struct Case {
        const char* name;
        bool advancing; // every page moves the cursor on by one
        bool hasMore;
        int expectedPages;
        std::int64_t expectedCursor;
    };
    // A run ends after 500 pages even if more is promised, and stores the 500 it reached, so the
    // next run goes on from there. A page that does not move the cursor is applied once and ends
    // the pull at 0.
    const std::vector<Case> cases = {
        {"page cap reached", true, true, 500, 500},
        {"cursor did not advance", false, true, 1, 0},
        // The push answer's cursor may lie beyond what other devices pushed meanwhile.
        {"pull complete", true, false, 1, 1},
    };
    for (const auto& c : cases) {
        backend.clearRequests();
        SyncDevice d(backend, recorded.applier());
        d.insert(variantRow(QStringLiteral("v1"), QStringLiteral("text")));
        // Far above whatever the pull reaches. Storing this number would skip the changes between
        // the pull's position and 100,000.
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), pushAnswer(Json{{"cursor", 100000}}));
        const bool advancing = c.advancing, hasMore = c.hasMore;
        backend.on(
            QStringLiteral("GET"), QStringLiteral("/sync/changes"), [advancing, hasMore](const RecordedRequest& r) {
                const auto since = r.queryValue(QStringLiteral("since")).value_or(QString()).toLongLong();
                Json body = Json::object();
                body["cursor"] = advancing ? since + 1 : since;
                // Each page deletes one post, so deletedPosts counts the pages handed to the apply
                // step.
                body["deletes"] = Json{{"posts", Json::array({"gone"})}};
                body["has_more"] = hasMore;
                return FakeResponse::json(200, body);
            });
        const SyncSummary summary = await(d.service->syncNow());
        EXPECT_EQ(pulls().size(), std::size_t(c.expectedPages)) << c.name;
        EXPECT_EQ(summary.deletedPosts, c.expectedPages) << c.name;
        EXPECT_EQ(summary.cursor, c.expectedCursor) << c.name;
        EXPECT_EQ(d.storedCursor(), c.expectedCursor) << c.name;
    }
}

TEST_F(SyncRunTest, CallersArrivingDuringARunJoinIt)
{
    device.insert(variantRow(QStringLiteral("v1"), QStringLiteral("text")));
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [this](const RecordedRequest& r) {
        return store.handleChanges(r).withHeaderDelay(std::chrono::milliseconds(300));
    });
    // The delayed answer keeps the first run going while the second call comes in. That call gets
    // the result of the same run, which is why there is one pull and one push for both.
    auto first = service.syncNow();
    EXPECT_TRUE(service.isRunning());
    auto second = service.syncNow();
    const SyncSummary a = await(std::move(first));
    const SyncSummary b = await(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(pushes().size(), 1u);
    EXPECT_EQ(pulls().size(), 1u);
    EXPECT_FALSE(service.isRunning());

    // A failed run is shared too, and the next call starts afresh.
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
        FakeResponse::json(500, Json::object()).withHeaderDelay(std::chrono::milliseconds(200)));
    auto failing = service.syncNow();
    auto joining = service.syncNow();
    EXPECT_EQ(errorOf(std::move(failing)), QStringLiteral("Sync pull failed: 500"));
    EXPECT_EQ(errorOf(std::move(joining)), QStringLiteral("Sync pull failed: 500"));
    // One pull for the run that succeeded and one for the run both callers saw fail.
    EXPECT_EQ(pulls().size(), 2u);
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
        [this](const RecordedRequest& r) { return store.handleChanges(r); });
    await(service.syncNow());
    EXPECT_EQ(pulls().size(), 3u);
}

TEST_F(SyncRunTest, RowEditedWhilePushInFlightStaysDirty)
{
    SyncDevice d(backend, recorded.applier());
    d.insert(variantRow(QStringLiteral("v1"), QStringLiteral("first")));
    d.insert(variantRow(QStringLiteral("v2"), QStringLiteral("second")));
    answerPushesAfter(backend, store, 400ms);
    auto run = d.service->syncNow();
    // A recorded push means that its body is fixed, while the answer is still 400 ms away. The
    // edit falls into that gap, after the old text was sent and before the rows are marked.
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == 1; }));
    editVariantText(d, QStringLiteral("v1"));
    const SyncSummary summary = await(std::move(run));

    // Counts the rows sent and accepted, also the one that stays dirty because of the edit.
    EXPECT_EQ(summary.pushedVariants, 2);
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "dirty");
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v2")), "clean");

    // The next run pushes the edit.
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
        [this](const RecordedRequest& r) { return store.handlePush(r); });
    await(d.service->syncNow());
    EXPECT_EQ(store.row(QStringLiteral("variants"), QStringLiteral("v1")).value()["text"], "edited meanwhile");
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "clean");
}

// A batch's rows are read again before they are marked only once something else has written
// since the push read them; from then on every later batch's rows are, so an edit made while
// one batch is on its way keeps a row of a later batch dirty.
TEST_F(SyncRunTest, AnEditWhileAnEarlierBatchIsOnItsWayKeepsALaterRowDirty)
{
    SyncDevice d(backend, recorded.applier());
    // One variant per batch.
    const QString large(60000, QLatin1Char('x'));
    for (const char* id : {"v1", "v2", "v3"})
        d.insert(variantRow(QString::fromLatin1(id), large + QString::fromLatin1(id)));
    answerPushesAfter(backend, store, 300ms);
    auto run = d.service->syncNow();
    // Two recorded pushes mean that the first batch has been answered and the second is on its
    // way. The third, holding v3, has not been sent yet.
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == 2; }));
    editVariantText(d, QStringLiteral("v3"));
    const SyncSummary summary = await(std::move(run));

    // The third batch still carries the text read at the start. Marking v3 clean after it would
    // lose the edit, so it has to stay dirty for the next run.
    EXPECT_EQ(pushes().size(), 3u);
    EXPECT_EQ(summary.pushedVariants, 3);
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "clean");
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v2")), "clean");
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v3")), "dirty");
}

TEST_F(SyncRunTest, SingleVariantPushSendsOnlyALocalChange)
{
    device.insert(variantRow(QStringLiteral("v1"), QStringLiteral("Edited here")));
    device.insert(variantRow(QStringLiteral("v2"), QStringLiteral("Not pushed")));
    try {
        // An unknown id is refused before anything is sent, the pull included, as the empty
        // request record below shows.
        await(service.pushVariantChange(QStringLiteral("nope")));
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Variant not found locally: nope"));
    }
    EXPECT_TRUE(backend.requests().empty());

    EXPECT_EQ(await(service.pushVariantChange(QStringLiteral("v1"))).body, QStringLiteral("Edited here"));
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 1u);
    // The body holds the one variant and an empty deletes object, with nothing of v2. The payload
    // is built from the row after the push, which is possible because the sync status is not part
    // of it.
    Json expected = Json::object();
    expected["upserts"] =
        Json{{"variants", Json::array({variantToPayload(*await(device.db->selectSingleOrNull<Variant>(
                              Query(Where::eq(QStringLiteral("id"), QStringLiteral("v1"))))))})}};
    expected["deletes"] = Json::object();
    EXPECT_EQ(sent[0].body, jsonCompactUtf8(expected));
    EXPECT_EQ(device.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "clean");
    EXPECT_EQ(device.syncStatus(QStringLiteral("variants"), QStringLiteral("v2")), "dirty");
    EXPECT_EQ(consoleLines(QStringLiteral("sync.push_variant.request")),
        QStringList{QStringLiteral("sync.push_variant.request url=%1/sync/push variant_id=v1 payload_bytes=%2")
                        .arg(backend.baseUrl())
                        .arg(sent[0].body.size())});

    // Nothing new to push: nothing is sent.
    EXPECT_EQ(await(service.pushVariantChange(QStringLiteral("v1"))).body, QStringLiteral("Edited here"));
    EXPECT_EQ(pushes().size(), 1u);

    // The other dirty row is used here, as v1 is clean by now and would not be sent at all.
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), FakeResponse::json(503, Json::object()));
    try {
        await(service.pushVariantChange(QStringLiteral("v2")));
        ADD_FAILURE() << "expected a refusal";
    } catch (const SyncException& e) {
        // The error names the kind of push, the status and the answer's body, here an empty JSON
        // object.
        EXPECT_EQ(e.message(), QStringLiteral("Variant sync push failed: 503 ({})"));
    }
    EXPECT_EQ(device.syncStatus(QStringLiteral("variants"), QStringLiteral("v2")), "dirty");
}

// A run reads its rows when it starts; a row pushed alone meanwhile waits for that run, so
// the run's older copy in a later batch cannot reach the backend after the newer one.
TEST_F(SyncRunTest, ARowPushedAloneDuringARunGoesAfterTheRunsBatches)
{
    SyncDevice d(backend, recorded.applier());
    const QString large(60000, QLatin1Char('x'));
    for (const char* id : {"v1", "v2", "v3"})
        d.insert(variantRow(QString::fromLatin1(id), large + QString::fromLatin1(id)));
    answerPushesAfter(backend, store, 200ms);
    auto run = d.service->syncNow();
    // Once the first batch is recorded, the run has read all three rows and will send the old text
    // of v3 in its third batch.
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == 1; }));
    editVariantText(d, QStringLiteral("v3"));
    // Called while the run is going, so it has to wait. Sent at once, the new text would arrive
    // before the third batch, and the old text would overwrite it on the backend.
    auto alone = d.service->pushVariantChange(QStringLiteral("v3"));
    await(std::move(run));
    EXPECT_EQ(await(std::move(alone)).body, QStringLiteral("edited meanwhile"));

    const auto sent = pushes();
    // Three batches of the run and the single row, which comes last.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back().json()["upserts"]["variants"][0]["text"], "edited meanwhile");
    EXPECT_EQ(store.row(QStringLiteral("variants"), QStringLiteral("v3")).value()["text"], "edited meanwhile");
    EXPECT_EQ(d.syncStatus(QStringLiteral("variants"), QStringLiteral("v3")), "clean");
}

TEST_F(SyncRunTest, SingleDraftPush)
{
    // Besides the draft, a dirty variant and a tombstone are waiting. Pushing the draft alone must
    // leave both where they are.
    device.insert(draftRow(QStringLiteral("d1"), QStringLiteral("# Draft")));
    device.insert(variantRow(QStringLiteral("v1"), QStringLiteral("not pushed")));
    device.insert(SyncTombstonesCompanion::insert(
        QStringLiteral("posts:p0"), QStringLiteral("posts"), QStringLiteral("p0"), kRowStamp));
    // No other device pushed anything: the pulls ahead of the pushes bring nothing.
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
        FakeResponse::json(200, Json{{"cursor", 0}, {"upserts", Json::object()}, {"deletes", Json::object()}}));

    try {
        await(service.syncDraftForVariantGeneration(QStringLiteral("nope")));
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Draft not found locally: nope"));
    }
    EXPECT_TRUE(backend.requests().empty());

    await(service.syncDraftForVariantGeneration(QStringLiteral("d1")));
    // What other devices pushed since the last pull comes first.
    ASSERT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(backend.requests()[0].path, QStringLiteral("/sync/changes"));
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 1u);
    Json expected = Json::object();
    expected["upserts"] = Json{{"drafts", Json::array({draftToPayload(await(device.db->select<Draft>()).front())})}};
    expected["deletes"] = Json::object();
    // An exact comparison also proves that neither the variant nor the deletion went along.
    EXPECT_EQ(sent[0].body, jsonCompactUtf8(expected));
    EXPECT_EQ(device.syncStatus(QStringLiteral("drafts"), QStringLiteral("d1")), "clean");
    EXPECT_EQ(device.syncStatus(QStringLiteral("variants"), QStringLiteral("v1")), "dirty");
    EXPECT_EQ(device.cell(QStringLiteral("SELECT count(*) FROM sync_tombstones")).toInt(), 1);
    // The pull's position, not the push's answer: pushes of other devices may lie below it.
    EXPECT_EQ(device.storedCursor(), std::optional<std::int64_t>(0));
    EXPECT_EQ(consoleLines(QStringLiteral("sync.push_draft.request")),
        QStringList{QStringLiteral("sync.push_draft.request url=%1/sync/push draft_id=d1 payload_bytes=%2")
                        .arg(backend.baseUrl())
                        .arg(sent[0].body.size())});

    // Refused: the draft stays dirty.
    device.temp.exec(QStringLiteral("UPDATE drafts SET sync_status = 'dirty'"));
    // The status changes from one refusal to the next, but the handling does not: a 422 throws and
    // leaves the draft dirty, as a 503 does for a variant.
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), FakeResponse::json(422, Json{{"detail", "bad"}}));
    try {
        await(service.syncDraftForVariantGeneration(QStringLiteral("d1")));
        ADD_FAILURE() << "expected a refusal";
    } catch (const SyncException& e) {
        EXPECT_EQ(e.message(), QStringLiteral(R"(Draft sync push failed: 422 ({"detail":"bad"}))"));
    }
    EXPECT_EQ(device.syncStatus(QStringLiteral("drafts"), QStringLiteral("d1")), "dirty");

    // Edited while in flight: stays dirty.
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [this](const RecordedRequest& r) {
        return store.handlePush(r).withHeaderDelay(std::chrono::milliseconds(400));
    });
    // Earlier pushes are still in the record, so the wait below looks for one more than there are
    // now.
    const auto before = pushes().size();
    auto push = service.syncDraftForVariantGeneration(QStringLiteral("d1"));
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == before + 1; }));
    // Changes the text alone. The status was dirty before and stays so, which means the push can
    // notice this edit only by more than the status, and it must not mark the row clean.
    device.temp.exec(QStringLiteral("UPDATE drafts SET canonical_markdown = '# Edited'"));
    await(std::move(push));
    EXPECT_EQ(device.syncStatus(QStringLiteral("drafts"), QStringLiteral("d1")), "dirty");
}

// A row pushed alone goes only once its pull went through: a refused pull sends nothing, and a
// row the pull deleted (another device deleted it) is not found.
TEST_F(SyncRunTest, ARowPushedAloneWaitsForItsPull)
{
    device.insert(draftRow(QStringLiteral("d1"), QStringLiteral("# Draft")));
    device.insert(variantRow(QStringLiteral("v1"), QStringLiteral("Edited here")));
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), FakeResponse::json(503, Json::object()));
    // Both ways of pushing a single row are tried, and both have to fail with the pull's error and
    // not with one of their own.
    for (const bool draft : {true, false}) {
        try {
            if (draft)
                await(service.syncDraftForVariantGeneration(QStringLiteral("d1")));
            else
                await(service.pushVariantChange(QStringLiteral("v1")));
            ADD_FAILURE() << "expected a refused pull";
        } catch (const SyncException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Sync pull failed: 503"));
        }
    }
    // A refused pull stops before the push, so neither row was sent.
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(device.syncStatus(QStringLiteral("drafts"), QStringLiteral("d1")), "dirty");

    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
        [this](const RecordedRequest& r) { return store.handleChanges(r); });
    // The deletion is a change in the store like any other. The pull brings it, the apply step
    // removes the local draft, and the search for the row comes only after that.
    store.deleteRow(QStringLiteral("drafts"), QStringLiteral("d1"));
    try {
        await(service.syncDraftForVariantGeneration(QStringLiteral("d1")));
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Draft not found locally: d1"));
    }
    // The local copy was dirty, yet it is not sent, so a draft deleted on another device does not
    // come back through this push.
    EXPECT_TRUE(pushes().empty());
}
