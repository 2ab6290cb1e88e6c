/*
 * Declares a widget that pairs a controller with the views showing its state. The public getters
 * hand out stored pointers without passing on ownership, so callers must not delete what they get.
 * setPost() takes the post to show, while render() and open() stay private.
 */
#pragma once

#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "wizard/source_step_controller.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace corvanta {

class AsyncView;
class EmptyState;
class PolishSourceDelegate;

// The Source step: the scope switches and the polish sources with their include boxes.
class StepSource : public QWidget {
    Q_OBJECT
public:
    explicit StepSource(ProviderContainer& ref, QWidget* parent = nullptr);

    void setPost(const Post& post);
    SourceStepController* controller() const { return controller_; }
    AsyncView* body() const { return body_; }
    QCheckBox* projectSwitch() const { return project_; }
    QCheckBox* globalSwitch() const { return global_; }
    QPushButton* includeAllButton() const { return includeAll_; }
    QListView* list() const { return list_; }
    PolishSourceDelegate* delegate() const { return delegate_; }
    EmptyState* emptyList() const { return empty_; }
    QLabel* countLine() const { return count_; }

private:
    void render();
    void open(const QString& sourceId);

    // Held by reference, so the container has to stay alive for as long as this widget uses it.
    ProviderContainer& ref_;
    // Has no default value, unlike the view pointers below that start as null, so the constructor
    // has to set it.
    SourceStepController* controller_;
    AsyncView* body_ = nullptr;
    QCheckBox* project_ = nullptr;
    QCheckBox* global_ = nullptr;
    QPushButton* includeAll_ = nullptr;
    QListView* list_ = nullptr;
    PolishSourceDelegate* delegate_ = nullptr;
    EmptyState* empty_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace corvanta
