/*
 * Turns a source's web link into a preview of title, summary and readable content. load() first
 * tries the extraction stored on the item; otherwise fetch() requests the page, extracts the text
 * on a worker thread and stores it through the repository. A failure is recorded there as well and
 * then thrown on to the caller. The normalized URL ties both paths together: results are stored
 * under it, and a stored one counts only while the item's link still normalizes to the same text.
 */
#include "sources/source_link_content_service.h"

#include "core/exception.h"
#include "data/network/http_client.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"

#include <QCoroFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanta {

namespace {

QString trimmedOrEmpty(const std::optional<QString>& s)
{
    return s ? s->trimmed() : QString();
}

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& s)
{
    const QString t = trimmedOrEmpty(s);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

bool isHtml(const QString& type)
{
    return type.contains(QLatin1String("text/html")) || type.contains(QLatin1String("application/xhtml+xml"));
}

// Also true for "text/html", so isHtml() has to be asked first to choose the extraction, as
// fetch() does.
bool isPlainText(const QString& type)
{
    return type.startsWith(QLatin1String("text/")) || type.contains(QLatin1String("application/json")) ||
        type.contains(QLatin1String("application/xml"));
}

} // namespace

SourceLinkContentService::SourceLinkContentService(std::shared_ptr<SourceRepo> repo, std::shared_ptr<HttpClient> client,
    std::shared_ptr<const Clock> clock, qint64 bodyCap, std::chrono::milliseconds fetchTimeLimit)
    : repo_(std::move(repo)), client_(std::move(client)), clock_(std::move(clock)), bodyCap_(bodyCap),
      fetchTimeLimit_(fetchTimeLimit)
{}

std::optional<QString> SourceLinkContentService::normalizePreviewableSourceUrl(const SourceItem& item)
{
    const QString raw = trimmedOrEmpty(item.url);
    if (raw.isEmpty())
        return std::nullopt;
    // Tolerant, so that a pasted link with a blank is fetched percent-encoded.
    const QUrl url(raw, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A link typed without a scheme, such as "example.com", has an empty one and ends here.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// Looks only at the item handed in, not at the database: a caller that still holds an item from
// before an extraction gets none.
std::optional<SourceLinkContentSnapshot> SourceLinkContentService::cachedSnapshotFor(const SourceItem& item)
{
    const auto url = normalizePreviewableSourceUrl(item);
    if (!url || trimmedOrEmpty(item.extractionStatus) != QLatin1String("ready"))
        return std::nullopt;
    // Once the item's link is edited, the text extracted from the old one no longer matches. The
    // time is required because the snapshot below dereferences it.
    if (trimmedOrEmpty(item.extractedUrl) != *url || !item.extractedAt)
        return std::nullopt;
    const QString summary = trimmedOrEmpty(item.extractedSummary);
    const QString content = trimmedOrEmpty(item.extractedContent);
    // Either text alone makes a usable snapshot; only when both are blank is the page fetched
    // again.
    if (summary.isEmpty() && content.isEmpty())
        return std::nullopt;
    // The title falls back in steps: the extracted one, the item's own, the host of the link, then
    // a fixed text.
    std::optional<QString> title = nonBlankTrimmed(item.extractedTitle);
    if (!title)
        title = nonBlankTrimmed(item.title);
    if (!title)
        title = hostLabel(trimmedOrEmpty(item.url));
    return SourceLinkContentSnapshot{
        title.value_or(QStringLiteral("Link preview")), summary, content, *item.extractedAt, true};
}

Task<SourceLinkContentSnapshot> SourceLinkContentService::load(SourceItem item, bool forceRefresh)
{
    const auto url = normalizePreviewableSourceUrl(item);
    if (!url)
        throw StateError(QStringLiteral("Only http/https links can be previewed inline."));
    if (!forceRefresh) {
        if (auto cached = cachedSnapshotFor(item))
            co_return *cached;
    }
    // Taken before the request and used for success and failure alike, so the stored time is when
    // the attempt began.
    const Instant fetchedAt = clock_->now();
    std::exception_ptr failure;
    try {
        // Awaited inside the try, so that a failed write of the extracted text is caught here too,
        // not only a failed request or a refused answer.
        co_return co_await fetch(item, *url, fetchedAt);
    } catch (...) {
        // A handler cannot contain co_await, so the exception is kept and the failure recorded
        // after the block. It is rethrown only when that write is done.
        failure = std::current_exception();
    }
    auto record = repo_->cacheExtractedLinkFailure(item.id, *url, describeException(failure), fetchedAt);
    co_await record;
    std::rethrow_exception(failure);
}

Task<SourceLinkContentSnapshot> SourceLinkContentService::fetch(SourceItem item, QString url, Instant fetchedAt)
{
    HttpRequest request(QStringLiteral("GET"), QUrl(url, QUrl::StrictMode), {{QStringLiteral("accept"), kAccept}});
    request.maxBodyBytes = bodyCap_;
    request.totalTimeout = fetchTimeLimit_;
    auto send = client_->send(std::move(request));
    const HttpResponse response = co_await send;
    const int status = response.statusCode();
    // Only the 2xx range goes on: 204 passes, 304 does not. The body is discarded unread.
    if (status < 200 || status > 299) {
        response.discard();
        throw StateError(QStringLiteral("Fetch failed: HTTP %1").arg(status));
    }
    // Judged by the head alone, so a refused answer is never downloaded.
    const std::optional<QString> header = response.headers().value(QStringLiteral("content-type"));
    const QString type = linkContentType(header);
    const bool html = isHtml(type);
    // HTML is tested first because the plain text test would accept it as well. An empty type
    // passes neither and is reported as unknown.
    if (!html && !isPlainText(type)) {
        response.discard();
        throw StateError(QStringLiteral("Inline preview supports HTML/text links only. Received %1.")
                             .arg(type.isEmpty() ? QStringLiteral("unknown content type") : type));
    }
    auto read = response.body();
    const QByteArray bytes = co_await read;
    const std::optional<QString> title = item.title;
    // The patterns over a few MB of markup take long enough to stall the page.
    auto extraction = QtConcurrent::run([bytes, header, title, url, html] {
        const QString body = decodeLinkBody(bytes, header);
        return html ? extractReadableHtmlContent(body, title, url) : extractPlainTextContent(body, title, url);
    });
    const ExtractedLinkContent extracted = co_await extraction;
    auto store = repo_->cacheExtractedLinkContent(
        item.id, url, extracted.title, extracted.summary, extracted.content, fetchedAt);
    // The snapshot is returned only after the store has finished, so an item reread afterwards can
    // already serve it from the cache.
    co_await store;
    co_return SourceLinkContentSnapshot{extracted.title, extracted.summary, extracted.content, fetchedAt, false};
}

const Provider<std::shared_ptr<SourceLinkContentService>> sourceLinkContentServiceProvider(
    QStringLiteral("sourceLinkContentServiceProvider"), [](Ref& ref) {
        // The clock, the body cap and the time limit are left to the constructor's defaults.
        return std::make_shared<SourceLinkContentService>(
            ref.watch(sourceRepoProvider), std::shared_ptr<HttpClient>(ref.watch(rawHttpClientProvider)));
    });

} // namespace corvanta
