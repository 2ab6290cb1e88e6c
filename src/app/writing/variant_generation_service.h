#pragma once

#include "core/exception.h"
#include "core/json.h"
#include "core/task.h"
#include "writing/platform_polish_notes_service.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvanta {

class HttpClient;
class StyleProfileRepo;
class VariantRepo;

struct VariantGenerationResult {
    int storedCount = 0;
    // The draft already had variants with text when the request was made.
    bool regenerated = false;
    // Platforms whose answer was not stored: the variant took a newer text during the request.
    QStringList keptNewer{};

    bool operator==(const VariantGenerationResult&) const = default;
};

// The answered text of one platform, and whether it was stored (a newer text the variant took
// during the request stays).
struct RegeneratedVariant {
    QString text;
    bool stored = true;

    bool operator==(const RegeneratedVariant&) const = default;
};

// A failed variants request: "Generate failed: <status> (<detail>)".
class VariantGenerationException : public AppException {
public:
    VariantGenerationException(int statusCode, std::optional<QString> detail);
    int statusCode() const { return statusCode_; }
    const std::optional<QString>& detail() const { return detail_; }

private:
    int statusCode_;
    std::optional<QString> detail_;
};

// Asks the backend for a draft's per-platform variants, with the post's whole voice profile,
// each platform's constraints (the user's note included) and the variants the draft already
// has, and stores every answered text cut to its platform's limit, over the text its variant
// had when the request started (a newer one stays). A platform keeps one variant: an answer goes
// into the platform's variant whatever id it carries.
class VariantGenerationService {
public:
    // The platforms of a full generation, in request order.
    static const QStringList& allPlatforms();

    VariantGenerationService(std::shared_ptr<HttpClient> client, QString apiBaseUrl,
        std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<VariantRepo> variants,
        std::shared_ptr<PreferencesStore> preferences);

    Task<VariantGenerationResult> generate(QString canonicalMarkdown, std::optional<QString> contentType,
        QString draftId, std::optional<QString> postId, double humanizeStrength);
    // The new text of that platform. Given the version being shown, the new text goes into that
    // version whatever id the answer gives it, so the platform keeps one version.
    Task<RegeneratedVariant> regenerateOne(QString canonicalMarkdown, std::optional<QString> contentType, QString draftId,
        QString platform, std::optional<QString> postId, double humanizeStrength,
        std::optional<QString> shownVariantId = std::nullopt);

private:
    Task<Json> _constraintsFor(QString platform);

    struct Stored {
        int count = 0;
        bool regenerated = false;
        std::optional<QString> matchText;
        bool matchStored = true;
        QStringList keptNewer;
        int status = 0;
    };
    Task<Stored> request(QString canonicalMarkdown, std::optional<QString> contentType, QString draftId,
        QStringList platforms, std::optional<QString> postId, double humanizeStrength, bool forceRegenerate,
        std::optional<QString> match, std::optional<QString> matchVariantId = std::nullopt);

    std::shared_ptr<HttpClient> client_;
    QString apiBaseUrl_;
    std::shared_ptr<StyleProfileRepo> styleProfiles_;
    std::shared_ptr<VariantRepo> variants_;
    PlatformPolishNotesService notes_;
};

} // namespace corvanta
