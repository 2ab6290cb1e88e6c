/*
 * Feeds tables of literal texts to the functions that recognise image data URIs, decode the Base64
 * ones, and pick out local image paths and image file names. The rows share no state, and a row's
 * text labels its failure. The prefix test is wider than the decoder: a utf8 SVG URI passes
 * isImageDataUri, yet decodeImageDataUri refuses it.
 */
#include "data/image_data_uri.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST(ImageDataUri, PrefixTest)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // Leading blanks and letter case do not matter, but the text has to begin with the prefix, so
    // xdata: fails. Nothing is needed after the slash: data:image/ passes.
    const Case cases[] = {
        {"  DATA:Image/PNG;base64,xyz", true},
        {"data:image/svg+xml;utf8,<svg/>", true},
        {"\n\tdata:image/", true},
        {"data:text/plain;base64,AAAA", false},
        {"image/png", false},
        {"", false},
        {"xdata:image/png;base64,AAAA", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isImageDataUri(QString::fromUtf8(c.text)), c.expected) << c.text;
    // The match has to stay within ASCII: U+0130 lower-cases to an i plus a combining dot, which a
    // looser comparison could take for the i of image.
    EXPECT_FALSE(isImageDataUri(QString::fromUtf16(u"data:\u0130mage/png;base64,AAAA")));
}

TEST(ImageDataUri, DecodesBase64Images)
{
    struct Case {
        const char* text;
        const char* mime;
        // The zero bytes are built by length, since a literal converted as a C string would end at
        // its first zero.
        QByteArray bytes;
        bool svg;
        bool raster;
    };
    // Four Base64 digits carry three bytes, so AAAA gives three zeros; aGk= has one padding sign
    // and gives the two bytes of "hi". The MIME type comes out in lower case, without parameters
    // or blanks. isSvg() and isRaster() may both be false, as for image/x-icon and the empty
    // subtype.
    const Case cases[] = {
        {"data:image/png;base64,AAAA", "image/png", QByteArray(3, '\0'), false, true},
        {"DATA:IMAGE/PNG;BASE64,AAAA", "image/png", QByteArray(3, '\0'), false, true},
        {"  data:image/jpeg;base64,aGk=  ", "image/jpeg", "hi", false, true},
        {"data:image/svg+xml;charset=utf-8;base64,PHN2Zy8+", "image/svg+xml", "<svg/>", true, false},
        {"data:image/;base64,AAAA", "image/", QByteArray(3, '\0'), false, false},
        {"data:image/x-icon;base64,AAAA", "image/x-icon", QByteArray(3, '\0'), false, false},
        {"data:image/HEIC ;base64,AAAA", "image/heic", QByteArray(3, '\0'), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeImageDataUri(QString::fromUtf8(c.text));
        // Leaves the test here on a refusal, before decoded is dereferenced below.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->mimeType, c.mime);
        EXPECT_EQ(decoded->bytes, c.bytes);
        EXPECT_EQ(decoded->isSvg(), c.svg);
        EXPECT_EQ(decoded->isRaster(), c.raster);
    }
}

TEST(ImageDataUri, RefusesWhatIsNotADecodableBase64Image)
{
    const char* cases[] = {
        "data:image/png;base64,", // nothing after the comma
        ",AAAA", // comma first
        "data:image/png;base64AAAA", // no comma
        "data:image/svg+xml;utf8,<svg/>", // not Base64
        "data:image/svg+xml,%3Csvg%2F%3E", // percent-encoded
        "data:image/png;base64,!!!",
        "data:image/png;base64,AA AA", // inner blank
        "data:image/png;base64,AA\nAA", // inner line break
        "data:image/png;base64,AAA\xc3\xa9", // not ASCII
        "data:text/plain;base64,AAAA",
        "data: image/png;base64,AAAA", // blank inside the prefix
        "data:image/png;base64,====", // decodes to nothing
        "",
    };
    for (const char* text : cases)
        EXPECT_FALSE(decodeImageDataUri(QString::fromUtf8(text))) << text;
}

TEST(ImageDataUri, LocalPathFromLocation)
{
    struct Case {
        const char* location;
        std::optional<QString> expected;
    };
    // A file URL yields its decoded path, %20 becoming a blank, and a plain path is trimmed. The
    // absolute /tmp/cover passes without an extension, while the relative covers/readme.txt does
    // not. A host, a query or a fragment rules a file URL out, and so does %2F, which would decode
    // to a separator and name another path.
    const Case cases[] = {
        {"file:///Users/a/cover.png", QStringLiteral("/Users/a/cover.png")},
        {"FILE:///Users/a/my%20cover.png", QStringLiteral("/Users/a/my cover.png")},
        {"  /tmp/cover  ", QStringLiteral("/tmp/cover")},
        {"covers/a.PNG", QStringLiteral("covers/a.PNG")},
        {"covers/readme.txt", std::nullopt},
        {"covers/a.png?size=2", std::nullopt},
        {"https://example.com/a.png", std::nullopt},
        {"http://example.com/a.png", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"  data:image/png;base64,AAAA.png", std::nullopt},
        {"file:///tmp/a.png?x=1", std::nullopt},
        {"file:///tmp/a.png#top", std::nullopt},
        {"file://server/share/a.png", std::nullopt},
        {"file:///tmp/a%2Fb.png", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localImagePathFromLocation(QString::fromUtf8(c.location)), c.expected) << c.location;
}

TEST(ImageDataUri, ImageLocationExtensions)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // The extension has to end the text, apart from trailing blanks, so a query or fragment after
    // it fails; so does a bare "png" without a dot.
    const Case cases[] = {
        {"a.png", true},
        {"a.JPG", true},
        {"a.jpeg ", true},
        {"a.webp", true},
        {"a.gif", true},
        {"a.bmp", true},
        {"a.heic", true},
        {"a.heif", true},
        {"a.svg", true},
        {"a.tiff", false},
        {"a.png?x=1", false},
        {"a.png#frag", false},
        {"png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeImageLocation(QString::fromUtf8(c.text)), c.expected) << c.text;
}
