#include "host/platform_plugins.h"

#include "host/desktop_date_time_pickers.h"
#include "host/desktop_open_save_panels.h"
#include "platform/app_info.h"
#include "platform/clipboard.h"
#include "platform/date_time_pickers.h"
#include "platform/link_opener.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/rating_prompt.h"
#include "platform/secure_storage.h"
#include "platform/speech_recognition.h"
#include "platform/standard_directories.h"

#include <QString>
#include <memory>

namespace corvanta {

namespace {
PlatformPluginRegistrar registrar(PlatformPluginRegistry& registry, const char* name)
{
    return registry.registrarFor(QString::fromLatin1(name));
}
} // namespace

void registerPlatformPlugins(PlatformPluginRegistry& registry)
{
    // The share sheet gets its native half with the feature that uses it; its registrar keeps
    // the fixed order meanwhile.
    registrar(registry, "open_save_panels").registerPlugin<OpenSavePanels>(std::make_shared<DesktopOpenSavePanels>());
    registrar(registry, "keychain")
        .registerPlugin<SecureStorage>(std::make_shared<KeychainSecureStorage>(QStringLiteral("Corvanta")));
    registrar(registry, "rating_prompt").registerPlugin<RatingPrompt>(std::make_shared<UnavailableRatingPrompt>());
    registrar(registry, "app_info").registerPlugin<AppInfo>(std::make_shared<BuiltAppInfo>());
    registrar(registry, "standard_directories")
        .registerPlugin<StandardDirectories>(std::make_shared<SystemStandardDirectories>());
    registrar(registry, "share_sheet");
    registrar(registry, "preferences").registerPlugin<PreferencesStore>(std::make_shared<SettingsPreferencesStore>());
    registrar(registry, "speech_recognition")
        .registerPlugin<SpeechRecognizer>(std::make_shared<UnavailableSpeechRecognizer>());
    registrar(registry, "sqlite");
    registrar(registry, "link_opener").registerPlugin<LinkOpener>(std::make_shared<DesktopLinkOpener>());
    registrar(registry, "date_time_pickers")
        .registerPlugin<DateTimePickers>(std::make_shared<DesktopDateTimePickers>());

    // The clipboard belongs to the toolkit rather than to a plugin; it is handed over the
    // same way so that the library has one place to look.
    registry.add<Clipboard>(std::make_shared<SystemClipboard>());
}

} // namespace corvanta
