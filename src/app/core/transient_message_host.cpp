#include "core/transient_message_host.h"

namespace corvanta {

const Provider<std::shared_ptr<TransientMessageHost>> messageHostProvider(QStringLiteral("messageHostProvider"),
    [](Ref&) -> std::shared_ptr<TransientMessageHost> { return std::make_shared<SilentMessageHost>(); });

void showTransientMessage(ProviderContainer& ref, const QString& text, int durationMs)
{
    TransientMessage message;
    message.text = text;
    message.durationMs = durationMs;
    if (auto host = ref.read(messageHostProvider))
        host->show(message);
}

} // namespace corvanta
