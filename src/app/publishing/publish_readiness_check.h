#pragma once

#include <QString>

namespace corvanta {

// One rule's result of the readiness rubric.
struct PublishReadinessCheck {
    QString label;
    bool passed = false;
    // One sentence: what was found or what to add.
    QString detail;

    bool operator==(const PublishReadinessCheck&) const = default;
};

} // namespace corvanta
