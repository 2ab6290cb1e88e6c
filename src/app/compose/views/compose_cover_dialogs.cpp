/*
 * Builds the cover image dialogs and hands them to the compose controller as asynchronous ports. A
 * dialog that asks for input fills its answer_ just before accept(), so a cancelled one closes
 * without an answer. The preview, the comparison and the lightbox also start detached work on the
 * controller's covers() and show its reports in a message line of their own. Page, controller and
 * dialogs can go away while a task waits, so they are held in QPointer and checked before use.
 */
#include "compose/views/compose_cover_dialogs.h"

#include "compose/compose_controller.h"
#include "compose/views/compose_cover_image_view.h"
#include "core/text.h"
#include "ui/app_icons.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "writing/views/public_image_search_dialog.h"
#include "writing/views/title_cover_image_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Pixels: the scroll area asks for 680 across, while the content itself never gets narrower than
// 360 and scrolls below that.
constexpr int kPreviewWidth = 680;
constexpr int kPreviewMinimumWidth = 360;
constexpr int kPreviewImageHeight = 420;

// Fixes the height at the given number of text lines plus 14 pixels: with a line spacing of 16,
// three lines give 3 * 16 + 14 = 62. Longer text scrolls inside the field.
QPlainTextEdit* multiLineField(const QString& hint, int lines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(hint);
    // Tab moves on to the next field instead of typing a tab character.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    field->setFixedHeight(line * lines + 14);
    return field;
}

QLabel* selectableText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Searches all descendants for an exact match of the label and returns the first, or nullptr.
// Changing a button's text therefore also changes the key that callers of button() must pass.
QPushButton* findButton(const QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Opens the revision dialog on top of the preview and calls done only when a request came back.
// Cancelling leaves the preview open as it was.
Task<void> reviseFromPreview(QPointer<CoverPreviewDialog> dialog, std::optional<QString> prompt,
    std::function<void(std::optional<ComposeCoverRevisionRequest>)> done)
{
    auto ask = askDialog(new CoverRevisionDialog(std::move(prompt), dialog));
    const auto request = co_await ask;
    // The preview may have been destroyed during the wait, so it is checked again before done
    // runs.
    if (dialog && request)
        done(request);
}

// A dialog covers the page, so what its actions report shows in its own line while it is open;
// once it has gone, on the page.
ComposeCoversController::Report reportTo(DialogMessageLine* line, std::function<void()> placed = {})
{
    // The line is held weakly because a detached save can finish after its dialog is gone. The
    // result tells the caller whether the message was shown here: false means the line or its
    // window is no longer on screen.
    return [line = QPointer<DialogMessageLine>(line), placed](const QString& text, MessageTone tone) {
        if (!line || !line->window()->isVisible())
            return false;
        line->setMessage(text, tone);
        // Runs after the text is set, so that a layout done by hand can measure the new message.
        if (placed)
            placed();
        return true;
    };
}

// Waits for the lightbox to close and drops the result, as nothing is asked of the user; this
// gives runDetached a task without a value.
Task<void> askLightbox(CoverLightbox* box)
{
    auto wait = askAccepted(box);
    co_await wait;
}

Task<void> askCompare(CoverCompareDialog* dialog)
{
    auto wait = askAccepted(dialog);
    co_await wait;
}

} // namespace

// --- Revision -----------------------------------------------------------------------------------

CoverRevisionDialog::CoverRevisionDialog(std::optional<QString> currentPrompt, QWidget* parent)
    : QDialog(parent), prompt_(trimText(currentPrompt.value_or(QString())))
{
    // prompt_ is already trimmed here, and a missing prompt has become an empty string.
    setWindowTitle(QStringLiteral("Revise cover image"));
    auto* layout = new QVBoxLayout(this);
    setMinimumWidth(560);
    // With no prompt to show, the heading and its box are left out and the dialog starts at the
    // instruction.
    if (!prompt_.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("Current prompt"), this));
        auto* box = new QScrollArea(this);
        box->setWidgetResizable(true);
        // A long prompt scrolls within 180 pixels instead of pushing the input fields and buttons
        // down.
        box->setMaximumHeight(180);
        box->setStyleSheet(QStringLiteral("QScrollArea { border: 1px solid palette(mid); border-radius: 8px; }"));
        box->setWidget(selectableText(prompt_, box));
        layout->addWidget(box);
    }
    layout->addWidget(new QLabel(QStringLiteral("Additional instruction"), this));
    instruction_ = multiLineField(QStringLiteral("Warmer palette, tighter crop, stronger focal subject"), 3, this);
    layout->addWidget(instruction_);
    layout->addWidget(new QLabel(QStringLiteral("Negative prompt"), this));
    negative_ = multiLineField(QStringLiteral("No text, no UI, no laptops, no clutter"), 3, this);
    layout->addWidget(negative_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* regenerate = new QPushButton(QStringLiteral("Regenerate"), this);
    regenerate->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(regenerate);
    layout->addLayout(buttons);
    // Cancel never touches answer_, so the dialog closes with it empty.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(regenerate, &QPushButton::clicked, this, &CoverRevisionDialog::regenerate);
    fitDialogToScreen(this);
}

