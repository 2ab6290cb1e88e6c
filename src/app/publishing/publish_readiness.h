#pragma once

#include "publishing/publish_readiness_check.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// Judges a draft locally: ten base checks in a fixed order, then the source check when a
// source count is given, then the coding-guide or AI-tool-guide pair when the type asks.
std::vector<PublishReadinessCheck> evaluatePublishReadiness(const QStringList& bannedPhrases,
    const std::optional<QString>& contentType, const QString& text,
    std::optional<int> sourceMaterialCount = std::nullopt);

} // namespace corvanta
