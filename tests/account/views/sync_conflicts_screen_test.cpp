/*
 * Runs the sync conflicts page against a temporary database in which real pulls have recorded the
 * conflicts. The fixture writes a local edit or delete, applies a pulled page that disagrees with
 * it, and then opens the screen; cards, buttons and dialogs are operated with clicks. Choices pass
 * through a scripted resolver that can stall or fail before handing over to the database one, so
 * busy and error states can be held still and inspected. Results are read from the list model, the
 * recorded messages and the database. The last tests check the label and preview functions without
 * a screen.
 */
#include "support/list_row_checks.h"
#include "support/recording_hosts.h"
#include "data/db/app_database.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/sync_conflict_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"
#include "ui/router.h"
#include "account/views/sync_conflict_card_delegate.h"
#include "account/sync_conflict_list_model.h"
#include "account/views/sync_conflicts_screen_v2.h"
#include "core/transient_message_host.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"
#include "data/sync/sync_row_payloads.h"
#include "ui/components/empty_state.h"
#include "ui/kestrum_theme.h"
#include "account/sync_conflict_labels.h"
#include "ui/confirm_action_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QCoroTimer>
#include <gtest/gtest.h>

#include <chrono>

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::waitUntil;
using Part = SyncConflictCardDelegate::Part;

// All times in the fixture are counted from here. Local edits are stamped 7200 seconds earlier, at
// 10:00, and the pulled versions say 11:00, so the other device's change is the later one.
constexpr std::int64_t kNoon = 1'709'294'400; // 2024-03-01T12:00:00Z

// The database resolutions, with failures and a hold scripted per test.
class ScriptedResolver final : public SyncConflictResolver {
public:
    // Keeps only a reference, so the wrapped resolver must outlive this one. In the fixture the
    // order of the members sees to that.
    explicit ScriptedResolver(SyncConflictResolver& inner) : inner_(inner) {}

    Task<void> resolveConflictUseLocal(QString id) override { return call(std::move(id), true); }
    Task<void> resolveConflictKeepRemote(QString id) override { return call(std::move(id), false); }

    // Conflict ids, such as "conflict:posts:p1", whose resolution is to throw.
    QSet<QString> failing;
    // While true, calls that have started wait without writing, and they go on shortly after it is
    // cleared. A test that sets it has to clear it again, or the call never ends.
    bool hold = false;
    // Every attempt in order, noted before any hold or failure, as "local:" or "remote:" followed
    // by the conflict id.
    QStringList calls;

private:
    // The id is taken by value so that the coroutine owns it across its suspensions.
    Task<void> call(QString id, bool local)
    {
        calls.append((local ? QStringLiteral("local:") : QStringLiteral("remote:")) + id);
        // Looks at the flag every 5 ms and lets the event loop run in between, so the test can
        // change it from outside.
        while (hold) {
            auto nap = QCoro::sleepFor(5ms);
            co_await std::move(nap);
        }
        // Thrown before the inner resolver is called, so a scripted failure leaves the database
        // untouched and the conflict open.
        if (failing.contains(id))
            throw AppException(QStringLiteral("boom ") + id);
        Task<void> write = local ? inner_.resolveConflictUseLocal(id) : inner_.resolveConflictKeepRemote(id);
        co_await std::move(write);
    }

    SyncConflictResolver& inner_;
};

// Tests seed conflicts first and call open() afterwards, which puts the clock back to noon and
// waits for the list to arrive. The container is ready from the start, but the screen is null
// until then.
class SyncConflictsScreenTest : public ::testing::Test {
protected:
    SyncConflictsScreenTest()
    {
        // The member initialisers have run by now, so the overrides can already use the database
        // and the message host.
        applyKestrumTheme(*qApp);
        ref = std::make_unique<ProviderContainer>(overrides());
    }

    // Built anew on each call, because open() may need the same set again with one more entry for
    // a second container.
    std::vector<Override> overrides()
    {
        return {
            routerProvider.overrideWithValue(nullptr),
            messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            syncConflictRepoProvider.overrideWithValue(std::make_shared<SyncConflictRepo>(db.db())),
        };
    }
    // The screen was built on the container and must go before it.
    ~SyncConflictsScreenTest() override
    {
        screen.reset();
        ref.reset();
    }

