#pragma once

#include "core/registry.h"
#include "account/auth_controller.h"
#include "account/auth_state.h"
#include "data/network/network_providers.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// The one sign-in controller; created on first read, which starts the restore of the stored
// sign-in. Read it to call an account action.
extern const Provider<std::shared_ptr<AuthController>> authControllerProvider;
// The controller's current state; watch or listen to it (every change of the state is an update).
extern const Provider<AuthState> authStateProvider;

// How a controller follows the sign-in state: the listener hears each later change, with the
// state before it, until the subscription closes.
using AuthStateListener = std::function<void(const std::optional<AuthState>& previous, const AuthState& next)>;
using AuthStateChanges = std::function<Subscription(AuthStateListener listener)>;
// The changes of `ref`'s sign-in state; subscribing once `ref` is gone hears nothing.
AuthStateChanges authStateChanges(ProviderContainer& ref);

} // namespace corvanta
