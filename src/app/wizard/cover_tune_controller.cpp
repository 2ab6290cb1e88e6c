/*
 * Holds a cover size and a visual style in memory and keeps them in step with the stored
 * preferences. load() fills both and ends the loading state; each setter changes its field and
 * emits changed() before it starts a detached save, so listeners hear of the new value ahead of
 * the write.
 */
#include "wizard/cover_tune_controller.h"

#include "wizard/wizard_providers.h"
#include "writing/cover_image_generation_preferences.h"

#include <QPointer>

namespace corvanta {

CoverTuneController::CoverTuneController(ProviderContainer& ref, QObject* parent) : QObject(parent), ref_(ref)
{}

Task<void> CoverTuneController::load()
{
    QPointer<CoverTuneController> self(this);
    auto prefs = wizardCoverPreferences(ref_);
    auto read = prefs->load(QStringLiteral("1024x1024"));
    const auto snapshot = co_await read;
    // The controller may be destroyed during the read, so no member is touched before this check.
    if (!self)
        co_return;
    size_ = snapshot.size;
    style_ = snapshot.visualStyle;
    loading_ = false;
    emit changed();
}

void CoverTuneController::setSize(const QString& value)
{
    size_ = value;
    emit changed();
    auto prefs = wizardCoverPreferences(ref_);
    // The lambda captures nothing: it is gone after this statement, while its parameters live on
    // in the coroutine.
    runDetached([](std::shared_ptr<CoverImageGenerationPreferences> p, QString v) -> Task<void> {
        auto save = p->saveSize(v);
        co_await save;
    }(prefs, value));
}

void CoverTuneController::setVisualStyle(const QString& key)
{
    style_ = key;
    emit changed();
    auto prefs = wizardCoverPreferences(ref_);
    runDetached([](std::shared_ptr<CoverImageGenerationPreferences> p, QString v) -> Task<void> {
        auto save = p->saveVisualStyle(v);
        co_await save;
    }(prefs, key));
}

} // namespace corvanta
