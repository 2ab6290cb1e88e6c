#pragma once

#include "data/network/account_time.h"
#include "data/network/network_logging_client.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_service.h"
#include "platform/preferences_store.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "support/temp_database.h"
#include "support/two_device_clock.h"

#include <chrono>
#include <memory>

namespace corvanta::testing {

// What a signed-in device sends: its token on every request (none when the backend checks none).
// `requester` names the device to the fake backend (FakeBackend::setClockFor).
class BearerClient final : public HttpClient {
public:
    BearerClient(std::shared_ptr<HttpClient> inner, QString token, QString requester = QString())
        : inner_(std::move(inner)), token_(std::move(token)), requester_(std::move(requester))
    {}
    Task<HttpResponse> send(HttpRequest request) override
    {
        if (!token_.isEmpty())
            request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token_);
        if (!requester_.isEmpty())
            request.headers.set(QLatin1String(FakeBackend::kDatedForHeader), requester_);
        return inner_->send(std::move(request));
    }

private:
    std::shared_ptr<HttpClient> inner_;
    QString token_;
    QString requester_;
};

// Another device signed in to the same account: a database file of its own and its own sync
// engine against the same fake backend (with its FakeSyncStore). Tests of a page that saves
// open the page on the test's container (the first device), change the same rows here, sync
// both ways and check that no device writes an older copy over the other's change.
class SecondDevice {
public:
    // `steady`: the device's clock that never steps; by default `clock` itself, so time passes as
    // `clock` says and nothing steps it.
    explicit SecondDevice(
        FakeBackend& backend, std::shared_ptr<Clock> clock = systemClock(), std::shared_ptr<Clock> steady = nullptr)
        : db(&temp.db(), [](AppDatabase*) {}), clock(std::move(clock)), steady(steady ? std::move(steady) : this->clock),
          accountClock(keptAccountClock(this->clock, this->steady, preferences)), posts(*db, accountClock),
          drafts(*db, accountClock),
          variants(*db, accountClock), projects(*db, accountClock), styleProfiles(*db, preferences, accountClock),
          backend_(backend), service(newService())
    {
        followStepsBackOf(*db, accountClock);
    }
    // On the clock both devices share, which each run of this one moves on.
    SecondDevice(FakeBackend& backend, std::shared_ptr<TwoDeviceClock> clock)
        : SecondDevice(backend, std::shared_ptr<Clock>(clock))
    {
        sharedClock_ = std::move(clock);
    }

    // One whole run: pulls the other device's changes, then pushes this one's.
    SyncSummary sync()
    {
        SyncSummary summary = await(service->syncNow());
        if (sharedClock_)
            sharedClock_->step();
        return summary;
    }
    // The program quits (or is killed) and starts again: the same files, a new sync engine
    // and account clock that know only what they hold.
    void restart()
    {
        accountClock = keptAccountClock(clock, steady, preferences);
        followStepsBackOf(*db, accountClock);
        posts = PostRepo(*db, accountClock);
        drafts = DraftRepo(*db, accountClock);
        variants = VariantRepo(*db, accountClock);
        projects = ProjectRepo(*db, accountClock);
        styleProfiles = StyleProfileRepo(*db, preferences, accountClock);
        service = newService();
    }

    // The backend's answers to this device are dated by `clock` (none: not dated at all), as
    // behind a skewed server, a proxy or a captive page.
    void answersDatedBy(std::shared_ptr<const Clock> clock) { backend_.setClockFor(requester_, std::move(clock)); }

    // The post deleted as the account's web app deletes it: the row goes, and its tombstone is
    // pushed with the next run.
    void deletePost(const QString& postId)
    {
        await(db->transaction([&](DbTx& tx) {
            tx.deleteWhere<Post>(Where::eq(QStringLiteral("id"), postId));
            tx.upsert(
                SyncTombstonesCompanion::insert(QStringLiteral("posts:") + postId, QStringLiteral("posts"), postId));
        }));
    }
    // The post moved from project `from` to a new project; returns that project's id.
    QString movePostToNewProject(const QString& postId, const QString& from)
    {
        const QString to = await(projects.createProject(QStringLiteral("Elsewhere"), QString()));
        PostsCompanion base;
        base.projectId = from;
        PostsCompanion edit;
        edit.projectId = to;
        (void)await(posts.saveEdit(postId, base, edit));
        return to;
    }

    TempDatabase temp;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    // The device's own clock, the one of it that never steps, and the account's time, which its
    // rows are stamped by.
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Clock> steady;
    std::shared_ptr<AccountClock> accountClock;
    PostRepo posts;
    DraftRepo drafts;
    VariantRepo variants;
    ProjectRepo projects;
    StyleProfileRepo styleProfiles;

private:
    FakeBackend& backend_;
    const QString requester_ = QString::number(reinterpret_cast<quintptr>(this));
    std::shared_ptr<TwoDeviceClock> sharedClock_;
    std::unique_ptr<SyncService> newService()
    {
        return std::make_unique<SyncService>(
            backend_.baseUrl(),
            std::make_shared<BearerClient>(
                std::make_shared<AccountTimeClient>(std::make_shared<NetworkLoggingClient>(std::chrono::seconds(20),
                                                        std::make_shared<RecordingNetworkLog>()),
                    accountClock, backend_.baseUrl()),
                backend_.validToken(), requester_),
            db, preferences,
            [c = accountClock](
                DbTx& tx, const PulledPage& page, SyncRunState& state) { applyPulledPage(tx, page, state, *c); },
            accountClock);
    }

public:
    std::unique_ptr<SyncService> service;
};

} // namespace corvanta::testing
