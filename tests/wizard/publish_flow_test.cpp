#include "support/dialog_waits.h"
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/variant_repo.h"
#include "wizard_publish_fixture.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "publishing/views/publish_checklist_screen.h"
#include "ui/components/status_pill.h"
#include "ui/confirm_action_dialog.h"
#include "wizard/views/platform_drill_in.h"
#include "wizard/views/step_publish.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class PublishFlowTest : public WizardPublishTest {
protected:
    void SetUp() override
    {
        WizardPublishTest::SetUp();
        await(ref().read(variantRepoProvider)->createVariant("Short x text", "d1", "x", QString("vx")));
    }

    // The step's way into a version: the version's page in a window of its own.
    void openVersion(const Variant& v)
    {
        drillIn = new PlatformDrillIn(ref(), v, "Launch week", [this] {
            ++closes;
            if (drillIn)
                drillIn->deleteLater();
        });
        drillIn->resize(480, 800);
        drillIn->show();
    }
    // The step rebuilds its rows as data arrives, and a click on a row being replaced is lost:
    // click again until the drill-in opens (a click that lands opens it at once).
    void tapRow(StepPublish& step)
    {
        ASSERT_TRUE(waitUntil([&] {
            if (!drillIn) {
                if (QWidget* row = step.row("vx"))
                    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 10));
            }
            return !drillIn.isNull();
        }));
    }
    QString pill(StepPublish& step)
    {
        QWidget* row = step.row("vx");
        return row ? row->findChild<StatusPill*>("pill")->label() : QString();
    }

    QPointer<PlatformDrillIn> drillIn;
    int closes = 0;
};

TEST_F(PublishFlowTest, EditGuardSavePostAndTheChecklistReport)
{
    auto post = *await(ref().read(postRepoProvider)->getPostById("p1"));
    PublishStepController::Deps stepDeps;
    stepDeps.showMessage = [this](const QString& text) { messages << text; };
    stepDeps.copyText = [this](const QString& text) { clipboard->setText(text); };
    stepDeps.openUrl = [this](const QUrl& url) { return opener->openExternal(url); };
    stepDeps.go = [this](const QString& route) { locations << route; };
    StepPublish step(
        ref(), post, [this](const Variant& v) { openVersion(v); }, stepDeps);
    step.resize(600, 900);
    step.show();
    ASSERT_TRUE(waitUntil([&] { return step.row("vx") != nullptr; }));
    EXPECT_EQ(pill(step), "Ready");

    // Edit, try to leave, keep editing, then save.
    tapRow(step);
    ASSERT_TRUE(drillIn);
    drillIn->editor()->setPlainText("Short x text, edited");
    QTest::mouseClick(drillIn->backButton(), Qt::LeftButton);
    auto* discard = visibleChild<ConfirmActionDialog>(drillIn);
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(discard->windowTitle(), "Discard changes?");
    QTest::mouseClick(discard->cancelButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(closes, 0);
    QTest::mouseClick(drillIn->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(await(ref().read(variantRepoProvider)->getVariantById("vx"))->body, "Short x text, edited");

    // Post it through the confirmation; the row turns "Published". The row must have been
    // rebuilt with the saved text before it is opened again (rows are rebuilt after the list
    // changes, and the row before it lingers until then).
    ASSERT_TRUE(waitUntil([&] {
        QWidget* row = step.row("vx");
        if (!row || drillIn)
            return false;
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == "20/280 chars")
                return true;
        return false;
    }));
    tapRow(step);
    ASSERT_TRUE(drillIn);
    QTest::mouseClick(drillIn->postButton(), Qt::LeftButton);
    auto* confirm = visibleChild<AssistedPublishConfirmDialog>(drillIn);
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->button("Confirm posted"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return messages.contains("Marked as posted to X.") || pill(step) == "Published"; }));
    ASSERT_TRUE(waitUntil([&] { return pill(step) == "Published"; }));
    EXPECT_EQ(clipboard->text(), "Short x text, edited");

    // From the readiness sheet to the checklist of the same draft, and its report.
    step.controller()->openFullChecklist();
    ASSERT_EQ(locations, QStringList{"/publish-checklist?draftId=d1"});
    PublishChecklistController::Deps checklistDeps;
    checklistDeps.copyText = [this](const QString& text) { clipboard->setText(text); };
    checklistDeps.showMessage = [this](const QString& text) { messages << text; };
    checklistDeps.go = [this](const QString& route) { locations << route; };
    PublishChecklistScreen checklist(ref(), QString("d1"), checklistDeps);
    checklist.show();
    ASSERT_TRUE(waitUntil(
        [&] { return checklist.controller()->view().body == PublishChecklistController::View::Body::checklist; }));
    checklist.controller()->copyReport();
    EXPECT_TRUE(clipboard->text().startsWith("Publish Checklist Report\ndraft=d1\n"));
}

} // namespace
