#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QDialog>
#include <optional>

class QPushButton;
class QWidget;

namespace corvanta {

class BottomSheet;

enum class PostPublishFeedbackChoice { rateApp, needsWork, notNow };
enum class NeedsWorkChoice { bugReport, featureRequest };

// "How did publishing go?" with "Not now", "Needs work" and "Rate app".
class PostPublishFeedbackDialog : public QDialog {
    Q_OBJECT
public:
    explicit PostPublishFeedbackDialog(QWidget* parent = nullptr);
    const std::optional<PostPublishFeedbackChoice>& answer() const { return answer_; }
    QPushButton* button(PostPublishFeedbackChoice choice) const;

private:
    std::optional<PostPublishFeedbackChoice> answer_;
    QPushButton* notNow_ = nullptr;
    QPushButton* needsWork_ = nullptr;
    QPushButton* rate_ = nullptr;
};

// The follow-up sheet after "Needs work": report a bug, request a feature, or close.
BottomSheet* buildNeedsWorkSheet(QWidget* window, std::optional<NeedsWorkChoice>* answer);

// After an outcome "posted" was recorded: counts the publish and, when a review prompt is due,
// asks how publishing went and routes the answer to the rating prompt or to the feedback
// dialogs. `route` travels with any report. Stops quietly once `page` is gone.
Task<void> maybeShowPostPublishFeedbackFlow(QWidget* page, ProviderContainer& ref, QString route);

} // namespace corvanta
