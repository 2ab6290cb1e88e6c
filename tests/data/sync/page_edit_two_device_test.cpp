// Two devices on one account: a page on the first saves what it loaded before the second
// device's change arrived. Nothing the other device wrote is lost, on either device or on the
// backend; when both changed the same field, both versions are kept.

#include "data/repos/draft_repo.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

class PageEditTwoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt, {.id = QStringLiteral("d")}));
        a.sync();
        b.sync();
        ASSERT_EQ(textOn(b), "loaded");
    }

    static DraftsCompanion text(const QString& markdown)
    {
        DraftsCompanion c;
        c.canonicalMarkdown = markdown;
        return c;
    }
    static QString textOn(testing::SecondDevice& device)
    {
        const auto draft = await(device.drafts.getDraftById(QStringLiteral("d")));
        return draft ? draft->canonicalMarkdown : QStringLiteral("<none>");
    }
    QString textOnBackend() const
    {
        const auto row = store.row(QStringLiteral("drafts"), QStringLiteral("d"));
        return row ? QString::fromStdString((*row)["canonical_markdown"].get<std::string>()) : QStringLiteral("<none>");
    }
    std::vector<SyncConflict> openConflicts(testing::SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    // Steps further apart than the clocks of two devices may be.
    void tick() { clock->advanceSeconds(10); }

    testing::FakeBackend backend;
    testing::FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    testing::SecondDevice a{backend, clock};
    testing::SecondDevice b{backend, clock};
};

TEST_F(PageEditTwoDeviceTest, APageThatChangedNothingLeavesTheOtherDevicesEdit)
{
    // A's page loaded "loaded"; B edits and syncs; A's background sync pulls it.
    tick();
    await(b.drafts.updateCanonicalMarkdown(QStringLiteral("theirs"), QStringLiteral("d")));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(textOn(a), "theirs");

    // The page closes, or its cursor moves, with its older copy.
    tick();
    const auto outcome = await(a.drafts.saveEdit(QStringLiteral("d"), text("loaded"), text("loaded")));
    EXPECT_FALSE(outcome.written);
    a.sync();
    b.sync();
    EXPECT_EQ(textOn(a), "theirs");
    EXPECT_EQ(textOnBackend(), "theirs");
    EXPECT_EQ(textOn(b), "theirs");
    EXPECT_TRUE(openConflicts(a).empty());
}

TEST_F(PageEditTwoDeviceTest, BothChangedKeepsTheUsersEditAndTheOtherVersionAsAConflict)
{
    tick();
    await(b.drafts.updateCanonicalMarkdown(QStringLiteral("theirs"), QStringLiteral("d")));
    b.sync();
    tick();
    a.sync();

    // Typed on A over "loaded" before the pulled text could reach the editor.
    tick();
    const auto outcome = await(a.drafts.saveEdit(QStringLiteral("d"), text("loaded"), text("mine")));
    EXPECT_TRUE(outcome.written);
    EXPECT_TRUE(outcome.conflict);
    a.sync();
    b.sync();
    EXPECT_EQ(textOn(a), "mine");
    EXPECT_EQ(textOnBackend(), "mine");
    EXPECT_EQ(textOn(b), "mine");
    const auto kept = openConflicts(a);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remotePayload["canonical_markdown"], "theirs");

    // Keeping theirs brings B's words back everywhere.
    tick();
    await(resolveSyncConflictKeepRemote(*a.db, kept[0].id, clock->now()));
    a.sync();
    b.sync();
    EXPECT_EQ(textOn(a), "theirs");
    EXPECT_EQ(textOnBackend(), "theirs");
    EXPECT_EQ(textOn(b), "theirs");
}

} // namespace
} // namespace corvanta
