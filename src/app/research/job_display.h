#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace corvanta {

// Display rules shared by the automation and topic research pages.

// "publish_only" -> "Publish Only"; blank parts are dropped.
QString labelize(const QString& text);
// "awaiting_review" -> "AWAITING REVIEW".
QString statusChipText(const QString& status);
// The background and text colours of a status chip.
struct StatusChipColors {
    QColor background;
    QColor text;
};
StatusChipColors statusChipColors(const QString& status);
// "2025-03-07 09:05" in local time; "-" for none.
QString formatJobTime(const std::optional<Instant>& time);
// The items joined by ", ", or "-" when there are none.
QString joinedOrDash(const QStringList& items);
// A step detail value: text as it is, anything else in compact JSON.
QString detailValueText(const Json& value);

// The automation page's rule: a 404/405 backend failure is the fallback, a backend failure with
// a message is that message, anything else its text form.
QString describeAutomationError(std::exception_ptr error, const QString& fallback);
// The topic research page's rule: any text form containing "404" or "405", or blank, is the fallback.
QString describeTopicResearchError(std::exception_ptr error, const QString& fallback);

// An availability flag of a list answer: false only when it is exactly JSON false.
bool routeFlagAvailable(const Json& answer, const char* flag);

} // namespace corvanta
