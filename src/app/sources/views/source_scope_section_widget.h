#pragma once

#include "sources/source_scope_section.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace corvanta {

// The "Category", "Scope", "Project" and "Post" dropdowns with their descriptions, shared
// by the add-source and assign-scope dialogs. It renders a SourceScopeSection and forwards
// every choice to it.
class SourceScopeSectionWidget : public QWidget {
    Q_OBJECT
public:
    SourceScopeSectionWidget(SourceScopeSection section, QWidget* parent = nullptr);

    const SourceScopeSection& section() const { return section_; }
    QComboBox* categoryBox() const { return category_; }
    QComboBox* scopeBox() const { return scope_; }
    QComboBox* projectBox() const { return project_; }
    QComboBox* postBox() const { return post_; }
    QLabel* categoryDescription() const { return categoryDescription_; }
    QLabel* scopeDescription() const { return scopeDescription_; }

private:
    void render();

    SourceScopeSection section_;
    QComboBox* category_ = nullptr;
    QLabel* categoryDescription_ = nullptr;
    QComboBox* scope_ = nullptr;
    QWidget* projectRow_ = nullptr;
    QComboBox* project_ = nullptr;
    QWidget* postRow_ = nullptr;
    QComboBox* post_ = nullptr;
    QLabel* scopeDescription_ = nullptr;
};

// A dropdown's label above it.
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent);

} // namespace corvanta
