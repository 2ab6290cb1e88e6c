/*
 * Shortens text with an ellipsis to fit one line or a set number of lines, measuring only a
 * bounded start of very long text. The static functions do the cutting; the label calls them
 * through shownText and heightForWidth, which each cache their last result by width and text.
 * Whatever else changes the result, such as the font or the line limit, must reset the cached
 * widths to -1.
 */
#include "ui/components/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

namespace corvanta {

namespace {

const QChar kEllipsis(0x2026);

// Not inside a surrogate pair.
qsizetype safeCut(QStringView text, qsizetype length)
{
    if (length <= 0 || length >= text.size())
        return std::clamp<qsizetype>(length, 0, text.size());
    return text.at(length - 1).isHighSurrogate() ? length - 1 : length;
}

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The result is a view into `text`, so the string must outlive it. A width of 300 allows 600
// characters, or kMeasuredWhole if that is more.
QStringView ElidedLabel::measuredPart(const QString& text, int width)
{
    // A visible character is at least a pixel wide: twice the width in characters overflows
    // any line the width holds.
    const qsizetype room = std::max<qsizetype>(kMeasuredWhole, 2 * qsizetype(std::max(0, width)));
    if (text.size() <= room)
        return text;
    return QStringView(text).left(safeCut(text, room));
}

QString ElidedLabel::elide(const QFontMetrics& metrics, const QString& text, int width)
{
    const QStringView part = measuredPart(text, width);
    if (part.size() == text.size())
        return metrics.elidedText(text, Qt::ElideRight, width);
    const QString start = part.toString();
    const QString shown = metrics.elidedText(start, Qt::ElideRight, width);
    // The start fits (characters of no width): the text still goes on.
    return shown == start ? metrics.elidedText(start + kEllipsis, Qt::ElideRight, width) : shown;
}

// Wraps the text into at most `maxLines` lines and shortens the last one if text remains. `elided`
// may be null.
QStringList ElidedLabel::elideLines(const QFont& font, const QString& text, int width, int maxLines, bool* elided)
{
    const QFontMetrics metrics(font);
    if (elided)
        *elided = false;
    if (maxLines <= 1) {
        const QString shown = elide(metrics, text, width);
        if (elided)
            *elided = shown != text;
        return {shown};
    }
    // The lines hold no more than one line as wide as all of them.
    const QStringView part =
        measuredPart(text, int(std::min<qint64>(qint64(std::max(0, width)) * maxLines, 1 << 28)));
    // Text beyond the measured part counts as remaining even if all of `flow` fits.
    const bool cut = part.size() < text.size();
    QString flow = part.toString();
    // QTextLayout breaks lines at this separator, not at a newline. It is one character for one,
    // so positions stay the same.
    flow.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flow, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero still has to let the layout advance.
        line.setLineWidth(std::max(1, width));
        const qsizetype start = line.textStart();
        const bool more = cut || start + line.textLength() < flow.size();
        if (lines.size() == maxLines - 1 && more) {
            // The last line takes the rest of its paragraph, as much as fits.
            const qsizetype end = flow.indexOf(QChar::LineSeparator, start);
            const QString rest = flow.mid(start, end < 0 ? -1 : end - start);
            // The rest of the paragraph can fit while later ones are dropped: "one\ntwo\nthree" in
            // two lines leaves "two" here, so the ellipsis is added by hand to give "two…".
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            lines << (shown == rest ? metrics.elidedText(rest.trimmed() + kEllipsis, Qt::ElideRight, width) : shown);
            if (elided)
                *elided = true;
            break;
        }
        QString shown = flow.mid(start, line.textLength());
        // The separator and the spaces at a wrap belong to the line's range but should not shift
        // centred or right-aligned text.
        while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
            shown.chop(1);
        lines << shown;
    }
    layout.endLayout();
    // At least one line is returned, so a height computed from the count has room for one.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

QString ElidedLabel::toolTipText(const QString& text)
{
    constexpr qsizetype kToolTipLength = 500;
    return text.size() > kToolTipLength ? text.left(safeCut(text, kToolTipLength)) + kEllipsis : text;
}

void ElidedLabel::setMaximumLines(int lines)
{
    // Zero and negative limits count as one line.
    maxLines_ = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    // Layouts ask for heightForWidth only when the policy says so.
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    shownWidth_ = -1;
    heightWidth_ = -1;
    updateGeometry();
    update();
}

int ElidedLabel::heightForWidth(int width) const
{
    if (maxLines_ <= 1)
        return QLabel::heightForWidth(width);
    const QString whole = text();
    if (width != heightWidth_ || whole.constData() != heightFor_.constData() || whole.size() != heightFor_.size()) {
        // Three lines at a spacing of 16 with 4 of margins give 3 * 16 + 4 = 52.
        const int lines = int(elideLines(font(), whole, std::max(0, width - extraSize().width()), maxLines_).size());
        height_ = lines * fontMetrics().lineSpacing() + extraSize().height();
        heightFor_ = whole;
        heightWidth_ = width;
    }
    return height_;
}

QRect ElidedLabel::textRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QSize ElidedLabel::extraSize() const
{
    const int m = margin();
    const QMargins frame = contentsMargins();
    return {2 * m + frame.left() + frame.right(), 2 * m + frame.top() + frame.bottom()};
}

QString ElidedLabel::shownText() const
{
    const QString whole = text();
    const int width = std::max(0, textRect().width());
    // The same text shares its data: a repaint compares a pointer, not the text.
    if (width != shownWidth_ || whole.constData() != shownFor_.constData() || whole.size() != shownFor_.size()) {
        // With several lines allowed, elideLines leaves no newline inside a line, so paintEvent
        // can split this string back into the same lines.
        shown_ = elideLines(font(), whole, width, maxLines_, &elided_).join(QLatin1Char('\n'));
        // Holding a copy keeps the old buffer alive, so a different text cannot turn up at the
        // same address and pass for this one.
        shownFor_ = whole;
        shownWidth_ = width;
        ++elisions_;
    }
    return shown_;
}

bool ElidedLabel::isElided() const
{
    // Refreshes `elided_`, which is only valid for the last text and width worked out.
    shownText();
    return elided_;
}

QSize ElidedLabel::sizeHint() const
{
    const QString whole = text();
    if (maxLines_ > 1) {
        // About a paragraph's width; the height follows the width the layout gives.
        const QFontMetrics metrics = fontMetrics();
        // A width of 0 limits the measured part to kMeasuredWhole characters.
        const QString firstLine = measuredPart(whole, 0).toString().section(QLatin1Char('\n'), 0, 0);
        // A short first line sets the width; a longer one is held to 60 average characters and
        // wraps.
        const int width = std::min(metrics.horizontalAdvance(firstLine), 60 * metrics.averageCharWidth()) +
            extraSize().width();
        return {width, heightForWidth(width)};
    }
    if (whole.size() <= kMeasuredWhole)
        return QLabel::sizeHint();
    // A plain label lays out all of it; one line shows no more than its start.
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(measuredPart(whole, 0).toString()), metrics.height()) + extraSize();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone; the height of one line as a plain label has it.
    const QFontMetrics metrics = fontMetrics();
    const int height = text().size() <= kMeasuredWhole && maxLines_ <= 1 ? QLabel::minimumSizeHint().height()
                                                                         : metrics.height() + extraSize().height();
    return {metrics.horizontalAdvance(kEllipsis) + extraSize().width(), height};
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Text and width are the same after such a change, so the caches would not notice it. No
        // real width matches -1.
        shownWidth_ = -1;
        heightWidth_ = -1;
    }
    QLabel::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // The frame only: QLabel's own paintEvent would draw the full text as well.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const int align = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    if (maxLines_ <= 1) {
        style()->drawItemText(&painter, textRect(), align, palette(), isEnabled(), shownText(), foregroundRole());
        return;
    }
    // Line by line from the top, so no line is wrapped or cut again.
    const QRect area = textRect();
    const int step = fontMetrics().lineSpacing();
    // The lines are stacked from the top, so only the horizontal part of the alignment applies.
    const int horizontal = align & int(Qt::AlignHorizontal_Mask);
    int y = area.top();
    for (const QString& line : shownText().split(QLatin1Char('\n'))) {
        style()->drawItemText(&painter, QRect(area.left(), y, area.width(), step), horizontal | Qt::AlignVCenter,
            palette(), isEnabled(), line, foregroundRole());
        y += step;
    }
}

} // namespace corvanta
