/*
 * Checks what the sync page says and when it changes its mind: the relative stamps, the summary
 * line, the state of a run, the count of open conflicts, the database folder warning and the note
 * on lost records. A controller is built here from a ProviderContainer, a coroutine that stands
 * for the sync run and a ManualClock, so neither a real sync nor the time of day decides a result.
 * State reaches the controller through provider values, and the tests read it back through its
 * getters and count its signals. Where signals are counted, the connection is made after
 * construction, so what the constructor emits is not in the count.
 */
#include "operations/system_sync_controller.h"

#include "core/exception.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/repos/stream_providers.h"
#include "data/sync/local_sync_tables.h"
#include "support/async_helpers.h"
#include "support/scoped_time_zone.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {
constexpr std::int64_t kSyncNow = 1'709'294'400; // 2024-03-01T12:00:00Z

using ConflictsValue = AsyncValue<std::vector<SyncConflict>>;

// A registry whose open conflicts the test delivers by hand.
ProviderContainer conflictsRegistry()
{
    // The provider starts at loading and stays there until a test puts a value in with setRaw.
    return ProviderContainer(std::vector<Override>{
        Override{&openSyncConflictsStreamProvider, [](Ref&) { return std::any(ConflictsValue::loading()); }}});
}

// The ids run from c0 upwards, so the entries differ from one another; the other fields keep their
// defaults. A count of 0 gives an empty list.
std::vector<SyncConflict> openConflicts(int count)
{
    std::vector<SyncConflict> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)].id = QStringLiteral("c%1").arg(i);
    return out;
}

// For tests that need a controller but start no run.
Task<SyncSummary> noSync()
{
    co_return SyncSummary{};
}
} // namespace

TEST(SystemSyncStampTest, RelativeStamps)
{
    // Stamps of a week or more show a calendar day, which depends on the zone. Seven days before
    // noon on March 1 is Feb 23 in UTC, but already Feb 24 in a zone thirteen hours ahead.
    ScopedTimeZone zone("UTC");
    const Instant now = Instant::fromSeconds(kSyncNow);
    // Units are cut, not rounded: 3,599 seconds read as 59m, and 6 days 23 hours as 6d. From seven
    // days on the stamp is a date. An age of -5, a moment ahead of the clock, reads as just now.
    const struct {
        std::int64_t secondsAgo;
        const char* stamp;
    } cases[] = {
        {-5, "just now"},
        {29, "just now"},
        {30, "30s ago"},
        {59, "59s ago"},
        {60, "1m ago"},
        {59 * 60 + 59, "59m ago"},
        {23 * 3600 + 59 * 60, "23h ago"},
        {24 * 3600, "1d ago"},
        {6 * 86400 + 23 * 3600, "6d ago"},
        {7 * 86400, "Feb 23"},
        {30 * 86400, "Jan 31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemSyncStamp(now, Instant::fromSeconds(kSyncNow - c.secondsAgo)), c.stamp) << c.secondsAgo;
}

TEST(SystemSyncStampTest, SummaryAndConflictTexts)
{
    SyncSummary summary;
    // The pushed fields differ, so leaving one out changes the sum: 1 + 2 + 3 + 4 + 5 = 15. The
    // two fields set to 100 would stand out at once if they were counted, as 115 pushed or 102
    // pulled.
    summary.pushedPosts = 1;
    summary.pushedDrafts = 2;
    summary.pushedVariants = 3;
    summary.pushedSourceItems = 4;
    summary.pushedScheduledPosts = 5;
    summary.pushedProjects = 100; // not part of the line
    summary.pulledPosts = 1;
    summary.pulledScheduledPosts = 1;
    summary.pulledPublishLogs = 100;
    summary.detectedConflicts = 7;
    EXPECT_EQ(systemSyncSummaryText(summary), QString::fromUtf8("Pushed 15 · Pulled 2"));
    EXPECT_EQ(syncConflictsSubtitle(0), "All clean.");
    EXPECT_EQ(syncConflictsSubtitle(1), QString::fromUtf8("1 open · needs review"));
}

TEST(SystemSyncControllerTest, FailureKeepsThePreviousSummaryAndASecondPressIsIgnored)
{
    auto clock = std::make_shared<ManualClock>(Instant::fromSeconds(kSyncNow));
    // The sync coroutine captures these switches by reference, so the test changes how the next
    // run behaves by setting them. They are declared before the controller and therefore outlive
    // it.
    int runs = 0;
    bool fail = false;
    bool hold = false;
    SyncSummary answer;
    answer.pulledPosts = 2;
    ProviderContainer ref = conflictsRegistry();
    SystemSyncController controller(
        ref,
        [&]() -> Task<SyncSummary> {
            // Counted before the wait, so a run that is still held already shows in the number.
            ++runs;
            // The short sleeps suspend the coroutine instead of blocking the thread. That lets
            // runDetached return while the run is still under way.
            while (hold) {
                auto nap = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await std::move(nap);
            }
            // Read after the hold ends, so the outcome of a held run is settled when it is let go.
            if (fail)
                throw AppException(QStringLiteral("push refused"));
            co_return answer;
        },
        clock);
    EXPECT_EQ(controller.pill(), SystemSyncController::Pill::none);
    EXPECT_EQ(controller.lastRunText(), "");

    fail = true;
    await(controller.runSync());
    EXPECT_EQ(controller.pill(), SystemSyncController::Pill::failed);
    // No run has succeeded yet, so there is no older summary to keep.
    EXPECT_FALSE(controller.summary());
    EXPECT_EQ(controller.error(), "Exception: push refused");

    fail = false;
    await(controller.runSync());
    EXPECT_EQ(controller.pill(), SystemSyncController::Pill::ok);
    // A good run clears the error the failed one left behind.
    EXPECT_EQ(controller.error(), std::nullopt);
    EXPECT_EQ(controller.summary(), answer);

    // The text follows the clock when it is asked for; no new run is needed to go from just now to
    // 45s ago.
    clock->advanceSeconds(45);
    EXPECT_EQ(controller.lastRunText(), "Last run 45s ago");
    fail = true;
    hold = true;
    // This third run stays in the hold loop, so the controller is still syncing when the call
    // returns.
    runDetached(controller.runSync());
    EXPECT_TRUE(controller.isSyncing());
    // Has to finish although hold is still set: had it started a run of its own, the wait would
    // not end and the count would be 4.
    await(controller.runSync()); // ignored while the first run goes on
    EXPECT_EQ(runs, 3);
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return !controller.isSyncing(); }));
    EXPECT_EQ(controller.pill(), SystemSyncController::Pill::failed);
    EXPECT_EQ(controller.summary(), answer) << "a failed run keeps the older summary";
    // The failed run moves the stamp too. Without that the text would still say 45s ago.
    EXPECT_EQ(controller.lastRunText(), "Last run just now");
}

