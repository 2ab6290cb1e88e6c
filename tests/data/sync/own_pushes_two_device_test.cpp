// Two devices on one account where this device's own pushes come back to it or meet the other
// device's words: the other device read them and wrote over them (with or without a restart of
// this one between), a run ended between push batches or before its answer came, a single row's
// push was still on its way while a run started or went out after the other device's push this
// one had not pulled yet, and the other device wrote without having seen
// them (in the same second, or on a clock a few seconds ahead). A card appears only for words
// written without the other's in view, and no words vanish from every row, backend row and card.

#include "data/repos/draft_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;
using Listing = FakeSyncStore::Listing;
using Rule = FakeSyncStore::StalePushRule;

constexpr std::int64_t kStart = 1'800'000'000;

// The other device's clock, `offset` seconds off the shared one.
class OffsetClock final : public Clock {
public:
    OffsetClock(std::shared_ptr<Clock> base, std::int64_t offset) : base_(std::move(base)), offset_(offset) {}
    Instant now() const override { return base_->now().plusSeconds(offset_); }

private:
    std::shared_ptr<Clock> base_;
    std::int64_t offset_;
};

const char* nameOf(Listing listing)
{
    return listing == Listing::everyChange ? "ChangeLog" : "LatestOnly";
}

struct AccountShape {
    Listing listing = Listing::latestOfEachRow;
    Rule rule = Rule::keepLastPush;
    int drafts = 1;
    // Characters per draft: large drafts go out in several push batches.
    int draftSize = 20;
    std::int64_t otherClockOffset = 0;
    // The backend dates its answers, as a real one does: only then can stamps tell that B wrote
    // over words it had read; on a backend that dates nothing such a race is a card.
    bool datesAnswers = false;
};

// Device A and device B on one backend, with drafts made on A and synced to both.
class Account {
public:
    explicit Account(const AccountShape& shape) : b(backend, std::make_shared<OffsetClock>(clock, shape.otherClockOffset))
    {
        store.setListing(shape.listing);
        store.setStalePushRule(shape.rule);
        if (shape.datesAnswers)
            backend.setClock(clock);
        size = shape.draftSize;
        for (int i = 0; i < shape.drafts; ++i)
            ids.append(await(a.drafts.createDraft(words(QStringLiteral("first"), i), std::nullopt, std::nullopt)));
        a.sync();
        b.sync();
    }

    // Words of the given kind for draft i, as long as the drafts are.
    QString words(const QString& kind, int i) const
    {
        const QString head = kind + QStringLiteral(" words of draft ") + QString::number(i);
        return head + QString(std::max<qsizetype>(0, size - head.size()), QLatin1Char('.'));
    }

