/*
 * Asks the user for feedback after a successful publish and routes the answer. The flow coroutine
 * first lets the review service count the publish and say whether a prompt is due, then awaits the
 * dialog, and from there either dismisses, requests a rating, or opens a second sheet that leads
 * to a bug or feature report. The dialog keeps its answer in a member, while the sheet writes
 * through a pointer owned by the coroutine. The page may be destroyed during a wait, so it is
 * checked again before it is used as a parent.
 */
#include "publishing/views/post_publish_feedback_flow.h"

#include "core/transient_message_host.h"
#include "frame/app_review_service.h"
#include "operations/views/feedback_actions.h"
#include "ui/app_icons.h"
#include "ui/bottom_sheet.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Builds a whole-width row as a flat button with its own layout, so the entire row is clickable
// and can take keyboard focus. An empty subtitle leaves out the second line and lowers the minimum
// height from 56 to 44.
QPushButton* sheetRow(QWidget* parent, AppIcon icon, const QString& title, const QString& subtitle)
{
    auto* row = new QPushButton(parent);
    row->setFlat(true);
    row->setAccessibleName(title);
    // A list row, not a button: the theme's button padding and height would squeeze it.
    row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid transparent; "
                                      "border-radius: 10px; padding: 0; min-height: %1px; }"
                                      "QPushButton:hover { background: %2; }"
                                      "QPushButton:focus { border-color: %3; }")
                           .arg(subtitle.isEmpty() ? 44 : 56)
                           .arg(KestrumColors::cardRaised.name(), KestrumColors::accent.name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(appIcon(icon, KestrumColors::textPrimary).pixmap(20, 20));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title, row));
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        sub->setProperty("role", "secondary");
        texts->addWidget(sub);
    }
    layout->addWidget(iconLabel);
    layout->addLayout(texts, 1);
    // Lets clicks on the icon and the texts fall through to the button, which would otherwise miss
    // them. This has to come after the labels are created, since findChildren sees only children
    // that exist by then.
    for (auto* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

PostPublishFeedbackDialog::PostPublishFeedbackDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PostPublishFeedbackDialog"));
    FormDialogFrame frame(this, QStringLiteral("How did publishing go?"));
    auto* text = new QLabel(QStringLiteral("If this publish flow helped, a quick rating helps. If something felt off, "
                                           "send feedback instead."),
        this);
    text->setProperty("role", "secondary");
    text->setWordWrap(true);
    text->setMaximumWidth(440);
    frame.body()->addWidget(text);
    notNow_ = frame.addButton(QStringLiteral("Not now"), FormDialogFrame::Button::text);
    // Push buttons in a QDialog are auto-default unless told otherwise, which lets Enter press one
    // of them. It is turned off on all three buttons, so no answer is given that way.
    notNow_->setAutoDefault(false);
    needsWork_ = new QPushButton(QStringLiteral("Needs work"), this);
    needsWork_->setAutoDefault(false);
    needsWork_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 16px; "
                                             "padding: 6px 14px; }")
                                  .arg(KestrumColors::accentTint.name(QColor::HexArgb), KestrumColors::accent.name()));
    frame.buttonRow()->addWidget(needsWork_);
    rate_ = frame.addButton(QStringLiteral("Rate app"), FormDialogFrame::Button::filled);
    rate_->setAutoDefault(false);
    // The answer is stored before accept() closes the dialog, so it is there when the result is
    // read. Closing the dialog in another way leaves answer_ empty, which differs from an explicit
    // "Not now".
    const auto choose = [this](PostPublishFeedbackChoice choice) {
        answer_ = choice;
        accept();
    };
    connect(notNow_, &QPushButton::clicked, this, [choose] { choose(PostPublishFeedbackChoice::notNow); });
    connect(needsWork_, &QPushButton::clicked, this, [choose] { choose(PostPublishFeedbackChoice::needsWork); });
    connect(rate_, &QPushButton::clicked, this, [choose] { choose(PostPublishFeedbackChoice::rateApp); });
}

