/*
 * Shows a two-row variant list, clicks the action buttons of its rows and records each
 * actionRequested signal, which proves that a busy variant ignores polish and humanize but still
 * answers copy.
 */
#include "compose/views/compose_variant_list.h"
#include "support/async_helpers.h"

#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

ComposeVariantRow row(const QString& id, bool busy)
{
    ComposeVariantRow r;
    r.variant.id = id;
    r.variant.draftId = "d1";
    r.variant.platform = "linkedin";
    r.variant.body = "Body of " + id;
    r.busy = busy;
    return r;
}

TEST(ComposeVariantDelegateTest, ReworkButtonsWaitWhileTheirVariantIsBusy)
{
    ComposeVariantListModel model;
    model.setRows({row("idle", false), row("busy", true)});
    QListView list;
    auto* delegate = new ComposeVariantDelegate(&list);
    list.setModel(&model);
    list.setItemDelegate(delegate);
    list.resize(640, 600);
    list.show();
    // The list must have been laid out before visualRect can give the rows their places.
    QApplication::processEvents();
    QStringList asked;
    QObject::connect(
        delegate, &ComposeVariantDelegate::actionRequested, [&](const QString& id, ComposeVariantAction a) {
            asked << id + ":" + ComposeVariantDelegate::actionTooltip(a, "linkedin");
        });
    // The buttons are areas of a row, not widgets, so the click goes to the viewport at the centre
    // of the area.
    const auto press = [&](int at, ComposeVariantAction action) {
        const QRect item = list.visualRect(model.index(at, 0));
        QTest::mouseClick(
            list.viewport(), Qt::LeftButton, {}, ComposeVariantDelegate::actionRect(item, action).center());
    };
    press(0, ComposeVariantAction::polish);
    press(0, ComposeVariantAction::humanize);
    press(1, ComposeVariantAction::polish);
    press(1, ComposeVariantAction::humanize);
    press(1, ComposeVariantAction::copy);
    // Five clicks leave three entries: row 1 drops its first two.
    EXPECT_EQ(asked, QStringList({"idle:Polish with note", "idle:Humanize", "busy:Copy"}));
}

} // namespace