    // A post edited here and, later, elsewhere: the pull records a conflict.
    void conflictOnPost(const QString& id, const QString& mine, std::int64_t detectedAt)
    {
        // The older of the two versions. The pulled row below has the same id and a later time,
        // which makes the two disagree on the title.
        auto local = PostsCompanion::insert(id, mine);
        local.updatedAt = Instant::fromSeconds(kNoon - 7200);
        await(db->insert(local));
        PulledPage page;
        page.upserts[QStringLiteral("posts")] = {
            Json{{"id", id.toStdString()}, {"title", "Theirs"}, {"updated_at", "2024-03-01T11:00:00Z"}}};
        // The clock supplies the time of detection, so it is set before the page is applied. That
        // time decides the order of the cards, newest first.
        clock->set(Instant::fromSeconds(detectedAt));
        await(db->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, *clock); }));
    }

    // A row with an edit not pushed yet, met by another device's delete (`deletedHere`: the
    // other way round, deleted here and changed there) or by another device's change.
    void conflictOn(const QString& table, const QString& id, bool deletedThere, bool deletedHere)
    {
        PulledPage page;
        // Carries a text column for each of the two tables used here, so one record serves both
        // style profiles and drafts.
        const Json theirs{{"id", id.toStdString()}, {"voice_name", "Theirs"}, {"canonical_markdown", "Theirs"},
            {"updated_at", "2024-03-01T11:00:00Z"}};
        // Takes precedence over deletedThere, which is not looked at in this case. Only a
        // tombstone is written, with an id such as "drafts:row-3"; there is no local row.
        if (deletedHere) {
            await(db->insert(SyncTombstonesCompanion::insert(table + QLatin1Char(':') + id, table, id)));
            page.upserts[table] = {theirs};
        } else {
            // Only drafts and style_profiles are handled. Any other table name would end up in the
            // style profile branch and leave the pulled change with no local edit to meet.
            if (table == QLatin1String("drafts")) {
                auto local = DraftsCompanion::insert(id);
                local.canonicalMarkdown = QStringLiteral("Mine");
                local.updatedAt = Instant::fromSeconds(kNoon - 7200);
                await(db->insert(local));
            } else {
                auto local = StyleProfilesCompanion::insert(id);
                local.voiceName = QStringLiteral("Mine");
                local.updatedAt = Instant::fromSeconds(kNoon - 7200);
                await(db->insert(local));
            }
            if (deletedThere)
                page.deletes[table] = {id};
            else
                page.upserts[table] = {theirs};
        }
        // The clock is not moved here, so conflicts made by this helper share one detection time,
        // and tests should not rely on their order.
        await(db->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, *clock); }));
    }

    // With a query, the live entry is fed by it instead of the repository's.
    void open(std::optional<LiveQuery<std::vector<SyncConflictCard>>> query = std::nullopt)
    {
        // Seeding has left the clock at the last detection time. Back at noon, a conflict detected
        // at kNoon - 90 is 90 seconds old for the screen.
        clock->set(Instant::fromSeconds(kNoon));
        if (query) {
            auto list = overrides();
            // Replaces the stream entry itself: it reports loading at once, and each value from
            // the query is then written into the container by the callback.
            list.push_back(Override{&openSyncConflictCardsStreamProvider, [q = *query](Ref& r) {
                                        QPointer<ProviderContainer> container(&r.container());
                                        auto alive = r.aliveToken();
                                        auto sub = std::make_shared<Subscription>(q.subscribe(
                                            [container, alive](const AsyncValue<std::vector<SyncConflictCard>>& value) {
                                                // A value can arrive after the container has gone or
                                                // after the entry was disposed. The guarded pointer
                                                // covers the first case and the token the second;
                                                // without both checks the callback could write into
                                                // something dead.
                                                if (container && *alive)
                                                    container->setRaw(openSyncConflictCardsStreamProvider, std::any(value));
                                            }));
                                        // The closure shares ownership of the subscription, which
                                        // keeps it open until the entry is disposed and then
                                        // closes it.
                                        r.onDispose([sub] { sub->close(); });
                                        return std::any(AsyncValue<std::vector<SyncConflictCard>>::loading());
                                    }});
            // This destroys the previous container, so a query may only be passed while no screen
            // has been opened on it yet.
            ref = std::make_unique<ProviderContainer>(std::move(list));
        }
        screen = std::make_unique<SyncConflictsScreenV2>(*ref, resolver, clock);
        screen->resize(900, 900);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        // Leaving the loading state can mean list, empty or failed, so tests check which one they
        // got. A failed assertion here ends only this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return screen->body() != SyncConflictsScreenV2::Body::loading; }));
    }

    QString idAt(int row) const
    {
        return screen->model()->index(row).data(SyncConflictListModel::ConflictIdRole).toString();
    }

    // The buttons of a card are painted by the delegate and are not widgets of their own. Their
    // places are therefore computed from the same row rectangle, font and index, in viewport
    // coordinates. A row scrolled out of view would give a point that no click can reach.
    QRect rectOf(int row, Part part) const
    {
        const QModelIndex index = screen->model()->index(row);
        const auto g =
            screen->delegate()->geometry(screen->listView()->visualRect(index), screen->listView()->font(), index);
        switch (part) {
        case Part::keepMine:
            return g.keepMine;
        case Part::keepTheirs:
            return g.keepTheirs;
        case Part::togglePayloads:
            return g.toggle;
        case Part::none:
            break;
        }
        return {};
    }

    // Sends the click and returns at once; what it sets off has to be waited for by the caller.
    void click(int row, Part part)
    {
        QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, {}, rectOf(row, part).center());
    }

    // Answers the confirmation dialog once it is up; reports its title and text.
    void answerDialog(bool confirm, QString* title, QString* text)
    {
        // Called before the button that opens the dialog is clicked, so that it also works if that
        // click does not return until the dialog is answered. The two strings are written later
        // through the pointers and must still exist then.
        auto attempt = std::make_shared<std::function<void()>>();
        // Weak, so the retry does not keep itself alive after the dialog was answered.
        std::weak_ptr<std::function<void()>> retry = attempt;
        *attempt = [=] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<ConfirmActionDialog*>(w);
                // Title and text are copied before the click, because answering may close and
                // destroy the dialog. A dialog that exists but is not visible yet is passed over
                // and found on a later try.
                if (dialog && dialog->isVisible()) {
                    *title = dialog->findChild<QLabel*>(QStringLiteral("ConfirmTitle"))->text();
                    *text = dialog->findChild<QLabel*>(QStringLiteral("ConfirmText"))->text();
                    (confirm ? dialog->confirmButton() : dialog->cancelButton())->click();
                    return;
                }
            }
            // Tries again after 5 ms. The timer owns the function while it waits, so it is freed
            // as soon as no further try is scheduled.
            if (auto again = retry.lock())
                QTimer::singleShot(5, [again] { (*again)(); });
        };
        QTimer::singleShot(0, [attempt] { (*attempt)(); });
    }

    // The order from here on matters. The database and the clock must exist before the resolver
    // built on them, and the scripted resolver wraps that one; destruction runs the other way
    // round.
    testing::TempDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kNoon));
    // Shared by all pulls of one test and handed to each of them.
    SyncRunState state;
    DatabaseSyncConflictResolver databaseResolver{db.db(), clock};
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>(databaseResolver);
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ProviderContainer> ref;
    std::unique_ptr<SyncConflictsScreenV2> screen;
};

