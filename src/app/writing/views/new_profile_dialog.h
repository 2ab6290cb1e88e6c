#pragma once

#include "writing/voice_profile_screen_controller.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

namespace corvanta {

// "New profile": a voice name, prefilled with a suggestion, and whether to start from scratch
// or from a copy of the current profile.
class NewProfileDialog : public QDialog {
    Q_OBJECT
public:
    NewProfileDialog(const QString& suggestedName, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* fromScratchButton() const { return scratch_; }
    QPushButton* copyCurrentButton() const { return copy_; }
    // Nothing for "Cancel" or dismissal.
    std::optional<VoiceProfileScreenController::NewProfileChoice> answer() const { return answer_; }

private:
    void choose(bool copyCurrent);
    QLineEdit* name_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* scratch_ = nullptr;
    QPushButton* copy_ = nullptr;
    std::optional<VoiceProfileScreenController::NewProfileChoice> answer_;
};

} // namespace corvanta
