/*
 * Provides the gate that lets every page through and the provider that builds an AuthGate from the
 * container.
 */
#include "account/views/sign_in_gate.h"

#include "account/views/auth_gate.h"
#include "ui/components/placeholder_page.h"

namespace corvanta {

// Builds the page at once and only once; an empty buildPage would throw std::bad_function_call.
QWidget* OpenSignInGate::protect(std::function<QWidget*()> buildPage)
{
    return buildPage();
}

QWidget* OpenSignInGate::buildSignInScreen(bool signUp)
{
    auto* page = new PlaceholderPage(QStringLiteral("AuthScreen"),
        signUp ? QStringLiteral("Create your account") : QStringLiteral("Sign in"), AppIcon::home);
    page->setProperty("signUp", signUp);
    return page;
}

const Provider<std::shared_ptr<SignInGate>> signInGateProvider(QStringLiteral("signInGateProvider"),
    [](Ref& ref) -> std::shared_ptr<SignInGate> { return std::make_shared<AuthGate>(ref.container()); });

} // namespace corvanta
