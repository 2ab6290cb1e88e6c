/*
 * Shows one of four pages in a stack: spinner, error, empty state or the caller's content. The
 * constructor builds the pages and starts on the spinner; from then on each show method goes
 * through setState, which keeps `state_` and the visible page in step. The error widget is made on
 * the first failure, while the empty one exists from the start and is swapped when its icon or
 * text changes.
 */
#include "ui/async_view.h"

#include "ui/circular_progress_indicator.h"
#include "ui/components/empty_state.h"
#include "ui/kestrum_theme.h"

#include <QVBoxLayout>

namespace corvanta {

namespace {
QWidget* centred(QWidget* child, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignCenter);
    layout->addStretch(1);
    child->setParent(page);
    return page;
}
} // namespace

AsyncView::AsyncView(QWidget* content, Options options, QWidget* parent)
    : QStackedWidget(parent), options_(std::move(options)), content_(content)
{
    // The stroke grows with the diameter: the default of 32 gives 32 / 10.0 + 0.3 = 3.5.
    spinner_ = new CircularProgressIndicator(
        options_.spinnerDiameter, options_.spinnerDiameter / 10.0 + 0.3, KestrumColors::accent);
    loadingPage_ = centred(spinner_, this);
    addWidget(loadingPage_);
    // The error text changes per failure; the page is rebuilt in showError.
    errorPage_ = new QWidget(this);
    new QVBoxLayout(errorPage_);
    addWidget(errorPage_);
    empty_ = new EmptyState(options_.emptyIcon, options_.emptyMessage);
    emptyPage_ = centred(empty_, this);
    addWidget(emptyPage_);
    // The view becomes the content's parent, so it also deletes it.
    content_->setParent(this);
    addWidget(content_);
    setState(State::loading, loadingPage_);
}

EmptyState* AsyncView::shownEmptyState() const
{
    // `error_` outlives the error page's turn on screen, so the state decides here, not the
    // pointer.
    if (state_ == State::error)
        return error_;
    if (state_ == State::empty)
        return empty_;
    return nullptr;
}

void AsyncView::showLoading()
{
    setState(State::loading, loadingPage_);
}

void AsyncView::showError(const QString& errorText)
{
    const QString message = options_.fixedErrorMessage.value_or(errorText);
    // A repeated failure with the same message keeps the widget already there.
    if (!error_ || error_->message() != message) {
        // Retry may be what brought us here: never delete the button under its own click.
        if (error_) {
            // Deletion waits for the event loop; hiding takes the old widget out of view and out
            // of the layout's space until then.
            error_->hide();
            error_->deleteLater();
        }
        // The button's callback holds its own copy of the function. Without one, no "Retry" label
        // is passed.
        const std::function<void()> retry = options_.onRetry;
        error_ = new EmptyState(
            AppIcon::error, message, retry ? std::optional<QString>(QStringLiteral("Retry")) : std::nullopt,
            [retry] { runGuarded(retry); }, errorPage_);
        static_cast<QVBoxLayout*>(errorPage_->layout())->addWidget(error_, 0, Qt::AlignCenter);
    }
    setState(State::error, errorPage_);
}

void AsyncView::setEmptyMessage(const QString& message)
{
    setEmptyState(options_.emptyIcon, message);
}

void AsyncView::setEmptyState(AppIcon icon, const QString& message)
{
    if (options_.emptyMessage == message && options_.emptyIcon == icon)
        return;
    options_.emptyIcon = icon;
    options_.emptyMessage = message;
    auto* next = new EmptyState(icon, message, std::nullopt, {}, emptyPage_);
    auto* layout = static_cast<QVBoxLayout*>(emptyPage_->layout());
    delete layout->replaceWidget(empty_, next); // the old layout item is ours to free
    // No longer in the layout but still a child of the page, the old widget would stay painted
    // until its deletion.
    empty_->hide();
    empty_->deleteLater();
    empty_ = next;
}

void AsyncView::showEmpty()
{
    setState(State::empty, emptyPage_);
}

void AsyncView::showData()
{
    setState(State::data, content_);
}

void AsyncView::setState(State state, QWidget* page)
{
    // Set before the page switch, so a slot on the stack's currentChanged signal already reads the
    // new state.
    state_ = state;
    setCurrentWidget(page);
}

} // namespace corvanta
