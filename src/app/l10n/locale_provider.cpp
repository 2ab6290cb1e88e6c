/*
 * Links the language choice into a chain of providers: the override and the system's language list
 * feed the resolved locale, which in turn selects the catalogue.
 */
#include "l10n/locale_provider.h"

namespace corvanta {

const StateProvider<std::optional<QLocale>> localeOverrideProvider(
    QStringLiteral("localeOverrideProvider"), [](Ref&) { return std::optional<QLocale>(); });

const Provider<QStringList> systemLanguagesProvider(
    QStringLiteral("systemLanguagesProvider"), [](Ref&) { return QLocale::system().uiLanguages(); });

const Provider<QLocale> appLocaleProvider(QStringLiteral("appLocaleProvider"),
    [](Ref& ref) { return resolveAppLocale(ref.watch(localeOverrideProvider), ref.watch(systemLanguagesProvider)); });

// Points at a static catalogue, so whoever reads it must not delete it.
const Provider<const AppLocalizations*> appLocalizationsProvider(QStringLiteral("appLocalizationsProvider"),
    [](Ref& ref) -> const AppLocalizations* { return &lookupAppLocalizations(ref.watch(appLocaleProvider)); });

} // namespace corvanta
