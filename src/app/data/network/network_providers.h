#pragma once

#include "core/registry.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/brellow_api.h"
#include "data/network/network_logging_client.h"

#include <QString>
#include <memory>

namespace corvanta {

// The backend base URL as configured.
extern const Provider<QString> apiBaseUrlProvider;
// The plain client; needs an initialised AppLogger and a loaded configuration.
extern const Provider<std::shared_ptr<NetworkLoggingClient>> rawHttpClientProvider;
// The one session: base URL, plain client, keychain and (legacy) preferences.
extern const Provider<std::shared_ptr<ApiAuthSession>> apiAuthSessionProvider;
// The authorising client over the plain one.
extern const Provider<std::shared_ptr<ApiAuthClient>> httpClientProvider;
extern const Provider<std::shared_ptr<BrellowApi>> brellowApiProvider;

} // namespace corvanta
