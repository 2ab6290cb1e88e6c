#pragma once

#include "account/auth_state.h"
#include "core/registry.h"
#include "core/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class AuthController;

// The account row of the More page; none when the profile has neither name nor e-mail.
struct MoreAccountRow {
    QString name;
    std::optional<QString> email;
    QString initial;

    bool operator==(const MoreAccountRow&) const = default;
};
std::optional<MoreAccountRow> moreAccountRow(const AuthState& state);

// The account card of the Settings page.
struct SettingsAccountCard {
    std::optional<QString> displayName;
    std::optional<QString> email;
    bool busy = false;
    QString initial;
    // The display name, or "Signed in" without one.
    QString nameLine;
};
SettingsAccountCard settingsAccountCard(const AuthState& state);

// The account actions of the Settings page: each calls the sign-in controller and, while the
// page still exists, reports the outcome. Passwords go through exactly as typed.
class SettingsController : public QObject {
    Q_OBJECT
public:
    struct Ports {
        std::function<void(const QString& location)> go;
    };

    SettingsController(ProviderContainer& ref, Ports ports, QObject* parent = nullptr);
    ~SettingsController() override;

    const AuthState& state() const { return state_; }
    SettingsAccountCard card() const { return settingsAccountCard(state_); }

    Task<void> updateDisplayName(QString displayName);
    Task<void> changeEmail(QString newEmail, QString currentPassword);
    Task<void> changePassword(QString currentPassword, QString newPassword);
    Task<void> deleteAccount(QString currentPassword);
    Task<void> signOut();

signals:
    void stateChanged();

private:
    std::shared_ptr<AuthController> auth() const;
    void report(const QString& text);
    void reportFailure(const QString& text);
    void reportOutcome(bool ok, const QString& done, const QString& failed);

    QPointer<ProviderContainer> ref_;
    Ports ports_;
    AuthState state_;
    Subscription subscription_;
};

} // namespace corvanta
