// Pulled rows against local rows whose covers and images are large: the pull leaves such
// values in the database when it reads the local rows, so every comparison with them, and every
// value kept from them, must come out as if they had been read whole.
#include "data/db/app_database.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::TempDatabase;

constexpr std::int64_t kNoon = 1'709'294'400; // 2024-03-01T12:00:00Z

// Image data of `bytes` characters that differs along its length, as real data does.
QString imageData(int bytes, char last = 'A')
{
    QString data = QStringLiteral("data:image/png;base64,");
    for (int i = 0; data.size() < bytes - 1; ++i)
        data += QChar(u"QRSTUVWXYZabcdef0123456789+/"[i % 28]);
    return data + QLatin1Char(last);
}

class PullLargeValuesTest : public ::testing::Test {
protected:
    // The tables the page's transaction wrote to.
    QSet<QString> apply(TempDatabase& db, const QString& table, const Json& row)
    {
        PulledPage page;
        page.upserts[table] = {row};
        return await(db->transaction([&](DbTx& tx) {
            applyPulledPage(tx, page, state, clock);
            return tx.writtenTables();
        }));
    }

    ManualClock clock{Instant::fromSeconds(kNoon + 600)};
    SyncRunState state;
};

// The local post holds a 20 KB cover (far beyond what the pull reads with a row); each pulled
// version of it is applied to a database of its own.
TEST_F(PullLargeValuesTest, ALargeCoverIsComparedAndKeptWhole)
{
    const QString cover = imageData(20000);
    const QString sameLength = imageData(20000, 'B');
    struct Case {
        const char* name;
        const char* localStatus;
        std::int64_t localUpdated;
        std::function<void(Json&)> change; // what the pulled row differs in
        bool written;
        QString storedCover;
        const char* storedTitle;
        bool conflict;
    };
    const std::vector<Case> cases = {
        {"pushed without its cover and back", "clean", kNoon - 60, [](Json& r) { r.erase("cover_image_data_uri"); },
            false, cover, "Post", false},
        {"the same cover", "clean", kNoon - 60, [](Json&) {}, false, cover, "Post", false},
        {"another cover of the same length", "clean", kNoon - 60,
            [&](Json& r) { r["cover_image_data_uri"] = toStd(sameLength); }, true, sameLength, "Post", false},
        {"another cover one byte longer", "clean", kNoon - 60,
            [&](Json& r) { r["cover_image_data_uri"] = toStd(cover + QLatin1Char('A')); }, true,
            cover + QLatin1Char('A'), "Post", false},
        {"renamed, cover left out", "clean", kNoon - 60,
            [](Json& r) {
                r.erase("cover_image_data_uri");
                r["title"] = "Renamed";
            },
            true, cover, "Renamed", false},
        {"cover cleared by a device without it", "clean", kNoon - 60,
            [](Json& r) {
                r["cover_image_data_uri"] = nullptr;
                r["cover_image_url"] = nullptr;
            },
            false, cover, "Post", false},
        // The kept local version is only stamped anew.
        {"newer local edit, other cover of the same length", "dirty", kNoon + 60,
            [&](Json& r) { r["cover_image_data_uri"] = toStd(sameLength); }, true, cover, "Post", true},
        {"newer local edit, the same cover", "dirty", kNoon + 60, [](Json&) {}, false, cover, "Post", false},
    };
    for (const Case& c : cases) {
        TempDatabase db;
        state = SyncRunState();
        auto local = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Post"));
        local.coverImageDataUri = std::optional<QString>(cover);
        local.coverImageUrl = std::optional<QString>(QStringLiteral("https://cdn.example/p1.png"));
        local.coverImagePrompt = std::optional<QString>(QStringLiteral("A lake"));
        local.createdAt = Instant::fromSeconds(kNoon - 86400);
        local.updatedAt = Instant::fromSeconds(c.localUpdated);
        local.syncStatus = QString::fromLatin1(c.localStatus);
        await(db->insert(local));

        Json row = Json{{"id", "p1"}, {"title", "Post"}, {"cover_image_url", "https://cdn.example/p1.png"},
            {"cover_image_data_uri", toStd(cover)}, {"cover_image_prompt", "A lake"},
            {"created_at", "2024-02-29T12:00:00Z"}, {"updated_at", "2024-03-01T11:59:00Z"}};
        c.change(row);
        const QSet<QString> written = apply(db, QStringLiteral("posts"), row);

        EXPECT_EQ(written.contains(QStringLiteral("posts")), c.written) << c.name;
        const auto post = await(db->selectSingleOrNull<Post>(Query(Where::eq(QStringLiteral("id"), QStringLiteral("p1")))));
        ASSERT_TRUE(post) << c.name;
        EXPECT_TRUE(post->coverImageDataUri == c.storedCover) << c.name << ": a cover of "
                                                              << post->coverImageDataUri.value_or(QString()).size();
        EXPECT_EQ(post->coverImageUrl, QStringLiteral("https://cdn.example/p1.png")) << c.name;
        EXPECT_EQ(post->title, QString::fromLatin1(c.storedTitle)) << c.name;
        const auto conflict = await(db->selectSingleOrNull<SyncConflict>(
            Query(Where::eq(QStringLiteral("id"), syncConflictId(QStringLiteral("posts"), QStringLiteral("p1"))))));
        EXPECT_EQ(conflict.has_value(), c.conflict) << c.name;
        if (conflict) {
            // Both versions whole: the local one was read again for the record.
            EXPECT_EQ(conflict->localPayload["cover_image_data_uri"], toStd(cover)) << c.name;
            EXPECT_EQ(conflict->remotePayload["cover_image_data_uri"], toStd(sameLength)) << c.name;
        }
    }
}

// An image source whose data is its url: left out of the push, and so of its row coming back.
TEST_F(PullLargeValuesTest, ALargeImageUrlIsKeptWhenItsRowComesBackWithoutItAndReplacedByAnotherOfTheSameLength)
{
    const QString image = imageData(20000);
    const QString other = imageData(20000, 'C');
    struct Case {
        const char* name;
        std::optional<QString> pulledUrl; // none: the row carries no "url"
        QString storedUrl;
    };
    const Case cases[] = {
        {"back without its url", std::nullopt, image},
        {"another image of the same length", other, other},
    };
    for (const Case& c : cases) {
        TempDatabase db;
        state = SyncRunState();
        auto local = SourceItemsCompanion::insert(QStringLiteral("s1"), QStringLiteral("image"));
        local.url = std::optional<QString>(image);
        local.title = std::optional<QString>(QStringLiteral("Picture"));
        local.createdAt = Instant::fromSeconds(kNoon - 86400);
        local.updatedAt = Instant::fromSeconds(kNoon - 60);
        local.syncStatus = QStringLiteral("clean");
        await(db->insert(local));

        Json row = Json{{"id", "s1"}, {"type", "image"}, {"title", "Picture, renamed"},
            {"created_at", "2024-02-29T12:00:00Z"}, {"updated_at", "2024-03-01T12:00:00Z"}};
        if (c.pulledUrl)
            row["url"] = toStd(*c.pulledUrl);
        apply(db, QStringLiteral("source_items"), row);

        const auto item =
            await(db->selectSingleOrNull<SourceItem>(Query(Where::eq(QStringLiteral("id"), QStringLiteral("s1")))));
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->title, QStringLiteral("Picture, renamed")) << c.name;
        EXPECT_TRUE(item->url == c.storedUrl) << c.name << ": a url of " << item->url.value_or(QString()).size();
    }
}

} // namespace
} // namespace corvanta
