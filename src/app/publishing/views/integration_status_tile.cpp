/*
 * Builds a card for one publishing integration and runs its connect action. The constructor lays
 * out the platform name in capitals, the capability text, a connection icon and a trailing part,
 * all read once from the stored item, so a tile does not follow later changes to its integration.
 * integrationTileTrailing picks the trailing part, and its connect case alone creates a button,
 * whose click starts connectNow as a detached task.
 */
#include "publishing/views/integration_status_tile.h"

#include "core/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

IntegrationStatusTile::IntegrationStatusTile(
    ProviderContainer& ref, IntegrationStatusItem item, QString route, QWidget* parent)
    : QFrame(parent), ref_(ref), item_(std::move(item)), route_(std::move(route))
{
    setObjectName(QStringLiteral("IntegrationStatusTile"));
    setProperty("role", "card");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = new QLabel(item_.platform.toUpper(), this);
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    subtitle_ = new QLabel(capabilityText(item_.capabilities), this);
    subtitle_->setProperty("role", "secondary");
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    statusIcon_ = new QLabel(this);
    statusIcon_->setObjectName(QStringLiteral("IntegrationStatusIcon"));
    // The pixmap carries no text, so the accessible name is what tells a screen reader the state.
    statusIcon_->setAccessibleName(item_.connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
    statusIcon_->setPixmap(item_.connected ? appIcon(AppIcon::checkCircle, KestrumColors::success, true).pixmap(22, 22)
                                           : appIcon(AppIcon::circle, KestrumColors::amber).pixmap(22, 22));
    row->addWidget(statusIcon_);

    // At most one of connect_ and trailingText_ is set here. The icon-only case leaves both null,
    // so users of their getters must check.
    switch (integrationTileTrailing(item_)) {
    case IntegrationTileTrailing::connectButton:
        connect_ = new QPushButton(QStringLiteral("Connect"), this);
        connect_->setObjectName(QStringLiteral("IntegrationConnectButton"));
        connect_->setIcon(appIcon(AppIcon::link, KestrumColors::accent));
        connect_->setIconSize(QSize(18, 18));
        connect_->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 16px; "
                           "padding: 6px 14px; }")
                .arg(KestrumColors::accentTint.name(QColor::HexArgb), KestrumColors::accent.name()));
        row->addWidget(connect_);
        // A click handler cannot await, so the task goes to runDetached.
        connect(connect_, &QPushButton::clicked, this, [this] { runDetached(connectNow()); });
        break;
    case IntegrationTileTrailing::reviewRequired:
        trailingText_ = new QLabel(QStringLiteral("Review required"), this);
        row->addWidget(trailingText_);
        break;
    case IntegrationTileTrailing::setupMissing:
        trailingText_ = new QLabel(QStringLiteral("Setup missing"), this);
        row->addWidget(trailingText_);
        break;
    case IntegrationTileTrailing::iconOnly:
        break;
    }
}

Task<void> IntegrationStatusTile::connectNow()
{
    // The flow can outlast the tile, so the callback holds a guarded pointer and drops its message
    // once the tile is gone. The container is captured through a local reference, which does not
    // go through the tile as ref_ would.
    QPointer<IntegrationStatusTile> self(this);
    ProviderContainer& ref = ref_;
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto connectTask = connectIntegration(ref, item_, route_, [self, &ref](QString text) {
        if (self)
            showFailureMessage(ref, text);
    });
    co_await connectTask;
}

} // namespace corvanta
