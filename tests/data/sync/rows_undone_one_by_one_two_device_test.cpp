// Another client of the account deletes posts and puts each back, one after another, so that
// one page of a change log lists every post's delete next to its return. Every post the account
// holds stays (or arrives) with its draft, on the device that held it and on one pulling for the
// first time, without a card; a post whose delete came last is gone. A question about that order
// the backend refuses fails a run at most: later runs go on past the page.

#include "data/db/db_tx.h"
#include "data/repos/draft_repo.h"
#include "data/sync/api_date_time.h"
#include "data/sync/cleared_links.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_payloads.h"
#include "support/devices_on_manual_clocks.h"
#include "support/diagnostic_capture.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvanta {
namespace {

using testing::await;
using testing::SecondDevice;
using Listing = testing::FakeSyncStore::Listing;

struct UndoPace {
    const char* name;
    std::int64_t skewA;
    std::int64_t skewB;
    // Between the other client's changes.
    int secondsApart;
};
const UndoPace kUndoPaces[] = {
    {"B 6 s ahead, changes seconds apart", 0, 6, 1},
    {"A a minute ahead, B 6 s behind, changes in the same second", 60, -6, 0},
};

// Posts made on A, each with a draft, on a change log; B has not run yet.
class PostsOnTheAccount : public testing::DevicesOnManualClocks {
public:
    PostsOnTheAccount(const UndoPace& pace, int count)
        : testing::DevicesOnManualClocks(pace.skewA, pace.skewB), secondsApart(pace.secondsApart)
    {
        store.setListing(Listing::everyChange);
        for (int i = 0; i < count; ++i) {
            const QString post = await(a.posts.createPost(NewPost{.title = QStringLiteral("Post %1").arg(i)}));
            await(a.drafts.createDraft(QStringLiteral("words of post %1").arg(i), std::nullopt, post));
            posts.append(post);
        }
        a.sync();
        pass(1);
    }

    // The other client deletes the post and puts it back as it was, stamped then.
    void undoneElsewhere(const QString& post)
    {
        Json row = *store.row(QStringLiteral("posts"), post);
        store.deleteRow(QStringLiteral("posts"), post);
        pass(secondsApart);
        row["updated_at"] = toStd(formatApiDateTime(backendClock->now()));
        store.putRow(QStringLiteral("posts"), row);
        pass(secondsApart);
    }
    void deletedElsewhere(const QString& post)
    {
        store.deleteRow(QStringLiteral("posts"), post);
        pass(secondsApart);
    }
    // Each post undone in turn, every fourth deleted again in its turn (its delete last): those gone.
    QSet<QString> everyPostUndoneEveryFourthDeletedAgain()
    {
        QSet<QString> gone;
        for (qsizetype i = 0; i < posts.size(); ++i) {
            undoneElsewhere(posts[i]);
            if (i % 4 == 3) {
                deletedElsewhere(posts[i]);
                gone.insert(posts[i]);
            }
        }
        return gone;
    }

    // Each post as `device` should hold it: present with its draft, or gone.
    void expectPosts(SecondDevice& device, const QSet<QString>& gone, const char* name)
    {
        SCOPED_TRACE(name);
        int present = 0;
        int linked = 0;
        for (const QString& post : posts) {
            const bool here = await(device.posts.getPostById(post)).has_value();
            EXPECT_EQ(here, !gone.contains(post)) << post.toStdString();
            present += here ? 1 : 0;
            linked += here && await(device.drafts.getLatestDraft(post)).has_value() ? 1 : 0;
        }
        EXPECT_EQ(present, posts.size() - gone.size());
        EXPECT_EQ(linked, present) << "each post's pages find its draft";
        EXPECT_TRUE(openCards(device).empty()) << openCards(device).size() << " open cards";
    }
    // As an earlier version of the program left A after pulling the page: each post A held gone,
    // its draft unlinked, behind an open card of the delete; A's position past the page. A later
    // pull brought `broughtBack` back, its card left open.
    void deletesTakenOnAByAnEarlierVersion(const std::optional<QString>& broughtBack)
    {
        auto oldState = [this, &broughtBack](DbTx& tx) {
            std::vector<SqlValue> ids;
            SyncRunState state;
            for (const Post& post : tx.select<Post>(Query())) {
                recordSyncConflict(tx, QStringLiteral("posts"), post.id, pushPayloadOf(post), deletedRowPayload(post.id),
                    state, clockA->now(), ConflictRowHolds::theirs);
                ids.emplace_back(post.id);
            }
            clearLinksToDeletedRows(tx, QStringLiteral("posts"), ids);
            tx.deleteWhere<Post>(Where::in(QStringLiteral("id"), ids));
            if (broughtBack) {
                PulledPage later;
                later.upserts[QStringLiteral("posts")] = PulledRows({*store.row(QStringLiteral("posts"), *broughtBack)});
                applyPulledPage(tx, later, state, *clockA);
            }
        };
        await(a.db->transaction(oldState));
        a.preferences->setInt(SyncService::kCursorKey, store.cursor());
    }
    static std::vector<SyncConflict> openCards(SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }

