/*
 * Decides and words what the compose page says and does about covers, without loading, storing or
 * showing anything itself. The functions take plain values, posts or source items and answer
 * texts, flags or small request objects, which the controller and the image loader build on.
 * nonBlank and trimmedOr make a missing text and one of only spaces count the same. A version
 * keeps its location in one field, so coverVersionParts splits it before it is compared with the
 * post's two cover fields.
 */
#include "compose/compose_cover_rules.h"

#include "core/external_link.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "writing/cover_image_payload.h"
#include "writing/cover_image_service.h"
#include "writing/cover_rules.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvanta {

namespace {

// Answers the trimmed text, or none when nothing is left, so callers only test whether a value is
// there.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString t = trimText(*text);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QString trimmedOr(const std::optional<QString>& text)
{
    return trimText(text.value_or(QString()));
}

} // namespace

bool composeCoverImageUrlNeedsAuth(const QString& apiBaseUrl, const QString& imageUrl)
{
    return _needsAuth(apiBaseUrl, imageUrl);
}

HttpHeaders composeCoverImageAuthHeaders(const std::optional<QString>& accessToken)
{
    return coverAuthHeaders(accessToken);
}

QString composeCoverFailureMessage(int status, const std::optional<QString>& detail)
{
    const QString text = trimmedOr(detail);
    // A 413 gets a reason even without a detail: "Cover image failed: 413 (reference image payload
    // too large)". A 500 without one is just "Cover image failed: 500".
    if (status == 413)
        return QStringLiteral("Cover image failed: 413 (%1)")
            .arg(text.isEmpty() ? QStringLiteral("reference image payload too large") : text);
    if (text.isEmpty())
        return QStringLiteral("Cover image failed: %1").arg(status);
    // The text goes in last, so a percent mark inside it is not taken for a placeholder.
    return QStringLiteral("Cover image failed: %1 (%2)").arg(status).arg(text);
}

ComposeCoverRevisionRequest ComposeCoverRevisionRequest::of(
    const QString& base, const QString& instruction, const QString& negative)
{
    return {nonBlank(base), nonBlank(instruction), nonBlank(negative)};
}

