/*
 * Passes both form texts through one normalization on save and again on load, so a stored value
 * that was never normalized still comes back clean.
 */
#include "account/auth_form_preferences.h"

#include "core/text.h"

#include <QRegularExpression>

namespace corvanta {

QString AuthFormPreferences::_normalize(const std::optional<QString>& text)
{
    if (!text)
        return QString();
    static const QRegularExpression runs(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    // Trimming first leaves no run at either end to become a blank: "  Ada   Lovelace " gives "Ada
    // Lovelace".
    QString out = trimText(*text);
    out.replace(runs, QStringLiteral(" "));
    return out;
}

AuthFormPreferenceSnapshot AuthFormPreferences::load() const
{
    return {_normalize(store_->getString(kEmailKey)), _normalize(store_->getString(kDisplayNameKey))};
}

void AuthFormPreferences::save(const QString& displayName, const QString& email)
{
    store_->setBool(kRememberMeKey, true);
    store_->setString(kEmailKey, _normalize(email));
    store_->setString(kDisplayNameKey, _normalize(displayName));
}

} // namespace corvanta
