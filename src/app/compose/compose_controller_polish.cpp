// The tag suggestions of the compose page.
#include "compose/compose_controller.h"
#include "compose/compose_polish_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/suggestion_requests.h"
#include "core/exception.h"
#include "core/transient_message_host.h"
#include "data/network/api_auth_client.h"
#include "data/network/metered_request.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "logging/app_logger.h"
#include "operations/analytics_service.h"
#include "platform/clipboard.h"
#include "sources/journal_context_service.h"
#include "writing/platform_variant_policy.h"
#include "writing/post_tag_suggestions.h"
#include "writing/variant_polish_instruction.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace corvanta {

namespace {

// A failure this page raises; shown as "Exception: <message>".
class ComposePolishError : public AppException {
public:
    using AppException::AppException;
};

} // namespace

// --- Tag refresh -------------------------------------------------------------------------

Task<void> ComposeController::_refreshSuggestedTags(std::optional<std::vector<SourceItem>> scopedSources, bool silent)
{
    // The post is copied here, so later steps keep working on the same values even if another post
    // becomes active while the coroutine is suspended.
    const std::optional<Post> post = activePost();
    if (!post)
        co_return;
    // Each co_await can outlast the controller. The pointer turns null when the object is
    // destroyed, so it is tested after a suspension before any member is touched again.
    QPointer<ComposeController> self(this);
    const QString editorText = editState().editorText;
    // The signature ties the result to the post and text it was computed from; it is rebuilt after
    // the answer arrives to see whether that text still stands.
    const QString signature = buildTagSuggestionSignature(*post, editorText);
    editState().isRefreshingTags = true;
    emit changed();

    bool failed = false;
    std::vector<SourceItem> sources;
    // An engaged but empty vector counts as given: nothing is loaded and the request goes out
    // without sources. Only nullopt triggers recentScopeSources().
    if (scopedSources) {
        sources = std::move(*scopedSources);
    } else {
        try {
            sources = co_await recentScopeSources();
        } catch (...) {
            // Losing the sources does not stop the refresh. It continues with an empty list, and
            // the flag stays set even if the backend then answers well, so the final message is
            // told of it.
            failed = true;
        }
    }
    if (!self)
        co_return;
    const QList<SourceItem> sourceList(sources.begin(), sources.end());
    // Local suggestions are computed first, so there is a result to show if anything in the
    // request below throws.
    QStringList tags = suggestPostTags(*post, sourceList, editorText);
    bool llmUsed = false;
    try {
        std::shared_ptr<HttpClient> client = ref().read(httpClientProvider);
        HttpHeaders headers;
        headers.set(QStringLiteral("content-type"), QStringLiteral("application/json"));
        const QUrl url(composeApiBase(ref().read(apiBaseUrlProvider)) + QStringLiteral("/tags/suggest"));
        const Json body = buildTagSuggestRequestBody(*post, editorText, sources);
        auto sent = client->post(url, headers, QByteArray::fromStdString(body.dump()));
        HttpResponse response = co_await sent;
        const int status = response.statusCode();
        auto read = response.body();
        const QByteArray bytes = co_await read;
        // Any status outside 200 to 299 takes the failure path: 204 passes, 304 throws. The catch
        // below swallows the exception, so only the failed flag survives and tags keeps its local
        // value.
        if (status < 200 || status >= 300)
            throw ComposePolishError(QStringLiteral("Backend HTTP %1").arg(status));
        // The local tags go in as the fallback argument, and tags is overwritten only once the
        // call has returned without throwing.
        const SuggestionAnswer answer = readSuggestionAnswer(bytes, response.contentType(), "tags", tags);
        tags = answer.items;
        llmUsed = answer.llmUsed;
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // An answer for text that has changed meanwhile belongs to nothing on screen.
    if (activePost() && buildTagSuggestionSignature(*post, editState().editorText) == signature &&
        activePost()->id == post->id) {
        // Tags, origin flag and signature are written together before changed() is emitted, so
        // listeners never see new tags paired with an old signature.
        editState().suggestedTags = tags;
        editState().suggestedTagsLlmUsed = llmUsed;
        editState().suggestedTagsSignature = signature;
        editState().isRefreshingTags = false;
        emit changed();
        if (!silent)
            showSnackBarWithLog(tagRefreshMessage(failed, llmUsed), QStringLiteral("compose_tags"));
        co_return;
    }
    // Reached when the answer is stale: the earlier suggestions stay untouched and no message
    // appears, but the busy flag must still be cleared.
    editState().isRefreshingTags = false;
    emit changed();
}

void ComposeController::_copySuggestedTag(const QString& tag)
{
    // Surrounding whitespace is dropped, so " qt " is copied as "qt". A blank tag or an absent
    // clipboard ends the call without a message.
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty() || !deps_.clipboard)
        return;
    deps_.clipboard->setText(trimmed);
    showSnackBarWithLog(QStringLiteral("Suggested tag copied"), QStringLiteral("compose_tags"));
}

void ComposeController::_copySuggestedTags(const QStringList& tags)
{
    // The check is on the joined text, not on the list, so a list that yields no text leaves the
    // clipboard as it was.
    const QString text = suggestedPostTagsClipboardText(tags);
    if (text.isEmpty() || !deps_.clipboard)
        return;
    deps_.clipboard->setText(text);
    showSnackBarWithLog(QStringLiteral("Suggested tags copied"), QStringLiteral("compose_tags"));
}

} // namespace corvanta
