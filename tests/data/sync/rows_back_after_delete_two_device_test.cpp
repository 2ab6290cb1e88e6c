// Two devices on one account where another client of the account deletes a post and the post
// comes back: pushed again by that client (an undo there), or kept by "Keep mine" on the device
// that had edited it. The pulled delete unlinked the post's draft on each device only; when the
// post is back, its draft and versions are its own again on every device, the draft lookup the
// post's pages make finds them (so compose makes no second draft), and the account holds one
// draft for it. A choice another client made about the link meanwhile stays.

#include "data/repos/bundle_repo.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/draft_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/api_date_time.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/devices_on_manual_clocks.h"
#include "support/diagnostic_capture.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace corvanta {
namespace {

using testing::await;
using testing::SecondDevice;
using Listing = testing::FakeSyncStore::Listing;
using testing::FakeSyncStore;

const QString kDraft = QStringLiteral("d");
constexpr int kVersions = 3;

// A post with a draft of three versions, synced to both devices.
class PostOnTwoDevices : public testing::DevicesOnManualClocks {
public:
    explicit PostOnTwoDevices(Listing listing) { setUp(listing); }
    // On a backend that dates its answers, each device's clock `skewA` / `skewB` seconds from it.
    PostOnTwoDevices(Listing listing, std::int64_t skewA, std::int64_t skewB)
        : testing::DevicesOnManualClocks(skewA, skewB)
    {
        setUp(listing);
    }

    void setUp(Listing listing)
    {
        store.setListing(listing);
        post = await(a.posts.createPost(NewPost{.title = QStringLiteral("Launch")}));
        await(a.drafts.createDraft(QStringLiteral("as synced"), std::nullopt, post, {.id = kDraft}));
        for (int i = 0; i < kVersions; ++i)
            await(a.variants.createVariant(QStringLiteral("version %1").arg(i), kDraft, QStringLiteral("x%1").arg(i)));
        a.sync();
        b.sync();
    }

    // Users' pace: seconds on both clocks, or none (the same second).
    void tick(int seconds = 1) { pass(seconds); }
    // Each device runs twice: A, then B `secondsApart` later, then both a second after that.
    void bothRunTwice(int secondsApart)
    {
        a.sync();
        tick(secondsApart);
        b.sync();
        tick();
        a.sync();
        b.sync();
    }
    // Another client of the account (a web app) deletes the post, and later pushes it again as
    // it was, stamped then.
    void deletedElsewhere()
    {
        deletedRow = *store.row(QStringLiteral("posts"), post);
        store.deleteRow(QStringLiteral("posts"), post);
    }
    void pushedAgainElsewhere() { store.putRow(QStringLiteral("posts"), undone()); }
    Json undone() const
    {
        Json row = deletedRow;
        row["updated_at"] = toStd(formatApiDateTime(clockA->now()));
        return row;
    }
    // Another client writes the draft with `postId` in its post link.
    void draftLinkedElsewhere(const std::optional<QString>& postId)
    {
        Json row = *store.row(QStringLiteral("drafts"), kDraft);
        row["post_id"] = postId ? Json(toStd(*postId)) : Json();
        row["updated_at"] = toStd(formatApiDateTime(clockA->now()));
        store.putRow(QStringLiteral("drafts"), row);
    }

    // The post on `device` as its pages read it: the draft they look up (the one compose opens
    // instead of making a new one), its versions, and how many drafts name the post.
    void expectPostWhole(SecondDevice& device, const char* name)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(await(device.posts.getPostById(post)).has_value());
        const auto draft = await(device.drafts.getLatestDraft(post));
        ASSERT_TRUE(draft.has_value()) << "the post's pages find no draft";
        EXPECT_EQ(draft->id, kDraft);
        EXPECT_EQ(await(device.variants.getVariantsForDraft(kDraft)).size(), std::size_t(kVersions));
        EXPECT_EQ(await(device.db->select<Draft>(Query(Where::eq(QStringLiteral("post_id"), post)))).size(), 1u);
    }
    std::optional<QString> draftPostOn(SecondDevice& device) { return await(device.drafts.getDraftById(kDraft))->postId; }
    QString draftStatusOn(SecondDevice& device) { return await(device.drafts.getDraftById(kDraft))->syncStatus; }
    QString draftPostOnBackend() const
    {
        const Json value = store.row(QStringLiteral("drafts"), kDraft)->value("post_id", Json());
        return value.is_string() ? fromStd(value.get<std::string>()) : QStringLiteral("<null>");
    }
    int draftsOfPostOnBackend() const
    {
        int n = 0;
        for (const Json& row : store.rows(QStringLiteral("drafts")))
            n += row.value("post_id", Json()) == Json(toStd(post)) ? 1 : 0;
        return n;
    }
    static std::vector<SyncConflict> openCards(SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }
    void expectNoCards()
    {
        EXPECT_TRUE(openCards(a).empty());
        EXPECT_TRUE(openCards(b).empty());
    }

    QString post;
    Json deletedRow;
};

class PostBackTest : public ::testing::TestWithParam<Listing> {};

