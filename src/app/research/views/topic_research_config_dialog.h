/*
 * A modal-style editor around a TopicResearchConfigForm: the dialog holds the form by value and
 * keeps its result in an optional. The free function wraps the exchange in a task, so a caller
 * awaits a draft or nothing.
 */
#pragma once

#include "core/task.h"
#include "research/topic_research_config_form.h"
#include "research/views/job_config_dialog.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

// Edits a copy of a topic research configuration draft; answers the built draft on Save.
class TopicResearchConfigDialog : public JobConfigDialog {
    Q_OBJECT
public:
    TopicResearchConfigDialog(const TopicResearchConfigDraft& draft, const QString& projectName, QWidget* parent);

    // Empty until a draft has been stored, so callers must test it before use.
    std::optional<TopicResearchConfigDraft> answer() const { return answer_; }
    const TopicResearchConfigForm& form() const { return form_; }

private:
    void rebuildSlots();

    TopicResearchConfigForm form_;
    std::optional<TopicResearchConfigDraft> answer_;
};

// The arguments come by value because they must outlive a suspension; the QPointer turns null if
// the page is destroyed meanwhile.
Task<std::optional<TopicResearchConfigDraft>> showTopicResearchConfigDialog(
    QPointer<QWidget> page, TopicResearchConfigDraft draft, QString projectName);

} // namespace corvanta
