#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "ui/busy_focus_keeper.h"

#include <QDialog>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class BrowserExtensionController;
class CircularProgressIndicator;
class DialogMessageLine;

// Asks for the name of a new connection key; Enter or "Create key" answers the field's text.
class CaptureKeyNameDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 80;
    explicit CaptureKeyNameDialog(QWidget* parent);
    std::optional<QString> answer() const { return answer_; }
    QLineEdit* field() const { return field_; }
    QLabel* counter() const { return counter_; }
    QPushButton* createButton() const { return create_; }

private:
    void submit();
    QLineEdit* field_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* create_ = nullptr;
    std::optional<QString> answer_;
};

// Shows a new key's token once; the token lives only in this dialog.
class CaptureKeyTokenDialog : public QDialog {
    Q_OBJECT
public:
    CaptureKeyTokenDialog(ProviderContainer& ref, const QString& token, QWidget* parent);
    QPushButton* copyButton() const { return copy_; }
    // Says so once the key is copied.
    DialogMessageLine* messageLine() const { return message_; }
    QPushButton* doneButton() const { return done_; }
    QString shownToken() const;

private:
    QLineEdit* token_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* done_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

// Lists, creates and disconnects the connection keys of the browser extension.
class BrowserExtensionScreenV2 : public QWidget {
    Q_OBJECT
public:
    explicit BrowserExtensionScreenV2(ProviderContainer& ref, QWidget* parent = nullptr);
    ~BrowserExtensionScreenV2() override;

    BrowserExtensionController* controller() const { return controller_; }
    QPushButton* createButton() const { return create_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* emptyLabel() const { return empty_; }
    // The action buttons of the key rows, in list order.
    QList<QPushButton*> keyButtons() const;

private:
    void render();

    ProviderContainer& ref_;
    BrowserExtensionController* controller_ = nullptr;
    QPushButton* create_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    QLabel* error_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
};

} // namespace corvanta
