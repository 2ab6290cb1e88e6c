/*
 * Paints the closed combo box itself so that its text can be shortened to fit. paintEvent draws
 * the frame and arrow from the full style option, then replaces the option's text with shownText
 * before drawing the label. The tooltip follows the current text through a signal.
 */
#include "ui/components/elided_combo_box.h"

#include "ui/components/elided_label.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace corvanta {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this,
        [this](const QString& text) { setToolTip(ElidedLabel::toolTipText(text)); });
}

QString ElidedComboBox::faceText() const
{
    return currentIndex() < 0 ? placeholderText() : currentText();
}

int ElidedComboBox::faceTextWidth() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style's own text field, which leaves out the arrow.
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the icon inside the same field, and the text one pixel in on each side.
    if (!option.currentIcon.isNull())
        field.setLeft(field.left() + option.iconSize.width() + 4);
    // A field 100 wide with a 16-pixel icon leaves 100 - 20 - 2 = 78; a very narrow box gives 0,
    // not a negative width.
    return std::max(0, field.width() - 2);
}

QString ElidedComboBox::shownText() const
{
    return ElidedLabel::elide(fontMetrics(), faceText(), faceTextWidth());
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The label is drawn in the button text colour, so the placeholder's colour is put there.
    if (currentIndex() < 0 && !placeholderText().isEmpty())
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace corvanta
