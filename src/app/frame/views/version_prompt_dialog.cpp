/*
 * Shows the update prompt and decides which ways out of it are allowed. The buttons run the shared
 * actions, and apply() turns each outcome into either a message in the open dialog or a close.
 * reject(), keyPressEvent() and closeEvent() together hold a mandatory prompt open until
 * finishing_ is set. The presenter creates the dialog over the window and reports through a
 * callback when it has finished.
 */
#include "frame/views/version_prompt_dialog.h"

#include "core/registry.h"
#include "core/task.h"
#include "core/transient_message_host.h"
#include "ui/dialog_message_line.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

VersionPromptDialog::VersionPromptDialog(std::shared_ptr<VersionPromptActions> actions,
    std::function<void(const QString&)> showFailure, QWidget* parent, std::function<void()> quitApplication)
    : QDialog(parent), actions_(std::move(actions)), showFailure_(std::move(showFailure)),
      quit_(std::move(quitApplication))
{
    const VersionPromptModel& m = actions_->model();
    setObjectName(QStringLiteral("VersionPromptDialog"));
    setMinimumWidth(420);
    setMaximumWidth(560);

    FormDialogFrame frame(this, m.title);
    QLabel* title = frame.heading();
    title->setObjectName(QStringLiteral("DialogTitle"));
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    auto* text = new QLabel(m.text, this);
    text->setObjectName(QStringLiteral("DialogText"));
    text->setProperty("role", "secondary");
    text->setWordWrap(true);
    frame.body()->addWidget(text);
    frame.body()->addSpacing(8);

    message_ = frame.addMessageLine();
    // When postponing is not offered, later_ stays null, and so does what laterButton() returns.
    if (m.showLater) {
        later_ = frame.addButton(QStringLiteral("Later"), FormDialogFrame::Button::text);
        // Push buttons in a dialog are auto-default unless told otherwise; this keeps Enter from
        // postponing the update.
        later_->setAutoDefault(false);
        connect(later_, &QPushButton::clicked, this, [this] { runGuarded([&] { apply(actions_->later()); }); });
    }
    update_ = frame.addButton(QStringLiteral("Update now"), FormDialogFrame::Button::confirm);
    connect(update_, &QPushButton::clicked, this, [this] { runGuarded([&] { apply(actions_->updateNow()); }); });
}

void VersionPromptDialog::apply(const VersionPromptOutcome& outcome)
{
    if (!outcome.closeDialog) {
        // The dialog stays open for another try; an outcome without a message clears the line.
        message_->setMessage(outcome.message.value_or(QString()));
        return;
    }
    // The dialog's own line disappears with it, so a message that comes with closing goes to the
    // callback instead.
    if (outcome.message && showFailure_)
        showFailure_(*outcome.message);
    // Has to be set before the dialog closes, because reject() and closeEvent() refuse a mandatory
    // prompt until then.
    finishing_ = true;
    accept();
}

void VersionPromptDialog::reject()
{
    if (model().dismissible || finishing_)
        QDialog::reject();
}

void VersionPromptDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !model().dismissible) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void VersionPromptDialog::closeEvent(QCloseEvent* event)
{
    if (model().dismissible || finishing_) {
        QDialog::closeEvent(event);
        return;
    }
    // Keeps the dialog on screen while the application is asked to quit. Without a callback the
    // quit is queued, so this handler returns first.
    event->ignore();
    // The only way past a required update is to leave the application.
    if (quit_)
        quit_();
    else
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

DialogVersionPromptPresenter::DialogVersionPromptPresenter(QWidget* window, ProviderContainer& ref)
    : window_(window), ref_(ref)
{}

bool DialogVersionPromptPresenter::isRootShown() const
{
    return window_ && window_->isVisible();
}

bool DialogVersionPromptPresenter::hasNavigator() const
{
    try {
        // The provider throws while no router is set, so the catch below reads that as "not there
        // yet".
        Router* router = ref_.read(routerProvider);
        return router && router->pageArea();
    } catch (...) {
        return false;
    }
}

void DialogVersionPromptPresenter::present(std::shared_ptr<VersionPromptActions> actions, std::function<void()> closed)
{
    // The callback captures the container, not the presenter, so it still works if the presenter
    // goes first. The container has to outlive the dialog.
    ProviderContainer* ref = &ref_;
    auto* dialog = new VersionPromptDialog(
        std::move(actions), [ref](const QString& text) { showFailureMessage(*ref, text); }, window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // finished() is sent for accepting and rejecting alike, so `closed` runs whichever way the
    // dialog ends.
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) {
        if (closed)
            closed();
    });
    // Returns at once instead of waiting for an answer, which is why the end is reported through
    // `closed`.
    dialog->open();
}

} // namespace corvanta
