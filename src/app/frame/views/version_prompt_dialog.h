#pragma once

#include "frame/version_prompt_controller.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QPushButton;

namespace corvanta {

class DialogMessageLine;
class ProviderContainer;

// The update dialog. An optional update can be dismissed (Escape or closing the window,
// which records no snooze) or postponed with "Later"; a mandatory one refuses Escape, and
// closing its window quits the application.
class VersionPromptDialog : public QDialog {
    Q_OBJECT
public:
    // `showFailure` tells on the window why the update link did not open once the dialog closes
    // (while it stays open, its own line shows what it reports); `quitApplication` ends the program.
    VersionPromptDialog(std::shared_ptr<VersionPromptActions> actions, std::function<void(const QString&)> showFailure,
        QWidget* parent = nullptr, std::function<void()> quitApplication = {});

    QPushButton* laterButton() const { return later_; }
    QPushButton* updateButton() const { return update_; }
    DialogMessageLine* messageLine() const { return message_; }
    const VersionPromptModel& model() const { return actions_->model(); }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void apply(const VersionPromptOutcome& outcome);

    std::shared_ptr<VersionPromptActions> actions_;
    std::function<void(const QString&)> showFailure_;
    std::function<void()> quit_;
    QPushButton* later_ = nullptr;
    QPushButton* update_ = nullptr;
    DialogMessageLine* message_ = nullptr;
    bool finishing_ = false;
};

// Shows the dialog window-modal over the main window.
class DialogVersionPromptPresenter final : public VersionPromptPresenter {
public:
    DialogVersionPromptPresenter(QWidget* window, ProviderContainer& ref);
    bool isRootShown() const override;
    bool hasNavigator() const override;
    void present(std::shared_ptr<VersionPromptActions> actions, std::function<void()> closed) override;

private:
    QPointer<QWidget> window_;
    ProviderContainer& ref_;
};

} // namespace corvanta
