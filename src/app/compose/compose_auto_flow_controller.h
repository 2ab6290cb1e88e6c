#pragma once

#include "compose/auto_flow_rules.h"
#include "compose/compose_session.h"
#include "core/busy_guard.h"
#include "writing/cover_image_service.h"
#include "writing/polish_request_payload.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class JournalContextService;

// The compose page's auto flow: one command from a bare draft to a publishable post. It has
// the backend write a draft from the template skeleton, makes two covers, judges the text with
// the local rubric and generates the variants. Every AI step falls back to a local result;
// only errors outside those fallbacks fail a run.
class ComposeAutoFlowController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // The run's input dialog, prefilled with the defaults; the four texts trimmed, or none.
        std::function<Task<std::optional<AutoFlowInput>>(AutoFlowInput defaults)> askAutoFlowInput;

        // What a run uses of the page's other capabilities (the page's controller wires them).
        // The draft polish request of a text with the profile's and the page's style settings.
        std::function<PolishRequestInput(const StyleProfile& profile, const std::optional<QString>& personalPrompt,
            const QString& markdown, const Json& sourceMaterials, const std::optional<QString>& instruction)>
            polishRequestInput;
        // A generated cover: base prompt, draft id, revision instruction, size.
        std::function<Task<CoverImageResult>(
            QString basePrompt, QString draftId, QString revisionInstruction, QString size)>
            requestCoverImage;
        // Keeps a cover as a version of the post: data URI, address, model, post, note.
        std::function<Task<void>(std::optional<QString> imageDataUri, std::optional<QString> imageUrl,
            std::optional<QString> model, Post post, std::optional<QString> note)>
            saveCoverVersion;
        // Puts a cover on the post without a message: data URI, address, post, prompt.
        std::function<Task<void>(std::optional<QString> imageDataUri, std::optional<QString> imageUrl, Post post,
            std::optional<QString> prompt)>
            applyCoverToPost;
        // The page's ordinary variant generation; it reports its failure in the state's variant error.
        std::function<Task<void>()> generateVariants;
        // A silent refresh of the suggested tags.
        std::function<Task<void>()> refreshTags;
    };

    // Starts the route's entry run once the session has loaded a draft.
    ComposeAutoFlowController(ComposeSession& session, Deps deps, QObject* parent = nullptr);

    // The app bar's "Run auto flow": defaults, dialog, run.
    Task<void> runFromDialog();
    Task<AutoFlowInput> buildDialogDefaults();
    // Never fails its caller; the outcome ends in the state's `autoFlowStatus` / `autoFlowReady`.
    // One run at a time.
    Task<void> run(AutoFlowInput input);

    // The steps of a run.
    Task<AutoFlowDraftResult> generateDraft(AutoFlowInput input, QString draftId);
    // True when a cover, generated or drawn here, was stored.
    Task<bool> generateCover(bool applyToPost, QString draftId, Post post, QString compositionHint, QString size);
    Task<bool> createLocalFallbackCover(bool applyToPost, QString draftId, Post post, QString reason, QString size);
    Task<AutoFlowReadiness> evaluateReadiness(QString draftId, QString text);

    // The template card's choice: used at once, stored on the post without waiting; held
    // while a run goes on.
    void setTemplate(WizardDraftTemplateType type);

private:
    struct Run;
    Task<bool> runSteps(AutoFlowInput input, std::shared_ptr<Run> run);
    // Checked on every change of the session: starts the route's run once, after the frame.
    void maybeRunEntry();
    Task<void> runEntry();
    // The dialog's defaults; on a failure, none after logging it under `logEvent` and telling the user.
    Task<std::optional<AutoFlowInput>> defaultsOrReport(QString logEvent);

    ComposeSession& session_;
    Deps deps_;
    std::shared_ptr<JournalContextService> journalContext_;
    BusyGuard running_;
};

} // namespace corvanta
