/*
 * Shows one line of run status with an icon and a border that reflect how the run stands. Each
 * call to showStatus() replaces the text, but the icon and style sheet are redone only when the
 * tone differs from the remembered one.
 */
#include "compose/views/compose_auto_flow_status_card.h"

#include "ui/app_icons.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvanta {

namespace {
constexpr int kIconSize = 18;
} // namespace

ComposeAutoFlowStatusCard::ComposeAutoFlowStatusCard(QWidget* parent) : QFrame(parent)
{
    // The style sheet in showStatus() selects the card by this name; change both together or the
    // border disappears.
    setObjectName(QStringLiteral("autoFlowStatusCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedSize(kIconSize, kIconSize);
    row->addWidget(icon_, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("autoFlowStatusText"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(scaledFont(text_->font(), 0.9));
    row->addWidget(text_, 1);
}

// `ready` has three states: no value means still running, true means ready, false means finished
// with gaps. For example, false gives the tone "gaps", a warning icon and amber for both icon and
// border.
void ComposeAutoFlowStatusCard::showStatus(const std::optional<QString>& status, const std::optional<bool>& ready)
{
    // Set before the early return, so new text under an unchanged tone still appears.
    text_->setText(status.value_or(QString()));
    const QString tone = !ready ? QStringLiteral("running") : *ready ? QStringLiteral("ready") : QStringLiteral("gaps");
    if (tone == tone_)
        return;
    tone_ = tone;
    const AppIcon icon = !ready ? AppIcon::sync : *ready ? AppIcon::checkCircle : AppIcon::warning;
    const QColor color = !ready ? KestrumColors::textSecondary : *ready ? KestrumColors::success : KestrumColors::amber;
    // While running, the border keeps the theme's neutral colour instead of the icon's.
    const QColor border = !ready ? KestrumColors::border : color;
    icon_->setPixmap(appIcon(icon, color, false, kIconSize).pixmap(kIconSize, kIconSize));
    // QLabel is itself a QFrame, so without the name in the selector the border would also be
    // drawn around the icon and the text.
    setStyleSheet(
        QStringLiteral("QFrame#autoFlowStatusCard { border: 1px solid %1; border-radius: 10px; }").arg(border.name()));
}

QString ComposeAutoFlowStatusCard::text() const
{
    return text_->text();
}

} // namespace corvanta
