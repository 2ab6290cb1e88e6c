#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvanta {

// A page's readable preview; limits in UTF-16 units, an over-long text cut and given "...".
struct ExtractedLinkContent {
    QString title;
    QString summary;
    QString content;
    bool operator==(const ExtractedLinkContent&) const = default;
};

inline constexpr int kLinkTitleLimit = 240;
inline constexpr int kLinkSummaryLimit = 600;
inline constexpr int kLinkContentLimit = 24000;

// Pattern-based text extraction (no parser, nothing of the page runs). Pure and thread-safe.
ExtractedLinkContent extractReadableHtmlContent(
    const QString& html, const std::optional<QString>& itemTitle, const QString& url);
ExtractedLinkContent extractPlainTextContent(
    const QString& text, const std::optional<QString>& itemTitle, const QString& url);

// The steps of the extractions, each as the extractions use it.
QString decodeHtmlEntities(QString s);
QString normalizeTextBlock(const QString& s);
std::optional<QString> normalizeInlineText(const std::optional<QString>& s);
QString truncateText(const QString& s, int max);
std::optional<QString> hostLabel(const QString& url);
QString buildSummary(const QString& text, const std::optional<QString>& preferred);
std::optional<QString> extractHtmlTitle(const QString& html);
std::optional<QString> extractMetaContent(const QString& html, const QStringList& keys);
QString extractArticleHtml(const QString& html);
QString cleanHtmlToText(const QString& html);

// The media type of a content-type header: before ";", trimmed, lower-cased.
QString linkContentType(const std::optional<QString>& header);
// By the header's charset: Latin-1 or US-ASCII strictly (lenient UTF-8 when that fails),
// anything else as lenient UTF-8.
QString decodeLinkBody(const QByteArray& bytes, const std::optional<QString>& contentTypeHeader);

} // namespace corvanta
