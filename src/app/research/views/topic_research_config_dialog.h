#pragma once

#include "core/task.h"
#include "research/topic_research_config_form.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

// Edits a copy of a topic research configuration draft; answers the built draft on Save.
class TopicResearchConfigDialog : public QDialog {
    Q_OBJECT
public:
    TopicResearchConfigDialog(const TopicResearchConfigDraft& draft, const QString& projectName, QWidget* parent);

    std::optional<TopicResearchConfigDraft> answer() const { return answer_; }
    const TopicResearchConfigForm& form() const { return form_; }
    QComboBox* presetBox() const { return preset_; }
    QPushButton* addSlotButton() const { return addSlot_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QList<QWidget*> slotRows() const;

private:
    void rebuildSlots();

    TopicResearchConfigForm form_;
    std::optional<TopicResearchConfigDraft> answer_;
    QComboBox* preset_ = nullptr;
    QLabel* slotsHeading_ = nullptr;
    QWidget* slotArea_ = nullptr;
    QVBoxLayout* slotLayout_ = nullptr;
    QPushButton* addSlot_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

Task<std::optional<TopicResearchConfigDraft>> showTopicResearchConfigDialog(
    QPointer<QWidget> page, TopicResearchConfigDraft draft, QString projectName);

} // namespace corvanta
