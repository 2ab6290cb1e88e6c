/*
 * Builds a row of warning icon, wrapping text and action button, then leaves its content to
 * setNotice(). Each call there replaces the stored callback, and one that carries a text also
 * refreshes the label and the button before showing the frame. A click runs whatever callback the
 * latest call stored.
 */
#include "ui/components/notice_banner.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvanta {

NoticeBanner::NoticeBanner(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("NoticeBanner"));
    // The alpha 0x24 (36 of 255, about 14%) lets the page show through the amber. HexArgb keeps it
    // in the colour string; plain name() would drop it.
    setStyleSheet(QStringLiteral("QFrame#NoticeBanner { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(QColor(KestrumColors::amber.red(), KestrumColors::amber.green(), KestrumColors::amber.blue(),
                               0x24)
                               .name(QColor::HexArgb),
                          KestrumColors::amber.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 10, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::warning, KestrumColors::amber, false, 20).pixmap(20, 20));
    row->addWidget(icon, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("NoticeBannerText"));
    text_->setWordWrap(true);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(text_, 1);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("NoticeBannerAction"));
    button_->setProperty("variant", "tonal");
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] {
        // Copied: the action may set another notice.
        if (const auto act = onAction_)
            act();
    });
    hide();
}

void NoticeBanner::setNotice(
    const std::optional<QString>& text, const std::optional<QString>& actionLabel, std::function<void()> onAction)
{
    // Replaced before the text is checked, so hiding the banner also lets go of the old callback.
    onAction_ = std::move(onAction);
    if (!text) {
        hide();
        return;
    }
    text_->setText(*text);
    // A label without a callback, or a callback without a label, shows no button.
    const bool withAction = actionLabel && onAction_;
    button_->setText(actionLabel.value_or(QString()));
    button_->setVisible(withAction);
    show();
}

} // namespace corvanta
