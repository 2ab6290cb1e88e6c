/*
 * Checks how a source's fields become the text of a details view: the web address found in them,
 * the labels and title, and a list of sections without repeats that combinedText() joins into one
 * string.
 */
#include "sources/source_text_details.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using D = SourceTextDetails;

SourceItem item(const QString& type)
{
    SourceItem s;
    s.type = type;
    return s;
}

QStringList labelsOf(const std::vector<SourceTextSection>& sections)
{
    QStringList out;
    for (const auto& s : sections)
        out << s.label;
    return out;
}

TEST(SourceDetails, FindsTheFirstLowerCaseWebAddress)
{
    // The host is lowered in the result and the closing bracket is left out of the address. The
    // scheme has to be in lower case already, so the capitalised one below finds nothing.
    EXPECT_EQ(D::firstHttpUrl(QStringLiteral("see (https://Example.org/a?b=1) now")),
        QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(D::firstHttpUrl(QStringLiteral("HTTPS://example.org")), std::nullopt);
    EXPECT_EQ(D::firstHttpUrl(QStringLiteral("  ")), std::nullopt);
    EXPECT_TRUE(D::isOnlyHttpUrl(QStringLiteral(" https://example.org/x ")));
    EXPECT_FALSE(D::isOnlyHttpUrl(QStringLiteral("read https://example.org/x")));

    SourceItem note = item(QStringLiteral("note"));
    note.userNote = QStringLiteral("https://example.org/only");
    EXPECT_EQ(D::sourceUrl(note), QStringLiteral("https://example.org/only"));
    EXPECT_TRUE(D::sections(note).empty()) << "a note that is only an address is no section";
}

TEST(SourceDetails, LabelsTypeScopeTagsAndTitle)
{
    EXPECT_EQ(D::typeLabel(QStringLiteral(" Blog_Post ")), QStringLiteral("blog post"));
    EXPECT_EQ(D::typeLabel(QString()), QStringLiteral("Source"));
    EXPECT_EQ(D::typeLabel(QStringLiteral("url")), QStringLiteral("URL"));

    SourceItem s = item(QStringLiteral("note"));
    s.postId = QStringLiteral("p1");
    s.projectId = QStringLiteral("j1");
    // With both ids set, the narrower scope names the source.
    EXPECT_EQ(D::scopeLabel(s), QStringLiteral("Post"));
    EXPECT_EQ(D::tagsLabel(s), std::nullopt);
    s.tags = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(D::tagsLabel(s), QStringLiteral("#a #b"));

    // A title is preferred, then the first line of the note, then this fixed text; the test fills
    // them in from the last resort upwards.
    EXPECT_EQ(D::title(s), QStringLiteral("Source details"));
    s.userNote = QStringLiteral("  first\nsecond");
    EXPECT_EQ(D::title(s), QStringLiteral("first"));
    s.title = QStringLiteral(" Titled ");
    EXPECT_EQ(D::title(s), QStringLiteral("Titled"));
}

TEST(SourceDetails, BuildsDedupedSectionsAndTheirCombinedText)
{
    // A line goes when it repeats the one before it, ignoring case and outer blanks, and empty
    // lines go too. The last a stays because b stands between.
    EXPECT_EQ(D::dedupeRepeatedLines(QStringLiteral("a\nA \n\nb\na")), QStringLiteral("a\nb\na"));
    EXPECT_EQ(D::dedupeRepeatedLines(QStringLiteral("  single  \n\n")), QStringLiteral("single"));

    SourceItem s = item(QStringLiteral("snippet"));
    // The note shrinks to Quote, so the extracted title repeats it and gets no section. The
    // content equals the summary once case and runs of spaces are ignored, so the summary alone
    // stays, with its own spacing.
    s.userNote = QStringLiteral("Quote\nQuote");
    // This is not a web address, so it is listed as a reference.
    s.url = QStringLiteral("page 4 of the book");
    s.extractedTitle = QStringLiteral("quote");
    s.extractedSummary = QStringLiteral("Long   Text");
    s.extractedContent = QStringLiteral("long text");
    const auto sections = D::sections(s);
    EXPECT_EQ(labelsOf(sections),
        (QStringList{QStringLiteral("Snippet"), QStringLiteral("Reference"), QStringLiteral("Extracted summary")}));
    EXPECT_EQ(D::combinedText(sections),
        QStringLiteral("Snippet\nQuote\n\nReference\npage 4 of the book\n\nExtracted summary\nLong   Text"));
    EXPECT_EQ(D::combinedText({}), QString());
}

} // namespace
} // namespace corvanta