    void edit(SecondDevice& device, int i, const QString& text)
    {
        await(device.drafts.updateCanonicalMarkdown(text, ids[i]));
    }
    void editAll(SecondDevice& device, const QString& kind)
    {
        for (int i = 0; i < ids.size(); ++i)
            edit(device, i, words(kind, i));
    }
    QString textOn(SecondDevice& device, int i)
    {
        const auto row = await(device.drafts.getDraftById(ids[i]));
        return row ? row->canonicalMarkdown : QStringLiteral("<none>");
    }
    QString textOnBackend(int i) const
    {
        const auto row = store.row(QStringLiteral("drafts"), ids[i]);
        return row ? fromStd((*row)["canonical_markdown"].get<std::string>()) : QStringLiteral("<none>");
    }
    std::vector<SyncConflict> cards(SecondDevice& device)
    {
        return await(device.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }));
    }
    int openCards() { return int(cards(a).size() + cards(b).size()); }

    // Whether `text` is still somewhere the user can reach it: a device's row, the backend's
    // row or a side of an open card.
    bool reachable(const QString& text)
    {
        for (int i = 0; i < ids.size(); ++i) {
            if (textOn(a, i) == text || textOn(b, i) == text || textOnBackend(i) == text)
                return true;
        }
        for (SecondDevice* device : {&a, &b}) {
            for (const SyncConflict& card : cards(*device)) {
                for (const Json* side : {&card.localPayload, &card.remotePayload}) {
                    const Json value = side->value("canonical_markdown", Json());
                    if (value.is_string() && fromStd(value.get<std::string>()) == text)
                        return true;
                }
            }
        }
        return false;
    }

    // The next push waits at the backend, before it is stored, until released; pushes meanwhile
    // go through.
    void holdNextPush()
    {
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [this](const testing::RecordedRequest& r) {
            std::unique_lock lock(mutex);
            if (!holding) {
                holding = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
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
    void pushesGoThrough()
    {
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
            [this](const testing::RecordedRequest& r) { return store.handlePush(r); });
    }

    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
    SecondDevice a{backend, clock};
    SecondDevice b;
    QStringList ids;
    int size = 20;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
};

// ---- The everyday order --------------------------------------------------------------------

struct EverydayCase {
    bool restart;
    Listing listing;
};

std::string everydayName(const EverydayCase& c)
{
    return std::string(c.restart ? "AQuitsAndStarts_" : "AStaysAndPushesMore_") + nameOf(c.listing);
}

void PrintTo(const EverydayCase& c, std::ostream* os)
{
    *os << everydayName(c);
}

class EverydayOrder : public ::testing::TestWithParam<EverydayCase> {};

// A edits and syncs; B reads A's words, writes over them and syncs; A syncs again (after a
// restart, or after it pushed another row meanwhile). B wrote having seen A's words: no card,
// and B's words are everywhere.
TEST_P(EverydayOrder, AnEditMadeAfterReadingThisDevicesPushIsNoCard)
{
    const EverydayCase c = GetParam();
    Account acc(AccountShape{.listing = c.listing, .drafts = 5, .datesAnswers = true});
    acc.clock->advanceSeconds(60);
    acc.editAll(acc.a, QStringLiteral("A's"));
    acc.a.sync();
    if (c.restart)
        acc.a.restart();

    acc.clock->advanceSeconds(60);
    acc.b.sync();
    ASSERT_EQ(acc.textOn(acc.b, 0), acc.words(QStringLiteral("A's"), 0));
    acc.clock->advanceSeconds(30);
    acc.editAll(acc.b, QStringLiteral("B's"));
    if (!c.restart) {
        // A pushes another draft alone after B's edit and before B's push.
        acc.clock->advanceSeconds(30);
        const QString other = await(acc.a.drafts.createDraft(QStringLiteral("another draft"), std::nullopt, std::nullopt));
        await(acc.a.service->syncDraftForVariantGeneration(other));
    }
    acc.clock->advanceSeconds(30);
    acc.b.sync();
    acc.clock->advanceSeconds(30);
    acc.a.sync();
    acc.clock->advanceSeconds(30);
    acc.b.sync();

    EXPECT_EQ(acc.cards(acc.a).size(), 0u);
    EXPECT_EQ(acc.cards(acc.b).size(), 0u);
    for (int i = 0; i < acc.ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(acc.textOn(acc.a, i), acc.words(QStringLiteral("B's"), i));
        EXPECT_EQ(acc.textOnBackend(i), acc.words(QStringLiteral("B's"), i));
        EXPECT_EQ(acc.textOn(acc.b, i), acc.words(QStringLiteral("B's"), i));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EverydayOrder,
    ::testing::Values(EverydayCase{true, Listing::latestOfEachRow}, EverydayCase{true, Listing::everyChange},
        EverydayCase{false, Listing::latestOfEachRow}, EverydayCase{false, Listing::everyChange}),
    [](const ::testing::TestParamInfo<EverydayCase>& info) { return everydayName(info.param); });

// ---- A run that ends in the middle of its push ------------------------------------------------

enum class Moment {
    // The first batch was accepted; the connection of the second dropped before it was stored.
    secondBatchNeverStored,
    // The second batch was stored; its answer never came.
    secondBatchAnswerLost,
};

struct CrashCase {
    Moment moment;
    // B reads and edits before A starts again, or after.
    bool otherEditsFirst;
    Listing listing;
};

std::string crashName(const CrashCase& c)
{
    return std::string(c.moment == Moment::secondBatchNeverStored ? "SecondBatchNeverStored_" : "AnswerLost_") +
        (c.otherEditsFirst ? "BEditsBeforeAStarts_" : "AStartsBeforeBEdits_") + nameOf(c.listing);
}

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << crashName(c);
}

class EndedMidPush : public ::testing::TestWithParam<CrashCase> {};

// A's second edit of three large drafts goes out in two batches and the program ends part way
// (then starts again). A's own earlier versions coming back are no card; B's edits made after
// reading what reached the backend are no card; a draft whose newer words B wrote over without
// having seen them is one. Every text B did not see stays reachable.
TEST_P(EndedMidPush, OwnVersionsAndLaterEditsMakeNoCard)
{
    const CrashCase c = GetParam();
    Account acc(AccountShape{.listing = c.listing, .drafts = 3, .draftSize = 40000, .datesAnswers = true});
    acc.clock->advanceSeconds(60);
    acc.editAll(acc.a, QStringLiteral("A's first"));
    acc.a.sync();
    acc.clock->advanceSeconds(60);
    acc.editAll(acc.a, QStringLiteral("A's second"));

    int pushes = 0;
    acc.backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [&](const testing::RecordedRequest& r) {
        if (++pushes == 1)
            return acc.store.handlePush(r);
        if (c.moment == Moment::secondBatchAnswerLost)
            acc.store.handlePush(r);
        return testing::FakeResponse::dropped();
    });
    EXPECT_THROW(acc.a.sync(), std::exception);
    ASSERT_EQ(pushes, 2) << "the drafts go out in two batches";
    acc.pushesGoThrough();
    acc.a.restart();
    std::vector<bool> reached;
    for (int i = 0; i < acc.ids.size(); ++i)
        reached.push_back(acc.textOnBackend(i) == acc.words(QStringLiteral("A's second"), i));
    ASSERT_EQ(std::count(reached.begin(), reached.end(), true), c.moment == Moment::secondBatchNeverStored ? 2 : 3);

    acc.clock->advanceSeconds(300);
    if (!c.otherEditsFirst) {
        acc.a.sync();
        EXPECT_EQ(acc.cards(acc.a).size(), 0u) << "A's own versions came back";
        acc.clock->advanceSeconds(60);
    }
    acc.b.sync();
    acc.clock->advanceSeconds(60);
    acc.editAll(acc.b, QStringLiteral("B's"));
    acc.b.sync();
    acc.clock->advanceSeconds(60);
    acc.a.sync();
    acc.clock->advanceSeconds(60);
    acc.b.sync();
    acc.clock->advanceSeconds(60);
    acc.a.sync();

    // When B edits first, B wrote over the draft whose newer words never reached the backend:
    // one card. Where the answer was lost and the backend lists only the latest version, A cannot
    // tell whether its words got there: the draft is kept as a card too, never dropped.
    const bool unknownArrival = c.moment == Moment::secondBatchNeverStored || c.listing == Listing::latestOfEachRow;
    EXPECT_EQ(acc.openCards(), c.otherEditsFirst && unknownArrival ? 1 : 0);
    for (int i = 0; i < acc.ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(acc.reachable(acc.words(QStringLiteral("B's"), i)));
        if (c.otherEditsFirst && !reached[std::size_t(i)]) {
            EXPECT_TRUE(acc.reachable(acc.words(QStringLiteral("A's second"), i)));
        }
        EXPECT_EQ(acc.textOn(acc.a, i), acc.textOnBackend(i));
        EXPECT_EQ(acc.textOn(acc.b, i), acc.textOnBackend(i));
    }
}