void CoverRevisionDialog::regenerate()
{
    // The request combines the prompt the dialog was opened with and the two fields. It is stored
    // before accept(), since whoever waits for the dialog reads the answer once it has closed.
    // Nothing is checked here, so empty fields do not keep the dialog open.
    answer_ = ComposeCoverRevisionRequest::of(prompt_, instruction_->toPlainText(), negative_->toPlainText());
    accept();
}

// --- Reference ----------------------------------------------------------------------------------

CoverReferenceDialog::CoverReferenceDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Generate from image URL"));
    setMinimumWidth(580);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Reference image URL"), this));
    address_ = new QLineEdit(this);
    address_->setPlaceholderText(QStringLiteral("https://images.example.com/reference.jpg"));
    layout->addWidget(address_);
    layout->addWidget(new QLabel(QStringLiteral("Additional instruction (optional)"), this));
    instruction_ = multiLineField(QStringLiteral("Match composition but shift to warmer palette"), 3, this);
    layout->addWidget(instruction_);
    layout->addWidget(new QLabel(QStringLiteral("Negative prompt (optional)"), this));
    negative_ = multiLineField(QStringLiteral("No text, no logos, no watermark"), 3, this);
    layout->addWidget(negative_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* generate = new QPushButton(QStringLiteral("Generate"), this);
    generate->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(generate);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(generate, &QPushButton::clicked, this, &CoverReferenceDialog::generate);
    fitDialogToScreen(this);
}

// Unlike the revision dialog, this one can refuse: when no request can be made from the fields,
// answer_ stays unset, the typed text is kept and the user can correct the address and press the
// button again.
void CoverReferenceDialog::generate()
{
    auto request =
        ComposeCoverReferenceRequest::of(address_->text(), instruction_->toPlainText(), negative_->toPlainText());
    if (!request)
        return; // stays open until the address is a web address
    answer_ = std::move(request);
    accept();
}

// --- Image URL ----------------------------------------------------------------------------------

CoverImageUrlDialog::CoverImageUrlDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Use image URL as cover"));
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Image URL"), this));
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("https://images.example.com/cover.png"));
    layout->addWidget(field_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* use = new QPushButton(QStringLiteral("Use image"), this);
    use->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(use);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Takes the text without checking that it is an address. An empty field gives an answer that
    // holds an empty string, while Cancel gives no answer at all, so a reader of answer() has to
    // tell the two apart.
    connect(use, &QPushButton::clicked, this, [this] {
        answer_ = trimText(field_->text());
        accept();
    });
    fitDialogToScreen(this);
}

// --- Preview ------------------------------------------------------------------------------------

