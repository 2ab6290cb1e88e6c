#pragma once

#include "ui/app_icons.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvanta {

// A placeholder: an icon, a centred message and, only when both a label and a callback
// are given, a filled button.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(AppIcon icon, const QString& message, std::optional<QString> actionLabel = std::nullopt,
        std::function<void()> onAction = {}, QWidget* parent = nullptr);

    QString message() const;
    // Null when there is no button.
    QPushButton* actionButton() const { return button_; }

private:
    QLabel* message_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace corvanta