// The undo on another client: the draft that still names the post on the backend is the post's
// draft again on both devices, without a push of it (it holds what the backend holds). Where
// another client wrote the draft after the delete, without the post or with another one, that
// version decided its link, and the post coming back leaves it as that client chose.
TEST_P(PostBackTest, PushedAgainElsewhereFindsItsDraftUnlessAnotherClientRelinkedIt)
{
    enum class Since { untouched, unlinkedElsewhere, movedElsewhere };
    for (Since since : {Since::untouched, Since::unlinkedElsewhere, Since::movedElsewhere}) {
        SCOPED_TRACE(int(since));
        PostOnTwoDevices d(GetParam());
        const QString other = await(d.b.posts.createPost(NewPost{.title = QStringLiteral("Other")}));
        d.b.sync();
        d.tick();
        d.deletedElsewhere();
        d.a.sync();
        d.b.sync();
        ASSERT_EQ(d.draftPostOn(d.a), std::nullopt) << "the delete unlinks it here";
        ASSERT_FALSE(await(d.a.drafts.getLatestDraft(d.post)).has_value());
        if (since != Since::untouched) {
            d.tick();
            d.draftLinkedElsewhere(since == Since::movedElsewhere ? std::optional<QString>(other) : std::nullopt);
            d.a.sync();
            d.b.sync();
        }

        d.tick();
        d.pushedAgainElsewhere();
        const int pushesBefore = d.store.pushCount();
        d.a.sync();
        d.b.sync();
        d.a.sync();
        EXPECT_EQ(d.store.pushCount(), pushesBefore) << "neither device had anything to push";
        d.expectNoCards();
        if (since == Since::untouched) {
            d.expectPostWhole(d.a, "A");
            d.expectPostWhole(d.b, "B");
            EXPECT_EQ(d.draftPostOnBackend(), d.post);
            EXPECT_EQ(d.draftsOfPostOnBackend(), 1);
        } else {
            const QString chosen = since == Since::movedElsewhere ? other : QStringLiteral("<null>");
            for (SecondDevice* device : {&d.a, &d.b})
                EXPECT_EQ(d.draftPostOn(*device).value_or(QStringLiteral("<null>")), chosen);
            EXPECT_EQ(d.draftPostOnBackend(), chosen);
        }
        for (SecondDevice* device : {&d.a, &d.b}) {
            EXPECT_EQ(d.draftStatusOn(*device), "clean");
            EXPECT_EQ(await(device->variants.getVariantsForDraft(kDraft)).size(), std::size_t(kVersions));
        }
    }
}

// Another client deletes the post and puts it back (an undo there, stamped then) while neither
// device runs, so that one page of a change log lists both. The page does not say which came
// last, and the account holds the post: it stays on both devices with its draft and versions,
// nothing about it is pushed, and no card is made.
TEST_P(PostBackTest, ItsDeleteAndItsReturnInOnePageLeaveThePostWithItsDraft)
{
    struct Case {
        const char* name;
        std::int64_t skewA;
        std::int64_t skewB;
        FakeSyncStore::StalePushRule rule;
        int secondsApart;
    };
    const Case cases[] = {
        {"B 6 s ahead, the last push kept", 0, 6, FakeSyncStore::StalePushRule::keepLastPush, 1},
        {"B a minute behind, the newer stamp kept", 0, -60, FakeSyncStore::StalePushRule::keepNewerStamp, 1},
        {"A 6 s behind, B a minute ahead, the same second", -6, 60, FakeSyncStore::StalePushRule::keepNewerStamp, 0},
        {"A a minute ahead, B 6 s behind, the same second", 60, -6, FakeSyncStore::StalePushRule::keepLastPush, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostOnTwoDevices d(GetParam(), c.skewA, c.skewB);
        d.store.setStalePushRule(c.rule);
        d.tick();
        d.deletedElsewhere();
        d.tick(c.secondsApart);
        d.pushedAgainElsewhere();
        const int pushesBefore = d.store.pushCount();
        d.bothRunTwice(c.secondsApart);
        d.expectPostWhole(d.a, "A");
        d.expectPostWhole(d.b, "B");
        for (SecondDevice* device : {&d.a, &d.b}) {
            EXPECT_EQ(d.draftPostOn(*device), d.post);
            EXPECT_EQ(d.draftStatusOn(*device), "clean");
        }
        EXPECT_EQ(d.store.pushCount(), pushesBefore) << "neither device had anything to push";
        EXPECT_EQ(d.draftPostOnBackend(), d.post);
        d.expectNoCards();
    }
}

// Clocks apart both ways on a backend that dates its answers, both stale-push rules, the other
// client's changes seconds apart and in the same second.
struct Pace {
    const char* name;
    std::int64_t skewA;
    std::int64_t skewB;
    FakeSyncStore::StalePushRule rule;
    int secondsApart;
};
const Pace kPaces[] = {
    {"B 6 s ahead, the last push kept", 0, 6, FakeSyncStore::StalePushRule::keepLastPush, 1},
    {"B a minute behind, the newer stamp kept", 0, -60, FakeSyncStore::StalePushRule::keepNewerStamp, 1},
    {"A 6 s behind, B a minute ahead, the same second", -6, 60, FakeSyncStore::StalePushRule::keepNewerStamp, 0},
    {"A a minute ahead, B 6 s behind, the same second", 60, -6, FakeSyncStore::StalePushRule::keepLastPush, 0},
};

// Another client changes the post and its draft several times while neither device runs, so that
// one page of a change log lists a delete and a version of the same row. Each device ends as the
// account: a row the account holds stays with its links and versions (whichever version came
// last), a row the account deleted goes, no card is made, and the account's rows stay as that
// client left them.
TEST_P(PostBackTest, DeletesAndVersionsInOnePageEndAsTheAccountHoldsThem)
{
    enum class Step { retitle, deletePost, putPostBack, deleteDraft, putDraftBack };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool postStays;
        bool draftStays;
    };
    const Case cases[] = {
        {"retitled, then deleted", {Step::retitle, Step::deletePost}, false, true},
        {"deleted, back, then retitled", {Step::deletePost, Step::putPostBack, Step::retitle}, true, true},
        {"retitled, deleted, then back", {Step::retitle, Step::deletePost, Step::putPostBack}, true, true},
        {"deleted, back, deleted again", {Step::deletePost, Step::putPostBack, Step::deletePost}, false, true},
        {"post and draft deleted, the post back", {Step::deleteDraft, Step::deletePost, Step::putPostBack}, true, false},
        {"post and draft deleted, the draft back", {Step::deleteDraft, Step::deletePost, Step::putDraftBack}, false, true},
    };
    for (const Case& c : cases) {
        for (const Pace& pace : kPaces) {
            SCOPED_TRACE(std::string(c.name) + ", " + pace.name);
            PostOnTwoDevices d(GetParam(), pace.skewA, pace.skewB);
            d.store.setStalePushRule(pace.rule);
            d.tick();
            Json post = *d.store.row(QStringLiteral("posts"), d.post);
            const Json draft = *d.store.row(QStringLiteral("drafts"), kDraft);
            auto stamped = [&d](Json row) {
                row["updated_at"] = toStd(formatApiDateTime(d.backendClock->now()));
                return row;
            };
            for (const Step step : c.steps) {
                switch (step) {
                case Step::retitle:
                    post["title"] = "Retitled elsewhere";
                    d.store.putRow(QStringLiteral("posts"), post = stamped(post));
                    break;
                case Step::deletePost:
                    d.store.deleteRow(QStringLiteral("posts"), d.post);
                    break;
                case Step::putPostBack:
                    d.store.putRow(QStringLiteral("posts"), post = stamped(post));
                    break;
                case Step::deleteDraft:
                    d.store.deleteRow(QStringLiteral("drafts"), kDraft);
                    break;
                case Step::putDraftBack:
                    d.store.putRow(QStringLiteral("drafts"), stamped(draft));
                    break;
                }
                d.tick(pace.secondsApart);
            }
            ASSERT_EQ(d.store.row(QStringLiteral("posts"), d.post).has_value(), c.postStays);
            const std::optional<Json> postOnAccount = d.store.row(QStringLiteral("posts"), d.post);
            d.a.sync();
            d.tick(pace.secondsApart);
            d.b.sync();
            d.tick();
            d.a.sync();
            d.b.sync();
            for (SecondDevice* device : {&d.a, &d.b}) {
                SCOPED_TRACE(device == &d.a ? "A" : "B");
                const auto onDevice = await(device->posts.getPostById(d.post));
                ASSERT_EQ(onDevice.has_value(), c.postStays);
                if (c.postStays) {
                    EXPECT_EQ(onDevice->title, fromStd((*postOnAccount)["title"].get<std::string>()));
                }
                const auto draftOnDevice = await(device->drafts.getDraftById(kDraft));
                ASSERT_EQ(draftOnDevice.has_value(), c.draftStays);
                if (c.postStays && c.draftStays)
                    d.expectPostWhole(*device, device == &d.a ? "A" : "B");
            }
            EXPECT_EQ(d.store.row(QStringLiteral("posts"), d.post), postOnAccount) << "nothing of the post was pushed";
            d.expectNoCards();
        }
    }
}

