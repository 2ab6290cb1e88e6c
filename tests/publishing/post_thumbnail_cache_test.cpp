/*
 * Puts a thumbnail cache through covers held by the post, covers the posts list leaves out and
 * covers that cannot be read, using the fixture's fake backend and database. A lookup answers at
 * once, possibly with a loading state, so the tests ask again through `settled` until the state is
 * final. The signal count and the backend's request log then show whether a repeated lookup did
 * any new work.
 */
#include "publishing/post_thumbnail_cache.h"

#include "data/repos/post_repo.h"
#include "data/repos/stream_providers.h"
#include "publish_pages_fixture.h"

#include <QBuffer>
#include <QSignalSpy>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// PNG is lossless and RGB32 has no transparency, so a test can later compare a pixel with exactly
// the colour passed in here.
QByteArray pngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

Post postWithCover(const char* id, std::optional<QString> dataUri, std::optional<QString> url)
{
    Post post;
    post.id = QString::fromLatin1(id);
    post.coverImageDataUri = std::move(dataUri);
    post.coverImageUrl = std::move(url);
    return post;
}

class PostThumbnailCacheTest : public PublishPagesTest {
protected:
    // The predicate stores each answer in `now`, so the thumbnail returned is the one that ended
    // the wait. Should the wait run out, `now` still says loading and the caller's comparison of
    // states fails.
    PostThumbnailCache::Thumbnail settled(PostThumbnailCache& cache, const Post& post)
    {
        auto now = cache.thumbnail(post);
        waitUntil([&] { return (now = cache.thumbnail(post)).state != PostThumbnailCache::State::loading; });
        return now;
    }
};

} // namespace

TEST_F(PostThumbnailCacheTest, CoversBecomeThumbnailsOnceAndAgainWhenTheyChange)
{
    const QByteArray png = pngBytes(QSize(80, 40), Qt::red);
    backend.disableBearerCheck(); // a cover address outside the backend's covers goes out without a token
    backend.on(QStringLiteral("GET"), QStringLiteral("/img/cover.png"),
        FakeResponse::text(200, png, QStringLiteral("image/png")));
    const QString dataPng = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QString url = backend.baseUrl() + QStringLiteral("/img/cover.png");
    // No response is registered for this path, so its request fails and the cover ends as the
    // icon.
    const QString missing = backend.baseUrl() + QStringLiteral("/img/missing.png");
    using State = PostThumbnailCache::State;
    // A cover that exists but cannot be shown, such as a failed address or an SVG, gives the icon.
    // An address of blanks counts as no cover and gives none.
    const struct {
        const char* name;
        Post post;
        State state;
    } cases[] = {
        {"data URI", postWithCover("a", dataPng, std::nullopt), State::image},
        {"address", postWithCover("b", std::nullopt, url), State::image},
        {"address that fails", postWithCover("c", std::nullopt, missing), State::icon},
        {"SVG data URI", postWithCover("d", QStringLiteral("data:image/svg+xml;base64,PHN2Zz48L3N2Zz4="), std::nullopt),
            State::icon},
        {"no cover", postWithCover("e", std::nullopt, QStringLiteral("  ")), State::none},
    };
    PostThumbnailCache cache(ref(), QSize(56, 56));
    for (const auto& c : cases) {
        const auto thumbnail = settled(cache, c.post);
        EXPECT_EQ(thumbnail.state, c.state) << c.name;
        if (c.state == State::image) {
            // The source is 80x40, so merely fitting it would give 56x28; a full square shows that
            // the sides were cropped.
            EXPECT_EQ(thumbnail.image.size(), QSize(56, 56)) << c.name; // cut to the box
        }
    }

    // Asked again while the cover is unchanged: no second request.
    QSignalSpy loaded(&cache, &PostThumbnailCache::loaded);
    EXPECT_EQ(cache.thumbnail(cases[1].post).state, State::image);
    EXPECT_EQ(backend.requestsTo(QStringLiteral("GET"), QStringLiteral("/img/cover.png")).size(), 1u);
    // The spy was attached after the table had settled, so zero means the repeated lookup
    // announced nothing.
    EXPECT_EQ(loaded.count(), 0);

    // A changed cover loads anew.
    const Post moved = postWithCover("b", std::nullopt, missing);
    // The post keeps its id "b" and only the address differs, so the image held for the old
    // address must not be returned here.
    EXPECT_EQ(cache.thumbnail(moved).state, State::loading);
    EXPECT_EQ(settled(cache, moved).state, State::icon);
    // The signal is sent for a load that ends in failure too, and polling while it runs adds no
    // further ones.
    EXPECT_EQ(loaded.count(), 1);
}