CoverPreviewDialog::CoverPreviewDialog(ProviderContainer& ref, ComposeController* controller, std::optional<Post> post,
    CoverImageResult result, QWidget* parent)
    : QDialog(parent), ref_(ref), controller_(controller), post_(std::move(post)), result_(std::move(result))
{
    setWindowTitle(QStringLiteral("Cover image preview"));
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setMinimumWidth(kPreviewMinimumWidth);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both locations are trimmed once here, and the image, the copy, open and save buttons and
    // applying all use these values. A missing location and a blank one both become an empty
    // string.
    const QString data = trimText(result_.imageDataUri.value_or(QString()));
    const QString url = trimText(result_.imageUrl.value_or(QString()));
    // Without any location no view is made, image_ stays nullptr and imageView() returns that.
    if (!data.isEmpty() || !url.isEmpty()) {
        image_ = new ComposeCoverImageView(ref_, ComposeCoverImageView::Fit::contain, 8, content);
        image_->setFixedHeight(kPreviewImageHeight);
        // A data URI alone decides (an unreadable one shows its placeholder); else the address.
        if (!data.isEmpty())
            image_->setCover(data, std::nullopt);
        else
            image_->setCover(std::nullopt, url);
        layout->addWidget(image_);
    }
    layout->addWidget(new QLabel(composeCoverGeneratedWithText(result_.llmUsed, result_.model), content));
    if (!result_.prompt.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("Prompt used"), content));
        layout->addWidget(selectableText(result_.prompt, content));
    }
    // Shown in addition to the prompt above, so a result with both lists both.
    if (result_.revisedPrompt && !result_.revisedPrompt->isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("Revised prompt"), content));
        layout->addWidget(selectableText(*result_.revisedPrompt, content));
    }
    // The content asks for its whole height and width: the dialog opens showing the image, the
    // prompts and the buttons unscrolled wherever the screen has room.
    auto* scroll = new DialogBodyScroll(content, this);
    scroll->setPreferredWidth(kPreviewWidth);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    // Adds the button at the end of the row, so the order of these calls is the order on screen.
    const auto add = [&](const QString& text) {
        auto* b = new QPushButton(text, this);
        buttons->addWidget(b);
        return b;
    };
    // The handlers below copy this weak pointer and do nothing once the controller has gone.
    QPointer<ComposeController> c = controller_;
    auto* message = new DialogMessageLine(this);
    const auto report = reportTo(message);
    connect(add(QStringLiteral("Revise")), &QPushButton::clicked, this, &CoverPreviewDialog::revise);
    // Copying and opening need an address; an image that came only as a data URI gets neither
    // button.
    if (!url.isEmpty()) {
        connect(add(QStringLiteral("Copy URL")), &QPushButton::clicked, this, [c, url, report] {
            if (c)
                c->covers().copyImageUrl(url, report);
        });
        connect(add(QStringLiteral("Open image")), &QPushButton::clicked, this, [c, url] {
            if (c)
                c->covers().openImageUrl(url);
        });
    }
    // The title is passed along with the image when saving; the fixed name stands in when the
    // preview has no post.
    const QString title = post_ ? post_->title : QStringLiteral("cover_image");
    connect(add(QStringLiteral("Save + reveal")), &QPushButton::clicked, this, [c, data, url, title, report] {
        if (c)
            runDetached(c->covers().saveAndReveal(data, url, title, report));
    });
    auto* apply = add(QStringLiteral("Apply to post"));
    // Applying needs a post to change. Without one the button is visible but disabled, and the
    // handler checks again.
    apply->setEnabled(post_.has_value());
    const std::optional<QString> prompt =
        result_.revisedPrompt ? result_.revisedPrompt : std::optional<QString>(result_.prompt);
    QPointer<CoverPreviewDialog> self(this);
    // Starts applying and closes without waiting for it to finish. It closes through reject()
    // because answer_ is reserved for a revision request, and none was made.
    connect(apply, &QPushButton::clicked, this, [c, self, data, url, prompt] {
        if (!c || !self || !self->post_)
            return;
        runDetached(c->covers().applyToPost(data, url, *self->post_, prompt));
        self->reject();
    });
    buttons->addStretch(1);
    auto* close = add(QStringLiteral("Close"));
    // Enter closes the preview rather than starting one of the actions.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    outer->addWidget(message);
    outer->addLayout(buttons);
    fitDialogToScreen(this);
}

QPushButton* CoverPreviewDialog::button(const QString& text) const
{
    return findButton(this, text);
}

void CoverPreviewDialog::revise()
{
    // Starts from the prompt the image was last described with: an empty revised prompt counts as
    // none, so "" beside "red barn" opens the revision with "red barn".
    const std::optional<QString> prompt = result_.revisedPrompt && !result_.revisedPrompt->isEmpty()
        ? result_.revisedPrompt
        : std::optional<QString>(result_.prompt);
    QPointer<CoverPreviewDialog> self(this);
    runDetached(reviseFromPreview(self, prompt, [self](std::optional<ComposeCoverRevisionRequest> request) {
        // Only a real request arrives here. It becomes the preview's own answer before accept()
        // closes it, so the caller of the preview receives the request as if the preview had asked
        // for it.
        if (!self)
            return;
        self->answer_ = std::move(request);
        self->accept();
    }));
}

// --- Compare ------------------------------------------------------------------------------------