// A retitles the post; another client's delete lands between A's pull and its push, and A's push
// brings the post back. The next page lists the delete and A's own version: the account holds the
// post, and it stays on A and reaches B with A's title and its draft.
TEST_P(PostBackTest, ADeleteThatThisDevicesPushCameAfterLeavesThePostEverywhere)
{
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        PostOnTwoDevices d(GetParam(), pace.skewA, pace.skewB);
        d.store.setStalePushRule(pace.rule);
        d.tick();
        PostsCompanion before;
        before.title = QStringLiteral("Launch");
        PostsCompanion retitled;
        retitled.title = QStringLiteral("Retitled on A");
        ASSERT_TRUE(await(d.a.posts.saveEdit(d.post, before, retitled)).written);
        d.tick(pace.secondsApart);
        std::atomic<bool> armed = true;
        d.backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [&d, &armed](const testing::RecordedRequest& r) {
            testing::FakeResponse answer = d.store.handleChanges(r);
            if (armed.exchange(false))
                d.store.deleteRow(QStringLiteral("posts"), d.post);
            return answer;
        });
        d.a.sync();
        ASSERT_FALSE(armed.load());
        ASSERT_EQ(d.store.row(QStringLiteral("posts"), d.post)->value("title", Json()), Json("Retitled on A"));
        for (int round = 0; round < 2; ++round) {
            d.tick(pace.secondsApart);
            d.a.sync();
            d.tick();
            d.b.sync();
        }
        for (SecondDevice* device : {&d.a, &d.b}) {
            const char* name = device == &d.a ? "A" : "B";
            SCOPED_TRACE(name);
            d.expectPostWhole(*device, name);
            EXPECT_EQ(await(device->posts.getPostById(d.post))->title, "Retitled on A");
        }
        EXPECT_EQ(d.store.row(QStringLiteral("posts"), d.post)->value("title", Json()), Json("Retitled on A"));
        EXPECT_EQ(d.draftPostOnBackend(), d.post);
        d.expectNoCards();
    }
}

// Another client makes a post with a draft, deletes the post and puts it back, all before either
// device runs: devices that never held the post get it, with its draft.
TEST_P(PostBackTest, APostMadeDeletedAndBackInOnePageReachesDevicesThatNeverHeldIt)
{
    const QString made = QStringLiteral("p2");
    const QString madeDraft = QStringLiteral("d2");
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        PostOnTwoDevices d(GetParam(), pace.skewA, pace.skewB);
        d.store.setStalePushRule(pace.rule);
        d.tick();
        auto stamped = [&d](Json row) {
            row["updated_at"] = toStd(formatApiDateTime(d.backendClock->now()));
            return row;
        };
        Json post = *d.store.row(QStringLiteral("posts"), d.post);
        post["id"] = toStd(made);
        post["title"] = "Made elsewhere";
        Json draft = *d.store.row(QStringLiteral("drafts"), kDraft);
        draft["id"] = toStd(madeDraft);
        draft["post_id"] = toStd(made);
        d.store.putRow(QStringLiteral("posts"), stamped(post));
        d.store.putRow(QStringLiteral("drafts"), stamped(draft));
        d.tick(pace.secondsApart);
        d.store.deleteRow(QStringLiteral("posts"), made);
        d.tick(pace.secondsApart);
        d.store.putRow(QStringLiteral("posts"), stamped(post));
        d.a.sync();
        d.tick(pace.secondsApart);
        d.b.sync();
        for (SecondDevice* device : {&d.a, &d.b}) {
            SCOPED_TRACE(device == &d.a ? "A" : "B");
            ASSERT_TRUE(await(device->posts.getPostById(made)).has_value());
            const auto found = await(device->drafts.getLatestDraft(made));
            ASSERT_TRUE(found.has_value()) << "the post's pages find no draft";
            EXPECT_EQ(found->id, madeDraft);
        }
        d.expectNoCards();
    }
}

