// What a device remembers of its own pushes: a pulled row counts as its own push coming back
// only when it holds what was pushed, under the stamp it was pushed with; the memory lives in
// the database, batch by batch, so a crash leaves nothing behind that looks like another
// device's; and a conflict is told once, however often a failing run pulls it again.

#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/api_date_time.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_row_reader.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;

constexpr std::int64_t kStart = 1'800'000'000;

enum class Text { draft, variant, postTitle, profileName };

const char* nameOf(Text text)
{
    switch (text) {
    case Text::draft:
        return "Draft";
    case Text::variant:
        return "Variant";
    case Text::postTitle:
        return "PostTitle";
    case Text::profileName:
        return "ProfileName";
    }
    return "";
}

// Two devices on one account, one clock: a draft and its variant synced to both.
class Devices {
public:
    Devices()
    {
        // The backend dates its answers, as the real one does: with nothing to learn the
        // account's time from, a device cannot place another's version by its stamp at all.
        backend.setClock(clock);
        draft = await(a.drafts.createDraft(QStringLiteral("as synced"), std::nullopt, std::nullopt));
        variant = await(a.variants.createVariant(QStringLiteral("as synced"), draft, QStringLiteral("x")));
        a.sync();
        b.sync();
    }

    // A post and a voice profile, for the cases that edit them, synced to both.
    void addPostAndProfile()
    {
        post = await(a.posts.createPost(NewPost{.title = QStringLiteral("as synced"), .contentType = QStringLiteral("post")}));
        profile = await(a.styleProfiles.getOrCreateDefault()).id;
        a.sync();
        b.sync();
    }

    QString table(Text text) const
    {
        const char* const names[] = {"drafts", "variants", "posts", "style_profiles"};
        return QString::fromLatin1(names[int(text)]);
    }
    QString rowId(Text text) const
    {
        const QString ids[] = {draft, variant, post, profile};
        return ids[int(text)];
    }
    const char* key(Text text) const
    {
        const char* const keys[] = {"canonical_markdown", "text", "title", "voice_name"};
        return keys[int(text)];
    }

    void edit(SecondDevice& device, Text text, const QString& words)
    {
        switch (text) {
        case Text::draft:
            await(device.drafts.updateCanonicalMarkdown(words, draft));
            break;
        case Text::variant:
            await(device.variants.updateVariantBody(words, variant));
            break;
        case Text::postTitle: {
            const Post now = *await(device.posts.getPostById(post));
            await(device.posts.updatePost(post, PostEdit{.title = words, .contentType = now.contentType,
                .projectId = now.projectId, .goal = now.goal, .audience = now.audience,
                .styleProfileId = now.styleProfileId}));
            break;
        }
        case Text::profileName: {
            const StyleProfile now = *await(device.styleProfiles.getById(profile));
            StyleProfileUpdate rename = StyleProfileUpdate::keepingAllBut(now, now.surfaceHabits);
            rename.voiceName = words;
            await(device.styleProfiles.updateStyleProfile(rename));
            break;
        }
        }
    }

    QString textOn(SecondDevice& device, Text text)
    {
        switch (text) {
        case Text::draft: {
            const auto row = await(device.drafts.getDraftById(draft));
            return row ? row->canonicalMarkdown : QStringLiteral("<none>");
        }
        case Text::variant: {
            const auto row = await(device.variants.getVariantById(variant));
            return row ? row->body : QStringLiteral("<none>");
        }
        case Text::postTitle: {
            const auto row = await(device.posts.getPostById(post));
            return row ? row->title : QStringLiteral("<none>");
        }
        case Text::profileName: {
            const auto row = await(device.styleProfiles.getById(profile));
            return row ? row->voiceName : QStringLiteral("<none>");
        }
        }
        return {};
    }

    QString textOnBackend(Text text) const
    {
        const auto row = store.row(table(text), rowId(text));
        return row ? fromStd((*row)[key(text)].get<std::string>()) : QStringLiteral("<none>");
    }

