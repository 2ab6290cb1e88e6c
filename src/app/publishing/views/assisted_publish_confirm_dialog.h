#pragma once

#include "core/task.h"
#include "publishing/assisted_publish_confirm.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvanta {

class Clipboard;

// Asks what became of a text published by hand: posted (with or without its address),
// skipped or failed. Cancelling answers nothing.
class AssistedPublishConfirmDialog : public QDialog {
    Q_OBJECT
public:
    AssistedPublishConfirmDialog(const QString& platform, const QString& text, const std::optional<QString>& postTitle,
        const std::optional<QString>& initialExternalUrl, Clipboard* clipboard, QWidget* parent = nullptr);

    const std::optional<AssistedPublishConfirmResult>& answer() const { return answer_; }

    QLineEdit* urlField() const { return url_; }
    QLabel* errorLabel() const { return error_; }
    QToolButton* copyTitleButton() const { return copyTitle_; }
    QPushButton* button(const QString& label) const;

private:
    void finishWith(const QString& status, std::optional<QString> url = std::nullopt);
    void confirmPosted();
    void showError(const std::optional<QString>& error);

    std::optional<AssistedPublishConfirmResult> answer_;
    QLineEdit* url_ = nullptr;
    QLabel* error_ = nullptr;
    QToolButton* copyTitle_ = nullptr;
};

// Opens the dialog over `context` and waits without a nested event loop.
Task<std::optional<AssistedPublishConfirmResult>> showAssistedPublishConfirmDialog(QWidget* context,
    Clipboard* clipboard, const QString& platform, const QString& text,
    const std::optional<QString>& postTitle = std::nullopt,
    const std::optional<QString>& initialExternalUrl = std::nullopt);

} // namespace corvanta
