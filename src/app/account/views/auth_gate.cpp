/*
 * Switches between a loading screen, the sign-in screen and the protected page. Two subscriptions,
 * one on the sign-in state and one on the wait for kept words, lead to the same method, which
 * reads both values afresh, works out the view they call for and swaps the content only if that
 * differs from the current one. An authenticated account still gets the loading screen while its
 * words are awaited.
 */
#include "account/views/auth_gate.h"

#include "account/auth_providers.h"
#include "account/views/auth_screen.h"
#include "core/held_edits.h"
#include "ui/kestrum_theme.h"
#include "ui/circular_progress_indicator.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

AuthLoadingScreen::AuthLoadingScreen(bool restoringKeptWords, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthLoadingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new CircularProgressIndicator(24, 2.4, KestrumColors::accent, this), 0, Qt::AlignCenter);
    if (restoringKeptWords) {
        auto* text = new QLabel(kRestoringText, this);
        text->setObjectName(QStringLiteral("RestoringKeptWordsLabel"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        // Kept in the layout while hidden: the indicator does not move when it appears.
        QSizePolicy policy = text->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        text->setSizePolicy(policy);
        text->hide();
        layout->addWidget(text);
        // The label is the timer's context object, so if the screen is replaced within the delay
        // the call is dropped.
        QTimer::singleShot(kRestoringTextDelayMs, text, &QLabel::show);
    }
    layout->addStretch(1);
}

AuthGateView::AuthGateView(ProviderContainer& ref, std::function<QWidget*()> buildPage, QWidget* parent)
    : QWidget(parent), ref_(ref), buildPage_(std::move(buildPage))
{
    setObjectName(QStringLiteral("AuthGate"));
    // The stack has to exist before the subscriptions, because showState puts its views into it.
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    QPointer<AuthGateView> self(this);
    keptSub_ = ref.listen(
        keptWordsWaitProvider,
        [self](const std::optional<KeptWordsWait>&, const KeptWordsWait&) {
            if (self)
                self->showState();
        },
        false);
    stateSub_ = ref.listen(
        authStateProvider,
        [self](const std::optional<AuthState>&, const AuthState&) {
            if (self)
                self->showState();
        },
        true);
}

// Closed by hand because a QPointer to this view is cleared only in the base destructor; until
// then a notification would still pass the check and run showState on members already destroyed.
AuthGateView::~AuthGateView()
{
    stateSub_.close();
    keptSub_.close();
}

void AuthGateView::showState()
{
    const AuthState state = ref_.read(authStateProvider);
    Shown want = Shown::loading;
    switch (state.status) {
    case AuthStatus::initializing:
        want = Shown::loading;
        break;
    case AuthStatus::authenticated:
        // The account's pages read its rows only once its kept words are held.
        want = ref_.read(keptWordsWaitProvider).holds(state.profileText("id")) ? Shown::restoring : Shown::page;
        break;
    case AuthStatus::unauthenticated:
        want = Shown::signIn;
        break;
    }
    // Repeated notifications with the same outcome keep the current widget, so a profile update
    // does not rebuild the page and lose what it holds. showing_ starts empty, so the first call
    // builds a view.
    if (showing_ == want)
        return;
    // Recorded before the view is built: a notification arriving during buildPage_() with the same
    // outcome returns above instead of building a second page.
    showing_ = want;
    shown_ = state.status;
    QWidget* next = nullptr;
    switch (want) {
    case Shown::loading:
        next = new AuthLoadingScreen();
        break;
    case Shown::restoring:
        next = new AuthLoadingScreen(true);
        break;
    case Shown::page:
        next = buildPage_();
        break;
    case Shown::signIn:
        next = new AuthScreen(ref_, false);
        break;
    }
    QPointer<QWidget> old = content_;
    content_ = next;
    // The new view becomes current before the old one is removed, so the stack does not fall back
    // to another widget in between.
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

// The view comes back without a parent, so the caller has to place it in a parent or delete it.
// The registry is held by reference and must outlive it.
QWidget* AuthGate::protect(std::function<QWidget*()> buildPage)
{
    return new AuthGateView(ref_, std::move(buildPage));
}

QWidget* AuthGate::buildSignInScreen(bool signUp)
{
    return new AuthScreen(ref_, signUp);
}

} // namespace corvanta
