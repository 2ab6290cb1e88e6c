#pragma once

#include "data/db/tables/source_items_table.h"
#include "ui/busy_focus_keeper.h"

#include <QFrame>
#include <QPointer>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace corvanta {

class CircularProgressIndicator;
class ComposeController;

// The "Title suggestions" card of the compose body: local or backend titles for the active
// post; a chip renames the post, "Generate" asks the backend.
class ComposeTitleSuggestionsCard : public QFrame {
    Q_OBJECT
public:
    ComposeTitleSuggestionsCard(ComposeController* controller, QWidget* parent = nullptr);

    // The post's scoped sources (none while loading) and the load failure, if any.
    void setSources(std::optional<std::vector<SourceItem>> sources, std::optional<QString> error);
    void refresh();
    QPushButton* generateButton() const { return generate_; }
    QList<QPushButton*> chips() const;
    QString infoText() const;

private:
    QPointer<ComposeController> controller_;
    std::optional<std::vector<SourceItem>> sources_;
    std::optional<QString> error_;
    QLabel* info_ = nullptr;
    QWidget* chipBox_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QPushButton* generate_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
    QStringList shown_;
    BusyFocusKeeper focusKeeper_{this};
};

} // namespace corvanta
