/*
 * Plays one draft through two devices against a fake store and reads back where its text ended.
 * Requests pass the two routes set up in routeRequests(), which can drop them or hold back one
 * pull that is already answered. loadDraft() must come first, since it sets the draftId by which
 * the typing and row-reading helpers find the draft. raceInOneColumn() builds on these helpers to
 * make two edits collide, and clockCases() lists combinations of store rules and clock skew.
 */
#include "support/one_draft_two_devices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvanta::testing {

OneDraftOnTwoDevices::OneDraftOnTwoDevices(FakeSyncStore::Listing listing, FakeSyncStore::StalePushRule rule)
{
    store.setListing(listing);
    store.setStalePushRule(rule);
    // The routes come last, so that no request can reach the store before its listing and push
    // rule are set.
    routeRequests();
}

OneDraftOnTwoDevices::OneDraftOnTwoDevices(
    FakeSyncStore::Listing listing, FakeSyncStore::StalePushRule rule, std::int64_t skewA, std::int64_t skewB)
    : DevicesOnManualClocks(skewA, skewB)
{
    store.setListing(listing);
    store.setStalePushRule(rule);
    routeRequests();
}

void OneDraftOnTwoDevices::routeRequests()
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [this](const RecordedRequest& r) {
        if (cutOff)
            return FakeResponse::dropped();
        // Answered before the hold, so the held pull lacks whatever is pushed while it waits.
        FakeResponse answer = store.handleChanges(r);
        // exchange() lets a single pull take the hold: when the other device syncs in the
        // meantime, its pull finds the flag cleared and passes straight through.
        if (holdNextPull_.exchange(false)) {
            std::unique_lock lock(mutex_);
            pullHeld_ = true;
            // Waiting gives up mutex_, so the test can see pullHeld_ and set released_. The
            // predicate also covers a release that came before the wait, and after 60 seconds the
            // answer goes out anyway.
            changed_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
        }
        return answer;
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
        [this](const RecordedRequest& r) { return cutOff ? FakeResponse::dropped() : store.handlePush(r); });
}

void OneDraftOnTwoDevices::loadDraft(const std::optional<QString>& instruction)
{
    draftId = await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt));
    if (instruction)
        await(a.drafts.updatePolishInstruction(draftId, instruction));
    a.sync();
    b.sync();
    a.sync();
}

void OneDraftOnTwoDevices::syncBAround(const std::function<void()>& meanwhile)
{
    (void)holdFirstPullOf<SyncSummary>([&] { return b.service->syncNow(); }, meanwhile);
}

void OneDraftOnTwoDevices::typeOn(SecondDevice& device, const QString& text)
{
    // Both sides carry the text column alone. The shown side is read from the row right now, so
    // the save starts from what the device holds at this moment.
    DraftsCompanion shown;
    shown.canonicalMarkdown = textOn(device);
    DraftsCompanion typed;
    typed.canonicalMarkdown = text;
    (void)await(device.drafts.saveEdit(draftId, shown, typed));
}

void OneDraftOnTwoDevices::instructOn(SecondDevice& device, const QString& text)
{
    DraftsCompanion shown;
    // The draft has to be on this device already, as its row is read here without the fallback
    // that instructionOn() has.
    shown.polishInstruction = await(device.drafts.getDraftById(draftId))->polishInstruction;
    DraftsCompanion typed;
    typed.polishInstruction = text;
    (void)await(device.drafts.saveEdit(draftId, shown, typed));
}

QString OneDraftOnTwoDevices::textOn(SecondDevice& device)
{
    const auto draft = await(device.drafts.getDraftById(draftId));
    return draft ? draft->canonicalMarkdown : QStringLiteral("<none>");
}

QString OneDraftOnTwoDevices::instructionOn(SecondDevice& device)
{
    const auto draft = await(device.drafts.getDraftById(draftId));
    return draft && draft->polishInstruction ? *draft->polishInstruction : QStringLiteral("<null>");
}

QString OneDraftOnTwoDevices::onBackend(const char* column) const
{
    const auto row = store.row(QStringLiteral("drafts"), draftId);
    return sideText(row ? *row : Json(), column);
}

QStringList OneDraftOnTwoDevices::cardTextsOn(SecondDevice& device)
{
    std::vector<SyncConflict> open = await(device.db->run(
        [](DbTx& tx) { return tx.select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))); }));
    // The query asks for no order; without the sort two equal sets of cards could compare as
    // different outcomes.
    std::sort(open.begin(), open.end(), syncConflictRecordedBefore);
    QStringList out;
    for (const SyncConflict& c : open)
        out << sideText(c.localPayload) + QStringLiteral(" | ") + sideText(c.remotePayload);
    return out;
}

