/*
 * Runs the image search service against local fake servers and checks what it sends to five
 * libraries and how it reads their differing answers. A query and a provider go in, and JSON
 * entries come out as one common hit type, with unusable entries left out or, in one case, failing
 * the search. All five API hosts point at one fake server, which tells the libraries apart by
 * path, while a second server plays a foreign origin. Tests register an answer before the search
 * that needs it and then inspect the recorded requests. One test passes failures through the
 * search controller to check the wording shown.
 */
#include "writing/public_image_search_service.h"

#include "writing/public_image_search_controller.h"

#include "writing_service_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;
using P = PublicImageSearchProvider;

namespace public_image_search_service_test {

class PublicImageSearchTest : public ::testing::Test {
protected:
    PublicImageSearchHosts hostsAt(const QString& origin)
    {
        PublicImageSearchHosts h;
        h.gettyApi = h.openverseApi = h.wikimediaApi = h.unsplashApi = h.pexelsApi = origin;
        return h;
    }
    // Keys left out stay empty, which the service treats as not configured. The hosts are fixed at
    // construction, so a test that needs another origin builds its own service.
    PublicImageSearchService make(QString unsplash = {}, QString pexels = {})
    {
        return PublicImageSearchService(client, nullptr, unsplash, pexels, hostsAt(libs.origin()));
    }
    // Blocks until the task is done. An exception from the search comes out of this call, which
    // the try blocks in the tests rely on.
    std::vector<PublicImageSearchResult> search(PublicImageSearchService& s, P p, const QString& q)
    {
        return await(s.searchImages(p, q));
    }

