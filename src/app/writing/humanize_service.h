#pragma once

#include "core/exception.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/variants_table.h"
#include "writing/platform_polish_notes_service.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class HttpClient;
class StyleProfileRepo;
class SyncService;
class VariantRepo;

struct HumanizeResult {
    // The rewrite, as stored into the variant (see `stored`).
    QString text;
    // The backend's language model wrote it (else its built-in rules).
    bool llmUsed = false;
    // Cut to the platform's limit.
    bool clipped = false;
    // The variant still held the text sent and now holds `text`; false when it had changed
    // meanwhile and kept its newer text.
    bool stored = true;

    bool operator==(const HumanizeResult&) const = default;
};

// A failed polish request: "Humanize failed: <status> (<detail>)".
class HumanizeException : public AppException {
public:
    HumanizeException(int statusCode, std::optional<QString> detail);
    int statusCode() const { return statusCode_; }
    const std::optional<QString>& detail() const { return detail_; }

private:
    int statusCode_;
    std::optional<QString> detail_;
};

// The variant's local change could not be pushed before the backend was asked to rewrite
// its copy, so nothing was asked. `cause` is the push's own failure, for the log.
class VariantPushException : public AppException {
public:
    explicit VariantPushException(QString cause);
    const QString& cause() const { return cause_; }

private:
    QString cause_;
};

// What became of the backend's rewrite of a stored variant.
struct StoredVariantRewrite {
    // The rewrite, trimmed.
    QString text;
    // False when the variant changed while the rewrite was on its way: the newer text stays.
    bool stored = false;
};

// Rewrites one text in the post's voice through the backend's polish preview.
class HumanizeService {
public:
    HumanizeService(std::shared_ptr<HttpClient> client, QString apiBaseUrl,
        std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<VariantRepo> variants,
        std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SyncService> sync);

    // The polished draft text; nothing is stored.
    Task<QString> polishText(Post post, QString markdown, std::vector<SourceItem> sources);
    // Polishes the variant's text with the platform's note, cuts it to the platform's limit and
    // stores it into the variant while the variant still holds the text it sent.
    Task<HumanizeResult> humanizeOne(Post post, std::vector<SourceItem> sources, Variant variant,
        std::optional<QString> polishInstruction = std::nullopt);

    // The backend rewrites its copy of a stored variant at `strictness`
    // ("/variants/<id>/humanize"). The variant's local change is pushed first, so that the
    // copy is the text the user sees (a failed push fails with VariantPushException and asks
    // nothing); the rewrite is stored only while the variant still holds the pushed text. A
    // refusal fails as "Humanize failed: <status>" (its detail is not read), an empty text as
    // "Humanize returned empty text".
    Task<StoredVariantRewrite> humanizeStoredVariant(
        QString variantId, QString styleProfileId, double strictness, std::optional<QString> contentType);

private:
    // The first `limit` units when the platform has a limit and the text is longer.
    static QString _clampToLimit(const QString& platform, const QString& text);

    struct Polished {
        QString text;
        Json answer;
    };
    Task<Polished> polish(
        Post post, QString markdown, std::vector<SourceItem> sources, std::optional<QString> instruction);

    std::shared_ptr<HttpClient> client_;
    QString apiBaseUrl_;
    std::shared_ptr<StyleProfileRepo> styleProfiles_;
    std::shared_ptr<VariantRepo> variants_;
    std::shared_ptr<SyncService> sync_;
    PlatformPolishNotesService notes_;
};

} // namespace corvanta
