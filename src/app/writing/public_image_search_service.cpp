/*
 * Searches five public image libraries over HTTP and turns their differing JSON into one common
 * kind of result. searchImages trims the query, times and logs the work and leaves the rest to
 * run, which builds the address and headers, sends the request, checks the answer and hands it to
 * the library's parser. The parsers skip entries that lack what a result needs instead of failing
 * the whole search. The URL builder used for requests also makes the libraries' web search pages.
 * A separate call reports the use of an image; its request failures are logged and swallowed,
 * while search failures are logged and rethrown.
 */
#include "writing/public_image_search_service.h"

#include "core/exception.h"
#include "core/json.h"
#include "core/text.h"
#include "data/network/http_client.h"
#include "logging/app_logger.h"
#include "writing/backend_answer.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <utility>

namespace corvanta {

namespace {

using Results = std::vector<PublicImageSearchResult>;
using Params = std::vector<std::pair<QString, QString>>;

// Keys and values are encoded one by one before the separators are added, so an & or = typed by
// the user cannot start another parameter: q with the value "a&b c" becomes q=a%26b%20c. The order
// of the parameters is kept.
QString encodeQuery(const Params& params)
{
    QStringList parts;
    for (const auto& [key, value] : params)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join(QLatin1Char('&'));
}

// encodedPath must begin with a slash and be percent-encoded already, since the joined text is
// parsed as encoded and is not escaped again here. Slashes at the end of the base are dropped, so
// a base ending in "//" joined with "/v1/search" has a single slash between them. Strict parsing
// yields an invalid QUrl for malformed text instead of repairing it.
QUrl endpoint(const QString& base, const QString& encodedPath, const Params& params = {})
{
    QString text = trimText(base);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    text += encodedPath;
    if (!params.empty())
        text += QLatin1Char('?') + encodeQuery(params);
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

// A parent that is not an object and a field without a value both give an empty string, so the
// parsers need only one isEmpty() test per field.
QString trimmedText(const Json& object, const char* key)
{
    if (!object.is_object())
        return QString();
    return trimText(optionalTextField(object, key).value_or(QString()));
}

// Lets optional result fields hold either real text or nothing, never an empty string.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Only a JSON boolean counts: the text "true" or the number 1 gives false. The type is checked
// before get<bool>() reads the value.
bool isTrue(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Null stands for both a missing member and one of another type. The pointer leads into `object`,
// so it is valid only while that JSON lives.
const Json* arrayMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return (it != object.end() && it->is_array()) ? &*it : nullptr;
}

// Falls back to one shared empty object, so lookups can be chained without null tests, as
// parseWikimedia does with "query" and "pages". Otherwise the reference points into the argument,
// which must outlive it.
const Json& objectMember(const Json& object, const char* key)
{
    static const Json empty = Json::object();
    const auto it = object.find(key);
    return (it != object.end() && it->is_object()) ? *it : empty;
}

// Guards the entry["..."] reads in the parsers: on a const object that operator needs the key to
// exist, as it cannot insert one.
bool hasObject(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_object();
}

// The first text that is not empty wins, so callers list their candidates in order of preference.
QString coalesce(std::initializer_list<QString> texts)
{
    for (const QString& t : texts)
        if (!t.isEmpty())
            return t;
    return QString();
}

// Tries the sources in order: the thumbnail's image service, the thumbnail's address, then the
// entry's own image. The service is only a base address, so an IIIF request for the whole picture
// at full size, unrotated, as JPEG is appended. The other two may already carry a size, which
// _expandGettyIiifUrl rewrites. With no source at all, parseGetty skips the entry.
std::optional<QString> buildGettyImageUrl(const Json& entry)
{
    if (hasObject(entry, "thumbnail")) {
        const Json& thumbnail = entry["thumbnail"];
        const QString service = trimmedText(thumbnail, "image_service");
        if (!service.isEmpty())
            return service + QStringLiteral("/full/full/0/default.jpg");
        const QString url = trimmedText(thumbnail, "url");
        if (!url.isEmpty())
            return _expandGettyIiifUrl(url);
    }
    const QString image = trimmedText(entry, "image");
    if (!image.isEmpty())
        return _expandGettyIiifUrl(image);
    return std::nullopt;
}

// Leaves the size part of the address as the answer gave it, unlike buildGettyImageUrl, so the
// preview does not ask for the full-size picture.
std::optional<QString> readGettyThumbnailUrl(const Json& entry)
{
    if (hasObject(entry, "thumbnail")) {
        if (const auto url = optionalTextField(entry["thumbnail"], "url"))
            return trimText(*url);
    }
    if (const auto image = optionalTextField(entry, "image"))
        return trimText(*image);
    return std::nullopt;
}

Results parseGetty(const Json& body)
{
    Results out;
    const Json* list = arrayMember(body, "data");
    if (!list)
        return out;
    for (const Json& entry : *list) {
        if (!entry.is_object())
            continue;
        // All three conditions must hold, and a missing flag counts as false. The license below is
        // a fixed text rather than a field of the answer, so loosening this test would put that
        // label on entries not marked as open content.
        if (optionalTextField(entry, "source_app").value_or(QString()) != QLatin1String("museum_collection_pages") ||
            !isTrue(entry, "open_content") || !isTrue(entry, "download"))
            continue;
        const QString page = trimmedText(entry, "url");
        // Keeps only entries whose address is that of a single collection object.
        if (!page.contains(QLatin1String("/art/collection/object/")))
            continue;
        PublicImageSearchResult r;
        r.provider = PublicImageSearchProvider::getty;
        r.title = trimmedText(entry, "title");
        r.imageUrl = buildGettyImageUrl(entry).value_or(QString());
        r.pageUrl = page;
        if (r.title.isEmpty() || r.imageUrl.isEmpty())
            continue;
        const QString description = trimmedText(entry, "description");
        // Getty's creator is not read from a field of its own but cut out of the description,
        // which also serves whole as the details.
        r.creator = _parseGettyCreator(description);
        r.thumbnailUrl = readGettyThumbnailUrl(entry);
        r.license = QStringLiteral("Getty Open Content");
        r.details = description;
        out.push_back(std::move(r));
    }
    return out;
}

Results parseOpenverse(const Json& body)
{
    Results out;
    const Json* list = arrayMember(body, "results");
    if (!list)
        return out;
    for (const Json& entry : *list) {
        if (!entry.is_object())
            continue;
        PublicImageSearchResult r;
        r.provider = PublicImageSearchProvider::openverse;
        r.imageUrl = trimmedText(entry, "url");
        const QString landing = trimmedText(entry, "foreign_landing_url");
        // Without a landing page the image address stands in, so the result still has something to
        // open and is not dropped by the test below.
        r.pageUrl = landing.isEmpty() ? r.imageUrl : landing;
        r.title = trimmedText(entry, "title");
        if (r.imageUrl.isEmpty() || r.pageUrl.isEmpty() || r.title.isEmpty())
            continue;
        const QString license = trimmedText(entry, "license");
        const QString version = trimmedText(entry, "license_version");
        // The version counts only beside a license: "by" with "2.0" gives "by 2.0", "by" alone
        // stays "by", and a version alone leaves the license unset.
        if (!license.isEmpty())
            r.license = version.isEmpty() ? license : license + QLatin1Char(' ') + version;
        r.thumbnailUrl = nonEmpty(trimmedText(entry, "thumbnail"));
        r.creator = nonEmpty(trimmedText(entry, "creator"));
        r.details = nonEmpty(trimmedText(entry, "creator_url"));
        out.push_back(std::move(r));
    }
    return out;
}

// Metadata entries wrap their text in an object under "value", so both levels are checked before
// reading. A missing entry or a value that is not a string gives an empty string. The text may
// contain markup, which the caller strips.
QString readWikimediaMetadataValue(const Json& metadata, const char* key)
{
    const auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_object())
        return QString();
    const auto value = it->find("value");
    if (value == it->end() || !value->is_string())
        return QString();
    return trimText(QString::fromStdString(value->get<std::string>()));
}

Results parseWikimedia(const Json& body)
{
    Results out;
    // The pages arrive as an object keyed per page, not as an array, so results follow the
    // iteration order of its keys. If either level is missing, the shared empty object makes the
    // loop run zero times.
    const Json& pages = objectMember(objectMember(body, "query"), "pages");
    for (const auto& [key, page] : pages.items()) {
        if (!page.is_object())
            continue;
        const Json* infos = arrayMember(page, "imageinfo");
        // Only the first image info is used; the empty() test must precede front(), which is
        // undefined on an empty array.
        if (!infos || infos->empty() || !infos->front().is_object())
            continue;
        const Json& info = infos->front();
        PublicImageSearchResult r;
        r.provider = PublicImageSearchProvider::wikimedia;
        r.imageUrl = trimmedText(info, "url");
        r.pageUrl = trimmedText(info, "descriptionurl");
        // The description page is preferred. The two fallbacks are read from the page object, not
        // from the image info, and are there because the request also asks for page info with its
        // addresses.
        if (r.pageUrl.isEmpty()) {
            if (const auto full = optionalTextField(page, "fullurl"))
                r.pageUrl = trimText(*full);
            else
                r.pageUrl = trimmedText(page, "canonicalurl");
        }
        const QString pageTitle = trimmedText(page, "title");
        if (r.imageUrl.isEmpty() || r.pageUrl.isEmpty() || pageTitle.isEmpty())
            continue;
        QString title = pageTitle;
        // Removes the five characters of "File:" and then turns underscores into spaces:
        // "File:Red_barn.jpg" becomes "Red barn.jpg". The file extension stays in the title.
        const qsizetype prefix = title.indexOf(QLatin1String("File:"));
        if (prefix >= 0)
            title.remove(prefix, 5);
        r.title = title.replace(QLatin1Char('_'), QLatin1Char(' '));
        const Json& metadata = objectMember(info, "extmetadata");
        // Markup is stripped before the emptiness test, so a value made of nothing but tags counts
        // as no creator or no license.
        r.creator = nonEmpty(_stripHtml(readWikimediaMetadataValue(metadata, "Artist")));
        r.license = nonEmpty(_stripHtml(readWikimediaMetadataValue(metadata, "LicenseShortName")));
        r.details = _stripHtml(readWikimediaMetadataValue(metadata, "ImageDescription"));
        r.thumbnailUrl = nonEmpty(trimmedText(info, "thumburl"));
        out.push_back(std::move(r));
    }
    return out;
}

Results parseUnsplash(const Json& body)
{
    Results out;
    const Json* list = arrayMember(body, "results");
    if (!list)
        return out;
    for (const Json& entry : *list) {
        // The three members are indexed directly further down, so an entry lacking one of them has
        // to be skipped here.
        if (!entry.is_object() || !hasObject(entry, "urls") || !hasObject(entry, "links") || !hasObject(entry, "user"))
            continue;
        const Json& urls = entry["urls"];
        const Json& links = entry["links"];
        PublicImageSearchResult r;
        r.provider = PublicImageSearchProvider::unsplash;
        r.imageUrl = coalesce({trimmedText(urls, "regular"), trimmedText(urls, "raw")});
        r.pageUrl = trimmedText(links, "html");
        if (r.imageUrl.isEmpty() || r.pageUrl.isEmpty())
            continue;
        const QString alt = trimmedText(entry, "alt_description");
        // The fixed last candidate means the title is never empty, which is why the test above
        // covers only the two addresses.
        r.title = coalesce({trimmedText(entry, "description"), alt, QStringLiteral("Unsplash photo")});
        r.thumbnailUrl = nonEmpty(trimmedText(urls, "small"));
        r.creator = nonEmpty(trimmedText(entry["user"], "name"));
        r.license = QStringLiteral("Unsplash");
        r.details = nonEmpty(alt);
        // Kept so that registerImageUse can request it once the image is used; no other parser
        // here fills it.
        r.trackingUrl = nonEmpty(trimmedText(links, "download_location"));
        r.hotlinkOnly = true;
        out.push_back(std::move(r));
    }
    return out;
}

Results parsePexels(const Json& body)
{
    Results out;
    const Json* list = arrayMember(body, "photos");
    if (!list)
        return out;
    for (const Json& entry : *list) {
        if (!entry.is_object() || !hasObject(entry, "src"))
            continue;
        const Json& src = entry["src"];
        PublicImageSearchResult r;
        r.provider = PublicImageSearchProvider::pexels;
        // A large rendition is preferred, and the original is taken only when the other three are
        // missing. The thumbnail has its own list, starting at medium and going down in size.
        r.imageUrl = coalesce({trimmedText(src, "large2x"), trimmedText(src, "large"), trimmedText(src, "medium"),
            trimmedText(src, "original")});
        r.thumbnailUrl =
            nonEmpty(coalesce({trimmedText(src, "medium"), trimmedText(src, "small"), trimmedText(src, "tiny")}));
        r.pageUrl = trimmedText(entry, "url");
        if (r.imageUrl.isEmpty() || r.pageUrl.isEmpty())
            continue;
        // The title comes from the page address, so this has to follow the test that the address
        // is not empty.
        r.title = _titleFromPexelsPhotoUrl(r.pageUrl);
        r.creator = nonEmpty(trimmedText(entry, "photographer"));
        r.license = QStringLiteral("Pexels");
        r.details = nonEmpty(trimmedText(entry, "avg_color"));
        out.push_back(std::move(r));
    }
    return out;
}

// Scheme, host and effective port must all agree. A missing port is filled in from the scheme, so
// an https address without a port matches the same host with :443, but not its http form on port
// 80. An empty host never matches, which keeps two blank or broken addresses from counting as
// equal.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& u) {
        const QString s = u.scheme().toLower();
        return u.port(s == QLatin1String("https") ? 443 : s == QLatin1String("http") ? 80 : -1);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
        a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b) && !a.host().isEmpty();
}

} // namespace

