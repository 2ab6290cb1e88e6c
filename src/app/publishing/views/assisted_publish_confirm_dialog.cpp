/*
 * Builds the dialog that records the outcome of a post made by hand, and the coroutine that shows
 * it. The constructor lays out the optional post title, a shortened copy of the text, the
 * platform's instructions and an address field, then connects the outcome buttons. Each outcome
 * ends in finishWith, which stores the answer and accepts the dialog. Confirming goes through
 * confirmPosted first, which keeps the dialog open while the address is refused. If finishWith
 * never runs, answer_ stays empty.
 */
#include "publishing/views/assisted_publish_confirm_dialog.h"

#include "core/text.h"
#include "platform/clipboard.h"
#include "publishing/assisted_publish_policy.h"
#include "ui/app_icons.h"
#include "ui/components/elided_label.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Serves both as the width of the dialog's column and as the wrapping width of the post text, so
// the two must change together.
constexpr int kConfirmContentWidth = 560;
constexpr int kMaxTextLines = 7;

// At most seven lines of the text, the last one ending in an ellipsis when cut.
QString clampedLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    QString rest = text;
    // Each turn takes one paragraph, up to the next newline. A blank paragraph uses up one of the
    // seven lines, while a newline at the very end of the text adds none.
    while (!rest.isEmpty() && lines.size() < kMaxTextLines) {
        const qsizetype newline = rest.indexOf(u'\n');
        QString line = newline < 0 ? rest : rest.left(newline);
        rest = newline < 0 ? QString() : rest.mid(newline + 1);
        // Wrap long lines by width, word by word.
        while (metrics.horizontalAdvance(line) > width && lines.size() < kMaxTextLines) {
            qsizetype cut = line.size();
            while (cut > 1 && metrics.horizontalAdvance(line.left(cut)) > width)
                --cut;
            // Never half a character; one wider than the line stays whole.
            const qsizetype whole = cutToUnits(line, cut).size();
            // When not even the first character fits, whole is 0 and the cut moves past that
            // character instead, so each turn takes something off the line and the loop ends.
            cut = whole > 0 ? whole : std::min(line.size(), cut + 1);
            // The search starts at cut itself, so a word that ends exactly at the limit stays on
            // this line. A space at position 0 does not count, as breaking there would give an
            // empty line.
            const qsizetype space = line.lastIndexOf(u' ', cut);
            if (space > 0)
                cut = space;
            lines << line.left(cut);
            line = line.mid(cut).trimmed();
        }
        // With seven lines already taken, the unplaced remainder goes back into rest. Only whether
        // rest is empty matters from here on, so the lost newline between the two parts does no
        // harm.
        if (lines.size() < kMaxTextLines)
            lines << line;
        else
            rest = line + rest;
    }
    // Something was left out. Nine short paragraphs, for example, give seven lines with " …" added
    // to the seventh; if that no longer fits the width, elidedText shortens the line.
    if (!rest.isEmpty() && !lines.isEmpty())
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral(" …"), Qt::ElideRight, width);
    return lines.join(u'\n');
}

} // namespace