TEST_F(SyncConflictsScreenTest, KeepingTheirsOnTheOnlyConflictLeavesAnEmptyPage)
{
    conflictOnPost(QStringLiteral("p1"), QStringLiteral("Mine"), kNoon - 90);
    open();
    ASSERT_EQ(screen->body(), SyncConflictsScreenV2::Body::list);
    EXPECT_EQ(screen->summaryCount()->text(), "1 open conflict");
    EXPECT_EQ(screen->model()->rowCount(), 1);

    // Keeping theirs closes the only conflict. The page turns to its empty state through the live
    // list, hence the wait.
    click(0, Part::keepTheirs);
    ASSERT_TRUE(waitUntil([&] { return screen->body() == SyncConflictsScreenV2::Body::empty; }));
    EXPECT_EQ(screen->emptyState()->message(), "No sync conflicts. All clean.");
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("Kept theirs.")});
    // A conflict id is put together from the table and the row id, here posts and p1.
    EXPECT_EQ(resolver->calls, QStringList{QStringLiteral("remote:conflict:posts:p1")});
    const auto post = await(db->selectSingle<Post>(Query(Where::eq(QStringLiteral("id"), QStringLiteral("p1")))));
    EXPECT_EQ(post.title, "Theirs");
}

TEST_F(SyncConflictsScreenTest, KeepingMineOnOneCardLeavesTheOtherCardsStateItsOwn)
{
    // Detected 600 and 60 seconds before noon, so "newer" is expected on row 0 and "older" on row
    // 1.
    conflictOnPost(QStringLiteral("older"), QStringLiteral("Mine 1"), kNoon - 600);
    conflictOnPost(QStringLiteral("newer"), QStringLiteral("Mine 2"), kNoon - 60);
    // Written again after the pull, by neither side of the card: the card says what a choice
    // writes over.
    PostsCompanion edit;
    edit.title = QStringLiteral("Theirs, edited later");
    // Stamped 11:59:30, after both versions on the card, and marked dirty as an edit that still
    // has to be pushed. This makes a third text, which the card shows as what the row holds now.
    edit.updatedAt = Instant::fromSeconds(kNoon - 30);
    edit.syncStatus = QStringLiteral("dirty");
    await(db->update(edit, Where::eq(QStringLiteral("id"), QStringLiteral("newer"))));
    open();
    ASSERT_EQ(screen->model()->rowCount(), 2);
    EXPECT_EQ(screen->summaryCount()->text(), "2 open conflicts");
    EXPECT_EQ(idAt(0), "conflict:posts:newer");
    const QModelIndex newer = screen->model()->index(0);
    EXPECT_EQ(newer.data(SyncConflictListModel::MineTextRole).toString(), "Mine 2");
    EXPECT_EQ(newer.data(SyncConflictListModel::TheirsTextRole).toString(), "Theirs");
    EXPECT_EQ(newer.data(SyncConflictListModel::RowNowTextRole).toString(), "Theirs, edited later");

    // Remembered before the payloads open, since only a comparison can show that the row grew. The
    // view takes the new height over a little later, so it is waited for.
    const int collapsed = screen->listView()->visualRect(screen->model()->index(0)).height();
    click(0, Part::togglePayloads);
    EXPECT_TRUE(screen->model()->cardState(idAt(0)).showPayloads);
    ASSERT_TRUE(
        waitUntil([&] { return screen->listView()->visualRect(screen->model()->index(0)).height() > collapsed; }));
    // Only the fields the two versions disagree on, as each side holds them.
    EXPECT_EQ(screen->model()->index(0).data(SyncConflictListModel::LocalPayloadTextRole).toString(),
        QStringLiteral("{\n  \"title\": \"Mine 2\"\n}"));
    EXPECT_EQ(screen->model()->index(0).data(SyncConflictListModel::RemotePayloadTextRole).toString(),
        QStringLiteral("{\n  \"title\": \"Theirs\"\n}"));

    // Must be set before the click. Otherwise the resolution could finish before the busy state
    // has been seen.
    resolver->hold = true;
    click(0, Part::keepMine);
    ASSERT_TRUE(waitUntil([&] { return screen->model()->cardState(idAt(0)).busy; }));
    click(0, Part::keepTheirs); // disabled while busy
    click(0, Part::keepMine);
    // Neither of the two clicks on the busy card got as far as the resolver, which notes every
    // attempt even while it is held.
    EXPECT_EQ(resolver->calls.size(), 1);
    resolver->hold = false;

    // The card leaves, and the row keeps the words written here after it: they are this side's
    // newest. The other card keeps a state of its own.
    ASSERT_TRUE(waitUntil([&] { return messages->texts() == QStringList{QStringLiteral("Kept mine.")}; }));
    ASSERT_TRUE(waitUntil([&] { return screen->model()->rowCount() == 1; }));
    EXPECT_EQ(idAt(0), "conflict:posts:older");
    // The remaining card has moved from row 1 to row 0. Its state is looked up by conflict id, so
    // it must not take over the opened payloads or the busy flag of the card that was there
    // before.
    const SyncConflictCardState other = screen->model()->cardState(idAt(0));
    EXPECT_FALSE(other.busy);
    EXPECT_FALSE(other.showPayloads);
    EXPECT_EQ(screen->summaryCount()->text(), "1 open conflict");
    const auto post = await(db->selectSingle<Post>(Query(Where::eq(QStringLiteral("id"), QStringLiteral("newer")))));
    EXPECT_EQ(post.title, "Theirs, edited later");
    EXPECT_EQ(post.syncStatus, "dirty");
}

