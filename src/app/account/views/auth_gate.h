#pragma once

#include "core/registry.h"
#include "account/auth_state.h"
#include "account/views/sign_in_gate.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;

namespace corvanta {

// The empty page with a small progress indicator in its centre, shown while the stored
// sign-in is restored, and while the words kept for the account at its last quit are restored
// (saying so when that takes longer than a moment).
class AuthLoadingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRestoringTextDelayMs = 1000;
    static inline const QString kRestoringText = QStringLiteral("Restoring unsaved words\u2026");

    explicit AuthLoadingScreen(bool restoringKeptWords = false, QWidget* parent = nullptr);
};

// Shows, by sign-in status, the loading screen, the sign-in screen or the wrapped page. The
// page is built when it may first be shown (once the account's kept words are held, see
// KeptWordsWait) and built again after a sign-out and a new sign-in.
class AuthGateView : public QWidget {
    Q_OBJECT
public:
    AuthGateView(ProviderContainer& ref, std::function<QWidget*()> buildPage, QWidget* parent = nullptr);
    ~AuthGateView() override;

    // What is shown now: an AuthLoadingScreen, an AuthScreen or the page.
    QWidget* content() const { return content_; }
    AuthStatus shownStatus() const { return shown_; }

private:
    enum class Shown { loading, restoring, signIn, page };
    void showState();

    ProviderContainer& ref_;
    std::function<QWidget*()> buildPage_;
    QStackedLayout* stack_ = nullptr;
    QPointer<QWidget> content_;
    AuthStatus shown_ = AuthStatus::initializing;
    std::optional<Shown> showing_;
    Subscription stateSub_;
    Subscription keptSub_;
};

// The sign-in gate of the route table, backed by the sign-in state.
class AuthGate final : public SignInGate {
public:
    explicit AuthGate(ProviderContainer& ref) : ref_(ref) {}
    QWidget* protect(std::function<QWidget*()> buildPage) override;
    QWidget* buildSignInScreen(bool signUp) override;

private:
    ProviderContainer& ref_;
};

} // namespace corvanta
