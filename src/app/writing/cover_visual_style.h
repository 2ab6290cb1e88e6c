#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// The sixteen cover styles in picker order; "auto" first.
const QStringList& coverVisualStyleIds();
// A style id from free text ("Three-D illustration" → "3d_illustration"); "auto" for anything
// outside the list.
QString normalizeCoverVisualStyle(const std::optional<QString>& style);
QString coverVisualStyleLabel(const std::optional<QString>& style);

} // namespace corvanta
