// Two devices typing one column of one row at a user's pace, syncing in the same second, with
// one device's pull answered before the other's push lands and its push after, restarts and
// presses of the cards' buttons in between. After every round no device's words leave it
// without an open card there or on the device that met them without having seen them (other
// than by a button pressed there or a version written over them); after a few idle runs both
// devices and the backend hold one text and pushes stop.

#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/devices_on_manual_clocks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

namespace corvanta {
namespace {

using testing::await;
using Listing = testing::FakeSyncStore::Listing;
using Rule = testing::FakeSyncStore::StalePushRule;
using DuelDevice = testing::SecondDevice;

struct DuelCase {
    Listing listing;
    Rule rule;
    bool posts; // the post's title, else the draft's text
    bool presses; // buttons pressed during the duel
    unsigned seed;
};

std::string duelName(const DuelCase& c)
{
    return std::string(c.listing == Listing::everyChange ? "ChangeLog" : "LatestOnly") +
        (c.rule == Rule::keepLastPush ? "_LastPush" : "_NewerStamp") + (c.posts ? "_PostTitle" : "_DraftText") +
        (c.presses ? "_Presses" : "") +
        "_Seed" + std::to_string(c.seed);
}

class Duel : public ::testing::TestWithParam<DuelCase>, protected testing::DevicesOnManualClocks {
protected:
    void SetUp() override
    {
        const DuelCase c = GetParam();
        store.setListing(c.listing);
        store.setStalePushRule(c.rule);
        random.seed(c.seed);
        table = c.posts ? QStringLiteral("posts") : QStringLiteral("drafts");
        key = c.posts ? "title" : "canonical_markdown";
        if (c.posts)
            id = await(a.posts.createPost(NewPost{.title = QStringLiteral("loaded")}));
        else
            id = await(a.drafts.createDraft(QStringLiteral("loaded"), std::nullopt, std::nullopt));
        a.sync();
        b.sync();
        a.sync();
        backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"), [this](const testing::RecordedRequest& r) {
            const bool hold = holdNextPull.exchange(false);
            testing::FakeResponse answer = store.handleChanges(r);
            if (hold) {
                std::unique_lock lock(mutex);
                pullHeld = true;
                changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
            }
            return answer;
        });
    }

    QString textOn(DuelDevice& d)
    {
        if (GetParam().posts) {
            const auto post = await(d.posts.getPostById(id));
            return post ? post->title : QStringLiteral("<none>");
        }
        const auto draft = await(d.drafts.getDraftById(id));
        return draft ? draft->canonicalMarkdown : QStringLiteral("<none>");
    }
    void type(DuelDevice& d, const QString& text)
    {
        const QString before = textOn(d);
        typedOver[text] = before;
        typedBy[text] = &d == &a ? 'A' : 'B';
        latest[&d] = text;
        log << " " << typedBy[text] << " types " << text.toStdString() << " over " << before.toStdString() << ";";
        if (GetParam().posts) {
            // As the page saves it, over the title it shows.
            PostsCompanion loaded;
            loaded.title = before;
            PostsCompanion edit;
            edit.title = text;
            (void)await(d.posts.saveEdit(id, loaded, edit));
        } else {
            DraftsCompanion loaded;
            loaded.canonicalMarkdown = before;
            DraftsCompanion edit;
            edit.canonicalMarkdown = text;
            (void)await(d.drafts.saveEdit(id, loaded, edit));
        }
    }
    QString onBackend() const
    {
        const auto row = store.row(table, id);
        if (!row)
            return QStringLiteral("<none>");
        const Json v = row->value(key, Json());
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QStringLiteral("<null>");
    }
    static std::vector<SyncConflictCard> cardsOn(DuelDevice& d)
    {
        return await(d.db->run([](DbTx& tx) { return openSyncConflictCardFaces(tx); }));
    }
    QString side(const Json& payload) const
    {
        const Json v = payload.value(key, Json());
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QStringLiteral("<absent>");
    }
    std::set<QString> inView(DuelDevice& d)
    {
        std::set<QString> out{textOn(d)};
        for (const SyncConflictCard& card : cardsOn(d)) {
            out.insert(side(card.conflict.localPayload));
            out.insert(side(card.conflict.remotePayload));
        }
        return out;
    }

    // What a device shows, read once per check.
    struct Shown {
        QString row;
        std::set<QString> onCards;
        bool contains(const QString& t) const { return row == t || onCards.contains(t); }
    };
    Shown shownOn(DuelDevice& d)
    {
        Shown out{textOn(d), {}};
        for (const SyncConflictCard& card : cardsOn(d)) {
            out.onCards.insert(side(card.conflict.localPayload));
            out.onCards.insert(side(card.conflict.remotePayload));
        }
        return out;
    }

