#pragma once

#include "core/task.h"
#include "ui/busy_focus_keeper.h"

#include <QFrame>
#include <QWidget>
#include <map>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class AsyncView;
class CircularProgressIndicator;
class KestrumAppBar;
class PlatformChip;
class PlatformPolishNotesController;
class ProviderContainer;

// One platform's note: its badge and name above a field of up to three lines.
class PlatformNoteCard : public QFrame {
    Q_OBJECT
public:
    PlatformNoteCard(const QString& key, QWidget* parent = nullptr);
    const QString& key() const { return key_; }
    QPlainTextEdit* field() const { return field_; }
    QLabel* nameLabel() const { return name_; }

private:
    QString key_;
    QPlainTextEdit* field_ = nullptr;
    QLabel* name_ = nullptr;
};

// The per-platform polish notes page, pushed over the shell from Settings: loads every note,
// lets the user edit any of them and saves the changed ones on request. Leaving with unsaved
// edits asks first.
class PlatformPolishNotesScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit PlatformPolishNotesScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);

    PlatformPolishNotesController* controller() const { return controller_; }
    PlatformNoteCard* card(const QString& key) const;
    QPushButton* saveButton() const { return save_; }
    CircularProgressIndicator* saveSpinner() const { return saveSpinner_; }
    AsyncView* body() const { return body_; }
    KestrumAppBar* appBar() const { return appBar_; }

    // The guarded back navigation: closes at once without changes, else after the discard question.
    Task<void> goBack();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Task<void> _save();
    // True at once without changes, else the answer of the discard question.
    Task<bool> _confirmDiscard();
    void render();
    void fillFields();
    void close();

    ProviderContainer& ref_;
    PlatformPolishNotesController* controller_ = nullptr;
    QVBoxLayout* root_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    AsyncView* body_ = nullptr;
    QPushButton* save_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* saveSpinner_ = nullptr;
    std::map<QString, PlatformNoteCard*> cards_;
    bool filling_ = false;
};

// The Settings row's action.
void openPlatformPolishNotes(ProviderContainer& ref);

} // namespace corvanta
