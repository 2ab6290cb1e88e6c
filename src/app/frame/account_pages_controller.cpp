/*
 * Turns the sign-in state into what the More and Settings pages show of the account, and runs the
 * account actions of the Settings page. Two free functions derive the row and the card from a
 * state. The controller keeps a copy of the latest state, refreshed by its subscription, for the
 * card to be built from. An action fetches the sign-in controller, awaits one call on it, then
 * shows a message or moves to the sign-in route, provided this object still exists.
 */
#include "frame/account_pages_controller.h"

#include "account/auth_controller.h"
#include "account/auth_providers.h"
#include "core/text.h"
#include "core/transient_message_host.h"

namespace corvanta {

namespace {
// Gives the trimmed text, so " Ada " becomes "Ada", while an empty or all-space text counts as
// absent.
std::optional<QString> nonBlank(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QString initialOf(const QString& trimmed)
{
    return trimmed.isEmpty() ? QStringLiteral("?") : leadingCharacter(trimmed).toUpper();
}
} // namespace

// The e-mail stands in for a missing name, and the initial follows whichever was taken. The early
// return guarantees that one of the two exists before *email is read.
std::optional<MoreAccountRow> moreAccountRow(const AuthState& state)
{
    const auto name = nonBlank(state.displayName());
    const auto email = nonBlank(state.emailAddress());
    if (!name && !email)
        return std::nullopt;
    MoreAccountRow row;
    row.name = name ? *name : *email;
    row.email = email;
    row.initial = initialOf(row.name.trimmed());
    return row;
}

SettingsAccountCard settingsAccountCard(const AuthState& state)
{
    SettingsAccountCard card;
    card.displayName = nonBlank(state.displayName());
    card.email = nonBlank(state.emailAddress());
    card.busy = state.isBusy;
    // With only an e-mail, the initial comes from it while the name line still reads "Signed in";
    // with neither, the initial is "?".
    if (card.displayName)
        card.initial = initialOf(*card.displayName);
    else
        card.initial = initialOf(card.email.value_or(QString()));
    card.nameLine = card.displayName.value_or(QStringLiteral("Signed in"));
    return card;
}

SettingsController::SettingsController(ProviderContainer& ref, Ports ports, QObject* parent)
    : QObject(parent), ref_(&ref), ports_(std::move(ports))
{
    // The callback holds a bare this, so it must not outlive the controller. subscription_ is
    // declared last and is therefore destroyed first, while state_ still exists.
    subscription_ = ref.listen(
        authStateProvider,
        [this](const std::optional<AuthState>&, const AuthState& next) {
            // Stored before the signal, so that a slot calling state() or card() sees the new
            // values.
            state_ = next;
            emit stateChanged();
        },
        true);
}

SettingsController::~SettingsController() = default;

std::shared_ptr<AuthController> SettingsController::auth() const
{
    // Null once the container is gone; the actions then end without a message.
    return ref_ ? ref_->read(authControllerProvider) : nullptr;
}

void SettingsController::report(const QString& text)
{
    if (ref_)
        showTransientMessage(*ref_, text);
}

void SettingsController::reportFailure(const QString& text)
{
    if (ref_)
        showFailureMessage(*ref_, text);
}

void SettingsController::reportOutcome(bool ok, const QString& done, const QString& failed)
{
    if (ok)
        report(done);
    else
        reportFailure(failed);
}

Task<void> SettingsController::updateDisplayName(QString displayName)
{
    // The page may be destroyed during the await, so self is checked before any member is touched
    // again. The arguments are taken by value, and the local shared_ptr keeps the sign-in
    // controller alive, across the suspension.
    QPointer<SettingsController> self(this);
    auto controller = auth();
    if (!controller)
        co_return;
    auto update = controller->updateProfile(displayName);
    const bool ok = co_await std::move(update);
    if (self)
        reportOutcome(ok, QStringLiteral("Profile updated."), QStringLiteral("Profile update failed."));
}

Task<void> SettingsController::changeEmail(QString newEmail, QString currentPassword)
{
    QPointer<SettingsController> self(this);
    auto controller = auth();
    if (!controller)
        co_return;
    auto change = controller->changeEmail(newEmail, currentPassword);
    const bool ok = co_await std::move(change);
    if (self)
        reportOutcome(ok, QStringLiteral("Email updated."), QStringLiteral("Email change failed."));
}

Task<void> SettingsController::changePassword(QString currentPassword, QString newPassword)
{
    QPointer<SettingsController> self(this);
    auto controller = auth();
    if (!controller)
        co_return;
    auto change = controller->changePassword(currentPassword, newPassword);
    const bool ok = co_await std::move(change);
    if (self)
        reportOutcome(ok, QStringLiteral("Password changed."), QStringLiteral("Password change failed."));
}

Task<void> SettingsController::deleteAccount(QString currentPassword)
{
    QPointer<SettingsController> self(this);
    auto controller = auth();
    if (!controller)
        co_return;
    auto remove = controller->deleteAccount(currentPassword);
    const bool ok = co_await std::move(remove);
    if (!self)
        co_return;
    // Success shows no message, since the page is left; a failure stays on it and reports.
    if (ok)
        ports_.go(QStringLiteral("/auth"));
    else
        reportFailure(QStringLiteral("Delete failed."));
}

Task<void> SettingsController::signOut()
{
    QPointer<SettingsController> self(this);
    auto controller = auth();
    if (!controller)
        co_return;
    auto leave = controller->signOut();
    // No outcome is looked at here: once the call completes, the route changes.
    co_await std::move(leave);
    if (self)
        ports_.go(QStringLiteral("/auth"));
}

} // namespace corvanta
