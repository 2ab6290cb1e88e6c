#pragma once

#include "publishing/bundle_queue_action.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

namespace corvanta {

class ProviderContainer;

// "Bundle queue spacing": the start, the minutes between items (a whole number of 0 or more;
// anything else keeps the dialog open) and "Queue bundle".
class BundleQueueSpacingDialog : public QDialog {
    Q_OBJECT
public:
    BundleQueueSpacingDialog(const QString& startText, int defaultInterval, QWidget* parent = nullptr);

    const std::optional<int>& answer() const { return answer_; }
    QLineEdit* minutesField() const { return minutes_; }
    QPushButton* queueButton() const { return queue_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    std::optional<int> answer_;
    QLineEdit* minutes_ = nullptr;
    QPushButton* queue_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Queueing's effects through the registry and the page: pickers, the spacing dialog, messages
// (the one after queueing lasts and offers "Open queue").
BundleQueueDeps bundleQueueDeps(ProviderContainer& ref, QWidget* page);

} // namespace corvanta