// B had retitled the post when the delete reached it: "Keep mine" there brings the post back,
// and A, which took the delete without a card, links its draft to it again. The draft, untouched
// on B, still names the post on the backend and is not pushed again: where another client moved
// it to another post before B's next run, that move reaches both devices without a card about
// a link nobody on B changed.
TEST_P(PostBackTest, KeptByKeepMineOnTheOtherDeviceFindsItsDraftOnBoth)
{
    for (bool movedMeanwhile : {false, true}) {
        SCOPED_TRACE(movedMeanwhile ? "moved elsewhere before B's next run" : "untouched");
        PostOnTwoDevices d(GetParam());
        const QString other = await(d.a.posts.createPost(NewPost{.title = QStringLiteral("Other")}));
        d.a.sync();
        d.b.sync();
        d.tick();
        PostsCompanion before;
        before.title = QStringLiteral("Launch");
        PostsCompanion retitled;
        retitled.title = QStringLiteral("Launch, retitled on B");
        await(d.b.posts.saveEdit(d.post, before, retitled));
        d.deletedElsewhere();
        d.tick();
        d.a.sync();
        d.b.sync();
        const auto cards = d.openCards(d.b);
        ASSERT_EQ(cards.size(), 1u);
        d.tick();
        await(d.b.service->resolveConflictUseLocal(cards[0].id));
        d.expectPostWhole(d.b, "B, kept");
        EXPECT_EQ(d.draftStatusOn(d.b), "clean") << "it holds what the backend holds";
        const Json draftOnBackend = *d.store.row(QStringLiteral("drafts"), kDraft);
        if (movedMeanwhile)
            d.draftLinkedElsewhere(other);

        for (int round = 0; round < 2; ++round) {
            d.tick();
            d.b.sync();
            d.a.sync();
        }
        EXPECT_EQ(await(d.a.posts.getPostById(d.post))->title, "Launch, retitled on B");
        d.expectNoCards();
        for (SecondDevice* device : {&d.a, &d.b}) {
            EXPECT_EQ(d.draftStatusOn(*device), "clean");
            EXPECT_EQ(await(device->variants.getVariantsForDraft(kDraft)).size(), std::size_t(kVersions));
        }
        if (movedMeanwhile) {
            EXPECT_EQ(d.draftPostOn(d.a), other);
            EXPECT_EQ(d.draftPostOn(d.b), other);
            EXPECT_EQ(d.draftPostOnBackend(), other);
        } else {
            d.expectPostWhole(d.a, "A");
            d.expectPostWhole(d.b, "B");
            EXPECT_EQ(*d.store.row(QStringLiteral("drafts"), kDraft), draftOnBackend) << "the draft was not pushed again";
            EXPECT_EQ(d.draftsOfPostOnBackend(), 1);
        }
    }
}

