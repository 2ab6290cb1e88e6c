#include "ui/components/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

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
        shown_ = elide(fontMetrics(), whole, width);
        shownFor_ = whole;
        shownWidth_ = width;
        ++elisions_;
    }
    return shown_;
}

QSize ElidedLabel::sizeHint() const
{
    const QString whole = text();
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
    const int height =
        text().size() <= kMeasuredWhole ? QLabel::minimumSizeHint().height() : metrics.height() + extraSize().height();
    return {metrics.horizontalAdvance(kEllipsis) + extraSize().width(), height};
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        shownWidth_ = -1;
    QLabel::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, textRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
        isEnabled(), shownText(), foregroundRole());
}

} // namespace corvanta
