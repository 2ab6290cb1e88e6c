#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// What the user says became of a text published by hand.
struct AssistedPublishConfirmResult {
    QString outcomeStatus; // "posted", "skipped" or "failed"
    std::optional<QString> externalPostUrl; // only for "posted" with an address

    bool operator==(const AssistedPublishConfirmResult&) const = default;
};

// None for a blank text or an http(s) address with a host; else the one message.
std::optional<QString> assistedPublishExternalUrlError(const QString& text);

// "Confirm LinkedIn post"; an unlisted platform shows its key in capitals.
QString assistedPublishConfirmTitle(const QString& platform);

} // namespace corvanta