TEST(SystemSyncControllerTest, FollowsTheOpenConflictsWithoutAPage)
{
    ProviderContainer ref = conflictsRegistry();
    int syncRedraws = 0;
    SystemSyncController controller(ref, noSync, std::make_shared<ManualClock>(Instant::fromSeconds(kSyncNow)));
    int notices = 0;
    QObject::connect(&controller, &SystemSyncController::openConflictCountChanged, [&] { ++notices; });
    QObject::connect(&controller, &SystemSyncController::changed, [&] { ++syncRedraws; });
    EXPECT_EQ(controller.openConflictCount(), 0) << "loading";

    // The counts go 0, 2, 1, 0, 3, 0. No step repeats the number before it, so each one owes
    // exactly one notice. A failed list counts as 0, like one that is loading.
    const struct {
        const char* name;
        ConflictsValue value;
        int count;
    } steps[] = {
        {"two arrive", ConflictsValue::data(openConflicts(2)), 2},
        {"one resolved", ConflictsValue::data(openConflicts(1)), 1},
        {"the list fails", ConflictsValue::error(std::make_exception_ptr(StateError(QStringLiteral("disk")))), 0},
        {"three again", ConflictsValue::data(openConflicts(3)), 3},
        {"all resolved", ConflictsValue::data({}), 0},
    };
    int expectedNotices = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // A std::any gives its content back only under the exact type it holds, so the step's
        // value has to be a ConflictsValue. The checks follow without a wait: the count and its
        // signal must be up to date when setRaw returns.
        ref.setRaw(openSyncConflictsStreamProvider, std::any(step.value));
        EXPECT_EQ(controller.openConflictCount(), step.count);
        EXPECT_EQ(notices, ++expectedNotices);
    }
    EXPECT_EQ(syncRedraws, 0) << "the sync card is not redrawn for a conflict";
}

