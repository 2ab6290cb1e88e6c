/*
 * Paints small widgets under the application theme and checks the resulting pixels, font sizes and
 * geometry. Tests that depend on the theme apply it to the shared QApplication as their first
 * step, before they build a widget or read a font. Pixel checks go through one grab helper, so
 * images can be compared whole or sampled by coordinate. The dialog tests at the end check the
 * size arithmetic on plain numbers first, then lay out a real dialog inside a room of a chosen
 * size.
 */
#include "ui/chip_button.h"
#include "ui/components/hairline.h"
#include "ui/dialog_fit.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

QImage grabbed(QWidget* w)
{
    // Equality between QImages takes the format into account, so one fixed format keeps a
    // comparison about what was painted.
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(KitLook, EveryToggleShowsWhetherItIsSelected)
{
    applyKestrumTheme(*qApp);
    struct Case {
        const char* name;
        std::function<QAbstractButton*()> make;
    };
    const Case cases[] = {
        {"chip", [] { return makeChipButton(QStringLiteral("Last 7 days")); }},
        {"plain checkable button",
            [] {
                auto* b = new QPushButton(QStringLiteral("Overview"));
                b->setCheckable(true);
                return b;
            }},
        {"checkable tool button",
            [] {
                auto* b = new QToolButton();
                b->setText(QStringLiteral("Warm"));
                b->setCheckable(true);
                return b;
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QAbstractButton> button(c.make());
        // Both grabs are taken at this one size, so a difference between them comes from the
        // painting and not from the dimensions.
        button->resize(button->sizeHint());
        button->show();
        const QImage off = grabbed(button.get());
        button->setChecked(true);
        const QImage on = grabbed(button.get());
        EXPECT_NE(off, on) << "a selected toggle paints differently";
    }
}

// A check box in a list row stands out from the row's card, checked or not, and the two differ.
TEST(KitLook, CheckBoxesInAListStandOutFromTheirRow)
{
    applyKestrumTheme(*qApp);
    QStandardItemModel model;
    for (const Qt::CheckState state : {Qt::Unchecked, Qt::Checked}) {
        auto* item = new QStandardItem();
        item->setCheckable(true);
        item->setCheckState(state);
        model.appendRow(item);
    }
    QListView list;
    list.setModel(&model);
    list.resize(200, 120);
    list.show();
    QCoreApplication::processEvents();
    const QImage image = grabbed(list.viewport());
    const int card = KestrumColors::card.lightness();
    std::vector<QImage> rows;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QRect rect = list.visualRect(model.index(row, 0));
        rows.push_back(image.copy(rect));
        // Counts pixels whose lightness, on a scale of 0 to 255, is more than 50 away from the
        // card's: with a card at 255, 204 counts and 205 does not. A one-pixel outline of a 7 by 7
        // box already gives the 24 asked for below.
        int standsOut = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                standsOut += std::abs(image.pixelColor(x, y).lightness() - card) > 50 ? 1 : 0;
        EXPECT_GE(standsOut, 24) << "the box's edge or fill is seen on the card";
    }
    EXPECT_NE(rows[0], rows[1]);
}

TEST(KitLook, ChipsShareOneLook)
{
    applyKestrumTheme(*qApp);
    std::unique_ptr<QPushButton> chip(makeChipButton(QStringLiteral("All")));
    EXPECT_TRUE(chip->isCheckable());
    EXPECT_EQ(chip->property("role").toString(), QStringLiteral("chip"));
    EXPECT_TRUE(kestrumStyleSheet().contains(QStringLiteral("QPushButton[role=\"chip\"]:checked")));
}

TEST(KitLook, ScaledFontsFollowTheUnitTheyAreSizedIn)
{
    // A QFont holds its size in pixels or in points, and the getter for the unit not in use
    // returns -1, so scaling has to work on the unit the font was given.
    QFont pixels;
    pixels.setPixelSize(14);
    QFont points;
    points.setPointSizeF(10);
    // 14 x 0.85 is 11.9 and rounds to 12, where truncation would give 11. 14 x 0.01 is 0.14 and is
    // raised to 1, since Qt rejects a pixel size of 0.
    EXPECT_EQ(scaledFont(pixels, 0.85).pixelSize(), 12);
    EXPECT_EQ(scaledFont(pixels, 1.5).pixelSize(), 21);
    EXPECT_EQ(scaledFont(pixels, 0.01).pixelSize(), 1) << "never below one pixel";
    EXPECT_DOUBLE_EQ(scaledFont(points, 1.5).pointSizeF(), 15.0);
    EXPECT_DOUBLE_EQ(scaledFont(points, 0.9).pointSizeF(), 9.0);
    QFont bold = pixels;
    bold.setBold(true);
    EXPECT_TRUE(scaledFont(bold, 0.9).bold()) << "only the size changes";
}

TEST(KitLook, ScaledFontsTakeEffectOnWidgetsUnderTheTheme)
{
    applyKestrumTheme(*qApp);
    const int base = QApplication::font().pixelSize();
    ASSERT_GT(base, 0);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* plain = new QLabel(QStringLiteral("Small print"), &page);
    column->addWidget(plain);
    // A card that styles its own border after its text is made.
    auto* card = new QFrame(&page);
    // QLabel is a QFrame too, so the border rule set later needs this name to reach the card and
    // leave the label inside it alone.
    card->setObjectName(QStringLiteral("card"));
    auto* inner = new QLabel(QStringLiteral("Status"), card);
    (new QVBoxLayout(card))->addWidget(inner);
    column->addWidget(card);
    plain->setFont(scaledFont(plain->font(), 0.8));
    inner->setFont(scaledFont(inner->font(), 0.8));
    page.show();
    // Setting a stylesheet on a widget restyles it and its children. It comes after the fonts were
    // set because the inner label must come through that with its scaled font.
    card->setStyleSheet(QStringLiteral("QFrame#card { border: 1px solid red; }"));
    QApplication::processEvents();
    const int small = scaledFont(QApplication::font(), 0.8).pixelSize();
    // Guards the checks below: if both sizes were equal, unscaled labels would pass them as well.
    ASSERT_LT(small, base);
    EXPECT_EQ(QFontInfo(plain->font()).pixelSize(), small);
    EXPECT_EQ(QFontInfo(inner->font()).pixelSize(), small);
    auto* unset = new QLabel(QStringLiteral("Body"), &page);
    column->addWidget(unset);
    unset->show();
    EXPECT_EQ(QFontInfo(unset->font()).pixelSize(), base) << "text without a font of its own keeps the base size";
}

TEST(KitLook, HairlineIsOnePixelInTheBorderColour)
{
    applyKestrumTheme(*qApp);
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    QFrame* line = makeHairline(&holder);
    column->addWidget(line);
    holder.resize(200, 40);
    holder.show();
    EXPECT_EQ(line->height(), 1);
    const QImage image = grabbed(line);
    EXPECT_EQ(QColor(image.pixel(100, 0)), KestrumColors::border);
}

// A picker's box is rounded at both ends (the platform's square arrow button would cover the
// right one) and still shows its arrow.
TEST(KitLook, PickersEndRoundedOnBothSidesAndShowTheirArrow)
{
    applyKestrumTheme(*qApp);
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    auto* picker = new QComboBox(&holder);
    picker->addItems({QStringLiteral("All bundles"), QStringLiteral("Spring launch")});
    column->addWidget(picker);
    holder.resize(240, 60);
    holder.show();
    // Grabs the holder and not the picker, so the corner pixels include whatever shows behind the
    // rounded box.
    const QImage image = grabbed(&holder);
    const QRect box = picker->geometry();
    // Compares the corner pixel, then the one a step further in on the diagonal, each with its
    // mirror image on the left. QRect's right() and bottom() are the last pixels inside the box.
    for (const int inset : {0, 1}) {
        SCOPED_TRACE(inset);
        EXPECT_EQ(QColor(image.pixel(box.right() - inset, box.top() + inset)).name(),
            QColor(image.pixel(box.left() + inset, box.top() + inset)).name());
        EXPECT_EQ(QColor(image.pixel(box.right() - inset, box.bottom() - inset)).name(),
            QColor(image.pixel(box.left() + inset, box.bottom() - inset)).name());
    }
    // Sampled near the left edge, away from the arrow. The loops then count pixels of another
    // colour in a strip 22 pixels wide, from right - 24 to right - 3, staying off the border.
    const QRgb fill = image.pixel(box.left() + 4, box.center().y());
    int arrow = 0;
    for (int x = box.right() - 24; x < box.right() - 2; ++x)
        for (int y = box.top() + 3; y < box.bottom() - 2; ++y)
            arrow += image.pixel(x, y) != fill;
    EXPECT_GE(arrow, 10) << "the arrow is drawn";
}

// A dialog with a tall scrolling body and buttons below it.
struct TallDialog {
    explicit TallDialog(int bodyHeight)
    {
        auto* outer = new QVBoxLayout(&dialog);
        auto* body = new QWidget();
        body->setMinimumSize(500, bodyHeight);
        scroll = new DialogBodyScroll(body, &dialog);
        outer->addWidget(scroll, 1);
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        outer->addWidget(buttons);
    }
    // Owns the widgets below as its children, so both pointers are good only while this struct
    // lives.
    QDialog dialog;
    DialogBodyScroll* scroll = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

TEST(DialogFit, SizesToTheContentWithinTheRoom)
{
    // Each side is capped separately: 900 high becomes 552 while the width of 600 is left alone.
    EXPECT_EQ(fittedDialogSize({600, 900}, QRect(0, 0, 784, 552)), QSize(600, 552));
    EXPECT_EQ(fittedDialogSize({900, 300}, QRect(0, 0, 784, 552)), QSize(784, 300));
    EXPECT_EQ(fittedDialogSize({400, 300}, QRect(0, 0, 784, 552)), QSize(400, 300));

    struct Case {
        const char* name;
        int bodyHeight;
        QRect room;
        bool scrolls;
    };
    const Case cases[] = {
        {"small screen: the body scrolls, the buttons stay", 1200, QRect(0, 0, 800, 600), true},
        {"large screen: the whole body shows", 700, QRect(0, 0, 1600, 1200), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the dialog so that it is still in force while the dialog is fitted,
        // shown and destroyed.
        const ScopedDialogScreen screen(c.room);
        TallDialog tall(c.bodyHeight);
        fitDialogToScreen(&tall.dialog);
        tall.dialog.show();
        EXPECT_LE(tall.dialog.width(), c.room.width());
        EXPECT_LE(tall.dialog.height(), c.room.height());
        const QRect buttons(tall.buttons->mapTo(&tall.dialog, QPoint()), tall.buttons->size());
        EXPECT_TRUE(tall.dialog.rect().contains(buttons)) << "buttons inside the dialog";
        EXPECT_GE(tall.buttons->height(), tall.buttons->sizeHint().height());
        // A scroll bar's maximum is 0 when the content fits, so this asks whether there is
        // anything to scroll. Sideways it has to be 0 even where a vertical bar is needed.
        EXPECT_EQ(tall.scroll->verticalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(tall.scroll->horizontalScrollBar()->maximum(), 0);
    }
}

TEST(DialogFit, RoomIsTheScreenLessItsEdges)
{
    QWidget parent;
    const QRect screen = parent.screen()->availableGeometry();
    const QRect room = dialogRoom(&parent);
    EXPECT_TRUE(screen.contains(room));
    EXPECT_GT(room.height(), screen.height() - 80);
}

} // namespace
} // namespace corvanta
