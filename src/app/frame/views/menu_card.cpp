/*
 * Builds the pieces that menu pages are put together from: a card that stacks rows, the tappable
 * rows, small text labels and a painted badge. A row can be made without a parent and is then
 * handed to MenuCard::addRow, which takes it over; its tap runs the callback given at creation.
 * Colours are read from KestrumColors when a widget is built, or at each paint in the case of the
 * badge.
 */
#include "frame/views/menu_card.h"

#include "frame/views/tap_frame.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanta {

namespace {
const QColor kViolet{0x93, 0x33, 0xEA};
}

MenuCard::MenuCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MenuCard"));
    // The #MenuCard selector keeps border and radius on the card itself; without it the widgets
    // inside would take them too.
    setStyleSheet(QStringLiteral("#MenuCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(KestrumColors::card.name(), KestrumColors::border.name()));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void MenuCard::addRow(QWidget* row)
{
    // A line goes before each row but the first, so three rows get two lines and none trails at
    // the bottom. rows_ counts the rows alone.
    if (rows_ > 0) {
        auto* line = new QFrame(this);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(KestrumColors::border.name()));
        layout_->addWidget(line);
    }
    row->setParent(this);
    layout_->addWidget(row);
    ++rows_;
}

TapFrame* buildMenuRow(
    AppIcon icon, const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent)
{
    auto* row = new TapFrame(parent);
    row->setObjectName(QStringLiteral("MenuRow"));
    // MoreScreenV2::row finds a row by this property, so it must hold the same title as the label.
    row->setProperty("title", title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* tile = new QLabel(row);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(appIcon(icon, KestrumColors::textPrimary, false, 18).pixmap(18, 18));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(KestrumColors::cardRaised.name()));
    layout->addWidget(tile);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; background: transparent;"));
    auto* subtitleLabel = new QLabel(subtitle, row);
    subtitleLabel->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(KestrumColors::muted.name()));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);

    auto* chevron = new QLabel(QStringLiteral("›"), row);
    chevron->setStyleSheet(
        QStringLiteral("font-size: 18px; color: %1; background: transparent;").arg(KestrumColors::muted.name()));
    layout->addWidget(chevron);
    // `onTap` must hold a callable, since calling an empty std::function throws. With the row as
    // context, the connection ends when the row goes.
    QObject::connect(row, &TapFrame::tapped, row, [onTap = std::move(onTap)] { onTap(); });
    return row;
}

QLabel* buildSectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("SectionLabel"));
    QFont font = label->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::muted.name()));
    return label;
}

QLabel* buildFooter(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Footer"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(KestrumColors::muted.name()));
    return label;
}

AvatarBadge::AvatarBadge(const QString& initial, int diameter, QWidget* parent) : QWidget(parent), initial_(initial)
{
    setFixedSize(diameter, diameter);
}

void AvatarBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, KestrumColors::accent);
    gradient.setColorAt(1, kViolet);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(rect());
    QFont font = p.font();
    // Two fifths of the height, multiplied first because the division drops the remainder: 40
    // gives 80 / 5 = 16. A diameter below 3 would give 0, which is no valid pixel size.
    font.setPixelSize(height() * 2 / 5);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    // Text is drawn with the pen, which was switched off above to leave the circle without an
    // outline.
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, initial_);
}

} // namespace corvanta
