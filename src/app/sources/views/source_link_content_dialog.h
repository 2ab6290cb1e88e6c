#pragma once

#include "core/task.h"
#include "data/db/tables/source_items_table.h"
#include "ui/busy_focus_keeper.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QPlainTextEdit;

namespace corvanta {

class DialogMessageLine;
class ProviderContainer;
class SourceLinkPreviewController;

// The link preview of one source: summary and full content tabs, where the text came from
// and when, and refresh, copy and open. What copying or opening reports shows above the
// buttons.
class SourceLinkContentDialog : public QDialog {
    Q_OBJECT
public:
    SourceLinkContentDialog(ProviderContainer& ref, const SourceItem& item, QWidget* parent = nullptr);

    SourceLinkPreviewController* controller() const { return controller_; }
    QLabel* titleLabel() const { return title_; }
    QPushButton* urlButton() const { return urlButton_; }
    QLabel* stampChip() const { return stamp_; }
    QLabel* loadingChip() const { return loadingChip_; }
    QLabel* errorLabel() const { return error_; }
    QTabWidget* tabs() const { return tabs_; }
    QPlainTextEdit* summaryPane() const { return summary_; }
    QPlainTextEdit* contentPane() const { return content_; }
    // The text shown when there is nothing to show yet, or null while the spinner shows.
    QLabel* placeholder() const { return placeholder_; }
    bool showsSpinner() const;
    QPushButton* openButton() const { return open_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* refreshButton() const { return refresh_; }
    DialogMessageLine* messageLine() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    SourceLinkPreviewController* controller_ = nullptr;
    bool started_ = false;
    QLabel* title_ = nullptr;
    QPushButton* urlButton_ = nullptr;
    QLabel* stamp_ = nullptr;
    QLabel* loadingChip_ = nullptr;
    QLabel* error_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QStackedWidget* summaryStack_ = nullptr;
    QStackedWidget* contentStack_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QPlainTextEdit* content_ = nullptr;
    QWidget* summaryEmpty_ = nullptr;
    QWidget* contentEmpty_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLabel* contentPlaceholder_ = nullptr;
    QWidget* spinnerBox_ = nullptr;
    QWidget* contentSpinnerBox_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* refresh_ = nullptr;
    DialogMessageLine* message_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
};

// Shows the dialog over `page`; completes when it closes.
Task<void> showSourceLinkContentDialog(ProviderContainer& ref, QWidget* page, SourceItem item);

} // namespace corvanta