CoverCompareDialog::CoverCompareDialog(
    ProviderContainer& ref, ComposeController* controller, Post post, SourceItem version, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Compare cover versions"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(12);
    // Turns a blank location into no value, so that "   " is not handed to the view or to saving
    // as if it were an image.
    const auto trimmed = [](const std::optional<QString>& t) {
        const QString v = trimText(t.value_or(QString()));
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    };
    const std::optional<QString> currentData = trimmed(post.coverImageDataUri);
    const std::optional<QString> currentUrl = trimmed(post.coverImageUrl);
    const CoverVersionParts candidate = coverVersionParts(version);
    // Builds one side: a label above a view of fixed size. Both sides use the same size and the
    // same cropping mode, so the two covers can be compared directly.
    const auto column = [&](const QString& label, std::optional<QString> data, std::optional<QString> url) {
        auto* col = new QVBoxLayout();
        col->setSpacing(6);
        col->addWidget(new QLabel(label, this));
        auto* view = new ComposeCoverImageView(ref, ComposeCoverImageView::Fit::cover, 6, this);
        // The ratio is 1.6 to 1, cut down to whole pixels: 374 / 1.6 = 233.75 gives a height of
        // 233.
        view->setFixedSize(374, int(374 / 1.6));
        view->setCover(std::move(data), std::move(url));
        col->addWidget(view);
        columns->addLayout(col);
    };
    column(QStringLiteral("Current"), currentData, currentUrl);
    column(QStringLiteral("Candidate"), candidate.dataUri, candidate.address);
    layout->addLayout(columns);

    QPointer<ComposeController> c = controller;
    auto* buttons = new QHBoxLayout();
    const QIcon download = appIcon(AppIcon::download, KestrumColors::textPrimary, false, 18);
    auto* saveCurrent = new QPushButton(download, QStringLiteral("Save current"), this);
    auto* saveCandidate = new QPushButton(download, QStringLiteral("Save candidate"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* use = new QPushButton(QStringLiteral("Use candidate"), this);
    use->setDefault(true);
    for (auto* b : {saveCurrent, saveCandidate})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(use);
    auto* message = new DialogMessageLine(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
    const auto report = reportTo(message);
    // The suffixes keep the two saves apart: a post titled "Harbor" saves its current cover under
    // the title "Harbor current".
    const QString currentTitle = post.title + QStringLiteral(" current");
    const QString candidateTitle = version.title.value_or(QString()) + QStringLiteral(" candidate");
    // The handler holds copies of the locations and the title, because the constructor's locals
    // are gone by the time of a click.
    connect(saveCurrent, &QPushButton::clicked, this, [c, currentData, currentUrl, currentTitle, report] {
        if (c)
            runDetached(c->covers().saveFromLightbox(currentData, currentUrl, currentTitle, report));
    });
    connect(saveCandidate, &QPushButton::clicked, this, [c, candidate, candidateTitle, report] {
        if (c)
            runDetached(c->covers().saveFromLightbox(candidate.dataUri, candidate.address, candidateTitle, report));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Starts the change on copies of the post and the version taken when the dialog opened, then
    // closes at once without waiting for the outcome.
    connect(use, &QPushButton::clicked, this, [this, c, post, version] {
        if (c)
            runDetached(c->covers().applyVersion(post, version));
        accept();
    });
    fitDialogToScreen(this);
}

QPushButton* CoverCompareDialog::button(const QString& text) const
{
    return findButton(this, text);
}

// --- Lightbox -----------------------------------------------------------------------------------

CoverLightbox::CoverLightbox(ProviderContainer& ref, ComposeController* controller, std::optional<QString> dataUri,
    std::optional<QString> imageUrl, std::optional<QString> title, QWidget* window)
    : QDialog(window, Qt::FramelessWindowHint)
{
    // Needed for the half-transparent fill in paintEvent to let the window behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Covers the whole top-level window that holds the given widget, not just the widget itself.
    // This is done once, so the box does not follow a window that is moved later.
    if (window)
        setGeometry(window->window()->geometry());
    panel_ = new QWidget(this);
    // A child widget does not paint its own background by default; without this the black set
    // below would not appear and the barrier would show through the panel.
    panel_->setAutoFillBackground(true);
    QPalette pal = panel_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    panel_->setPalette(pal);
    image_ = new ComposeCoverImageView(ref, ComposeCoverImageView::Fit::contain, 0, panel_);
    image_->setPanEnabled(true);
    image_->setCover(dataUri, imageUrl); // copies: "Save image" saves them too
    save_ = new QPushButton(appIcon(AppIcon::download, Qt::white, false, 18), QStringLiteral("Save image"), panel_);
    save_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,31); border: none; "
                                        "border-radius: 6px; padding: 6px 10px; }"));
    auto* close = new QPushButton(panel_);
    close->setIcon(appIcon(AppIcon::close, Qt::white, false, 20));
    close->setIconSize(QSize(20, 20));
    close->setToolTip(QStringLiteral("Close preview"));
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px; background: transparent; }"));
    // resizeEvent looks the button up by this name and uses the result unchecked, so the two names
    // must stay equal.
    close->setObjectName(QStringLiteral("closePreview"));
    message_ = new DialogMessageLine(panel_);
    QPointer<ComposeController> c = controller;
    QPointer<CoverLightbox> self(this);
    // The panel has no layout manager, so after a message is set the geometry is worked out again
    // to make room for it.
    const auto report = reportTo(message_, [self] {
        if (self)
            self->resizeEvent(nullptr);
    });
    // Saves the same locations that were given to the view, from copies kept in the handler.
    connect(save_, &QPushButton::clicked, this, [c, dataUri = dataUri, imageUrl = imageUrl, title, report] {
        if (c)
            runDetached(c->covers().saveFromLightbox(dataUri, imageUrl, title, report));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Places the children for the first time. It has to come after the last of them is created,
    // because resizeEvent uses them all; the event argument is ignored, so nullptr will do.
    resizeEvent(nullptr);
}

void CoverLightbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 222)); // the 87 % barrier
}

