#include "support/async_helpers.h"

#include "account/sync_conflict_labels.h"
#include "account/sync_conflicts_screen_controller.h"
#include "core/exception.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/sync_conflict_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_row_payloads.h"
#include "support/devices_on_manual_clocks.h"
#include "support/diagnostic_capture.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::waitUntil;
using Body = SyncConflictsScreenController::Body;
using Value = AsyncValue<std::vector<SyncConflictCard>>;

SyncConflictCard conflict(const char* id)
{
    SyncConflictCard card;
    SyncConflict& c = card.conflict;
    c.id = QString::fromLatin1(id);
    c.entityType = QStringLiteral("posts");
    c.entityId = c.id;
    c.localPayload = Json{{"title", "mine"}};
    c.remotePayload = Json{{"title", "theirs"}};
    card.disputedKeys = {"title"};
    return card;
}

std::vector<SyncConflictCard> conflicts(std::initializer_list<const char*> ids)
{
    std::vector<SyncConflictCard> out;
    for (const char* id : ids)
        out.push_back(conflict(id));
    return out;
}

class FakeResolver final : public SyncConflictResolver {
public:
    Task<void> resolveConflictUseLocal(QString id) override { return call(QStringLiteral("local:") + id, id); }
    Task<void> resolveConflictKeepRemote(QString id) override { return call(QStringLiteral("remote:") + id, id); }
    QStringList calls;
    QSet<QString> failing;
    bool hold = false;

private:
    Task<void> call(QString record, QString id)
    {
        calls.append(record);
        while (hold) {
            auto nap = QCoro::sleepFor(2ms);
            co_await std::move(nap);
        }
        if (failing.contains(id))
            throw AppException(QStringLiteral("boom ") + id);
    }
};

// The controller over a live entry the test feeds by hand.
class SyncConflictsControllerTest : public ::testing::Test {
protected:
    SyncConflictsControllerTest()
        : ref({Override{&openSyncConflictCardsStreamProvider, [this](Ref&) {
                            ++subscriptions;
                            return std::any(Value::loading());
                        }}})
    {
        SyncConflictsScreenController::Deps deps;
        deps.resolver = resolver;
        deps.showMessage = [this](const QString& text) { messages.append(text); };
        deps.showFailure = [this](const QString& text) {
            messages.append(text);
            failures.append(text);
        };
        deps.confirm = [this](QString title, QString text) -> Task<bool> {
            asked.append(title + u'|' + text);
            co_return answer;
        };
        controller = std::make_unique<SyncConflictsScreenController>(ref, std::move(deps));
    }

    void deliver(const Value& value) { ref.setRaw(openSyncConflictCardsStreamProvider, std::any(value)); }
    QString keys() const
    {
        QString out;
        for (const auto& c : controller->model()->cards())
            out += c.conflict.id;
        return out;
    }

    int subscriptions = 0;
    ProviderContainer ref;
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    QStringList messages;
    // The messages raised as failures.
    QStringList failures;
    QStringList asked;
    bool answer = true;
    std::unique_ptr<SyncConflictsScreenController> controller;
};

TEST_F(SyncConflictsControllerTest, TheBodyFollowsTheLiveListAndRetrySubscribesAgain)
{
    EXPECT_EQ(controller->body(), Body::loading);
    deliver(Value::data(conflicts({"a", "b", "c"})));
    EXPECT_EQ(controller->body(), Body::list);
    EXPECT_EQ(controller->summary(), "3 open conflicts");

    deliver(Value::error(std::make_exception_ptr(StateError(QStringLiteral("disk")))));
    EXPECT_EQ(controller->body(), Body::failed);
    EXPECT_EQ(subscriptions, 1);
    controller->retry();
    EXPECT_EQ(subscriptions, 2);
    EXPECT_EQ(controller->body(), Body::loading);

    deliver(Value::data({}));
    EXPECT_EQ(controller->body(), Body::empty);
    EXPECT_EQ(controller->summary(), "0 open conflicts");
}

TEST_F(SyncConflictsControllerTest, ACardsStateStaysWithItsConflictWhenTheListChanges)
{
    deliver(Value::data(conflicts({"a", "b", "c"})));
    controller->togglePayloads(QStringLiteral("b"));
    resolver->hold = true;
    auto running = controller->resolveOne(QStringLiteral("c"), true);

    // A newer conflict arrives on top and "a" leaves: "b" keeps its panels, "c" its busy flag.
    deliver(Value::data(conflicts({"n", "b", "c"})));
    EXPECT_EQ(keys(), "nbc");
    auto* model = controller->model();
    EXPECT_TRUE(model->cardState(QStringLiteral("b")).showPayloads);
    EXPECT_TRUE(model->cardState(QStringLiteral("c")).busy);
    EXPECT_FALSE(model->cardState(QStringLiteral("n")).showPayloads);
    EXPECT_FALSE(model->cardState(QStringLiteral("n")).busy);
    EXPECT_EQ(
        model->index(1).data(SyncConflictListModel::LocalPayloadTextRole).toString(), "{\n  \"title\": \"mine\"\n}");

    // A conflict that leaves and comes back starts clean.
    deliver(Value::data(conflicts({"n", "c"})));
    deliver(Value::data(conflicts({"n", "b", "c"})));
    EXPECT_FALSE(model->cardState(QStringLiteral("b")).showPayloads);
    resolver->hold = false;
    await(std::move(running));
}

TEST_F(SyncConflictsControllerTest, OneResolutionAtATimePerCardAndFailuresReenableIt)
{
    deliver(Value::data(conflicts({"a", "b"})));
    resolver->hold = true;
    auto first = controller->resolveOne(QStringLiteral("a"), true);
    EXPECT_TRUE(controller->model()->cardState(QStringLiteral("a")).busy);
    await(controller->resolveOne(QStringLiteral("a"), false)); // ignored while busy
    EXPECT_EQ(resolver->calls, QStringList{"local:a"});
    resolver->hold = false;
    await(std::move(first));
    EXPECT_EQ(messages, QStringList{"Kept mine."});
    EXPECT_TRUE(controller->model()->cardState(QStringLiteral("a")).busy); // until it leaves the list

    resolver->failing.insert(QStringLiteral("b"));
    await(controller->resolveOne(QStringLiteral("b"), false));
    EXPECT_FALSE(controller->model()->cardState(QStringLiteral("b")).busy);
    EXPECT_EQ(messages.last(), "Resolve failed: Exception: boom b");
    EXPECT_EQ(failures, QStringList{messages.last()}) << "raised as a failure";
}

