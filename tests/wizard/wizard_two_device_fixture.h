#pragma once

#include "data/repos/variant_repo.h"
#include "core/held_edits.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_service.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/style_step_controller.h"
#include "wizard/wizard_fixture.h"

#include <QPointer>
#include <memory>

namespace corvanta::testing {

// The wizard on one device (the test's container, device A) and the same account on another
// (B), both syncing with one fake backend. A post "Loaded" (with a draft and an X version)
// is on both devices before a test starts, and is A's active post.
class WizardTwoDeviceTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        a = std::make_unique<SyncService>(backend.baseUrl(), client, ref().read(appDatabaseProvider),
            ref().read(preferencesStoreProvider),
            pulledPageApplier(devicesClock, ref().read(heldEditsProvider)->rows()), devicesClock);
        projectId = project(QStringLiteral("P"));
        postId = post(QStringLiteral("Loaded title"), projectId);
        draftId = await(drafts().createDraft(QStringLiteral("Loaded draft"), std::nullopt, postId));
        variantId = await(ref().read(variantRepoProvider)->createVariant(QStringLiteral("Loaded version"), draftId,
            QStringLiteral("x"), QStringLiteral("v1")));
        activate(postId, projectId);
        syncA();
        b.sync();
        ASSERT_TRUE(await(b.posts.getPostById(postId)).has_value());
    }
    void TearDown() override
    {
        a.reset();
        WizardTest::TearDown();
    }

    void syncA()
    {
        await(a->syncNow());
        devicesClock->step();
    }
    // B's change reaches the backend, and A's background sync pulls it.
    template <typename Change>
    void bChangesAndAPulls(Change change)
    {
        change();
        b.sync();
        syncA();
    }
    // Both devices push and pull until each holds the other's last change.
    void settle()
    {
        syncA();
        b.sync();
    }

    // The guided page on the active post, as the shell hosts it.
    std::unique_ptr<ComposeWizardController> page()
    {
        ComposeWizardController::Deps deps;
        deps.timers = timers.factory();
        deps.showMessage = [this](const QString& t) { messages->show({t}); };
        auto c = std::make_unique<ComposeWizardController>(ref(), std::nullopt, deps);
        EXPECT_TRUE(waitUntil([&] { return c->post() && c->post()->id == postId; }));
        return c;
    }
    // A Style step as the page hosts it: handed every row of the active post.
    std::unique_ptr<StyleStepController> styleStep()
    {
        auto step = std::make_unique<StyleStepController>(ref(), timers.factory());
        QPointer<StyleStepController> shown(step.get());
        step->setPost(postOnA());
        styleFeed = ref().listen(activePostProvider, [shown](const auto&, const std::optional<Post>& post) {
            if (post && shown)
                shown->setPost(*post);
        });
        return step;
    }

    Post postOnA() { return postRow(postId); }
    Post postOnB() { return *await(b.posts.getPostById(postId)); }
    Json onBackend(const QString& table, const QString& id) { return store.row(table, id).value_or(Json()); }
    std::vector<SyncConflict> openConflictsOnA()
    {
        return await(db().select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    // How often the message host showed `text`.
    int told(const QString& text) const { return int(messages->texts().count(text)); }

    Subscription styleFeed;
    FakeSyncStore store{backend};
    SecondDevice b{backend, devicesClock};
    std::unique_ptr<SyncService> a;
    QString projectId;
    QString postId;
    QString draftId;
    QString variantId;
};

} // namespace corvanta::testing
