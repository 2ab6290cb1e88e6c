/*
 * Gives tests project and post rows in a real database, written through the repositories and read
 * back through the providers. SetUp starts the container and subscribes to both row streams;
 * project() and post() then move the clock on, write one row and return once the matching stream
 * shows it. A test can therefore read a provider straight after creating a row. The subscriptions
 * are held in keep until TearDown.
 */
#pragma once

#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"
#include "support/data_container_fixture.h"

#include <algorithm>

namespace corvanta::testing {

// A container over a real database file, with repositories on a clock that moves one second
// per write, so "most recently updated" is the last one written.
class ProjectScopeTest : public DataContainerTest {
protected:
    void SetUp() override { startScope(); }

    // SetUp calls this without overrides; a derived fixture that needs some can pass them from its
    // own SetUp instead.
    void startScope(std::vector<Override> extra = {})
    {
        // The container has to be started first, because the database that both repositories work
        // on is read from it.
        start(std::move(extra));
        auto db = ref().read(appDatabaseProvider);
        projects = std::make_unique<ProjectRepo>(*db, clock);
        posts = std::make_unique<PostRepo>(*db, clock);
        // Watched as a page would, so they follow every write.
        keep.push_back(ref().listen(projectsStreamProvider, [](const auto&, const auto&) {}));
        keep.push_back(ref().listen(postsStreamProvider, [](const auto&, const auto&) {}));
    }

    QString project(const QString& name, const QString& description = QString())
    {
        // The clock moves before the write, so each helper call gets a later second than the one
        // before: the first runs at 1'700'000'001, the next at 1'700'000'002.
        clock->advanceSeconds(1);
        const QString id = await(projects->createProject(name, description));
        // A finished write does not mean the stream has shown it yet; without this wait a test
        // could read a list that lacks the new row.
        waitForProjects([&](const auto& list) { return contains(list, id); });
        return id;
    }
    QString post(const QString& title, std::optional<QString> projectId, NewPost extra = {})
    {
        clock->advanceSeconds(1);
        // The title and project arguments replace whatever extra holds for them; its other fields
        // are kept, and only an empty content type gets the default below.
        extra.title = title;
        extra.projectId = std::move(projectId);
        if (extra.contentType.isEmpty())
            extra.contentType = QStringLiteral("general_post");
        const QString id = await(posts->createPost(std::move(extra)));
        waitForPosts([&](const auto& list) { return contains(list, id); });
        return id;
    }
    template <typename R>
    static bool contains(const std::vector<R>& rows, const QString& id)
    {
        return std::any_of(rows.begin(), rows.end(), [&](const R& r) { return r.id == id; });
    }
    // Asks the repository rather than the stream; id must name an existing post.
    Post postRow(const QString& id) { return *await(posts->getPostById(id)); }
    std::vector<Project> allProjects() { return waitForData(projectsStreamProvider); }
    std::optional<Project> projectRow(const QString& id)
    {
        // Takes the stream's present value without waiting. A project that is not in it, or a
        // stream that has no data yet, gives nullopt.
        const auto list = ref().read(projectsStreamProvider).valueOr({});
        for (const Project& p : list)
            if (p.id == id)
                return p;
        return std::nullopt;
    }
    // Waits until the projects stream shows a condition.
    void waitForProjects(const std::function<bool(const std::vector<Project>&)>& accept)
    {
        waitForData<std::vector<Project>>(projectsStreamProvider, accept);
    }
    void waitForPosts(const std::function<bool(const std::vector<Post>&)>& accept)
    {
        waitForData<std::vector<Post>>(postsStreamProvider, accept);
    }
    // Keeps the scope's derived entries alive, as a page watching them would.
    void watchScope()
    {
        keep.push_back(ref().listen(activeProjectProvider, [](const auto&, const auto&) {}));
        keep.push_back(ref().listen(activePostProvider, [](const auto&, const auto&) {}));
        keep.push_back(ref().listen(scopedPostsStreamProvider, [](const auto&, const auto&) {}));
        keep.push_back(ref().listen(postsStreamProvider, [](const auto&, const auto&) {}));
    }
    std::optional<QString> activeProjectId() { return ref().read(activeProjectIdProvider); }
    std::optional<QString> activePostId() { return ref().read(activePostIdProvider); }

    void TearDown() override
    {
        // Lets the subscriptions go while the container is still up; left alone, they would last
        // until the fixture object itself is destroyed, after the base TearDown.
        keep.clear();
        DataContainerTest::TearDown();
    }

    // Both repositories share this one clock, so a single advance moves the time for projects and
    // posts alike.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'700'000'000));
    std::unique_ptr<ProjectRepo> projects;
    std::unique_ptr<PostRepo> posts;
    std::vector<Subscription> keep;
};

} // namespace corvanta::testing