TEST_F(SyncConflictsControllerTest, BulkResolutionAsksThenCountsSuccessesAndNamesTheLastError)
{
    deliver(Value::data(conflicts({"a", "b", "c"})));
    answer = false;
    await(controller->resolveAll(false));
    EXPECT_EQ(asked, QStringList{"Resolve all 3 with theirs?|Remote changes will be kept for all open conflicts."});
    EXPECT_TRUE(resolver->calls.isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    answer = true;
    resolver->failing = {QStringLiteral("a"), QStringLiteral("b")};
    await(controller->resolveAll(true));
    EXPECT_EQ(resolver->calls, (QStringList{"local:a", "local:b", "local:c"}));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Resolved 1 \u00B7 last error: Exception: boom b")});
    EXPECT_EQ(failures, messages) << "raised as a failure";
}

// Six cards of one draft on A, each made by a pull of B's newer words over words A had not
// pushed yet: "All mine" and "All theirs" end with the newest text of the chosen side, on both
// devices and the backend, and leave no card. After the cards, the row may move on: A types over
// the text it took from B (A's newest words), or A pulls B's next words cleanly (B's newest).
enum class After { nothing, typedHere, pulledFromThere };

struct BulkCase {
    bool keepMine;
    After after;
    const char* newest;
    // The local table of what moved a row on after its cards is a view: made anew, and said.
    bool damagedMarks = false;
    // A's side of the card of the other side's words the row took after the cards, which the
    // press wrote over; none when it wrote over none.
    const char* cardOfWordsWrittenOver = nullptr;
};

void PrintTo(const BulkCase& c, std::ostream* out)
{
    *out << (c.keepMine ? "all mine" : "all theirs") << " after " << int(c.after);
}

// One draft on two devices that sync at the pace users have, resolved from A's list.
class OneDraftOnTwoDevices : protected testing::DevicesOnManualClocks {
protected:
    OneDraftOnTwoDevices() = default;
    // Each device's clock that far from the backend's, which dates its answers.
    OneDraftOnTwoDevices(std::int64_t skewA, std::int64_t skewB) : DevicesOnManualClocks(skewA, skewB) {}
    void makeDraft()
    {
        await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt, {.id = kDraft}));
        a.sync();
        b.sync();
    }
    void tick()
    {
        // A few seconds between one device's step and the other's, as users type and sync.
        pass(3);
    }
    static std::optional<Draft> draftOn(testing::SecondDevice& device) { return await(device.drafts.getDraftById(kDraft)); }
    static QString textOn(testing::SecondDevice& device)
    {
        const auto draft = draftOn(device);
        return draft ? draft->canonicalMarkdown : QStringLiteral("<none>");
    }
    // Saves `text` (and `audience` when given) over what `device` shows now, as the page does.
    static void typeOn(testing::SecondDevice& device, const QString& text, std::optional<QString> audience = std::nullopt)
    {
        const auto now = draftOn(device);
        ASSERT_TRUE(now);
        DraftsCompanion base;
        base.canonicalMarkdown = now->canonicalMarkdown;
        base.audience = now->audience;
        DraftsCompanion edit;
        edit.canonicalMarkdown = text;
        if (audience)
            edit.audience = audience;
        ASSERT_TRUE(await(device.drafts.saveEdit(kDraft, base, edit)).written);
    }
    std::vector<SyncConflict> openCardsOnA() { return await(a.db->run([](DbTx& tx) { return openSyncConflictCards(tx); })); }
    std::shared_ptr<DatabaseSyncConflictResolver> resolverOnA()
    {
        return std::make_shared<DatabaseSyncConflictResolver>(*a.db, clockA);
    }
    // "Resolve all" on A's list as the user presses it; the message it shows.
    QStringList resolveAllOnA(bool keepMine, std::size_t cards)
    {
        ProviderContainer ref({syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(*a.db))});
        QStringList messages;
        SyncConflictsScreenController::Deps deps;
        deps.resolver = resolverOnA();
        deps.showMessage = [&messages](const QString& text) { messages.append(text); };
        SyncConflictsScreenController controller(ref, std::move(deps));
        EXPECT_TRUE(waitUntil([&] { return std::size_t(controller.model()->rowCount()) == cards; }));
        tick();
        await(controller.resolveAll(keepMine));
        return messages;
    }
    // A's own words on its open cards, in the columns each card is about.
    QStringList ownWordsOnOpenCardsOfA()
    {
        QStringList words;
        for (const SyncConflictCard& card : await(a.db->run([](DbTx& tx) { return openSyncConflictCardFaces(tx); }))) {
            for (const std::string& key : card.disputedKeys) {
                if (const Json own = card.conflict.localPayload.value(key, Json()); own.is_string())
                    words.append(QString::fromStdString(own.get<std::string>()));
            }
        }
        words.sort();
        return words;
    }
    // Both devices sync after A resolved, and A, B and the backend hold `text`. A's open cards
    // hold `leftOpen` alone: words of A that no row holds, before the syncs and after.
    void expectEverywhere(const QString& text, QStringList leftOpen = {})
    {
        leftOpen.sort();
        EXPECT_EQ(ownWordsOnOpenCardsOfA(), leftOpen) << "before the syncs";
        tick();
        a.sync();
        tick();
        b.sync();
        EXPECT_EQ(textOn(a), text);
        EXPECT_EQ(textOn(b), text);
        EXPECT_EQ(store.row(QStringLiteral("drafts"), kDraft)->value("canonical_markdown", Json()), Json(toStd(text)));
        EXPECT_EQ(ownWordsOnOpenCardsOfA(), leftOpen) << "after the syncs";
    }

    static inline const QString kDraft = QStringLiteral("d");
};

class BulkOverOneRowTest : public ::testing::TestWithParam<BulkCase>, protected OneDraftOnTwoDevices {
protected:
    void SetUp() override { makeDraft(); }
};

TEST_P(BulkOverOneRowTest, KeepsTheNewestTextOfTheChosenSideEverywhere)
{
    const BulkCase& c = GetParam();
    constexpr int kCards = 6;
    for (int k = 1; k <= kCards; ++k) {
        tick();
        await(a.drafts.updateCanonicalMarkdown(QStringLiteral("mine %1").arg(k), kDraft));
        tick();
        await(b.drafts.updateCanonicalMarkdown(QStringLiteral("theirs %1").arg(k), kDraft));
        b.sync();
        tick();
        a.sync();
    }
    testing::DiagnosticCapture console;
    if (c.damagedMarks) {
        await(a.db->transaction([](DbTx& tx) {
            tx.customStatement(QStringLiteral("DROP TABLE IF EXISTS sync_conflict_moved_on"));
            tx.customStatement(QStringLiteral("CREATE VIEW sync_conflict_moved_on AS SELECT 1 AS id"));
        }));
    }
    if (c.after == After::typedHere) {
        tick();
        DraftsCompanion base;
        base.canonicalMarkdown = QStringLiteral("theirs 6");
        DraftsCompanion edit;
        edit.canonicalMarkdown = QStringLiteral("theirs 6 mine 7");
        ASSERT_TRUE(await(a.drafts.saveEdit(kDraft, base, edit)).written);
        tick();
        a.sync();
        tick();
        b.sync();
        ASSERT_EQ(textOn(b), "theirs 6 mine 7");
    } else if (c.after == After::pulledFromThere) {
        tick();
        await(b.drafts.updateCanonicalMarkdown(QStringLiteral("theirs 6 theirs 7"), kDraft));
        b.sync();
        tick();
        a.sync();
        ASSERT_EQ(textOn(a), "theirs 6 theirs 7");
    }
    EXPECT_EQ(resolveAllOnA(c.keepMine, kCards), QStringList{bulkResolveOutcome(kCards, QString(), false)});
    EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.conflict_moved_on.rebuilt")).size(),
        c.damagedMarks ? 1u : 0u);
    const QString newest = QString::fromLatin1(c.newest);
    EXPECT_EQ(textOn(a), newest);
    QStringList leftOpen;
    if (c.cardOfWordsWrittenOver)
        leftOpen.append(QString::fromLatin1(c.cardOfWordsWrittenOver));
    expectEverywhere(newest, leftOpen);
}

