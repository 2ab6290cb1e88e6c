/*
 * Builds and runs the modal dialog that takes one typed or dictated thought.
 * showStartupJournalDialog picks the size to fit and awaits the answer, while the constructor lays
 * out the widgets and hands StartupJournalDictation two callbacks through which it reads and
 * writes the text field. Each change the dictation signals comes back to refreshDictation, and
 * each text edit to fitTextField. save and cancel are the two ways to end: both set finishing_,
 * stop the recogniser and settle savedText_ before QDialog::done, so the answer is ready when the
 * dialog reports that it finished.
 */
#include "sources/views/startup_journal_dialog.h"

#include "core/registry.h"
#include "core/text.h"
#include "sources/journal_providers.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "ui/dialog_request.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

namespace corvanta {

namespace {
const QString kTitle = QStringLiteral("Journal thought");
const QString kIntro =
    QStringLiteral("Capture your own idea in your own words. Becomes authentic context for AI passes.");
const QString kHint = QStringLiteral("What you learned, what failed, what opinion you want to share.");
constexpr int kMinLines = 4;

QString dangerStyle()
{
    return QStringLiteral("color: %1;").arg(KestrumColors::danger.name());
}
} // namespace

// A 360 × 640 window gives width 328, text height 352, dialog height 572 and narrow; 1280 × 800
// hits both caps, 520 and 420, for a dialog height of 640. An invalid QSize (−1 × −1) falls to the
// floors, 280 and 220.
StartupJournalDialogLayout startupJournalDialogLayout(QSize screen)
{
    StartupJournalDialogLayout limits;
    limits.maxWidth = std::min(520, std::max(280, screen.width() - 32));
    limits.maxTextHeight = std::min(420, std::max(220, int(0.55 * screen.height())));
    limits.maxDialogHeight = limits.maxTextHeight + 220;
    limits.narrow = screen.width() < 480;
    return limits;
}

StartupJournalDialog::StartupJournalDialog(std::shared_ptr<StartupJournalSpeechBridge> bridge, QSize screen,
    QWidget* parent, StartupJournalDictation::PrintFn print, DictationTimings timings)
    : QDialog(parent), limits_(startupJournalDialogLayout(screen))
{
    setObjectName(QStringLiteral("StartupJournalDialog"));
    setWindowTitle(kTitle);
    setMaximumSize(limits_.maxWidth, limits_.maxDialogHeight);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::book, KestrumColors::accent, false, 22).pixmap(22, 22));
    header->addWidget(icon);
    auto* title = new QLabel(kTitle, this);
    title->setProperty("role", "heading");
    header->addWidget(title, 1);
    closeIcon_ = new QToolButton(this);
    closeIcon_->setIcon(appIcon(AppIcon::close, KestrumColors::textSecondary, false, 18));
    closeIcon_->setToolTip(QStringLiteral("Cancel"));
    closeIcon_->setCursor(Qt::PointingHandCursor);
    header->addWidget(closeIcon_);
    root->addLayout(header);

    auto* intro = new QLabel(kIntro, this);
    intro->setProperty("role", "secondary");
    intro->setWordWrap(true);
    root->addWidget(intro);

    field_ = new QTextEdit(this);
    field_->setObjectName(QStringLiteral("JournalThoughtField"));
    field_->setAcceptRichText(false);
    field_->setPlaceholderText(kHint);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setTabChangesFocus(true);
    root->addWidget(field_);

    voice_ = new QPushButton(this);
    voice_->setObjectName(QStringLiteral("VoiceInputButton"));
    voice_->setCursor(Qt::PointingHandCursor);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("DictationStatus"));
    status_->setWordWrap(true);
    // The casts give both branches of the conditional one common type. In the column, AlignLeft
    // keeps the button at its own width instead of stretching it across the dialog.
    QBoxLayout* dictationRow =
        limits_.narrow ? static_cast<QBoxLayout*>(new QVBoxLayout()) : static_cast<QBoxLayout*>(new QHBoxLayout());
    dictationRow->setSpacing(limits_.narrow ? 6 : 12);
    dictationRow->addWidget(voice_, 0, limits_.narrow ? Qt::AlignLeft : Qt::Alignment());
    dictationRow->addWidget(status_, 1);
    root->addLayout(dictationRow);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    save_ = new QPushButton(appIcon(AppIcon::check, KestrumColors::onAccent, false, 18), QStringLiteral("Save"), this);
    save_->setProperty("variant", "filled");
    // Return in the text field still starts a new line, because QTextEdit consumes the key before
    // the default button can react.
    save_->setDefault(true);
    buttons->addWidget(close_, 1);
    buttons->addWidget(save_, 1);
    root->addLayout(buttons);

    // The field is an earlier child than the dictation object, so it is destroyed first. The
    // guarded pointer turns a late read into an empty string and a late write into a no-op.
    QPointer<QTextEdit> field(field_);
    StartupJournalDictation::Field access{
        [field] { return field ? field->toPlainText() : QString(); },
        [field](const QString& text) {
            if (!field)
                return;
            field->setPlainText(text);
            // setPlainText puts the cursor back at the start; moving it to the end lets the user
            // type on after the dictated words.
            QTextCursor cursor = field->textCursor();
            cursor.movePosition(QTextCursor::End);
            field->setTextCursor(cursor);
        },
    };
    // Has to exist before the connections and refreshDictation below, which dereference it. The
    // bridge is moved away here, so the constructor can't use it afterwards.
    dictation_ = new StartupJournalDictation(std::move(bridge), std::move(access), std::move(print), timings, this);

    connect(dictation_, &StartupJournalDictation::changed, this, &StartupJournalDialog::refreshDictation);
    connect(voice_, &QPushButton::clicked, this, [this] { runDetached(dictation_->toggle()); });
    connect(closeIcon_, &QToolButton::clicked, this, [this] { cancel(); });
    connect(close_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(field_, &QTextEdit::textChanged, this, &StartupJournalDialog::fitTextField);

    refreshDictation();
    // Fixes the field's height before the next line reads sizeHint, which depends on it.
    fitTextField();
    resize(limits_.maxWidth, std::min(sizeHint().height(), limits_.maxDialogHeight));
    field_->setFocus();
}

