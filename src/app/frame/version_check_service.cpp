/*
 * Turns the backend's JSON version policy into a verdict on the running version, and keeps the
 * snooze of an optional update. A check parses the running version first, then fetches the policy
 * and compares: below the minimum is mandatory, below the latest is optional, otherwise nothing is
 * required. The gate takes that result and two stored preferences to decide whether a prompt is
 * due, and writes the same two preferences when an optional update is dismissed.
 */
#include "frame/version_check_service.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/network/http_client.h"
#include "data/network/http_response.h"
#include "platform/preferences_store.h"

#include <QDateTime>

namespace corvanta {

namespace {

// A member that is missing, not a string or blank after trimming reads as nullopt, so a policy
// text that is present is never empty.
std::optional<QString> trimmedTextOrNull(const Json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    const QString text = trimText(fromStd(it->get<std::string>()));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Takes a boolean, a number or a word: 1, "Yes" and " true " give true, 0 and "no" give false.
// Null, an array or an unknown word such as "on" gives the fallback, not false.
bool readFlag(const Json& map, const char* key, bool fallback)
{
    auto it = map.find(key);
    if (it == map.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    if (it->is_string()) {
        const QString text = trimText(fromStd(it->get<std::string>())).toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
            return false;
    }
    return fallback;
}

// The result of the early exits of a check: the requirement keeps its default of none, so the gate
// does not prompt for it.
VersionCheckResult onlyCurrent(const QString& current)
{
    VersionCheckResult r;
    r.currentVersion = current;
    return r;
}

} // namespace

QString versionUpdateRequirementName(VersionUpdateRequirement requirement)
{
    switch (requirement) {
    case VersionUpdateRequirement::none:
        return QString::fromUtf8("none");
    case VersionUpdateRequirement::optional:
        return QString::fromUtf8("optional");
    case VersionUpdateRequirement::mandatory:
        return QString::fromUtf8("mandatory");
    }
    return QString::fromUtf8("none");
}

VersionPolicy VersionPolicy::fromJson(const Json& map)
{
    VersionPolicy p;
    // Anything but an object is read as an empty one, which ends as a disabled policy with no
    // texts.
    const Json object = map.is_object() ? map : Json::object();
    p.latestVersion = trimmedTextOrNull(object, "latest_version");
    p.minimumSupportedVersion = trimmedTextOrNull(object, "minimum_supported_version");
    p.updateUrl = trimmedTextOrNull(object, "update_url");
    p.optionalUpdateMessage = trimmedTextOrNull(object, "optional_update_message");
    p.mandatoryUpdateMessage = trimmedTextOrNull(object, "mandatory_update_message");
    // Without a readable flag the policy is on as soon as it names a version: a lone
    // "latest_version" enables it, an empty object does not. An explicit false still switches it
    // off.
    const bool namesAVersion = p.latestVersion.has_value() || p.minimumSupportedVersion.has_value();
    p.enabled = readFlag(object, "version_check_enabled", namesAVersion);
    return p;
}

std::optional<ParsedVersion> parseVersion(const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The text is cut at the first '-' or '+', so "1.4.2-rc.1" and "1.4.2+17" both compare as
    // 1.4.2. A text that starts with one of them has no core and is unreadable.
    qsizetype cut = trimmed.size();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == u'-' || trimmed[i] == u'+') {
            cut = i;
            break;
        }
    }
    const QString core = trimText(trimmed.left(cut));
    if (core.isEmpty())
        return std::nullopt;
    ParsedVersion pieces;
    // The split keeps empty parts, so "1..2" and "1.2." are refused as a whole instead of being
    // read as 1.2.
    for (const QString& rawPiece : core.split(u'.')) {
        const QString piece = trimText(rawPiece);
        if (piece.isEmpty())
            return std::nullopt;
        // Only the ASCII digits pass; a letter or sign in one piece, as in "v1.2", makes the whole
        // version unreadable.
        for (QChar c : piece)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        qsizetype firstNonZero = 0;
        // The last character is kept even when it is a zero: "007" becomes "7" and "000" becomes
        // "0", never an empty piece.
        while (firstNonZero < piece.size() - 1 && piece[firstNonZero] == u'0')
            ++firstNonZero;
        pieces.append(piece.mid(firstNonZero));
    }
    return pieces;
}

int compareVersions(const ParsedVersion& a, const ParsedVersion& b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString x = i < a.size() ? a[i] : QString::fromUtf8("0");
        const QString y = i < b.size() ? b[i] : QString::fromUtf8("0");
        // With no leading zeros the longer text is the larger number, so "10" beats "9" here. At
        // equal length text order equals numeric order, and without a conversion to an integer
        // nothing can overflow.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        const int c = QString::compare(x, y);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

VersionCheckService::VersionCheckService(
    QString apiBaseUrl, std::shared_ptr<HttpClient> client, std::function<QString()> readCurrentVersion)
    : baseUrl_(std::move(apiBaseUrl)), client_(std::move(client)), readCurrentVersion_(std::move(readCurrentVersion))
{
    // The policy path brings its own leading slash: a base that ends in "/api//" gives
    // "/api/app/version-policy".
    while (baseUrl_.endsWith(u'/'))
        baseUrl_.chop(1);
}

QUrl VersionCheckService::policyUrl() const
{
    return QUrl(baseUrl_ + QLatin1String(kPolicyPath));
}

Task<VersionCheckResult> VersionCheckService::checkForUpdate() const
{
    // An unset reader counts as an empty version, and a version that cannot be parsed ends the
    // check before a request is sent.
    const QString current = trimText(readCurrentVersion_ ? readCurrentVersion_() : QString());
    const auto currentParsed = parseVersion(current);
    if (!currentParsed)
        co_return onlyCurrent(current);

    const HttpResponse response = co_await client_->get(policyUrl());
    // An answer outside 200 to 299 means "no policy" and not a failure, so the caller sees an
    // ordinary result with nothing required.
    if (response.statusCode() < 200 || response.statusCode() > 299) {
        response.discard();
        co_return onlyCurrent(current);
    }

    const auto json = tryParseJson(co_await response.text());
    if (!json)
        throw AppException(QString::fromUtf8("FormatException: the version policy is not valid JSON"));
    // Valid JSON of another kind, such as a list, ends quietly, while a body that is not JSON
    // throws above.
    if (!json->is_object())
        co_return onlyCurrent(current);

    const VersionPolicy policy = VersionPolicy::fromJson(*json);
    if (!policy.enabled)
        co_return onlyCurrent(current);

    VersionCheckResult result;
    result.currentVersion = current;
    result.latestVersion = policy.latestVersion;
    result.minimumSupportedVersion = policy.minimumSupportedVersion;
    result.updateUrl = policy.updateUrl;

    // The minimum is tested first, so a version below both limits is mandatory: 1.2 against
    // minimum 1.3 and latest 2.0. A missing or unreadable minimum skips this step.
    const auto minimum = parseVersion(policy.minimumSupportedVersion.value_or(QString()));
    if (minimum && compareVersions(*currentParsed, *minimum) < 0) {
        result.requirement = VersionUpdateRequirement::mandatory;
        result.message = policy.mandatoryUpdateMessage;
        co_return result;
    }
    const auto latest = parseVersion(policy.latestVersion.value_or(QString()));
    // An equal version needs no update, and build numbers do not count: 1.4.2+17 is up to date
    // with 1.4.2. The result still carries the policy's versions for the log.
    if (!latest || compareVersions(*currentParsed, *latest) >= 0) {
        result.requirement = VersionUpdateRequirement::none;
        co_return result;
    }
    result.requirement = VersionUpdateRequirement::optional;
    result.message = policy.optionalUpdateMessage;
    co_return result;
}

VersionPromptGate::VersionPromptGate(std::shared_ptr<Clock> clock, std::int64_t snoozeSeconds)
    : clock_(std::move(clock)), snoozeSeconds_(snoozeSeconds)
{}

Instant VersionPromptGate::now() const
{
    return clock_ ? clock_->now() : systemClock()->now();
}

bool VersionPromptGate::shouldPrompt(const PreferencesStore& store, const VersionCheckResult& result) const
{
    switch (result.requirement) {
    case VersionUpdateRequirement::none:
        return false;
    case VersionUpdateRequirement::mandatory:
        return true;
    case VersionUpdateRequirement::optional:
        break;
    }
    const QString latest = trimText(result.latestVersion.value_or(QString()));
    if (latest.isEmpty())
        return true;
    const QString snoozedVersion = trimText(store.getString(kSnoozedVersionKey).value_or(QString()));
    // A snooze covers just the version text it was stored with: putting off 2.1 does not silence
    // 2.2.
    if (snoozedVersion != latest)
        return true;
    const QString untilText = trimText(store.getString(kSnoozedUntilKey).value_or(QString()));
    if (untilText.isEmpty())
        return true;
    // A missing or unreadable end counts as no snooze, so a damaged preference shows the prompt
    // and cannot hide it for good.
    const auto until = parseIsoInstant(untilText);
    if (!until)
        return true;
    // The prompt is due again from the exact end instant on, not just after it.
    return !(now() < *until);
}

void VersionPromptGate::markOptionalDismissed(PreferencesStore& store, const VersionCheckResult& result) const
{
    if (result.requirement != VersionUpdateRequirement::optional)
        return;
    const QString latest = trimText(result.latestVersion.value_or(QString()));
    if (latest.isEmpty())
        return;
    // The prompt stays quiet only when both keys are present, so they are written together. The
    // end counts from the dismissal: 604800 seconds later by default.
    store.setString(kSnoozedVersionKey, latest);
    store.setString(kSnoozedUntilKey, now().plusSeconds(snoozeSeconds_).toIsoUtc());
}

// "1.4.2" and "17" give "1.4.2+17", of which parseVersion reads only the part before the plus. An
// empty version with a build gives "+17", which does not parse and so ends the check early.
QString composeCurrentVersion(const QString& version, const QString& buildNumber)
{
    const QString v = trimText(version);
    const QString b = trimText(buildNumber);
    return b.isEmpty() ? v : v + u'+' + b;
}

} // namespace corvanta
