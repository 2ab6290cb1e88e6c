/*
 * Runs a modal dialog that edits texts, subtitle placement and format over a live picture, then
 * turns that picture into a PNG data URI. Each edit signal leads to updatePreview, which rebuilds
 * the artwork's content from the fields and members. Both result buttons go through renderAndClose
 * and differ only in the flag they pass; run then renders what the preview holds, fills result_
 * and accepts. A failed render leaves the dialog open with a message.
 */
#include "writing/views/title_cover_image_dialog.h"

#include "core/exception.h"
#include "logging/user_error_log.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "ui/font_scale.h"
#include "writing/views/segmented_picker.h"
#include "writing/views/title_cover_artwork.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace corvanta {

namespace {

// The height is fixed from the font: with a line spacing of 18, 3 lines give 18 * 3 + 16 = 70
// pixels.
QPlainTextEdit* textField(const QString& objectName, const QString& label, int lines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(label);
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    field->setFixedHeight(line * lines + 16);
    return field;
}

QLabel* smallText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f = scaledFont(f, 0.85);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

constexpr int kPreviewWidth = 420;

} // namespace

// Bytes that cannot be decoded give a null picture_, which the artwork accepts. The title is moved
// into a member, so the body must read initialTitle_ and not the emptied parameter.
TitleCoverImageDialog::TitleCoverImageDialog(
    QByteArray imageBytes, QString initialTitle, QString sourceLabel, QWidget* parent)
    : QDialog(parent), picture_(QImage::fromData(imageBytes)), initialTitle_(std::move(initialTitle)),
      sourceLabel_(std::move(sourceLabel))
{
    setWindowTitle(QStringLiteral("Create title over image"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);

    column->addWidget(new QLabel(QStringLiteral("Title over image"), content));
    title_ = textField(QStringLiteral("title-cover-title-field"), QStringLiteral("Title over image"), 3, content);
    title_->setPlainText(initialTitle_);
    column->addWidget(title_);
    column->addWidget(
        smallText(QStringLiteral("Defaults to the post title. Edit it here for a shorter overlay."), content));

    column->addWidget(new QLabel(QStringLiteral("Watermark subtitle"), content));
    subtitle_ =
        textField(QStringLiteral("title-cover-subtitle-field"), QStringLiteral("Watermark subtitle"), 2, content);
    column->addWidget(subtitle_);
    column->addWidget(smallText(QStringLiteral("Optional. Renders as small watermark-style text."), content));

    // Index 1 is "Below title" and has to agree with the initial value of placement_, which is not
    // read here.
    placementPicker_ = new SegmentedPicker({QStringLiteral("Above title"), QStringLiteral("Below title")}, 1, content);
    placementPicker_->setObjectName(QStringLiteral("title-cover-subtitle-placement-picker"));
    column->addWidget(placementPicker_);
    // The order here is the picker's index order. The handler below casts that index straight to
    // TitleCoverFormat, so the list must follow the enum's values, and index 0 must match the
    // initial format_.
    QStringList formats;
    for (TitleCoverFormat f :
        {TitleCoverFormat::instagramStory, TitleCoverFormat::instagramSquare, TitleCoverFormat::socialPreview})
        formats << titleCoverFormatSpec(f).label;
    formatPicker_ = new SegmentedPicker(formats, 0, content);
    formatPicker_->setObjectName(QStringLiteral("title-cover-format-picker"));
    column->addWidget(formatPicker_);
    sizeLabel_ = smallText(QString(), content);
    column->addWidget(sizeLabel_);

    previewBox_ = new QWidget(content);
    auto* previewRow = new QHBoxLayout(previewBox_);
    previewRow->setContentsMargins(0, 0, 0, 0);
    preview_ = new TitleCoverArtwork(previewBox_);
    previewRow->addStretch();
    previewRow->addWidget(preview_);
    previewRow->addStretch();
    column->addWidget(previewBox_);
    column->addStretch();
    auto* scroll = new DialogBodyScroll(content, this);
    scroll->setPreferredWidth(760);
    outer->addWidget(scroll, 1);
    message_ = new DialogMessageLine(this);
    outer->addWidget(message_);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    keep_ = new QPushButton(QStringLiteral("Keep version"), this);
    use_ = new QPushButton(QStringLiteral("Use as cover"), this);
    use_->setDefault(true);
    actions->addWidget(cancel_);
    actions->addWidget(keep_);
    actions->addWidget(use_);
    outer->addLayout(actions);
    fitDialogToScreen(this);

    // Connected once the widgets exist, because updatePreview uses sizeLabel_ and preview_. The
    // setPlainText above therefore triggered no update, and the direct call further down draws the
    // first preview.
    connect(title_, &QPlainTextEdit::textChanged, this, &TitleCoverImageDialog::updatePreview);
    connect(subtitle_, &QPlainTextEdit::textChanged, this, &TitleCoverImageDialog::updatePreview);
    connect(placementPicker_, &SegmentedPicker::picked, this, [this](int i) {
        placement_ = i == 0 ? TitleCoverSubtitlePlacement::aboveTitle : TitleCoverSubtitlePlacement::belowTitle;
        updatePreview();
    });
    connect(formatPicker_, &SegmentedPicker::picked, this, [this](int i) {
        format_ = static_cast<TitleCoverFormat>(i);
        updatePreview();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(keep_, &QPushButton::clicked, this, [this] { runDetached(renderAndClose(false)); });
    connect(use_, &QPushButton::clicked, this, [this] { runDetached(renderAndClose(true)); });
    updatePreview();

    // After the first frame the title takes the focus with its text selected.
    QPointer<TitleCoverImageDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->title_->setFocus();
        self->title_->selectAll();
    });
}

void TitleCoverImageDialog::updatePreview()
{
    const TitleCoverFormatSpec& formatInfo = titleCoverFormatSpec(format_);
    sizeLabel_->setText(formatInfo.sizeLabel);
    const double maxHeight = format_ == TitleCoverFormat::instagramStory ? 520 : 380;
    double w = kPreviewWidth;
    // Fits by width first, then by height, keeping the ratio. With an aspect ratio of 0.5 and the
    // limit of 520, a width of 420 would need a height of 840, so the size becomes 260 by 520.
    double h = w / formatInfo.aspectRatio();
    if (h > maxHeight) {
        h = maxHeight;
        w = h * formatInfo.aspectRatio();
    }
    preview_->setFixedSize(int(std::lround(w)), int(std::lround(h)));
    TitleCoverArtwork::Content c;
    c.picture = picture_;
    c.title = effectiveTitleCoverTitle(title_->toPlainText(), initialTitle_);
    c.format = format_;
    c.subtitle = effectiveTitleCoverSubtitle(subtitle_->toPlainText());
    c.placement = placement_;
    preview_->setContent(std::move(c));
}

// The flag turns away a direct second call of renderAndClose, while the disabled widgets stop the
// user from changing texts or format between the click and the render. Both have to be undone
// together after a failure.
void TitleCoverImageDialog::setRendering(bool on)
{
    rendering_ = on;
    for (QWidget* w :
        std::initializer_list<QWidget*>{title_, subtitle_, placementPicker_, formatPicker_, cancel_, keep_, use_})
        w->setEnabled(!on);
    use_->setText(on ? QStringLiteral("Rendering...") : QStringLiteral("Use as cover"));
}

// Hands over to a static coroutine so that the code after the wait reaches the dialog through a
// QPointer, which turns null if the dialog is deleted, and not through a raw this.
Task<void> TitleCoverImageDialog::renderAndClose(bool applyAsCover)
{
    return run(QPointer<TitleCoverImageDialog>(this), applyAsCover);
}

Task<void> TitleCoverImageDialog::run(QPointer<TitleCoverImageDialog> self, bool applyAsCover)
{
    if (!self || self->rendering_)
        co_return;
    // Set before the wait, so a call made during it already finds rendering_ true and returns.
    self->setRendering(true);
    self->message_->setMessage(QString());
    bool closedWithResult = false;
    QString failure;
    try {
        // Let the current frame be laid out and drawn first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The dialog may have been deleted or dismissed, for example with Escape, during the wait.
        // Then nothing is rendered and no result is set.
        if (!self || !self->isVisible())
            co_return;
        const double pixelWidth = titleCoverFormatSpec(self->format_).pixelSize.width();
        QByteArray png;
        {
            const QImage image = self->preview_->renderAtWidth(pixelWidth);
            if (!image.isNull()) {
                // The buffer writes straight into png, and leaving this block closes it before the
                // bytes are read. A null image skips it, so png stays empty and the check below
                // raises the error.
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
        }
        if (png.isEmpty())
            throw AppException(QStringLiteral("Unable to render title cover"));
        const QString dataUri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        // The texts come from the preview's content, not from the fields, so the description is
        // built from the title and subtitle that were drawn.
        const TitleCoverArtwork::Content& c = self->preview_->content();
        const QString description =
            titleCoverDescription(self->format_, c.title, c.subtitle, self->placement_, self->sourceLabel_);
        // result_ has to be filled before accept(), because code reacting to the closing may read
        // answer() at once.
        self->result_ = TitleCoverDialogResult{dataUri, description, applyAsCover};
        closedWithResult = true;
        self->accept();
    } catch (...) {
        failure = loggedUserErrorMessage(std::current_exception(), QStringLiteral("title_cover.render"));
    }
    if (!failure.isEmpty() && self)
        self->message_->setMessage(QStringLiteral("Title cover failed: ") + failure);
    if (self && !closedWithResult)
        self->setRendering(false);
}

} // namespace corvanta