// Grows the field with its text between four lines and the layout's limit, after which it scrolls.
// With line spacing 16, frame 1 and document margin 4, chrome is 2 + 8 + 16 = 26 and the minimum
// 64 + 26 = 90.
void StartupJournalDialog::fitTextField()
{
    const int chrome = field_->frameWidth() * 2 + int(field_->document()->documentMargin() * 2) + 16;
    const int minHeight = field_->fontMetrics().lineSpacing() * kMinLines + chrome;
    const int content = int(field_->document()->size().height()) + chrome;
    // std::clamp requires low ≤ high, so the upper bound is raised to minHeight when a large font
    // makes four lines taller than the limit.
    field_->setFixedHeight(std::clamp(content, minHeight, std::max(minHeight, limits_.maxTextHeight)));
}

void StartupJournalDialog::refreshDictation()
{
    const bool listening = dictation_->isListening();
    voice_->setText(dictation_->buttonLabel());
    voice_->setIcon(listening ? appIcon(AppIcon::stop, KestrumColors::danger, false, 18)
                              : appIcon(AppIcon::mic, KestrumColors::textPrimary, false, 18));
    // The empty sheet removes the danger colour once listening stops.
    voice_->setStyleSheet(listening ? dangerStyle() : QString());
    status_->setText(dictation_->statusText());
    status_->setStyleSheet(
        dictation_->statusIsError() ? dangerStyle() : QStringLiteral("color: %1;").arg(KestrumColors::muted.name()));
}

// Blank text ends as Rejected with no savedText_, just like a cancel.
void StartupJournalDialog::save()
{
    if (finishing_)
        return;
    // Set before anything else, so a second click or a nested reject during the shutdown returns
    // at the guard.
    finishing_ = true;
    dictation_->cancelRecognizer();
    const QString text = trimText(field_->toPlainText());
    savedText_ = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    QDialog::done(savedText_ ? QDialog::Accepted : QDialog::Rejected);
}

void StartupJournalDialog::cancel()
{
    if (finishing_)
        return;
    finishing_ = true;
    dictation_->cancelRecognizer();
    savedText_.reset();
    QDialog::done(QDialog::Rejected);
}

// Escape and the window's close button arrive here, so they stop the recogniser too. cancel ends
// through done, which doesn't call reject, so there is no loop.
void StartupJournalDialog::reject()
{
    cancel();
}

Task<std::optional<QString>> showStartupJournalDialog(ProviderContainer& ref, QWidget* parent)
{
    QWidget* window = parent ? parent->window() : nullptr;
    QSize screen = window ? window->size() : QSize();
    // Without a parent window the size is invalid and the primary screen's free area stands in.
    // With no screen either, the layout floors apply.
    if (screen.isEmpty() && QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->availableSize();
    auto ask = askDialog(new StartupJournalDialog(ref.read(startupJournalSpeechBridgeProvider), screen, window),
        [](StartupJournalDialog& d) { return d.savedText(); });
    const std::optional<QString> text = co_await ask;
    co_return text;
}

} // namespace corvanta