// Places everything by hand, since there is no layout. The panel keeps 16 pixels from the edges,
// grows to at most 980 by 680 and is centred. In a window of 1200 by 800 the area is 1168 by 768,
// so the panel is 980 by 680 at x = 16 + 188 / 2 = 110 and y = 16 + 88 / 2 = 60.
void CoverLightbox::resizeEvent(QResizeEvent*)
{
    const QRect area = rect().adjusted(16, 16, -16, -16);
    const QSize size(std::min(area.width(), 980), std::min(area.height(), 680));
    panel_->setGeometry(QRect(
        QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2), size));
    // A message takes its own room along the panel's foot, below the image.
    const int lineWidth = panel_->width() - 32;
    // A hidden message takes no height, and the image then reaches down to its 16 pixel margin.
    const int lineHeight = message_->isHidden() ? 0 : message_->heightForWidth(lineWidth);
    message_->setGeometry(16, panel_->height() - 12 - lineHeight, lineWidth, lineHeight);
    // With a panel height of 680 and a message 20 high, the message starts at 680 - 12 - 20 = 648
    // and the image ends at 680 - 44 = 636, which leaves 12 pixels between them.
    image_->setGeometry(panel_->rect().adjusted(16, 16, -16, lineHeight > 0 ? -24 - lineHeight : -16));
    const QSize saveSize = save_->sizeHint();
    auto* close = panel_->findChild<QPushButton*>(QStringLiteral("closePreview"));
    const QSize closeSize = close->sizeHint();
    // The close button sits 4 pixels from the top right corner, and the save button is placed from
    // its left edge, so close has to be positioned first.
    close->setGeometry(panel_->width() - 4 - closeSize.width(), 4, closeSize.width(), closeSize.height());
    save_->setGeometry(close->x() - 4 - saveSize.width(), 4, saveSize.width(), saveSize.height());
    // Both buttons begin at 4 pixels and the image at 16, so they overlap; raising them keeps them
    // visible and clickable above the image.
    save_->raise();
    close->raise();
}

void showCoverLightbox(ProviderContainer& ref, QPointer<ComposeController> controller, QPointer<QWidget> page,
    std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title)
{
    const auto blank = [](const std::optional<QString>& t) { return trimText(t.value_or(QString())).isEmpty(); };
    // One usable location is enough; the other may be blank.
    if (!page || !controller || (blank(dataUri) && blank(imageUrl)))
        return;
    // Passes a blank location on as no value and trims a real one, so the view and "Save image"
    // receive the same cleaned text.
    const auto trimmedOrNone = [&](const std::optional<QString>& t) {
        return blank(t) ? std::nullopt : std::optional<QString>(trimText(*t));
    };
    runDetached(askLightbox(
        new CoverLightbox(ref, controller, trimmedOrNone(dataUri), trimmedOrNone(imageUrl), std::move(title), page)));
}