AssistedPublishConfirmDialog::AssistedPublishConfirmDialog(const QString& platform, const QString& text,
    const std::optional<QString>& postTitle, const std::optional<QString>& initialExternalUrl, Clipboard* clipboard,
    QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AssistedPublishConfirmDialog"));
    const AssistedPublishPolicy policy = assistedPublishPolicyForPlatform(platform);
    const QString title = assistedPublishConfirmTitle(platform);
    FormDialogFrame frame(this, title);
    frame.heading()->setObjectName(QStringLiteral("AssistedPublishConfirmTitle"));
    QVBoxLayout* column = frame.scrollingColumn(kConfirmContentWidth, 0);
    QWidget* content = frame.scrollingContent();

    const QString trimmedTitle = trimText(postTitle.value_or(QString()));
    // Without a title the whole row is left out and copyTitle_ stays null, so callers of
    // copyTitleButton() must allow for that.
    if (!trimmedTitle.isEmpty()) {
        auto* row = new QHBoxLayout();
        auto* caption = new QLabel(QStringLiteral("Post title"), content);
        caption->setProperty("role", "muted");
        copyTitle_ = new QToolButton(content);
        copyTitle_->setObjectName(QStringLiteral("CopyPostTitleButton"));
        copyTitle_->setToolTip(QStringLiteral("Copy post title"));
        copyTitle_->setIcon(appIcon(AppIcon::layers, KestrumColors::textSecondary));
        copyTitle_->setAutoRaise(true);
        // The lambda keeps its own copy of the title but only a bare pointer to the clipboard. A
        // null clipboard makes the click do nothing; any other must outlive the dialog.
        connect(copyTitle_, &QToolButton::clicked, this, [clipboard, trimmedTitle] {
            if (clipboard)
                clipboard->setText(trimmedTitle);
        });
        row->addWidget(caption);
        row->addStretch(1);
        row->addWidget(copyTitle_);
        column->addLayout(row);
        // Two lines at most, so a long title leaves the address field in view; the tooltip and
        // the copy button give the whole title.
        auto* titleText = new ElidedLabel(trimmedTitle, content);
        titleText->setObjectName(QStringLiteral("PostTitleText"));
        titleText->setMaximumLines(2);
        titleText->setToolTip(ElidedLabel::toolTipText(trimmedTitle));
        column->addWidget(titleText);
        column->addSpacing(12);
    }

    auto* body = new QLabel(content);
    body->setObjectName(QStringLiteral("PostText"));
    // clampedLines has already placed the line breaks, so a second wrapping by the label could
    // exceed the seven lines.
    body->setWordWrap(false);
    body->setText(isBlank(text) ? QStringLiteral("(empty post text)") : clampedLines(text, font(), kConfirmContentWidth));
    column->addWidget(body);
    column->addSpacing(16);

    auto* instructions = new QLabel(policy.instructions, content);
    instructions->setObjectName(QStringLiteral("PublishInstructions"));
    instructions->setProperty("role", "secondary");
    instructions->setWordWrap(true);
    QFont small = instructions->font();
    small.setPixelSize(12);
    instructions->setFont(small);
    column->addWidget(instructions);
    column->addSpacing(16);

    auto* urlCaption = new QLabel(QStringLiteral("External post URL"), content);
    column->addWidget(urlCaption);
    url_ = new QLineEdit(trimText(initialExternalUrl.value_or(QString())), content);
    url_->setObjectName(QStringLiteral("ExternalPostUrlField"));
    url_->setPlaceholderText(QStringLiteral("https://..."));
    url_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    column->addWidget(url_);
    error_ = new QLabel(content);
    error_->setObjectName(QStringLiteral("ExternalPostUrlError"));
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    frame.fitBody(24);

    const auto addButton = [&](const QString& label, FormDialogFrame::Button kind) {
        auto* b = frame.addButton(label, kind);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the
        // address field would then also press one of them. Enter is meant to reach confirmPosted
        // alone, through returnPressed below.
        b->setAutoDefault(false);
        return b;
    };
    addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    auto* skipped = addButton(QStringLiteral("Skipped"), FormDialogFrame::Button::text);
    auto* failed = addButton(QStringLiteral("Failed"), FormDialogFrame::Button::text);
    auto* withoutUrl = addButton(QStringLiteral("Posted without URL"), FormDialogFrame::Button::text);
    auto* confirm = addButton(QStringLiteral("Confirm posted"), FormDialogFrame::Button::filled);

    connect(skipped, &QPushButton::clicked, this, [this] { finishWith(QStringLiteral("skipped")); });
    connect(failed, &QPushButton::clicked, this, [this] { finishWith(QStringLiteral("failed")); });
    // Passes no address, so anything typed in the field is neither checked nor kept.
    connect(withoutUrl, &QPushButton::clicked, this, [this] { finishWith(QStringLiteral("posted")); });
    connect(confirm, &QPushButton::clicked, this, &AssistedPublishConfirmDialog::confirmPosted);
    connect(url_, &QLineEdit::returnPressed, this, &AssistedPublishConfirmDialog::confirmPosted);
    // textEdited fires for the user's typing but not for setText, so an error disappears as soon
    // as the address is being corrected.
    connect(url_, &QLineEdit::textEdited, this, [this] { showError(std::nullopt); });
}

// Finds a button by its exact label and returns null when there is none.
QPushButton* AssistedPublishConfirmDialog::button(const QString& label) const
{
    for (auto* b : findChildren<QPushButton*>()) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

void AssistedPublishConfirmDialog::finishWith(const QString& status, std::optional<QString> url)
{
    // The answer must be stored before accept(), because code that reacts to the dialog closing
    // may read answer() at once.
    answer_ = AssistedPublishConfirmResult{status, std::move(url)};
    accept();
}

// Checks the trimmed address. On an error the dialog stays open with the message shown; an empty
// address that passes the check is reported as no address rather than as an empty string.
void AssistedPublishConfirmDialog::confirmPosted()
{
    const QString typed = trimText(url_->text());
    if (const auto error = assistedPublishExternalUrlError(typed)) {
        showError(error);
        return;
    }
    finishWith(QStringLiteral("posted"), typed.isEmpty() ? std::nullopt : std::optional<QString>(typed));
}

// An empty optional both clears and hides the message, so the label takes no room until there is
// an error.
void AssistedPublishConfirmDialog::showError(const std::optional<QString>& error)
{
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

Task<std::optional<AssistedPublishConfirmResult>> showAssistedPublishConfirmDialog(QWidget* context,
    Clipboard* clipboard, const QString& platform, const QString& text, const std::optional<QString>& postTitle,
    const std::optional<QString>& initialExternalUrl)
{
    auto ask =
        askDialog(new AssistedPublishConfirmDialog(platform, text, postTitle, initialExternalUrl, clipboard, context));
    co_return co_await ask;
}

} // namespace corvanta
