#pragma once

#include "support/async_helpers.h"

#include <QListView>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvanta::testing {

// The first way the rows of `list` leave its viewport, or an empty text when none does.
inline QString rowOutsideViewport(const QListView& list)
{
    if (list.horizontalScrollBar()->isVisible())
        return QStringLiteral("a horizontal scroll bar shows");
    if (list.horizontalScrollBar()->maximum() > 0)
        return QStringLiteral("the rows scroll sideways by %1 px").arg(list.horizontalScrollBar()->maximum());
    const QRect viewport = list.viewport()->rect();
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QRect rect = list.visualRect(list.model()->index(row, 0));
        if (rect.left() < viewport.left() || rect.right() > viewport.right())
            return QStringLiteral("row %1 spans x %2..%3, the viewport 0..%4")
                .arg(row)
                .arg(rect.left())
                .arg(rect.right())
                .arg(viewport.right());
    }
    return {};
}

// Holds when the vertical bar of the shown `list` takes its width (unless the list never shows
// one) and afterwards every row lies within the viewport, with nothing to scroll sideways.
inline ::testing::AssertionResult rowsFitViewport(const QListView& list)
{
    if (list.model()->rowCount() == 0)
        return ::testing::AssertionFailure() << "the list has no rows";
    if (list.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        !waitUntil([&] { return list.verticalScrollBar()->isVisible(); }))
        return ::testing::AssertionFailure() << "the vertical bar never showed: the case needs more rows";
    // Rows are laid out again after the bar took its width; judge once that had its turn.
    waitUntil([&] { return rowOutsideViewport(list).isEmpty(); }, 5000);
    const QString fault = rowOutsideViewport(list);
    if (fault.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault.toStdString();
}

// One list of a page: `list` finds it once `page` is shown (a list inside a menu or drawer
// opens it), and it is checked once it holds at least `rows` rows.
struct ListFitCase {
    const char* name;
    QWidget* page;
    std::function<QListView*()> list;
    int rows;
};

// Opens each page afresh at both window sizes, as a user does, and checks its list with
// rowsFitViewport.
inline void expectRowsFitViewport(const std::vector<ListFitCase>& cases)
{
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        for (const ListFitCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << size.width() << "x" << size.height());
            c.page->hide();
            c.page->resize(size);
            c.page->show();
            QListView* list = c.list();
            ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() >= c.rows; }));
            EXPECT_TRUE(rowsFitViewport(*list));
        }
    }
}

} // namespace corvanta::testing
