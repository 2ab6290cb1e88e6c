/*
 * Holds the small widgets that the compose page's cards share: the bordered frame, icon labels, a
 * text colour style and a wrapped text box. The text box works out its own height: a new text or
 * line limit calls updateGeometry(), the layout asks again, and heightForWidth() counts the
 * wrapped lines.
 */
#include "compose/views/compose_view_parts.h"

#include "ui/kestrum_theme.h"

#include <QFrame>
#include <QLabel>
#include <QTextLayout>
#include <algorithm>

namespace corvanta {

// The style selects by object name, so frames inside the card get no border. Giving the frame
// another name afterwards would take its border away.
void styleComposeCard(QFrame* frame)
{
    frame->setObjectName(QStringLiteral("composeCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#composeCard { border: 1px solid %1; border-radius: 10px; }")
                             .arg(KestrumColors::border.name()));
}

QFrame* makeComposeCard(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    styleComposeCard(frame);
    return frame;
}

ComposeWrappedText::ComposeWrappedText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // heightForWidth() measures with this same wrap mode and with no margin. Change either here
    // alone and the measured height no longer fits the drawn text.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ComposeWrappedText::setShownText(const QString& text)
{
    if (text == toPlainText())
        return;
    setPlainText(text);
    // Makes the layout ask for the height again; otherwise the box would keep the height of the
    // old text.
    updateGeometry();
}

void ComposeWrappedText::setMaximumLines(int lines)
{
    // A negative count is taken as 0, which means no limit.
    maxLines_ = std::max(0, lines);
    // Within its lines the text shows whole; past them its scroll bar says there is more.
    setVerticalScrollBarPolicy(maxLines_ > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

// Adds up the wrapped lines of each paragraph and stops once the limit is reached, so a long text
// costs no more than its shown lines. With a limit of 3 and paragraphs of 2 and 4 lines, the
// second stops after its first line and the height is three lines plus 2 pixels.
int ComposeWrappedText::heightForWidth(int width) const
{
    // Measured apart from the document, which lays itself out at the widget's own width.
    const QFontMetrics metrics(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    for (const QString& paragraph : toPlainText().split(u'\n')) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        int inParagraph = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of 0 or less is measured as 1 pixel, so each line still has a valid width.
            line.setLineWidth(std::max(1, width));
            ++inParagraph;
            if (maxLines_ > 0 && lines + inParagraph >= maxLines_)
                break;
        }
        layout.endLayout();
        // An empty paragraph counts as one line, so blank lines keep their height.
        lines += std::max(1, inParagraph);
        if (maxLines_ > 0 && lines >= maxLines_)
            return maxLines_ * metrics.lineSpacing() + 2;
    }
    return lines * metrics.lineSpacing() + 2;
}

QSize ComposeWrappedText::sizeHint() const
{
    // The height depends on the width, so the hint starts from the present one, but not from less
    // than the minimum.
    const int width = std::max(minimumSizeHint().width(), this->width());
    return {width, heightForWidth(width)};
}

QSize ComposeWrappedText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing() + 2};
}

QLabel* makeComposeIconLabel(AppIcon icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(appIcon(icon, color, false, size).pixmap(size, size));
    return label;
}

QString composeTextColorStyle(const QColor& color, double opacity)
{
    QColor c = color;
    // The opacity replaces any alpha the colour already had; the two are not multiplied.
    c.setAlphaF(opacity);
    return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace corvanta
