#pragma once

#include "core/registry.h"
#include "frame/account_pages_controller.h"

#include <QObject>
#include <optional>

namespace corvanta {

// The More page's account row, which follows the sign-in state while the page lives.
class MoreScreenController : public QObject {
    Q_OBJECT
public:
    explicit MoreScreenController(ProviderContainer& ref, QObject* parent = nullptr);

    // None while the profile has neither name nor e-mail.
    const std::optional<MoreAccountRow>& accountRow() const { return accountRow_; }

signals:
    void accountRowChanged();

private:
    void follow(const AuthState& state);

    std::optional<MoreAccountRow> accountRow_;
    Subscription auth_;
};

} // namespace corvanta