    FakeBackend libs{QString()};
    // Plays a host outside the libraries, to show what a request to a foreign origin carries.
    FakeBackend elsewhere{QString()};
    // Has to be declared before the client, whose initialiser takes it; members are initialised in
    // the order of their declarations.
    std::shared_ptr<RecordingNetworkLog> log = std::make_shared<RecordingNetworkLog>();
    std::shared_ptr<NetworkLoggingClient> client =
        std::make_shared<NetworkLoggingClient>(std::chrono::milliseconds(5000), log);
};

TEST_F(PublicImageSearchTest, BlankQueriesAndMissingKeysSendNothing)
{
    auto service = make();
    // The blank check comes before the key check: Unsplash and Pexels have no key here, yet they
    // answer with an empty list and do not throw.
    for (P p : publicImageSearchProviders())
        EXPECT_TRUE(search(service, p, QStringLiteral("   ")).empty());
    for (const auto& [p, message] : std::vector<std::pair<P, QString>>{
             {P::unsplash,
                 "Unsplash access key not configured. Add unsplash_access_key to app_config.json or "
                 "UNSPLASH_ACCESS_KEY."},
             {P::pexels, "Pexels API key not configured. Add pexels_api_key to app_config.json or PEXELS_API_KEY."}}) {
        // With text to search for, the missing key becomes an exception that names both places
        // where it can be set.
        try {
            search(service, p, QStringLiteral("coffee"));
            ADD_FAILURE();
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    PublicImageSearchResult hit;
    hit.provider = P::unsplash;
    hit.trackingUrl = libs.origin() + QStringLiteral("/photos/1/download");
    // Without an Unsplash key the use is not reported, even though the hit has a tracking address
    // on the library's own origin.
    await(service.registerImageUse(hit));
    // Covers everything above: the blank searches, the missing keys and the unsent report.
    EXPECT_TRUE(libs.requests().empty());
}

TEST_F(PublicImageSearchTest, GettyKeepsOnlyDownloadableCollectionObjects)
{
    // An entry that passes all the filters; the copies below change a field or two of it. Its
    // description has three parts split by semicolons, and the creator is taken from the second,
    // up to the bracket with the dates.
    const Json good = {{"source_app", "museum_collection_pages"}, {"open_content", true}, {"download", true},
        {"url", "https://www.getty.edu/art/collection/object/103RBA"}, {"title", " Irises "},
        {"description", "Vincent van Gogh; Vincent van Gogh (Dutch, 1853 - 1890); oil"},
        {"thumbnail", {{"image_service", "https://media.getty.edu/iiif/image/abc"}}}};
    // Has a ready-made thumbnail address in place of the image service. That address has to be cut
    // back to its base, ending in "def", to build the full-size one, while the given address stays
    // the thumbnail.
    Json sized = good;
    sized["thumbnail"] = {{"url", "https://media.getty.edu/iiif/image/def/full/!400,400/0/default.jpg"}};
    sized["description"] = "Single part";
    Json noDownload = good;
    noDownload["download"] = false;
    // The address leads to a person page instead of an object page, and that alone rules the entry
    // out.
    Json notObject = good;
    notObject["url"] = "https://www.getty.edu/art/collection/person/1";
    // The bare 7 checks that an entry of the wrong kind is passed over and does not fail the whole
    // answer. Two of the five entries remain, in the order sent.
    libs.on(QStringLiteral("GET"), QStringLiteral("/search/api/search"),
        FakeResponse::json(200, {{"data", Json::array({good, sized, noDownload, notObject, 7})}}));

    auto service = make();
    // A raw "+" in a query string can be read as a space and a raw "&" starts a new parameter, so
    // the value arrives intact only if both are encoded. The outer spaces are trimmed before
    // sending.
    const auto hits = search(service, P::getty, QStringLiteral(" c++ & irises "));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].title, QStringLiteral("Irises"));
    EXPECT_EQ(hits[0].imageUrl, QStringLiteral("https://media.getty.edu/iiif/image/abc/full/full/0/default.jpg"));
    EXPECT_EQ(hits[0].creator, QStringLiteral("Vincent van Gogh"));
    EXPECT_EQ(hits[0].license, QStringLiteral("Getty Open Content"));
    EXPECT_EQ(hits[1].imageUrl, QStringLiteral("https://media.getty.edu/iiif/image/def/full/full/0/default.jpg"));
    EXPECT_EQ(
        hits[1].thumbnailUrl, QStringLiteral("https://media.getty.edu/iiif/image/def/full/!400,400/0/default.jpg"));
    // "Single part" has no second part to take a name from, so the creator stays unset rather than
    // holding the whole description.
    EXPECT_EQ(hits[1].creator, std::nullopt);
    // The parts are joined with bullets in the order title, creator, library, licence, and "by"
    // goes before the creator.
    EXPECT_EQ(hits[0].attributionLine(),
        QStringLiteral("Irises \u2022 by Vincent van Gogh \u2022 Getty \u2022 Getty Open Content"));

    const auto request = libs.requests().front();
    EXPECT_EQ(request.queryValue(QStringLiteral("q")), QStringLiteral("c++ & irises"));
    EXPECT_EQ(request.queryValue(QStringLiteral("size")), QStringLiteral("24"));
}

TEST_F(PublicImageSearchTest, OpenverseWikimediaAndPexelsAnswersBecomeHits)
{
    // The answer holds no page address, so the hit's page falls back to the image address. Licence
    // and version are joined, "by" and "4.0" giving "by 4.0". One of the two results becomes a
    // hit.
    libs.on(QStringLiteral("GET"), QStringLiteral("/v1/images/"),
        FakeResponse::json(200,
            {{"results",
                Json::array({{{"url", "https://o/i.jpg"}, {"title", "Skyline"}, {"license", "by"},
                                 {"license_version", "4.0"}, {"creator", "Ann"}},
                    {{"url", "https://o/j.jpg"}, {"title", ""}}})}}));
    // Pages come as an object keyed by id, not as a list. The second page has an empty imageinfo
    // list, so there is no image to show and it is dropped.
    libs.on(QStringLiteral("GET"), QStringLiteral("/w/api.php"),
        FakeResponse::json(200,
            {{"query",
                {{"pages",
                    {{"-2",
                         {{"title", "File:Sun_rise_over_sea.jpg"}, {"fullurl", "https://c/wiki/File:Sun"},
                             {"imageinfo",
                                 Json::array({{{"url", "https://c/sun.jpg"}, {"thumburl", "https://c/t.jpg"},
                                     {"extmetadata",
                                         {{"Artist", {{"value", "<a href=\"x\">Bo&amp;Co</a>&nbsp;Ltd"}}},
                                             {"LicenseShortName", {{"value", "CC BY-SA 4.0"}}}}}}})}}},
                        {"-1", {{"title", "File:No_info.jpg"}, {"imageinfo", Json::array()}}}}}}}}));
    // The photo has no title, so one is made from its page address: "green-leaf-plant-34567" loses
    // the closing number and its dashes become spaces.
    libs.on(QStringLiteral("GET"), QStringLiteral("/v1/search"),
        FakeResponse::json(200,
            {{"photos",
                Json::array({{{"url", "https://www.pexels.com/photo/green-leaf-plant-34567/"},
                    {"src", {{"large", "https://p/l.jpg"}, {"small", "https://p/s.jpg"}}}, {"photographer", "Kim"},
                    {"avg_color", "#AABBCC"}}})}}));

    auto service = make(QString(), QStringLiteral("pex-key"));
    const auto openverse = search(service, P::openverse, QStringLiteral("skyline"));
    ASSERT_EQ(openverse.size(), 1u);
    EXPECT_EQ(openverse[0].pageUrl, QStringLiteral("https://o/i.jpg"));
    EXPECT_EQ(openverse[0].license, QStringLiteral("by 4.0"));

    const auto wiki = search(service, P::wikimedia, QStringLiteral("sunrise"));
    ASSERT_EQ(wiki.size(), 1u);
    // The "File:" prefix goes and underscores become spaces, while the extension stays.
    EXPECT_EQ(wiki[0].title, QStringLiteral("Sun rise over sea.jpg"));
    // The artist arrives as HTML: the link tags are removed, "&amp;" becomes "&" and "&nbsp;" an
    // ordinary space.
    EXPECT_EQ(wiki[0].creator, QStringLiteral("Bo&Co Ltd"));
    EXPECT_EQ(wiki[0].pageUrl, QStringLiteral("https://c/wiki/File:Sun"));
    const auto wikiRequest = libs.requestsTo(QStringLiteral("GET"), QStringLiteral("/w/api.php")).front();
    // In the MediaWiki API the image addresses come from imageinfo and the page address from info,
    // so a hit needs both.
    EXPECT_EQ(wikiRequest.queryValue(QStringLiteral("prop")), QStringLiteral("imageinfo|info"));
    EXPECT_EQ(wikiRequest.queryValue(QStringLiteral("origin")), QStringLiteral("*"));

    const auto pexels = search(service, P::pexels, QStringLiteral("leaf"));
    ASSERT_EQ(pexels.size(), 1u);
    EXPECT_EQ(pexels[0].title, QStringLiteral("green leaf plant"));
    EXPECT_EQ(pexels[0].imageUrl, QStringLiteral("https://p/l.jpg"));
    EXPECT_EQ(pexels[0].thumbnailUrl, QStringLiteral("https://p/s.jpg"));
    const auto pexRequest = libs.requestsTo(QStringLiteral("GET"), QStringLiteral("/v1/search")).front();
    // Pexels gets the bare key, unlike Unsplash, where "Client-ID " goes in front.
    EXPECT_EQ(pexRequest.header(QStringLiteral("Authorization")), QStringLiteral("pex-key"));

    // Unset fields leave no stray bullets in the attribution; the library's name is what remains.
    PublicImageSearchResult bare;
    bare.provider = P::wikimedia;
    EXPECT_EQ(bare.attributionLine(), QStringLiteral("Wikimedia"));
}

TEST_F(PublicImageSearchTest, FailuresAndOddBodies)
{
    auto service = make(QStringLiteral("un-key"));
    // The message carries the library and the status; the error text in the body is not passed on.
    libs.on(QStringLiteral("GET"), QStringLiteral("/search/photos"), FakeResponse::json(403, {{"errors", "no"}}));
    try {
        search(service, P::unsplash, QStringLiteral("x"));
        ADD_FAILURE();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unsplash search failed (403)"));
    }
    // A list where an object is expected counts as no results, not as a failure.
    libs.on(QStringLiteral("GET"), QStringLiteral("/v1/images/"), FakeResponse::json(200, Json::array()));
    EXPECT_TRUE(search(service, P::openverse, QStringLiteral("x")).empty());
    // Registering the same path again replaces the earlier answer. A result whose address is a
    // number makes the whole search throw instead of being skipped, so the caller gets no partial
    // list.
    libs.on(QStringLiteral("GET"), QStringLiteral("/v1/images/"),
        FakeResponse::json(200, {{"results", Json::array({{{"url", 5}, {"title", "t"}}})}}));
    EXPECT_THROW(search(service, P::openverse, QStringLiteral("x")), FormatException);
}

TEST_F(PublicImageSearchTest, FailuresReachTheDialogInPlainWords)
{
    struct Case {
        const char* name;
        QString origin;
        QString error;
    };
    // Status 200 with HTML passes the status check and fails in parsing, so it needs wording of
    // its own.
    libs.on(QStringLiteral("GET"), QStringLiteral("/search/api/search"), FakeResponse::text(200, "<html>busy</html>"));
    const Case cases[] = {
        {"nothing listens", QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()),
            "Search failed: Could not reach the image library. Check your connection."},
        {"not JSON", libs.origin(), "Search failed: Getty sent an answer that could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublicImageSearchService service(client, nullptr, QString(), QString(), hostsAt(c.origin));
        // The controller passes the query first and the service takes the library first, so the
        // lambda swaps them. It holds the service by reference, which works because the service is
        // declared earlier and so destroyed later. No library is chosen here; the expected text
        // shows that Getty is the default.
        PublicImageSearchController dialog({[&service](QString q, P p) { return service.searchImages(p, q); }, {}});
        dialog.setQuery(QStringLiteral("harbour"));
        // The failure does not leave runSearch as an exception; it ends up as the error text.
        await(dialog.runSearch());
        EXPECT_EQ(dialog.errorText(), c.error);
    }
}

TEST_F(PublicImageSearchTest, TheUnsplashKeyGoesOnlyToTheLibrarysOwnApiOrigin)
{
    // The second entry has a string where the object of addresses belongs and is dropped without
    // failing the search. The first one's download_location points back to this fake server, so it
    // counts as the library's own origin when the use is reported later.
    libs.on(QStringLiteral("GET"), QStringLiteral("/search/photos"),
        FakeResponse::json(200,
            {{"results",
                Json::array({{{"urls", {{"regular", "https://u/r.jpg"}, {"small", "https://u/s.jpg"}}},
                                 {"links",
                                     {{"html", "https://u/p"},
                                         {"download_location", toStd(libs.origin() + "/photos/1/download")}}},
                                 {"user", {{"name", "Lee"}}}, {"alt_description", "desk"}},
                    {{"urls", "bad"}, {"links", Json::object()}, {"user", Json::object()}}})}}));
    auto service = make(QStringLiteral("un-key"));
    const auto hits = search(service, P::unsplash, QStringLiteral("desk"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].hotlinkOnly);
    // The entry has no title member, so alt_description supplies it.
    EXPECT_EQ(hits[0].title, QStringLiteral("desk"));
    const auto searchRequest = libs.requests().front();
    EXPECT_EQ(searchRequest.header(QStringLiteral("Authorization")), QStringLiteral("Client-ID un-key"));
    EXPECT_EQ(searchRequest.header(QStringLiteral("Accept-Version")), QStringLiteral("v1"));

    libs.on(QStringLiteral("GET"), QStringLiteral("/photos/1/download"), FakeResponse::json(200, Json::object()));
    // The hit comes straight from the search, so this also checks that download_location was
    // carried over as its tracking address.
    await(service.registerImageUse(hits[0]));
    const auto own = libs.requestsTo(QStringLiteral("GET"), QStringLiteral("/photos/1/download"));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].header(QStringLiteral("Authorization")), QStringLiteral("Client-ID un-key"));

    // A tracking address elsewhere is still reported, without the key.
    PublicImageSearchResult other = hits[0];
    other.trackingUrl = elsewhere.origin() + QStringLiteral("/track");
    // The same service and key are in use; what changes is the tracking address, which now has
    // another origin. No answer is set up there, as the recorded request is what matters.
    await(service.registerImageUse(other));
    const auto foreign = elsewhere.requests();
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_FALSE(foreign[0].header(QStringLiteral("Authorization")).has_value());

    // Failures are swallowed.
    other.trackingUrl = QStringLiteral("http://127.0.0.1:%1/t").arg(closedLoopbackPort());
    // Passes by not throwing: nothing listens on that port, and the await would pass an error on
    // to the test.
    await(service.registerImageUse(other));
}