// A typed into the unlinked draft after the delete: its push carried the link as the account had
// it, or is still waiting, when the post comes back. Either way the link stays with A's words,
// and B, which had pulled the delete too, ends with both. Also when A's edit and push fall
// in the same second as the version the delete unlinked.
TEST_P(PostBackTest, ADraftEditedAfterTheDeleteTakesItsLinkToTheBackend)
{
    enum class Pushed { byARun, alone, notYet };
    struct Case {
        const char* name;
        Pushed pushed;
        int secondsApart;
    };
    const Case cases[] = {
        {"pushed, seconds apart", Pushed::byARun, 1},
        {"pushed, the same second", Pushed::byARun, 0},
        {"pushed alone, the same second", Pushed::alone, 0},
        {"waiting for its push", Pushed::notYet, 1},
        {"waiting for its push, the same second", Pushed::notYet, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostOnTwoDevices d(GetParam());
        const QString words = QStringLiteral("typed on A after the delete, ") + QString::fromLatin1(c.name);
        d.deletedElsewhere();
        d.tick(c.secondsApart);
        d.a.sync();
        d.b.sync();
        d.tick(c.secondsApart);
        await(d.a.drafts.updateCanonicalMarkdown(words, kDraft));
        if (c.pushed != Pushed::notYet) {
            if (c.pushed == Pushed::alone)
                await(d.a.service->syncDraftForVariantGeneration(kDraft));
            else
                d.a.sync();
            ASSERT_EQ(d.draftPostOnBackend(), d.post) << "the push carries the link as the account had it";
            d.b.sync();
        }
        d.tick();
        d.pushedAgainElsewhere();
        d.a.sync();
        EXPECT_EQ(d.draftPostOnBackend(), d.post) << "A's run takes the link back";
        for (int round = 0; round < 2; ++round) {
            d.tick();
            d.b.sync();
            d.a.sync();
        }
        d.expectPostWhole(d.a, "A");
        d.expectPostWhole(d.b, "B");
        EXPECT_EQ(await(d.b.drafts.getDraftById(kDraft))->canonicalMarkdown, words);
        EXPECT_EQ(d.draftPostOnBackend(), d.post);
        EXPECT_EQ(d.draftsOfPostOnBackend(), 1);
        d.expectNoCards();
    }
}

// A retitled the post when another client's delete reached it and kept its title with "Keep
// mine"; that client then undoes its delete, putting back the version it deleted. The kept title
// is weighed against what the account had before the delete, never taken for the account's own:
// an undo that reaches the backend before A's push changes nothing of it, and the title goes
// everywhere, also where the undo lands between A's pull and its push and the backend keeps the
// newer stamp over A's; one that sets the title back after A's push arrived is a choice the
// values cannot tell from a deliberate one, and A's title stays on a card there. Never taken back
// without a card.
TEST_P(PostBackTest, KeepMineOverADeleteOutlastsTheDeletingClientsUndo)
{
    const QString mine = QStringLiteral("Launch, retitled on A");
    enum class Undo { afterAsPush, beforeAsRun, duringAsRun };
    struct Case {
        const char* name;
        Undo undo;
        int bClockAheadSeconds;
        FakeSyncStore::StalePushRule rule;
    };
    const Case cases[] = {
        {"undo after A's push", Undo::afterAsPush, 6, FakeSyncStore::StalePushRule::keepLastPush},
        {"undo after A's push, newer stamp kept", Undo::afterAsPush, -60, FakeSyncStore::StalePushRule::keepNewerStamp},
        {"undo before A's push", Undo::beforeAsRun, -6, FakeSyncStore::StalePushRule::keepLastPush},
        {"undo before A's push, B a minute ahead", Undo::beforeAsRun, 60, FakeSyncStore::StalePushRule::keepLastPush},
        {"undo before A's push, newer stamp kept", Undo::beforeAsRun, 6, FakeSyncStore::StalePushRule::keepNewerStamp},
        {"undo between A's pull and push, newer stamp kept", Undo::duringAsRun, -6,
            FakeSyncStore::StalePushRule::keepNewerStamp},
        {"undo between A's pull and push, newer stamp kept, B a minute behind", Undo::duringAsRun, -60,
            FakeSyncStore::StalePushRule::keepNewerStamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostOnTwoDevices d(GetParam());
        d.store.setStalePushRule(c.rule);
        d.clockB->advanceSeconds(c.bClockAheadSeconds);
        d.tick();
        PostsCompanion before;
        before.title = QStringLiteral("Launch");
        PostsCompanion retitled;
        retitled.title = mine;
        ASSERT_TRUE(await(d.a.posts.saveEdit(d.post, before, retitled)).written);
        d.deletedElsewhere();
        d.tick();
        d.a.sync();
        d.b.sync();
        const auto cards = d.openCards(d.a);
        ASSERT_EQ(cards.size(), 1u);
        d.tick();
        await(d.a.service->resolveConflictUseLocal(cards[0].id));
        if (c.undo == Undo::afterAsPush) {
            d.tick();
            d.a.sync();
            ASSERT_EQ(d.store.row(QStringLiteral("posts"), d.post)->value("title", Json()), Json(toStd(mine)));
        }
        d.tick(3);
        if (c.undo == Undo::duringAsRun) {
            // The undo, stamped now, lands once A's pull has been answered.
            const Json undo = d.undone();
            std::atomic<bool> armed = true;
            d.backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
                [&d, &armed, undo](const testing::RecordedRequest& r) {
                    testing::FakeResponse answer = d.store.handleChanges(r);
                    if (armed.exchange(false))
                        d.store.putRow(QStringLiteral("posts"), undo);
                    return answer;
                });
            d.a.sync();
            ASSERT_FALSE(armed.load());
            EXPECT_EQ(d.store.row(QStringLiteral("posts"), d.post)->value("title", Json()), Json("Launch"))
                << "the backend keeps the undo's newer stamp over A's push";
        } else {
            d.pushedAgainElsewhere();
        }
        for (int round = 0; round < 2; ++round) {
            d.tick(3);
            d.a.sync();
            d.b.sync();
        }
        const auto onA = await(d.a.posts.getPostById(d.post));
        ASSERT_TRUE(onA.has_value());
        const auto cardsOnA = d.openCards(d.a);
        if (c.undo == Undo::afterAsPush) {
            ASSERT_EQ(cardsOnA.size(), 1u) << "A's title was taken back without a card";
            EXPECT_EQ(cardsOnA.front().localPayload.value("title", Json()), Json(toStd(mine)));
            EXPECT_EQ(onA->title, "Launch");
            continue;
        }
        for (SecondDevice* device : {&d.a, &d.b}) {
            SCOPED_TRACE(device == &d.a ? "A" : "B");
            const auto post = await(device->posts.getPostById(d.post));
            ASSERT_TRUE(post.has_value());
            EXPECT_EQ(post->title, mine);
        }
        EXPECT_EQ(d.store.row(QStringLiteral("posts"), d.post)->value("title", Json()), Json(toStd(mine)));
        d.expectNoCards();
    }
}

// Another client deletes the draft a bundle names as canonical and later puts it back. The
// pruning of bundles cleared the link here only: the bundle names the draft again once it is
// back, on both devices, and a rename of the bundle in between never takes the draft off it on
// the account.
TEST_P(PostBackTest, ABundleNamesItsCanonicalDraftAgainWhenItComesBack)
{
    const QString canonical = QStringLiteral("d2");
    for (const bool renamedMeanwhile : {false, true}) {
        for (const int bClockAheadSeconds : {7, -60}) {
            SCOPED_TRACE(std::string(renamedMeanwhile ? "renamed on A meanwhile" : "untouched") + ", B ahead by " +
                std::to_string(bClockAheadSeconds));
            PostOnTwoDevices d(GetParam());
            d.clockB->advanceSeconds(bClockAheadSeconds);
            BundleRepo bundlesOnA(*d.a.db, d.clockA);
            await(d.a.drafts.createDraft(QStringLiteral("the canonical one"), std::nullopt, d.post, {.id = canonical}));
            const QString bundle = await(bundlesOnA.createBundle(NewBundle{.name = QStringLiteral("Launch kit")}));
            await(bundlesOnA.setCanonicalDraftId(bundle, canonical));
            d.a.sync();
            d.b.sync();
            Json draftRow = *d.store.row(QStringLiteral("drafts"), canonical);
            auto canonicalOn = [&](SecondDevice& device) {
                const auto rows = await(device.db->select<Bundle>(Query(repo::idIs(bundle))));
                return rows.empty() ? QStringLiteral("<no bundle>")
                                    : rows.front().canonicalDraftId.value_or(QStringLiteral("<null>"));
            };
            auto canonicalOnBackend = [&] {
                const Json value = d.store.row(QStringLiteral("bundles"), bundle)->value("canonical_draft_id", Json());
                return value.is_string() ? fromStd(value.get<std::string>()) : QStringLiteral("<null>");
            };

            d.tick();
            d.store.deleteRow(QStringLiteral("drafts"), canonical);
            d.a.sync();
            d.b.sync();
            ASSERT_EQ(canonicalOn(d.a), "<null>") << "the delete prunes it here";
            const QString name =
                renamedMeanwhile ? QStringLiteral("Launch kit, renamed") : QStringLiteral("Launch kit");
            if (renamedMeanwhile) {
                d.tick();
                await(bundlesOnA.updateBundle(bundle, BundleEdit{.name = name}));
                d.a.sync();
                EXPECT_EQ(canonicalOnBackend(), canonical) << "the rename leaves the draft on the account";
                d.b.sync();
            }

            d.tick();
            draftRow["updated_at"] = toStd(formatApiDateTime(d.clockA->now()));
            d.store.putRow(QStringLiteral("drafts"), draftRow);
            for (int round = 0; round < 2; ++round) {
                d.tick();
                d.a.sync();
                d.b.sync();
            }
            for (SecondDevice* device : {&d.a, &d.b}) {
                SCOPED_TRACE(device == &d.a ? "A" : "B");
                EXPECT_EQ(canonicalOn(*device), canonical);
                const auto rows = await(device->db->select<Bundle>(Query(repo::idIs(bundle))));
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_EQ(rows.front().name, name);
                EXPECT_EQ(rows.front().syncStatus, "clean");
            }
            EXPECT_EQ(canonicalOnBackend(), canonical);
            d.expectNoCards();
        }
    }
}

// On a change log one page can list a post's delete and its return; the post stays with its
// draft here. The draft edited then carries its post to the
// account as the account has it: the account's draft keeps its post.
TEST(PostBackInOnePage, ADraftEditedAfterwardsKeepsItsPostOnTheAccount)
{
    for (const int bClockAheadSeconds : {6, -60}) {
        SCOPED_TRACE(bClockAheadSeconds);
        PostOnTwoDevices d(Listing::everyChange);
        d.clockB->advanceSeconds(bClockAheadSeconds);
        d.tick();
        d.deletedElsewhere();
        d.tick();
        d.pushedAgainElsewhere();
        d.a.sync();
        ASSERT_EQ(d.draftPostOn(d.a), d.post) << "the post stays with its draft";
        d.tick();
        await(d.a.drafts.updateCanonicalMarkdown(QStringLiteral("edited on A after that page"), kDraft));
        d.a.sync();
        EXPECT_EQ(d.draftPostOnBackend(), d.post);
        EXPECT_EQ(d.draftsOfPostOnBackend(), 1);
        d.tick();
        d.b.sync();
        EXPECT_EQ(await(d.b.drafts.getDraftById(kDraft))->canonicalMarkdown, "edited on A after that page");
        EXPECT_EQ(d.draftPostOnBackend(), d.post);
        d.expectNoCards();
    }
}

// Something in front of the backend answers a part of a page with nothing (a cache, a proxy that
// drops the query): the order of a delete and a return in one page cannot be learnt. The row the
// page lists stays on each device with its links and versions, without a card, said on the
// console; the backend is told nothing (the draft's versions stay on the account).
TEST(PostBackInOnePage, WhereTheOrderCannotBeLearntTheRowStaysWithoutACard)
{
    for (const QString& table : {QStringLiteral("posts"), QStringLiteral("drafts")}) {
        for (const Pace& pace : kPaces) {
            SCOPED_TRACE(table.toStdString() + ", " + pace.name);
            PostOnTwoDevices d(Listing::everyChange, pace.skewA, pace.skewB);
            d.store.setStalePushRule(pace.rule);
            d.backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [&d](const testing::RecordedRequest& r) {
                if (r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt() >= 100)
                    return d.store.handleChanges(r);
                const Json nothing{{"cursor", r.queryValue(QStringLiteral("since")).value_or(QString()).toLongLong()},
                    {"upserts", Json::object()}, {"deletes", Json::object()}, {"has_more", false}};
                return testing::FakeResponse::json(200, nothing);
            });
            d.tick();
            const QString id = table == QLatin1String("posts") ? d.post : kDraft;
            Json row = *d.store.row(table, id);
            d.store.deleteRow(table, id);
            d.tick(pace.secondsApart);
            row["updated_at"] = toStd(formatApiDateTime(d.backendClock->now()));
            d.store.putRow(table, row);
            const int pushesBefore = d.store.pushCount();
            testing::DiagnosticCapture console;
            d.bothRunTwice(pace.secondsApart);
            d.expectPostWhole(d.a, "A");
            d.expectPostWhole(d.b, "B");
            d.expectNoCards();
            EXPECT_EQ(d.store.pushCount(), pushesBefore) << "neither device had anything to push";
            EXPECT_EQ(d.draftPostOnBackend(), d.post);
            EXPECT_EQ(d.draftsOfPostOnBackend(), 1);
            EXPECT_EQ(d.store.rows(QStringLiteral("variants")).size(), std::size_t(kVersions));
            const QStringList lines =
                console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.pull.delete_order_unknown"));
            EXPECT_EQ(lines.size(), 2) << "one on each device";
            for (const QString& line : lines)
                EXPECT_TRUE(line.contains(QStringLiteral("table=%1 kept=1 ids=%2").arg(table, id))) << line.toStdString();
        }
    }
}

