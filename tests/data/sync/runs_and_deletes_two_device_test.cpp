// Two devices on one account where a run, a delete or a delete the program makes by itself
// meets the other device's change: runs that overlap (both pull, then both push) against both
// rules of the backend, an edit meeting the other device's delete in either order, and the
// program's own deletes meeting an edit made on the other device. No device's words vanish:
// the newer version is in the rows and the other one kept as a conflict.

#include "data/repos/draft_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;
using Rule = FakeSyncStore::StalePushRule;

enum class EditedText { draft, variant };

const char* keyOf(EditedText text)
{
    return text == EditedText::draft ? "canonical_markdown" : "text";
}

QString tableOf(EditedText text)
{
    return text == EditedText::draft ? QStringLiteral("drafts") : QStringLiteral("variants");
}

class TwoDevices {
public:
    TwoDevices()
    {
        draft = await(a.drafts.createDraft(QStringLiteral("as synced"), std::nullopt, std::nullopt));
        variant = await(a.variants.createVariant(QStringLiteral("as synced"), draft, QStringLiteral("x")));
        sync(a);
        sync(b);
    }

    QString rowId(EditedText text) const { return text == EditedText::draft ? draft : variant; }

    void edit(SecondDevice& device, EditedText text, const QString& words)
    {
        clock->advanceSeconds(1);
        if (text == EditedText::draft)
            await(device.drafts.updateCanonicalMarkdown(words, draft));
        else
            await(device.variants.updateVariantBody(words, variant));
    }

    QString textOn(SecondDevice& device, EditedText text)
    {
        if (text == EditedText::draft) {
            const auto row = await(device.drafts.getDraftById(draft));
            return row ? row->canonicalMarkdown : QStringLiteral("<none>");
        }
        const auto row = await(device.variants.getVariantById(variant));
        return row ? row->body : QStringLiteral("<none>");
    }

    QString textOnBackend(EditedText text) const
    {
        const auto row = store.row(tableOf(text), rowId(text));
        return row ? fromStd((*row)[keyOf(text)].get<std::string>()) : QStringLiteral("<none>");
    }

    void sync(SecondDevice& device)
    {
        clock->advanceSeconds(1);
        device.sync();
    }

    std::vector<SyncConflict> open(SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    int openConflicts() { return int(open(a).size() + open(b).size()); }
    // How many sides of the open conflicts of the row on both devices hold `words`.
    int conflictsHolding(EditedText text, const QString& words)
    {
        int n = 0;
        for (SecondDevice* device : {&a, &b}) {
            for (const SyncConflict& c : open(*device)) {
                if (c.entityType != tableOf(text) || c.entityId != rowId(text))
                    continue;
                for (const Json* side : {&c.localPayload, &c.remotePayload}) {
                    const Json value = side->value(keyOf(text), Json());
                    if (value.is_string() && fromStd(value.get<std::string>()) == words)
                        ++n;
                }
            }
        }
        return n;
    }

    // The next push waits at the backend, before it is stored, until released.
    void holdNextPush()
    {
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [this](const testing::RecordedRequest& r) {
            std::unique_lock lock(mutex);
            if (!holding) {
                holding = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            }
            return store.handlePush(r);
        });
    }
    bool isHolding()
    {
        std::lock_guard lock(mutex);
        return holding;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    SecondDevice a{backend, clock};
    SecondDevice b{backend, clock};
    QString draft;
    QString variant;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
};

// ---- Overlapping runs -------------------------------------------------------------------------

struct OverlapCase {
    EditedText text;
    Rule rule;
    // A's run pushes last; its edit is the newer one, or the older.
    bool newerOnA;
};

std::string overlapName(const OverlapCase& c)
{
    return std::string(c.text == EditedText::draft ? "Draft" : "Variant") +
        (c.rule == Rule::keepLastPush ? "_KeepsLastPush" : "_KeepsNewerStamp") +
        (c.newerOnA ? "_NewerPushedLast" : "_OlderPushedLast");
}

void PrintTo(const OverlapCase& c, std::ostream* os)
{
    *os << overlapName(c);
}

class OverlappingRuns : public ::testing::TestWithParam<OverlapCase> {};

// Both devices pull before either pushes; the backend keeps one of the two pushes. The version
// that lost there is kept as a conflict, and the newer one ends up everywhere.
TEST_P(OverlappingRuns, TheLosingVersionIsKeptAndTheNewerWinsEverywhere)
{
    const OverlapCase& c = GetParam();
    TwoDevices devices;
    devices.store.setStalePushRule(c.rule);
    const QString older = c.newerOnA ? QStringLiteral("older, written on B") : QStringLiteral("older, written on A");
    const QString newer = c.newerOnA ? QStringLiteral("newer, written on A") : QStringLiteral("newer, written on B");
    devices.edit(c.newerOnA ? devices.b : devices.a, c.text, older);
    devices.edit(c.newerOnA ? devices.a : devices.b, c.text, newer);

    devices.holdNextPush();
    Task<SyncSummary> runOfA = devices.a.service->syncNow();
    ASSERT_TRUE(testing::waitUntil([&] { return devices.isHolding(); }, 20000)) << "A has pulled and pushes";
    devices.sync(devices.b);
    devices.release();
    await(std::move(runOfA));

    for (int round = 0; round < 3; ++round) {
        devices.sync(devices.a);
        devices.sync(devices.b);
    }
    EXPECT_EQ(devices.textOn(devices.a, c.text), newer);
    EXPECT_EQ(devices.textOn(devices.b, c.text), newer);
    EXPECT_EQ(devices.textOnBackend(c.text), newer);
    // The device that kept its newer text pushes it again within seconds of the other's push:
    // the other cannot tell whether it was written with its own in view, and keeps its older
    // text on a card too rather than drop it. At most once on each device.
    EXPECT_GE(devices.conflictsHolding(c.text, older), 1) << "the older text is kept";
    EXPECT_LE(devices.open(devices.a).size(), 1u);
    EXPECT_LE(devices.open(devices.b).size(), 1u);
}

std::vector<OverlapCase> overlapCases()
{
    std::vector<OverlapCase> cases;
    for (EditedText text : {EditedText::draft, EditedText::variant})
        for (Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (bool newerOnA : {true, false})
                cases.push_back({text, rule, newerOnA});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothRules, OverlappingRuns, ::testing::ValuesIn(overlapCases()),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return overlapName(info.param); });

// ---- An edit meeting a delete -----------------------------------------------------------------

struct DeleteCase {
    // The delete reaches the edit before it was pushed (B syncs first), or the pushed edit
    // reaches B while its delete waits to be pushed (A syncs first).
    bool deleteSyncsFirst;
    // The button pressed on the card of the device that holds the conflict.
    bool keepMine;
};

std::string deleteName(const DeleteCase& c)
{
    return std::string(c.deleteSyncsFirst ? "DeleteReachesTheEdit" : "EditReachesTheDelete") +
        (c.keepMine ? "_KeepMine" : "_KeepTheirs");
}

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << deleteName(c);
}

