#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/shared_task.h"
#include "core/task.h"

#include <QString>
#include <memory>
#include <optional>

namespace corvanta {

class PreferencesStore;

// The one source of the install id that analytics events and feedback reports carry. The id
// is created once per installation and stored under "analytics.install_id"; callers that
// arrive while it is being read or created join that work, so a fresh installation never
// stores two different ids.
class InstallIdSource {
public:
    static inline const QString kPreferenceKey = QStringLiteral("analytics.install_id");

    InstallIdSource(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<Clock> clock = systemClock());

    // The stored id (trimmed); a missing or blank one is replaced by a new "install" identifier,
    // written before it is answered. Fails when the store fails; the next call tries again.
    Task<QString> installId();

private:
    Task<QString> readOrCreate();

    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<Clock> clock_;
    std::optional<QString> cached_;
    SharedTask<QString> pending_;
};

extern const Provider<std::shared_ptr<InstallIdSource>> installIdSourceProvider;

} // namespace corvanta
