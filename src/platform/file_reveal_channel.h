#pragma once

#include "platform/method_channel.h"

#include <memory>

namespace corvanta {

class FileManagerReveal;

inline const QString kFileRevealChannelName = QStringLiteral("brellow/file_reveal");
inline const QString kRevealInFinderMethod = QStringLiteral("revealInFinder");

// Answers one call of the file-reveal channel: true when the file exists and was handed
// to the file manager, false when no file exists at the path, "invalid_arguments" /
// "Missing file path" for a missing or blank path, not-implemented for other methods.
void handleFileRevealCall(const MethodCall& call, const MethodReply& reply, FileManagerReveal& fileManager);

// Creates the channel on the messenger with handleFileRevealCall as its handler. The
// file manager must outlive the channel.
std::unique_ptr<MethodChannel> setUpFileRevealChannel(MethodMessenger& messenger, FileManagerReveal& fileManager);

} // namespace corvanta