QPushButton* PostPublishFeedbackDialog::button(PostPublishFeedbackChoice choice) const
{
    switch (choice) {
    case PostPublishFeedbackChoice::rateApp:
        return rate_;
    case PostPublishFeedbackChoice::needsWork:
        return needsWork_;
    case PostPublishFeedbackChoice::notNow:
        break;
    }
    // Reached for notNow, and also keeps the result non-null for a value outside the enumeration.
    return notNow_;
}

// Both report rows write through `answer` before they accept the sheet. Close rejects it without
// writing, so an optional that was empty stays empty and means that nothing was picked. The caller
// owns the storage and must keep it alive for as long as a row can be clicked.
BottomSheet* buildNeedsWorkSheet(QWidget* window, std::optional<NeedsWorkChoice>* answer)
{
    auto* sheet = new BottomSheet(window, BottomSheet::Heights{0.35, 0.25, 0.6});
    sheet->setObjectName(QStringLiteral("NeedsWorkSheet"));
    auto* bug = sheetRow(
        sheet->panel(), AppIcon::bug, QStringLiteral("Report a bug"), QStringLiteral("Something broke during publish"));
    bug->setObjectName(QStringLiteral("NeedsWorkReportBug"));
    auto* feature = sheetRow(sheet->panel(), AppIcon::lightbulb, QStringLiteral("Request a feature"),
        QStringLiteral("Something would make publish smoother"));
    feature->setObjectName(QStringLiteral("NeedsWorkRequestFeature"));
    auto* close = sheetRow(sheet->panel(), AppIcon::close, QStringLiteral("Close"), QString());
    close->setObjectName(QStringLiteral("NeedsWorkClose"));
    sheet->body()->addWidget(bug);
    sheet->body()->addWidget(feature);
    sheet->body()->addWidget(close);
    sheet->body()->addStretch(1);
    QObject::connect(bug, &QPushButton::clicked, sheet, [sheet, answer] {
        *answer = NeedsWorkChoice::bugReport;
        sheet->accept();
    });
    QObject::connect(feature, &QPushButton::clicked, sheet, [sheet, answer] {
        *answer = NeedsWorkChoice::featureRequest;
        sheet->accept();
    });
    QObject::connect(close, &QPushButton::clicked, sheet, &BottomSheet::reject);
    return sheet;
}

Task<void> maybeShowPostPublishFeedbackFlow(QWidget* page, ProviderContainer& ref, QString route)
{
    QPointer<QWidget> alive(page);
    const auto review = ref.read(appReviewServiceProvider);
    // The publish is counted even when no prompt is due or the page goes away meanwhile.
    const bool due = co_await review->registerSuccessfulPublish();
    if (!due || !alive)
        co_return;

    auto ask = askDialog(new PostPublishFeedbackDialog(page));
    const std::optional<PostPublishFeedbackChoice> choice = co_await ask;
    // A dialog closed without an answer and a page that vanished are treated like "Not now", so
    // the review service still learns that this prompt ended.
    if (!alive || !choice || *choice == PostPublishFeedbackChoice::notNow) {
        co_await review->markDismissed();
        co_return;
    }
    if (*choice == PostPublishFeedbackChoice::rateApp) {
        const bool shown = co_await review->requestReview();
        if (alive) {
            showTransientMessage(ref,
                shown ? QStringLiteral("Thanks for rating the app.")
                      : QStringLiteral("Thanks. Review prompt not available on this device right now."));
        }
        co_return;
    }

    // Recorded before the sheet opens, so closing the sheet without a report does not undo the
    // "Needs work" answer.
    co_await review->markNeedsWork();
    if (!alive)
        co_return;
    // The sheet writes its answer here; the frame outlives the sheet.
    auto answer = std::make_shared<std::optional<NeedsWorkChoice>>();
    // The returned 0 is only a placeholder result, since the real choice travels through `answer`.
    // After the wait an empty optional ends the flow without a report.
    auto sheetAsk = askDialog(buildNeedsWorkSheet(page, answer.get()), [](BottomSheet&) { return 0; });
    co_await sheetAsk;
    if (!alive || !*answer)
        co_return;
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto report = **answer == NeedsWorkChoice::bugReport ? showBugReportFlow(page, ref, route)
                                                         : showFeatureRequestFlow(page, ref, route);
    co_await report;
}

} // namespace corvanta
