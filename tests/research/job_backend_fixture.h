/*
 * Plays a job service in memory, so tests can run the API client against it over the fake server.
 * SetUp() stores a token and makes answer() the default handler, which serves the paths under the
 * current area from the stored configurations and runs. Tests seed those lists, set the status and
 * settling fields, or script single routes, which win until resetRoutes() is called. Handler and
 * tests share the lists, so each access to them takes the mutex.
 */
#pragma once

#include "support/auth_fixture.h"

#include "core/registry.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"

#include <mutex>

namespace corvanta::testing {

// A job backend ("automation" or "topic-research") on the fake server: configurations and runs
// in memory, each list route switchable to 404 or 405, and a run that settles after a number
// of fetches (or never).
class JobBackendFixture : public AuthFixture {
protected:
    void SetUp() override
    {
        storeTokens("a1");
        resetRoutes();
    }

    // Drops the scripted answers: every route answers from the stored jobs again.
    void resetRoutes()
    {
        backend.clearRoutes();
        // The handler reads the fixture's fields at each request, so a test can change a status or
        // settling field without installing it again.
        backend.setDefaultHandler([this](const RecordedRequest& r) { return answer(r); });
    }

    static Project project(const QString& id, const QString& name)
    {
        Project p;
        p.id = id;
        p.name = name;
        return p;
    }

    // The default argument needs the class name in front of project(), because the parameter of
    // the same name is already in scope there. Passing std::nullopt stands for no active project.
    std::unique_ptr<ProviderContainer> makeContainer(
        std::optional<Project> project = JobBackendFixture::project("p1", "Launch"))
    {
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            brellowApiProvider.overrideWithValue(api),
            activeProjectProvider.overrideWithValue(project),
            activePostProvider.overrideWithValue(std::optional<Post>()),
        });
    }

    // "automation" or "topic-research".
    QString area = QStringLiteral("automation");
    // 200, 404 or 405 for the list routes.
    int configListStatus = 200;
    int runListStatus = 200;
    // Fetches of a run before it reports `settledStatus`; -1: never.
    int settleAfter = 1;
    QString settledStatus = QStringLiteral("awaiting_review");

    Json storedConfigs() const
    {
        std::lock_guard lock(mutex_);
        return configs_;
    }
    void addConfig(Json config)
    {
        std::lock_guard lock(mutex_);
        configs_.push_back(std::move(config));
    }
    // A seeded run goes to the end of the list, while a triggered one goes to the front.
    void addRun(Json run)
    {
        std::lock_guard lock(mutex_);
        runs_.push_back(std::move(run));
    }
    int runCount() const
    {
        std::lock_guard lock(mutex_);
        return int(runs_.size());
    }

    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);

private:
    // Holds the lock for the whole answer. The exact run routes must come before the /runs/
    // prefix, or "trigger" would be looked up as a run id and answered with 404.
    FakeResponse answer(const RecordedRequest& r)
    {
        std::lock_guard lock(mutex_);
        const QString base = QLatin1Char('/') + area;
        const QString path = r.path;
        if (path == base + "/configs" && r.method == "GET")
            return configListStatus == 200 ? FakeResponse::json(200, Json{{"configs", configs_}})
                                           : FakeResponse::json(configListStatus, Json{{"detail", "Not Found"}});
        // A single configuration cannot be read: the answer is 500 while the list route works,
        // otherwise the list's own status.
        if (path.startsWith(base + "/configs/") && r.method == "GET")
            return FakeResponse::json(configListStatus == 200 ? 500 : configListStatus, Json{{"detail", "Not Found"}});
        if (path == base + "/configs" && r.method == "POST") {
            Json config = r.json();
            config["id"] = "c1";
            configs_.push_back(config);
            return FakeResponse::json(200, config);
        }
        // Leaves exactly one stored configuration, whose id comes from the path:
        // /automation/configs/c1 gives c1, whatever id the body holds.
        if (path.startsWith(base + "/configs/") && r.method == "PUT") {
            Json config = r.json();
            config["id"] = toStd(path.section('/', -1));
            configs_ = Json::array({config});
            return FakeResponse::json(200, config);
        }
        if (path == base + "/runs" && r.method == "GET")
            return runListStatus == 200 ? FakeResponse::json(200, Json{{"runs", runs_}})
                                        : FakeResponse::json(runListStatus, Json{{"detail", "Not Found"}});
        if (path == base + "/runs/trigger") {
            // The id is the number of stored runs plus one: r1 on an empty list, r2 after one
            // seeded run.
            Json run{{"id", "r" + std::to_string(runs_.size() + 1)}, {"status", "running"}, {"trigger_type", "manual"},
                {"summary", "Manual run"}};
            runs_.insert(runs_.begin(), run);
            fetches_[fromStd(run["id"])] = 0;
            return FakeResponse::json(200, Json{{"run", run}});
        }
        if (path == base + "/runs/prune")
            return FakeResponse::json(200, Json{{"deleted_runs", 2}, {"deleted_steps", 5}});
        if (path == base + "/runs/scheduler-tick")
            return FakeResponse::json(200, Json{{"runs", Json::array()}, {"executed_count", 0}});
        if (path.startsWith(base + "/runs/")) {
            // Skips the base and the six characters of "/runs/", so /automation/runs/r1/approve
            // splits into r1 and approve.
            const QStringList parts = path.mid(base.size() + 6).split('/');
            Json* run = findRun(parts.value(0));
            if (!run)
                return FakeResponse::json(404, Json{{"detail", "Run not found"}});
            if (parts.size() == 2 && parts[1] == "approve") {
                (*run)["status"] = "completed";
                (*run)["review_action"] = r.json().value("action", "");
                return FakeResponse::json(200, *run);
            }
            if (parts.size() == 2 && parts[1] == "reject") {
                (*run)["status"] = "rejected";
                return FakeResponse::json(200, *run);
            }
            // Counts this fetch first: with settleAfter at 3, two fetches keep the status and the
            // third stores the settled one, which the list route then shows too.
            const int seen = ++fetches_[parts[0]];
            if (settleAfter >= 0 && seen >= settleAfter)
                (*run)["status"] = toStd(settledStatus);
            return FakeResponse::json(200,
                Json{{"run", *run}, {"config", configs_.empty() ? Json::object() : configs_[0]},
                    {"steps", Json::array()}, {"outputs", Json::array()}});
        }
        return FakeResponse::json(404, Json{{"detail", "Not found"}});
    }

    // Takes no lock, since answer() already holds the mutex and std::mutex is not recursive. The
    // pointer is good only until runs_ changes.
    Json* findRun(const QString& id)
    {
        for (Json& run : runs_)
            if (run.value("id", "") == toStd(id))
                return &run;
        return nullptr;
    }

    mutable std::mutex mutex_;
    Json configs_ = Json::array();
    Json runs_ = Json::array();
    std::map<QString, int> fetches_;
};

} // namespace corvanta::testing
