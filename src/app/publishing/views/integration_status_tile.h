#pragma once

#include "core/registry.h"
#include "data/network/integration_status.h"
#include "publishing/integration_connect.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace corvanta {

// One publishing integration: its platform, what it can do, whether it is connected, and a
// "Connect" action that starts the platform's OAuth in the browser when that is what it needs.
class IntegrationStatusTile : public QFrame {
    Q_OBJECT
public:
    IntegrationStatusTile(ProviderContainer& ref, IntegrationStatusItem item, QString route, QWidget* parent = nullptr);

    const IntegrationStatusItem& item() const { return item_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* statusIcon() const { return statusIcon_; }
    // Null unless the tile offers it.
    QPushButton* connectButton() const { return connect_; }
    // "Review required" or "Setup missing", else null.
    QLabel* trailingText() const { return trailingText_; }

    // The Connect flow; messages show only while the tile exists.
    Task<void> connectNow();

private:
    ProviderContainer& ref_;
    IntegrationStatusItem item_;
    QString route_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QPushButton* connect_ = nullptr;
    QLabel* trailingText_ = nullptr;
};

} // namespace corvanta
