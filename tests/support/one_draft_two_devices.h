#pragma once

#include "data/sync/sync_conflict_resolver.h"
#include "support/devices_on_manual_clocks.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanta::testing {

// Two devices on manual clocks and one draft they both edit. A run's pull can be held once
// answered while the test goes on (another device's push lands meanwhile), and every request
// fails while `cutOff` is set (the device that syncs then is offline).
class OneDraftOnTwoDevices : public DevicesOnManualClocks {
public:
    // The backend dates no answer: each device's account time is its own clock.
    OneDraftOnTwoDevices(FakeSyncStore::Listing listing, FakeSyncStore::StalePushRule rule);
    // The backend dates its answers, and the devices' clocks are `skewA` / `skewB` seconds ahead
    // of its clock (behind when negative).
    OneDraftOnTwoDevices(
        FakeSyncStore::Listing listing, FakeSyncStore::StalePushRule rule, std::int64_t skewA, std::int64_t skewB);

    // The draft written on A and synced to both; A then holds it in the form the account keeps.
    void loadDraft(const std::optional<QString>& instruction = std::nullopt);

    // `started` begins a run whose first pull is answered and then held while `meanwhile` runs;
    // then the run goes on to its end.
    template <typename T>
    T holdFirstPullOf(const std::function<Task<T>()>& started, const std::function<void()>& meanwhile)
    {
        holdNextPull_ = true;
        Task<T> run = started();
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex_);
            return pullHeld_;
        })) << "the run has asked for its pull";
        meanwhile();
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        auto cleanup = qScopeGuard([&] {
            std::lock_guard lock(mutex_);
            pullHeld_ = released_ = false;
        });
        return await(std::move(run));
    }
    // B's run pulls, `meanwhile` runs, then B applies what it pulled and pushes: B's version is
    // written without what landed meanwhile.
    void syncBAround(const std::function<void()>& meanwhile);

    // As a page saves typed words, over the text (or the polish instruction) it shows.
    void typeOn(SecondDevice& device, const QString& text);
    void instructOn(SecondDevice& device, const QString& text);
    QString textOn(SecondDevice& device);
    QString instructionOn(SecondDevice& device);
    QString onBackend(const char* column = "canonical_markdown") const;

    // The device's open cards as recorded, "mine | theirs" of the text, oldest first.
    static QStringList cardTextsOn(SecondDevice& device);
    // Whether `text` is in the device's row or on a side of one of its open cards as recorded.
    bool onDevice(SecondDevice& device, const QString& text);
    // The device's open cards as the conflicts page shows them (only the columns in dispute).
    static std::vector<SyncConflictCard> cardFacesOn(SecondDevice& device);
    static QString sideText(const Json& side, const char* column = "canonical_markdown");
    // Whether `text` is on a side of one of the cards the conflicts page shows on `device`.
    bool onACardOf(SecondDevice& device, const QString& text, const char* column = "canonical_markdown");

    QString draftId;
    std::atomic<bool> cutOff = false;

private:
    void routeRequests();

    std::atomic<bool> holdNextPull_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pullHeld_ = false;
    bool released_ = false;
};

// Where the text ended: each device's row and its cards, and the account's row.
struct DraftOutcome {
    QString rowA;
    QString rowB;
    QString account;
    QStringList cardsA;
    QStringList cardsB;
    friend bool operator==(const DraftOutcome&, const DraftOutcome&) = default;
};

void PrintTo(const DraftOutcome& o, std::ostream* os);
DraftOutcome outcomeOf(OneDraftOnTwoDevices& d);
// Both type over the text in the same second ("A's words", "B's words"); B's run pulls, A's push
// lands, and B's run pushes B's words, written without A's. Then both sync at a user's pace. Each
// one's words must end in a row or on an open card of some device.
DraftOutcome raceInOneColumn(OneDraftOnTwoDevices& d);

// A backend's listing and stale-push rule, and B's clock against the backend's.
struct ClockCase {
    FakeSyncStore::Listing listing;
    FakeSyncStore::StalePushRule rule;
    // B's clock minus the backend's, in seconds.
    std::int64_t skewB;
};

// "LatestOnly_LastPushWins_B6sAhead" and the like.
std::string clockCaseName(const ClockCase& c);
void PrintTo(const ClockCase& c, std::ostream* os);
// Both listings, both rules, and B's clock equal, 6 s and 60 s ahead, 6 s and 60 s behind.
std::vector<ClockCase> clockCases();

} // namespace corvanta::testing
