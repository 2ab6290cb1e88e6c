/*
 * Builds the feedback form in code and keeps it in step with a form controller. Edits and clicks
 * go to the controller; its `changed` signal leads back to render(), which sets buttons,
 * screenshot chip and error line from the controller's state. A successful send stores the receipt
 * and accepts the dialog. The two functions at the end create the dialog for one kind each and
 * await its answer.
 */
#include "operations/views/feedback_dialog.h"

#include "ui/app_icons.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int kContentWidth = 560;

// A multi-line field sized for `minLines` and growing to `maxLines`.
QPlainTextEdit* textArea(const QString& label, int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    // Heights follow the font: with a line spacing of 20 pixels, 5 to 8 lines give 5 * 20 + 16 =
    // 116 up to 8 * 20 + 16 = 176 pixels.
    const int line = QFontMetrics(field->font()).lineSpacing();
    field->setMinimumHeight(line * minLines + 16);
    field->setMaximumHeight(line * maxLines + 16);
    return field;
}

} // namespace

// The controller is created in the initialiser list because the body already connects to it and
// renders from it. It is a child of the dialog and is destroyed with it. The show functions below
// fill only the submit callback of their own kind and leave the other empty.
FeedbackDialog::FeedbackDialog(Kind kind, BugReportScreenshotPicker picker, FeedbackFormController::BugSubmit submitBug,
    FeedbackFormController::FeatureSubmit submitFeature, QWidget* parent)
    : QDialog(parent), controller_(new FeedbackFormController(
                           kind, std::move(picker), std::move(submitBug), std::move(submitFeature), this))
{
    const bool bug = kind == Kind::bugReport;
    // Both kinds share the code below, so the prefix keeps their object names apart, for example
    // "bug-report-submit" and "feature-request-submit".
    const QString prefix = bug ? QStringLiteral("bug-report-") : QStringLiteral("feature-request-");
    setObjectName(bug ? QStringLiteral("BugReportDialog") : QStringLiteral("FeatureRequestDialog"));
    const QString title = bug ? QStringLiteral("Report a bug") : QStringLiteral("Request a feature");
    FormDialogFrame frame(this, title);
    QVBoxLayout* column = frame.scrollingColumn(kContentWidth, 10);
    QWidget* content = frame.scrollingContent();

    auto* intro = new QLabel(bug ? QStringLiteral("Send the broken behavior plus optional screenshot. App version and "
                                                  "device details are attached automatically.")
                                 : QStringLiteral("Tell us what would make the app more useful. App version and device "
                                                  "details are attached automatically."),
        content);
    intro->setProperty("role", "secondary");
    intro->setWordWrap(true);
    column->addWidget(intro);

    message_ = textArea(
        bug ? QStringLiteral("What happened?") : QStringLiteral("What would you like the app to do?"), 5, 8, content);
    message_->setObjectName(prefix + QStringLiteral("message"));
    column->addWidget(message_);
    // Only a bug report has this field. For a feature request expected_ stays null, so every use
    // has to check it first.
    if (bug) {
        expected_ = textArea(QStringLiteral("What did you expect? (optional)"), 2, 4, content);
        expected_->setObjectName(QStringLiteral("bug-report-expected"));
        column->addWidget(expected_);
    }

    auto* shotRow = new QHBoxLayout();
    pick_ = new QPushButton(QStringLiteral("Attach screenshot"), content);
    pick_->setObjectName(prefix + QStringLiteral("pick-screenshot"));
    pick_->setProperty("variant", "text");
    pick_->setIcon(appIcon(AppIcon::image, KestrumColors::accent));
    shotRow->addWidget(pick_);
    chip_ = new QWidget(content);
    chip_->setObjectName(prefix + QStringLiteral("screenshot-chip"));
    auto* chipLayout = new QHBoxLayout(chip_);
    chipLayout->setContentsMargins(10, 2, 4, 2);
    chipName_ = new QLabel(chip_);
    remove_ = new QToolButton(chip_);
    remove_->setObjectName(prefix + QStringLiteral("remove-screenshot"));
    remove_->setIcon(appIcon(AppIcon::close, KestrumColors::textSecondary));
    remove_->setAutoRaise(true);
    remove_->setToolTip(QStringLiteral("Remove screenshot"));
    chipLayout->addWidget(chipName_);
    chipLayout->addWidget(remove_);
    // The selector names the chip itself, so its label and button don't inherit the background and
    // the rounding. The object name must be set before this line, as it is read here.
    chip_->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 14px; }")
                             .arg(chip_->objectName(), KestrumColors::cardRaised.name()));
    chip_->setAttribute(Qt::WA_StyledBackground);
    shotRow->addWidget(chip_);
    shotRow->addStretch(1);
    column->addLayout(shotRow);

    auto* note = new QLabel(bug ? QStringLiteral("Avoid private data in screenshots. Max 2 MB.")
                                : QStringLiteral("Optional screenshot. Avoid private data. Max 2 MB."),
        content);
    note->setProperty("role", "muted");
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    column->addWidget(note);

    error_ = new QLabel(content);
    error_->setObjectName(prefix + QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    column->addWidget(error_);
    column->addStretch(1);
    frame.fitBody(48);

    cancel_ = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    // Push buttons in a QDialog are auto-default unless told otherwise; this keeps the dialog from
    // choosing Cancel as the button that Enter triggers.
    cancel_->setAutoDefault(false);
    send_ = frame.addButton(
        bug ? QStringLiteral("Send report") : QStringLiteral("Send request"), FormDialogFrame::Button::filled);
    send_->setObjectName(prefix + QStringLiteral("submit"));
    send_->setAutoDefault(false);

    connect(message_, &QPlainTextEdit::textChanged, this, [this] { controller_->setMessage(message_->toPlainText()); });
    if (expected_) {
        connect(expected_, &QPlainTextEdit::textChanged, this,
            [this] { controller_->setExpectedBehavior(expected_->toPlainText()); });
    }
    // A click handler can't await, so the coroutine is started and left to run on its own.
    connect(pick_, &QPushButton::clicked, this, [this] { runDetached(pick()); });
    connect(remove_, &QToolButton::clicked, controller_, &FeedbackFormController::removeAttachment);
    connect(send_, &QPushButton::clicked, this, [this] { runDetached(send()); });
    connect(controller_, &FeedbackFormController::changed, this, &FeedbackDialog::render);
    // The first state is drawn by hand, as nothing has made the controller emit `changed` yet.
    render();
}