    std::string state()
    {
        std::ostringstream out;
        for (DuelDevice* d : {&a, &b}) {
            out << (d == &a ? " [A " : " [B ") << textOn(*d).toStdString();
            for (const SyncConflictCard& card : cardsOn(*d))
                out << " card(mine " << side(card.conflict.localPayload).toStdString() << " theirs "
                    << side(card.conflict.remotePayload).toStdString() << ")";
            out << "]";
        }
        out << " [backend " << onBackend().toStdString() << "]";
        return out.str();
    }
    void step(int seconds)
    {
        clockA->advanceSeconds(seconds);
        clockB->advanceSeconds(seconds);
    }
    void sync(DuelDevice& d)
    {
        (void)await(d.service->syncNow());
        log << " sync " << (&d == &a ? 'A' : 'B') << ";";
    }
    // `first`'s run pulls; `second`'s whole run goes (its push lands); then `first` pushes.
    void interleave(DuelDevice& first, DuelDevice& second)
    {
        log << " " << (&first == &a ? 'A' : 'B') << " pulls, " << (&second == &a ? 'A' : 'B')
            << " syncs, " << (&first == &a ? 'A' : 'B') << " pushes;";
        {
            std::lock_guard lock(mutex);
            pullHeld = false;
            released = false;
        }
        holdNextPull = true;
        auto held = first.service->syncNow();
        ASSERT_TRUE(testing::waitUntil([&] {
            std::lock_guard lock(mutex);
            return pullHeld;
        }));
        auto other = second.service->syncNow();
        (void)await(std::move(other));
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        (void)await(std::move(held));
    }
    void press(DuelDevice& d)
    {
        const auto cards = cardsOn(d);
        if (cards.empty())
            return;
        const std::set<QString> before = inView(d);
        const int kind = int(random() % 3);
        const SyncConflictCard& card = cards[random() % cards.size()];
        if (kind == 0)
            await(d.service->resolveConflictUseLocal(card.conflict.id));
        else if (kind == 1)
            await(d.service->resolveConflictKeepRemote(card.conflict.id));
        else
            resolveAll(d, kind == 2);
        log << " " << (&d == &a ? 'A' : 'B') << " presses " << (kind == 0 ? "mine" : kind == 1 ? "theirs" : "all mine")
            << ";";
        const std::set<QString> after = inView(d);
        for (const QString& t : before)
            if (!after.contains(t))
                dismissed.insert(t);
    }
    void resolveAll(DuelDevice& d, bool mine)
    {
        std::vector<SyncConflictCard> cards = cardsOn(d);
        std::stable_sort(cards.begin(), cards.end(), [](const SyncConflictCard& x, const SyncConflictCard& y) {
            return syncConflictRecordedBefore(x.conflict, y.conflict);
        });
        for (const SyncConflictCard& card : cards)
            await(d.service->resolveShownConflict(card.conflict, mine));
    }

    // Whether `over` was written with `t` in view (directly or through versions written over it).
    bool writtenOver(const QString& over, const QString& t) const
    {
        for (auto it = typedOver.find(over); it != typedOver.end(); it = typedOver.find(it->second))
            if (it->second == t)
                return true;
        return false;
    }
    // Adds to `marked` every text `over` was written over. A walk stops at a text already
    // marked, whose own history is then marked too: a check costs one visit per text.
    void markWrittenOver(const QString& over, std::set<QString>& marked) const
    {
        for (auto it = typedOver.find(over); it != typedOver.end() && marked.insert(it->second).second;
             it = typedOver.find(it->second)) {
        }
    }
    // Every text still standing is on the device that typed it, in its row or on an open card.
    void checkNoWordsLeft(const char* when)
    {
        const Shown shownA = shownOn(a);
        const Shown shownB = shownOn(b);
        const QString backendText = onBackend();
        // Per device: the texts written over by something it shows or by a text dismissed.
        std::set<QString> overA;
        std::set<QString> overB;
        for (auto [shown, over] : {std::pair(&shownA, &overA), std::pair(&shownB, &overB)}) {
            markWrittenOver(shown->row, *over);
            for (const QString& v : shown->onCards)
                markWrittenOver(v, *over);
            for (const QString& v : dismissed)
                markWrittenOver(v, *over);
        }
        for (const auto& [text, by] : typedBy) {
            if (dismissed.contains(text))
                continue;
            const Shown& mine = by == 'A' ? shownA : shownB;
            const Shown& other = by == 'A' ? shownB : shownA;
            if (mine.contains(text) || (by == 'A' ? overA : overB).contains(text))
                continue;
            // A version of the other device written over these words without the values showing
            // it saw them, stamped seconds after they reached the backend, is taken as written
            // over them (the everyday switch between devices); the other device, which did not
            // see them, kept them on a card when it met them.
            if (other.onCards.contains(text))
                continue;
            const bool elsewhere = shownA.row == text || shownB.row == text || backendText == text || other.contains(text);
            ADD_FAILURE() << when << ": " << by << "'s " << text.toStdString() << " left " << by
                          << " without a card (" << (elsewhere ? "still elsewhere" : "gone everywhere")
                          << "); A holds " << shownA.row.toStdString() << ", B holds " << shownB.row.toStdString()
                          << ", backend " << backendText.toStdString() << "\n history:" << log.str();
            dismissed.insert(text); // reported once
            markWrittenOver(text, overA);
            markWrittenOver(text, overB);
        }
    }
    std::mt19937 random;
    QString table;
    std::string key;
    QString id;
    // The text each typed text was typed over.
    std::map<QString, QString> typedOver;
    std::map<QString, char> typedBy;
    std::map<DuelDevice*, QString> latest;
    std::set<QString> dismissed;
    std::ostringstream log;

