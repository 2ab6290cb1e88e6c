#pragma once

#include "core/task.h"
#include "sources/startup_journal_dictation.h"

#include <QDialog>
#include <QSize>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace corvanta {

class ProviderContainer;

// Size limits of the dialog for a screen (window) of the given logical size.
struct StartupJournalDialogLayout {
    int maxWidth = 0; // min(520, max(280, width − 32))
    int maxTextHeight = 0; // min(420, max(220, 0.55 × height))
    int maxDialogHeight = 0; // the text area's limit + 220
    bool narrow = false; // width below 480: the voice button stands above its status line
};
StartupJournalDialogLayout startupJournalDialogLayout(QSize screen);

// Asks for one journal thought in the user's own words, typed or dictated. Saving answers
// the trimmed text (nothing when blank); closing in any way answers nothing. The recogniser
// is cancelled whenever the dialog ends.
class StartupJournalDialog : public QDialog {
    Q_OBJECT
public:
    StartupJournalDialog(std::shared_ptr<StartupJournalSpeechBridge> bridge, QSize screen, QWidget* parent = nullptr,
        StartupJournalDictation::PrintFn print = {}, DictationTimings timings = {});

    // What the dialog answered once it finished.
    const std::optional<QString>& savedText() const { return savedText_; }
    const StartupJournalDialogLayout& layoutLimits() const { return limits_; }

    StartupJournalDictation* dictation() const { return dictation_; }
    QTextEdit* textField() const { return field_; }
    QPushButton* voiceButton() const { return voice_; }
    QLabel* dictationStatus() const { return status_; }
    QToolButton* closeIcon() const { return closeIcon_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* saveButton() const { return save_; }

    void reject() override;

private:
    void save();
    void cancel();
    void refreshDictation();
    void fitTextField();

    StartupJournalDialogLayout limits_;
    StartupJournalDictation* dictation_ = nullptr;
    QTextEdit* field_ = nullptr;
    QPushButton* voice_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* closeIcon_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* save_ = nullptr;
    std::optional<QString> savedText_;
    bool finishing_ = false;
};

// Shows the dialog modally over `parent`'s window with the run's dictation bridge; the
// trimmed thought, or nothing.
Task<std::optional<QString>> showStartupJournalDialog(ProviderContainer& ref, QWidget* parent);

} // namespace corvanta
