#include "platform/file_reveal_channel.h"

#include "platform/file_manager_reveal.h"

#include <QFileInfo>

namespace corvanta {

namespace {
bool isBlankPath(const QString& path)
{
    return path.trimmed().isEmpty();
}
} // namespace

void handleFileRevealCall(const MethodCall& call, const MethodReply& reply, FileManagerReveal& fileManager)
{
    if (call.method != kRevealInFinderMethod) {
        reply(MethodResult::notImplemented());
        return;
    }
    const QVariant path = call.arguments.value(QStringLiteral("path"));
    if (path.metaType() != QMetaType::fromType<QString>() || isBlankPath(path.toString())) {
        reply(MethodResult::error(QStringLiteral("invalid_arguments"), QStringLiteral("Missing file path")));
        return;
    }
    // Only the emptiness test trims: a blank at the end may be part of the file's name.
    const QString given = path.toString();
    const QFileInfo info(given);
    if (!info.exists()) {
        reply(MethodResult::success(false));
        return;
    }
    // A file manager that could not be reached has shown nothing; false lets the caller
    // fall back to opening the folder.
    reply(MethodResult::success(fileManager.selectFile(given)));
}

std::unique_ptr<MethodChannel> setUpFileRevealChannel(MethodMessenger& messenger, FileManagerReveal& fileManager)
{
    auto channel = std::make_unique<MethodChannel>(messenger, kFileRevealChannelName);
    FileManagerReveal* target = &fileManager;
    channel->setMethodCallHandler(
        [target](const MethodCall& call, const MethodReply& reply) { handleFileRevealCall(call, reply, *target); });
    return channel;
}

} // namespace corvanta
