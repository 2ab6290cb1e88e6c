/*
 * Reads the account row from the sign-in state once, then recomputes it on each change and signals
 * only when the row differs.
 */
#include "frame/more_screen_controller.h"

#include "account/auth_providers.h"

#include <QPointer>

namespace corvanta {

MoreScreenController::MoreScreenController(ProviderContainer& ref, QObject* parent) : QObject(parent)
{
    accountRow_ = moreAccountRow(ref.read(authStateProvider));
    QPointer<MoreScreenController> self(this);
    auth_ = authStateChanges(ref)([self](const std::optional<AuthState>&, const AuthState& next) {
        if (self)
            self->follow(next);
    });
}

void MoreScreenController::follow(const AuthState& state)
{
    auto row = moreAccountRow(state);
    // Busy flags and errors come and go without touching the row.
    if (row == accountRow_)
        return;
    // Stored before the signal, so a slot that calls accountRow() gets the new row.
    accountRow_ = std::move(row);
    emit accountRowChanged();
}

} // namespace corvanta