TEST_F(SyncConflictsScreenTest, AFailedResolutionReenablesTheCardAndNamesTheError)
{
    conflictOnPost(QStringLiteral("p1"), QStringLiteral("Mine"), kNoon - 60);
    open();
    // Set after opening and before the click, as the resolver reads the set at the moment of the
    // call.
    resolver->failing.insert(QStringLiteral("conflict:posts:p1"));
    click(0, Part::keepMine);
    ASSERT_TRUE(waitUntil([&] { return !messages->messages.empty(); }));
    // The id from the thrown text is part of the message, which shows that the error itself is
    // passed on and not replaced by a general one.
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("Resolve failed: Exception: boom conflict:posts:p1")});
    EXPECT_FALSE(screen->model()->cardState(idAt(0)).busy);
    EXPECT_EQ(screen->model()->rowCount(), 1);
}

TEST_F(SyncConflictsScreenTest, BulkResolutionAsksFirstAndCountsTheSuccesses)
{
    conflictOnPost(QStringLiteral("a"), QStringLiteral("Mine a"), kNoon - 300);
    conflictOnPost(QStringLiteral("b"), QStringLiteral("Mine b"), kNoon - 200);
    conflictOnPost(QStringLiteral("c"), QStringLiteral("Mine c"), kNoon - 100);
    open();
    ASSERT_EQ(screen->model()->rowCount(), 3);

    QString title;
    QString text;
    // Cancels first. The answer has to be scheduled before the click that brings the dialog up.
    answerDialog(false, &title, &text);
    screen->allTheirsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, "Resolve all 3 with theirs?");
    EXPECT_EQ(text, "Remote changes will be kept for all open conflicts.");
    // Gives a resolution started by mistake time to show itself before the lists are checked for
    // being empty.
    QTest::qWait(20);
    EXPECT_TRUE(resolver->calls.isEmpty());
    EXPECT_TRUE(messages->messages.empty());

    resolver->failing.insert(QStringLiteral("conflict:posts:b"));
    // Emptied so that the next wait reacts to the second dialog and not to the title left over
    // from the first.
    title.clear();
    answerDialog(true, &title, &text);
    screen->allMineButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, "Resolve all 3 with mine?");
    EXPECT_EQ(text, "Local changes will be kept for all open conflicts.");
    ASSERT_TRUE(waitUntil([&] { return !messages->messages.empty(); }));
    // Three were tried and "b" failed, so two are counted. The failure does not stop the run: "c"
    // is still attempted after it.
    EXPECT_EQ(messages->texts(),
        QStringList{QStringLiteral("Resolved 2 \u00B7 last error: Exception: boom conflict:posts:b")});
    // Oldest first, so that of cards of one row the newest is written last.
    EXPECT_EQ(resolver->calls,
        (QStringList{QStringLiteral("local:conflict:posts:a"), QStringLiteral("local:conflict:posts:b"),
            QStringLiteral("local:conflict:posts:c")}));
    ASSERT_TRUE(waitUntil([&] { return screen->model()->rowCount() == 1; }));
    EXPECT_EQ(idAt(0), "conflict:posts:b");
}

