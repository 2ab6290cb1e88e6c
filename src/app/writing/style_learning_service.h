#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace corvanta {

class DraftRepo;
class HttpClient;
class PreferencesStore;

// Asks the backend to learn the writer's style from the texts of the most recent drafts and
// keeps its whole answer in the preferences.
class StyleLearningService {
public:
    static inline const QString kLastResultKey = QStringLiteral("style_learning.last_result");
    static inline const QString kLastRunAtKey = QStringLiteral("style_learning.last_run_at");
    static inline const QString kLastSampleCountKey = QStringLiteral("style_learning.last_sample_count");

    StyleLearningService(std::shared_ptr<HttpClient> client, QString apiBaseUrl, std::shared_ptr<DraftRepo> drafts,
        std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<const Clock> clock = systemClock());

    // The trimmed, non-blank texts of the most recently updated drafts, newest first, whole.
    Task<QStringList> recentSamples();
    // Posts the samples for the profile and returns the answer once it is stored. A status
    // outside 2xx, an answer that is not a JSON object or a broken connection throws, and then
    // nothing is stored.
    Task<Json> learn(QString styleProfileId, QStringList samples);

private:
    std::shared_ptr<HttpClient> client_;
    QString apiBaseUrl_;
    std::shared_ptr<DraftRepo> drafts_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
