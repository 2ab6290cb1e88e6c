#pragma once

#include "core/registry.h"
#include "account/auth_controller.h"
#include "account/auth_state.h"
#include "data/network/network_providers.h"

#include <QString>
#include <memory>

namespace corvanta {

// The one sign-in controller; created on first read, which starts the restore of the stored
// sign-in. Read it to call an account action.
extern const Provider<std::shared_ptr<AuthController>> authControllerProvider;
// The controller's current state; watch or listen to it (every change of the state is an update).
extern const Provider<AuthState> authStateProvider;

} // namespace corvanta
