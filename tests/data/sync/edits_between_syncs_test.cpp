// Two devices edit the same text between two syncs, seconds apart, in either order, and sync in
// either order, against a backend that keeps the last push or one that keeps the newer stamp.
// The newer edit ends up in the row on both devices and on the backend; the older one is kept
// in an open conflict; no run asks the backend more than one page and one push.

#include "data/repos/draft_repo.h"
#include "data/repos/variant_repo.h"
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
using Rule = FakeSyncStore::StalePushRule;

enum class Text { draft, variant };

struct EditCase {
    Text text;
    bool aEditsFirst;
    bool aSyncsFirst;
    Rule rule;
};

std::string caseName(const EditCase& c)
{
    return std::string(c.text == Text::draft ? "Draft" : "Variant") + (c.aEditsFirst ? "_AEditsFirst" : "_BEditsFirst") +
        (c.aSyncsFirst ? "_ASyncsFirst" : "_BSyncsFirst") +
        (c.rule == Rule::keepLastPush ? "_KeepsLastPush" : "_KeepsNewerStamp");
}

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << caseName(c);
}

std::vector<EditCase> allCases()
{
    std::vector<EditCase> cases;
    for (Text text : {Text::draft, Text::variant})
        for (bool aEditsFirst : {true, false})
            for (bool aSyncsFirst : {true, false})
                for (Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
                    cases.push_back({text, aEditsFirst, aSyncsFirst, rule});
    return cases;
}

// The pace of one user moving between two devices: an edit or a sync a couple of seconds after
// the one before.
constexpr std::int64_t kStepSeconds = 2;

class TwoDevices {
public:
    TwoDevices()
    {
        draft = await(a.drafts.createDraft(QStringLiteral("as synced"), std::nullopt, std::nullopt));
        variant = await(a.variants.createVariant(QStringLiteral("as synced"), draft, QStringLiteral("x")));
        sync(a);
        sync(b);
    }

    QString table(Text text) const { return text == Text::draft ? QStringLiteral("drafts") : QStringLiteral("variants"); }
    QString rowId(Text text) const { return text == Text::draft ? draft : variant; }
    const char* key(Text text) const { return text == Text::draft ? "canonical_markdown" : "text"; }

    void edit(testing::SecondDevice& device, Text text, const QString& words)
    {
        clock->advanceSeconds(kStepSeconds);
        if (text == Text::draft)
            await(device.drafts.updateCanonicalMarkdown(words, draft));
        else
            await(device.variants.updateVariantBody(words, variant));
    }

    QString textOn(testing::SecondDevice& device, Text text)
    {
        if (text == Text::draft) {
            const auto row = await(device.drafts.getDraftById(draft));
            return row ? row->canonicalMarkdown : QStringLiteral("<none>");
        }
        const auto row = await(device.variants.getVariantById(variant));
        return row ? row->body : QStringLiteral("<none>");
    }

    QString textOnBackend(Text text) const
    {
        const auto row = store.row(table(text), rowId(text));
        return row ? fromStd((*row)[key(text)].get<std::string>()) : QStringLiteral("<none>");
    }

    // The open conflicts on both devices, and how many of them hold `words` on either side.
    int openConflicts() { return int(open(a).size() + open(b).size()); }
    int conflictsHolding(Text text, const QString& words)
    {
        int n = 0;
        for (testing::SecondDevice* device : {&a, &b}) {
            for (const SyncConflict& c : open(*device)) {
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

    // One run of `device`; each run asks for one page of changes and sends at most one push.
    void sync(testing::SecondDevice& device)
    {
        clock->advanceSeconds(kStepSeconds);
        const int pullsBefore = backend.count(QStringLiteral("GET"), QStringLiteral("/sync/changes"));
        const int pushesBefore = backend.count(QStringLiteral("POST"), QStringLiteral("/sync/push"));
        device.sync();
        EXPECT_EQ(backend.count(QStringLiteral("GET"), QStringLiteral("/sync/changes")) - pullsBefore, 1);
        EXPECT_LE(backend.count(QStringLiteral("POST"), QStringLiteral("/sync/push")) - pushesBefore, 1);
    }

    std::vector<SyncConflict> open(testing::SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }

    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    testing::SecondDevice a{backend, clock};
    testing::SecondDevice b{backend, clock};
    QString draft;
    QString variant;
};

class EditsBetweenSyncs : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditsBetweenSyncs, TheNewerEditWinsEverywhereAndTheOlderIsKeptInOneConflict)
{
    const EditCase& c = GetParam();
    TwoDevices devices;
    devices.store.setStalePushRule(c.rule);
    testing::SecondDevice& first = c.aEditsFirst ? devices.a : devices.b;
    testing::SecondDevice& second = c.aEditsFirst ? devices.b : devices.a;
    const QString older = c.aEditsFirst ? QStringLiteral("older, written on A") : QStringLiteral("older, written on B");
    const QString newer = c.aEditsFirst ? QStringLiteral("newer, written on B") : QStringLiteral("newer, written on A");
    devices.edit(first, c.text, older);
    devices.edit(second, c.text, newer);

    testing::SecondDevice& firstToSync = c.aSyncsFirst ? devices.a : devices.b;
    testing::SecondDevice& secondToSync = c.aSyncsFirst ? devices.b : devices.a;
    devices.sync(firstToSync);
    devices.sync(secondToSync);
    for (int round = 0; round < 2; ++round) {
        devices.sync(devices.a);
        devices.sync(devices.b);
    }

    EXPECT_EQ(devices.textOn(devices.a, c.text), newer);
    EXPECT_EQ(devices.textOn(devices.b, c.text), newer);
    EXPECT_EQ(devices.textOnBackend(c.text), newer);
    // Both devices may meet the two texts within the seconds their stamps cannot order; each
    // then keeps the other text beside its row, so the older one is kept at most once a device.
    EXPECT_GE(devices.conflictsHolding(c.text, older), 1) << "the older text is kept";
    EXPECT_LE(int(devices.open(devices.a).size()), 1);
    EXPECT_LE(int(devices.open(devices.b).size()), 1);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, EditsBetweenSyncs, ::testing::ValuesIn(allCases()),
    [](const ::testing::TestParamInfo<EditCase>& info) { return caseName(info.param); });

// A device's own push coming back while its user has edited the row again is no conflict;
// nor is it after a restart, when the run that pushed is gone from memory.
TEST(EditsBetweenSyncsOwnPush, ComesBackWithoutAConflictAcrossARestart)
{
    TwoDevices devices;
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        devices.edit(devices.a, Text::draft, restart ? QStringLiteral("pushed before the restart") : QStringLiteral("pushed"));
        devices.sync(devices.a);
        const QString later = restart ? QStringLiteral("typed after the restart") : QStringLiteral("typed after the push");
        devices.edit(devices.a, Text::draft, later);
        if (restart) {
            devices.a.service = std::make_unique<SyncService>(devices.backend.baseUrl(),
                std::make_shared<NetworkLoggingClient>(std::chrono::seconds(20), std::make_shared<testing::RecordingNetworkLog>()),
                devices.a.db, devices.a.preferences,
                [c = devices.clock](DbTx& tx, const PulledPage& page, SyncRunState& state) {
                    applyPulledPage(tx, page, state, *c);
                },
                devices.clock);
        }
        devices.sync(devices.a);
        devices.sync(devices.b);
        EXPECT_EQ(devices.openConflicts(), 0);
        EXPECT_EQ(devices.textOnBackend(Text::draft), later);
        EXPECT_EQ(devices.textOn(devices.b, Text::draft), later);
    }
}

// B pushes while A's run is between its pull and its push, and the backend keeps A's older
// copy: B does not take it silently over the newer one it pushed, keeps its own, pushes it
// again and keeps A's as a conflict.
TEST(EditsBetweenSyncsRace, AnOlderCopyPushedOverThisDevicesPushIsKeptBesideIt)
{
    TwoDevices devices;
    // A's push waits at the backend until it is let go; any other passes.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    devices.backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [&](const testing::RecordedRequest& r) {
        std::unique_lock lock(mutex);
        if (!holding) {
            holding = true;
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        }
        return devices.store.handlePush(r);
    });
    devices.edit(devices.a, Text::variant, QStringLiteral("older, written on A"));
    devices.edit(devices.b, Text::variant, QStringLiteral("newer, written on B"));
    Task<SyncSummary> run = devices.a.service->syncNow();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return holding;
        },
        20000));
    devices.sync(devices.b);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    await(std::move(run));
    EXPECT_EQ(devices.textOnBackend(Text::variant), QStringLiteral("older, written on A"));
    for (int round = 0; round < 2; ++round) {
        devices.sync(devices.b);
        devices.sync(devices.a);
    }
    EXPECT_EQ(devices.textOn(devices.a, Text::variant), QStringLiteral("newer, written on B"));
    EXPECT_EQ(devices.textOn(devices.b, Text::variant), QStringLiteral("newer, written on B"));
    EXPECT_EQ(devices.textOnBackend(Text::variant), QStringLiteral("newer, written on B"));
    // Each device may keep the other's text, once.
    EXPECT_GE(devices.conflictsHolding(Text::variant, QStringLiteral("older, written on A")), 1);
    EXPECT_LE(int(devices.open(devices.a).size()), 1);
    EXPECT_LE(int(devices.open(devices.b).size()), 1);
}

} // namespace
} // namespace corvanta