// The history page paints posts of the posts list, which leaves their cover data out: the
// cache reads the cover of that one post when it is first asked for, and again after the post
// changed.
TEST_F(PostThumbnailCacheTest, ACoverTheListLeftOutIsReadWhenItsThumbnailIsAskedFor)
{
    auto dataUri = [](QColor color) {
        return QStringLiteral("data:image/png;base64,") +
            QString::fromLatin1(pngBytes(QSize(300, 200), color).toBase64());
    };
    auto clock = std::make_shared<ManualClock>(Instant::fromSeconds(kNow));
    // The repo writes to the same database that the providers read, which is how its changes reach
    // the posts stream.
    const auto posts = std::make_shared<PostRepo>(*ref().read(appDatabaseProvider), clock);
    const QString id = await(posts->createPost({.title = QStringLiteral("Harbour")}));
    await(posts->updatePostCover(id, std::nullopt, dataUri(Qt::red), std::nullopt));
    // Waits for a list that already shows the given title, so a list sent before an update is not
    // taken for the new one. It also insists that the cover data is left out, as otherwise the
    // cache would have nothing to read.
    auto listed = [&](const QString& title) {
        return waitForData<std::vector<Post>>(postsStreamProvider, [&](const auto& l) {
            return l.size() == 1 && l.front().title == title && l.front().coverImageDataLeftOut;
        }).front();
    };
    PostThumbnailCache cache(ref(), QSize(56, 56));
    const auto red = settled(cache, listed(QStringLiteral("Harbour")));
    ASSERT_EQ(red.state, PostThumbnailCache::State::image);
    // The listed post carries no cover bytes, so a red centre pixel proves that they were read
    // from the database.
    EXPECT_EQ(red.image.pixelColor(28, 28), QColor(Qt::red));

    // The list tells a change by the post's time of change, which is kept to the second.
    clock->advanceSeconds(1);
    await(posts->updatePostCover(id, std::nullopt, dataUri(Qt::blue), std::nullopt));
    // The new title is what `listed` waits for. The cover is stored first, so it is already blue
    // when that title appears.
    await(posts->updatePost(id, {.title = QStringLiteral("Harbour at night"), .contentType = QStringLiteral("post")}));
    const auto blue = settled(cache, listed(QStringLiteral("Harbour at night")));
    ASSERT_EQ(blue.state, PostThumbnailCache::State::image);
    EXPECT_EQ(blue.image.pixelColor(28, 28), QColor(Qt::blue));
}

// A cover that cannot be read shows the plain icon instead of loading for good.
TEST_F(PostThumbnailCacheTest, ACoverThatCannotBeReadShowsTheIcon)
{
    Post listed;
    listed.id = QStringLiteral("p1");
    listed.coverImageDataLeftOut = true;
    // With the table renamed, the cache's query for the cover fails. This has to happen before the
    // first lookup.
    await(db().customStatement(QStringLiteral("ALTER TABLE posts RENAME TO posts_elsewhere")));
    PostThumbnailCache cache(ref(), QSize(56, 56));
    EXPECT_EQ(settled(cache, listed).state, PostThumbnailCache::State::icon);
    // The report may arrive later than the icon, so it is waited for instead of being compared at
    // once.
    EXPECT_TRUE(waitUntil([&] { return boundaryErrors == 1; })) << "the failure still reaches the log";
}