// A retitles the post while another client deletes it: A's pull sets the post aside on a card
// of the delete, which stands (the account deleted it). A run later that client puts the post
// back: on A it is back with its draft as the account holds it, the card of the delete ends, and
// A's title stays on a card against the account's; B holds the post too. Seconds apart and in
// the same second.
TEST_P(PostBackTest, PutBackAfterItsDeleteCardTheCardEndsAndTheWordsTypedStay)
{
    for (const int secondsApart : {1, 0}) {
        SCOPED_TRACE(secondsApart);
        PostOnTwoDevices d(GetParam(), 0, 6);
        await(d.a.posts.updatePost(d.post, PostEdit{.title = QStringLiteral("Launch, retitled on A")}));
        d.tick(secondsApart);
        d.deletedElsewhere();
        d.tick(secondsApart);
        d.bothRunTwice(secondsApart);
        ASSERT_EQ(PostOnTwoDevices::openCards(d.a).size(), 1u);
        ASSERT_FALSE(await(d.a.posts.getPostById(d.post)).has_value());

        d.tick(secondsApart);
        d.pushedAgainElsewhere();
        d.tick(secondsApart);
        d.bothRunTwice(secondsApart);
        d.expectPostWhole(d.a, "A");
        d.expectPostWhole(d.b, "B");
        const std::vector<SyncConflict> cards = PostOnTwoDevices::openCards(d.a);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_FALSE(isDeletedRowPayload(cards[0].remotePayload)) << "no card says the post is deleted";
        EXPECT_EQ(cards[0].localPayload.value("title", Json()), "Launch, retitled on A");
        EXPECT_EQ(cards[0].remotePayload.value("title", Json()), "Launch");
        EXPECT_TRUE(PostOnTwoDevices::openCards(d.b).empty());
        EXPECT_EQ(d.store.row(QStringLiteral("posts"), d.post)->value("title", Json()), "Launch");
    }
}