    // The open conflicts of both devices, as recorded, that hold `words` on either side.
    int conflictsHolding(Text text, const QString& words)
    {
        int n = 0;
        for (SecondDevice* device : {&a, &b}) {
            for (const SyncConflict& c :
                await(device->db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))))) {
                if (c.entityType != table(text) || c.entityId != rowId(text))
                    continue;
                for (const Json* side : {&c.localPayload, &c.remotePayload}) {
                    const Json value = side->value(key(text), Json());
                    if (value.is_string() && fromStd(value.get<std::string>()) == words)
                        ++n;
                }
            }
        }
        return n;
    }

    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
    SecondDevice a{backend, clock};
    SecondDevice b{backend, clock};
    QString draft;
    QString variant;
    QString post;
    QString profile;
};

int openConflicts(SecondDevice& device)
{
    return int(await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at"))))).size());
}

// ---- Equal stamps ----------------------------------------------------------------------------

enum class Stamps {
    // B edits in the very second A's push of the row was stamped.
    sameSecond,
    // The row was stamped ahead of both clocks by a third device: every edit is that stamp + 1 s.
    aheadOfBothClocks,
};

struct EqualStampCase {
    Stamps stamps;
    Text text;
};

std::string caseName(const EqualStampCase& c)
{
    return std::string(c.stamps == Stamps::sameSecond ? "SameSecond_" : "AheadOfBothClocks_") + nameOf(c.text);
}

void PrintTo(const EqualStampCase& c, std::ostream* os)
{
    *os << caseName(c);
}

class EqualStamps : public ::testing::TestWithParam<EqualStampCase> {};

// B's words carry the stamp of a version A pushed; A, editing on, meets them in its pull.
// They are another device's words, not A's push coming back: kept as a conflict, never
// written over without a trace.
TEST_P(EqualStamps, AnotherDevicesTextUnderTheStampOfAnOwnPushIsKept)
{
    const auto [stamps, text] = GetParam();
    Devices d;
    if (text == Text::postTitle || text == Text::profileName)
        d.addPostAndProfile();
    const QString theirs = QStringLiteral("B's words");
    const QString newest = QStringLiteral("A's later words");
    if (stamps == Stamps::sameSecond) {
        d.clock->advanceSeconds(10);
        d.edit(d.a, text, QStringLiteral("A's first words"));
        d.a.sync();
        d.b.sync();
        d.edit(d.b, text, theirs);
        d.b.sync();
    } else {
        Json row = *d.store.row(d.table(text), d.rowId(text));
        row[d.key(text)] = "from a fast clock";
        row["updated_at"] = toStd(formatApiDateTime(Instant::fromSeconds(kStart + 3600)));
        d.store.putRow(d.table(text), row);
        d.a.sync();
        d.b.sync();
        d.clock->advanceSeconds(10);
        d.edit(d.a, text, QStringLiteral("A's first words"));
        d.edit(d.b, text, theirs);
        d.a.sync();
        d.b.sync();
    }
    if (stamps == Stamps::sameSecond) {
        ASSERT_EQ(d.textOnBackend(text), theirs);
    } else {
        // Both edits carry the same stamp, which cannot order them: B's row takes A's version,
        // pushed first, and keeps B's words beside it.
        ASSERT_EQ(d.conflictsHolding(text, theirs), 1);
    }

    // Later steps are further apart than the clocks of two devices may be.
    d.clock->advanceSeconds(10);
    d.edit(d.a, text, newest);
    d.a.sync();
    for (int round = 0; round < 2; ++round) {
        d.clock->advanceSeconds(10);
        d.b.sync();
        d.a.sync();
    }

    EXPECT_EQ(d.textOn(d.a, text), newest);
    EXPECT_EQ(d.textOn(d.b, text), newest);
    EXPECT_EQ(d.textOnBackend(text), newest);
    EXPECT_EQ(d.conflictsHolding(text, theirs), 1) << "B's words are kept once";
}

INSTANTIATE_TEST_SUITE_P(Cases, EqualStamps,
    ::testing::Values(EqualStampCase{Stamps::sameSecond, Text::draft}, EqualStampCase{Stamps::sameSecond, Text::variant},
        EqualStampCase{Stamps::sameSecond, Text::postTitle}, EqualStampCase{Stamps::sameSecond, Text::profileName},
        EqualStampCase{Stamps::aheadOfBothClocks, Text::draft},
        EqualStampCase{Stamps::aheadOfBothClocks, Text::variant},
        EqualStampCase{Stamps::aheadOfBothClocks, Text::postTitle},
        EqualStampCase{Stamps::aheadOfBothClocks, Text::profileName}),
    [](const ::testing::TestParamInfo<EqualStampCase>& info) { return caseName(info.param); });

// ---- What counts as the same version ------------------------------------------------------------

// The backend may give back what it stored in other forms; those are still this device's push,
// and anything that holds other values is not.
TEST(PushedVersions, APulledRowIsThisDevicesOwnOnlyWhenItHoldsWhatWasPushed)
{
    testing::TempDatabase db;
    const Instant stamp = Instant::fromSeconds(kStart);

    Draft draft;
    draft.id = QStringLiteral("d1");
    draft.canonicalMarkdown = QStringLiteral("pushed words");
    draft.tone = 0.5;
    draft.confidence = 1.0;
    draft.audience = QStringLiteral("");
    draft.contentType = QStringLiteral("general_post");
    draft.polishExcludedSourceIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    draft.createdAt = stamp.plusSeconds(-60);
    draft.updatedAt = stamp;
    const Json pushedDraft = draftToPayload(draft);

    StyleProfile profile;
    profile.id = QStringLiteral("sp1");
    profile.voiceName = QStringLiteral("Mine");
    profile.surfaceHabits = Json::parse(R"({"a": 1, "b": {"x": "y", "z": null}})");
    profile.createdAt = stamp;
    profile.updatedAt = stamp;
    const Json pushedProfile = styleProfileToPayload(profile);

    SourceItem image;
    image.id = QStringLiteral("s1");
    image.type = QStringLiteral("image");
    image.url = QStringLiteral("data:image/png;base64,AAAA");
    image.category = QStringLiteral("standard");
    image.createdAt = stamp;
    image.updatedAt = stamp;
    const Json pushedImage = sourceItemToPayload(image);
    ASSERT_FALSE(pushedImage.contains("url")) << "the push leaves an image's data out";

    await(db->transaction([&](DbTx& tx) {
        rememberPushedVersion(tx, QStringLiteral("drafts"), pushedDraft, stamp);
        rememberPushedVersion(tx, QStringLiteral("style_profiles"), pushedProfile, stamp);
        rememberPushedVersion(tx, QStringLiteral("source_items"), pushedImage, stamp);
    }));

    auto changed = [](Json row, auto change) {
        change(row);
        return row;
    };
    struct Case {
        const char* name;
        const char* table;
        Json pulled;
        bool own;
    };
    const Case cases[] = {
        {"as pushed", "drafts", pushedDraft, true},
        {"stamps in another ISO form", "drafts",
            changed(pushedDraft,
                [](Json& r) {
                    r["updated_at"] = "2027-01-15T08:00:00.000+00:00";
                    r["created_at"] = "2027-01-15 09:59:00+02:00";
                }),
            true},
        {"members in another order", "drafts",
            [&] {
                Json reversed = Json::object();
                for (auto it = pushedDraft.rbegin(); it != pushedDraft.rend(); ++it)
                    reversed[it.key()] = it.value();
                return reversed;
            }(),
            true},
        {"empty text as null, null as empty, unsent keys missing", "drafts",
            changed(pushedDraft,
                [](Json& r) {
                    r["audience"] = nullptr;
                    r["intent"] = "";
                    r.erase("emoji_level");
                    r["extra_backend_field"] = 7;
                }),
            true},
        {"a whole number without its fraction", "drafts", changed(pushedDraft, [](Json& r) { r["confidence"] = 1; }),
            true},
        {"another text", "drafts", changed(pushedDraft, [](Json& r) { r["canonical_markdown"] = "other words"; }),
            false},
        {"a list in another order", "drafts",
            changed(pushedDraft, [](Json& r) { r["polish_excluded_source_ids"] = Json::array({"s2", "s1"}); }), false},
        {"another number", "drafts", changed(pushedDraft, [](Json& r) { r["tone"] = 0.6; }), false},
        {"a second later", "drafts",
            changed(pushedDraft, [](Json& r) { r["updated_at"] = "2027-01-15T08:00:01.000Z"; }), false},
        {"an object's members in another order", "style_profiles",
            changed(pushedProfile,
                [](Json& r) { r["surface_habits"] = Json::parse(R"({"b": {"z": null, "x": "y"}, "a": 1.0})"); }),
            true},
        {"an object with another value", "style_profiles",
            changed(pushedProfile, [](Json& r) { r["surface_habits"] = Json::parse(R"({"a": 2, "b": {"x": "y"}})"); }),
            false},
        {"a value the push left out comes back", "source_items",
            changed(pushedImage, [](Json& r) { r["url"] = "https://cdn.example/image.png"; }), true},
        {"another title beside the value left out", "source_items",
            changed(pushedImage, [](Json& r) { r["title"] = "renamed"; }), false},
    };
    for (const Case& c : cases) {
        const QString table = QString::fromLatin1(c.table);
        const QString id = fromStd(c.pulled["id"].get<std::string>());
        const Instant pulledStamp = *SyncRowReader(c.pulled, table).time("updated_at");
        const bool own = await(db->run([&](DbTx& tx) { return wasPushedHere(tx, table, id, pulledStamp, c.pulled); }));
        EXPECT_EQ(own, c.own) << c.name;
    }
}

// ---- A crash between two push batches -----------------------------------------------------------

// A run pushes three large drafts in two batches and the program is killed while the second is
// on its way: what the first batch pushed is known after the restart, so the user's edits made
// since meet their own pushes without a single conflict, and everything reaches the backend.
TEST(PushedVersionsCrash, AKillBetweenTwoPushBatchesLeavesNoFalseConflict)
{
    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    auto clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
    SecondDevice a{backend, clock};
    a.sync();
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(await(a.drafts.createDraft(QString(40000, QChar(u'a' + i)), std::nullopt, std::nullopt)));

    // The second push waits at the backend until the file has been copied as a kill would
    // leave it; then its connection drops before anything is stored.
    std::mutex mutex;
    std::condition_variable changed;
    int pushes = 0;
    bool copied = false;
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [&](const testing::RecordedRequest& r) {
        std::unique_lock lock(mutex);
        if (++pushes != 2)
            return store.handlePush(r);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return copied; });
        return testing::FakeResponse::dropped();
    });
    Task<SyncSummary> run = a.service->syncNow();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return pushes == 2;
        },
        20000));
    ASSERT_EQ(store.rows(QStringLiteral("drafts")).size(), 2u) << "the first batch holds two drafts";
    testing::TempDatabase afterKill;
    afterKill.close();
    QFile::remove(afterKill.filePath());
    a.temp.exec(QStringLiteral("VACUUM INTO ?"), {SqlValue(afterKill.filePath())});
    afterKill.reopen();
    const auto preferencesAfterKill = std::make_shared<MemoryPreferencesStore>(*a.preferences);
    {
        std::lock_guard lock(mutex);
        copied = true;
        changed.notify_all();
    }
    EXPECT_THROW(await(std::move(run)), std::exception);
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
        [&](const testing::RecordedRequest& r) { return store.handlePush(r); });

    // The restarted program: the copied file and preferences.
    auto db = std::shared_ptr<AppDatabase>(&afterKill.db(), [](AppDatabase*) {});
    DraftRepo drafts(*db, clock);
    SyncService restarted(backend.baseUrl(), std::make_shared<testing::BearerClient>(
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(20), std::make_shared<testing::RecordingNetworkLog>()),
        backend.validToken()),
        db, preferencesAfterKill,
        [clock](DbTx& tx, const PulledPage& page, SyncRunState& state) { applyPulledPage(tx, page, state, *clock); },
        clock);
    clock->advanceSeconds(5);
    for (const QString& id : ids)
        await(drafts.updateCanonicalMarkdown(QStringLiteral("edited after the restart ") + id, id));
    const SyncSummary summary = await(restarted.syncNow());

    EXPECT_EQ(summary.detectedConflicts, 0);
    EXPECT_EQ(await(db->select<SyncConflict>()).size(), 0u);
    for (const QString& id : ids) {
        const auto row = store.row(QStringLiteral("drafts"), id);
        ASSERT_TRUE(row) << id.toStdString();
        EXPECT_EQ(fromStd((*row)["canonical_markdown"].get<std::string>()), QStringLiteral("edited after the restart ") + id);
    }
}

