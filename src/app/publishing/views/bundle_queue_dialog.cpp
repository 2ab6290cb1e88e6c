#include "publishing/views/bundle_queue_dialog.h"

#include "frame/transient_message_host.h"
#include "frame/views/router.h"
#include "ui/dialog_request.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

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
    setWindowTitle(QStringLiteral("Bundle queue spacing"));
    setModal(true);
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Bundle queue spacing"));
    QFont big = title->font();
    big = scaledFont(big, 1.25);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    column->addWidget(title);
    column->addWidget(new QLabel(QStringLiteral("Start: ") + startText));
    column->addWidget(new QLabel(QStringLiteral("Default minutes between items")));
    minutes_ = new QLineEdit(QString::number(defaultInterval));
    minutes_->setPlaceholderText(QStringLiteral("0 queues all items at the same time"));
    minutes_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(minutes_);
    auto* note = new QLabel(QStringLiteral("Saved as the default for future bundle queue actions."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::textSecondary.name()));
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setProperty("variant", "text");
    queue_ = new QPushButton(QStringLiteral("Queue bundle"));
    queue_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(queue_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(queue_, &QPushButton::clicked, this, [this] {
        // Not a whole number of 0 or more: the dialog stays open and nothing is stored.
        const std::optional<int> value = parseBundleQueueInterval(minutes_->text());
        if (!value)
            return;
        answer_ = value;
        accept();
    });
    minutes_->setFocus();
}

BundleQueueDeps bundleQueueDeps(ProviderContainer& ref, QWidget* page)
{
    BundleQueueDeps deps;
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    deps.pickers = platformDateTimePickers(ref);
    deps.askSpacing = [guard](QString startText, int defaultInterval) {
        return askSpacing(guard, startText, defaultInterval);
    };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showQueuedMessage = [container](const QString& text) {
        TransientMessage message;
        message.text = text;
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
