#include "ui/bottom_sheet.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

// A sheet whose share of a small window is lower than its entries need opens as high as they
// need, so no entry is squeezed; in a large window it keeps its share.
TEST(BottomSheetFit, ASheetOpensNoLowerThanItsEntriesNeed)
{
    applyKestrumTheme(*qApp);
    for (const int height : {600, 1000}) {
        SCOPED_TRACE(height);
        QWidget window;
        window.resize(800, height);
        window.show();
        auto* sheet = new BottomSheet(&window, BottomSheet::Heights{0.3, 0.2, 0.6});
        QList<QWidget*> entries;
        for (int i = 0; i < 4; ++i) {
            auto* entry = new QWidget(sheet->panel());
            entry->setFixedHeight(56);
            sheet->body()->addWidget(entry);
            entries << entry;
        }
        sheet->open();
        QCoreApplication::processEvents();
        const int needed = sheet->panel()->minimumSizeHint().height();
        EXPECT_EQ(sheet->panelHeight(), std::max(int(height * 0.3), needed));
        for (QWidget* entry : entries)
            EXPECT_EQ(entry->height(), 56);
        sheet->reject();
    }
}

} // namespace
} // namespace corvanta