// ---- Failing runs ----------------------------------------------------------------------------

enum class Choice { none, keepMine, keepTheirs };

const char* nameOf(Choice choice)
{
    switch (choice) {
    case Choice::none:
        return "LeftOpen";
    case Choice::keepMine:
        return "KeptMine";
    default:
        return "KeptTheirs";
    }
}

class FailingRuns : public ::testing::TestWithParam<Choice> {};

// A's older edit of the draft meets B's newer one and is kept as a conflict. A's pushes then
// fail run after run, so each run pulls the same page again, while A's user types on. The
// conflict is one record however many runs fail, and once settled it stays settled.
TEST_P(FailingRuns, OneRowAndOneOtherVersionMakeAtMostOneOpenRecord)
{
    const Choice choice = GetParam();
    Devices d;
    d.clock->advanceSeconds(1);
    d.edit(d.a, Text::draft, QStringLiteral("A's older words"));
    d.clock->advanceSeconds(1);
    d.edit(d.b, Text::draft, QStringLiteral("B's newer words"));
    d.b.sync();
    // Something else for A to push, so that its runs fail.
    await(d.a.drafts.createDraft(QStringLiteral("another draft"), std::nullopt, std::nullopt));
    std::atomic<bool> refuse = true;
    d.backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [&](const testing::RecordedRequest& r) {
        return refuse ? testing::FakeResponse::json(503, Json{{"detail", "Try later"}}) : d.store.handlePush(r);
    });

    EXPECT_THROW(d.a.sync(), SyncException);
    ASSERT_EQ(openConflicts(d.a), 1);
    if (choice != Choice::none) {
        const QString id = syncConflictId(QStringLiteral("drafts"), d.draft);
        await(choice == Choice::keepMine ? d.a.service->resolveConflictUseLocal(id)
                                         : d.a.service->resolveConflictKeepRemote(id));
    }
    const int open = choice == Choice::none ? 1 : 0;
    QString typed = d.textOn(d.a, Text::draft);
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        d.clock->advanceSeconds(1);
        typed += QStringLiteral(" more");
        d.edit(d.a, Text::draft, typed);
        EXPECT_THROW(d.a.sync(), SyncException);
        EXPECT_EQ(openConflicts(d.a), open);
    }

    refuse = false;
    d.a.sync();
    d.b.sync();
    EXPECT_EQ(openConflicts(d.a), open);
    EXPECT_EQ(d.textOn(d.a, Text::draft), typed);
    EXPECT_EQ(d.textOn(d.b, Text::draft), typed);
    EXPECT_EQ(d.textOnBackend(Text::draft), typed);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingRuns, ::testing::Values(Choice::none, Choice::keepMine, Choice::keepTheirs),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(nameOf(info.param)); });

