#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanta {

// The web composer of a platform, prefilled with the text where the platform takes it in its
// address; none for a key we know no composer for. The key is matched case-insensitively but
// not trimmed: a key with blanks around it names no platform.
std::optional<QUrl> composerUriForPlatform(const QString& platformKey, const QString& text);

// The title a Reddit submission gets from a text: its first non-blank line, cut to 120 units.
QString redditComposerTitle(const QString& text);

} // namespace corvanta
