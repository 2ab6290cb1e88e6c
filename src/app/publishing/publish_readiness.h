#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// One rule of the readiness rubric and how the draft fared.
struct PublishReadinessCheck {
    QString label;
    bool passed = false;
    QString detail;

    bool operator==(const PublishReadinessCheck&) const = default;
};

// Judges a draft locally: ten base checks in a fixed order, then the source check when a
// source count is given, then the coding-guide or AI-tool-guide pair when the type asks.
std::vector<PublishReadinessCheck> evaluatePublishReadiness(const QStringList& bannedPhrases,
    const std::optional<QString>& contentType, const QString& text,
    std::optional<int> sourceMaterialCount = std::nullopt);

} // namespace corvanta
