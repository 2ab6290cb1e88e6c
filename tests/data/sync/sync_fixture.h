/*
 * Builds a complete device for the sync tests: a temporary database, preferences, a clock moved by
 * hand and a real SyncService, all talking to a fake backend with a row store behind it. The row
 * builders leave rows dirty, so a run has something to push. A test starts a run through the
 * service, then reads the recorded requests, the rows' sync states and the stored cursor. Members
 * are built in the order they are declared, and both the device and the test class depend on that
 * order.
 */
#pragma once

#include "data/network/network_logging_client.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_service.h"
#include "support/async_helpers.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/recording_network_log.h"
#include "support/simple_pull_applier.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvanta::testing {

// A fixed whole second lets payload texts be compared exactly: 1,700,000,000 seconds is
// 2023-11-14T22:13:20.000Z on the wire.
inline constexpr Instant kRowStamp = Instant::fromSeconds(1'700'000'000);

// Rows as the repositories leave them: stamped, dirty.
template <typename C>
C stamped(C row, QString status = QStringLiteral("dirty"))
{
    row.createdAt = kRowStamp;
    row.updatedAt = kRowStamp;
    row.syncStatus = std::move(status);
    return row;
}

// The category decides whether the note leaves the device: the default "standard" is pushed, while
// a private one stays dirty at home.
inline SourceItemsCompanion noteSource(
    const QString& id, const QString& note, const QString& category = QStringLiteral("standard"))
{
    auto row = stamped(SourceItemsCompanion::insert(id, QStringLiteral("note")));
    row.userNote = note;
    row.category = category;
    return row;
}

inline PostsCompanion plainPost(const QString& id, const QString& title = QStringLiteral("Post"))
{
    return stamped(PostsCompanion::insert(id, title));
}

// The draft named here need not exist; several tests insert variants without any draft row d1.
inline VariantsCompanion variantRow(
    const QString& id, const QString& body, const QString& draftId = QStringLiteral("d1"))
{
    return stamped(VariantsCompanion::insert(id, draftId, QStringLiteral("x"), body));
}

inline DraftsCompanion draftRow(const QString& id, const QString& markdown)
{
    auto row = stamped(DraftsCompanion::insert(id));
    row.canonicalMarkdown = markdown;
    return row;
}

// One database and its sync engine against the fake backend and its store.
class SyncDevice {
public:
    // The shared pointer gets a deleter that does nothing because temp owns the database, so no
    // copy of db may be used after the device is gone. The service is built from client, db, prefs
    // and clock, which therefore have to be declared before it.
    SyncDevice(FakeBackend& backend, PulledPageApplier apply)
        : db(&temp.db(), [](AppDatabase*) {}), client(std::make_shared<NetworkLoggingClient>(
                                                   std::chrono::seconds(10), std::make_shared<RecordingNetworkLog>())),
          prefs(std::make_shared<MemoryPreferencesStore>()),
          clock(std::make_shared<ManualClock>(Instant::fromSeconds(1'800'000'000))),
          service(std::make_unique<SyncService>(backend.baseUrl(), client, db, prefs, std::move(apply), clock))
    {}

    template <typename C>
    void insert(const C& row)
    {
        await(db->insert(row));
    }
    // A table name cannot be a bound parameter, so it is written into the SQL text; the id is
    // bound.
    QString syncStatus(const QString& table, const QString& id)
    {
        return temp.cell(QStringLiteral("SELECT sync_status FROM \"%1\" WHERE id = ?").arg(table), {id}).toText();
    }
    SqlValue cell(const QString& sql, std::vector<SqlValue> args = {}) { return temp.cell(sql, std::move(args)); }
    // No value means that no cursor was ever stored, which tests tell apart from a stored 0.
    std::optional<std::int64_t> storedCursor() const { return prefs->getInt(SyncService::kCursorKey); }

    // Declared first and so destroyed last: db points into it and the service works on it until
    // its own end.
    TempDatabase temp;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<NetworkLoggingClient> client;
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<ManualClock> clock;
    // Replacing this pointer with a new service over the same database and preferences imitates a
    // restart of the application.
    std::unique_ptr<SyncService> service;
};

// Pages handed to the apply step, for tests that look at the pull alone.
struct RecordedPages {
    std::vector<PulledPage> pages;
    // The returned function holds a pointer to this object, which must outlive every run that uses
    // it. It writes nothing to the database, so pulled rows show up in pages and in no table.
    PulledPageApplier applier()
    {
        return [this](DbTx&, const PulledPage& page, SyncRunState&) { pages.push_back(page); };
    }
};

class SyncRunTest : public ::testing::Test {
protected:
    std::vector<RecordedRequest> pushes() const
    {
        return backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/sync/push"));
    }
    std::vector<RecordedRequest> pulls() const
    {
        return backend.requestsTo(QStringLiteral("GET"), QStringLiteral("/sync/changes"));
    }
    // The number of pulls asked for, once there are `count` or `bound` has passed; callable
    // from the apply step on the database worker.
    std::size_t pullsWithin(std::size_t count, std::chrono::milliseconds bound) const
    {
        // The steady clock keeps the bound right even if the system time is changed. When the
        // bound runs out the number seen last is returned, which is below count, so the caller has
        // to compare it.
        const auto end = std::chrono::steady_clock::now() + bound;
        std::size_t asked = pulls().size();
        while (asked < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            asked = pulls().size();
        }
        return asked;
    }
    QStringList consoleLines(const QString& prefix = {}) const
    {
        return console.linesStartingWith(kSyncConsoleName, prefix);
    }
    // Takes the run over and waits for it. An exception that is not an AppException passes through
    // and fails the test, and a run that succeeds gives a text that no expected message equals.
    QString errorOf(Task<SyncSummary> run)
    {
        try {
            await(std::move(run));
        } catch (const AppException& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    FakeBackend backend;
    FakeSyncStore store{backend};
    RecordedPages recorded;
    DiagnosticCapture console;
    SyncDevice device{backend, applyPulledPageSimply};
    // Refers to the object device.service owns at construction, so a test that replaces that
    // pointer must not use this name afterwards.
    SyncService& service = *device.service;
};

} // namespace corvanta::testing
