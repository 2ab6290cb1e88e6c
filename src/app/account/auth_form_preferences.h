#pragma once

#include "platform/preferences_store.h"

#include <QString>
#include <memory>
#include <optional>

namespace corvanta {

struct AuthFormPreferenceSnapshot {
    QString rememberedEmail;
    QString rememberedDisplayName;

    bool operator==(const AuthFormPreferenceSnapshot&) const = default;
};

// Remembers the e-mail and display name typed into the sign-in screen, so that the next
// visit starts filled in and in the right mode.
class AuthFormPreferences {
public:
    static inline const QString kRememberMeKey = QStringLiteral("auth_form.remember_me");
    static inline const QString kEmailKey = QStringLiteral("auth_form.email");
    static inline const QString kDisplayNameKey = QStringLiteral("auth_form.display_name");

    explicit AuthFormPreferences(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

    // Missing keys give empty texts.
    AuthFormPreferenceSnapshot load() const;
    void save(const QString& displayName, const QString& email);

private:
    // Trimmed, every run of white space one blank; none gives "".
    static QString _normalize(const std::optional<QString>& text);

    std::shared_ptr<PreferencesStore> store_;
};

} // namespace corvanta