TEST(PublicImageSearchPages, WebSearchPagesAndHelpers)
{
    // These are pages on the public sites for a person to open, and they do not depend on the API
    // hosts given to a service.
    EXPECT_EQ(searchPageUri(P::getty, QStringLiteral(" iris ")).toString(),
        QStringLiteral("https://www.getty.edu/art/collection/search?open_content=true&q=iris"));
    EXPECT_EQ(searchPageUri(P::openverse, QString()).toString(), QStringLiteral("https://openverse.org/search/image"));
    EXPECT_EQ(searchPageUri(P::wikimedia, QStringLiteral("sun")).toString(),
        QStringLiteral("https://commons.wikimedia.org/wiki/Special:MediaSearch?type=image&search=sun"));
    // The query is a path segment here, so its slash has to become "%2F" or it would split the
    // path. FullyEncoded is needed because a plain toString shows "%20" as a space.
    EXPECT_EQ(searchPageUri(P::unsplash, QStringLiteral("a/b c")).toString(QUrl::FullyEncoded),
        QStringLiteral("https://unsplash.com/s/photos/a%2Fb%20c"));
    // With the query in the path, an empty one would leave the last segment missing, so "photo"
    // takes its place.
    EXPECT_EQ(searchPageUri(P::unsplash, QString()).toString(), QStringLiteral("https://unsplash.com/s/photos/photo"));
    EXPECT_EQ(searchPageUri(P::pexels, QString()).toString(), QStringLiteral("https://www.pexels.com/search/photos/"));

    // Tags are removed, named and numeric entities are decoded, and a run of newlines and blanks
    // shrinks to one space.
    EXPECT_EQ(_stripHtml(QStringLiteral("<b>A</b>&quot;x&quot; &#039;y&#039;\n\n z")), QStringLiteral("A \"x\" 'y' z"));
    EXPECT_EQ(_titleFromPexelsPhotoUrl(QStringLiteral("https://www.pexels.com/")), QStringLiteral("Pexels photo"));
    // Once the number is taken off, "-12345" leaves no words, so the fixed title is used, as it is
    // for an address without a photo part.
    EXPECT_EQ(_titleFromPexelsPhotoUrl(QStringLiteral("https://www.pexels.com/photo/-12345/")),
        QStringLiteral("Pexels photo"));
    // Spaces around the name are trimmed but the leading comma stays, so punctuation is not
    // cleaned up.
    EXPECT_EQ(_parseGettyCreator(QStringLiteral("a; ,b (x)")), QStringLiteral(",b"));
}

} // namespace
