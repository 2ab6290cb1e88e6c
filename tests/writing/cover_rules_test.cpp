/*
 * Checks the cover rules on literal values: which source item counts as a post's current cover,
 * whether a post has a cover, which image type a filename maps to, and how image bytes become a
 * data URI.
 */
#include "writing/cover_rules.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

SourceItem coverVersion(const QString& id)
{
    SourceItem s;
    s.id = id;
    s.type = QStringLiteral("link");
    return s;
}

TEST(CoverRules, SelectionAndTypes)
{
    Post p;
    p.id = QStringLiteral("p1");
    p.coverImageDataUri = QStringLiteral("data:image/png;base64,AAA");
    // Matching goes by the image value, not the id, so v1 and v2 both count as selected, and the
    // spaces around v1's address are ignored.
    SourceItem same = coverVersion("v1");
    same.url = QStringLiteral(" data:image/png;base64,AAA ");
    SourceItem twin = coverVersion("v2");
    twin.url = QStringLiteral("data:image/png;base64,AAA");
    SourceItem other = coverVersion("v3");
    other.url = QStringLiteral("https://img.example/a.png");
    SourceItem blank = coverVersion("v4");
    blank.url = QStringLiteral("  ");
    EXPECT_TRUE(isCoverVersionSelected(p, same));
    EXPECT_TRUE(isCoverVersionSelected(p, twin));
    EXPECT_FALSE(isCoverVersionSelected(p, other));
    Post none;
    EXPECT_FALSE(isCoverVersionSelected(none, blank)) << "an empty image never counts as the empty cover";
    // The data URI stays set, so the post now holds both forms and v3 matches through the address.
    p.coverImageUrl = QStringLiteral("https://img.example/a.png");
    EXPECT_TRUE(isCoverVersionSelected(p, other));
    EXPECT_TRUE(postHasCover(p));
    EXPECT_FALSE(postHasCover(none));

    // Case and outer spaces don't matter; an unlisted extension such as tiff, or none, falls back
    // to PNG.
    const std::pair<const char*, const char*> types[] = {{"photo.JPG", "image/jpeg"}, {" a.jpeg ", "image/jpeg"},
        {"x.webp", "image/webp"}, {"x.GIF", "image/gif"}, {"x.png", "image/png"}, {"noextension", "image/png"},
        {"x.tiff", "image/png"}};
    for (const auto& [name, mime] : types)
        EXPECT_EQ(mimeTypeFromFilename(QString::fromLatin1(name)), QString::fromLatin1(mime)) << name;
    EXPECT_EQ(
        imageDataUriFor(QStringLiteral("photo.JPG"), QByteArray("abc")), QStringLiteral("data:image/jpeg;base64,YWJj"));
    EXPECT_TRUE(isReferenceDataUri(QStringLiteral("data:image/png;base64,AA")));
    // The prefix check is case-sensitive.
    EXPECT_FALSE(isReferenceDataUri(QStringLiteral("DATA:image/png;base64,AA")));
    EXPECT_FALSE(isReferenceDataUri(QStringLiteral("https://x.example/a.png")));
}

} // namespace