const BulkCase kBulkCases[] = {
    {true, After::nothing, "mine 6"},
    {false, After::nothing, "theirs 6"},
    {true, After::typedHere, "theirs 6 mine 7"},
    // The words typed here stay on a card against their newest text.
    {false, After::typedHere, "theirs 6", false, "theirs 6 mine 7"},
    // Their words pulled after the cards stay on a card against my newest text, which the press wrote
    // over them.
    {true, After::pulledFromThere, "mine 6", false, "mine 6"},
    {false, After::pulledFromThere, "theirs 6 theirs 7"},
    {true, After::typedHere, "theirs 6 mine 7", true},
};

std::string bulkCaseName(const ::testing::TestParamInfo<BulkCase>& info)
{
    static const char* const after[] = {"", "AfterTypingHere", "AfterAPullOfTheirs"};
    return std::string(info.param.keepMine ? "AllMine" : "AllTheirs") + after[int(info.param.after)] +
        (info.param.damagedMarks ? "OverADamagedFile" : "");
}

INSTANTIATE_TEST_SUITE_P(Sides, BulkOverOneRowTest, ::testing::ValuesIn(kBulkCases), bulkCaseName);

// What the row took after its cards, by typing, by a rewrite or by a single press, meets the
// bulk actions column by column.
class WrittenAfterTheCardsTest : public ::testing::Test, protected OneDraftOnTwoDevices {
protected:
    void SetUp() override { makeDraft(); }
    // A types, B types a little later and syncs, A syncs: a card whose row took B's text.
    void cardOfRound(int k, bool withAudience = false)
    {
        tick();
        typeOn(a, QStringLiteral("mine %1").arg(k),
            withAudience ? std::optional<QString>(QStringLiteral("my readers")) : std::nullopt);
        tick();
        typeOn(b, QStringLiteral("theirs %1").arg(k),
            withAudience ? std::optional<QString>(QStringLiteral("their readers")) : std::nullopt);
        b.sync();
        tick();
        a.sync();
        ASSERT_EQ(textOn(a), QStringLiteral("theirs %1").arg(k));
    }
};

TEST_F(WrittenAfterTheCardsTest, AllMineKeepsWordsTypedOverOneColumnAndMySideOfTheOther)
{
    cardOfRound(1, true);
    ASSERT_EQ(openCardsOnA().size(), 1u);
    ASSERT_EQ(draftOn(a)->audience, QStringLiteral("their readers"));
    tick();
    typeOn(a, QStringLiteral("theirs 1 mine 2"));

    // "mine 1" is let go: the words typed over the text are this side's newer ones.
    EXPECT_EQ(resolveAllOnA(true, 1), QStringList{bulkResolveOutcome(1, QString(), false)});
    EXPECT_EQ(draftOn(a)->audience, QStringLiteral("my readers"));
    expectEverywhere(QStringLiteral("theirs 1 mine 2"));
    EXPECT_EQ(draftOn(b)->audience, QStringLiteral("my readers"));
}

TEST_F(WrittenAfterTheCardsTest, AllMineKeepsWordsTypedInTheSecondANewerCardCameIn)
{
    cardOfRound(1);
    cardOfRound(2);
    // No tick: the user types over the text the pull just took, within its second.
    typeOn(a, QStringLiteral("theirs 2 mine 3"));
    ASSERT_EQ(openCardsOnA().size(), 2u);

    resolveAllOnA(true, 2);
    expectEverywhere(QStringLiteral("theirs 2 mine 3"));
}

TEST_F(WrittenAfterTheCardsTest, AllMineKeepsARewriteAcceptedOverTheirText)
{
    cardOfRound(1);
    tick();
    ASSERT_TRUE(await(a.drafts.replaceCanonicalMarkdown(kDraft, QStringLiteral("theirs 1"), QStringLiteral("Theirs 1, polished."))));

    resolveAllOnA(true, 1);
    expectEverywhere(QStringLiteral("Theirs 1, polished."));
}

