/*
 * Runs the quick draft as one coroutine, from the dialog's answer to the compose page. Each stage
 * starts with step(), which shows its text or throws PageGone when the page has left, so no new
 * stage begins for a page nobody sees. Other errors end in a single failure message, except those
 * of the cover, which are dropped. Nothing is rolled back: a post or draft created before a stop
 * stays.
 */
#include "frame/home_quick_draft.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "logging/user_error_log.h"
#include "writing/cover_image_service.h"
#include "writing/variant_generation_service.h"
#include "writing/writing_providers.h"

namespace corvanta {

namespace {

QString failureText(std::exception_ptr error)
{
    return loggedUserErrorMessage(std::move(error), QStringLiteral("home.quick_draft"));
}

// The page left mid-flow: stop without a word; what was created stays.
struct PageGone {};

} // namespace

Task<void> runHomeQuickDraft(ProviderContainer& ref, QuickDraftDeps deps)
{
    auto ask = deps.askInput();
    const std::optional<QuickStartInput> input = co_await ask;
    // A cancelled dialog, a blank title and a page that has gone all end here, before anything is
    // created or the overlay is raised.
    if (!input || isBlank(input->title) || !deps.pageShown())
        co_return;
    const QString title = trimText(input->title);
    const QString body = trimText(input->body);

    const auto step = [&deps](const QString& text) {
        if (!deps.pageShown())
            throw PageGone{};
        deps.setProgress(true, text);
    };
    std::exception_ptr failure;
    try {
        step(quick_draft::kCreatingPost);
        auto posts = ref.read(postRepoProvider);
        auto drafts = ref.read(draftRepoProvider);
        auto variants = ref.read(variantGenerationServiceProvider);
        auto covers = ref.read(coverImageServiceProvider);

        auto resolve = deps.resolveProjectId();
        const std::optional<QString> projectId = co_await resolve;
        NewPost newPost;
        newPost.contentType = QStringLiteral("post");
        newPost.projectId = projectId;
        newPost.title = title;
        auto create = posts->createPost(newPost);
        const QString postId = co_await create;
        // Set as soon as the post exists, so a failure in a later stage leaves the new post as the
        // active one.
        if (projectId && !projectId->isEmpty())
            setActivePostSelection(ref, postId, *projectId);
        else
            ref.set(activePostIdProvider, std::optional<QString>(postId));

        step(quick_draft::kCreatingDraft);
        // Without a body the title becomes the draft's text, so the generator has something to
        // work from.
        const QString text = body.isEmpty() ? title : body;
        auto createDraft = drafts->createDraft(text, QStringLiteral("post"), postId);
        const QString draftId = co_await createDraft;
        // Creating returns only ids; the stages below need the stored rows, such as the post's
        // content type and strictness.
        auto readDraft = drafts->getDraftById(draftId);
        const std::optional<Draft> draft = co_await readDraft;
        auto readPost = posts->getPostById(postId);
        const std::optional<Post> post = co_await readPost;
        if (!draft || !post)
            throw StateError(QStringLiteral("Failed to load newly created draft/post"));

        step(quick_draft::kGeneratingVersions);
        auto generate = variants->generate(text, post->contentType, draftId, postId, post->humanizeStrictness);
        co_await generate;

        // Outside the inner try on purpose: its catch-all would swallow PageGone and the flow
        // would carry on.
        step(quick_draft::kGeneratingCover);
        try {
            auto cover = covers->generate(*draft, *post);
            co_await cover;
        } catch (...) {
            // A post without a cover is still a finished post.
        }
        if (!deps.pageShown())
            co_return;
        deps.setProgress(false, QString());
        deps.go(QStringLiteral("/compose"));
        co_return;
    } catch (const PageGone&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!deps.pageShown())
        co_return;
    // The overlay comes down before the message is shown, so the page is not left busy after a
    // failure.
    deps.setProgress(false, QString());
    deps.showFailure(QStringLiteral("Quick draft failed: ") + failureText(failure));
}

} // namespace corvanta