// ---- A pulled row without a readable stamp --------------------------------------------------------

struct UnstampedCase {
    const char* name;
    // The JSON of "updated_at", or nullptr for none.
    const char* updatedAt;
    Choice choice;
};

class UnstampedRow : public ::testing::TestWithParam<UnstampedCase> {};

// It cannot show that it is newer, so the local edit stays; the card shows the two versions as
// they are, and each button keeps the version it names.
TEST_P(UnstampedRow, NeverReplacesALocalEditAndEachButtonKeepsItsVersion)
{
    const UnstampedCase& c = GetParam();
    Devices d;
    d.clock->advanceSeconds(1);
    d.edit(d.a, Text::draft, QStringLiteral("mine"));
    Json row = *d.store.row(QStringLiteral("drafts"), d.draft);
    row["canonical_markdown"] = "theirs";
    if (c.updatedAt)
        row["updated_at"] = Json::parse(c.updatedAt);
    else
        row.erase("updated_at");
    d.store.putRow(QStringLiteral("drafts"), row);
    // A's push of its edit is refused, so the row stays as the pull left it.
    d.backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), testing::FakeResponse::json(503, Json::object()));
    d.clock->advanceSeconds(1);
    EXPECT_THROW(d.a.sync(), SyncException);

    EXPECT_EQ(d.textOn(d.a, Text::draft), QStringLiteral("mine"));
    const auto cards = await(d.a.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].localPayload.value("canonical_markdown", Json()), "mine");
    EXPECT_EQ(cards[0].remotePayload.value("canonical_markdown", Json()), "theirs");

    const QString id = syncConflictId(QStringLiteral("drafts"), d.draft);
    await(c.choice == Choice::keepMine ? d.a.service->resolveConflictUseLocal(id)
                                       : d.a.service->resolveConflictKeepRemote(id));
    const QString kept = c.choice == Choice::keepMine ? QStringLiteral("mine") : QStringLiteral("theirs");
    EXPECT_EQ(d.textOn(d.a, Text::draft), kept);
    d.backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
        [&](const testing::RecordedRequest& r) { return d.store.handlePush(r); });
    d.clock->advanceSeconds(1);
    d.a.sync();
    d.b.sync();
    EXPECT_EQ(d.textOnBackend(Text::draft), kept);
    EXPECT_EQ(d.textOn(d.b, Text::draft), kept);
    EXPECT_EQ(openConflicts(d.a), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnstampedRow,
    ::testing::Values(UnstampedCase{"Missing_KeepMine", nullptr, Choice::keepMine},
        UnstampedCase{"Missing_KeepTheirs", nullptr, Choice::keepTheirs},
        UnstampedCase{"EpochNumber_KeepMine", "1800000000", Choice::keepMine},
        UnstampedCase{"EpochNumber_KeepTheirs", "1800000000", Choice::keepTheirs}),
    [](const ::testing::TestParamInfo<UnstampedCase>& info) { return std::string(info.param.name); });