TEST_F(WrittenAfterTheCardsTest, AfterASinglePressEachRemainingCardWritesTheSideItShows)
{
    cardOfRound(1);
    cardOfRound(2);
    // B's newer text reaches A cleanly: the row holds their newest words.
    tick();
    typeOn(b, QStringLiteral("theirs 2 theirs 3"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 2 theirs 3"));
    auto cards = openCardsOnA();
    ASSERT_EQ(cards.size(), 2u);
    std::sort(cards.begin(), cards.end(),
        [](const SyncConflict& x, const SyncConflict& y) { return x.detectedAt < y.detectedAt; });
    tick();
    await(resolverOnA()->resolveConflictUseLocal(cards.back().id));
    ASSERT_EQ(textOn(a), QStringLiteral("mine 2"));

    // Left: "mine 1" against "theirs 1", and B's newer words the press wrote over against
    // "mine 2". All theirs writes what each shows, the newer last.
    resolveAllOnA(false, 2);
    expectEverywhere(QStringLiteral("theirs 2 theirs 3"));
}

// Case tables below name their rows: gtest prints and names each case by its `name`.
template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

template <typename Case>
std::string namedCase(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.name);
}

// The row moves on twice after its card, by each side in turn. The bulk action keeps the newest
// text of its side, and words the other side added to it afterwards stay: a resolution never
// reverts a later edit, nor writes over one without keeping it on a card.
struct TwoStepsCase {
    const char* name;
    bool typedFirst;
    bool keepMine;
    const char* newest;
    // Words typed here that the press wrote over, on a card of their own.
    const char* typedOnACard = nullptr;
};

class TwoStepsAfterTheCardTest : public ::testing::TestWithParam<TwoStepsCase>, protected OneDraftOnTwoDevices {
protected:
    void SetUp() override { makeDraft(); }
    // A types and pushes; B pulls it and syncs back nothing.
    void typedHere(const QString& text)
    {
        tick();
        typeOn(a, text);
        tick();
        a.sync();
        tick();
        b.sync();
        ASSERT_EQ(textOn(b), text);
    }
    // B types over what it has; A pulls it cleanly.
    void pulledFromThere(const QString& text)
    {
        tick();
        typeOn(b, text);
        b.sync();
        tick();
        a.sync();
        ASSERT_EQ(textOn(a), text);
    }
};

TEST_P(TwoStepsAfterTheCardTest, TheBulkActionKeepsTheNewestTextOfItsSide)
{
    const TwoStepsCase& c = GetParam();
    tick();
    typeOn(a, QStringLiteral("mine 1"));
    tick();
    typeOn(b, QStringLiteral("theirs 1"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 1"));
    ASSERT_EQ(openCardsOnA().size(), 1u);
    if (c.typedFirst) {
        typedHere(QStringLiteral("theirs 1 mine 2"));
        pulledFromThere(QStringLiteral("theirs 1 mine 2 theirs 3"));
    } else {
        pulledFromThere(QStringLiteral("theirs 1 theirs 2"));
        typedHere(QStringLiteral("theirs 1 theirs 2 mine 3"));
    }
    ASSERT_EQ(openCardsOnA().size(), 1u);

    resolveAllOnA(c.keepMine, 1);
    QStringList leftOpen;
    if (c.typedOnACard)
        leftOpen.append(QString::fromLatin1(c.typedOnACard));
    expectEverywhere(QString::fromLatin1(c.newest), leftOpen);
}

const TwoStepsCase kTwoStepsCases[] = {
    {"AllMineAfterTypingThenAPull", true, true, "theirs 1 mine 2 theirs 3"},
    {"AllTheirsAfterTypingThenAPull", true, false, "theirs 1 mine 2 theirs 3"},
    {"AllMineAfterAPullThenTyping", false, true, "theirs 1 theirs 2 mine 3"},
    {"AllTheirsAfterAPullThenTyping", false, false, "theirs 1 theirs 2", "theirs 1 theirs 2 mine 3"},
};

INSTANTIATE_TEST_SUITE_P(Orders, TwoStepsAfterTheCardTest, ::testing::ValuesIn(kTwoStepsCases),
    namedCase<TwoStepsCase>);

// Cards are dated to the second: two pulls within one second make two cards of one row with the
// same date, and the newer one must still be the one written last.
TEST_F(WrittenAfterTheCardsTest, AllMineWritesTheNewerOfTwoCardsRecordedInOneSecond)
{
    cardOfRound(1);
    clockB->advanceSeconds(3);
    typeOn(b, QStringLiteral("theirs 2"));
    b.sync();
    // A types and syncs again within the second of its last pull.
    typeOn(a, QStringLiteral("mine 2"));
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 2"));
    ASSERT_EQ(openCardsOnA().size(), 2u);

    resolveAllOnA(true, 2);
    expectEverywhere(QStringLiteral("mine 2"));
}

// A polish accepted on a variant writes over the other device's text as typing does.
TEST_F(WrittenAfterTheCardsTest, AllMineKeepsARewriteAcceptedOnAVariant)
{
    const QString id = await(a.variants.createVariant(QStringLiteral("as synced"), kDraft, QStringLiteral("x")));
    a.sync();
    b.sync();
    const auto bodyOn = [&](testing::SecondDevice& device) {
        const auto variant = await(device.variants.getVariantById(id));
        return variant ? variant->body : QStringLiteral("<none>");
    };
    const auto typeVariantOn = [&](testing::SecondDevice& device, const QString& text) {
        VariantsCompanion base;
        base.body = bodyOn(device);
        VariantsCompanion edit;
        edit.body = text;
        ASSERT_TRUE(await(device.variants.saveEdit(id, base, edit)).written);
    };
    tick();
    typeVariantOn(a, QStringLiteral("mine 1"));
    tick();
    typeVariantOn(b, QStringLiteral("theirs 1"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(bodyOn(a), QStringLiteral("theirs 1"));
    ASSERT_EQ(openCardsOnA().size(), 1u);
    tick();
    ASSERT_TRUE(await(a.variants.replaceVariantBody(id, QStringLiteral("theirs 1"), QStringLiteral("Theirs 1, polished."))));

    resolveAllOnA(true, 1);
    expectEverywhere(QStringLiteral("loaded"));
    EXPECT_EQ(bodyOn(a), QStringLiteral("Theirs 1, polished."));
    EXPECT_EQ(bodyOn(b), QStringLiteral("Theirs 1, polished."));
    EXPECT_EQ(store.row(QStringLiteral("variants"), id)->value("text", Json()), Json("Theirs 1, polished."));
}

// B deletes the draft while A's words typed over B's text wait to be pushed: all mine brings
// the draft back with those words, all theirs leaves it deleted everywhere.
class DeletedThereTest : public WrittenAfterTheCardsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeletedThereTest, TheBulkActionKeepsTheNewestOfItsSide)
{
    const bool keepMine = GetParam();
    cardOfRound(1);
    tick();
    typeOn(a, QStringLiteral("theirs 1 mine 2"));
    tick();
    await(b.drafts.deleteDraftById(kDraft));
    b.sync();
    tick();
    a.sync();
    const std::size_t cards = openCardsOnA().size();
    ASSERT_GE(cards, 1u);

    resolveAllOnA(keepMine, cards);
    if (keepMine) {
        // The first card waited for the delete's; "mine 1" is let go for the words typed over it.
        expectEverywhere(QStringLiteral("theirs 1 mine 2"));
        return;
    }
    EXPECT_TRUE(openCardsOnA().empty());
    tick();
    a.sync();
    tick();
    b.sync();
    EXPECT_FALSE(draftOn(a));
    EXPECT_FALSE(draftOn(b));
}

INSTANTIATE_TEST_SUITE_P(Sides, DeletedThereTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "AllMine" : "AllTheirs"); });

// One press on the newer of two cards, then the bulk action on the one left. Pressing the same
// side twice never ends on an older text of it than the press wrote.
struct PressThenBulkCase {
    const char* name;
    bool pressMine;
    bool allMine;
    const char* newest;
    QStringList leftOpen = {};
};

class PressThenBulkTest : public WrittenAfterTheCardsTest, public ::testing::WithParamInterface<PressThenBulkCase> {};

TEST_P(PressThenBulkTest, EndsOnTheNewestTextOfTheBulkSide)
{
    const PressThenBulkCase& c = GetParam();
    cardOfRound(1);
    cardOfRound(2);
    auto cards = openCardsOnA();
    ASSERT_EQ(cards.size(), 2u);
    std::sort(cards.begin(), cards.end(),
        [](const SyncConflict& x, const SyncConflict& y) { return x.detectedAt < y.detectedAt; });
    tick();
    if (c.pressMine)
        await(resolverOnA()->resolveConflictUseLocal(cards.back().id));
    else
        await(resolverOnA()->resolveConflictKeepRemote(cards.back().id));

    resolveAllOnA(c.allMine, 1);
    expectEverywhere(QString::fromLatin1(c.newest), c.leftOpen);
}

const PressThenBulkCase kPressThenBulkCases[] = {
    {"KeepMineThenAllMine", true, true, "mine 2"},
    {"KeepTheirsThenAllTheirs", false, false, "theirs 2"},
    {"KeepMineThenAllTheirs", true, false, "theirs 1"},
    {"KeepTheirsThenAllMine", false, true, "mine 1"},
};

INSTANTIATE_TEST_SUITE_P(Presses, PressThenBulkTest, ::testing::ValuesIn(kPressThenBulkCases),
    namedCase<PressThenBulkCase>);

// The automatic flow writes its text and its instruction over the ones it started from, both
// words written here: where that went over the other device's instruction, all mine keeps it.
TEST_F(WrittenAfterTheCardsTest, AllMineKeepsAnInstructionTheAutomaticFlowWroteOverTheirs)
{
    const auto instructOn = [&](testing::SecondDevice& device, const QString& text) {
        DraftsCompanion base;
        base.polishInstruction = draftOn(device)->polishInstruction;
        DraftsCompanion edit;
        edit.polishInstruction = std::optional<QString>(text);
        ASSERT_TRUE(await(device.drafts.saveEdit(kDraft, base, edit)).written);
    };
    tick();
    instructOn(a, QStringLiteral("shorter"));
    tick();
    instructOn(b, QStringLiteral("warmer"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(draftOn(a)->polishInstruction, QStringLiteral("warmer"));
    ASSERT_EQ(openCardsOnA().size(), 1u);
    tick();
    ASSERT_TRUE(await(a.drafts.replacePolishInstruction(
        kDraft, QStringLiteral("warmer"), QStringLiteral("warmer, for founders"))));

    resolveAllOnA(true, 1);
    expectEverywhere(QStringLiteral("loaded"));
    EXPECT_EQ(draftOn(a)->polishInstruction, QStringLiteral("warmer, for founders"));
    EXPECT_EQ(draftOn(b)->polishInstruction, QStringLiteral("warmer, for founders"));
}

// The sources left out of a polish, chosen again here in the wizard over the other device's
// choice, are this device's newest choice.
TEST_F(WrittenAfterTheCardsTest, AllMineKeepsSourcesLeftOutInTheWizardOverTheirChoice)
{
    const auto leaveOutOn = [&](testing::SecondDevice& device, const QStringList& ids) {
        DraftsCompanion base;
        base.polishExcludedSourceIds = draftOn(device)->polishExcludedSourceIds;
        DraftsCompanion edit;
        edit.polishExcludedSourceIds = ids;
        ASSERT_TRUE(await(device.drafts.saveEdit(kDraft, base, edit)).written);
    };
    tick();
    leaveOutOn(a, {QStringLiteral("s1")});
    tick();
    leaveOutOn(b, {QStringLiteral("s2")});
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(draftOn(a)->polishExcludedSourceIds, QStringList{QStringLiteral("s2")});
    ASSERT_EQ(openCardsOnA().size(), 1u);
    tick();
    await(a.drafts.updatePolishExcludedSourceIds(kDraft, {QStringLiteral("s2"), QStringLiteral("s3")}));

    resolveAllOnA(true, 1);
    expectEverywhere(QStringLiteral("loaded"));
    const QStringList chosen{QStringLiteral("s2"), QStringLiteral("s3")};
    EXPECT_EQ(draftOn(a)->polishExcludedSourceIds, chosen);
    EXPECT_EQ(draftOn(b)->polishExcludedSourceIds, chosen);
}

// A post with a card on its title and a newer one on its title and goal: a press on the newer
// card, words typed over the title, then the bulk action on the card left.
struct PostCase {
    const char* name;
    bool pressMine;
    bool allMine;
    const char* title;
    const char* goal;
    // A's earlier title, replaced by the one kept and on no other card: its card stays open. A's
    // title typed after the cards that the bulk side goes over: on a card of its own.
    QStringList leftOpen = {};
};

class PostTitleAndGoalTest : public ::testing::TestWithParam<PostCase>, protected OneDraftOnTwoDevices {
protected:
    void tickBoth()
    {
        clockA->advanceSeconds(3);
        clockB->advanceSeconds(3);
    }
    std::optional<Post> postOn(testing::SecondDevice& device) { return await(device.posts.getPostById(post)); }
    void typeOn(testing::SecondDevice& device, std::optional<QString> title, std::optional<QString> goal)
    {
        const auto now = postOn(device);
        ASSERT_TRUE(now);
        PostsCompanion base;
        base.title = now->title;
        base.goal = now->goal;
        PostsCompanion edit;
        if (title)
            edit.title = *title;
        if (goal)
            edit.goal = goal;
        ASSERT_TRUE(await(device.posts.saveEdit(post, base, edit)).written);
    }
    void round(std::optional<QString> mineTitle, std::optional<QString> mineGoal, std::optional<QString> theirTitle,
        std::optional<QString> theirGoal)
    {
        tickBoth();
        typeOn(a, mineTitle, mineGoal);
        tickBoth();
        typeOn(b, theirTitle, theirGoal);
        b.sync();
        tickBoth();
        a.sync();
    }
    QString post;
};

TEST_P(PostTitleAndGoalTest, KeepsThePressAndTheNewestOfTheBulkSide)
{
    const PostCase& c = GetParam();
    post = await(a.posts.createPost(NewPost{.title = QStringLiteral("as synced"), .goal = QStringLiteral("reach")}));
    a.sync();
    b.sync();
    round(QStringLiteral("my title 1"), std::nullopt, QStringLiteral("their title 1"), std::nullopt);
    round(QStringLiteral("my title 2"), QStringLiteral("my goal 2"), QStringLiteral("their title 2"),
        QStringLiteral("their goal 2"));
    auto cards = openCardsOnA();
    ASSERT_EQ(cards.size(), 2u);
    std::sort(cards.begin(), cards.end(),
        [](const SyncConflict& x, const SyncConflict& y) { return x.detectedAt < y.detectedAt; });
    tickBoth();
    if (c.pressMine)
        await(resolverOnA()->resolveConflictUseLocal(cards.back().id));
    else
        await(resolverOnA()->resolveConflictKeepRemote(cards.back().id));
    tickBoth();
    typeOn(a, postOn(a)->title + QStringLiteral(" and more"), std::nullopt);

    resolveAllOnA(c.allMine, 1);
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), c.leftOpen);
    tickBoth();
    a.sync();
    tickBoth();
    b.sync();
    for (testing::SecondDevice* device : {&a, &b}) {
        EXPECT_EQ(postOn(*device)->title.toStdString(), c.title);
        EXPECT_EQ(postOn(*device)->goal.value_or(QString()).toStdString(), c.goal);
    }
}

const PostCase kPostCases[] = {
    {"KeepMineThenAllMine", true, true, "my title 2 and more", "my goal 2"},
    // The title typed after the press stays on a card of its own.
    {"KeepMineThenAllTheirs", true, false, "their title 1", "my goal 2", {QStringLiteral("my title 2 and more")}},
    {"KeepTheirsThenAllMine", false, true, "their title 2 and more", "their goal 2"},
    {"KeepTheirsThenAllTheirs", false, false, "their title 2", "their goal 2",
        {QStringLiteral("their title 2 and more")}},
};

INSTANTIATE_TEST_SUITE_P(Presses, PostTitleAndGoalTest, ::testing::ValuesIn(kPostCases),
    namedCase<PostCase>);


// Three cards of one draft, recorded seconds apart or within one second on A, one press on one of
// them, then the bulk action on the two left.
enum class Press { none, oldest, middle, newest };

struct ThreeCardsCase {
    const char* name;
    bool oneSecond;
    Press press;
    bool pressMine;
    bool allMine;
    const char* newest;
    QStringList leftOpen = {};
};

// Presses a card of A's list as the user does, the cards taken oldest first.
class CardsInOrderTest : public WrittenAfterTheCardsTest {
protected:
    // The open cards on A, oldest first.
    std::vector<SyncConflict> cardsInOrder()
    {
        auto cards = openCardsOnA();
        std::sort(cards.begin(), cards.end(),
            [](const SyncConflict& x, const SyncConflict& y) { return syncConflictRecordedBefore(x, y); });
        return cards;
    }
    void press(const SyncConflict& card, bool mine)
    {
        tick();
        if (mine)
            await(resolverOnA()->resolveConflictUseLocal(card.id));
        else
            await(resolverOnA()->resolveConflictKeepRemote(card.id));
    }
};

class ThreeCardsTest : public CardsInOrderTest, public ::testing::WithParamInterface<ThreeCardsCase> {};

TEST_P(ThreeCardsTest, EndsOnTheNewestTextOfTheBulkSide)
{
    const ThreeCardsCase& c = GetParam();
    cardOfRound(1);
    for (int k = 2; k <= 3; ++k) {
        if (!c.oneSecond) {
            cardOfRound(k);
            continue;
        }
        // B a second later each time; A types and syncs within the second of its first pull.
        clockB->advanceSeconds(1);
        typeOn(b, QStringLiteral("theirs %1").arg(k));
        b.sync();
        typeOn(a, QStringLiteral("mine %1").arg(k));
        a.sync();
        ASSERT_EQ(textOn(a), QStringLiteral("theirs %1").arg(k));
    }
    const auto cards = cardsInOrder();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards.front().localPayload.value("canonical_markdown", Json()), Json("mine 1"));
    EXPECT_EQ(cards.back().localPayload.value("canonical_markdown", Json()), Json("mine 3"));
    if (c.press != Press::none)
        press(cards[std::size_t(c.press) - 1], c.pressMine);

    resolveAllOnA(c.allMine, c.press == Press::none ? 3 : 2);
    expectEverywhere(QString::fromLatin1(c.newest), c.leftOpen);
}

const ThreeCardsCase kThreeCardsCases[] = {
    {"AllMine", false, Press::none, false, true, "mine 3"},
    {"AllTheirsInOneSecond", true, Press::none, false, false, "theirs 3"},
    {"AllMineInOneSecond", true, Press::none, false, true, "mine 3"},
    {"TheirsOnTheOldestThenAllMine", false, Press::oldest, false, true, "mine 3"},
    {"MineOnTheMiddleThenAllTheirs", false, Press::middle, true, false, "theirs 3"},
    {"MineOnTheNewestThenAllTheirs", false, Press::newest, true, false, "theirs 2"},
    {"TheirsOnTheNewestThenAllMine", false, Press::newest, false, true, "mine 2"},
    {"MineOnTheNewestThenAllTheirsInOneSecond", true, Press::newest, true, false, "theirs 2"},
    {"TheirsOnTheMiddleThenAllMineInOneSecond", true, Press::middle, false, true, "mine 3"},
    {"MineOnTheMiddleThenAllMineInOneSecond", true, Press::middle, true, true, "mine 3"},
    {"TheirsOnTheNewestThenAllTheirsInOneSecond", true, Press::newest, false, false, "theirs 3"},
};

INSTANTIATE_TEST_SUITE_P(Presses, ThreeCardsTest, ::testing::ValuesIn(kThreeCardsCases),
    namedCase<ThreeCardsCase>);

// A pull while the list is open may record a newer card of the row under the id the list shows
// for the older one, and the list follows a moment later: a single press reaches the card the
// list showed, and the newer card keeps the words it holds.
struct PressAsShownCase {
    const char* name;
    std::int64_t skewA;
    std::int64_t skewB;
    std::int64_t stepA; // A's wall clock set by this between the two cards
    bool keepMine;
};

constexpr PressAsShownCase kPressAsShownCases[] = {
    {"AAheadKeepTheirs", 60, -6, 0, false},
    {"ABehindKeepTheirs", -60, 6, 0, false},
    {"ASetBackKeepMine", 6, -60, -60, true},
    {"ASetAheadKeepTheirs", -6, 60, 60, false},
};

class PressAsShownTest : public ::testing::TestWithParam<PressAsShownCase>, protected OneDraftOnTwoDevices {
protected:
    PressAsShownTest() : OneDraftOnTwoDevices(GetParam().skewA, GetParam().skewB) {}
    void SetUp() override
    {
        // Both devices have heard the account's time before the draft is written.
        a.sync();
        b.sync();
        makeDraft();
    }
    void cardOfRound(int k)
    {
        tick();
        typeOn(a, QStringLiteral("mine %1").arg(k));
        tick();
        typeOn(b, QStringLiteral("theirs %1").arg(k));
        b.sync();
        tick();
        a.sync();
        ASSERT_EQ(textOn(a), QStringLiteral("theirs %1").arg(k));
    }
};

TEST_P(PressAsShownTest, ASinglePressReachesTheCardTheListShowed)
{
    const PressAsShownCase& c = GetParam();
    cardOfRound(1);
    ProviderContainer ref({syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(*a.db))});
    SyncConflictsScreenController::Deps deps;
    deps.resolver = resolverOnA();
    SyncConflictsScreenController controller(ref, std::move(deps));
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 1; }));
    const std::vector<SyncConflictCard> shown = controller.model()->cards();
    ASSERT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 1")});

    wallA->step(c.stepA);
    cardOfRound(2);
    ASSERT_EQ(ownWordsOnOpenCardsOfA(), (QStringList{QStringLiteral("mine 1"), QStringLiteral("mine 2")}));
    // Pressed in the moment before the list follows the pull.
    controller.model()->setRows(shown);
    await(controller.resolveOne(shown.front().conflict.id, c.keepMine));

    // The press writes the newest text of its side, which the newer card shows.
    EXPECT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("mine 2")});
    EXPECT_EQ(textOn(a), c.keepMine ? QStringLiteral("mine 2") : QStringLiteral("theirs 2"));
}

