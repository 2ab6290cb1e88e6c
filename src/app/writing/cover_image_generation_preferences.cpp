/*
 * Loads and saves the cover size and visual style in a preferences store that is obtained
 * asynchronously. Each load and save goes through store(), which waits for the source no longer
 * than the limit. Without a store, a load falls back to defaults and a save does nothing; failing
 * reads and writes are swallowed the same way. Values are normalised on both reading and writing.
 */
#include "writing/cover_image_generation_preferences.h"

#include "core/text.h"
#include "platform/preferences_store.h"
#include "writing/cover_visual_style.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

namespace corvanta {

namespace {

// Shared between store() and fetchInto, so a fetch that ends after the limit still finds a live
// object. `settled` marks the end of the wait; from then on a late store is dropped and the timer
// left alone.
struct StoreRace {
    QTimer timer;
    std::shared_ptr<PreferencesStore> store;
    bool settled = false;
};

Task<void> fetchInto(CoverImageGenerationPreferences::StoreSource source, std::shared_ptr<StoreRace> race)
{
    try {
        auto fetch = source();
        auto store = co_await fetch;
        if (!race->settled)
            race->store = std::move(store);
    } catch (...) {
        // A failing store counts as none.
    }
    // Ends the wait at once instead of at the limit.
    if (!race->settled)
        race->timer.start(0);
}

} // namespace

CoverImageGenerationPreferences::CoverImageGenerationPreferences(StoreSource source, std::chrono::milliseconds limit)
    : source_(std::move(source)), limit_(limit)
{}

// Wraps a ready store as a source, so both constructors share one path; a null store simply counts
// as none.
CoverImageGenerationPreferences::CoverImageGenerationPreferences(std::shared_ptr<PreferencesStore> store)
    : CoverImageGenerationPreferences([store]() -> Task<std::shared_ptr<PreferencesStore>> { co_return store; })
{}

QString CoverImageGenerationPreferences::normalizeSize(const QString& size)
{
    const QString value = trimText(size).toLower();
    static const QStringList known = {
        QStringLiteral("1024x1024"), QStringLiteral("1536x1024"), QStringLiteral("1024x1536"), QStringLiteral("auto")};
    // " 1536X1024 " becomes "1536x1024", while "512x512" falls back to "1024x1024".
    return known.contains(value) ? value : QStringLiteral("1024x1024");
}

Task<std::shared_ptr<PreferencesStore>> CoverImageGenerationPreferences::store()
{
    if (!source_)
        co_return std::shared_ptr<PreferencesStore>();
    auto race = std::make_shared<StoreRace>();
    race->timer.setSingleShot(true);
    // The limit has to start before the fetch. A source that finishes at once restarts the timer
    // with 0; in the reverse order this line would overwrite that and wait the full limit.
    race->timer.start(limit_);
    runDetached(fetchInto(source_, race));
    // The timer fires either at the limit or right after the store arrived.
    // The timer's own awaiter: awaiting its timeout signal binds a reference to the signal's
    // private tag, which Qt passes as a null pointer.
    co_await race->timer;
    race->settled = true;
    co_return race->store;
}

Task<CoverImageGenerationPreferenceSnapshot> CoverImageGenerationPreferences::load(QString defaultSize)
{
    auto obtain = store();
    const auto prefs = co_await obtain;
    std::optional<QString> size;
    std::optional<QString> style;
    if (prefs) {
        try {
            size = prefs->getString(kSizeKey);
            style = prefs->getString(kVisualStyleKey);
        } catch (...) {
            // If reading the style throws, the size already read is dropped too, so both fall back
            // together.
            size.reset();
            style.reset();
        }
    }
    // The caller's default is normalised as well, so an unknown one ends up as "1024x1024".
    co_return CoverImageGenerationPreferenceSnapshot{
        normalizeSize(size.value_or(defaultSize)), normalizeCoverVisualStyle(style)};
}

// Completes normally whether or not the size was stored, so a caller cannot tell the difference.
Task<void> CoverImageGenerationPreferences::saveSize(QString size)
{
    auto obtain = store();
    const auto prefs = co_await obtain;
    if (!prefs)
        co_return;
    try {
        prefs->setString(kSizeKey, normalizeSize(size));
    } catch (...) {}
}

Task<void> CoverImageGenerationPreferences::saveVisualStyle(QString style)
{
    auto obtain = store();
    const auto prefs = co_await obtain;
    if (!prefs)
        co_return;
    try {
        prefs->setString(kVisualStyleKey, normalizeCoverVisualStyle(style));
    } catch (...) {}
}

} // namespace corvanta
