/*
 * Runs one humanize action from typed text to saved history. The local engine works first, so a
 * usable result exists before any network call. With the backend switch on, the selected style
 * profile is read, the request is sent, and the answer or the local fallback becomes the shown
 * result. Both routes meet in showAndSaveResult, which publishes the result through changed() and
 * then writes the draft, variant and log. Code after an await checks a QPointer before it uses the
 * controller, because the run can outlive it.
 */
#include "writing/humanize_controller.h"

#include "core/exception.h"
#include "core/platform_providers.h"
#include "core/registry.h"
#include "core/text.h"
#include "core/transient_message_host.h"
#include "data/network/network_providers.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "logging/user_error_log.h"
#include "platform/clipboard.h"
#include "writing/humanize_page_rules.h"

#include <QPointer>

namespace corvanta {

namespace {

// One engine serves every controller: humanize is const and the class has no fields, so nothing
// carries over between runs.
const HumanizationEngine kEngine;

} // namespace

// The callback is empty, so a change of post emits nothing here; saveResult reads the current post
// itself.
HumanizeController::HumanizeController(ProviderContainer& ref, QObject* parent)
    : QObject(parent), ref_(&ref), activePost_(ref.listen(
                                       activePostProvider, [](const auto&, const auto&) {}, false))
{}

void HumanizeController::setOptions(const HumanizationOptions& options)
{
    // Equal options emit nothing, so a listener that writes the same values back cannot start a
    // loop of signals.
    if (options == options_)
        return;
    options_ = options;
    emit changed();
}

void HumanizeController::setUseBackend(bool on)
{
    // The switch is refused while a backend run is busy; setOptions is not, because a run works on
    // its own copy of the options.
    if (on == useBackend_ || busy_.isBusy())
        return;
    useBackend_ = on;
    emit changed();
}

void HumanizeController::clearResult()
{
    // This does not cancel a run: one still waiting for the backend sets result_ again when it
    // ends.
    result_.reset();
    emit changed();
}

Task<void> HumanizeController::humanize(QString input, QString modelOverride)
{
    const QString text = trimText(input);
    if (text.isEmpty()) {
        showTransientMessage(*ref_, QStringLiteral("Add text to humanize"));
        co_return;
    }
    // The button is disabled while busy; this also keeps a second caller from overlapping a run.
    if (busy_.isBusy())
        co_return;
    // Copied because the payload is built after an await, when options_ may have changed; the
    // local and backend rewrites must use the same values.
    const HumanizationOptions options = options_;
    const HumanizationResult local = kEngine.humanize(text, options);
    if (!useBackend_) {
        auto run = showAndSaveResult(local);
        co_await run;
        co_return;
    }

    QPointer<HumanizeController> self(this);
    // Held as a local because ref_ is a member and cannot be read once the controller is
    // destroyed.
    ProviderContainer* ref = ref_;
    // Ends the busy state however the run ends, also after the page is gone.
    const auto lease = busy_.tryAcquire();
    std::optional<HumanizationResult> fromBackend;
    QString errorText;
    try {
        // Everything taken from the registry before the first wait: after it, only a live page may use it.
        const auto profiles = ref->read(styleProfileRepoProvider);
        const auto api = ref->read(brellowApiProvider);
        auto readProfile = profiles->getSelectedOrDefaultProfile();
        const StyleProfile profile = co_await readProfile;
        Json body = humanizeBackendPayload(text, options, profile, modelOverride);
        auto request = api->humanizeText(std::move(body));
        const Json answer = co_await request;
        const QString backendText = humanizeBackendText(answer);
        if (!self)
            co_return;
        fromBackend = humanizeResultFromBackend(local, answer, backendText);
    } catch (...) {
        // Any failure in the block ends here, including an answer of the wrong shape, and is
        // logged even if the page is gone. The fallback is shown after the handler, since C++
        // allows no co_await inside a catch.
        errorText = loggedUserErrorText(std::current_exception(), QStringLiteral("humanize.backend"));
    }
    if (!self)
        co_return;
    HumanizationResult shown = fromBackend ? *fromBackend : humanizeFallbackResult(local, errorText);
    auto run = showAndSaveResult(std::move(shown));
    co_await run;
}

Task<void> HumanizeController::showAndSaveResult(HumanizationResult result)
{
    // Set and announced before the save, so the text is visible while it is being stored and stays
    // visible if storing fails.
    result_ = result;
    emit changed();
    auto save = saveResult(std::move(result));
    co_await save;
}

Task<void> HumanizeController::saveResult(HumanizationResult result)
{
    const QString text = trimText(result.text);
    if (text.isEmpty())
        co_return;
    QPointer<HumanizeController> self(this);
    ProviderContainer* ref = ref_;
    try {
        // The post and the repositories are taken before the first await. The draft and the log
        // therefore name the same post, even if another one becomes active meanwhile.
        const std::optional<Post> post = ref->read(activePostProvider);
        const QString contentType =
            post && !isBlank(post->contentType) ? post->contentType : QStringLiteral("general_post");
        const std::optional<QString> postId = post ? std::optional<QString>(post->id) : std::nullopt;
        DraftOptions draftOptions;
        draftOptions.intent = intentForContentType(contentType);
        draftOptions.audience = post ? post->audience : std::nullopt;
        const auto drafts = ref->read(draftRepoProvider);
        const auto variants = ref->read(variantRepoProvider);
        const auto logs = ref->read(publishLogRepoProvider);
        auto createDraft = drafts->createDraft(text, contentType, postId, draftOptions);
        // Each step needs the id from the one before: the variant takes the draft id and the log
        // takes the variant id. There is no check of self between them, so closing the page does
        // not cut the sequence short; only the messages are skipped.
        const QString draftId = co_await createDraft;
        auto createVariant = variants->createVariant(text, draftId, QStringLiteral("humanize"));
        const QString variantId = co_await createVariant;
        NewPublishLog log;
        // "llm" needs llm_used to be true in the answer; a backend answer made without the model
        // is logged as "local".
        log.mode = result.usedLlm ? QStringLiteral("llm") : QStringLiteral("local");
        log.platform = QStringLiteral("humanize");
        log.postId = postId;
        log.status = QStringLiteral("draft");
        log.variantId = variantId;
        auto createLog = logs->createPublishLog(log);
        co_await createLog;
    } catch (...) {
        const QString error = loggedUserErrorText(std::current_exception(), QStringLiteral("humanize.save"));
        if (self)
            showFailureMessage(*ref, QStringLiteral("Humanized, but save failed: ") + error);
        co_return;
    }
    if (self)
        showTransientMessage(*ref, QStringLiteral("Humanized result saved to history"));
}

bool HumanizeController::copyOutput()
{
    if (!result_)
        return false;
    const QString text = trimText(result_->text);
    if (text.isEmpty())
        return false;
    requirePlatformPlugin<Clipboard>(*ref_).setText(text);
    showTransientMessage(*ref_, QStringLiteral("Humanized text copied"));
    return true;
}

std::optional<QString> HumanizeController::outputForInput() const
{
    if (!result_ || result_->text.isEmpty())
        return std::nullopt;
    return result_->text;
}

} // namespace corvanta
