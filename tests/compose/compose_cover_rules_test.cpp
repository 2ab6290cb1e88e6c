/*
 * Checks the rules behind the compose page's cover image as plain function calls: search keywords,
 * file names and types, the bearer rule, user messages, dialog answers and version labels. Most
 * tests walk a table of inputs and expected results, and several of the loops stream the input
 * into the failure text so that a broken row names itself. Times come from one fixed instant, so
 * no result depends on the clock.
 */
#include "compose/compose_cover_rules.h"
#include "writing/cover_image_payload.h"

#include "support/data_container_fixture.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Words are filtered first and counted afterwards. In the first row How, to, a, in and the
// two-letter Go fall away, which leaves three words, while the three-letter API stays.
TEST(ComposeCoverRulesTest, SearchKeywordsKeepUpToSixMeaningfulWords)
{
    // The odd rows hold the edges: a title made only of filler words comes back whole instead of
    // empty, and a Chinese title without spaces passes through unchanged. Punctuation and the long
    // dash split words, so C and Qt become short pieces that are dropped.
    const std::vector<std::pair<QString, QString>> cases = {
        {"How to Build a Fast API in Go", "Build Fast API"},
        {"  ", ""},
        {"如何构建快速接口", "如何构建快速接口"},
        {"One two three four five six seven eight nine", "One two three four five six"},
        {"Alpha Bravo Charlie Delta Echo Foxtrot Golf", "Alpha Bravo Charlie Delta Echo Foxtrot"},
        {"the and of", "the and of"},
        {"C++/Qt: widgets—with threads", "widgets threads"},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(composePublicImageSearchKeywords(title), expected) << title.toStdString();
}

TEST(ComposeCoverRulesTest, FileNamesAndTypes)
{
    // The extension decides the type, with case and outer spaces ignored. An unlisted extension
    // such as tiff, or an empty name, falls back to image/png.
    const std::vector<std::pair<QString, QString>> mimes = {{"Photo.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"},
        {" x.PNG ", "image/png"}, {"y.webp", "image/webp"}, {"z.gif", "image/gif"}, {"scan.tiff", "image/png"},
        {"", "image/png"}};
    for (const auto& [name, mime] : mimes)
        EXPECT_EQ(_mimeTypeFromFilename(name), mime) << name.toStdString();

    // The milliseconds matter here: the file name carries them as 30-12-345Z, with colons and the
    // dot turned into hyphens, while the version title further down keeps the ISO form.
    const Instant at = Instant::fromDateTime(QDateTime::fromString("2025-03-01T09:30:12.345Z", Qt::ISODateWithMs));
    EXPECT_EQ(
        _buildCoverImageExportFilename("png", QString("Launch Day!"), at), "launch-day-2025-03-01T09-30-12-345Z.png");
    // A title with nothing left after cleaning gets the same cover-image stem as a missing title.
    EXPECT_EQ(_buildCoverImageExportFilename("jpg", QString(" ** * "), at), "cover-image-2025-03-01T09-30-12-345Z.jpg");
    EXPECT_EQ(_buildCoverImageExportFilename("svg", std::nullopt, at), "cover-image-2025-03-01T09-30-12-345Z.svg");
    // Letters outside ASCII are dropped, not transliterated. Each run of underscores or spaces
    // becomes one hyphen, outer hyphens go, and the rest is lower-cased.
    EXPECT_EQ(_sanitizeFilename("--Ärger__über   Qt--"), "rger-ber-qt");
    EXPECT_EQ(composeCoverVersionTitle("Cover version", at), "Cover version 2025-03-01T09:30:12.345Z");

    // The two messages differ only by the folder in the path: a file under Downloads is announced
    // as such, any other place gets the shorter wording.
    EXPECT_EQ(composeCoverSavedMessage("/Users/me/Downloads/x.png"),
        "Saved cover image to Downloads: /Users/me/Downloads/x.png (path copied)");
    EXPECT_EQ(composeCoverSavedMessage("/Users/me/Desktop/x.png"),
        "Saved cover image: /Users/me/Desktop/x.png (path copied)");
}

TEST(ComposeCoverRulesTest, BearerRuleSendsTheTokenOnlyToTheBackendsCoverAssets)
{
    struct Case {
        const char* base;
        const char* image;
        bool needsAuth;
    };
    // The base path is part of the match: with base /x/, the same asset path without /x gets no
    // token. Scheme and host compare without case, and :443 equals the https default, but the
    // asset path is case-sensitive, so Covers fails. Another host, plain http or an unreadable
    // base also means no token.
    const std::vector<Case> cases = {
        {"https://api.example.com/x/", "https://api.example.com/x/blog/assets/covers/a.png", true},
        {"https://api.example.com/x", "https://api.example.com/x/blog/assets/covers/a.png", true},
        {"https://api.example.com/x/", "https://api.example.com/blog/assets/covers/a.png", false},
        {"https://api.example.com", "HTTPS://API.example.com:443/blog/assets/covers/a.png", true},
        {"https://api.example.com", "https://cdn.example.com/blog/assets/covers/a.png", false},
        {"https://api.example.com", "http://api.example.com/blog/assets/covers/a.png", false},
        {"https://api.example.com", "https://api.example.com/blog/assets/Covers/a.png", false},
        {"not a url", "https://api.example.com/blog/assets/covers/a.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeCoverImageUrlNeedsAuth(c.base, c.image), c.needsAuth) << c.base << " " << c.image;
    // A lone slash becomes empty and a trailing slash is cut, which is why the bases /x and /x/
    // give the same answer in the table above.
    EXPECT_EQ(_normalizedApiBasePath(" / "), "");
    EXPECT_EQ(_normalizedApiBasePath("/x/"), "/x");

    EXPECT_TRUE(composeCoverImageAuthHeaders(QString("  ")).isEmpty()) << "an empty token gives no header at all";
    EXPECT_TRUE(composeCoverImageAuthHeaders(std::nullopt).isEmpty());
    EXPECT_EQ(composeCoverImageAuthHeaders(QString(" t1 ")).value("authorization"), "Bearer t1");
}

TEST(ComposeCoverRulesTest, MessagesAndDialogAnswers)
{
    // A 413 without detail gets its own explanation, but a detail from the backend takes its
    // place. A blank detail counts as none, so 502 shows the bare status.
    EXPECT_EQ(
        composeCoverFailureMessage(413, std::nullopt), "Cover image failed: 413 (reference image payload too large)");
    EXPECT_EQ(composeCoverFailureMessage(413, QString("too big")), "Cover image failed: 413 (too big)");
    EXPECT_EQ(composeCoverFailureMessage(502, QString(" ")), "Cover image failed: 502");
    EXPECT_EQ(composeCoverFailureMessage(404, QString("Draft not found")), "Cover image failed: 404 (Draft not found)");

    EXPECT_EQ(composeCoverGeneratedWithText(true, std::nullopt), "Generated with OpenAI image model");
    EXPECT_EQ(composeCoverGeneratedWithText(true, QString("img-2")), "Generated with img-2");
    EXPECT_EQ(composeCoverGeneratedWithText(false, QString("img-2")), "Generated in backup mode");
    // The prompt wins over the model name, and the model is used only when the prompt is blank.
    // With neither there is no note at all, not an empty one.
    EXPECT_EQ(generatedCoverVersionNote(QString(" "), QString(" m1 ")), QString("model: m1"));
    EXPECT_EQ(generatedCoverVersionNote(QString(""), std::nullopt), std::nullopt);
    EXPECT_EQ(generatedCoverVersionNote(QString(" a fox "), QString("m1")), QString("a fox"));

    // A reference request exists only for an http or https address. Other fields are trimmed, and
    // blank ones become nullopt so that callers can leave them out.
    EXPECT_FALSE(ComposeCoverReferenceRequest::of(" ", "", ""));
    EXPECT_FALSE(ComposeCoverReferenceRequest::of("ftp://x.example/a.jpg", "", ""));
    const auto ok = ComposeCoverReferenceRequest::of(" HTTPS://x.example/a.jpg ", " warmer ", " ");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->referenceImageUrl, "HTTPS://x.example/a.jpg");
    EXPECT_EQ(ok->revisionInstruction, QString("warmer"));
    EXPECT_EQ(ok->negativePrompt, std::nullopt);
    EXPECT_EQ(ComposeCoverRevisionRequest::of(" p ", "", " "),
        (ComposeCoverRevisionRequest{QString("p"), std::nullopt, std::nullopt}));

    // "Open image" only ever opens web addresses with a host.
    EXPECT_TRUE(composeCoverOpenableUrl("https://img.example/a.png"));
    for (const char* refused :
        {"javascript:alert(1)", "file:///etc/passwd", "https://", "data:image/png;base64,AA", ""})
        EXPECT_FALSE(composeCoverOpenableUrl(refused)) << refused;

    // An unknown size such as 9x9 is its own label.
    const std::vector<std::pair<QString, QString>> sizes = {{"1024x1024", "1:1 (1024x1024)"},
        {"1536x1024", "Landscape (1536x1024)"}, {"1024x1536", "Portrait (1024x1536)"}, {"auto", "Auto"},
        {"9x9", "9x9"}};
    for (const auto& [size, label] : sizes)
        EXPECT_EQ(_coverImageSizeLabel(size), label);
}

TEST(ComposeCoverRulesTest, VersionLabelsFollowThePostsCover)
{
    // The post holds both a data URI and an address, and a version that equals either one counts
    // as selected. That is why two versions are ACTIVE at once below.
    Post post;
    post.coverImageDataUri = QString(" data:image/png;base64,BB ");
    post.coverImageUrl = QString("https://img.example/c.png");
    const auto item = [](const char* url, QStringList tags = {"cover_version"}) {
        SourceItem s;
        s.type = "image";
        s.url = QString(url);
        s.tags = tags;
        return s;
    };
    // Spaces around the addresses and the case of tags must not matter. The first version matches
    // neither cover value and gets its index plus one, V1.
    const std::vector<SourceItem> versions = {item("data:image/png;base64,AA"), item(" data:image/png;base64,BB"),
        item("https://img.example/c.png", {" COVER_GENERATED "})};
    QStringList labels;
    for (int i = 0; i < int(versions.size()); ++i)
        labels << coverVersionLabel(post, versions[i], i);
    EXPECT_EQ(labels, QStringList({"V1", "ACTIVE", "ACTIVE"}));
    EXPECT_TRUE(isGeneratedCoverVersion(versions[2]));
    EXPECT_FALSE(isGeneratedCoverVersion(versions[0]));
    // A post without a cover and a version with a blank address must not match each other as two
    // empty values.
    EXPECT_FALSE(_isSelectedCoverVersion(Post{}, item(" ")));

    Post urlOnly;
    urlOnly.coverImageUrl = QString("https://img.example/c.png");
    EXPECT_EQ(composeCoverCardText(urlOnly), "Cover image set. You can revise, replace, or clear it.");
    EXPECT_TRUE(composeCoverCardText(Post{}).startsWith("No cover image selected yet."));
}

} // namespace
