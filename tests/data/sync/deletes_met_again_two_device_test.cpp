// Two devices where a delete of one meets an unpushed edit of the other, and the choice made on
// the card meets later runs: the same delete pulled again after a failed push, and a later
// delete of the same row meeting a new edit. No device's words vanish without a card.

#include "data/repos/draft_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <atomic>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;

class DraftOnTwoDevices {
public:
    DraftOnTwoDevices()
    {
        draft = await(a.drafts.createDraft(QStringLiteral("as synced"), std::nullopt, std::nullopt));
        sync(a);
        sync(b);
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [this](const testing::RecordedRequest& r) {
            return refusePushes ? testing::FakeResponse::json(503, Json{{"detail", "Try later"}}) : store.handlePush(r);
        });
    }

    void edit(SecondDevice& device, const QString& words)
    {
        clock->advanceSeconds(1);
        await(device.drafts.updateCanonicalMarkdown(words, draft));
    }
    void remove(SecondDevice& device)
    {
        clock->advanceSeconds(1);
        await(device.drafts.deleteDraftById(draft));
    }
    void sync(SecondDevice& device)
    {
        clock->advanceSeconds(1);
        device.sync();
    }
    QString textOn(SecondDevice& device)
    {
        const auto row = await(device.drafts.getDraftById(draft));
        return row ? row->canonicalMarkdown : QStringLiteral("<none>");
    }
    QString textOnBackend() const
    {
        const auto row = store.row(QStringLiteral("drafts"), draft);
        return row ? fromStd((*row)["canonical_markdown"].get<std::string>()) : QStringLiteral("<none>");
    }
    std::vector<SyncConflict> open(SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    // Whether an open card of the draft on `device` holds `words` on its local side.
    bool cardHolds(SecondDevice& device, const QString& words)
    {
        for (const SyncConflict& c : open(device)) {
            const Json value = c.localPayload.value("canonical_markdown", Json());
            if (c.entityId == draft && value.is_string() && fromStd(value.get<std::string>()) == words)
                return true;
        }
        return false;
    }

    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000));
    SecondDevice a{backend, clock};
    SecondDevice b{backend, clock};
    QString draft;
    std::atomic<bool> refusePushes = false;
};

// A's edit meets B's delete; A's push fails in that run, so the next runs pull the same delete
// again. "Keep mine", pressed between them, brings the draft back for good: the delete pulled
// again is the one already decided, and the kept text (with what is typed on it) reaches the
// backend and B.
TEST(DeleteDecidedOnce, KeepMineSurvivesTheSameDeletePulledAgainAfterFailedPushes)
{
    DraftOnTwoDevices d;
    d.edit(d.a, QStringLiteral("edited on A"));
    d.remove(d.b);
    d.sync(d.b);
    // Something else for A to push, so that its run fails after the pull.
    await(d.a.drafts.createDraft(QStringLiteral("another draft"), std::nullopt, std::nullopt));
    d.refusePushes = true;
    EXPECT_THROW(d.sync(d.a), SyncException);
    const auto cards = d.open(d.a);
    ASSERT_EQ(cards.size(), 1u);
    await(d.a.service->resolveConflictUseLocal(cards[0].id));
    ASSERT_EQ(d.textOn(d.a), "edited on A");

    QString typed = QStringLiteral("edited on A");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        typed += QStringLiteral(" more");
        d.edit(d.a, typed);
        EXPECT_THROW(d.sync(d.a), SyncException);
        EXPECT_EQ(d.textOn(d.a), typed) << "the draft kept on the card is not deleted again";
        EXPECT_TRUE(d.open(d.a).empty());
    }
    d.refusePushes = false;
    for (int round = 0; round < 2; ++round) {
        d.sync(d.a);
        d.sync(d.b);
    }
    EXPECT_EQ(d.textOn(d.a), typed);
    EXPECT_EQ(d.textOn(d.b), typed);
    EXPECT_EQ(d.textOnBackend(), typed);
    EXPECT_TRUE(d.open(d.a).empty());
    EXPECT_TRUE(d.open(d.b).empty());
}

