/*
 * Lays out the saved texts of one source for reading, with buttons to copy them or open its
 * address. The constructor derives the title, sections, joined text and address from the item
 * once, so the dialog does not follow later changes to the source. Copying and opening look up
 * their platform plugin on the click and report in the message line. showSourceTextDetailsDialog()
 * first reads the whole item if the given one has cut texts, then shows the dialog. The provider
 * container is held by reference and must outlive the dialog.
 */
#include "sources/views/source_text_details_dialog.h"

#include "core/platform_providers.h"
#include "core/registry.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "sources/source_text_details.h"
#include "ui/app_icons.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* detailsChip(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("SourceDetailsChip"));
    label->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: 10px; padding: 2px 10px; font-size: 12px;")
            .arg(KestrumColors::border.name()));
    return label;
}

} // namespace

SourceTextDetailsDialog::SourceTextDetailsDialog(ProviderContainer& ref, const SourceItem& item, QWidget* parent)
    : QDialog(parent), ref_(ref)
{
    using D = SourceTextDetails;
    setObjectName(QStringLiteral("SourceTextDetailsDialog"));
    const QString title = D::title(item);
    const std::vector<SourceTextSection> sections = D::sections(item);
    combined_ = D::combinedText(sections);
    const std::optional<QString> url = D::sourceUrl(item);

    FormDialogFrame frame(this, title);
    title_ = frame.heading();
    title_->setWordWrap(true);

    // 720 by 520 where the screen has room; the sections scroll in what a smaller one leaves.
    auto* body = new PreferredSizeBox(QSize(720, 520), QSize(360, 240), this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* chipRow = new QHBoxLayout;
    // Type and scope always get a chip, tags only when there is a label for them, so chips() holds
    // two or three.
    chips_ << detailsChip(D::typeLabel(item.type), body) << detailsChip(D::scopeLabel(item), body);
    if (auto tags = D::tagsLabel(item))
        chips_ << detailsChip(*tags, body);
    for (QLabel* c : chips_)
        chipRow->addWidget(c);
    chipRow->addStretch(1);
    column->addLayout(chipRow);
    // Without an address this button is not created and urlButton() stays null, while the "Open
    // URL" button below exists in any case and is merely disabled.
    if (url) {
        urlButton_ = new QPushButton(appIcon(AppIcon::globe, KestrumColors::accent, false, 16), QString(), body);
        urlButton_->setProperty("variant", "text");
        urlButton_->setStyleSheet(QStringLiteral("text-align: left;"));
        // Cut at 680 pixels, within the body's preferred 720; the tool tip and the click still use
        // the whole address.
        urlButton_->setText(urlButton_->fontMetrics().elidedText(*url, Qt::ElideRight, 680));
        urlButton_->setToolTip(*url);
        // The address is copied into the handler, because the local one ends with the constructor.
        connect(urlButton_, &QPushButton::clicked, this, [this, u = *url] { openUrl(u); });
        column->addWidget(urlButton_, 0, Qt::AlignLeft);
    }
    // Exactly one of the two is built: the centred note, which sets empty_, or the scrolling list,
    // which leaves it null.
    if (sections.empty()) {
        empty_ = new QLabel(QStringLiteral("No source text saved."), body);
        empty_->setAlignment(Qt::AlignCenter);
        column->addWidget(empty_, 1);
    } else {
        // Created without a parent; setWidget() below hands it to the scroll area, which then owns
        // it.
        auto* list = new QWidget;
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 8, 0);
        listLayout->setSpacing(12);
        for (const SourceTextSection& section : sections) {
            auto* box = new QFrame(list);
            // QLabel derives from QFrame, so this selector also matches the labels inside the box.
            // They set "border: none" themselves, or each would get a frame of its own.
            box->setStyleSheet(QStringLiteral("QFrame { border: 1px solid %1; border-radius: 10px; }")
                                   .arg(KestrumColors::border.name()));
            auto* boxLayout = new QVBoxLayout(box);
            auto* label = new QLabel(section.label, box);
            label->setProperty("role", "muted");
            label->setStyleSheet(QStringLiteral("border: none; font-size: 12px;"));
            auto* text = new QLabel(section.text, box);
            text->setWordWrap(true);
            text->setStyleSheet(QStringLiteral("border: none;"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            boxLayout->addWidget(label);
            boxLayout->addWidget(text);
            listLayout->addWidget(box);
            // Only the captions are collected, not the texts, so sectionLabels() returns one entry
            // for each section in display order.
            sectionLabels_ << label;
        }
        // Takes up the spare height, so that a few short sections stay at the top instead of
        // spreading out.
        listLayout->addStretch(1);
        auto* scroll = new QScrollArea(body);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    }
    frame.body()->addWidget(body, 1);

    message_ = frame.addMessageLine();
    open_ = frame.addButton(QStringLiteral("Open URL"), FormDialogFrame::Button::text);
    open_->setIcon(appIcon(AppIcon::globe, KestrumColors::accent, false, 16));
    open_->setEnabled(url.has_value());
    copy_ = frame.addButton(QStringLiteral("Copy text"), FormDialogFrame::Button::text);
    // With nothing to copy the button is disabled, so a click cannot replace the clipboard's
    // content with an empty text.
    copy_->setEnabled(!combined_.isEmpty());
    auto* close = frame.addButton(QStringLiteral("Close"), FormDialogFrame::Button::filled);
    fitDialogToScreen(this);
    if (url)
        connect(open_, &QPushButton::clicked, this, [this, u = *url] { openUrl(u); });
    connect(copy_, &QPushButton::clicked, this, [this] {
        requirePlatformPlugin<Clipboard>(ref_).setText(combined_);
        message_->setMessage(QStringLiteral("Source text copied"), MessageTone::done);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QStringList SourceTextDetailsDialog::sectionLabels() const
{
    QStringList out;
    for (QLabel* l : sectionLabels_)
        out << l->text();
    return out;
}

// Strict mode makes QUrl reject a malformed address, where its default mode would try to repair
// it. A false result from the opener is shown in the dialog, which stays open.
void SourceTextDetailsDialog::openUrl(const QString& url)
{
    if (!requirePlatformPlugin<LinkOpener>(ref_).openExternal(QUrl(url, QUrl::StrictMode)))
        message_->setMessage(QStringLiteral("Unable to open URL"));
}

Task<void> showSourceTextDetailsDialog(ProviderContainer& ref, QWidget* page, SourceItem item)
{
    // A list row holds the start of long texts; the dialog shows them whole.
    if (item.textsCut) {
        // The page can be destroyed while the read is pending. The guarded pointer then turns null
        // and the coroutine ends before it uses the page as a parent.
        QPointer<QWidget> shown(page);
        auto read = ref.read(sourceRepoProvider)->wholeItems({item});
        std::vector<SourceItem> whole = co_await read;
        if (!shown)
            co_return;
        item = std::move(whole.front());
    }
    auto* dialog = new SourceTextDetailsDialog(ref, item, page);
    // The dialog has no answer of its own, so the callback returns a constant and the awaited
    // value is dropped.
    auto wait = askDialog(dialog, [](SourceTextDetailsDialog&) { return true; });
    co_await wait;
}

} // namespace corvanta