// Words typed after the card that "Keep theirs" writes over come back on a card under the pressed
// card's id: the list shows that card ready to press, not as the one pressed. "Keep mine" keeps
// them in the row: they are the newest of mine.
TEST_P(PressAsShownTest, ACardOfTheWordsAPressWroteOverCanBePressed)
{
    const PressAsShownCase& c = GetParam();
    cardOfRound(1);
    tick();
    typeOn(a, QStringLiteral("theirs 1 mine 2"));
    ProviderContainer ref({syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(*a.db))});
    SyncConflictsScreenController::Deps deps;
    deps.resolver = resolverOnA();
    SyncConflictsScreenController controller(ref, std::move(deps));
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 1; }));
    const QString pressed = controller.model()->cards().front().conflict.id;
    tick();
    await(controller.resolveOne(pressed, c.keepMine));

    if (c.keepMine) {
        EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 mine 2"));
        EXPECT_TRUE(openCardsOnA().empty());
        EXPECT_TRUE(waitUntil([&] { return controller.model()->cards().empty(); }, 5000));
        return;
    }
    ASSERT_EQ(ownWordsOnOpenCardsOfA(), QStringList{QStringLiteral("theirs 1 mine 2")});
    EXPECT_TRUE(waitUntil([&] {
        const auto& cards = controller.model()->cards();
        return cards.size() == 1 && !controller.model()->cardState(cards.front().conflict.id).busy;
    }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Clocks, PressAsShownTest, ::testing::ValuesIn(kPressAsShownCases),
    namedCase<PressAsShownCase>);

// B's newer words reach A cleanly after the card; a few seconds later the user keeps theirs on
// the card, which shows B's earlier text: B's newest words are what the press keeps, everywhere,
// and no card holds B's two texts.
TEST_F(WrittenAfterTheCardsTest, KeepTheirsSoonAfterTheirNewerWordsArrivedKeepsTheirNewestWords)
{
    cardOfRound(1);
    tick();
    typeOn(b, QStringLiteral("theirs 1 theirs 2"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 1 theirs 2"));
    const auto cards = openCardsOnA();
    ASSERT_EQ(cards.size(), 1u);
    clockA->advanceSeconds(1);
    await(resolverOnA()->resolveConflictKeepRemote(cards.front().id));
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 1 theirs 2"));

    expectEverywhere(QStringLiteral("theirs 1 theirs 2"));
    tick();
    a.sync();
    EXPECT_EQ(textOn(a), QStringLiteral("theirs 1 theirs 2"));
    EXPECT_TRUE(openCardsOnA().empty());
}

// B's newer text reached A cleanly beside a card about another column, whose other side held it.
// Keep mine on the text's card writes over B's newer text: the other card, settled first or
// open, was not about the text, so the text stays offered on a card of its own, after the syncs
// too, while B and the account take the press.
class KeepMineOverTheirNewerTextTest : public WrittenAfterTheCardsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeepMineOverTheirNewerTextTest, KeepsItOnACard)
{
    const bool settleTheOtherFirst = GetParam();
    cardOfRound(1);
    tick();
    typeOn(a, QStringLiteral("theirs 1"), QStringLiteral("my readers"));
    tick();
    typeOn(b, QStringLiteral("theirs 1 theirs 2"), QStringLiteral("their readers"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 1 theirs 2"));
    const auto cards = openCardsOnA();
    ASSERT_EQ(cards.size(), 2u);
    // Each card lists the columns it is about alone.
    const auto cardAbout = [&](const char* column) {
        return std::find_if(
            cards.begin(), cards.end(), [&](const SyncConflict& card) { return card.localPayload.contains(column); });
    };
    ASSERT_NE(cardAbout("audience"), cards.end());
    ASSERT_NE(cardAbout("canonical_markdown"), cards.end());
    if (settleTheOtherFirst) {
        tick();
        await(resolverOnA()->resolveConflictKeepRemote(cardAbout("audience")->id));
    }
    tick();
    await(resolverOnA()->resolveConflictUseLocal(cardAbout("canonical_markdown")->id));
    ASSERT_EQ(textOn(a), QStringLiteral("mine 1"));

    // The new card's own side is the row as the press left it.
    expectEverywhere(QStringLiteral("mine 1"),
        settleTheOtherFirst ? QStringList{QStringLiteral("mine 1")}
                            : QStringList{QStringLiteral("mine 1"), QStringLiteral("my readers")});
    const auto left = openCardsOnA();
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const SyncConflict& card) {
        return card.remotePayload.value("canonical_markdown", Json()) == Json("theirs 1 theirs 2") &&
            card.localPayload.value("canonical_markdown", Json()) == Json("mine 1");
    }));
}

INSTANTIATE_TEST_SUITE_P(OtherCard, KeepMineOverTheirNewerTextTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "SettledFirst" : "Open"); });

