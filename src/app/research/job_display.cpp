/*
 * Turns job data and job failures into what the research pages show: labels, chip colours, times,
 * detail values and error texts. The functions keep no state of their own and can be called in any
 * order. The two error functions take the caught exception and a fallback text, and hand what they
 * do not answer themselves to loggedUserErrorText under their own category.
 */
#include "research/job_display.h"

#include "core/exception.h"
#include "data/network/api_auth_exception.h"
#include "logging/user_error_log.h"

namespace corvanta {

QString labelize(const QString& text)
{
    QStringList parts;
    for (const QString& part : text.split(QLatin1Char('_'))) {
        // Doubled, leading or trailing underscores give empty parts, so "publish__only" still
        // becomes "Publish Only". Only the first character is raised; the rest of a part keeps its
        // case.
        if (part.trimmed().isEmpty())
            continue;
        parts << part.left(1).toUpper() + part.mid(1);
    }
    return parts.join(QLatin1Char(' '));
}

QString statusChipText(const QString& status)
{
    // Unlike labelize, empty parts stay, so a doubled underscore becomes two spaces.
    return status.split(QLatin1Char('_')).join(QLatin1Char(' ')).toUpper();
}

StatusChipColors statusChipColors(const QString& status)
{
    // Material shades 100 (or 300/200) for the pill, 900 (or 800) for its text.
    if (status == QLatin1String("queued"))
        return {QColor(0xFFECB3), QColor(0xFF6F00)};
    if (status == QLatin1String("running"))
        return {QColor(0xBBDEFB), QColor(0x0D47A1)};
    if (status == QLatin1String("awaiting_review"))
        return {QColor(0xD1C4E9), QColor(0x311B92)};
    if (status == QLatin1String("completed") || status == QLatin1String("active"))
        return {QColor(0xC8E6C9), QColor(0x1B5E20)};
    if (status == QLatin1String("rejected"))
        return {QColor(0xFFE0B2), QColor(0xE65100)};
    if (status == QLatin1String("failed"))
        return {QColor(0xFFCDD2), QColor(0xB71C1C)};
    if (status == QLatin1String("paused"))
        return {QColor(0xE0E0E0), QColor(0x212121)};
    // A status not listed above gets this neutral grey. The comparisons are exact and
    // case-sensitive, so "Queued" ends up here too.
    return {QColor(0xEEEEEE), QColor(0x424242)};
}

QString formatJobTime(const std::optional<Instant>& time)
{
    if (!time)
        return QStringLiteral("-");
    return time->toLocalDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString joinedOrDash(const QStringList& items)
{
    return items.isEmpty() ? QStringLiteral("-") : items.join(QStringLiteral(", "));
}

QString detailValueText(const Json& value)
{
    // Dumped as JSON, a string would show its quotes and escapes.
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return jsonCompact(value);
}

QString describeAutomationError(std::exception_ptr error, const QString& fallback)
{
    try {
        // Rethrowing is how the stored exception's type is found; `error` must not be null. A
        // backend failure with a blank message, like any other exception, leaves the try block and
        // gets the logged text below.
        std::rethrow_exception(error);
    } catch (const ApiAuthException& e) {
        if (e.statusCode() == 404 || e.statusCode() == 405)
            return fallback;
        if (!e.message().trimmed().isEmpty())
            return e.message().trimmed();
    } catch (...) {}
    return loggedUserErrorText(error, QStringLiteral("research.automation"));
}

QString describeTopicResearchError(std::exception_ptr error, const QString& fallback)
{
    // The route check reads the failure's whole text; the user reads its plain form.
    const QString text = describeException(error).trimmed();
    if (text.isEmpty() || text.contains(QLatin1String("404")) || text.contains(QLatin1String("405")))
        return fallback;
    return loggedUserErrorText(error, QStringLiteral("research.topic_research")).trimmed();
}

bool routeFlagAvailable(const Json& answer, const char* flag)
{
    if (!answer.is_object())
        return true;
    // A missing flag, null or a non-boolean such as 0 counts as available, so an answer that says
    // nothing about its routes disables nothing.
    auto it = answer.find(flag);
    return !(it != answer.end() && it->is_boolean() && !it->get<bool>());
}

} // namespace corvanta
