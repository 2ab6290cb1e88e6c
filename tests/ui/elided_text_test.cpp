/*
 * Checks that a text too long for its place is drawn with an ellipsis inside its box, while the
 * widget keeps the whole text. Widgets are laid out at chosen widths and painted into a recording,
 * which hands back the drawn texts with their boxes; drawnInside() then holds a single text
 * against the box it may fill. Where a widget is laid out, the host is shown and events are
 * processed before painting, so the layout has settled. Static helpers of the label are also
 * called directly and held against Qt's own elision or a size bound.
 */
#include "support/text_recording_device.h"

#include "sources/views/post_scope_header.h"
#include "ui/components/elided_label.h"
#include "ui/components/flow_layout.h"
#include "ui/components/status_pill.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::paintedWidgetTexts;
using testing::TextRecordingDevice;

const QString kLong = QStringLiteral("Why small teams ship faster than large ones, and what it costs them");
// One UTF-16 unit, so chopped(1) takes off exactly the ellipsis and leaves the part of the text
// that was kept.
const QChar kEllipsis(0x2026);

// The one text drawn, which must lie inside `box` (half a pixel of rounding allowed).
QString drawnInside(const std::vector<TextRecordingDevice::DrawnText>& texts, const QRectF& box)
{
    // An expectation rather than an assertion, because ASSERT macros cannot be used in a function
    // that returns a value. The empty case is therefore left by hand before front() is called.
    EXPECT_EQ(texts.size(), 1u);
    if (texts.empty())
        return {};
    const auto& t = texts.front();
    EXPECT_FALSE(t.isCut()) << t.text.toStdString();
    EXPECT_GE(t.box.left(), box.left() - 0.5) << t.text.toStdString();
    EXPECT_LE(t.box.right(), box.right() + 0.5) << t.text.toStdString();
    return t.text;
}

// A width to lay the text out at, and whether the text is expected to be drawn whole there.
struct WidthCase {
    const char* name;
    int width;
    bool whole;
};

TEST(ElidedText, ALabelEndsWithAnEllipsisInsteadOfCuttingItsText)
{
    applyKestrumTheme(*qApp);
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    // Without margins the label is as wide as the host. With them, the "exact" case would give the
    // label less than its natural width and the text would be elided.
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new ElidedLabel(kLong, &host);
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    row->addWidget(label);
    host.show();
    // Taken after the bold weight is set and the host is shown, since a width measured for a
    // lighter font would be too small for the "exact" case.
    const int natural = label->sizeHint().width();
    // A layout passes its minimum size on to its top-level widget, so a wide minimum here would
    // also stop the host from shrinking in the narrow cases below.
    EXPECT_LT(label->minimumSizeHint().width(), 40) << "the label never holds its page open";
    // With a natural width of 450, for example, the widths are 490, 450, 150 and 12.
    for (const WidthCase& c : {WidthCase{"wide", natural + 40, true}, WidthCase{"exact", natural, true},
             WidthCase{"narrow", natural / 3, false}, WidthCase{"a letter", 12, false}}) {
        SCOPED_TRACE(c.name);
        host.resize(c.width, label->sizeHint().height());
        QCoreApplication::processEvents();
        const QString drawn = drawnInside(paintedWidgetTexts(label), QRectF(label->rect()));
        EXPECT_EQ(label->text(), kLong) << "the label keeps its whole text";
        EXPECT_EQ(drawn, label->shownText());
        if (c.whole) {
            EXPECT_EQ(drawn, kLong);
        } else {
            EXPECT_TRUE(drawn.endsWith(kEllipsis)) << drawn.toStdString();
            // What is left without the ellipsis must be a start of the text. A lone ellipsis
            // passes too, as every string starts with the empty one, and that suits the 12 pixel
            // case.
            EXPECT_TRUE(kLong.startsWith(drawn.chopped(1))) << drawn.toStdString();
        }
    }
}

TEST(ElidedText, APillNarrowerThanItsLabelEndsItWithAnEllipsisInsideItsPadding)
{
    QFont base = QApplication::font();
    // The same font goes to sizeFor() and paint(), so the natural width belongs to the text that
    // is drawn.
    base.setPixelSize(14);
    const QString label = QStringLiteral("Post: ") + kLong;
    const QSize natural = StatusPill::sizeFor(base, label, true);
    for (const WidthCase& c : {WidthCase{"natural", natural.width(), true}, WidthCase{"narrow", 160, false}}) {
        SCOPED_TRACE(c.name);
        TextRecordingDevice device;
        QPainter painter(&device);
        // Set off from the origin, so that painting which ignored the position of the rectangle
        // would show. At width 160 the rectangle spans 10 to 170, and less 8 of padding the text
        // has to end by 162, or 162.5 with rounding.
        const QRect rect(10, 10, c.width, natural.height());
        StatusPill::paint(painter, rect, base, label, PillTone::muted, AppIcon::pencil);
        painter.end();
        // The text keeps the pill's padding on its right.
        const QString drawn = drawnInside(device.texts(), QRectF(rect).adjusted(0, 0, -8, 0));
        // Checks both ways: the natural width must show the whole label, and the narrow one must
        // not.
        EXPECT_EQ(drawn == label, c.whole) << drawn.toStdString();
        if (!c.whole) {
            EXPECT_TRUE(drawn.endsWith(kEllipsis)) << drawn.toStdString();
        }
    }
}