// ---- Where the memory lives ---------------------------------------------------------------------

// Not in the preferences, where every write of any key rewrote it: the old list goes, and a
// run's pushes are kept in the database until the next complete pull has listed them.
TEST(PushedVersionsStore, LivesInTheDatabaseUntilAPullListedItAndTheOldPreferenceGoes)
{
    Devices d;
    d.a.preferences->setString(SyncService::kLegacyPushedRowsKey, QStringLiteral("AAAAAAAAAAA="));
    d.a.service = std::make_unique<SyncService>(d.backend.baseUrl(),
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(20), std::make_shared<testing::RecordingNetworkLog>()),
        d.a.db, d.a.preferences,
        [c = d.clock](DbTx& tx, const PulledPage& page, SyncRunState& state) { applyPulledPage(tx, page, state, *c); },
        d.clock);
    EXPECT_FALSE(d.a.preferences->contains(SyncService::kLegacyPushedRowsKey));

    auto count = [&] { return await(d.a.db->run([](DbTx& tx) { return pushedVersionCount(tx); })); };
    d.clock->advanceSeconds(1);
    d.edit(d.a, Text::draft, QStringLiteral("one"));
    d.edit(d.a, Text::variant, QStringLiteral("two"));
    d.a.sync();
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(d.a.preferences->keys(QStringLiteral("sync.pushed")).isEmpty());
    // The next run's pull lists both; what it pushes itself is kept instead.
    d.edit(d.a, Text::draft, QStringLiteral("three"));
    d.a.sync();
    EXPECT_EQ(count(), 1);
    d.a.sync();
    EXPECT_EQ(count(), 0);
}

} // namespace
} // namespace corvanta
