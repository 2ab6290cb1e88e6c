#pragma once

#include "core/registry.h"
#include "l10n/app_localizations.h"

#include <QLocale>
#include <QStringList>
#include <optional>

namespace corvanta {

// The language chosen in the sign-in screen's language menu; empty follows the system.
// Held in memory only: every start follows the system language again.
extern const StateProvider<std::optional<QLocale>> localeOverrideProvider;

// The system's preferred languages, most preferred first (QLocale::uiLanguages() form).
// Tests override it to stand for another system language.
extern const Provider<QStringList> systemLanguagesProvider;
// The language the interface speaks now: the override, else the system's, else English.
extern const Provider<QLocale> appLocaleProvider;
// The catalogue of that language; changes at once with the override.
extern const Provider<const AppLocalizations*> appLocalizationsProvider;

} // namespace corvanta
