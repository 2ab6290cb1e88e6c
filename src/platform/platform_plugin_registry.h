#pragma once

// The native halves of the platform ports, registered by the host under fixed names and
// read by the application library. Lookups go by name and a static cast to the port's
// interface, never by RTTI: the two binaries each carry their own copy of these types.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvanta {

class PreferencesStore;
class SecureStorage;

// The registration name of a port. Ports declare `static constexpr char kPluginName[]`;
// ports defined before this registry existed get a specialisation below.
template <typename Port>
struct PluginName {
    static constexpr const char* value = Port::kPluginName;
};
template <>
struct PluginName<PreferencesStore> {
    static constexpr const char* value = "preferences";
};
template <>
struct PluginName<SecureStorage> {
    static constexpr const char* value = "keychain";
};

class PlatformPluginRegistry;

// Hands one plugin to the registry under the name it was requested for.
class PlatformPluginRegistrar {
public:
    const QString& name() const { return name_; }

    template <typename Port>
    void registerPlugin(std::shared_ptr<Port> plugin);

private:
    friend class PlatformPluginRegistry;
    PlatformPluginRegistrar(PlatformPluginRegistry& registry, QString name)
        : registry_(&registry), name_(std::move(name))
    {}
    PlatformPluginRegistry* registry_;
    QString name_;
};

class PlatformPluginRegistry {
public:
    PlatformPluginRegistry() = default;
    PlatformPluginRegistry(const PlatformPluginRegistry&) = delete;
    PlatformPluginRegistry& operator=(const PlatformPluginRegistry&) = delete;

    // Requesting a registrar records the name even when nothing is registered with it.
    PlatformPluginRegistrar registrarFor(const QString& name);

    // Shortcut for tests and fakes: registrar and registration in one.
    template <typename Port>
    void add(std::shared_ptr<Port> plugin)
    {
        registrarFor(QString::fromLatin1(PluginName<Port>::value)).registerPlugin(std::move(plugin));
    }

    template <typename Port>
    Port* find() const
    {
        return static_cast<Port*>(findRaw(QString::fromLatin1(PluginName<Port>::value)));
    }

    template <typename Port>
    std::shared_ptr<Port> findShared() const
    {
        auto raw = findSharedRaw(QString::fromLatin1(PluginName<Port>::value));
        return std::shared_ptr<Port>(raw, static_cast<Port*>(raw.get()));
    }

    // Names in the order their registrars were first requested.
    QStringList registrarNames() const;
    // Names that have a plugin, in registration order.
    QStringList registeredNames() const;

private:
    friend class PlatformPluginRegistrar;
    struct Entry {
        QString name;
        std::shared_ptr<void> plugin;
    };
    void store(const QString& name, std::shared_ptr<void> plugin);
    void* findRaw(const QString& name) const;
    std::shared_ptr<void> findSharedRaw(const QString& name) const;

    std::vector<Entry> entries_;
    QStringList requested_;
};

template <typename Port>
void PlatformPluginRegistrar::registerPlugin(std::shared_ptr<Port> plugin)
{
    // The stored pointer is the interface pointer, so find<Port>() can cast it back.
    registry_->store(name_, std::static_pointer_cast<void>(std::move(plugin)));
}

} // namespace corvanta