// Where others may change the database's folder the page says so, whether the file was opened
// before the page or after it; a folder of the user's alone says nothing.
TEST(SystemSyncControllerTest, SaysWhenOthersMayChangeTheDatabasesFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of a group of others can only be made by the superuser";
    struct Case {
        const char* name;
        mode_t mode;
        gid_t group;
        bool openedFirst;
        bool said;
    };
    // Mode 02775 lets the group write as well as the owner, and group 100 is not the superuser's
    // own. Mode 0700 shuts out everyone but the owner.
    const Case cases[] = {
        {"shared with a group of others, opened before the page", 02775, 100, true, true},
        {"shared with a group of others, opened after", 02775, 100, false, true},
        {"the user's alone", 0700, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first in the loop body, so the folder is removed after the controller, the
        // database and the container are gone.
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("documents"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), ::geteuid(), c.group), 0);
        // The mode mkpath gives passes through the umask, while chmod sets exactly the one in the
        // case.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        ProviderContainer ref(std::vector<Override>{
            Override{&openSyncConflictsStreamProvider, [](Ref&) { return std::any(ConflictsValue::loading()); }},
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()))),
        });
        const auto database = ref.read(appDatabaseProvider);
        // The test takes the first statement as the moment the file is opened; reading the
        // provider above does not count as that.
        const auto openFile = [&] { await(database->customSelect(QStringLiteral("SELECT 1"))); };
        if (c.openedFirst)
            openFile();
        SystemSyncController controller(ref, noSync, std::make_shared<ManualClock>(Instant::fromSeconds(kSyncNow)));
        int told = 0;
        QObject::connect(&controller, &SystemSyncController::databaseFolderWarningChanged, [&] { ++told; });
        if (!c.openedFirst)
            openFile();
        // Delivers what is still queued for this thread, so a warning that comes by a posted event
        // is there before the checks.
        QCoreApplication::sendPostedEvents();
        if (c.said) {
            EXPECT_EQ(controller.databaseFolderWarning(),
                databaseFolderWarningText(folder + QStringLiteral(" can be written by other users")));
            // With the file opened first, the warning may be set before the signal is connected,
            // so notices are counted only for the other order.
            if (!c.openedFirst) {
                EXPECT_EQ(told, 1);
            }
        } else {
            EXPECT_EQ(controller.databaseFolderWarning(), QString());
        }
    }
}

// Sync records this device lost (tables it could not read, made anew) are told on the page, in
// words and with the day; nothing is said where none were lost.
TEST(SystemSyncControllerTest, SaysWhatSyncRecordsWereLost)
{
    ScopedTimeZone zone("UTC");
    using Loss = AsyncValue<std::optional<LocalSyncTableLoss>>;
    // No text is given both when nothing was lost and while the answer is still loading. The two
    // losses check the singular and the plural: "1 earlier edit" against "12 earlier edits".
    const struct {
        const char* name;
        Loss value;
        std::optional<QString> text;
    } cases[] = {
        {"none lost", Loss::data(std::nullopt), std::nullopt},
        {"still reading", Loss::loading(), std::nullopt},
        {"one lost", Loss::data(LocalSyncTableLoss{1, Instant::fromSeconds(kSyncNow)}),
            QStringLiteral("On Mar 1, 2024, sync on this device could not read what it had kept about 1 earlier edit "
                           "and started afresh. A change made here may show once as a sync conflict.")},
        {"many lost", Loss::data(LocalSyncTableLoss{12, Instant::fromSeconds(kSyncNow)}),
            QStringLiteral("On Mar 1, 2024, sync on this device could not read what it had kept about 12 earlier "
                           "edits and started afresh. A change made here may show once as a sync conflict.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderContainer ref(std::vector<Override>{
            Override{&openSyncConflictsStreamProvider, [](Ref&) { return std::any(ConflictsValue::loading()); }},
            Override{&localSyncTableLossProvider, [value = c.value](Ref&) { return std::any(value); }}});
        SystemSyncController controller(ref, noSync, std::make_shared<ManualClock>(Instant::fromSeconds(kSyncNow)));
        EXPECT_EQ(controller.recordsLostText(), c.text);
    }
}
