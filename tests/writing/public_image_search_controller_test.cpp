/*
 * Drives the image search controller with a scripted search in place of a real library, and checks
 * which state the user sees. A query and a chosen library start a search, whose hits or error text
 * replace what was shown before. Searches can overlap, so the scripted delays make an older one
 * finish after a newer one. The script records starts and ends, which lets the tests wait for real
 * progress rather than for a fixed time. Pages are opened through an injected function, so no
 * browser starts.
 */
#include "writing/public_image_search_controller.h"

#include "core/exception.h"
#include "support/async_helpers.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using P = PublicImageSearchProvider;
using Body = PublicImageSearchController::Body;

namespace {

PublicImageSearchResult hit(P provider, const QString& title)
{
    PublicImageSearchResult r;
    r.provider = provider;
    r.title = title;
    r.imageUrl = QStringLiteral("https://img.example/") + title;
    r.pageUrl = QStringLiteral("https://page.example/") + title;
    return r;
}

// Answers "<query>@<provider>" after the delay named by the query ("slow" waits longest).
struct ScriptedSearch {
    QStringList calls;
    // The queries whose search has ended, in that order.
    QStringList ended;
    PublicImageSearchController::SearchFunction fn()
    {
        // After the wait this coroutine still reads the captured pointer through the lambda
        // object, so both the script and the stored function have to outlive a running search. The
        // query and library come in by value and live in the coroutine frame.
        return [this](QString q, P p) -> Task<std::vector<PublicImageSearchResult>> {
            calls << q + QLatin1Char('@') + providerLabel(p);
            co_await QCoro::sleepFor(std::chrono::milliseconds(q.startsWith(QLatin1String("slow")) ? 300 : 20));
            // Noted before the throw, so a failed search counts as ended too.
            ended << q;
            if (p == P::unsplash)
                throw AppException(QStringLiteral("Unsplash access key not configured."));
            co_return std::vector<PublicImageSearchResult>{hit(p, q)};
        };
    }
};

TEST(PublicImageSearchController, SearchesShowTheirOutcomeAndBlankQueriesReturnToThePrompt)
{
    ScriptedSearch script;
    QList<QUrl> opened;
    PublicImageSearchController c({script.fn(), [&opened](const QUrl& u) { opened << u; }});
    EXPECT_EQ(c.body(), Body::prompt);

    // Switching the library with an empty field searches nothing.
    await(c.selectProvider(P::wikimedia));
    EXPECT_TRUE(script.calls.isEmpty());
    EXPECT_EQ(c.body(), Body::prompt);

    c.setQuery(QStringLiteral("  sunrise "));
    await(c.runSearch());
    EXPECT_EQ(script.calls, QStringList({"sunrise@Wikimedia"}));
    ASSERT_EQ(c.body(), Body::hits);

    // With a query in the field, choosing a library starts the search itself; no separate
    // runSearch call is needed.
    await(c.selectProvider(P::unsplash));
    EXPECT_EQ(c.body(), Body::error);
    EXPECT_EQ(c.errorText(), QStringLiteral("Search failed: Unsplash access key not configured."));
    EXPECT_EQ(c.openSearchPageLabel(), QStringLiteral("Open Unsplash search page"));
    EXPECT_TRUE(c.hits().empty());
    EXPECT_TRUE(c.openSearchPage());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://unsplash.com/s/photos/sunrise"));

    c.setQuery(QStringLiteral("   "));
    // Searching with a blank field also clears the error left by the failed search.
    await(c.runSearch());
    EXPECT_EQ(c.body(), Body::prompt);
    EXPECT_FALSE(c.searched());
}

TEST(PublicImageSearchController, AnEarlierSearchEndingLastNeverShowsItsHits)
{
    ScriptedSearch script;
    PublicImageSearchController c({script.fn(), {}});
    c.setQuery(QStringLiteral("slow boats"));
    // The boats search takes 300 ms and the cats search 20 ms, so the answers arrive in the
    // reverse order of the calls.
    runDetached(c.runSearch());
    c.setQuery(QStringLiteral("cats"));
    runDetached(c.selectProvider(P::openverse));
    ASSERT_TRUE(waitUntil([&c] { return !c.searching(); }));
    ASSERT_EQ(c.hits().size(), 1u);
    EXPECT_EQ(c.hits()[0].title, QStringLiteral("cats"));
    ASSERT_TRUE(waitUntil([&] { return script.ended.contains(QStringLiteral("slow boats")); }));
    // The script notes the end just before it returns, so the controller may still have to be
    // resumed with the late hits. Processing events gives it that chance before the checks.
    QCoreApplication::processEvents();
    ASSERT_EQ(c.hits().size(), 1u);
    EXPECT_EQ(c.hits()[0].title, QStringLiteral("cats"));
    EXPECT_EQ(c.hits()[0].provider, P::openverse);
    EXPECT_FALSE(c.searching());

    // Busy stays on until the newest search ends, even when an older one ends first.
    c.setQuery(QStringLiteral("slow dogs"));
    runDetached(c.runSearch());
    c.setQuery(QStringLiteral("fast"));
    runDetached(c.runSearch());
    c.setQuery(QStringLiteral("slow last"));
    runDetached(c.runSearch());
    ASSERT_TRUE(waitUntil([&] { return script.ended.contains(QStringLiteral("fast")); }));
    QCoreApplication::processEvents();
    // On a slow machine the newest search may already be over here, and then not being busy is
    // right.
    if (!script.ended.contains(QStringLiteral("slow last"))) {
        EXPECT_TRUE(c.searching());
    }
    ASSERT_TRUE(waitUntil([&c] { return !c.searching(); }));
    EXPECT_EQ(c.hits()[0].title, QStringLiteral("slow last"));
}

TEST(PublicImageSearchController, OnlyWebAddressesAreOpenedAndTheSelectionTakesTheCurrentQuery)
{
    QList<QUrl> opened;
    PublicImageSearchController c({{}, [&opened](const QUrl& u) { opened << u; }});
    // Other schemes, a missing host and plain text all make openSource return false without
    // calling the opener.
    for (const char* page : {"javascript:alert(1)", "file:///etc/passwd", "https://", "not a url", ""}) {
        PublicImageSearchResult h = hit(P::getty, QStringLiteral("x"));
        h.pageUrl = QString::fromLatin1(page);
        EXPECT_FALSE(c.openSource(h)) << page;
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(c.openSource(hit(P::getty, QStringLiteral("x"))));
    EXPECT_EQ(opened.size(), 1);

    c.setQuery(QStringLiteral("  edited  "));
    // No search has run, so the query comes from the field as it stands now, trimmed, and not from
    // a search that found the hit.
    const PublicImageSearchSelection s = c.selectionFor(hit(P::pexels, QStringLiteral("y")));
    EXPECT_EQ(s.query, QStringLiteral("edited"));
    EXPECT_EQ(s.result.title, QStringLiteral("y"));
}

} // namespace
