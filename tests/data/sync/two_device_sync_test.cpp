// Two devices edit, delete, hide and resolve at random against one backend store, syncing in
// between and, now and then, while the other device's run is in flight. At the end both
// databases hold the same synchronised rows, and each device's last edit of every row is still
// somewhere: in those rows, in a recorded conflict, or overtaken by a later edit on the other
// device. Rows deleted or made private on the way are exempt (deletes win; private rows stay
// home).

#include "data/db/app_database.h"
#include "data/network/network_logging_client.h"
#include "data/repos/bundle_repo.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/source_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/lenient_date_time.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_service.h"
#include "data/sync/sync_tables.h"
#include "support/async_helpers.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/recording_network_log.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using testing::await;

// The backend keeps the newer version of a row by its "updated_at" (a stale push is dropped
// and the kept row announced again, so the pusher pulls it back), and can hold the answer to
// the next push until released, so the test can act while that run is in flight.
class Backend {
public:
    Backend()
    {
        // The request is stored before any waiting, so while the answer is held the pushed rows
        // are already on the backend and the other device can pull them. The handler runs while
        // the test thread goes on, which is why the flags below need a lock.
        backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"), [this](const testing::RecordedRequest& r) {
            testing::FakeResponse answer = store.handlePush(withoutStaleRows(r));
            // Taken only after the store has done its work; the wait below gives the mutex up
            // again, so the test can call holding() and release() in the meantime.
            std::unique_lock lock(mutex_);
            if (holdNext_) {
                // Cleared before the wait, so exactly one push is held: when the other device
                // pushes during the hold, its answer goes straight back.
                holdNext_ = false;
                holding_ = true;
                changed_.notify_all();
                // The predicate covers spurious wake-ups and a release() that came first. The 10 s
                // limit ends the wait if nobody releases, and lies below the 20 s time-out the
                // devices have when no faults are injected.
                changed_.wait_for(lock, 10s, [this] { return released_; });
                // Both go back to false, so a later hold starts afresh and needs a release of its
                // own.
                holding_ = released_ = false;
            }
            return answer;
        });
    }

    // Arms a single hold. Call it before the run starts, or its push may be answered before the
    // flag is set.
    void holdNextPush()
    {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    // True from the moment a push has been stored until its answer is let go; the test polls it to
    // know that a run is in flight.
    bool holding()
    {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    testing::FakeBackend backend;
    // Built from the backend above, so it has to be declared after it.
    testing::FakeSyncStore store{backend};

private:
    // A row without the field, or with a value that is not a string, gives no time, and
    // withoutStaleRows() then lets the push through.
    static std::optional<Instant> updatedAt(const Json& row)
    {
        const auto it = row.find("updated_at");
        if (it == row.end() || !it->is_string())
            return std::nullopt;
        return parseLenientDateTime(fromStd(it->get<std::string>()));
    }

    // Takes out of a push the rows whose stored version is newer, before the store sees them. With
    // a stored time of 10:00:07, a pushed 10:00:05 is dropped, while 10:00:07 or 10:00:09 passes.
    // A body without an "upserts" object is handed on as it came.
    testing::RecordedRequest withoutStaleRows(const testing::RecordedRequest& request)
    {
        Json body = request.json();
        if (!body.is_object() || !body.contains("upserts") || !body["upserts"].is_object())
            return request;
        for (auto& [table, rows] : body["upserts"].items()) {
            Json kept = Json::array();
            for (const Json& row : rows) {
                // A row without an id is looked up under an empty one rather than throwing.
                const auto stored = store.row(fromStd(table), fromStd(row.value("id", std::string())));
                const auto storedAt = stored ? updatedAt(*stored) : std::nullopt;
                const auto pushedAt = updatedAt(row);
                // Strictly newer: on equal times the pushed row wins, and if either time is
                // missing there is nothing to compare, so it is kept as well. Writing the stored
                // row again is what makes the next pull return it to the device that pushed the
                // old version.
                if (storedAt && pushedAt && *storedAt > *pushedAt)
                    store.putRow(fromStd(table), *stored);
                else
                    kept.push_back(row);
            }
            // `rows` refers into `body`, so this replaces the table's list in place; a table whose
            // rows were all stale stays as an empty array.
            rows = kept;
        }
        // Only the body of a copy changes; the request passed in stays as it was sent.
        testing::RecordedRequest filtered = request;
        filtered.body = jsonCompactUtf8(body);
        return filtered;
    }

    // Guards the three flags below, which the push handler and the test thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdNext_ = false;
    bool holding_ = false;
    bool released_ = false;
};

// One simulated installation with its own database, preferences, sync service and repos. It shares
// only the backend and the clock with the other device, so rows can travel between the two through
// a sync alone. Members are initialised in the order they are declared, and makeService() relies
// on that.
struct Device {
    Device(Backend& server, std::shared_ptr<ManualClock> sharedClock, std::chrono::milliseconds timeout = 20s)
        : db(&temp.db(), [](AppDatabase*) {}), clock(std::move(sharedClock)), baseUrl(server.backend.baseUrl()),
          timeout(timeout), service(makeService()), posts(*db, clock), sources(*db, clock), drafts(*db, clock),
          variants(*db, clock), bundles(*db, clock)
    {}

    // As after a kill: whatever the last run kept in memory is gone; the file and the stored
    // cursor are what is left.
    void restart() { service = makeService(); }

    std::unique_ptr<SyncService> makeService()
    {
        // The service gets the same database and preferences each time, so what was stored there
        // outlives a restart(), while the client and its log are new.
        return std::make_unique<SyncService>(
            baseUrl, std::make_shared<NetworkLoggingClient>(timeout, std::make_shared<testing::RecordingNetworkLog>()),
            db, preferences,
            [c = clock](
                DbTx& tx, const PulledPage& page, SyncRunState& state) { applyPulledPage(tx, page, state, *c); },
            clock);
    }

    // Ids of all rows of type R in this device's database, private sources included; callers that
    // must not touch those subtract privateSources().
    template <typename R>
    QSet<QString> ids()
    {
        QSet<QString> out;
        for (const R& r : await(db->select<R>()))
            out.insert(r.id);
        return out;
    }

    // Sources that stay on this device. Either sign is enough: a category that normalises to
    // "private", or a row whose sync status is "local".
    QSet<QString> privateSources()
    {
        QSet<QString> out;
        for (const SourceItem& s : await(db->select<SourceItem>())) {
            if (normalizeSourceCategory(s.category) == QLatin1String("private") ||
                s.syncStatus == QLatin1String("local"))
                out.insert(s.id);
        }
        return out;
    }

    // Owns the database. Declared first and so destroyed last, after the service and the repos
    // that use it; `db` is a shared pointer with an empty deleter and does not free it.
    testing::TempDatabase temp;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ManualClock> clock;
    QString baseUrl;
    std::chrono::milliseconds timeout;
    // Has to stand above `service`: makeService() runs in the initialiser list and passes this
    // pointer on, so it must already be set by then.
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<SyncService> service;
    PostRepo posts;
    SourceRepo sources;
    DraftRepo drafts;
    VariantRepo variants;
    BundleRepo bundles;
};

// The column that carries each edit's marker, in the row and in its push payload.
const std::map<QString, const char*>& markerKeys()
{
    // Lookups with at() throw for a table that is not listed, so a new table in the scenario needs
    // an entry here, in contentOf() and in the two functions that list the rows present.
    static const std::map<QString, const char*> keys = {{QStringLiteral("posts"), "title"},
        {QStringLiteral("source_items"), "user_note"}, {QStringLiteral("drafts"), "canonical_markdown"},
        {QStringLiteral("variants"), "text"}, {QStringLiteral("bundles"), "notes"}};
    return keys;
}

// One entry in the log of what the devices did. check() judges the final databases against this
// log alone, so a change that is made but not recorded would look like a loss or go unnoticed.
struct Event {
    enum Kind { edit, removal, hide, show } kind;
    // The value of seq_ when it happened. tick() moves it together with the clock, so comparing
    // two of these compares the times of the changes on both devices.
    int seq;
    int device;
    QString table;
    QString id;
    QString marker; // edits only
};

// Plays a random scenario and then judges it. run() draws actions from one seeded generator,
// carries them out through the devices' repos and services and logs them as events; check() then
// looks for each device's last edit of every row that is not exempt. Each edit writes a unique
// marker into its row, so a single text tells which edit a row or a conflict holds. Call run()
// once, then check().
class TwoDeviceSync {
public:
    // With `faultPercent` above 0 the backend's store injects faults into that share of the
    // requests until the final rounds, answers stall past the devices' short time-out, and a
    // device whose run failed is now and then restarted as a kill would leave it.
    explicit TwoDeviceSync(unsigned seed, int faultPercent = 0)
        : random_(seed),
          faulty_(faultPercent > 0), a_{server_, clock_, faulty_ ? 600ms : 20s}, b_{server_, clock_,
                                                                                     faulty_ ? 600ms : 20s}
    {
        // The store may stall for 1000 ms while the devices give up after 600 ms, so a stalled
        // answer reaches them as a failed run.
        if (faulty_)
            server_.store.injectFaults(seed, faultPercent, 1000ms);
    }

    // Runs that ended in an exception. It stays 0 without faults, because there the exception goes
    // on to the test.
    int failedRuns() const { return failedRuns_; }
    std::map<testing::FakeSyncStore::Fault, int> injectedFaults() const { return server_.store.injectedFaults(); }

    // The roll lies in 0 to 99, so the bounds are shares: 14% create, 30% edit, 8% remove, 6%
    // change privacy, 5% resolve, 7% sync with an overlapping edit and 30% plain sync. A roll of
    // 60, for example, resolves. A step that finds no suitable row does nothing.
    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            const int d = pick(2);
            const int roll = pick(100);
            if (roll < 14)
                create(d);
            else if (roll < 44)
                edit(d);
            else if (roll < 52)
                remove(d);
            else if (roll < 58)
                togglePrivate(d);
            else if (roll < 63)
                resolve(d);
            else if (roll < 70)
                syncWhileOtherEdits(d);
            else
                sync(d);
        }
        // The final rounds must succeed, as check() expects that nothing is left to push.
        if (faulty_)
            server_.store.injectFaults(0, 0, 0ms);
        // One round is not enough: device 0 syncs first and so misses what device 1 pushes after
        // it. The second round brings that over, and device 1 then gets whatever device 0 sent in
        // its last run.
        for (int round = 0; round < 2; ++round) {
            sync(0);
            sync(1);
        }
    }

    void check()
    {
        // Nothing is left to push.
        for (Device* d : {&a_, &b_}) {
            for (const QString& table : syncTableOrder()) {
                EXPECT_EQ(
                    d->temp.cell(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE sync_status = 'dirty'").arg(table))
                        .toInt(),
                    0)
                    << table.toStdString();
            }
            EXPECT_EQ(d->temp.cell(QStringLiteral("SELECT count(*) FROM sync_tombstones")).toInt(), 0);
        }

        // The union of both sets: a source private on one device may still have an ordinary copy
        // on the other, and the two are not expected to agree.
        QSet<QString> exempt = a_.privateSources() | b_.privateSources();
        // Compares whole payloads, not just markers. contentOf() sorts rows by id, so equal
        // contents give equal arrays.
        EXPECT_EQ(contentOf(a_, exempt), contentOf(b_, exempt));

        // The pointers lead into events_, which does not change during the check, and each row's
        // list keeps the order in which things happened.
        std::map<std::pair<QString, QString>, std::vector<const Event*>> byRow;
        for (const Event& e : events_)
            byRow[{e.table, e.id}].push_back(&e);
        int checked = 0;
        for (const auto& [key, rowEvents] : byRow) {
            const auto& [table, id] = key;
            if (exempt.contains(id) || isExempt(table, id))
                continue;
            // Read from device 0 only, since the comparison above already requires the other
            // device to hold the same.
            const std::optional<QString> finalMarker = markerIn(a_, table, id);
            for (int device : {0, 1}) {
                const Event* last = nullptr;
                // Runs through to the end on purpose: the list is in order of time, so the last
                // match is the device's latest edit.
                for (const Event* e : rowEvents) {
                    if (e->kind == Event::edit && e->device == device)
                        last = e;
                }
                if (!last)
                    continue;
                ++checked;
                // If device 0 edited at 10 and device 1 at 15, the edit at 10 may vanish but the
                // one at 15 may not. The latest edit of a row therefore always has to be found.
                const bool overtaken = std::any_of(rowEvents.begin(), rowEvents.end(), [&](const Event* e) {
                    return e->kind == Event::edit && e->device != device && e->seq > last->seq;
                });
                // The conflict is looked for on the device that made the edit, where its own
                // version was the local one.
                const bool kept =
                    finalMarker == last->marker || conflictHolds(device == 0 ? a_ : b_, table, id, last->marker);
                EXPECT_TRUE(kept || overtaken) << "lost " << table.toStdString() << " " << id.toStdString()
                                               << " marker " << last->marker.toStdString() << " of device " << device;
            }
        }
        // Guards against passing without having tested anything, as would happen if every row were
        // exempt.
        EXPECT_GT(checked, 0);

        // What a device made private stays there, whatever the other device did to its copy.
        for (int device : {0, 1}) {
            // Holds the last event other than an edit for each source on this device. A later
            // removal or show replaces a hide, so only items that were hidden and left so must
            // still be there.
            std::map<QString, Event::Kind> lastScope;
            for (const Event& e : events_) {
                if (e.device == device && e.table == QLatin1String("source_items") && e.kind != Event::edit)
                    lastScope[e.id] = e.kind;
            }
            const QSet<QString> hidden = dev(device).privateSources();
            for (const auto& [id, kind] : lastScope) {
                if (kind == Event::hide) {
                    EXPECT_TRUE(hidden.contains(id))
                        << "private item " << id.toStdString() << " gone from device " << device;
                }
            }
        }
    }

    // Counts the conflicts on both devices, resolved ones too.
    std::int64_t conflicts()
    {
        return a_.temp.cell(QStringLiteral("SELECT count(*) FROM sync_conflicts")).toInt() +
            b_.temp.cell(QStringLiteral("SELECT count(*) FROM sync_conflicts")).toInt();
    }

private:
    Device& dev(int d) { return d == 0 ? a_ : b_; }
    // Uniform over 0 to n - 1. n must be at least 1, so callers return early when there is nothing
    // to choose from.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Moves the one clock on, so every change has a time of its own.
    int tick()
    {
        // Clock and counter go up together, one second for each number, so the order of the events
        // is also the order of the rows' update times.
        clock_->advanceSeconds(1);
        return ++seq_;
    }

    // Such as "A-17" for device 0 at step 17. It uses the current number, so call tick() first for
    // a new marker; without a tick it returns the same text again.
    QString marker(int d) { return QStringLiteral("%1-%2").arg(d == 0 ? "A" : "B").arg(seq_); }

    // The text is passed in rather than made here, because resolve() records a marker that may
    // come from a much earlier edit.
    void recordEdit(int d, const QString& table, const QString& id, const QString& text)
    {
        events_.push_back({Event::edit, seq_, d, table, id, text});
    }
    void record(Event::Kind kind, int d, const QString& table, const QString& id)
    {
        events_.push_back({kind, seq_, d, table, id, {}});
    }

    // An id of the table present on the device (and, for sources, not private there), in
    // creation order so that a seed always picks the same.
    std::optional<QString> existing(int d, const QString& table)
    {
        // Rows that are actually in the database now, as a row may have been deleted, or not have
        // reached this device yet.
        QSet<QString> present;
        if (table == QLatin1String("posts"))
            present = dev(d).ids<Post>();
        else if (table == QLatin1String("source_items"))
            present = dev(d).ids<SourceItem>() - dev(d).privateSources();
        else if (table == QLatin1String("drafts"))
            present = dev(d).ids<Draft>();
        else if (table == QLatin1String("variants"))
            present = dev(d).ids<Variant>();
        else
            present = dev(d).ids<Bundle>();
        std::vector<QString> candidates;
        // Walks the creation list instead of the set, whose order is not fixed. Both devices' rows
        // are in that list, and only those present here become candidates.
        for (const QString& id : created_[table]) {
            if (present.contains(id))
                candidates.push_back(id);
        }
        if (candidates.empty())
            return std::nullopt;
        return candidates[std::size_t(pick(int(candidates.size())))];
    }

    QString randomTable()
    {
        static const QString tables[] = {QStringLiteral("posts"), QStringLiteral("source_items"),
            QStringLiteral("drafts"), QStringLiteral("variants"), QStringLiteral("bundles")};
        return tables[pick(5)];
    }

    void create(int d)
    {
        // Moves the clock before the marker is made and the row is written, so both carry the new
        // time.
        tick();
        Device& device = dev(d);
        const QString table = randomTable();
        const QString text = marker(d);
        QString id;
        if (table == QLatin1String("posts")) {
            id = await(device.posts.createPost(NewPost{.title = text}));
        } else if (table == QLatin1String("source_items")) {
            id =
                await(device.sources.createSourceItem(NewSourceItem{.type = QStringLiteral("note"), .userNote = text}));
        } else if (table == QLatin1String("drafts")) {
            id = await(device.drafts.createDraft(text, std::nullopt, existing(d, QStringLiteral("posts"))));
        } else if (table == QLatin1String("variants")) {
            // A variant needs a draft on the same device; without one the step ends and records
            // nothing.
            const auto draft = existing(d, QStringLiteral("drafts"));
            if (!draft)
                return;
            id = await(device.variants.createVariant(text, *draft, QStringLiteral("x")));
            // Remembered because deleting the draft takes the variant along, which isExempt() has
            // to know.
            draftOf_[id] = *draft;
        } else {
            QStringList related;
            // Up to two links. The draws are independent, so the same variant may be listed twice.
            for (int i = 0; i < 2; ++i) {
                if (const auto v = existing(d, QStringLiteral("variants")))
                    related.append(*v);
            }
            id = await(device.bundles.createBundle(NewBundle{.anchorType = QStringLiteral("youtube"),
                .name = QStringLiteral("Bundle"),
                .notes = text,
                .relatedVariantIds = related}));
            if (const auto draft = existing(d, QStringLiteral("drafts")))
                await(device.bundles.setCanonicalDraftId(id, *draft));
        }
        created_[table].push_back(id);
        // Creating a row counts as its first edit, so a row nobody touches again is checked too.
        recordEdit(d, table, id, text);
    }

    void edit(int d)
    {
        // Table first, then a row in it; if the device has none, the step ends before the clock
        // moves.
        const QString table = randomTable();
        const auto id = existing(d, table);
        if (!id)
            return;
        tick();
        Device& device = dev(d);
        const QString text = marker(d);
        if (table == QLatin1String("posts")) {
            await(device.posts.updatePost(*id, PostEdit{.title = text, .contentType = QStringLiteral("general_post")}));
        } else if (table == QLatin1String("source_items")) {
            // As the sources page would write a note: stamped and dirty.
            SourceItemsCompanion change;
            change.userNote = std::optional<QString>(text);
            change.updatedAt = clock_->now();
            change.syncStatus = QStringLiteral("dirty");
            await(device.db->update(change, Where::eq(QStringLiteral("id"), *id)));
        } else if (table == QLatin1String("drafts")) {
            await(device.drafts.updateCanonicalMarkdown(text, *id));
        } else if (table == QLatin1String("variants")) {
            await(device.variants.updateVariantBody(text, *id));
        } else {
            await(device.bundles.updateBundle(*id,
                BundleEdit{.anchorType = QStringLiteral("youtube"), .name = QStringLiteral("Bundle"), .notes = text}));
        }
        recordEdit(d, table, *id, text);
    }

    void remove(int d)
    {
        // Posts are not among them, so no event ever exempts a post and its edits always count in
        // check().
        static const QString tables[] = {QStringLiteral("source_items"), QStringLiteral("drafts"),
            QStringLiteral("variants"), QStringLiteral("bundles")};
        const QString table = tables[pick(4)];
        const auto id = existing(d, table);
        if (!id)
            return;
        tick();
        Device& device = dev(d);
        if (table == QLatin1String("source_items"))
            await(device.sources.deleteSourceItemById(*id));
        else if (table == QLatin1String("drafts"))
            await(device.drafts.deleteDraftById(*id));
        else if (table == QLatin1String("variants"))
            await(device.variants.deleteVariantById(*id));
        else
            await(device.bundles.deleteBundle(*id));
        // Only the row itself is recorded. Variants that go with a deleted draft get no event of
        // their own; isExempt() finds them through draftOf_.
        record(Event::removal, d, table, *id);
    }

    void togglePrivate(int d)
    {
        Device& device = dev(d);
        const QSet<QString> hidden = device.privateSources();
        // Shows a hidden item again about half the time there is one; otherwise it hides another.
        // The second draw is made only when something is hidden.
        if (!hidden.isEmpty() && pick(2) == 0) {
            std::vector<QString> ids(hidden.begin(), hidden.end());
            // The set has no fixed order, so the ids are sorted before the draw picks a position.
            std::sort(ids.begin(), ids.end());
            tick();
            const QString id = ids[std::size_t(pick(int(ids.size())))];
            await(device.sources.assignScope(id, QStringLiteral("standard"), std::nullopt, std::nullopt));
            record(Event::show, d, QStringLiteral("source_items"), id);
            return;
        }
        // existing() leaves out private sources, so the item hidden here was not private before.
        const auto id = existing(d, QStringLiteral("source_items"));
        if (!id)
            return;
        tick();
        await(device.sources.assignScope(*id, QStringLiteral("private"), std::nullopt, std::nullopt));
        record(Event::hide, d, QStringLiteral("source_items"), *id);
    }

    void resolve(int d)
    {
        Device& device = dev(d);
        // Sorted, so that the draw below does not depend on the order in which the database
        // returns rows.
        const auto open = await(device.db->select<SyncConflict>(
            Query(Where::isNull(QStringLiteral("resolved_at"))).orderBy(QStringLiteral("id"))));
        if (open.empty())
            return;
        const SyncConflict& conflict = open[std::size_t(pick(int(open.size())))];
        // A conflict may be about something other than the five tables with a marker; markerIn()
        // would throw for it, so it is resolved without comparing.
        const bool marked = markerKeys().count(conflict.entityType) > 0;
        const auto before = marked ? markerIn(device, conflict.entityType, conflict.entityId) : std::nullopt;
        // Gives the resolution a time later than both versions, so a version put back is newer
        // than the one it replaces.
        tick();
        const bool keepMine = pick(2) != 0;
        if (keepMine)
            await(device.service->resolveConflictUseLocal(conflict.id));
        else
            await(device.service->resolveConflictKeepRemote(conflict.id));
        // Keeping mine may also take back the category the item had then.
        if (keepMine && conflict.entityType == QLatin1String("source_items"))
            record(Event::show, d, conflict.entityType, conflict.entityId);
        // Putting the other version back is a fresh local edit.
        const auto after = marked ? markerIn(device, conflict.entityType, conflict.entityId) : std::nullopt;
        // Say the row shows "B-30" and resolving puts "A-17" back at step 41. It is logged as an
        // edit by device 0 at 41, so "B-30" counts as overtaken and "A-17" is the one that must
        // survive. If the marker is the same as before, nothing was edited.
        if (after && after != before)
            recordEdit(d, conflict.entityType, conflict.entityId, *after);
    }

    void sync(int d)
    {
        tick();
        // Without faults no run may fail, so an exception is left to end the test.
        if (!faulty_) {
            await(dev(d).service->syncNow());
            return;
        }
        try {
            await(dev(d).service->syncNow());
        } catch (...) {
            afterFailedRun(d);
        }
    }

    void afterFailedRun(int d)
    {
        // One failed run in three is followed by a restart; after the others the same service goes
        // on with whatever it still has in memory. Both ways of recovering are thus exercised.
        ++failedRuns_;
        if (pick(3) == 0)
            dev(d).restart();
    }

    // Device d starts a run and, while its push waits for an answer, edits a row again; the
    // other device edits the same row and syncs before d's run goes on to pull.
    void syncWhileOtherEdits(int d)
    {
        const int other = 1 - d;
        // Something to push, so that there is a push to hold.
        tick();
        const QString title = marker(d);
        const QString post = await(dev(d).posts.createPost(NewPost{.title = title}));
        created_[QStringLiteral("posts")].push_back(post);
        recordEdit(d, QStringLiteral("posts"), post, title);
        const QString table = randomTable();
        // May be empty, and the run is then held and released without any edit. It may also be the
        // post created just above.
        const auto id = existing(d, table);
        // Armed before the run starts, so its push cannot slip through.
        server_.holdNextPush();
        tick();
        // Kept as a task and awaited only after the release; awaiting it here would block on the
        // held answer.
        Task<SyncSummary> run = dev(d).service->syncNow();
        // False when the run fails before its push. The edits below are then skipped, since they
        // would not overlap anything.
        const bool held = testing::waitUntil([&] { return server_.holding(); }, 5000);
        QString mine;
        if (held && id) {
            editRow(d, table, *id);
            // No tick since editRow(), so this is the very marker it wrote. It has to be taken
            // before the other device's edit moves the counter on.
            mine = marker(d);
            // The row may not have reached the other device, or be private there. If it is
            // present, that edit comes one second later and is the newer version.
            if (isPresent(other, table, *id))
                editRow(other, table, *id);
            sync(other);
        }
        // Done even if no push was held, so the run can finish in either case.
        server_.release();
        bool failed = false;
        try {
            await(std::move(run));
        } catch (...) {
            // Only injected faults excuse a failed run.
            if (!faulty_)
                throw;
            failed = true;
            afterFailedRun(d);
        }
        // A run pulls before it pushes: one whose pull failed never reaches the push.
        EXPECT_TRUE(held || failed);
        // The edit made while the run was in flight is still the row's, or, when the pull
        // brought a newer version of it, kept in the conflict of that row.
        if (!mine.isEmpty() && isPresent(d, table, *id) && markerIn(dev(d), table, *id) != mine) {
            // Reached only if an edit was made during the run, the row is still there, and it now
            // shows another marker. Such an overwrite is allowed only if the conflict kept the
            // text.
            EXPECT_TRUE(conflictHolds(dev(d), table, *id, mine))
                << "edit " << mine.toStdString() << " of " << table.toStdString() << " overwritten without a conflict";
        }
    }

    // A source that is private on the device counts as not present, as in existing().
    bool isPresent(int d, const QString& table, const QString& id)
    {
        const auto present = existingSet(d, table);
        return present.contains(id);
    }

    QSet<QString> existingSet(int d, const QString& table)
    {
        if (table == QLatin1String("posts"))
            return dev(d).ids<Post>();
        if (table == QLatin1String("source_items"))
            return dev(d).ids<SourceItem>() - dev(d).privateSources();
        if (table == QLatin1String("drafts"))
            return dev(d).ids<Draft>();
        if (table == QLatin1String("variants"))
            return dev(d).ids<Variant>();
        return dev(d).ids<Bundle>();
    }

    // One edit of that very row.
    void editRow(int d, const QString& table, const QString& id)
    {
        // Ticks by itself, so two calls in a row write two different markers with different times.
        tick();
        Device& device = dev(d);
        const QString text = marker(d);
        if (table == QLatin1String("posts")) {
            await(device.posts.updatePost(id, PostEdit{.title = text, .contentType = QStringLiteral("general_post")}));
        } else if (table == QLatin1String("source_items")) {
            SourceItemsCompanion change;
            change.userNote = std::optional<QString>(text);
            change.updatedAt = clock_->now();
            change.syncStatus = QStringLiteral("dirty");
            await(device.db->update(change, Where::eq(QStringLiteral("id"), id)));
        } else if (table == QLatin1String("drafts")) {
            await(device.drafts.updateCanonicalMarkdown(text, id));
        } else if (table == QLatin1String("variants")) {
            await(device.variants.updateVariantBody(text, id));
        } else {
            await(device.bundles.updateBundle(id,
                BundleEdit{.anchorType = QStringLiteral("youtube"), .name = QStringLiteral("Bundle"), .notes = text}));
        }
        recordEdit(d, table, id, text);
    }

    // Deletes win and private rows stay home; a variant also goes with its draft.
    bool isExempt(const QString& table, const QString& id) const
    {
        // Any removal, hide or show on either device exempts the row for good, even if it was
        // shown again later.
        for (const Event& e : events_) {
            if (e.kind == Event::edit)
                continue;
            if (e.table == table && e.id == id)
                return true;
            // If draft D was removed and draftOf_ maps variant V to D, V is exempt although it was
            // never removed itself. The count() comes first because at() throws for an unknown id.
            if (table == QLatin1String("variants") && e.table == QLatin1String("drafts") && draftOf_.count(id) &&
                draftOf_.at(id) == e.id)
                return true;
        }
        return false;
    }

    // Reads the marker from the payload, as a push would carry it. Gives nothing if the row is
    // absent or its field is not a string. The table must be one that contentOf() fills, since the
    // constant object is indexed without a check.
    std::optional<QString> markerIn(Device& d, const QString& table, const QString& id)
    {
        const Json content = contentOf(d, {});
        for (const Json& row : content[table.toStdString()]) {
            if (row["id"] == id.toStdString()) {
                const Json& value = row[markerKeys().at(table)];
                return value.is_string() ? std::optional<QString>(fromStd(value.get<std::string>())) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Looks through all conflicts recorded for the row, resolved ones included, for the text in
    // the local version they kept.
    bool conflictHolds(Device& d, const QString& table, const QString& id, const QString& text)
    {
        // An older open conflict of the row keeps a record of its own.
        const auto conflicts = await(d.db->select<SyncConflict>(
            Query(Where::eq(QStringLiteral("entity_type"), table) && Where::eq(QStringLiteral("entity_id"), id))));
        for (const SyncConflict& conflict : conflicts) {
            const Json& value = conflict.localPayload.value(markerKeys().at(table), Json());
            if (value.is_string() && fromStd(value.get<std::string>()) == text)
                return true;
        }
        return false;
    }

    // Sorting by id makes the arrays of two devices comparable by position; exempt rows are left
    // out before conversion.
    template <typename R, typename F>
    static Json payloads(Device& d, const QSet<QString>& exempt, F toPayload)
    {
        Json rows = Json::array();
        for (const R& row : await(d.db->select<R>(Query().orderBy(QStringLiteral("id"))))) {
            if (!exempt.contains(row.id))
                rows.push_back(toPayload(row));
        }
        return rows;
    }

    // Every synchronised row as the device would send it.
    static Json contentOf(Device& d, const QSet<QString>& exempt)
    {
        Json out = Json::object();
        out["source_items"] =
            payloads<SourceItem>(d, exempt, [](const SourceItem& r) { return sourceItemToPayload(r); });
        out["posts"] = payloads<Post>(d, exempt, [](const Post& r) { return postToPayload(r); });
        out["bundles"] = payloads<Bundle>(d, exempt, [](const Bundle& r) { return bundleToPayload(r); });
        out["drafts"] = payloads<Draft>(d, exempt, [](const Draft& r) { return draftToPayload(r); });
        out["variants"] = payloads<Variant>(d, exempt, [](const Variant& r) { return variantToPayload(r); });
        return out;
    }

    // The single source of every choice. Adding or reordering a draw changes the whole scenario
    // that follows for a given seed.
    std::mt19937 random_;
    bool faulty_ = false;
    int failedRuns_ = 0;
    int seq_ = 0;
    testing::DiagnosticCapture console_;
    // Declared above the devices because their constructors read its address, and so it also
    // outlives them.
    Backend server_;
    // One clock for both devices, so their update times can be compared directly, with no skew
    // between them.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(Instant::fromSeconds(1'709'294'400));
    Device a_;
    Device b_;
    std::vector<Event> events_;
    // Ids by table in order of creation, from both devices. Removed rows stay listed; existing()
    // filters them out.
    std::map<QString, std::vector<QString>> created_;
    std::map<QString, QString> draftOf_;
};

TEST(TwoDeviceSync, AVariantTheDeletingDeviceNeverSawGoesWithItsDraftEverywhere)
{
    testing::DiagnosticCapture console;
    Backend server;
    auto clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'709'294'400));
    Device a(server, clock);
    Device b(server, clock);
    auto syncBoth = [&] {
        // Each run gets a second of its own, so no two changes share a time.
        clock->advanceSeconds(1);
        await(a.service->syncNow());
        clock->advanceSeconds(1);
        await(b.service->syncNow());
    };

    const QString draft = await(a.drafts.createDraft(QStringLiteral("# draft"), std::nullopt, std::nullopt));
    const QString variant = await(a.variants.createVariant(QStringLiteral("text"), draft, QStringLiteral("x")));
    // After this round both devices and the backend hold the draft and its variant.
    syncBoth();
    clock->advanceSeconds(1);
    await(b.drafts.deleteDraftById(draft));
    // Sent to the backend at once, while device A has not synced since and still holds both rows.
    await(b.service->syncNow());
    // A edits the variant before it hears of the delete; its push brings the variant back
    // on the backend, and its pull then drops it here with the draft.
    clock->advanceSeconds(1);
    await(a.variants.updateVariantBody(QStringLiteral("edited"), variant));
    await(a.service->syncNow());
    // Two more rounds let the removal settle on both devices, whichever of them heard of it last.
    syncBoth();
    syncBoth();

    EXPECT_FALSE(await(a.variants.getVariantById(variant)));
    EXPECT_FALSE(await(b.variants.getVariantById(variant)));
    // The backend must know the variant as deleted too, not merely have it missing from the two
    // devices.
    EXPECT_TRUE(server.store.isDeleted(QStringLiteral("variants"), variant));
}

TEST(TwoDeviceSync, RandomEditsDeletesPrivateTogglesAndSyncsConvergeWithoutSilentLoss)
{
    std::int64_t conflicts = 0;
    // Fixed seeds, so each run repeats the same sequence of draws; the trace names the seed when a
    // check fails.
    for (unsigned seed : {7u, 1234u, 90210u, 31337u, 4242u, 65535u}) {
        SCOPED_TRACE(seed);
        TwoDeviceSync scenario(seed);
        scenario.run(160);
        scenario.check();
        // Summed over all seeds, since a single scenario need not produce a conflict.
        conflicts += scenario.conflicts();
    }
    // The runs that overlapped an edit on the other device met older local edits.
    EXPECT_GT(conflicts, 0);
}

TEST(TwoDeviceSync, ConvergeWithoutSilentLossWhileTheBackendDropsFailsAndStalls)
{
    using Fault = testing::FakeSyncStore::Fault;
    std::map<Fault, int> injected;
    int failedRuns = 0;
    for (unsigned seed : {7u, 90210u, 4242u}) {
        SCOPED_TRACE(seed);
        // Faults hit 15% of the requests, until run() turns them off for its final rounds.
        TwoDeviceSync scenario(seed, 15);
        scenario.run(120);
        scenario.check();
        // Added up across the seeds, so that each kind of fault has to occur at least once overall
        // and not in every scenario.
        for (const auto& [fault, n] : scenario.injectedFaults())
            injected[fault] += n;
        failedRuns += scenario.failedRuns();
    }
    // Every kind of fault happened, and runs did fail on them.
    for (Fault fault : {Fault::dropBeforeStore, Fault::dropAfterStore, Fault::serverError, Fault::stallMidBody})
        EXPECT_GT(injected[fault], 0) << int(fault);
    EXPECT_GT(failedRuns, 0);
}

} // namespace
} // namespace corvanta
