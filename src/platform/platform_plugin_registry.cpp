/*
 * Holds plugins as untyped shared pointers in a small list searched by name; the header's
 * templates cast them back, so a name must be registered and looked up with the same port type.
 */
#include "platform/platform_plugin_registry.h"

namespace corvanta {

PlatformPluginRegistrar PlatformPluginRegistry::registrarFor(const QString& name)
{
    if (!requested_.contains(name))
        requested_.append(name);
    return PlatformPluginRegistrar(*this, name);
}

void PlatformPluginRegistry::store(const QString& name, std::shared_ptr<void> plugin)
{
    // A null plugin changes nothing: one stored earlier under the name stays.
    if (!plugin)
        return;
    // Registering a name again replaces its plugin in place, so registeredNames() keeps its
    // position.
    for (auto& e : entries_) {
        if (e.name == name) {
            e.plugin = std::move(plugin);
            return;
        }
    }
    entries_.push_back(Entry{name, std::move(plugin)});
}

void* PlatformPluginRegistry::findRaw(const QString& name) const
{
    return findSharedRaw(name).get();
}

std::shared_ptr<void> PlatformPluginRegistry::findSharedRaw(const QString& name) const
{
    for (const auto& e : entries_)
        if (e.name == name)
            return e.plugin;
    return nullptr;
}

QStringList PlatformPluginRegistry::registrarNames() const
{
    return requested_;
}

QStringList PlatformPluginRegistry::registeredNames() const
{
    QStringList names;
    for (const auto& e : entries_)
        names.append(e.name);
    return names;
}

} // namespace corvanta
