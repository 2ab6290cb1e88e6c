/*
 * Paints a cover from a picture, a dark gradient, a title and optional smaller texts, laid out by
 * a table of values for each format. The title's size is found first, by a search for the largest
 * font that keeps it within the allowed lines; the text group is then measured and placed upwards
 * from the bottom margin. The widget's paintEvent() and the image export both go through
 * paintArtwork(), which works in logical pixels, so the preview and the exported picture share one
 * layout.
 */
#include "writing/views/title_cover_artwork.h"

#include "core/text.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace corvanta {

namespace {

// Measures in logical pixels for one format. The title is sized between minTitle and titleSize and
// cut with an ellipsis if it still needs more than titleLines.
struct FormatLayout {
    double left, right, bottom;
    QString kicker; // empty: none
    double kickerGap;
    bool rule;
    int titleLines;
    double minTitle, titleSize, subtitleSize;
};

const FormatLayout& layoutFor(TitleCoverFormat format)
{
    static const FormatLayout story{26, 26, 36, QStringLiteral("NEW POST"), 10, false, 8, 22, 40, 15};
    static const FormatLayout square{28, 28, 26, QString(), 0, true, 7, 19, 34, 13};
    // The wide right margin keeps the text on the left, where this format's gradient is darkest.
    static const FormatLayout preview{30, 120, 28, QStringLiteral("FEATURED"), 8, false, 5, 18, 34, 13};
    switch (format) {
    case TitleCoverFormat::instagramStory:
        return story;
    case TitleCoverFormat::instagramSquare:
        return square;
    case TitleCoverFormat::socialPreview:
        return preview;
    }
    // Reached only by a value outside the enum; the switch covers the named formats.
    return story;
}

constexpr double kRuleWidth = 3;
constexpr double kRuleSpace = 14;
constexpr double kGroupGap = 8;

// Sizes are logical pixels; fonts take points at the 96 dpi of a logical pixel.
void setLogicalSize(QFont& font, double pixels)
{
    // 40 pixels become 30 points.
    font.setPointSizeF(pixels * 72.0 / 96.0);
}

QFont makeFont(double size, int weight, double spacing)
{
    QFont f;
    setLogicalSize(f, size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

struct Block {
    QStringList lines;
    QFont font;
    double lineHeight = 0;
    double height() const { return lines.size() * lineHeight; }
};

// Breaks the text into at most `maxLines` lines of `width`; a cut text ends in an ellipsis.
Block breakLines(const QString& text, const QFont& font, double width, int maxLines, double lineHeightFactor,
    int* neededLines = nullptr)
{
    Block block;
    block.font = font;
    block.lineHeight = font.pointSizeF() * 96.0 / 72.0 * lineHeightFactor;
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible and inside a word only when it is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The count before cutting to maxLines, from which the font search learns whether the text
    // fits.
    if (neededLines)
        *neededLines = int(spans.size());
    for (int i = 0; i < int(spans.size()) && i < maxLines; ++i) {
        const bool last = i == maxLines - 1 && int(spans.size()) > maxLines;
        // When lines are left over, the last shown one takes all the remaining text, so that it is
        // too wide and elidedText() ends it with an ellipsis.
        QString piece = last ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
        piece = trimRight(piece);
        if (last)
            piece = metrics.elidedText(piece, Qt::ElideRight, width);
        block.lines << piece;
    }
    return block;
}

void drawBlock(
    QPainter& p, const Block& block, double x, double y, const QColor& color, double shadowDy, double shadowBlur)
{
    p.setFont(block.font);
    const QFontMetricsF metrics(block.font);
    for (int i = 0; i < block.lines.size(); ++i) {
        // Centres the font's ascent and descent in the line. With a line height of 48, an ascent
        // of 30 and a descent of 10, the baseline lies 34 below the top, leaving 4 pixels above
        // and below.
        const double baseline =
            y + i * block.lineHeight + (block.lineHeight + metrics.ascent() - metrics.descent()) / 2;
        if (shadowDy > 0) {
            // A soft shadow: a few offset copies at low alpha stand in for the blur.
            const int steps = 3;
            for (int s = 0; s < steps; ++s) {
                // For a blur of 18 the copies lie 1.5, 3 and 4.5 pixels below the shadow's own
                // offset. They are drawn before the text so that it stays on top.
                const double spread = shadowBlur * (s + 1) / (steps * 4.0);
                p.setPen(QColor(0, 0, 0, int(222 / (steps + 1))));
                p.drawText(QPointF(x, baseline + shadowDy + spread), block.lines[i]);
            }
        }
        p.setPen(color);
        p.drawText(QPointF(x, baseline), block.lines[i]);
    }
}

QString shownTitle(const QString& title)
{
    const QString t = trimText(title);
    return t.isEmpty() ? QStringLiteral("Untitled post") : t;
}

} // namespace

// Halves the range between minSize and maxSize eight times. lower moves up to a size that fits and
// upper down to one that does not, so the result is a size that fitted, or minSize if none did.
// From 22 to 40 the first try is 31, and the last range is about 0.07 wide; a short title thus
// ends just under 40. Without a usable width or any text, maxSize is returned.
double _fontSizeFor(const QString& text, const QFont& style, int maxLines, double minSize, double maxSize, double width,
    double height, double textScale)
{
    double upper = maxSize;
    double lower = minSize;
    if (!std::isfinite(width) || width <= 0 || isBlank(text))
        return upper;
    const bool unlimited = !std::isfinite(height);
    const double scale = textScale > 0 ? textScale : 1.0;
    for (int i = 0; i < 8; ++i) {
        const double middle = (lower + upper) / 2;
        QFont font = style;
        setLogicalSize(font, middle * scale);
        int needed = 0;
        // Uses the same line height factor as the painting of the title, so the height tested here
        // is the height drawn.
        const Block block = breakLines(text, font, width, maxLines, 0.96, &needed);
        if (needed <= maxLines && (unlimited || block.lineHeight * needed <= height))
            lower = middle;
        else
            upper = middle;
    }
    return lower;
}

TitleCoverArtwork::TitleCoverArtwork(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and the widget would lose the
    // format's proportions.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TitleCoverArtwork::setContent(Content content)
{
    content_ = std::move(content);
    // The new content may have another format and so another height for the same width; the layout
    // has to ask again.
    updateGeometry();
    update();
}

int TitleCoverArtwork::heightForWidth(int width) const
{
    return int(std::lround(width / titleCoverFormatSpec(content_.format).aspectRatio()));
}

// The height is unlimited here, so the number of lines alone decides the size. The width must be
// reduced exactly as in paintArtwork(), or the size found would not suit the lines drawn.
double TitleCoverArtwork::titleSizeFor(const QSizeF& box, const Content& content)
{
    const FormatLayout& f = layoutFor(content.format);
    double width = box.width() - f.left - f.right;
    if (f.rule)
        width -= kRuleWidth + kRuleSpace;
    return _fontSizeFor(shownTitle(content.title), makeFont(f.titleSize, 900, 0), f.titleLines, f.minTitle, f.titleSize,
        width, std::numeric_limits<double>::infinity());
}

// Draws from back to front: picture, gradient, kicker, rule, then title and subtitle. All
// positions derive from box, so a caller changes the output size by scaling the painter.
void TitleCoverArtwork::paintArtwork(QPainter& p, const QSizeF& box, const Content& content)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(QPointF(0, 0), box);
    p.setClipRect(area);

    if (!content.picture.isNull()) {
        // Covers the box and centres the overflow: an 800 by 400 picture in a box of 400 by 400
        // starts at x = -200, and the clip removes 200 pixels on each side.
        const QSizeF scaled = QSizeF(content.picture.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                        scaled.height()),
            content.picture);
    }

    // Darkens the picture so that white text stays readable on it. The gradient runs down the
    // story, across the square from corner to corner, and from left to right in the preview.
    QLinearGradient scrim;
    const auto black = [](int alpha) { return QColor(0, 0, 0, alpha); };
    switch (content.format) {
    case TitleCoverFormat::instagramStory:
        scrim = QLinearGradient(area.topLeft(), area.bottomLeft());
        scrim.setColorAt(0.0, black(82));
        scrim.setColorAt(0.42, black(0));
        scrim.setColorAt(1.0, black(232));
        break;
    case TitleCoverFormat::instagramSquare:
        scrim = QLinearGradient(area.topLeft(), area.bottomRight());
        scrim.setColorAt(0.0, black(214));
        scrim.setColorAt(0.5, black(102));
        scrim.setColorAt(1.0, black(22));
        break;
    case TitleCoverFormat::socialPreview:
        scrim = QLinearGradient(area.topLeft(), area.topRight());
        scrim.setColorAt(0.0, black(232));
        scrim.setColorAt(0.48, black(168));
        scrim.setColorAt(1.0, black(16));
        break;
    }
    p.fillRect(area, scrim);

    const FormatLayout& f = layoutFor(content.format);
    double groupLeft = f.left;
    double width = box.width() - f.left - f.right;
    if (f.rule) {
        groupLeft += kRuleWidth + kRuleSpace;
        width -= kRuleWidth + kRuleSpace;
    }
    QFont titleFont = makeFont(titleSizeFor(box, content), 900, 0);
    const Block title = breakLines(shownTitle(content.title), titleFont, width, f.titleLines, 0.96);
    Block subtitle;
    const QString sub = trimText(content.subtitle.value_or(QString()));
    if (!sub.isEmpty())
        subtitle = breakLines(sub.toUpper(), makeFont(f.subtitleSize, 800, 1.6), width, 2, 1.08);
    const bool hasSubtitle = !subtitle.lines.isEmpty();
    // Measured before anything is drawn, because the group hangs from the bottom margin and its
    // top follows from its height.
    const double groupHeight = title.height() + (hasSubtitle ? kGroupGap + subtitle.height() : 0);

    Block kicker;
    if (!f.kicker.isEmpty())
        kicker = breakLines(f.kicker, makeFont(11, 700, 1.2), box.width() - f.left - f.right, 1, 1.2);
    const double kickerHeight = f.kicker.isEmpty() ? 0 : kicker.height() + f.kickerGap;

    // In a box 640 high with a bottom margin of 36, a group of 100 starts at 504. The kicker goes
    // above this point and is not part of the group, so it never shifts the title.
    const double groupTop = box.height() - f.bottom - groupHeight;
    if (!f.kicker.isEmpty())
        drawBlock(p, kicker, f.left, groupTop - kickerHeight, QColor(255, 255, 255, 179), 0, 0);
    if (f.rule)
        p.fillRect(QRectF(f.left, groupTop, kRuleWidth, groupHeight), Qt::white);

    const QColor subtitleColor(255, 255, 255, 168);
    double y = groupTop;
    if (hasSubtitle && content.placement == TitleCoverSubtitlePlacement::aboveTitle) {
        drawBlock(p, subtitle, groupLeft, y, subtitleColor, 2, 10);
        y += subtitle.height() + kGroupGap;
    }
    drawBlock(p, title, groupLeft, y, Qt::white, 3, 18);
    y += title.height();
    if (hasSubtitle && content.placement == TitleCoverSubtitlePlacement::belowTitle)
        drawBlock(p, subtitle, groupLeft, y + kGroupGap, subtitleColor, 2, 10);
    p.restore();
}

// Renders at the asked width by scaling the painter, not the widget: a widget 360 wide exported at
// 1080 is drawn at a scale of 3. Text is still laid out at the width of 360, so lines break as on
// screen. A widget without a size gives a null image.
QImage TitleCoverArtwork::renderAtWidth(double pixelWidth) const
{
    const double w = width();
    // The box's height from the format's ratio, not the widget's whole pixels, so the file
    // keeps the format's exact proportions.
    const double h = w / titleCoverFormatSpec(content_.format).aspectRatio();
    if (w <= 0 || height() <= 0)
        return QImage();
    const double ratio = pixelWidth / w;
    QImage image(int(std::lround(w * ratio)), int(std::lround(h * ratio)), QImage::Format_ARGB32_Premultiplied);
    // Creating the image fails for a size of zero or too little memory; a painter could not work
    // on it.
    if (image.isNull())
        return image;
    // The window's dpi, so that fonts come out as large as in the preview.
    image.setDotsPerMeterX(int(std::lround(logicalDpiX() / 0.0254)));
    // There are 0.0254 metres in an inch, so 96 dpi becomes 3780 dots per metre.
    image.setDotsPerMeterY(int(std::lround(logicalDpiY() / 0.0254)));
    // Gives an opaque ground where the picture is absent or transparent, since new image memory is
    // uninitialised.
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    paintArtwork(painter, QSizeF(w, h), content_);
    painter.end();
    return image;
}

void TitleCoverArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintArtwork(painter, QSizeF(size()), content_);
}

} // namespace corvanta
