#pragma once

namespace corvanta {

class PlatformPluginRegistry;

// Registration names, in the order the host registers them.
inline constexpr const char* kPlatformPluginOrder[] = {
    "open_save_panels",
    "keychain",
    "rating_prompt",
    "app_info",
    "standard_directories",
    "share_sheet",
    "preferences",
    "speech_recognition",
    "sqlite",
    "link_opener",
    // Registered last, so the names before it keep their long-standing order.
    "date_time_pickers",
};

// Registers the native implementations of the platform ports, one registrar per name in
// kPlatformPluginOrder. The SQLite registrar stays empty: the application library opens
// SQLite itself.
void registerPlatformPlugins(PlatformPluginRegistry& registry);

} // namespace corvanta