// Once the vertical bar shows, a card is as wide as what is left of the list: its buttons at
// the right end are not drawn under the bar.
TEST_F(SyncConflictsScreenTest, CardsFitBesideTheVerticalBar)
{
    // The eight cards are detected 60 to 480 seconds before noon, each at a time of its own, so
    // their order is settled.
    for (int i = 0; i < 8; ++i)
        conflictOnPost(QStringLiteral("p%1").arg(i), QStringLiteral("Mine %1").arg(i), kNoon - 60 * (i + 1));
    open();
    testing::expectRowsFitViewport({{"sync conflicts", screen.get(), [&] { return screen->listView(); }, 8}});
}

TEST_F(SyncConflictsScreenTest, AFailedListOffersRetry)
{
    int fetches = 0;
    // The first fetch throws and later ones read the real cards. The counter is captured by
    // reference and must live as long as the query does.
    const auto query = db->watchQuery<std::vector<SyncConflictCard>>(
        {QStringLiteral("sync_conflicts")}, [&fetches](DbTx& tx) -> std::vector<SyncConflictCard> {
            if (fetches++ == 0)
                throw StateError(QStringLiteral("disk on fire"));
            return openSyncConflictCardFaces(tx);
        });
    // Returns on the failed state as well, because open() only waits for loading to end.
    open(query);
    ASSERT_EQ(screen->body(), SyncConflictsScreenV2::Body::failed);
    EXPECT_EQ(screen->errorState()->message(), "Couldn't load conflicts.");
    ASSERT_TRUE(screen->errorState()->actionButton());
    EXPECT_EQ(screen->errorState()->actionButton()->text(), "Retry");
    screen->errorState()->actionButton()->click();
    // The second fetch succeeds. No conflict was seeded, so success shows as the empty page and
    // not as a list.
    ASSERT_TRUE(waitUntil([&] { return screen->body() == SyncConflictsScreenV2::Body::empty; }));
}