// B deletes the draft after it took A's words typed over its own: the cards end with the row,
// and no device brings it back.
TEST_F(WrittenAfterTheCardsTest, TheOtherDeviceDeletingTheDraftAfterTheMarksEndsItEverywhere)
{
    cardOfRound(1);
    cardOfRound(2);
    tick();
    typeOn(a, QStringLiteral("theirs 2 mine 3"));
    a.sync();
    tick();
    b.sync();
    ASSERT_EQ(textOn(b), QStringLiteral("theirs 2 mine 3"));
    tick();
    await(b.drafts.deleteDraftById(kDraft));
    b.sync();
    tick();
    a.sync();
    EXPECT_TRUE(openCardsOnA().empty());
    tick();
    a.sync();
    tick();
    b.sync();
    EXPECT_FALSE(draftOn(a));
    EXPECT_FALSE(draftOn(b));
    EXPECT_FALSE(store.row(QStringLiteral("drafts"), kDraft));
}

// A's clock is set back (a time server corrects it) between two cards of one draft. Keep theirs
// on the card recorded later replaces the words A typed before it, as it does with a steady clock:
// all mine on the card left writes that card's side.
TEST_F(WrittenAfterTheCardsTest, AfterTheClockWasSetBackKeepTheirsOnTheLaterCardStillReplacesMyNewerWords)
{
    cardOfRound(1);
    clockA->advanceSeconds(-60);
    cardOfRound(2);
    const auto cards = openCardsOnA();
    ASSERT_EQ(cards.size(), 2u);
    const auto later = std::find_if(cards.begin(), cards.end(), [](const SyncConflict& card) {
        return card.localPayload.value("canonical_markdown", Json()) == Json("mine 2");
    });
    ASSERT_NE(later, cards.end());
    tick();
    await(resolverOnA()->resolveConflictKeepRemote(later->id));
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 2"));

    resolveAllOnA(true, 1);
    expectEverywhere(QStringLiteral("mine 1"));
}