// The list is built once and lives until the program ends, so callers may keep the reference.
const std::vector<PublicImageSearchProvider>& publicImageSearchProviders()
{
    static const std::vector<PublicImageSearchProvider> all = {PublicImageSearchProvider::getty,
        PublicImageSearchProvider::openverse, PublicImageSearchProvider::wikimedia, PublicImageSearchProvider::unsplash,
        PublicImageSearchProvider::pexels};
    return all;
}

QString providerLabel(PublicImageSearchProvider provider)
{
    switch (provider) {
    case PublicImageSearchProvider::getty:
        return QStringLiteral("Getty");
    case PublicImageSearchProvider::openverse:
        return QStringLiteral("Openverse");
    case PublicImageSearchProvider::wikimedia:
        return QStringLiteral("Wikimedia");
    case PublicImageSearchProvider::unsplash:
        return QStringLiteral("Unsplash");
    case PublicImageSearchProvider::pexels:
        return QStringLiteral("Pexels");
    }
    return QString();
}

// Forms the last part of the log event names, such as "public_image_search.getty", so changing a
// label changes those names too.
QString providerName(PublicImageSearchProvider provider)
{
    return providerLabel(provider).toLower();
}

// Blank parts are left out together with their separator, while the library's label is always
// there. A full line reads "Irises • by A. Painter • Getty • Getty Open Content"; with only a
// title it is "Irises • Getty".
QString PublicImageSearchResult::attributionLine() const
{
    QStringList parts;
    const QString t = trimText(title);
    if (!t.isEmpty())
        parts << t;
    const QString c = trimText(creator.value_or(QString()));
    if (!c.isEmpty())
        parts << QStringLiteral("by ") + c;
    parts << providerLabel(provider);
    const QString l = trimText(license.value_or(QString()));
    if (!l.isEmpty())
        parts << l;
    return parts.join(QStringLiteral(" \u2022 "));
}