// Writes the page with its payloads shown to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(SyncConflictsScreenTest, ACardSaysInWordsWhatHappenedAndWhatEachSideHolds)
{
    // What was done on each side, followed by the texts the card must show for it.
    struct Case {
        const char* table;
        bool deletedThere;
        bool deletedHere;
        const char* title;
        const char* words;
        const char* mine;
        const char* theirs;
        const char* theirsLabel;
    };
    const Case cases[] = {
        {"drafts", true, false, "Draft", "Deleted on another device", "Mine", "Deleted",
            "Theirs \u00B7 another device"},
        {"style_profiles", true, false, "Voice profile", "Deleted on another device", "Mine", "Deleted",
            "Theirs \u00B7 another device"},
        {"style_profiles", false, false, "Voice profile", "Another device's version replaced your edit", "Mine",
            "Theirs", "Theirs \u00B7 another device \u00B7 in the row now"},
        {"drafts", false, true, "Draft", "Changed on another device after you deleted it", "Deleted", "Theirs",
            "Theirs \u00B7 another device"},
    };
    int n = 0;
    // The rows are named row-0 to row-3 after the position of their case, which is how the loop
    // below finds the expectation again.
    for (const Case& c : cases)
        conflictOn(QString::fromLatin1(c.table), QStringLiteral("row-%1").arg(n++), c.deletedThere, c.deletedHere);
    open();
    ASSERT_EQ(screen->model()->rowCount(), int(std::size(cases)));
    for (int row = 0; row < screen->model()->rowCount(); ++row) {
        const QModelIndex index = screen->model()->index(row);
        // Drops the four characters of "row-" and reads the rest, so row-2 leads to the third
        // case. The order of the cards therefore does not matter.
        const Case& c = cases[index.data(SyncConflictListModel::EntityIdRole).toString().mid(4).toInt()];
        SCOPED_TRACE(c.words);
        EXPECT_EQ(syncConflictEntityTypeLabel(index.data(SyncConflictListModel::EntityTypeRole).toString()),
            QString::fromLatin1(c.title));
        EXPECT_EQ(index.data(SyncConflictListModel::ChangeTextRole).toString(), QString::fromUtf8(c.words));
        EXPECT_EQ(index.data(SyncConflictListModel::MineLabelRole).toString(), QStringLiteral("Mine \u00B7 this device"));
        EXPECT_EQ(index.data(SyncConflictListModel::MineTextRole).toString(), QString::fromLatin1(c.mine));
        EXPECT_EQ(index.data(SyncConflictListModel::TheirsLabelRole).toString(), QString::fromUtf8(c.theirsLabel));
        EXPECT_EQ(index.data(SyncConflictListModel::TheirsTextRole).toString(), QString::fromLatin1(c.theirs));
        // The words have a line of their own on the card, above the time; the two sides follow,
        // above the buttons, inside it.
        const auto g =
            screen->delegate()->geometry(screen->listView()->visualRect(index), screen->listView()->font(), index);
        EXPECT_TRUE(g.card.contains(g.change));
        // The comparisons are strict, so two parts whose edges fall on the same line already fail.
        EXPECT_LT(g.change.bottom(), g.detected.top());
        EXPECT_GT(g.change.top(), g.entityId.bottom());
        EXPECT_LT(g.detected.bottom(), g.mineBox.top());
        EXPECT_LT(g.mineBox.bottom(), g.theirsBox.top());
        EXPECT_LT(g.theirsBox.bottom(), g.keepMine.top());
        EXPECT_TRUE(g.card.contains(g.mineBox) && g.card.contains(g.theirsBox));
    }
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            screen->resize(size);
            QTest::qWait(150);
            EXPECT_TRUE(screen->grab().save(QDir(dir).filePath(
                QStringLiteral("sync-conflicts-deleted-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }
}

TEST_F(SyncConflictsScreenTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    // Detected 90 minutes before noon, which puts it below the second conflict, detected one
    // minute before.
    conflictOnPost(QStringLiteral("1709290000000000-3f2a9c1d"), QStringLiteral("Mine"), kNoon - 5400);
    conflictOnPost(QStringLiteral("1709290000000001-aa01bc02"),
        QStringLiteral("A title long enough to need both lines of its preview on a narrow window, and then some "
                       "more words so that even the wide window has to cut it short at the end"),
        kNoon - 60);
    // Changes only the title, so that the lower card also has something to show for what the row
    // holds now.
    PostsCompanion later;
    later.title = QStringLiteral("Written after both");
    await(db->update(later, Where::eq(QStringLiteral("id"), QStringLiteral("1709290000000000-3f2a9c1d"))));
    open();
    // Row 1 is opened before row 0 is made busy, so one picture shows an open card and a waiting
    // one together.
    click(1, Part::togglePayloads);
    resolver->hold = true;
    click(0, Part::keepMine);
    QTest::qWait(150);
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        screen->resize(size);
        QTest::qWait(150);
        ASSERT_TRUE(screen->grab().save(
            QDir(dir).filePath(QStringLiteral("sync-conflicts-%1x%2.png").arg(size.width()).arg(size.height()))));
        // A second picture of the same size shows the end of the list; the view then returns to
        // the top for the next size.
        screen->listView()->scrollToBottom();
        QTest::qWait(50);
        ASSERT_TRUE(screen->grab().save(
            QDir(dir).filePath(QStringLiteral("sync-conflicts-end-%1x%2.png").arg(size.width()).arg(size.height()))));
        screen->listView()->scrollToTop();
    }
    // Lets the held resolution finish and waits until its card has left, so that it is not still
    // sleeping when the fixture is taken down.
    resolver->hold = false;
    ASSERT_TRUE(waitUntil([&] { return screen->model()->rowCount() == 1; }));
}

TEST(SyncConflictLabels, TitlesTimesAndCounts)
{
    // Table names and class-like names lead to the same titles, and an unknown type comes back
    // unchanged instead of empty.
    const std::pair<const char*, const char*> titles[] = {{"posts", "Post"}, {"Post", "Post"}, {"drafts", "Draft"},
        {"variants", "Version"}, {"projects", "Project"}, {"source_items", "Source"}, {"SourceItem", "Source"},
        {"scheduled_posts", "Scheduled post"}, {"publish_log", "Publish log"}, {"style_profiles", "Voice profile"},
        {"style_profile", "Voice profile"}, {"bundles", "Bundle"}, {"Weird_Type", "Weird_Type"}};
    for (const auto& [type, title] : titles)
        EXPECT_EQ(syncConflictEntityTypeLabel(QString::fromLatin1(type)), title) << type;

    // Built from local time because older conflicts are shown with a local date. Eight days before
    // 15:00 on 13 March is 5 March even if the clocks changed by an hour in between.
    const QDateTime nowLocal(QDate(2024, 3, 13), QTime(15, 0), Qt::LocalTime);
    const Instant now = Instant::fromDateTime(nowLocal);
    // Mostly the edges between units. Parts are cut off, so 90 seconds are "1m"; a time 30 seconds
    // ahead counts as "just now"; one second short of seven days is still "6d", and eight days
    // give a date.
    const std::pair<std::int64_t, const char*> times[] = {{-30, "just now"}, {0, "just now"}, {59, "just now"},
        {90, "1m ago"}, {3599, "59m ago"}, {3600, "1h ago"}, {86399, "23h ago"}, {86400, "1d ago"},
        {6 * 86400 + 86399, "6d ago"}, {8 * 86400, "Mar 5"}};
    for (const auto& [ago, text] : times)
        EXPECT_EQ(syncConflictRelativeTime(now.plusSeconds(-ago), now), text) << ago;

    // Only exactly one is singular; zero takes the plural.
    EXPECT_EQ(openSyncConflictsSummary(1), "1 open conflict");
    EXPECT_EQ(openSyncConflictsSummary(0), "0 open conflicts");
    EXPECT_EQ(openSyncConflictsSummary(3), "3 open conflicts");
    EXPECT_EQ(bulkResolveOutcome(3, QString(), false), "Resolved 3.");
    EXPECT_EQ(bulkResolveOutcome(2, QStringLiteral("disk full"), true), QStringLiteral("Resolved 2 \u00B7 last error: disk full"));
}

// Two long texts that differ only at their end read differently on the card: each preview
// starts a little before the first difference.
TEST(SyncConflictLabels, PreviewsShowWhereTheTwoSidesDiffer)
{
    // The 300 letters in front would fill any short preview. The expected texts drop them, begin
    // with an ellipsis at the word "minute", and still reach the part where the two sides differ.
    const QString shared = QString(300, QLatin1Char('x')) + QStringLiteral(" minute one minute two ");
    SyncConflictCard card;
    card.conflict.entityType = QStringLiteral("drafts");
    card.conflict.localPayload = Json{{"canonical_markdown", toStd(shared + QStringLiteral("A09x A10x"))}};
    card.conflict.remotePayload = Json{{"canonical_markdown", toStd(shared + QStringLiteral("B01y"))}};
    // Decides which fields the previews show. With a single field the value stands alone; with
    // two, further down, each value gets its name in front.
    card.disputedKeys = {"canonical_markdown"};
    EXPECT_EQ(syncConflictMinePreview(card), QStringLiteral("\u2026minute one minute two A09x A10x"));
    EXPECT_EQ(syncConflictTheirsPreview(card), QStringLiteral("\u2026minute one minute two B01y"));

    // Several fields by name; an empty value in words.
    card.conflict.entityType = QStringLiteral("posts");
    // A null goal is written as "(empty)", so that it is not taken for a field left out.
    card.conflict.localPayload = Json{{"title", "Mine"}, {"goal", nullptr}};
    card.conflict.remotePayload = Json{{"title", "Theirs"}, {"goal", "Grow"}};
    card.disputedKeys = {"title", "goal"};
    EXPECT_EQ(syncConflictMinePreview(card), QStringLiteral("Title: Mine \u00B7 Goal: (empty)"));
    EXPECT_EQ(syncConflictTheirsPreview(card), QStringLiteral("Title: Theirs \u00B7 Goal: Grow"));
    // No current row has been set on this card yet, and the preview is then empty. Once there is
    // one, it is shown with the same disputed fields as the two sides.
    EXPECT_TRUE(syncConflictRowNowPreview(card).isEmpty());
    card.rowNow = Json{{"title", "Later"}, {"goal", "Grow"}};
    EXPECT_EQ(syncConflictRowNowPreview(card), QStringLiteral("Title: Later \u00B7 Goal: Grow"));
}

} // namespace
} // namespace corvanta