// After "Keep mine" brought the draft back everywhere, B deletes it again while A has a new
// unpushed edit: that is a new delete and a new card on A, never a silent loss, whether or not
// the first card's delete was pulled twice.
TEST(DeleteDecidedOnce, ALaterDeleteOfTheKeptRowMeetsANewEditAsANewCard)
{
    for (bool firstPushFailed : {false, true}) {
        SCOPED_TRACE(firstPushFailed);
        DraftOnTwoDevices d;
        d.edit(d.a, QStringLiteral("edited on A"));
        d.remove(d.b);
        d.sync(d.b);
        if (firstPushFailed) {
            await(d.a.drafts.createDraft(QStringLiteral("another draft"), std::nullopt, std::nullopt));
            d.refusePushes = true;
            EXPECT_THROW(d.sync(d.a), SyncException);
            d.refusePushes = false;
        } else {
            d.sync(d.a);
        }
        const auto cards = d.open(d.a);
        ASSERT_EQ(cards.size(), 1u);
        await(d.a.service->resolveConflictUseLocal(cards[0].id));
        for (int round = 0; round < 2; ++round) {
            d.sync(d.a);
            d.sync(d.b);
        }
        ASSERT_EQ(d.textOn(d.b), "edited on A");

        d.edit(d.a, QStringLiteral("edited again on A"));
        d.remove(d.b);
        d.sync(d.b);
        d.sync(d.a);
        EXPECT_TRUE(d.cardHolds(d.a, QStringLiteral("edited again on A")));
        EXPECT_EQ(d.open(d.a).size(), 1u);
    }
}

// A edits a variant while B deletes its draft. The edit is kept as a card against the delete;
// "Keep mine" brings the variant back with the draft it belongs to, on every device and the
// backend, while "Keep theirs" on every card leaves both deleted everywhere.
TEST(DeleteDecidedOnce, AVariantEditedUnderADraftDeletedElsewhereComesBackWithItsDraft)
{
    for (bool keepMine : {true, false}) {
        SCOPED_TRACE(keepMine);
        DraftOnTwoDevices d;
        const QString variant =
            await(d.a.variants.createVariant(QStringLiteral("as synced"), d.draft, QStringLiteral("x")));
        d.sync(d.a);
        d.sync(d.b);
        d.clock->advanceSeconds(1);
        await(d.a.variants.updateVariantBody(QStringLiteral("variant edited on A"), variant));
        d.remove(d.b);
        d.sync(d.b);
        d.sync(d.a);
        QString variantCard;
        for (const SyncConflict& card : d.open(d.a)) {
            if (card.entityType == QLatin1String("variants"))
                variantCard = card.id;
        }
        ASSERT_FALSE(variantCard.isEmpty());
        if (keepMine) {
            await(d.a.service->resolveConflictUseLocal(variantCard));
        } else {
            for (const SyncConflict& card : d.open(d.a))
                await(d.a.service->resolveConflictKeepRemote(card.id));
        }
        EXPECT_TRUE(d.open(d.a).empty());
        for (int round = 0; round < 2; ++round) {
            d.sync(d.a);
            d.sync(d.b);
        }
        const QString expected = keepMine ? QStringLiteral("variant edited on A") : QStringLiteral("<none>");
        for (SecondDevice* device : {&d.a, &d.b}) {
            const auto kept = await(device->variants.getVariantById(variant));
            EXPECT_EQ(kept ? kept->body : QStringLiteral("<none>"), expected);
            EXPECT_EQ(d.textOn(*device), keepMine ? QStringLiteral("as synced") : QStringLiteral("<none>"));
        }
        const auto onBackend = d.store.row(QStringLiteral("variants"), variant);
        EXPECT_EQ(onBackend ? fromStd((*onBackend)["text"].get<std::string>()) : QStringLiteral("<none>"), expected);
        EXPECT_EQ(d.textOnBackend(), keepMine ? QStringLiteral("as synced") : QStringLiteral("<none>"));
    }
}

} // namespace
} // namespace corvanta
