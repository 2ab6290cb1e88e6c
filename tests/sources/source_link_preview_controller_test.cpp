/*
 * Drives the link preview controller without network, clipboard or browser: Script supplies the
 * four callbacks it depends on, feeds load() prepared answers and records the calls made. The
 * controller starts from the item's stored extraction when that is usable. A load then replaces
 * the preview or, on failure, sets the error and leaves the preview standing.
 */
#include "sources/source_link_preview_controller.h"

#include "core/exception.h"
#include "support/async_helpers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;

// A source whose stored extraction is usable as a cache: status ready, extractedUrl equal to url,
// a time and a summary.
SourceItem cachedLink()
{
    SourceItem s;
    s.id = QStringLiteral("s1");
    s.type = QStringLiteral("url");
    s.url = QStringLiteral("https://example.org/a");
    s.extractionStatus = QStringLiteral("ready");
    s.extractedUrl = s.url;
    s.extractedAt = Instant::fromSeconds(1'700'000'000);
    s.extractedTitle = QStringLiteral("Stored");
    s.extractedSummary = QStringLiteral("old summary");
    s.extractedContent = QStringLiteral("old content");
    return s;
}

// The callbacks from deps() capture this, so a Script must stay in place and outlive the
// controller built from it. messages and tones grow together and match by index.
struct Script {
    std::vector<std::variant<SourceLinkContentSnapshot, QString>> answers; // a text fails
    QStringList copied, opened, messages;
    std::vector<MessageTone> tones;
    std::vector<bool> forced;
    bool openAnswer = true;

    SourceLinkPreviewController::Deps deps()
    {
        return {
            [this](SourceItem, bool force) -> Task<SourceLinkContentSnapshot> {
                forced.push_back(force);
                // Answers are used up in order, one per load, so a test must queue one before it
                // calls load(); front() on an empty vector is undefined.
                auto next = answers.front();
                answers.erase(answers.begin());
                if (auto* failure = std::get_if<QString>(&next))
                    throw StateError(*failure);
                co_return std::get<SourceLinkContentSnapshot>(next);
            },
            [this](QString text) { copied << text; },
            [this](QString url) {
                opened << url;
                return openAnswer;
            },
            [this](QString text, MessageTone tone) {
                messages << text;
                tones.push_back(tone);
            },
        };
    }
};

TEST(LinkPreviewController, ShowsTheCacheFirstAndKeepsItUnderAFailedRefresh)
{
    Script script;
    SourceItem item = cachedLink();
    SourceLinkPreviewController c(item, script.deps());
    ASSERT_TRUE(c.preview());
    EXPECT_EQ(c.title(), QStringLiteral("Stored"));
    EXPECT_TRUE(c.stampChip()->startsWith(QStringLiteral("cached ")));

    // The queued answer is a copy of the cached preview, fromCache included, so the stamp still
    // says cached after a load.
    script.answers.push_back(*c.preview());
    await(c.load());
    EXPECT_TRUE(c.stampChip()->startsWith(QStringLiteral("cached ")));

    script.answers.push_back(QStringLiteral("Fetch failed: HTTP 500"));
    bool disabledWhileLoading = false;
    // changed may fire more than once during a load, so |= keeps a true seen earlier.
    QObject::connect(&c, &SourceLinkPreviewController::changed, [&] { disabledWhileLoading |= c.isLoading(); });
    await(c.load(true));
    EXPECT_TRUE(disabledWhileLoading);
    EXPECT_FALSE(c.isLoading());
    EXPECT_EQ(c.error(), QStringLiteral("Bad state: Fetch failed: HTTP 500"));
    EXPECT_EQ(c.summaryText(), QStringLiteral("old summary"));
    EXPECT_EQ(script.forced, (std::vector<bool>{false, true}));

    c.copySummary();
    EXPECT_EQ(script.copied, QStringList{QStringLiteral("old summary")});
    // A false return from the open callback still leaves the address recorded, and the failure
    // message follows.
    script.openAnswer = false;
    c.openOriginal();
    EXPECT_EQ(script.opened, QStringList{QStringLiteral("https://example.org/a")});
    EXPECT_EQ(script.messages, (QStringList{QStringLiteral("Summary copied"), QStringLiteral("Unable to open URL")}));
    EXPECT_EQ(script.tones, (std::vector<MessageTone>{MessageTone::done, MessageTone::failure}));
}

TEST(LinkPreviewController, EmptySummaryHasItsPlaceholderAndNoCopy)
{
    Script script;
    SourceItem item = cachedLink();
    // The stored texts are still there, but a failed status alone makes them unusable.
    item.extractionStatus = QStringLiteral("failed");
    SourceLinkPreviewController c(item, script.deps());
    EXPECT_FALSE(c.preview());
    EXPECT_EQ(c.title(), QStringLiteral("Link preview"));
    // A summary of blanks counts as empty. The last false marks the snapshot as freshly fetched,
    // which turns the stamp from cached to fetched.
    script.answers.push_back(SourceLinkContentSnapshot{
        QStringLiteral("T"), QStringLiteral("  "), QStringLiteral("body"), Instant::fromSeconds(1'700'000'000), false});
    await(c.load());
    EXPECT_TRUE(c.hasTexts());
    EXPECT_EQ(c.summaryText(), QStringLiteral("No summary extracted."));
    EXPECT_FALSE(c.canCopySummary());
    EXPECT_TRUE(c.stampChip()->startsWith(QStringLiteral("fetched ")));
}

TEST(LinkPreviewController, StampIsMonthDayHourMinuteInLocalTime)
{
    // Built from local time and turned into epoch seconds, so the expected label does not depend
    // on the machine's zone. The 42 seconds are dropped, not rounded up to 09:06.
    const QDateTime local(QDate(2026, 3, 7), QTime(9, 5, 42), QTimeZone::systemTimeZone());
    EXPECT_EQ(SourceLinkPreviewController::timestampLabel(Instant::fromSeconds(local.toSecsSinceEpoch())),
        QStringLiteral("03/07 09:05"));
}

} // namespace
} // namespace corvanta