class EditMeetsDelete : public ::testing::TestWithParam<DeleteCase> {};

// A edits the draft, B deletes it, in either order of syncing. The device that learns of the
// other's change while holding its own keeps the edit as an open conflict against the delete:
// keeping the edit brings the draft back on every device and the backend, keeping the delete
// leaves it deleted everywhere.
TEST_P(EditMeetsDelete, TheEditIsKeptAsAConflictAndEachButtonDoesWhatItNames)
{
    const DeleteCase& c = GetParam();
    TwoDevices devices;
    const QString edit = QStringLiteral("edited on A");
    devices.edit(devices.a, EditedText::draft, edit);
    await(devices.b.drafts.deleteDraftById(devices.draft));
    if (c.deleteSyncsFirst) {
        devices.sync(devices.b);
        devices.sync(devices.a);
    } else {
        devices.sync(devices.a);
        devices.sync(devices.b);
    }
    // The device that met the other's change: A its unpushed edit, B its unpushed delete.
    SecondDevice& holder = c.deleteSyncsFirst ? devices.a : devices.b;
    const auto cards = devices.open(holder);
    ASSERT_EQ(cards.size(), 1u);
    const SyncConflict& card = cards[0];
    EXPECT_EQ(card.entityType, "drafts");
    EXPECT_EQ(card.entityId, devices.draft);
    const Json& editSide = c.deleteSyncsFirst ? card.localPayload : card.remotePayload;
    const Json& deleteSide = c.deleteSyncsFirst ? card.remotePayload : card.localPayload;
    EXPECT_EQ(editSide["canonical_markdown"], toStd(edit));
    EXPECT_TRUE(isDeletedRowPayload(deleteSide)) << deleteSide.dump();
    EXPECT_EQ(devices.textOn(holder, EditedText::draft), "<none>") << "the delete has taken the draft here";

    if (c.keepMine)
        await(holder.service->resolveConflictUseLocal(card.id));
    else
        await(holder.service->resolveConflictKeepRemote(card.id));
    EXPECT_TRUE(devices.open(holder).empty());
    for (int round = 0; round < 2; ++round) {
        devices.sync(devices.a);
        devices.sync(devices.b);
    }
    // A's card keeps the edit on "Keep mine"; B's keeps it on "Keep theirs".
    const bool editKept = c.keepMine == c.deleteSyncsFirst;
    const QString expected = editKept ? edit : QStringLiteral("<none>");
    EXPECT_EQ(devices.textOn(devices.a, EditedText::draft), expected);
    EXPECT_EQ(devices.textOn(devices.b, EditedText::draft), expected);
    EXPECT_EQ(devices.textOnBackend(EditedText::draft), expected);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, EditMeetsDelete,
    ::testing::Values(DeleteCase{true, true}, DeleteCase{true, false}, DeleteCase{false, true}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return deleteName(info.param); });

