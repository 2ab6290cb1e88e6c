#include "account/views/auth_gate.h"

#include "account/auth_providers.h"
#include "account/views/auth_screen.h"
#include "ui/kestrum_theme.h"
#include "ui/circular_progress_indicator.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvanta {

AuthLoadingScreen::AuthLoadingScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthLoadingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new CircularProgressIndicator(24, 2.4, KestrumColors::accent, this), 0, Qt::AlignCenter);
}

AuthGateView::AuthGateView(ProviderContainer& ref, std::function<QWidget*()> buildPage, QWidget* parent)
    : QWidget(parent), ref_(ref), buildPage_(std::move(buildPage))
{
    setObjectName(QStringLiteral("AuthGate"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    QPointer<AuthGateView> self(this);
    stateSub_ = ref.listen(
        authStateProvider,
        [self](const std::optional<AuthState>&, const AuthState& next) {
            if (self)
                self->showStatus(next.status);
        },
        true);
}

AuthGateView::~AuthGateView()
{
    stateSub_.close();
}

void AuthGateView::showStatus(AuthStatus status)
{
    if (hasShown_ && status == shown_)
        return;
    hasShown_ = true;
    shown_ = status;
    QWidget* next = nullptr;
    switch (status) {
    case AuthStatus::initializing:
        next = new AuthLoadingScreen();
        break;
    case AuthStatus::authenticated:
        next = buildPage_();
        break;
    case AuthStatus::unauthenticated:
        next = new AuthScreen(ref_, false);
        break;
    }
    QPointer<QWidget> old = content_;
    content_ = next;
    if (next) {
        stack_->addWidget(next);
        stack_->setCurrentWidget(next);
    }
    // Later: the old view may be the one whose handler led here (a sign-in that just finished).
    if (old) {
        stack_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

QWidget* AuthGate::protect(std::function<QWidget*()> buildPage)
{
    return new AuthGateView(ref_, std::move(buildPage));
}

QWidget* AuthGate::buildSignInScreen(bool signUp)
{
    return new AuthScreen(ref_, signUp);
}

} // namespace corvanta