INSTANTIATE_TEST_SUITE_P(BothListings, PostBackTest, ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) {
        return std::string(info.param == Listing::everyChange ? "ChangeLog" : "LatestOnly");
    });

// Every link a pulled delete clears comes back alike: a project, post, bundle or version deleted
// by another client and pushed again by it finds the rows that named it, on both devices, as
// they were (clean: the backend's copies still name it), and nothing else loses a link.
TEST(LinksBackWithTheirRow, EveryKindOfLinkComesBackWithTheRowItNames)
{
    struct Link {
        const char* table;
        const char* id;
        const char* column;
        const char* names;
    };
    const Link links[] = {
        {"posts", "p", "project_id", "P"},
        {"source_items", "s", "project_id", "P"},
        {"source_items", "s", "post_id", "p"},
        {"source_items", "s", "bundle_id", "b"},
        {"drafts", "d", "post_id", "p"},
        {"bundles", "b", "post_id", "p"},
        {"publish_logs", "l", "post_id", "p"},
        {"publish_logs", "l", "variant_id", "v"},
        {"scheduled_posts", "q", "post_id", "p"},
        {"scheduled_posts", "q", "variant_id", "v"},
    };
    struct Owner {
        const char* table;
        const char* id;
    };
    for (const Owner& owner : {Owner{"projects", "P"}, Owner{"posts", "p"}, Owner{"bundles", "b"}, Owner{"variants", "v"}}) {
        SCOPED_TRACE(owner.table);
        testing::DevicesOnManualClocks d;
        await(d.a.db->transaction([&](DbTx& tx) {
            const Instant now = d.clockA->now();
            auto dirty = [&](auto row) {
                row.createdAt = row.updatedAt = now;
                row.syncStatus = repo::kDirty;
                return row;
            };
            tx.insert(dirty(ProjectsCompanion::insert(QStringLiteral("P"), QStringLiteral("Project"))));
            auto post = PostsCompanion::insert(QStringLiteral("p"), QStringLiteral("Post"));
            post.projectId = QStringLiteral("P");
            tx.insert(dirty(post));
            auto bundle = BundlesCompanion::insert(QStringLiteral("b"), QStringLiteral("Bundle"));
            bundle.postId = QStringLiteral("p");
            tx.insert(dirty(bundle));
            auto draft = DraftsCompanion::insert(QStringLiteral("d"));
            draft.postId = QStringLiteral("p");
            tx.insert(dirty(draft));
            tx.insert(dirty(VariantsCompanion::insert(
                QStringLiteral("v"), QStringLiteral("d"), QStringLiteral("x"), QStringLiteral("version"))));
            auto item = SourceItemsCompanion::insert(QStringLiteral("s"), QStringLiteral("note"));
            item.projectId = QStringLiteral("P");
            item.postId = QStringLiteral("p");
            item.bundleId = QStringLiteral("b");
            tx.insert(dirty(item));
            auto log = PublishLogsCompanion::insert(QStringLiteral("l"), QStringLiteral("x"), QStringLiteral("assisted"));
            log.postId = QStringLiteral("p");
            log.variantId = QStringLiteral("v");
            tx.insert(dirty(log));
            auto queued = ScheduledPostsCompanion::insert(
                QStringLiteral("q"), QStringLiteral("x"), QStringLiteral("version"), now.plusSeconds(3600));
            queued.postId = QStringLiteral("p");
            queued.variantId = QStringLiteral("v");
            tx.insert(dirty(queued));
        }));
        d.a.sync();
        d.b.sync();
        auto linkOn = [](SecondDevice& device, const Link& link) {
            const auto rows = await(device.db->customSelect(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                                                                .arg(QString::fromLatin1(link.column),
                                                                    QString::fromLatin1(link.table)),
                {SqlValue(QString::fromLatin1(link.id))}));
            return rows.front().at(0).isNull() ? QStringLiteral("<null>") : rows.front().at(0).toText();
        };
        auto clean = [](SecondDevice& device, const Link& link) {
            return await(device.db->customSelect(
                             QStringLiteral("SELECT sync_status FROM %1 WHERE id = ?").arg(QString::fromLatin1(link.table)),
                             {SqlValue(QString::fromLatin1(link.id))}))
                       .front()
                       .at(0)
                       .toText() == QLatin1String("clean");
        };

        const QString table = QString::fromLatin1(owner.table);
        const QString id = QString::fromLatin1(owner.id);
        Json row = *d.store.row(table, id);
        d.clockA->advanceSeconds(1);
        d.clockB->advanceSeconds(1);
        d.store.deleteRow(table, id);
        d.a.sync();
        d.b.sync();
        for (const Link& link : links) {
            if (link.names == id) {
                ASSERT_EQ(linkOn(d.a, link), "<null>") << link.table << "." << link.column;
            }
        }
        d.clockA->advanceSeconds(1);
        d.clockB->advanceSeconds(1);
        row["updated_at"] = toStd(formatApiDateTime(d.clockA->now()));
        d.store.putRow(table, row);
        d.a.sync();
        d.b.sync();
        for (SecondDevice* device : {&d.a, &d.b}) {
            for (const Link& link : links) {
                SCOPED_TRACE(std::string(device == &d.a ? "A " : "B ") + link.table + "." + link.column);
                EXPECT_EQ(linkOn(*device, link), QString::fromLatin1(link.names));
                EXPECT_TRUE(clean(*device, link));
            }
        }
    }
}

