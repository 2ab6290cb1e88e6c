#pragma once

#include "core/json.h"
#include "data/db/tables/style_profiles_table.h"
#include "writing/humanization_engine.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace corvanta {

// The Humanize page's rules, kept apart from its widgets.

// From this width the input and output panes stand side by side.
inline constexpr int kHumanizeSideBySideWidth = 980;
inline bool humanizePanesSideBySide(int availableWidth)
{
    return availableWidth >= kHumanizeSideBySideWidth;
}

// The strength with one decimal, as the slider shows it.
QString humanizeStrengthLabel(double strength);

// The selected style profile as the backend reads it.
Json humanizeStyleProfilePayload(const StyleProfile& profile);

// The "/humanize" request body; "model" only when the trimmed override is not empty.
Json humanizeBackendPayload(
    const QString& text, const HumanizationOptions& options, const StyleProfile& profile, const QString& modelOverride);

// An integer as is, another number rounded (halves away from zero); nothing for anything else and for a
// number that no int can hold.
std::optional<int> humanizeAsInt(const Json& value);

// The answer's "text" trimmed: a format error when it is not a text, a state error when it is missing
// or blank.
QString humanizeBackendText(const Json& answer);

// The shown result of a backend rewrite; a format error when "model" or "fallback_reason" is not a text
// or "techniques" is not a list. The counters stay the local engine's.
HumanizationResult humanizeResultFromBackend(const HumanizationResult& local, const Json& answer, const QString& text);

// The local result marked as the stand-in for a failed backend attempt.
HumanizationResult humanizeFallbackResult(const HumanizationResult& local, const QString& errorText);

// The output pane's chips, label and value, in display order.
QList<std::pair<QString, QString>> humanizeMetricChips(const HumanizationResult& result);

} // namespace corvanta