    std::atomic<bool> holdNextPull = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool pullHeld = false;
    bool released = false;
};

TEST_P(Duel, NoWordsLostAndBothEndEqual)
{
    const int rounds = 36;
    for (int round = 1; round <= rounds; ++round) {
        step(int(random() % 4));
        const QString tag = QString::number(round);
        if (random() % 2)
            type(a, QStringLiteral("A") + tag);
        if (random() % 2)
            type(b, QStringLiteral("B") + tag);
        if (random() % 10 == 0) {
            (random() % 2 ? a : b).restart();
            log << " restart;";
        }
        switch (round % 3 == 0 ? 5 : int(random() % 6)) {
        case 0:
            break;
        case 1:
            sync(a);
            break;
        case 2:
            sync(b);
            break;
        case 3:
            sync(a);
            step(int(random() % 2));
            sync(b);
            break;
        case 4:
            sync(b);
            step(int(random() % 2));
            sync(a);
            break;
        default:
            // "Sync now" on both within the same second.
            if (random() % 2)
                interleave(a, b);
            else
                interleave(b, a);
            break;
        }
        if (GetParam().presses && random() % 6 == 0) {
            step(int(random() % 3));
            press(random() % 2 ? a : b);
        }
        if (qEnvironmentVariableIsSet("DUEL_VERBOSE"))
            log << "\n  ->" << state() << "\n";
        checkNoWordsLeft("round");
    }
    // "Resolve all with mine" on A, then both synced twice.
    step(1);
    const std::set<QString> before = inView(a);
    resolveAll(a, true);
    const std::set<QString> after = inView(a);
    for (const QString& t : before)
        if (!after.contains(t))
            dismissed.insert(t);
    log << " A resolves all with mine;";
    for (int i = 0; i < 2; ++i) {
        step(1);
        sync(a);
        step(1);
        sync(b);
    }
    checkNoWordsLeft("after resolve all");
    const QString newestOfA = latest[&a];
    const bool aKept = textOn(a) == newestOfA || writtenOver(textOn(a), newestOfA) || cardsOn(a).size() > 0;
    EXPECT_TRUE(aKept) << "A's newest " << newestOfA.toStdString() << " A holds " << textOn(a).toStdString()
                       << "\n history:" << log.str();
    // Idle: they settle, and pushes stop.
    for (int i = 0; i < 2; ++i) {
        step(1);
        sync(a);
        step(1);
        sync(b);
    }
    const int pushes = store.pushCount();
    for (int i = 0; i < 3; ++i) {
        step(1);
        sync(a);
        step(1);
        sync(b);
    }
    EXPECT_EQ(store.pushCount(), pushes) << "pushes go on with nobody typing\n history:" << log.str();
    EXPECT_EQ(textOn(a), textOn(b)) << log.str();
    EXPECT_EQ(onBackend(), textOn(a)) << log.str();
}

std::vector<DuelCase> duelCases()
{
    std::vector<DuelCase> out;
    for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange})
        for (const Rule rule : {Rule::keepLastPush, Rule::keepNewerStamp})
            for (const bool posts : {false, true})
                for (const bool presses : {false, true})
                    for (unsigned seed = 1; seed <= 4; ++seed)
                        out.push_back({listing, rule, posts, presses, seed});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Duel, ::testing::ValuesIn(duelCases()),
    [](const ::testing::TestParamInfo<DuelCase>& info) { return duelName(info.param); });

} // namespace
} // namespace corvanta