// Does nothing once the page or the controller has gone. Blank covers are not refused here, unlike
// in the lightbox: either side may be without an image.
void showCoverCompare(ProviderContainer& ref, QPointer<ComposeController> controller, QPointer<QWidget> page, Post post,
    SourceItem version)
{
    if (!page || !controller)
        return;
    runDetached(askCompare(new CoverCompareDialog(ref, controller, std::move(post), std::move(version), page)));
}

// --- Ports --------------------------------------------------------------------------------------

namespace {

// Asks where to save, with the suggested name filled in and the caller's wording on the confirm
// button. Gives no value when the page has gone or the user cancels.
Task<std::optional<QString>> askSavePath(QPointer<QWidget> page, QString suggestedName, QString confirmLabel)
{
    if (!page)
        co_return std::nullopt;
    auto* dialog = new QFileDialog(page);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setLabelText(QFileDialog::Accept, confirmLabel);
    dialog->selectFile(suggestedName);
    // A QFileDialog has no answer() of its own, so this function reads the chosen path from it.
    // Only an accepted dialog with a selection counts, and only the first file is used.
    auto ask = askDialog(dialog, [](QFileDialog& d) -> std::optional<QString> {
        if (d.result() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        return d.selectedFiles().first();
    });
    co_return co_await ask;
}

} // namespace

// The ports outlive this call, so they hold the page and the controller weakly. The container is
// kept as a plain pointer and must exist for as long as the ports can be called; the controller
// must not be null here.
void installComposeCoverPorts(ProviderContainer& ref, ComposeController* controller, QWidget* page)
{
    QPointer<QWidget> p(page);
    QPointer<ComposeController> c(controller);
    ProviderContainer* r = &ref;
    ComposeCoversController::CoverPorts ports;
    ports.preview = [p, c, r](std::optional<Post> post,
                        CoverImageResult result) -> Task<std::optional<ComposeCoverRevisionRequest>> {
        // The port has to return a task even when there is nothing to ask, so a small coroutine
        // supplies an empty answer, which reads like a cancelled dialog. It captures nothing,
        // because captures live in the temporary lambda and not in the coroutine's own frame.
        if (!p || !c)
            return []() -> Task<std::optional<ComposeCoverRevisionRequest>> { co_return std::nullopt; }();
        return askDialog(new CoverPreviewDialog(*r, c, std::move(post), std::move(result), p));
    };
    ports.revision = [p](std::optional<QString> prompt) -> Task<std::optional<ComposeCoverRevisionRequest>> {
        if (!p)
            return []() -> Task<std::optional<ComposeCoverRevisionRequest>> { co_return std::nullopt; }();
        return askDialog(new CoverRevisionDialog(std::move(prompt), p));
    };
    ports.reference = [p]() -> Task<std::optional<ComposeCoverReferenceRequest>> {
        if (!p)
            return []() -> Task<std::optional<ComposeCoverReferenceRequest>> { co_return std::nullopt; }();
        return askDialog(new CoverReferenceDialog(p));
    };
    ports.imageUrl = [p]() -> Task<std::optional<QString>> {
        if (!p)
            return []() -> Task<std::optional<QString>> { co_return std::nullopt; }();
        return askDialog(new CoverImageUrlDialog(p));
    };
    // Hands over the weak page pointer as it is, with no check at this point, together with the
    // search function that the controller supplies.
    ports.publicImageSearch = [p](QString query, PublicImageSearchController::SearchFunction search) {
        return showPublicImageSearchDialog(p, std::move(query), std::move(search));
    };
    ports.titleCover = [p](QByteArray bytes, QString title,
                           QString fileName) -> Task<std::optional<TitleCoverDialogResult>> {
        if (!p)
            return []() -> Task<std::optional<TitleCoverDialogResult>> { co_return std::nullopt; }();
        return askDialog(new TitleCoverImageDialog(std::move(bytes), std::move(title), std::move(fileName), p));
    };
    // The check for a page that has gone is made inside askSavePath.
    ports.savePath = [p](QString name, QString label) { return askSavePath(p, std::move(name), std::move(label)); };
    // Set in a single step after every port is filled, so the controller never receives a
    // half-filled set.
    controller->covers().setPorts(std::move(ports));
}

} // namespace corvanta
