#pragma once

#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "wizard/topic_step_controller.h"
#include "ui/busy_focus_keeper.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvanta {

class CircularProgressIndicator;

// The Topic step: the title field (its text belongs to the page), the project row, the
// suggested tags and the auto-draft button.
class StepTopic : public QWidget {
    Q_OBJECT
public:
    StepTopic(ProviderContainer& ref, const QString& titleText, std::function<void(const QString&)> onTitleChanged,
        QWidget* parent = nullptr);

    void setPost(const Post& post);
    void setTitleText(const QString& text);
    TopicStepController* controller() const { return controller_; }
    QLineEdit* titleField() const { return title_; }
    QPushButton* projectRow() const { return projectRow_; }
    QPushButton* copyAllButton() const { return copyAll_; }
    QList<QPushButton*> tagChips() const;
    QPushButton* autoDraftButton() const { return autoDraft_; }
    QLabel* autoDraftError() const { return error_; }
    QLabel* autoDraftHeld() const { return held_; }

private:
    void render();
    void pickProject();
    // Shows or hides a message line of the step; one that appears or changes is scrolled to.
    void showLine(QLabel* line, const std::optional<QString>& text);

    ProviderContainer& ref_;
    TopicStepController* controller_;
    QScrollArea* scroll_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPushButton* projectRow_ = nullptr;
    QPushButton* copyAll_ = nullptr;
    QWidget* chips_ = nullptr;
    QLabel* noTags_ = nullptr;
    QLabel* tagsHint_ = nullptr;
    QPushButton* autoDraft_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* held_ = nullptr;
    QStringList shownTags_;
};

} // namespace corvanta
