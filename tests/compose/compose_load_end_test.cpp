// A compose page closed while its first load still waits for the projects list ends that load:
// nothing the load holds outlives the page and its container.
#include "compose/compose_controller.h"
#include "config/app_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "support/data_container_fixture.h"
#include "support/platform_fakes.h"
#include "support/recording_hosts.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ComposeLoadEndTest : public DataContainerTest {};

TEST_F(ComposeLoadEndTest, APageClosedWhileItsLoadWaitsForTheProjectsLeavesNothingWaiting)
{
    // A list that has not arrived yet when the page closes (a busy database, a short test).
    start({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
        projectsStreamProvider.overrideWithValue(AsyncValue<std::vector<Project>>::loading())});
    const std::weak_ptr<DraftRepo> repo = ref().read(draftRepoProvider);
    {
        ComposeController::Deps deps;
        deps.clock = std::make_shared<SystemClock>();
        deps.clipboard = std::make_shared<MemoryClipboard>();
        deps.linkOpener = std::make_shared<RecordingLinkOpener>();
        deps.messages = std::make_shared<RecordingMessageHost>();
        ComposeController page(ref(), ComposeRouteArgs{}, std::move(deps));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(page.state().isLoading) << "the load waits for the projects";
    }
    container.reset();
    EXPECT_TRUE(waitUntil([&] { return repo.expired(); })) << "the page's load still holds what it read";
}

} // namespace
