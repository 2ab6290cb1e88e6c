#include "support/text_recording_device.h"

#include "ui/components/elided_label.h"
#include "ui/components/flow_layout.h"
#include "ui/components/status_pill.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::paintedWidgetTexts;
using testing::TextRecordingDevice;

const QString kLong = QStringLiteral("Why small teams ship faster than large ones, and what it costs them");
const QChar kEllipsis(0x2026);

// The one text drawn, which must lie inside `box` (half a pixel of rounding allowed).
QString drawnInside(const std::vector<TextRecordingDevice::DrawnText>& texts, const QRectF& box)
{
    EXPECT_EQ(texts.size(), 1u);
    if (texts.empty())
        return {};
    const auto& t = texts.front();
    EXPECT_FALSE(t.isCut()) << t.text.toStdString();
    EXPECT_GE(t.box.left(), box.left() - 0.5) << t.text.toStdString();
    EXPECT_LE(t.box.right(), box.right() + 0.5) << t.text.toStdString();
    return t.text;
}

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
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new ElidedLabel(kLong, &host);
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    row->addWidget(label);
    host.show();
    const int natural = label->sizeHint().width();
    EXPECT_LT(label->minimumSizeHint().width(), 40) << "the label never holds its page open";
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
            EXPECT_TRUE(kLong.startsWith(drawn.chopped(1))) << drawn.toStdString();
        }
    }
}

TEST(ElidedText, APillNarrowerThanItsLabelEndsItWithAnEllipsisInsideItsPadding)
{
    QFont base = QApplication::font();
    base.setPixelSize(14);
    const QString label = QStringLiteral("Post: ") + kLong;
    const QSize natural = StatusPill::sizeFor(base, label, true);
    for (const WidthCase& c : {WidthCase{"natural", natural.width(), true}, WidthCase{"narrow", 160, false}}) {
        SCOPED_TRACE(c.name);
        TextRecordingDevice device;
        QPainter painter(&device);
        const QRect rect(10, 10, c.width, natural.height());
        StatusPill::paint(painter, rect, base, label, PillTone::muted, AppIcon::pencil);
        painter.end();
        // The text keeps the pill's padding on its right.
        const QString drawn = drawnInside(device.texts(), QRectF(rect).adjusted(0, 0, -8, 0));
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
    pill->setMinimumWidth(80);
    auto* small = new StatusPill(QStringLiteral("Project: Launch"), PillTone::muted, AppIcon::folder, &host);
    flow->addWidget(small);
    flow->addWidget(pill);
    host.resize(240, 200);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_LE(pill->geometry().right(), host.rect().right());
    EXPECT_EQ(pill->width(), 240) << "a row of its own, the whole width";
    EXPECT_EQ(small->size(), small->sizeHint()) << "what fits keeps its size";
}

} // namespace
} // namespace corvanta
