/*
 * Previews the text behind a source's link, with a summary and a full content tab. The controller
 * holds the state and emits changed; render() then copies that whole state into the widgets, so
 * button handlers call the controller and leave the widgets alone. The first load starts from the
 * first show event, later ones from Refresh. showSourceLinkContentDialog() first fetches the
 * complete item if its texts were cut, then opens the dialog and waits for it.
 */
#include "sources/views/source_link_content_dialog.h"

#include "core/platform_providers.h"
#include "core/registry.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "sources/source_link_preview_controller.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* chip(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: 10px; padding: 2px 10px; font-size: 12px;")
            .arg(KestrumColors::border.name()));
    return label;
}

QPlainTextEdit* pane(QWidget* parent)
{
    auto* text = new QPlainTextEdit(parent);
    text->setReadOnly(true);
    // Must follow setReadOnly(), which sets the interaction flags itself and would overwrite
    // these. The keyboard flag lets text be selected without a mouse.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 10px; padding: 8px; }")
                            .arg(KestrumColors::border.name()));
    return text;
}

// Equal stretches above and below keep `inner` in the middle at its own size. The box takes over
// as its parent, so a widget created without one gets its owner here.
QWidget* centred(QWidget* inner, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    inner->setParent(box);
    layout->addWidget(inner, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

// Supplies the controller with its ways to load, copy, open and report. The functions keep a plain
// pointer to the container, which must therefore outlive the controller. Services are looked up at
// each call, not when the dialog is built.
SourceLinkPreviewController::Deps previewDeps(ProviderContainer& ref, DialogMessageLine* line)
{
    ProviderContainer* container = &ref;
    return {
        [container](SourceItem item, bool force) {
            return container->read(sourceLinkContentServiceProvider)->load(std::move(item), force);
        },
        [container](QString text) { requirePlatformPlugin<Clipboard>(*container).setText(text); },
        [container](QString url) {
            // Strict mode does not repair a malformed address; it yields an invalid QUrl instead.
            return requirePlatformPlugin<LinkOpener>(*container).openExternal(QUrl(url, QUrl::StrictMode));
        },
        [line = QPointer(line)](QString text, MessageTone tone) {
            // The controller can still report after the line has been destroyed, for example while
            // the dialog's children are being deleted; the QPointer is null by then.
            if (line)
                line->setMessage(text, tone);
        },
    };
}

} // namespace

SourceLinkContentDialog::SourceLinkContentDialog(ProviderContainer& ref, const SourceItem& item, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SourceLinkContentDialog"));
    setModal(true);
    // Created ahead of the controller, whose functions need it, though it enters the layout only
    // below the body.
    message_ = new DialogMessageLine(this);
    controller_ = new SourceLinkPreviewController(item, previewDeps(ref, message_), this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(10);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("LinkPreviewTitle"));
    title_->setProperty("role", "heading");
    title_->setWordWrap(true);
    root->addWidget(title_);

    // 760 by 560 where the screen has room; the text panes scroll in what a smaller one leaves.
    auto* body = new PreferredSizeBox(QSize(760, 560), QSize(360, 240), this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Without a URL no button is made and urlButton_ stays null, so callers of urlButton() must
    // check it.
    if (controller_->url()) {
        urlButton_ = new QPushButton(appIcon(AppIcon::globe, KestrumColors::accent, false, 16), QString(), body);
        urlButton_->setObjectName(QStringLiteral("LinkPreviewUrl"));
        urlButton_->setProperty("variant", "text");
        urlButton_->setStyleSheet(QStringLiteral("text-align: left;"));
        // Cut to 720 pixels to stay within the body's preferred 760; the tooltip carries the full
        // address.
        urlButton_->setText(urlButton_->fontMetrics().elidedText(*controller_->url(), Qt::ElideRight, 720));
        urlButton_->setToolTip(*controller_->url());
        connect(urlButton_, &QPushButton::clicked, this, [this] { controller_->openOriginal(); });
        column->addWidget(urlButton_, 0, Qt::AlignLeft);
    }
    auto* chips = new QHBoxLayout;
    stamp_ = chip(QStringLiteral("LinkPreviewStamp"), body);
    loadingChip_ = chip(QStringLiteral("LinkPreviewLoading"), body);
    loadingChip_->setText(QStringLiteral("loading"));
    chips->addWidget(stamp_);
    chips->addWidget(loadingChip_);
    chips->addStretch(1);
    column->addLayout(chips);
    error_ = new QLabel(body);
    error_->setObjectName(QStringLiteral("LinkPreviewError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    column->addWidget(error_);

    tabs_ = new QTabWidget(body);
    // Made without a parent; addTab() below gives both stacks their owner.
    summaryStack_ = new QStackedWidget;
    contentStack_ = new QStackedWidget;
    summary_ = pane(summaryStack_);
    content_ = pane(contentStack_);
    placeholder_ = new QLabel(QStringLiteral("No cached content yet."));
    contentPlaceholder_ = new QLabel(QStringLiteral("No cached content yet."));
    summaryEmpty_ = centred(placeholder_, summaryStack_);
    contentEmpty_ = centred(contentPlaceholder_, contentStack_);
    spinnerBox_ = centred(new CircularProgressIndicator(32, 3.0, KestrumColors::accent), summaryStack_);
    contentSpinnerBox_ = centred(new CircularProgressIndicator(32, 3.0, KestrumColors::accent), contentStack_);
    // Gives both stacks the same three pages: text, placeholder and spinner. The tuples copy the
    // pointers, so all eight members must be set before this loop. render() picks pages by widget,
    // so their order does not matter.
    for (auto [stack, paneWidget, empty, spinner] : {std::tuple{summaryStack_, summary_, summaryEmpty_, spinnerBox_},
             std::tuple{contentStack_, content_, contentEmpty_, contentSpinnerBox_}}) {
        stack->addWidget(paneWidget);
        stack->addWidget(empty);
        stack->addWidget(spinner);
    }
    tabs_->addTab(summaryStack_, QStringLiteral("Summary"));
    tabs_->addTab(contentStack_, QStringLiteral("Full content"));
    column->addWidget(tabs_, 1);
    root->addWidget(body, 1);
    root->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(QStringLiteral("Open original"), this);
    copy_ = new QPushButton(QStringLiteral("Copy summary"), this);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    refresh_->setProperty("variant", "filled");
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {open_, copy_})
        b->setProperty("variant", "text");
    close->setProperty("variant", "text");
    buttons->addStretch(1);
    for (QPushButton* b : {open_, copy_, refresh_, close})
        buttons->addWidget(b);
    root->addLayout(buttons);
    fitDialogToScreen(this);

    connect(open_, &QPushButton::clicked, this, [this] { controller_->openOriginal(); });
    connect(copy_, &QPushButton::clicked, this, [this] { controller_->copySummary(); });
    // Asks for a forced load, where showEvent() leaves the argument at its default.
    connect(refresh_, &QPushButton::clicked, this, [this] { runDetached(controller_->load(true)); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Connected before any load can start, so no change is missed; the direct render() call shows
    // the state the controller begins with.
    connect(controller_, &SourceLinkPreviewController::changed, this, &SourceLinkContentDialog::render);
    render();
}

// Looks at the summary stack alone, which is enough because render() switches both stacks
// together.
bool SourceLinkContentDialog::showsSpinner() const
{
    return summaryStack_->currentWidget() == spinnerBox_;
}

void SourceLinkContentDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events come again when a window is hidden and shown or restored, but the first load
    // must start only once.
    if (started_)
        return;
    started_ = true;
    // After the first frame, so a cached preview shows at once.
    QPointer<SourceLinkContentDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->controller_->load());
    });
}

// Sets every widget that depends on the state at each call, so nothing is left over from an
// earlier one and callers need not know what changed.
void SourceLinkContentDialog::render()
{
    const SourceLinkPreviewController& c = *controller_;
    title_->setText(c.title());
    setWindowTitle(c.title());
    const auto stamp = c.stampChip();
    stamp_->setVisible(stamp.has_value());
    stamp_->setText(stamp.value_or(QString()));
    loadingChip_->setVisible(c.isLoading());
    error_->setVisible(c.error().has_value());
    error_->setText(c.error().value_or(QString()));
    // Texts win over loading: during a refresh the old texts stay and just the loading chip tells
    // of it. With no texts, loading shows the spinner, and neither shows the placeholder.
    if (c.hasTexts()) {
        summary_->setPlainText(c.summaryText());
        content_->setPlainText(c.contentText());
        summaryStack_->setCurrentWidget(summary_);
        contentStack_->setCurrentWidget(content_);
    } else {
        summaryStack_->setCurrentWidget(c.isLoading() ? spinnerBox_ : summaryEmpty_);
        contentStack_->setCurrentWidget(c.isLoading() ? contentSpinnerBox_ : contentEmpty_);
    }
    open_->setEnabled(c.url().has_value());
    copy_->setEnabled(c.canCopySummary());
    // Clicking Refresh starts the load that disables this very button, and Qt moves the focus off
    // a widget that gets disabled. That is why it goes through the focus keeper and not through
    // setEnabled() like the other two.
    focusKeeper_.setEnabled(refresh_, !c.isLoading());
}

Task<void> showSourceLinkContentDialog(ProviderContainer& ref, QWidget* page, SourceItem item)
{
    // A list row holds the start of long texts; the dialog shows them whole.
    if (item.textsCut) {
        // The page can be destroyed while the read is awaited, and a dialog must not be given a
        // dead parent. `item` is a by-value parameter, so it lives in the coroutine across the
        // wait.
        QPointer<QWidget> shown(page);
        auto read = ref.read(sourceRepoProvider)->wholeItems({item});
        std::vector<SourceItem> whole = co_await read;
        if (!shown)
            co_return;
        item = std::move(whole.front());
    }
    auto* dialog = new SourceLinkContentDialog(ref, item, page);
    // The dialog has no answer to hand over, so the callback returns a fixed true and the result
    // is dropped.
    auto wait = askDialog(dialog, [](SourceLinkContentDialog&) { return true; });
    co_await wait;
}

} // namespace corvanta