std::vector<CrashCase> crashCases()
{
    std::vector<CrashCase> cases;
    for (const Moment moment : {Moment::secondBatchNeverStored, Moment::secondBatchAnswerLost}) {
        for (const bool otherFirst : {false, true}) {
            for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
                cases.push_back(CrashCase{moment, otherFirst, listing});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndedMidPush, ::testing::ValuesIn(crashCases()),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return crashName(info.param); });

// ---- A single row's push in flight while a run starts -------------------------------------------

class OneRowPushInFlight : public ::testing::TestWithParam<Listing> {};

// The draft's push alone waits at the backend while the user types on and a run pushes the
// newer words; the older push lands last. Both versions are the user's own on this device: no
// card, and the newer words end up everywhere.
TEST_P(OneRowPushInFlight, TwoOwnVersionsMakeNoCard)
{
    Account acc(AccountShape{.listing = GetParam()});
    acc.clock->advanceSeconds(60);
    acc.edit(acc.a, 0, QStringLiteral("typed first"));
    acc.holdNextPush();
    Task<void> alone = acc.a.service->syncDraftForVariantGeneration(acc.ids[0]);
    ASSERT_TRUE(testing::waitUntil([&] { return acc.isHolding(); }, 30000));
    acc.clock->advanceSeconds(5);
    acc.edit(acc.a, 0, QStringLiteral("typed on"));
    acc.a.sync();
    acc.release();
    await(std::move(alone));

    for (int round = 0; round < 2; ++round) {
        acc.clock->advanceSeconds(30);
        acc.a.sync();
        acc.clock->advanceSeconds(30);
        acc.b.sync();
    }
    EXPECT_EQ(acc.openCards(), 0);
    EXPECT_EQ(acc.textOn(acc.a, 0), QStringLiteral("typed on"));
    EXPECT_EQ(acc.textOnBackend(0), QStringLiteral("typed on"));
    EXPECT_EQ(acc.textOn(acc.b, 0), QStringLiteral("typed on"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OneRowPushInFlight, ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(nameOf(info.param)); });

// ---- A single row's push over another device's push this one has not pulled ---------------------

enum class AloneRow { draft, variant };

struct UnseenCase {
    AloneRow row;
    Listing listing;
};

std::string unseenName(const UnseenCase& c)
{
    return std::string(c.row == AloneRow::draft ? "Draft_" : "Variant_") + nameOf(c.listing);
}

void PrintTo(const UnseenCase& c, std::ostream* os)
{
    *os << unseenName(c);
}

class OneRowPushOverUnseenPush : public ::testing::TestWithParam<UnseenCase> {};

// B's edit of a draft (or of one of its platform versions) reaches the backend; twenty seconds
// later A, which has not pulled since, pushes its own edit of that row alone (the compose page
// pushes the draft before it asks for variants, a rewrite the version first). A has B's words in
// view before its push replaces them, and after the next syncs both texts are still reachable.
TEST_P(OneRowPushOverUnseenPush, TheOtherDevicesTextReachesThisDeviceFirst)
{
    const UnseenCase c = GetParam();
    const bool draft = c.row == AloneRow::draft;
    Account acc(AccountShape{.listing = c.listing});
    QString id = acc.ids[0];
    if (!draft) {
        id = await(acc.a.variants.createVariant(QStringLiteral("first words"), acc.ids[0], QStringLiteral("x")));
        acc.a.sync();
        acc.b.sync();
    }
    const char* key = draft ? "canonical_markdown" : "text";
    auto textOf = [key](const Json& row) {
        const Json value = row.is_object() ? row.value(key, Json()) : Json();
        return value.is_string() ? fromStd(value.get<std::string>()) : QStringLiteral("<none>");
    };
    auto edit = [&](SecondDevice& device, const QString& text) {
        if (draft)
            await(device.drafts.updateCanonicalMarkdown(text, id));
        else
            await(device.variants.updateVariantBody(text, id));
    };
    auto rowOn = [&](SecondDevice& device) {
        if (draft) {
            const auto row = await(device.drafts.getDraftById(id));
            return row ? row->canonicalMarkdown : QStringLiteral("<none>");
        }
        const auto row = await(device.variants.getVariantById(id));
        return row ? row->body : QStringLiteral("<none>");
    };
    auto onBackend = [&] { return textOf(acc.store.row(draft ? "drafts" : "variants", id).value_or(Json())); };
    auto heldOn = [&](SecondDevice& device, const QString& text) {
        if (rowOn(device) == text)
            return true;
        for (const SyncConflict& card : acc.cards(device)) {
            if (card.entityId == id && (textOf(card.localPayload) == text || textOf(card.remotePayload) == text))
                return true;
        }
        return false;
    };
    const QString mine = QStringLiteral("A's words");
    const QString theirs = QStringLiteral("B's words");

    acc.clock->advanceSeconds(60);
    edit(acc.b, theirs);
    acc.b.sync();
    acc.clock->advanceSeconds(20);
    edit(acc.a, mine);
    if (draft)
        await(acc.a.service->syncDraftForVariantGeneration(id));
    else
        await(acc.a.service->pushVariantChange(id));
    EXPECT_TRUE(heldOn(acc.a, theirs)) << "A pushed over B's words without having them in view";

    for (int round = 0; round < 2; ++round) {
        acc.clock->advanceSeconds(5);
        acc.b.sync();
        acc.clock->advanceSeconds(5);
        acc.a.sync();
    }
    for (const QString& text : {mine, theirs}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(heldOn(acc.a, text) || heldOn(acc.b, text) || onBackend() == text);
    }
    EXPECT_EQ(rowOn(acc.a), onBackend());
    EXPECT_EQ(rowOn(acc.b), onBackend());
}

INSTANTIATE_TEST_SUITE_P(Cases, OneRowPushOverUnseenPush,
    ::testing::Values(UnseenCase{AloneRow::draft, Listing::latestOfEachRow},
        UnseenCase{AloneRow::draft, Listing::everyChange}, UnseenCase{AloneRow::variant, Listing::latestOfEachRow},
        UnseenCase{AloneRow::variant, Listing::everyChange}),
    [](const ::testing::TestParamInfo<UnseenCase>& info) { return unseenName(info.param); });

// ---- Edits that could not have seen each other ---------------------------------------------------

enum class Race {
    // B's edit is stamped in the very second A's push reached the backend.
    sameSecond,
    // B's clock runs three seconds ahead: its edit, made before A's push arrived, is stamped after.
    otherClockAhead,
};

struct RaceCase {
    Race race;
    Rule rule;
};

std::string raceName(const RaceCase& c)
{
    return std::string(c.race == Race::sameSecond ? "SameSecond_" : "OtherClockAhead_") +
        (c.rule == Rule::keepLastPush ? "LastPushWins" : "NewerStampWins");
}

void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << raceName(c);
}

class ConcurrentEdits : public ::testing::TestWithParam<RaceCase> {};

// B's run has pulled and its push of B's edit waits while A's push of A's edit arrives; then
// B's push lands over it. Neither device saw the other's words, which stamps of whole seconds
// (or clocks a few seconds apart) cannot order: both texts stay reachable, A's as a card.
TEST_P(ConcurrentEdits, NoTextIsGoneEverywhere)
{
    const RaceCase c = GetParam();
    const std::int64_t offset = c.race == Race::otherClockAhead ? 3 : 0;
    Account acc(AccountShape{.rule = c.rule, .otherClockOffset = offset});
    const QString mine = QStringLiteral("A's words");
    const QString theirs = QStringLiteral("B's words");
    acc.clock->set(Instant::fromSeconds(kStart + 100));
    acc.edit(acc.a, 0, mine);
    // B's edit, a tenth of a second before A's push arrives at kStart + 110.6, stamped by B's
    // clock: kStart + 110 or, three seconds ahead, kStart + 113.
    acc.clock->set(Instant::fromMicros((kStart + 110) * 1'000'000 + 500'000));
    acc.edit(acc.b, 0, theirs);
    acc.holdNextPush();
    Task<SyncSummary> bRun = acc.b.service->syncNow();
    ASSERT_TRUE(testing::waitUntil([&] { return acc.isHolding(); }, 30000));
    acc.clock->set(Instant::fromMicros((kStart + 110) * 1'000'000 + 600'000));
    acc.a.sync();
    ASSERT_EQ(acc.textOnBackend(0), mine);
    acc.release();
    await(std::move(bRun));
    ASSERT_EQ(acc.textOnBackend(0), theirs);

    for (int round = 0; round < 2; ++round) {
        acc.clock->advanceSeconds(30);
        acc.a.sync();
        acc.clock->advanceSeconds(30);
        acc.b.sync();
    }
    EXPECT_TRUE(acc.reachable(mine));
    EXPECT_TRUE(acc.reachable(theirs));
    EXPECT_EQ(acc.textOn(acc.a, 0), acc.textOnBackend(0));
    EXPECT_EQ(acc.textOn(acc.b, 0), acc.textOnBackend(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrentEdits,
    ::testing::Values(RaceCase{Race::sameSecond, Rule::keepLastPush}, RaceCase{Race::sameSecond, Rule::keepNewerStamp},
        RaceCase{Race::otherClockAhead, Rule::keepLastPush}, RaceCase{Race::otherClockAhead, Rule::keepNewerStamp}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return raceName(info.param); });

// ---- Rounds of the everyday order ------------------------------------------------------------------

// Rounds of the everyday order with A ending in every way between them: A edits every draft and
// syncs, then stays, quits, or loses its push's answer and is killed (and starts again); B reads,
// writes over and syncs, now and then after a restart of its own; A syncs. Every edit was made
// having seen the other's words, so no round makes a card, but one: when the answer was lost
// and the backend lists only the latest version of a row, A cannot tell whether its words
// reached the backend before B's edit, and keeps them as cards rather than drop them.
class EverydayRounds : public ::testing::TestWithParam<Listing> {};

TEST_P(EverydayRounds, MakeNoCardUnlessAnAnswerWasLost)
{
    const Listing listing = GetParam();
    Account acc(AccountShape{.listing = listing, .drafts = 8, .datesAnswers = true});
    int expected = 0;
    enum class End { stays, quits, answerLost };
    const End ends[] = {End::stays, End::quits, End::answerLost, End::quits, End::stays, End::answerLost};
    QStringList cardsByRound;
    for (std::size_t round = 0; round < std::size(ends); ++round) {
        SCOPED_TRACE(round);
        const QString r = QString::number(round);
        acc.clock->advanceSeconds(60);
        acc.editAll(acc.a, QStringLiteral("A's round ") + r);
        if (ends[round] == End::answerLost) {
            acc.backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [&](const testing::RecordedRequest& q) {
                acc.store.handlePush(q);
                return testing::FakeResponse::dropped();
            });
            EXPECT_THROW(acc.a.sync(), std::exception);
            acc.pushesGoThrough();
        } else {
            acc.a.sync();
        }
        if (ends[round] != End::stays)
            acc.a.restart();
        acc.clock->advanceSeconds(60);
        acc.b.sync();
        acc.clock->advanceSeconds(30);
        acc.editAll(acc.b, QStringLiteral("B's round ") + r);
        acc.b.sync();
        if (round % 3 == 2)
            acc.b.restart();
        acc.clock->advanceSeconds(60);
        acc.a.sync();
        cardsByRound.append(QString::number(acc.openCards()));
        if (ends[round] == End::answerLost && listing == Listing::latestOfEachRow)
            expected += int(acc.ids.size());
        for (int i = 0; i < acc.ids.size(); ++i)
            EXPECT_EQ(acc.textOn(acc.a, i), acc.words(QStringLiteral("B's round ") + r, i));
    }
    EXPECT_EQ(acc.openCards(), expected) << "open cards after each round: "
                                         << cardsByRound.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, EverydayRounds, ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(nameOf(info.param)); });

// ---- A damaged memory of own pushes ---------------------------------------------------------------

struct OwnPushTableDamage {
    const char* name;
    const char* statement;
};

class DamagedOwnPushTable : public ::testing::TestWithParam<OwnPushTableDamage> {};

// The table is rebuilt empty (the log says what that costs) instead of failing every run.
TEST_P(DamagedOwnPushTable, IsRebuiltAndSyncWorksAgain)
{
    testing::DiagnosticCapture console;
    Account acc(AccountShape{});
    // Nothing of A's is on its way back: the memory lost holds nothing needed.
    acc.a.sync();
    acc.a.temp.exec(QStringLiteral("DROP TABLE IF EXISTS sync_pushed_versions"));
    acc.a.temp.exec(QString::fromLatin1(GetParam().statement));

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        acc.clock->advanceSeconds(60);
        const QString text = QStringLiteral("A's words ") + QString::number(run);
        acc.edit(acc.a, 0, text);
        EXPECT_NO_THROW(acc.a.sync());
        EXPECT_EQ(acc.a.temp.cell(QStringLiteral("SELECT sync_status FROM drafts WHERE id = ?"), {acc.ids[0]}).toText(),
            QStringLiteral("clean"));
        EXPECT_EQ(acc.textOnBackend(0), text);
        acc.clock->advanceSeconds(60);
        acc.b.sync();
        EXPECT_EQ(acc.textOn(acc.b, 0), text);
    }
    EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.pushed_versions.rebuilt")).size(), 1);
    EXPECT_EQ(acc.openCards(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedOwnPushTable,
    ::testing::Values(OwnPushTableDamage{"WrongColumns", "CREATE TABLE sync_pushed_versions (id TEXT PRIMARY KEY, pushed TEXT)"},
        OwnPushTableDamage{"AView", "CREATE VIEW sync_pushed_versions AS SELECT 1 AS seq, 2 AS digest"}),
    [](const ::testing::TestParamInfo<OwnPushTableDamage>& info) { return std::string(info.param.name); });

// The form earlier versions of the program made is not damage: what it remembers is kept, so A's
// own push coming back after the update, with A's user typing on, is no card.
TEST(OwnPushTable, TheFormEarlierVersionsMadeKeepsItsVersions)
{
    testing::DiagnosticCapture console;
    Account acc(AccountShape{});
    acc.clock->advanceSeconds(60);
    acc.edit(acc.a, 0, QStringLiteral("pushed before the update"));
    acc.a.sync();
    for (const char* statement :
        {"CREATE TABLE earlier_form (seq INTEGER PRIMARY KEY, digest INTEGER NOT NULL UNIQUE)",
            "INSERT INTO earlier_form SELECT seq, digest FROM sync_pushed_versions", "DROP TABLE sync_pushed_versions",
            "ALTER TABLE earlier_form RENAME TO sync_pushed_versions"})
        acc.a.temp.exec(QString::fromLatin1(statement));
    ASSERT_GT(acc.a.temp.cell(QStringLiteral("SELECT COUNT(*) FROM sync_pushed_versions")).toInt(), 0);
    acc.a.restart();

    acc.clock->advanceSeconds(60);
    acc.edit(acc.a, 0, QStringLiteral("typed after the update"));
    acc.a.sync();
    acc.clock->advanceSeconds(60);
    acc.b.sync();

    EXPECT_EQ(acc.openCards(), 0);
    EXPECT_EQ(acc.textOnBackend(0), QStringLiteral("typed after the update"));
    EXPECT_EQ(acc.textOn(acc.b, 0), QStringLiteral("typed after the update"));
    EXPECT_TRUE(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.pushed_versions.rebuilt")).isEmpty());
}

} // namespace
} // namespace corvanta