    int secondsApart;
    QStringList posts;
};

// 4, 20 and 60 posts undone one by one in one page; every fourth deleted again in its turn (its
// delete last). B pulls them for the first time; A held them all.
TEST(RowsUndoneOneByOne, EveryPostTheAccountHoldsStaysWithItsDraftOnEveryDevice)
{
    for (const UndoPace& pace : kUndoPaces) {
        for (const int count : {4, 20, 60}) {
            SCOPED_TRACE(std::string(pace.name) + ", " + std::to_string(count) + " posts");
            PostsOnTheAccount d(pace, count);
            const QSet<QString> gone = d.everyPostUndoneEveryFourthDeletedAgain();
            ASSERT_EQ(d.store.rows(QStringLiteral("posts")).size(), std::size_t(count) - gone.size());
            for (int round = 0; round < 2; ++round) {
                d.b.sync();
                d.pass(1);
                d.a.sync();
                d.pass(1);
            }
            d.expectPosts(d.b, gone, "B, pulling for the first time");
            d.expectPosts(d.a, gone, "A, which held them");
            EXPECT_EQ(d.store.rows(QStringLiteral("posts")).size(), std::size_t(count) - gone.size())
                << "the account keeps what it holds";
        }
    }
}

// A database written by an earlier version of the program, which took the deletes of a page
// listing the posts' deletes and returns when it could not learn their order: each post A held
// is gone from A, its draft unlinked, behind an open card of the delete (one was brought back
// by a later pull, its card left open); A's position is past the page. A post the account holds comes back on A with its draft and its card ends; the
// words A's user typed into one of them stay on a card against the account's; a post the
// account deleted keeps its card. A first look at the account that fails is made again by the
// next run, failing none.
TEST(RowsUndoneOneByOne, CardsOfDeletesOfPostsTheAccountHoldsEndInADatabaseOfAnEarlierVersion)
{
    struct Case {
        int count;
        bool firstLookRefused;
    };
    for (const UndoPace& pace : kUndoPaces) {
        for (const auto [count, firstLookRefused] : {Case{10, false}, Case{10, true}, Case{60, false}}) {
            SCOPED_TRACE(std::string(pace.name) + ", " + std::to_string(count) + " posts" +
                (firstLookRefused ? ", first look refused" : ""));
            PostsOnTheAccount d(pace, count);
            const QSet<QString> gone = d.everyPostUndoneEveryFourthDeletedAgain();
            const QString typed = d.posts[1];
            await(d.a.posts.updatePost(typed, PostEdit{.title = QStringLiteral("Post 1, retitled on A")}));

            d.deletesTakenOnAByAnEarlierVersion(d.posts[5]);
            ASSERT_EQ(PostsOnTheAccount::openCards(d.a).size(), std::size_t(count));

            int refused = 0;
            if (firstLookRefused) {
                d.backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
                    [&d, &refused](const testing::RecordedRequest& r) {
                        if (refused == 0 && r.queryValue(QStringLiteral("since")) == QStringLiteral("0")) {
                            ++refused;
                            return testing::FakeResponse::json(500, Json{{"detail", "Internal error"}});
                        }
                        return d.store.handleChanges(r);
                    });
            }
            for (int round = 0; round < 2; ++round) {
                d.a.sync();
                d.pass(1);
                d.b.sync();
                d.pass(1);
            }
            EXPECT_EQ(refused, firstLookRefused ? 1 : 0);

            for (const QString& post : d.posts) {
                const auto here = await(d.a.posts.getPostById(post));
                EXPECT_EQ(here.has_value(), !gone.contains(post)) << post.toStdString();
                if (here) {
                    EXPECT_TRUE(await(d.a.drafts.getLatestDraft(post)).has_value()) << post.toStdString();
                    EXPECT_EQ(here->title.toStdString(), d.store.row(QStringLiteral("posts"), post)->at("title").get<std::string>());
                }
            }
            QSet<QString> deleteCards;
            int typedCards = 0;
            for (const SyncConflict& card : PostsOnTheAccount::openCards(d.a)) {
                if (isDeletedRowPayload(card.remotePayload)) {
                    deleteCards.insert(card.entityId);
                } else {
                    EXPECT_EQ(card.entityId, typed);
                    EXPECT_EQ(card.localPayload.at("title"), "Post 1, retitled on A");
                    EXPECT_EQ(card.remotePayload.at("title"), "Post 1");
                    ++typedCards;
                }
            }
            EXPECT_EQ(deleteCards, gone) << "a card of a delete only where the account deleted";
            EXPECT_EQ(typedCards, 1);
            EXPECT_EQ(d.store.row(QStringLiteral("posts"), typed)->at("title"), "Post 1");
            d.expectPosts(d.b, gone, "B");
            EXPECT_EQ(d.store.rows(QStringLiteral("posts")).size(), std::size_t(count) - gone.size());
        }
    }
}

