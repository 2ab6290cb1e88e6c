#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/network/integration_status.h"
#include "publishing/publish_capability.h"

#include <QString>
#include <functional>

namespace corvanta {

// What the integration tile shows after its status icon.
enum class IntegrationTileTrailing { iconOnly, connectButton, reviewRequired, setupMissing };
IntegrationTileTrailing integrationTileTrailing(const IntegrationStatusItem& item);

// The message for a failed OAuth start, chosen by the backend's status code.
QString integrationConnectFailureMessage(int statusCode, const QString& platformKey, const QString& errorMessage);

// Starts the platform's OAuth authorisation in the browser: records the request, asks the
// backend for the address, opens it (only an http(s) address with a host), reloads the
// integrations and records the outcome. Failures end in a message through `showFailure`.
Task<void> connectIntegration(
    ProviderContainer& ref, IntegrationStatusItem item, QString route, std::function<void(QString)> showFailure);

} // namespace corvanta