bool isHttpImageAddress(const QString& text)
{
    const QUrl url(trimText(text), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // A relative text such as photo.png can parse as valid but has no scheme, so it is refused
    // here.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<ComposeCoverReferenceRequest> ComposeCoverReferenceRequest::of(
    const QString& address, const QString& instruction, const QString& negative)
{
    const QString trimmed = trimText(address);
    if (trimmed.isEmpty() || !isHttpImageAddress(trimmed))
        return std::nullopt;
    return ComposeCoverReferenceRequest{trimmed, nonBlank(instruction), nonBlank(negative)};
}

std::optional<QUrl> composeCoverOpenableUrl(const QString& imageUrl)
{
    return safeExternalWebUrl(trimText(imageUrl));
}

QString composeCoverVersionTitle(const QString& prefix, Instant at)
{
    return prefix + QLatin1Char(' ') + at.toIsoUtc();
}

std::optional<QString> generatedCoverVersionNote(
    const std::optional<QString>& noteText, const std::optional<QString>& model)
{
    if (const auto note = nonBlank(noteText))
        return note;
    if (const auto m = nonBlank(model))
        return QStringLiteral("model: ") + *m;
    return std::nullopt;
}

QString composeCoverGeneratedWithText(bool llmUsed, const std::optional<QString>& model)
{
    // The model is left out in this case even when one is given.
    if (!llmUsed)
        return QStringLiteral("Generated in backup mode");
    return QStringLiteral("Generated with ") + model.value_or(QStringLiteral("OpenAI image model"));
}

QString _sanitizeFilename(const QString& text)
{
    // A whole run of other characters becomes one hyphen, and letters outside a to z count as
    // other: " Hello, World! " gives hello-world. A title without any ASCII letter or digit ends
    // up empty and becomes cover-image.
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString out = trimText(text).toLower();
    out.replace(other, QStringLiteral("-"));
    while (out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("cover-image") : out;
}

QString _buildCoverImageExportFilename(const QString& extension, const std::optional<QString>& title, Instant at)
{
    QString stamp = at.toIsoUtc();
    // Windows does not allow colons in file names, and the only dot left is the one before the
    // extension: 09:30:12.345 becomes 09-30-12-345. The extension must be passed without its own
    // dot.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    return _sanitizeFilename(title.value_or(QStringLiteral("cover_image"))) + QLatin1Char('-') + stamp +
        QLatin1Char('.') + extension;
}

QString composeCoverSavedMessage(const QString& path)
{
    if (path.toLower().contains(QLatin1String("/downloads/")))
        return QStringLiteral("Saved cover image to Downloads: %1 (path copied)").arg(path);
    return QStringLiteral("Saved cover image: %1 (path copied)").arg(path);
}

QString _mimeTypeFromFilename(const QString& fileName)
{
    return mimeTypeFromFilename(fileName);
}

QString composePublicImageSearchKeywords(const QString& title)
{
    static const QStringList stopWords = {
        "a", "an", "and", "at", "for", "from", "how", "in", "into", "of", "on", "or", "the", "to", "with"};
    // Anything but ASCII letters and digits splits words: "How to Bake Bread in a Small Oven"
    // gives "Bake Bread Small Oven".
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    const QString trimmed = trimText(title);
    if (trimmed.isEmpty())
        return QString();
    QStringList kept;
    for (const QString& piece : trimmed.split(separators, Qt::SkipEmptyParts)) {
        if (piece.size() >= 3 && !stopWords.contains(piece.toLower()))
            kept.append(piece);
        // Words after the sixth kept one are dropped.
        if (kept.size() == 6)
            break;
    }
    // A title made only of short words and stop words, or written in another script, is searched
    // whole instead of as an empty text.
    return kept.isEmpty() ? trimmed : kept.join(QLatin1Char(' '));
}

QString _coverImageSizeLabel(const QString& size)
{
    if (size == QLatin1String("1024x1024"))
        return QStringLiteral("1:1 (1024x1024)");
    if (size == QLatin1String("1536x1024"))
        return QStringLiteral("Landscape (1536x1024)");
    if (size == QLatin1String("1024x1536"))
        return QStringLiteral("Portrait (1024x1536)");
    if (size == QLatin1String("auto"))
        return QStringLiteral("Auto");
    return size;
}

QStringList composeCoverImageSizes()
{
    return {
        QStringLiteral("1024x1024"), QStringLiteral("1536x1024"), QStringLiteral("1024x1536"), QStringLiteral("auto")};
}

CoverVersionParts coverVersionParts(const SourceItem& item)
{
    const QString location = trimmedOr(item.url);
    if (location.isEmpty())
        return {};
    // At most one part is ever set, and none for a blank location; callers rely on this to tell
    // the two kinds apart.
    if (isImageDataUri(location))
        return {location, std::nullopt};
    return {std::nullopt, location};
}

bool isGeneratedCoverVersion(const SourceItem& item)
{
    // One matching tag is enough, whatever its case or outer spaces.
    return std::any_of(item.tags.begin(), item.tags.end(),
        [](const QString& tag) { return trimText(tag).toLower() == cover_version::kGenerated; });
}

bool _isSelectedCoverVersion(const Post& post, const SourceItem& item)
{
    const CoverVersionParts parts = coverVersionParts(item);
    // Each kind of location is compared only with the post's field of that kind, as exact text
    // after trimming. An item without a location is never the selected one, even when the post has
    // no cover either.
    if (parts.dataUri)
        return *parts.dataUri == trimmedOr(post.coverImageDataUri);
    if (parts.address)
        return *parts.address == trimmedOr(post.coverImageUrl);
    return false;
}

QString coverVersionLabel(const Post& post, const SourceItem& item, int position)
{
    return _isSelectedCoverVersion(post, item) ? QStringLiteral("ACTIVE") : QStringLiteral("V%1").arg(position + 1);
}

bool composePostHasCover(const Post& post)
{
    // The flag alone counts as a cover, even with both texts blank.
    return post.coverImageDataLeftOut || !trimmedOr(post.coverImageDataUri).isEmpty() ||
        !trimmedOr(post.coverImageUrl).isEmpty();
}

QString composeCoverCardText(const Post& post)
{
    // The prompt comes first, even for a post that has no cover yet.
    const QString prompt = trimmedOr(post.coverImagePrompt);
    if (!prompt.isEmpty())
        return prompt;
    if (composePostHasCover(post))
        return QStringLiteral("Cover image set. You can revise, replace, or clear it.");
    return QStringLiteral("No cover image selected yet. Upload local, use URL, search Getty/public libraries, or "
                          "generate from URL.");
}

} // namespace corvanta
