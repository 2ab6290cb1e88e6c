/*
 * Asks for the minutes between queued items and supplies the callbacks that the bundle queue flow
 * works with. The spacing callback opens the dialog over the page and hands its answer back
 * through a coroutine, while the other callbacks show messages and tell whether the page still
 * exists.
 */
#include "publishing/views/bundle_queue_dialog.h"

#include "core/transient_message_host.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The parameters are taken by value because a coroutine can outlive the caller's variables while
// it is suspended. A page that is already destroyed gives no answer instead of a dialog without
// its parent.
Task<std::optional<int>> askSpacing(QPointer<QWidget> page, QString startText, int defaultInterval)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new BundleQueueSpacingDialog(startText, defaultInterval, page));
    co_return co_await ask;
}

} // namespace

BundleQueueSpacingDialog::BundleQueueSpacingDialog(const QString& startText, int defaultInterval, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BundleQueueSpacingDialog"));
    setFixedWidth(360);
    FormDialogFrame frame(this, QStringLiteral("Bundle queue spacing"));
    QVBoxLayout* column = frame.body();
    column->addWidget(new QLabel(QStringLiteral("Start: ") + startText));
    column->addWidget(new QLabel(QStringLiteral("Default minutes between items")));
    minutes_ = new QLineEdit(QString::number(defaultInterval));
    minutes_->setPlaceholderText(QStringLiteral("0 queues all items at the same time"));
    // The hint steers on-screen keyboards but does not stop other characters from being typed or
    // pasted, so the text is still checked on confirm.
    minutes_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(minutes_);
    auto* note = new QLabel(QStringLiteral("Saved as the default for future bundle queue actions."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::textSecondary.name()));
    column->addWidget(note);
    cancel_ = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    queue_ = frame.addButton(QStringLiteral("Queue bundle"), FormDialogFrame::Button::confirm);
    connect(queue_, &QPushButton::clicked, this, [this] {
        // Not a whole number of 0 or more: the dialog stays open and nothing is stored.
        const std::optional<int> value = parseBundleQueueInterval(minutes_->text());
        if (!value)
            return;
        // Set before accept, because accept closes the dialog and signals whoever waits for the
        // answer.
        answer_ = value;
        accept();
    });
    minutes_->setFocus();
}

// The container must outlive the returned callbacks, which keep a pointer to it.
BundleQueueDeps bundleQueueDeps(ProviderContainer& ref, QWidget* page)
{
    BundleQueueDeps deps;
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    deps.pickers = platformDateTimePickers(ref);
    // Passes the guarded pointer on, so askSpacing can notice a page destroyed in the meantime.
    deps.askSpacing = [guard](QString startText, int defaultInterval) {
        return askSpacing(guard, startText, defaultInterval);
    };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showQueuedMessage = [container](const QString& text) {
        TransientMessage message;
        message.text = text;
        // Stays until dismissed, leaving time to use the action. The router is looked up when the
        // action runs, and without one nothing happens.
        message.durationMs = TransientMessage::kUntilDismissed;
        message.action = TransientMessage::Action{QStringLiteral("Open queue"), [container] {
                                                      if (auto* router = container->read(routerProvider))
                                                          router->go(QStringLiteral("/queue"));
                                                  }};
        container->read(messageHostProvider)->show(message);
    };
    deps.shown = [guard] { return !guard.isNull(); };
    return deps;
}

} // namespace corvanta