// The local table that remembers the cleared links is checked at the start of a run: dropped,
// anything else under its name, or rows no version of this program writes, it is made anew, said
// on the console, and the run goes on. Damaged before the delete, the links cleared after that
// come back as before; damaged after it, they come back from the copy kept beside the rows set
// aside, and the returning post still finds its draft.
TEST(ClearedLinksTable, ADamagedTableIsRebuiltAtTheStartOfARun)
{
    struct Case {
        const char* name;
        std::vector<const char*> damage;
    };
    const Case cases[] = {
        {"dropped", {"DROP TABLE IF EXISTS sync_cleared_links"}},
        {"a view", {"DROP TABLE IF EXISTS sync_cleared_links", "CREATE VIEW sync_cleared_links AS SELECT 1 AS other"}},
        {"a table of other columns",
            {"DROP TABLE IF EXISTS sync_cleared_links",
                "CREATE TABLE sync_cleared_links (entity_type TEXT, entity_id TEXT)"}},
        {"garbled rows", {"UPDATE sync_cleared_links SET column_name = 'garbled', stamp = 'x'"}},
    };
    for (const bool afterTheDelete : {false, true}) {
        for (const Case& c : cases) {
            if (!afterTheDelete && std::string_view(c.name) == "garbled rows")
                continue; // Nothing noted yet to garble.
            SCOPED_TRACE(std::string(c.name) + (afterTheDelete ? ", after the delete" : ", before the delete"));
            PostOnTwoDevices d(Listing::latestOfEachRow);
            auto damage = [&] {
                for (const char* statement : c.damage)
                    await(d.a.db->customStatement(QString::fromLatin1(statement)));
            };
            testing::DiagnosticCapture console;
            if (!afterTheDelete)
                damage();
            d.tick();
            d.deletedElsewhere();
            d.a.sync();
            ASSERT_EQ(d.draftPostOn(d.a), std::nullopt);
            if (afterTheDelete)
                damage();
            d.tick();
            d.pushedAgainElsewhere();
            d.a.sync();
            EXPECT_EQ(
                console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.cleared_links.rebuilt")).size(), 1);
            d.expectPostWhole(d.a, "A");
            EXPECT_EQ(d.draftStatusOn(d.a), "clean");
        }
    }
}

// A newer version of the program gave the table of the local tables' names one more column, and
// the table of cleared links went after the delete: the names are used as they are, so the
// cleared links' table is known as one dropped, made anew from the copy, and the returning post
// finds its draft.
TEST(ClearedLinksTable, TheNamesOfTheLocalTablesInANewerFormStayKnown)
{
    PostOnTwoDevices d(Listing::latestOfEachRow);
    d.tick();
    d.deletedElsewhere();
    d.a.sync();
    ASSERT_EQ(d.draftPostOn(d.a), std::nullopt);
    auto names = [&d] {
        return await(d.a.db->customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_local_tables"))).front().at(0).toInt();
    };
    ASSERT_EQ(names(), 7);
    await(d.a.db->customStatement(QStringLiteral("ALTER TABLE sync_local_tables ADD COLUMN newer_note TEXT")));
    await(d.a.db->customStatement(QStringLiteral("DROP TABLE sync_cleared_links")));

    testing::DiagnosticCapture console;
    d.tick();
    d.pushedAgainElsewhere();
    d.a.sync();
    EXPECT_EQ(names(), 7);
    EXPECT_TRUE(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.local_tables.rebuilt")).isEmpty());
    EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.cleared_links.rebuilt")).size(), 1);
    d.expectPostWhole(d.a, "A");
    EXPECT_EQ(d.draftStatusOn(d.a), "clean");
}

} // namespace
} // namespace corvanta
