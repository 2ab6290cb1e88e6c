#include "l10n/locale_provider.h"

namespace corvanta {

const StateProvider<std::optional<QLocale>> localeOverrideProvider(
    QStringLiteral("localeOverrideProvider"), [](Ref&) { return std::optional<QLocale>(); });

} // namespace corvanta
