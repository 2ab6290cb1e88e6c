#pragma once

#include "core/json.h"
#include "publishing/publish_readiness_check.h"
#include "writing/wizard_templates.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The four directions of one auto flow run; any of them may be empty.
struct AutoFlowInput {
    QString project;
    QString topics;
    QString sourceDirection;
    QString libraryDirection;
    bool operator==(const AutoFlowInput&) const = default;
};

// What the draft step produced: the text, whether the model wrote it, and why not.
struct AutoFlowDraftResult {
    QString markdown;
    bool llmUsed = false;
    std::optional<QString> fallbackReason;
};

// The local rubric's verdict on the flow's draft.
struct AutoFlowReadiness {
    int checklistPassed = 0;
    int checklistTotal = 0;
    QStringList failedChecks; // labels, rubric order
};

// The two covers a run makes: the landscape one goes on the post, the portrait one is kept.
inline constexpr const char* kAutoFlowLandscapeSize = "1536x1024";
inline constexpr const char* kAutoFlowPortraitSize = "1024x1536";
inline constexpr const char* kAutoFlowLandscapeHint = "Landscape composition. Leave room for headline-safe area.";
inline constexpr const char* kAutoFlowPortraitHint = "Portrait composition. Strong focal subject centered for mobile.";
// The model name of a cover drawn on this machine.
inline constexpr const char* kAutoFlowLocalCoverModel = "local_svg_fallback";

// The four texts trimmed.
AutoFlowInput trimmedAutoFlowInput(const AutoFlowInput& input);

// The fixed rewrite request, then one sentence per non-blank direction.
QString _buildAutoFlowInstruction(const AutoFlowInput& input);

// The note maps added to the draft request's sources, one per non-blank direction.
Json autoFlowSyntheticSourceNotes(const AutoFlowInput& input);

// True when the local rubric fails any check of the text.
bool _shouldPreferLocalAutoFlowFallback(
    const QStringList& bannedPhrases, const std::optional<QString>& contentType, const QString& text);

AutoFlowReadiness autoFlowReadinessOf(const std::vector<PublishReadinessCheck>& checks);

// The body of a successful draft answer: a 2xx JSON object with a non-blank
// "canonical_markdown". Anything else counts as a failed answer.
std::optional<Json> autoFlowDraftAnswer(int status, const QString& body);

// "Draft ready (AI). ..." or "Draft ready (backup mode). ...".
QString autoFlowDraftReadyStatus(bool llmUsed);

// The note of a generated cover version: the prompt with "[auto:<size> <model>]".
QString autoFlowCoverNote(const std::optional<QString>& revisedPrompt, const QString& prompt, const QString& size,
    const std::optional<QString>& model);
// "local fallback" for a blank reason.
QString autoFlowLocalCoverReason(const QString& reason);
QString autoFlowLocalCoverNote(const QString& size, const QString& reason);

struct AutoFlowOutcome {
    bool ready = false;
    QString status;
    QStringList needs;
};
AutoFlowOutcome autoFlowOutcome(
    const AutoFlowReadiness& readiness, bool landscapeOk, bool portraitOk, bool variantsOk, int variantsCount);

// The template types in the order the template card lists them.
std::vector<WizardDraftTemplateType> autoFlowTemplateTypes();

} // namespace corvanta
