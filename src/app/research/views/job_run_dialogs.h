#pragma once

#include "research/automation_screen_controller.h"
#include "research/topic_research_models.h"

#include <QDialog>
#include <optional>

class QPushButton;

namespace corvanta {

// One automation run: status, configuration, steps and outputs. Pressing an output's button
// closes the dialog and answers that output.
class AutomationRunDetailsDialog : public QDialog {
    Q_OBJECT
public:
    AutomationRunDetailsDialog(const AutomationRunDetails& details, QWidget* parent);
    std::optional<AutomationRunOutput> answer() const { return chosen_; }
    QList<QPushButton*> outputButtons() const { return outputButtons_; }
    QPushButton* closeButton() const { return close_; }

private:
    std::optional<AutomationRunOutput> chosen_;
    QList<QPushButton*> outputButtons_;
    QPushButton* close_ = nullptr;
};

// One topic research run with its topic cards.
class TopicResearchRunDialog : public QDialog {
    Q_OBJECT
public:
    TopicResearchRunDialog(const TopicResearchRunModel& run, QWidget* parent);
    QPushButton* closeButton() const { return close_; }

private:
    QPushButton* close_ = nullptr;
};

} // namespace corvanta