// A pulled delete still wins over a row without a change of this device the other can have
// missed (nothing unpushed, its last push seen back): no conflict.
TEST(EditMeetsDeleteNoEdit, ADeleteOfAnUnchangedRowTakesItWithoutAConflict)
{
    TwoDevices devices;
    devices.sync(devices.a);
    await(devices.b.drafts.deleteDraftById(devices.draft));
    devices.sync(devices.b);
    devices.sync(devices.a);
    devices.sync(devices.a);
    EXPECT_EQ(devices.textOn(devices.a, EditedText::draft), "<none>");
    EXPECT_EQ(devices.openConflicts(), 0);
}

// ---- Deletes the program makes by itself ------------------------------------------------------

// B finds a variant redundant from its own copy and deletes it while A has edited it and pushed
// the edit: the edit arriving before the delete is pushed wins, on both devices and the backend.
// A copy that a pull changed after it was found is not deleted at all.
TEST(AutomaticDeletes, ARedundantVariantEditedOnTheOtherDeviceStays)
{
    for (bool pulledBeforeTheDelete : {false, true}) {
        SCOPED_TRACE(pulledBeforeTheDelete);
        TwoDevices devices;
        const Variant foundOnB = *await(devices.b.variants.getVariantById(devices.variant));
        devices.edit(devices.a, EditedText::variant, QStringLiteral("made my own on A"));
        devices.sync(devices.a);
        if (pulledBeforeTheDelete)
            devices.sync(devices.b);
        EXPECT_EQ(await(devices.b.variants.deleteRedundantVariant(foundOnB)), !pulledBeforeTheDelete);
        for (int round = 0; round < 2; ++round) {
            devices.sync(devices.b);
            devices.sync(devices.a);
        }
        EXPECT_EQ(devices.textOn(devices.a, EditedText::variant), "made my own on A");
        EXPECT_EQ(devices.textOn(devices.b, EditedText::variant), "made my own on A");
        EXPECT_EQ(devices.textOnBackend(EditedText::variant), "made my own on A");
        EXPECT_EQ(devices.openConflicts(), 0);
    }
}

// Without an edit on the other device the program's delete goes through as before.
TEST(AutomaticDeletes, AnUneditedRedundantVariantIsDeletedEverywhere)
{
    TwoDevices devices;
    const Variant foundOnB = *await(devices.b.variants.getVariantById(devices.variant));
    EXPECT_TRUE(await(devices.b.variants.deleteRedundantVariant(foundOnB)));
    for (int round = 0; round < 2; ++round) {
        devices.sync(devices.b);
        devices.sync(devices.a);
    }
    EXPECT_EQ(devices.textOn(devices.a, EditedText::variant), "<none>");
    EXPECT_EQ(devices.textOnBackend(EditedText::variant), "<none>");
}

// B made a default voice profile before its first pull; A renamed that profile after it arrived.
// B's default, judged from B's unedited copy, gives way to the account's older profile: the
// rename arriving before that delete is pushed brings it back, and it stays on every device.
TEST(AutomaticDeletes, ADefaultProfileRenamedOnTheOtherDeviceIsNotDeletedByItsGivingWay)
{
    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    auto clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    SecondDevice a{backend, clock};
    SecondDevice b{backend, clock};
    const StyleProfile accountsOwn = await(a.styleProfiles.getOrCreateDefault());
    a.sync();
    clock->advanceSeconds(60);
    const StyleProfile madeOnB = await(b.styleProfiles.getOrCreateDefault());
    ASSERT_NE(madeOnB.id, accountsOwn.id);
    b.sync();
    a.sync();

    clock->advanceSeconds(1);
    StyleProfileUpdate rename = StyleProfileUpdate::keepingAllBut(
        *await(a.styleProfiles.getById(madeOnB.id)), await(a.styleProfiles.getById(madeOnB.id))->surfaceHabits);
    rename.voiceName = QStringLiteral("Renamed on A");
    await(a.styleProfiles.updateStyleProfile(rename));
    a.sync();

    EXPECT_TRUE(await(b.styleProfiles.yieldMadeDefault()).has_value()) << "B's copy is still the default";
    for (int round = 0; round < 2; ++round) {
        clock->advanceSeconds(1);
        b.sync();
        a.sync();
        await(b.styleProfiles.yieldMadeDefault());
    }
    for (SecondDevice* device : {&a, &b}) {
        const auto kept = await(device->styleProfiles.getById(madeOnB.id));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->voiceName, "Renamed on A");
    }
    ASSERT_TRUE(store.row(QStringLiteral("style_profiles"), madeOnB.id).has_value());
    EXPECT_EQ((*store.row(QStringLiteral("style_profiles"), madeOnB.id))["voice_name"], "Renamed on A");
}

} // namespace
} // namespace corvanta
