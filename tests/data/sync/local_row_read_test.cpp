// A local row read the pull's way keeps its large values in the database; made whole again from
// another version of the row, each such value is the stored one, or the row is not made whole.

#include "data/sync/local_row_read.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::TempDatabase;

const QString kId = QStringLiteral("post-1");

// Larger than a local row reads with itself, of words and spaces.
QString largeText(QChar mark)
{
    QString out;
    while (out.size() < qsizetype(kLocalValueReadBytes) * 2)
        out += QStringLiteral("word%1 ").arg(out.size()) + mark;
    return out;
}

TEST(LocalRowRead, TakesTheOtherVersionsLargeValuesOnlyWhereTheyAreTheStoredOnes)
{
    TempDatabase temp;
    const QString cover = largeText(QLatin1Char('a'));
    const QString title = largeText(QLatin1Char('t'));
    auto stored = PostsCompanion::insert(kId, title);
    stored.goal = QStringLiteral("A goal");
    stored.coverImageDataUri = std::optional<QString>(cover);
    stored.createdAt = Instant::fromSeconds(1'700'000'000);
    stored.updatedAt = Instant::fromSeconds(1'700'000'000);
    stored.syncStatus = QStringLiteral("clean");
    await(temp->insert(stored));

    QString sameSizeCover = cover;
    sameSizeCover[sameSizeCover.size() / 2] = QLatin1Char('b');
    struct Case {
        const char* name;
        std::function<void(PostsCompanion&)> other;
        bool madeWhole;
    };
    const Case cases[] = {
        {"both large values as stored, another goal", [](PostsCompanion& c) { c.goal = QStringLiteral("Another"); },
            true},
        {"a cover of the same size, one byte apart",
            [&](PostsCompanion& c) { c.coverImageDataUri = std::optional<QString>(sameSizeCover); }, false},
        {"a longer cover", [&](PostsCompanion& c) { c.coverImageDataUri = std::optional<QString>(cover + 'x'); },
            false},
        {"no cover", [](PostsCompanion& c) { c.coverImageDataUri = std::optional<QString>(); }, false},
        {"the cover left out", [](PostsCompanion& c) { c.coverImageDataUri = Value<std::optional<QString>>(); },
            false},
        {"the title cut", [&](PostsCompanion& c) { c.title = title.chopped(1); }, false},
    };
    for (const Case& c : cases) {
        PostsCompanion other = stored;
        c.other(other);
        const auto [local, filled, whole] = await(temp->transaction([&](DbTx& tx) {
            const LocalRow<Post> read = readLocalRows<Post>(tx, {SqlValue(kId)}).value(kId);
            return std::tuple(read, localRowFilledFrom(tx, read, other),
                tx.selectSingleOrNull<Post>(Query(Where::eq(QStringLiteral("id"), kId))));
        }));
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(local.isHeldBack("cover_image_data_uri"));
        ASSERT_TRUE(local.isHeldBack("title"));
        ASSERT_EQ(filled.has_value(), c.madeWhole);
        if (filled) {
            EXPECT_EQ(filled->coverImageDataUri, cover);
            EXPECT_EQ(filled->title, title);
            // Every other value as the row holds it, not as the other version has it.
            EXPECT_EQ(filled->goal, QStringLiteral("A goal"));
            EXPECT_EQ(*filled, *whole);
        }
    }
}

} // namespace
} // namespace corvanta