// The backend refuses every question about the order (500, 429, a dropped connection): the
// first run to meet the page fails as a refused request fails it, and the next goes on past the
// page, keeping the post the page lists (the account holds it). Words B types then reach A
// within three runs.
TEST(RowsUndoneOneByOne, ARefusedQuestionAboutTheOrderFailsOneRunAtMost)
{
    struct Refusal {
        const char* name;
        testing::FakeResponse answer;
    };
    const Refusal refusals[] = {
        {"500", testing::FakeResponse::json(500, Json{{"detail", "Internal error"}})},
        {"429",
            testing::FakeResponse::json(429, Json{{"detail", "Too many requests"}})
                .withHeader(QStringLiteral("Retry-After"), QStringLiteral("30"))},
        {"dropped", testing::FakeResponse::dropped()},
    };
    for (const UndoPace& pace : kUndoPaces) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(pace.name) + ", " + refusal.name);
            PostsOnTheAccount d(pace, 2);
            d.b.sync();
            d.pass(1);
            d.backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
                [&d, &refusal](const testing::RecordedRequest& r) {
                    // Pages are asked for whole; a part of one is a question about the order.
                    if (r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt() >= 100)
                        return d.store.handleChanges(r);
                    return refusal.answer;
                });
            d.undoneElsewhere(d.posts[0]);
            const QString draft = await(d.b.drafts.getLatestDraft(d.posts[1]))->id;
            await(d.b.drafts.updateCanonicalMarkdown(QStringLiteral("typed on B after the undo"), draft));
            d.pass(1);

            testing::DiagnosticCapture console;
            int failedA = 0;
            int failedB = 0;
            for (int run = 0; run < 3; ++run) {
                try {
                    d.b.sync();
                } catch (...) {
                    ++failedB;
                }
                d.pass(1);
                try {
                    d.a.sync();
                } catch (...) {
                    ++failedA;
                }
                d.pass(1);
            }
            EXPECT_LE(failedA, 1);
            EXPECT_LE(failedB, 1);
            EXPECT_EQ(await(d.a.drafts.getDraftById(draft))->canonicalMarkdown, "typed on B after the undo");
            d.expectPosts(d.a, {}, "A");
            d.expectPosts(d.b, {}, "B");
            EXPECT_FALSE(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.pull.delete_order_unknown"))
                             .isEmpty());
        }
    }
}

// The same database, and a backend that refuses every question about the order of the page: the
// look at the account fails one run at most, and the next takes each post the page lists as the
// pull does (the account holds them): back with its draft, its card ended.
TEST(RowsUndoneOneByOne, CardsOfDeletesOfPostsTheAccountHoldsEndWhenTheOrderIsNeverTold)
{
    for (const UndoPace& pace : kUndoPaces) {
        SCOPED_TRACE(pace.name);
        PostsOnTheAccount d(pace, 4);
        for (const QString& post : d.posts)
            d.undoneElsewhere(post);
        d.deletesTakenOnAByAnEarlierVersion(std::nullopt);
        ASSERT_EQ(PostsOnTheAccount::openCards(d.a).size(), 4u);
        d.backend.on(
            QStringLiteral("GET"), QStringLiteral("/sync/changes"), [&d](const testing::RecordedRequest& r) {
                // Pages are asked for whole; a part of one is a question about the order.
                if (r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt() >= 100)
                    return d.store.handleChanges(r);
                return testing::FakeResponse::json(429, Json{{"detail", "Too many requests"}})
                    .withHeader(QStringLiteral("Retry-After"), QStringLiteral("30"));
            });
        for (int run = 0; run < 3; ++run) {
            try {
                d.a.sync();
            } catch (...) {
            }
            d.pass(1);
        }
        d.expectPosts(d.a, {}, "A");
    }
}

} // namespace
} // namespace corvanta