TEST(ElidedText, AFlowNeverPlacesAnItemPastItsRightEdge)
{
    QWidget host;
    auto* flow = new FlowLayout(&host, 8, 8);
    auto* pill = new StatusPill(QStringLiteral("Post: ") + kLong, PillTone::muted, AppIcon::pencil, &host);
    pill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // An explicit minimum below the host's 240 pixels lets the layout make the pill narrower than
    // its long text asks for.
    pill->setMinimumWidth(80);
    auto* small = new StatusPill(QStringLiteral("Project: Launch"), PillTone::muted, AppIcon::folder, &host);
    flow->addWidget(small);
    flow->addWidget(pill);
    host.resize(240, 200);
    host.show();
    QCoreApplication::processEvents();
    // QRect::right() is left plus width minus one, so a pill filling the 240 pixel host has 239 on
    // both sides of this comparison.
    EXPECT_LE(pill->geometry().right(), host.rect().right());
    EXPECT_EQ(pill->width(), 240) << "a row of its own, the whole width";
    EXPECT_EQ(small->size(), small->sizeHint()) << "what fits keeps its size";
}

// The read-only field of the scope card ("Active post") shows a long title as far as it fits,
// ending with an ellipsis, and the whole title when there is room.
TEST(ElidedText, TheScopeCardsReadOnlyFieldEndsALongValueWithAnEllipsis)
{
    applyKestrumTheme(*qApp);
    const QString title = QStringLiteral("A note about patience, planning and the slow work of shipping small things well");
    for (const WidthCase& c : {WidthCase{"narrow", 260, false}, WidthCase{"wide", 1200, true}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QWidget* field = buildReadOnlyScopeField(QStringLiteral("Active post"), title, &window);
        column->addWidget(field);
        window.resize(c.width, 120);
        window.show();
        QCoreApplication::processEvents();
        // The label is found by its object name, so renaming it in the field breaks this test. The
        // assertion stops the test before a null pointer is used.
        auto* value = field->findChild<QLabel*>(QStringLiteral("ScopeFieldValue"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(readOnlyScopeFieldValue(field), title) << "the field keeps the whole value";
        const QString drawn = drawnInside(paintedWidgetTexts(value), QRectF(value->rect()));
        if (c.whole) {
            EXPECT_EQ(drawn, title);
        } else {
            EXPECT_TRUE(drawn.endsWith(kEllipsis)) << drawn.toStdString();
            EXPECT_TRUE(title.startsWith(drawn.chopped(1))) << drawn.toStdString();
            // The prefix check alone would accept a single letter and an ellipsis, so a minimum
            // length is asked for as well.
            EXPECT_GT(drawn.size(), 10) << "as much as fits";
        }
    }
}

// The label shows what Qt's elision shows, for texts of every length it meets.
TEST(ElidedText, ALabelElidesAsQtDoesForOrdinaryAndLongTexts)
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    QString words;
    // Whole phrases of 31 characters are added until the text is at least three times the limit,
    // so the last two cases go past what is measured whole.
    while (words.size() < 3 * ElidedLabel::kMeasuredWhole)
        words += QStringLiteral("patience planning and shipping ");
    const struct {
        const char* name;
        QString text;
        int width;
    } cases[] = {
        {"empty", QString(), 100},
        {"fits", kLong, 2000},
        {"cut", kLong, 150},
        {"no room", kLong, 0},
        {"accents and emoji", QStringLiteral("Caf\u00e9 na\u00efve r\u00e9sum\u00e9 \U0001F680 launch notes"), 90},
        {"longer than measured whole, cut", words, 400},
        {"longer than measured whole, wide", words, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt elides the full text here and serves as the reference, so any shortcut taken for long
        // texts must not change the result.
        EXPECT_EQ(ElidedLabel::elide(metrics, c.text, c.width), metrics.elidedText(c.text, Qt::ElideRight, c.width));
    }
}

// A title of hundreds of kilobytes costs a label what a line of it costs: the shown text is
// worked out once per text and width, from a bounded start of the text.
TEST(ElidedText, AHugeTextIsElidedOnceAndFromNoMoreThanALineCanShow)
{
    applyKestrumTheme(*qApp);
    // 9 characters 40000 times, which makes 360000.
    const QString huge = QStringLiteral("patience ").repeated(40000);
    for (const int width : {0, 300, 5000}) {
        const qsizetype measured = ElidedLabel::measuredPart(huge, width).size();
        // At width 0 only the fixed limit counts. At 5000 the other bound is 10000 characters,
        // still a small part of the 360000.
        EXPECT_LE(measured, std::max<qsizetype>(ElidedLabel::kMeasuredWhole, 2 * width)) << width;
        EXPECT_TRUE(huge.startsWith(ElidedLabel::measuredPart(huge, width))) << width;
    }
    EXPECT_EQ(ElidedLabel::measuredPart(kLong, 300).size(), kLong.size()) << "an ordinary text is measured whole";

    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* label = new ElidedLabel(huge, &host);
    row->addWidget(label);
    host.resize(400, 60);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_LT(label->sizeHint().width(), 100000) << "the hint measures a line's worth, not the whole text";
    // Counted from here, so that elisions made while the label was built and laid out are left
    // out.
    const int before = label->elisionCount();
    QString drawn;
    for (int i = 0; i < 5; ++i)
        drawn = drawnInside(paintedWidgetTexts(label), QRectF(label->rect()));
    // One is allowed, in case the first of the five paints is what works the text out.
    EXPECT_LE(label->elisionCount() - before, 1) << "repaints reuse the shown text";
    EXPECT_TRUE(drawn.endsWith(kEllipsis));
    EXPECT_TRUE(huge.startsWith(drawn.chopped(1)));

    // A new width or a new text is worked out again, once.
    const int atFirstWidth = label->elisionCount();
    host.resize(250, 60);
    QCoreApplication::processEvents();
    drawnInside(paintedWidgetTexts(label), QRectF(label->rect()));
    const int atSecondWidth = label->elisionCount();
    // Only growth is asked for, as a resize may pass through more than one width.
    EXPECT_GT(atSecondWidth, atFirstWidth);
    // The width stays the same, so the new text alone must make the kept result stale. Two paints
    // and a call to shownText() then add exactly one elision.
    label->setText(kLong);
    EXPECT_EQ(drawnInside(paintedWidgetTexts(label), QRectF(label->rect())), label->shownText());
    drawnInside(paintedWidgetTexts(label), QRectF(label->rect()));
    EXPECT_EQ(label->elisionCount(), atSecondWidth + 1);
}

// A label of a few lines wraps a long text over them and ends the last with "…"; every line
// lies inside the label, and its height is that of the lines it shows.
TEST(ElidedText, ALabelOfAFewLinesEndsItsLastLineWithAnEllipsis)
{
    applyKestrumTheme(*qApp);
    const QString paragraph = kLong + QStringLiteral(", ") + kLong;
    const QString huge = QStringLiteral("patience ").repeated(40000);
    const struct {
        const char* name;
        QString text;
        int width; // 0: two thirds of the text's own width
        int lines; // shown
        bool cut;
    } cases[] = {
        {"fits on one line", QStringLiteral("Launch notes"), 400, 1, false},
        {"wraps within its lines", kLong, 0, 2, false},
        {"cut at the third line", paragraph.repeated(3), 260, 3, true},
        {"line feeds start lines", QStringLiteral("One\nTwo\nThree\nFour"), 400, 3, true},
        {"a huge text", huge, 300, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        auto* label = new ElidedLabel(c.text, &host);
        // An upper limit only: the first two cases need one and two lines and must come out uncut.
        label->setMaximumLines(3);
        column->addWidget(label);
        // The stretch takes the spare height of the 400 pixel host, so the label is left with the
        // height of its own lines.
        column->addStretch(1);
        // A text 450 pixels wide gets 300, too little for one line and enough for two.
        host.resize(c.width > 0 ? c.width : label->fontMetrics().horizontalAdvance(c.text) * 2 / 3, 400);
        host.show();
        QCoreApplication::processEvents();
        const auto drawn = paintedWidgetTexts(label);
        // Stops the test on a wrong count, which also keeps back() below from being called on an
        // empty list.
        ASSERT_EQ(int(drawn.size()), c.lines);
        QString flowed;
        for (const auto& line : drawn) {
            EXPECT_FALSE(line.isCut()) << line.text.toStdString();
            EXPECT_LE(line.box.right(), label->width() + 0.5) << line.text.toStdString();
            EXPECT_LE(line.box.bottom(), label->height() + 0.5) << line.text.toStdString();
            // A single space stands in for each line break, so the lines can be compared with the
            // original text.
            flowed += (flowed.isEmpty() ? QString() : QStringLiteral(" ")) + line.text;
        }
        EXPECT_EQ(label->height(), c.lines * label->fontMetrics().lineSpacing());
        EXPECT_EQ(label->isElided(), c.cut);
        EXPECT_EQ(drawn.back().text.endsWith(kEllipsis), c.cut) << drawn.back().text.toStdString();
        QString whole = c.text;
        // Line feeds become spaces to match the joined lines. "One Two Three…" without its
        // ellipsis is then a start of "One Two Three Four".
        whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
        EXPECT_TRUE(whole.startsWith(c.cut ? flowed.chopped(1) : flowed)) << flowed.toStdString();
        EXPECT_EQ(label->text(), c.text) << "the label keeps its whole text";
    }
    // 500 characters of the text and the ellipsis. A short text comes back unchanged.
    EXPECT_EQ(ElidedLabel::toolTipText(huge).size(), 501);
    EXPECT_TRUE(ElidedLabel::toolTipText(huge).endsWith(kEllipsis));
    EXPECT_EQ(ElidedLabel::toolTipText(kLong), kLong);
}

} // namespace
} // namespace corvanta
