#pragma once

#include "core/exception.h"
#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <memory>
#include <vector>

namespace corvanta {

class HttpClient;

// Whether the account has connected one publishing platform and what its integration can do.
struct IntegrationStatusItem {
    // Lower case in the defaults; as the backend spells it (trimmed) in merged items;
    // "unknown" for a backend row without a usable platform.
    QString platform;
    bool connected = false;
    // Text keys to JSON values (Booleans in every known use).
    Json capabilities = Json::object();

    bool operator==(const IntegrationStatusItem&) const = default;
};

// The integrations request never got an answer (transport failure or time-out).
class IntegrationLoadException : public AppException {
public:
    explicit IntegrationLoadException(QString host);
    const QString& host() const { return host_; }
    // The text the pages show, as it stands.
    QString toString() const override { return message(); }

private:
    QString host_;
};

// The nine platforms that always appear, in their fixed order, none connected.
std::vector<IntegrationStatusItem> defaultIntegrationStatuses();

// Reads one backend row; throws FormatException when "platform" is present but not a text,
// or "capabilities" is present and neither an object nor null.
IntegrationStatusItem _integrationStatusFromRow(const Json& row);

// The backend rows laid over the defaults: the defaults in their order (a row of the same
// trimmed, lower-cased platform takes the default's place with its platform text, connected
// flag and capabilities overlaid), then the other rows by key. Items that are not objects
// are skipped; a later row of the same key replaces an earlier one.
std::vector<IntegrationStatusItem> mergeIntegrationStatusRows(const Json& rows);

// GET <base URL>/integrations through `client` (the authorising client). Fails with
// IntegrationLoadException on a transport failure or time-out, with "Failed loading
// integrations: <status>" on a status outside 200..299, with a FormatException when the
// answer is not a JSON object. An answer without an "integrations" list gives the defaults.
Task<std::vector<IntegrationStatusItem>> loadIntegrationStatuses(std::shared_ptr<HttpClient> client, QString baseUrl);

} // namespace corvanta
