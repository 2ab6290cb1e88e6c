#pragma once

#include "core/registry.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace corvanta {

// Stands between every signed-in route and its page: the sign-in controller decides what
// is shown while the session initialises, after signing out and once signed in.
class SignInGate {
public:
    virtual ~SignInGate() = default;
    // The view of a protected route. `buildPage` makes the page when it may be shown; the
    // gate may call it again after a sign-out and a new sign-in.
    virtual QWidget* protect(std::function<QWidget*()> buildPage) = 0;
    // The sign-in screen of "/auth", starting in sign-up mode when asked.
    virtual QWidget* buildSignInScreen(bool signUp) = 0;
};

// Shows every page at once, and a placeholder on "/auth": the frame's own tests use it to
// reach pages without signing in.
class OpenSignInGate final : public SignInGate {
public:
    QWidget* protect(std::function<QWidget*()> buildPage) override;
    QWidget* buildSignInScreen(bool signUp) override;
};

// The gate of the run: an AuthGate over the sign-in state.
extern const Provider<std::shared_ptr<SignInGate>> signInGateProvider;

} // namespace corvanta