// Single presses on three cards in turn, words typed between them: every device ends on what the
// last press wrote.
struct PressesInTurnCase {
    const char* name;
    // Card (0 oldest) and side of each press, in turn; words typed on A after the first.
    std::vector<std::pair<int, bool>> presses;
    const char* last;
    // Words typed after the cards that a later press wrote over: they stay on a card of their own.
    QStringList leftOpen;
};

class PressesInTurnTest : public CardsInOrderTest, public ::testing::WithParamInterface<PressesInTurnCase> {};

TEST_P(PressesInTurnTest, EndsOnTheLastPress)
{
    const auto& c = GetParam();
    for (int k = 1; k <= 3; ++k)
        cardOfRound(k);
    const auto cards = cardsInOrder();
    ASSERT_EQ(cards.size(), 3u);
    bool first = true;
    for (const auto& [card, mine] : c.presses) {
        press(cards[std::size_t(card)], mine);
        if (first) {
            tick();
            typeOn(a, textOn(a) + QStringLiteral(" typed"));
            first = false;
        }
    }
    EXPECT_EQ(openCardsOnA().size(), std::size_t(c.leftOpen.size()));
    expectEverywhere(QString::fromLatin1(c.last), c.leftOpen);
}

const PressesInTurnCase kPressesInTurnCases[] = {
    // "Keep theirs" on the middle card puts the typed words on a card of their own, against B's text
    // the user chose there; "Keep mine" on the oldest then writes those words, my newest, and their
    // card stays open for B's text.
    {"NewestMiddleOldest", {{2, true}, {1, false}, {0, true}}, "mine 3 typed", {QStringLiteral("mine 3 typed")}},
    {"OldestNewestMiddle", {{0, false}, {2, true}, {1, false}}, "theirs 2", {QStringLiteral("theirs 3 typed")}},
    // Every "Keep mine" after the typing keeps the typed words, my newest.
    {"NewestOldestMiddle", {{2, false}, {0, true}, {1, true}}, "theirs 3 typed", {}},
    // The typed words follow the newest card's side, where "Keep theirs" lets them go as it shows them.
    {"MiddleOldestNewest", {{1, true}, {0, false}, {2, false}}, "theirs 3", {}},
};

INSTANTIATE_TEST_SUITE_P(Orders, PressesInTurnTest, ::testing::ValuesIn(kPressesInTurnCases),
    namedCase<PressesInTurnCase>);