bool OneDraftOnTwoDevices::onDevice(SecondDevice& device, const QString& text)
{
    if (textOn(device) == text)
        return true;
    // A side must equal the text as a whole. The text must not contain " | " itself, or the split
    // would cut it apart and it would not be found.
    for (const QString& card : cardTextsOn(device)) {
        if (card.split(QStringLiteral(" | ")).contains(text))
            return true;
    }
    return false;
}

std::vector<SyncConflictCard> OneDraftOnTwoDevices::cardFacesOn(SecondDevice& device)
{
    return await(device.db->run([](DbTx& tx) { return openSyncConflictCardFaces(tx); }));
}

QString OneDraftOnTwoDevices::sideText(const Json& side, const char* column)
{
    // The column is looked up in an object only; any other kind of side ends as "<null>", and so
    // does a column that is absent or holds no string.
    const Json value = side.is_object() ? side.value(column, Json()) : Json();
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QStringLiteral("<null>");
}

bool OneDraftOnTwoDevices::onACardOf(SecondDevice& device, const QString& text, const char* column)
{
    for (const SyncConflictCard& card : cardFacesOn(device)) {
        if (sideText(card.conflict.localPayload, column) == text ||
            sideText(card.conflict.remotePayload, column) == text)
            return true;
    }
    return false;
}

void PrintTo(const DraftOutcome& o, std::ostream* os)
{
    *os << "A " << o.rowA.toStdString() << " [" << o.cardsA.join(QStringLiteral("; ")).toStdString() << "], B "
        << o.rowB.toStdString() << " [" << o.cardsB.join(QStringLiteral("; ")).toStdString() << "], account "
        << o.account.toStdString();
}

DraftOutcome outcomeOf(OneDraftOnTwoDevices& d)
{
    // The values are matched by position: both rows, the account, then both card lists. Two
    // swapped rows would still compile.
    return DraftOutcome{d.textOn(d.a), d.textOn(d.b), d.onBackend(), d.cardTextsOn(d.a), d.cardTextsOn(d.b)};
}

DraftOutcome raceInOneColumn(OneDraftOnTwoDevices& d)
{
    const QString wordsA = QStringLiteral("A's words");
    const QString wordsB = QStringLiteral("B's words");
    d.pass(1);
    d.typeOn(d.a, wordsA);
    d.typeOn(d.b, wordsB);
    d.pass(1);
    d.syncBAround([&] { d.a.sync(); });
    // A syncs before B in both rounds, so what B sends in the first still reaches A's run in the
    // second.
    for (int round = 0; round < 2; ++round) {
        d.pass(1);
        d.a.sync();
        d.pass(1);
        d.b.sync();
    }
    // EXPECT rather than ASSERT: the function returns a value, which ASSERT does not allow, and
    // the caller still gets the outcome after a failure.
    EXPECT_TRUE(d.onDevice(d.a, wordsA) || d.onDevice(d.b, wordsA)) << "A's words are on no device";
    EXPECT_TRUE(d.onDevice(d.a, wordsB) || d.onDevice(d.b, wordsB)) << "B's words are on no device";
    return outcomeOf(d);
}

std::string clockCaseName(const ClockCase& c)
{
    // The sign becomes a word, since gtest test names take no minus: latestOfEachRow,
    // keepNewerStamp and -6 give "LatestOnly_NewerStampWins_B6sBehind".
    const std::string skew = c.skewB == 0 ? "Equal"
        : c.skewB > 0                     ? "B" + std::to_string(c.skewB) + "sAhead"
                                          : "B" + std::to_string(-c.skewB) + "sBehind";
    return std::string(c.listing == FakeSyncStore::Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == FakeSyncStore::StalePushRule::keepLastPush ? "_LastPushWins_" : "_NewerStampWins_") + skew;
}

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << clockCaseName(c);
}

std::vector<ClockCase> clockCases()
{
    // The skew changes fastest: 2 listings x 2 rules x 5 skews make 20 cases, beginning with
    // latestOfEachRow, keepLastPush and 0.
    std::vector<ClockCase> cases;
    for (const auto listing : {FakeSyncStore::Listing::latestOfEachRow, FakeSyncStore::Listing::everyChange})
        for (const auto rule :
            {FakeSyncStore::StalePushRule::keepLastPush, FakeSyncStore::StalePushRule::keepNewerStamp})
            for (const std::int64_t skew : {0, 6, 60, -6, -60})
                cases.push_back({listing, rule, skew});
    return cases;
}

} // namespace corvanta::testing
