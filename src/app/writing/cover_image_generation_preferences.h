#pragma once

#include "core/task.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace corvanta {

class PreferencesStore;

struct CoverImageGenerationPreferenceSnapshot {
    QString size;
    QString visualStyle;

    bool operator==(const CoverImageGenerationPreferenceSnapshot&) const = default;
};

// The remembered cover size and visual style. A store that does not arrive within the limit,
// or fails to, is treated as absent: loads answer the defaults and saves are dropped, so a
// slow settings file never holds up the cover controls.
class CoverImageGenerationPreferences {
public:
    static inline const QString kSizeKey = QStringLiteral("compose.cover_image.size");
    static inline const QString kVisualStyleKey = QStringLiteral("compose.cover_image.visual_style");
    static constexpr std::chrono::milliseconds kStoreLimit{500};

    using StoreSource = std::function<Task<std::shared_ptr<PreferencesStore>>()>;

    explicit CoverImageGenerationPreferences(StoreSource source, std::chrono::milliseconds limit = kStoreLimit);
    explicit CoverImageGenerationPreferences(std::shared_ptr<PreferencesStore> store);

    Task<CoverImageGenerationPreferenceSnapshot> load(QString defaultSize);
    Task<void> saveSize(QString size);
    Task<void> saveVisualStyle(QString style);

    // One of "1024x1024", "1536x1024", "1024x1536", "auto"; anything else is "1024x1024".
    static QString normalizeSize(const QString& size);

private:
    Task<std::shared_ptr<PreferencesStore>> store();

    StoreSource source_;
    std::chrono::milliseconds limit_;
};

} // namespace corvanta