// Replaces an IIIF size of the "!width,height" form, which limits the picture to a box, with the
// full size: "/full/!200,200/0/default.jpg" becomes "/full/full/0/default.jpg". The match ends at
// the dot, so the file extension survives. An address without such a part comes back unchanged.
QString _expandGettyIiifUrl(const QString& url)
{
    static const QRegularExpression sized(QStringLiteral("/full/![^/]+/0/default\\."));
    QString out = url;
    const auto match = sized.match(out);
    if (match.hasMatch())
        out.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("/full/full/0/default."));
    return out;
}

// Takes the second non-blank part between semicolons as the creator: "Irises; A. Painter (Dutch,
// 1853 - 1890); 1889" gives "A. Painter". With fewer than two parts there is no creator.
std::optional<QString> _parseGettyCreator(const QString& description)
{
    QStringList parts;
    for (const QString& part : description.split(QLatin1Char(';'))) {
        const QString t = trimText(part);
        if (!t.isEmpty())
            parts << t;
    }
    if (parts.size() < 2)
        return std::nullopt;
    QString second = parts[1];
    const qsizetype paren = second.indexOf(QLatin1String(" ("));
    const qsizetype comma = second.indexOf(QLatin1Char(','));
    // The bracket is tried before the comma because the comma may sit inside it: cutting "A.
    // Painter (Dutch, 1853)" at the comma would leave "A. Painter (Dutch". A comma at position 0
    // is not cut at, since nothing would remain.
    if (paren > 0)
        second = second.left(paren);
    else if (comma > 0)
        second = second.left(comma);
    second = trimText(second);
    return second.isEmpty() ? std::nullopt : std::optional<QString>(second);
}

