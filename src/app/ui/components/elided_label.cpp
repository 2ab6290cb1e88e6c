#include "ui/components/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace corvanta {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QRect ElidedLabel::textRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, textRect().width()));
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone; the height of one line as a plain label has it.
    const QSize whole = QLabel::minimumSizeHint();
    const int m = margin();
    const QMargins frame = contentsMargins();
    return {
        fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * m + frame.left() + frame.right(), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, textRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
        isEnabled(), shownText(), foregroundRole());
}

} // namespace corvanta
