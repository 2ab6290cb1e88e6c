#pragma once

#include "core/registry.h"

#include <QLocale>
#include <optional>

namespace corvanta {

// The language chosen in the sign-in screen's language menu; empty follows the system.
// Held in memory only: every start follows the system language again.
extern const StateProvider<std::optional<QLocale>> localeOverrideProvider;

} // namespace corvanta