// Sets every state-dependent widget anew from the controller, so it can run at any time and any
// number of times. It leaves the two text fields alone: writing to them here would fire
// textChanged again and disturb the cursor while the user types.
void FeedbackDialog::render()
{
    const bool sending = controller_->isSending();
    const auto& attachment = controller_->attachment();
    pick_->setText(attachment ? QStringLiteral("Replace screenshot") : QStringLiteral("Attach screenshot"));
    // Qt moves the focus away from a widget that gets disabled, so the enabled state goes through
    // focusKeeper_ here and below instead of a direct setEnabled().
    focusKeeper_.setEnabled(pick_, !sending);
    chip_->setVisible(attachment.has_value());
    chipName_->setText(attachment ? attachment->fileName : QString());
    focusKeeper_.setEnabled(remove_, !sending);
    focusKeeper_.setEnabled(cancel_, !sending);
    const bool bug = controller_->kind() == Kind::bugReport;
    send_->setText(
        sending ? QStringLiteral("Sending…") : (bug ? QStringLiteral("Send report") : QStringLiteral("Send request")));
    // Unlike the other buttons, this one depends on canSend() and not just on whether a send is
    // running.
    focusKeeper_.setEnabled(send_, controller_->canSend());
    error_->setText(controller_->error().value_or(QString()));
    error_->setVisible(controller_->error().has_value());
}

// Nothing of the dialog is read after the await, so there is no check for its survival as in
// send().
Task<void> FeedbackDialog::pick()
{
    co_await controller_->pickScreenshot();
}

Task<void> FeedbackDialog::send()
{
    // The dialog can be destroyed while the submit is awaited. `self` is tested before any member
    // is touched; a missing receipt leaves the dialog open with the input as it was.
    QPointer<FeedbackDialog> self(this);
    const auto receipt = co_await controller_->submit();
    if (!self || !receipt)
        co_return;
    // Stored before accept(), because whoever reacts to the dialog closing reads answer().
    answer_ = receipt;
    accept();
}

Task<std::optional<BugReportReceipt>> showBugReportDialog(
    QWidget* context, BugReportScreenshotPicker picker, FeedbackFormController::BugSubmit submit)
{
    // The feature callback is passed empty, as this kind doesn't use it. The task gets a name
    // before the await for the compiler reason given in feedback_actions.cpp.
    auto ask = askDialog(
        new FeedbackDialog(FeedbackDialog::Kind::bugReport, std::move(picker), std::move(submit), {}, context));
    co_return co_await ask;
}

Task<std::optional<BugReportReceipt>> showFeatureRequestDialog(
    QWidget* context, BugReportScreenshotPicker picker, FeedbackFormController::FeatureSubmit submit)
{
    // Mirrors the function above with the callbacks swapped: here the bug callback is the empty
    // one.
    auto ask = askDialog(
        new FeedbackDialog(FeedbackDialog::Kind::featureRequest, std::move(picker), {}, std::move(submit), context));
    co_return co_await ask;
}

} // namespace corvanta
