/*
 * Hands short messages to the host the registry holds, and sorts them by tone and by kind. Both
 * show functions go through showToned and differ only in the tone they set, which
 * reportsFailureOrLoss tests. Unless the provider is overridden, its host drops them.
 */
#include "core/transient_message_host.h"

#include <QRegularExpression>

namespace corvanta {

const Provider<std::shared_ptr<TransientMessageHost>> messageHostProvider(QStringLiteral("messageHostProvider"),
    [](Ref&) -> std::shared_ptr<TransientMessageHost> { return std::make_shared<SilentMessageHost>(); });

bool reportsFailureOrLoss(const TransientMessage& message)
{
    return message.tone == MessageTone::failure;
}

QString noticeKind(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // Replaces in a copy, a whole run of digits at a time: "Copied 12 tags" and "Copied 5 tags"
    // both become "Copied # tags".
    return QString(text).replace(digits, QStringLiteral("#"));
}

namespace {

void showToned(ProviderContainer& ref, const QString& text, int durationMs, std::optional<MessageTone> tone)
{
    TransientMessage message;
    message.text = text;
    message.durationMs = durationMs;
    message.tone = tone;
    if (auto host = ref.read(messageHostProvider))
        host->show(message);
}

} // namespace

void showTransientMessage(ProviderContainer& ref, const QString& text, int durationMs)
{
    showToned(ref, text, durationMs, std::nullopt);
}

void showFailureMessage(ProviderContainer& ref, const QString& text, int durationMs)
{
    showToned(ref, text, durationMs, MessageTone::failure);
}

} // namespace corvanta