// The draft page on A was opened before the pull that took B's words: the user saves over what
// the page showed, A's own words. The card shows those words as mine; the bulk actions keep
// them or B's words, and B's later words after them.
class SavedFromAnOlderPageTest : public WrittenAfterTheCardsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SavedFromAnOlderPageTest, TheBulkActionKeepsTheNewestTextOfItsSide)
{
    const bool allMine = GetParam();
    tick();
    typeOn(a, QStringLiteral("mine 1"));
    tick();
    typeOn(b, QStringLiteral("theirs 1"));
    b.sync();
    tick();
    a.sync();
    ASSERT_EQ(textOn(a), QStringLiteral("theirs 1"));
    tick();
    DraftsCompanion shown;
    shown.canonicalMarkdown = QStringLiteral("mine 1");
    DraftsCompanion edit;
    edit.canonicalMarkdown = QStringLiteral("mine 1 more");
    await(a.drafts.saveEdit(kDraft, shown, edit));
    tick();
    typeOn(b, QStringLiteral("theirs 1 theirs 2"));
    b.sync();
    tick();
    a.sync();
    const std::size_t cards = openCardsOnA().size();
    ASSERT_GE(cards, 1u);

    resolveAllOnA(allMine, cards);
    expectEverywhere(allMine ? QStringLiteral("mine 1 more") : QStringLiteral("theirs 1 theirs 2"));
}

INSTANTIATE_TEST_SUITE_P(Sides, SavedFromAnOlderPageTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "AllMine" : "AllTheirs"); });


// The local table of newer texts is damaged between two steps after the card: it is made anew
// and said, and the step after the damage is still kept.
TEST_F(WrittenAfterTheCardsTest, AllMineKeepsWordsTypedAfterTheNewerTextsWereDamaged)
{
    cardOfRound(1);
    tick();
    typeOn(a, QStringLiteral("theirs 1 mine 2"));
    await(a.db->transaction([](DbTx& tx) {
        tx.customStatement(QStringLiteral("DROP TABLE IF EXISTS sync_conflict_moved_on"));
        tx.customStatement(QStringLiteral("CREATE TABLE sync_conflict_moved_on (id TEXT, field TEXT, side TEXT)"));
    }));
    testing::DiagnosticCapture console;
    tick();
    typeOn(a, QStringLiteral("theirs 1 mine 2 mine 3"));
    EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.conflict_moved_on.rebuilt")).size(), 1u);

    resolveAllOnA(true, 1);
    expectEverywhere(QStringLiteral("theirs 1 mine 2 mine 3"));
}

// Fifteen cards, the row moving on after each by one side in turn; the bulk action ends on the
// last step's text of its side.
class ManyCardsTest : public WrittenAfterTheCardsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ManyCardsTest, EndsOnTheNewestTextOfTheBulkSide)
{
    const bool allMine = GetParam();
    constexpr int kCards = 15;
    for (int k = 1; k <= kCards; ++k) {
        cardOfRound(k);
        tick();
        if (k % 2 == 1) {
            typeOn(a, QStringLiteral("theirs %1 mine").arg(k));
            a.sync();
            tick();
            b.sync();
        } else {
            typeOn(b, QStringLiteral("theirs %1 theirs").arg(k));
            b.sync();
            tick();
            a.sync();
        }
    }
    ASSERT_EQ(openCardsOnA().size(), std::size_t(kCards));

    // All mine: each "mine k" is let go for the words typed over it later. All theirs: the words
    // typed here last go on a card of their own.
    QStringList leftOpen;
    EXPECT_EQ(resolveAllOnA(allMine, kCards), QStringList{bulkResolveOutcome(kCards, QString(), false)});
    if (!allMine)
        leftOpen.append(QStringLiteral("theirs 15 mine"));
    // Each press goes out after the version its card shows, not after the press before it: one
    // stamped seconds ahead of the clock would pass for written after the other device's next words.
    EXPECT_LE(draftOn(a)->updatedAt, clockA->now().plusSeconds(1));
    expectEverywhere(allMine ? QStringLiteral("theirs 15 mine") : QStringLiteral("theirs 15"), leftOpen);
}

INSTANTIATE_TEST_SUITE_P(Sides, ManyCardsTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "AllMine" : "AllTheirs"); });

// A pull while the bulk dialog is open records a newer card of the row it counted, which takes
// that card's id: the press settles the card the dialog counted, and the newer one stays open
// with its words. B's clock runs seconds or a minute apart from A's, either way.
struct ArrivingCardCase {
    bool allMine;
    int bClockAheadSeconds;
    // What A's row holds after the press: the newest text of the side pressed on the first card.
    const char* rowAfter;
};

class CardArrivingDuringTheDialogTest : public WrittenAfterTheCardsTest,
                                        public ::testing::WithParamInterface<ArrivingCardCase> {};

TEST_P(CardArrivingDuringTheDialogTest, StaysOpenAndTheCountedCardIsSettled)
{
    const ArrivingCardCase& c = GetParam();
    clockB->advanceSeconds(c.bClockAheadSeconds);
    cardOfRound(1);
    ProviderContainer ref({syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(*a.db))});
    QStringList messages;
    QStringList asked;
    SyncConflictsScreenController::Deps deps;
    deps.resolver = resolverOnA();
    deps.showMessage = [&messages](const QString& text) { messages.append(text); };
    deps.confirm = [&](QString title, QString) -> Task<bool> {
        asked.append(title);
        // While the dialog waits for the user, the next round's pull brings a newer card.
        cardOfRound(2);
        co_return true;
    };
    SyncConflictsScreenController controller(ref, std::move(deps));
    ASSERT_TRUE(waitUntil([&] { return controller.model()->rowCount() == 1; }));
    tick();
    await(controller.resolveAll(c.allMine));

    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().contains(QLatin1Char('1'))) << asked.front().toStdString();
    EXPECT_EQ(messages, QStringList{bulkResolveOutcome(1, QString(), false)});
    auto open = openCardsOnA();
    ASSERT_EQ(open.size(), 1u);
    std::sort(open.begin(), open.end(),
        [](const SyncConflict& x, const SyncConflict& y) { return syncConflictRecordedBefore(x, y); });
    EXPECT_EQ(open.back().remotePayload.value("canonical_markdown", Json()), Json("theirs 2"));
    EXPECT_EQ(open.back().localPayload.value("canonical_markdown", Json()), Json("mine 2"));
    EXPECT_EQ(textOn(a), QString::fromLatin1(c.rowAfter));
    EXPECT_TRUE(waitUntil([&] { return std::size_t(controller.model()->rowCount()) == open.size(); }))
        << "the page shows the newer card";
}

const ArrivingCardCase kArrivingCardCases[] = {
    {true, 2, "mine 2"},
    {false, 2, "theirs 2"},
    {true, -2, "mine 2"},
    {false, -2, "theirs 2"},
    {true, 60, "mine 2"},
    {false, 60, "theirs 2"},
};

INSTANTIATE_TEST_SUITE_P(Clocks, CardArrivingDuringTheDialogTest, ::testing::ValuesIn(kArrivingCardCases),
    [](const ::testing::TestParamInfo<ArrivingCardCase>& info) {
        const int ahead = info.param.bClockAheadSeconds;
        return std::string(info.param.allMine ? "AllMine" : "AllTheirs") + (ahead < 0 ? "BBehind" : "BAhead") +
            std::to_string(ahead < 0 ? -ahead : ahead) + "s";
    });

} // namespace
} // namespace corvanta