QString _stripHtml(const QString& html)
{
    if (html.isEmpty())
        return html;
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString out = html;
    // Tags become spaces rather than nothing so that words on either side stay apart: "one<br>two"
    // gives "one two". The extra spaces this leaves are collapsed by the last replacement, which
    // therefore has to come after the others.
    out.replace(tag, QStringLiteral(" "));
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    out.replace(QLatin1String("&#039;"), QLatin1String("'"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(space, QStringLiteral(" "));
    return trimText(out);
}

// Builds a title from the last non-blank part of the path: "/photo/red-old-barn-1234/" gives "red
// old barn". A path without parts, or one that leaves nothing, gives the fixed text, so the title
// is never empty.
QString _titleFromPexelsPhotoUrl(const QString& pageUrl)
{
    const QString fallback = QStringLiteral("Pexels photo");
    const QUrl url(pageUrl);
    QString segment;
    for (const QString& s : url.path().split(QLatin1Char('/')))
        if (!isBlank(s))
            segment = s;
    if (segment.isEmpty())
        return fallback;
    static const QRegularExpression number(QStringLiteral("-\\d+$"));
    // The trailing number must go before hyphens become spaces, because the pattern finds it by
    // its hyphen. A part that is only digits has none and is kept.
    segment.remove(number);
    segment.replace(QLatin1Char('-'), QLatin1Char(' '));
    segment = trimText(segment);
    return segment.isEmpty() ? fallback : segment;
}

// A blank query still leads to a usable page: libraries that take the query as a parameter simply
// omit it, while the two that carry it in the path get a general word instead.
QUrl searchPageUri(PublicImageSearchProvider provider, const QString& query, const PublicImageSearchHosts& hosts)
{
    const QString q = trimText(query);
    // Escapes slashes as well, so "a/b" becomes "a%2Fb" and stays one path segment. The result
    // goes into endpoint() as already encoded text.
    const auto segment = [&q](const QString& empty) {
        return q.isEmpty() ? empty : QString::fromLatin1(QUrl::toPercentEncoding(q));
    };
    switch (provider) {
    case PublicImageSearchProvider::getty: {
        Params params = {{QStringLiteral("open_content"), QStringLiteral("true")}};
        if (!q.isEmpty())
            params.emplace_back(QStringLiteral("q"), q);
        return endpoint(hosts.gettyWeb, QStringLiteral("/art/collection/search"), params);
    }
    case PublicImageSearchProvider::openverse:
        return endpoint(hosts.openverseWeb, QStringLiteral("/search/image"),
            q.isEmpty() ? Params{} : Params{{QStringLiteral("q"), q}});
    case PublicImageSearchProvider::wikimedia: {
        Params params = {{QStringLiteral("type"), QStringLiteral("image")}};
        if (!q.isEmpty())
            params.emplace_back(QStringLiteral("search"), q);
        return endpoint(hosts.wikimediaWeb, QStringLiteral("/wiki/Special:MediaSearch"), params);
    }
    case PublicImageSearchProvider::unsplash:
        return endpoint(hosts.unsplashWeb, QStringLiteral("/s/photos/") + segment(QStringLiteral("photo")));
    case PublicImageSearchProvider::pexels:
        return endpoint(
            hosts.pexelsWeb, QStringLiteral("/search/") + segment(QStringLiteral("photos")) + QLatin1Char('/'));
    }
    return QUrl();
}

// Keys are trimmed here so that one of only spaces counts as missing in the later isEmpty() tests.
// The client is used without a null test and must be set; the logger may be null, and being a
// plain pointer it is not owned and has to outlive the service.
PublicImageSearchService::PublicImageSearchService(std::shared_ptr<HttpClient> client, AppLogger* logger,
    QString unsplashAccessKey, QString pexelsApiKey, PublicImageSearchHosts hosts)
    : client_(std::move(client)), logger_(logger), unsplashKey_(trimText(unsplashAccessKey)),
      pexelsKey_(trimText(pexelsApiKey)), hosts_(std::move(hosts))
{}

Task<std::vector<PublicImageSearchResult>> PublicImageSearchService::searchImages(
    PublicImageSearchProvider provider, QString query)
{
    const QString q = trimText(query);
    // A blank query ends here with no hits, no request and no log entry.
    if (q.isEmpty())
        co_return Results{};
    QElapsedTimer timer;
    timer.start();
    try {
        auto search = run(provider, q);
        Results hits = co_await search;
        if (logger_) {
            Json fields = Json::object();
            fields["provider"] = jsonText(providerLabel(provider));
            fields["query"] = jsonText(q);
            fields["result_count"] = hits.size();
            fields["elapsed_ms"] = timer.elapsed();
            logger_->logInfo(QStringLiteral("public_image_search.completed"), fields);
        }
        co_return hits;
    } catch (...) {
        // The library is named in the event rather than in a field, unlike the entry for a
        // completed search.
        if (logger_) {
            Json fields = Json::object();
            fields["query"] = jsonText(q);
            logger_->logException(std::current_exception(),
                QStringLiteral("public_image_search.") + providerName(provider), QString(), fields);
        }
        // Rethrown unchanged so that the caller can tell a failure from a search without matches.
        throw;
    }
}

// The arguments are taken by value because a coroutine keeps its own copies across each wait,
// whereas a reference could outlive what it points to.
Task<std::vector<PublicImageSearchResult>> PublicImageSearchService::run(PublicImageSearchProvider provider, QString q)
{
    // Held as text because it goes straight into the query string; each library gets the same page
    // size under its own parameter name.
    const QString size = QStringLiteral("24");
    QUrl url;
    HttpHeaders headers;
    switch (provider) {
    case PublicImageSearchProvider::getty:
        url = endpoint(hosts_.gettyApi, QStringLiteral("/search/api/search"),
            {{QStringLiteral("q"), q}, {QStringLiteral("size"), size}});
        break;
    case PublicImageSearchProvider::openverse:
        url = endpoint(hosts_.openverseApi, QStringLiteral("/v1/images/"),
            {{QStringLiteral("q"), q}, {QStringLiteral("page_size"), size}});
        break;
    case PublicImageSearchProvider::wikimedia:
        // One request both finds the files and attaches their details. parseWikimedia relies on
        // these parameters: iiprop brings the address and the metadata, iiurlwidth the thumbnail
        // address, and inprop the page addresses used as fallbacks.
        url = endpoint(hosts_.wikimediaApi, QStringLiteral("/w/api.php"),
            {{QStringLiteral("action"), QStringLiteral("query")},
                {QStringLiteral("generator"), QStringLiteral("search")}, {QStringLiteral("gsrsearch"), q},
                {QStringLiteral("gsrnamespace"), QStringLiteral("6")}, {QStringLiteral("gsrlimit"), size},
                {QStringLiteral("prop"), QStringLiteral("imageinfo|info")},
                {QStringLiteral("iiprop"), QStringLiteral("url|extmetadata")},
                {QStringLiteral("inprop"), QStringLiteral("url")},
                {QStringLiteral("iiurlwidth"), QStringLiteral("960")},
                {QStringLiteral("format"), QStringLiteral("json")}, {QStringLiteral("origin"), QStringLiteral("*")}});
        break;
    case PublicImageSearchProvider::unsplash:
        // Checked before anything is sent, so a missing key ends in a message saying where to set
        // it instead of a refusal from the library.
        if (unsplashKey_.isEmpty())
            throw AppException(QStringLiteral("Unsplash access key not configured. Add unsplash_access_key to "
                                              "app_config.json or UNSPLASH_ACCESS_KEY."));
        url = endpoint(hosts_.unsplashApi, QStringLiteral("/search/photos"),
            {{QStringLiteral("query"), q}, {QStringLiteral("page"), QStringLiteral("1")},
                {QStringLiteral("per_page"), size}, {QStringLiteral("content_filter"), QStringLiteral("high")}});
        headers.set(QStringLiteral("Authorization"), QStringLiteral("Client-ID ") + unsplashKey_);
        headers.set(QStringLiteral("Accept-Version"), QStringLiteral("v1"));
        break;
    case PublicImageSearchProvider::pexels:
        if (pexelsKey_.isEmpty())
            throw AppException(QStringLiteral(
                "Pexels API key not configured. Add pexels_api_key to app_config.json or PEXELS_API_KEY."));
        url = endpoint(hosts_.pexelsApi, QStringLiteral("/v1/search"),
            {{QStringLiteral("query"), q}, {QStringLiteral("page"), QStringLiteral("1")},
                {QStringLiteral("per_page"), size}});
        // Pexels takes the bare key, without the "Client-ID " prefix that Unsplash expects.
        headers.set(QStringLiteral("Authorization"), pexelsKey_);
        headers.set(QStringLiteral("User-Agent"), QStringLiteral("corvanta/1.0"));
        break;
    }

    auto get = client_->get(url, headers);
    HttpResponse response = co_await get;
    auto read = readBackendAnswer(std::move(response));
    const BackendAnswer answer = co_await read;
    // The status is checked before parsing, so an error page that is not JSON is reported as, say,
    // "Getty search failed (503)" and not as an unreadable answer.
    if (!answer.succeeded())
        throw AppException(QStringLiteral("%1 search failed (%2)").arg(providerLabel(provider)).arg(answer.status));
    const std::optional<Json> parsed = tryParseJson(answer.text.toUtf8());
    if (!parsed)
        throw AppException(QStringLiteral("%1 sent an answer that could not be read").arg(providerLabel(provider)));
    const Json& body = *parsed;
    // Valid JSON of another shape, such as a bare array, counts as no hits rather than a failure.
    // The parsers can therefore take for granted that they get an object.
    if (!body.is_object())
        co_return Results{};
    switch (provider) {
    case PublicImageSearchProvider::getty:
        co_return parseGetty(body);
    case PublicImageSearchProvider::openverse:
        co_return parseOpenverse(body);
    case PublicImageSearchProvider::wikimedia:
        co_return parseWikimedia(body);
    case PublicImageSearchProvider::unsplash:
        co_return parseUnsplash(body);
    case PublicImageSearchProvider::pexels:
        co_return parsePexels(body);
    }
    co_return Results{};
}

// Does nothing for results without a tracking address, so callers can pass a result from any
// library. The result is taken by value, as it is still needed after the wait.
Task<void> PublicImageSearchService::registerImageUse(PublicImageSearchResult result)
{
    const QString tracking = trimText(result.trackingUrl.value_or(QString()));
    if (tracking.isEmpty())
        co_return;
    const QUrl url(tracking, QUrl::StrictMode);
    // Strict parsing alone still accepts relative addresses, so scheme and host are required
    // separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        co_return;
    HttpHeaders headers;
    if (result.provider == PublicImageSearchProvider::unsplash) {
        // Without a key no report is sent for an Unsplash image.
        if (unsplashKey_.isEmpty())
            co_return;
        // The key goes only to the library's own API origin (https as configured); a tracking
        // address from an answer must not carry it anywhere else.
        if (sameOrigin(url, QUrl(trimText(hosts_.unsplashApi)))) {
            headers.set(QStringLiteral("Authorization"), QStringLiteral("Client-ID ") + unsplashKey_);
            headers.set(QStringLiteral("Accept-Version"), QStringLiteral("v1"));
        }
    }
    try {
        auto get = client_->get(url, headers);
        HttpResponse response = co_await get;
        // Neither body nor status matters here: an answer that reports an error is dropped like
        // any other.
        response.discard();
    } catch (...) {
        // Not rethrown, so a failed report does not stop the caller from using the image.
        if (logger_) {
            Json fields = Json::object();
            fields["tracking_url"] = jsonText(tracking);
            logger_->logException(std::current_exception(),
                QStringLiteral("public_image_search.register_use.") + providerName(result.provider), QString(), fields);
        }
    }
}

} // namespace corvanta
