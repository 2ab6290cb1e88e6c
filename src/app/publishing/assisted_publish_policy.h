#pragma once

#include <QString>

namespace corvanta {

// How each step of publishing by hand is worded for one platform.
struct AssistedPublishPolicy {
    QString platformId;
    QString label;
    // Documents whether the composer link carries the text; the composer links decide that
    // on their own and nothing reads the flag.
    bool prefillsComposer = false;
    QString openActionLabel;
    QString confirmActionLabel;
    QString openedSnack;
    QString instructions;

    bool operator==(const AssistedPublishPolicy&) const = default;
};

// The platform's row of the built-in table, else a generic policy named after the key.
AssistedPublishPolicy assistedPublishPolicyForPlatform(const QString& platformId);

} // namespace corvanta
