#include "account/auth_providers.h"
#include "config/app_providers.h"
#include "config/app_runtime_config.h"
#include "core/held_edits.h"
#include "core/quit_coordinator.h"
#include "core/saved_field.h"
#include "data/db/database_providers.h"
#include "data/network/network_logging_client.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/held_row_field.h"
#include "data/repos/repository_providers.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "frame/kept_edits.h"
#include "frame/views/app_startup.h"
#include "logging/app_logger.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/file_hold.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/project_scope_fixture.h"
#include "support/recording_network_log.h"
#include "support/scoped_umask.h"
#include "support/second_device.h"
#include "support/unprivileged.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/platform_drill_in_controller.h"
#include "compose/compose_controller.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QSysInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace kept_edits_test {

// The start's reading of kept files, waited for (it reads them off the interface thread) until
// their edits are handed to the writer (whose slices some tests drive by hand).
inline void startWithKeptEdits(corvanta::ProviderContainer& ref)
{
    auto read = std::make_shared<bool>(false);
    corvanta::writeKeptEditsAtStart(ref, [read] { *read = true; });
    const auto file = ref.read(corvanta::keptEditsFileProvider);
    EXPECT_TRUE(corvanta::testing::waitUntil([&] { return *read || !file->reading; }, 120'000))
        << "the kept files were read";
}

const QString kKeptWords = QStringLiteral("Words kept at the last quit");

Json titleEdit(const QString& postId, const QString& was, const QString& value)
{
    return Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", {{"title", toStd(was)}}},
        {"edit", {{"title", toStd(value)}}}};
}

using corvanta::testing::LogCapture;

// The sources of what reaches the error boundary while it lives.
struct BoundaryReports {
    BoundaryReports()
    {
        setErrorBoundaryHandler([this](std::exception_ptr, const QString& source) { sources << source; });
    }
    ~BoundaryReports() { setErrorBoundaryHandler({}); }
    BoundaryReports(const BoundaryReports&) = delete;
    BoundaryReports& operator=(const BoundaryReports&) = delete;
    QStringList sources;
};

// Keeps the database worker busy until released (a long job of another part of the program).
class BusyWorker {
public:
    explicit BusyWorker(AppDatabase& db)
    {
        auto job = db.run([released = released_, started = started_](DbTx&) {
            *started = true;
            for (int i = 0; i < 60'000 && !*released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        runTrackedWrite(QStringLiteral("busy worker"), std::move(job));
        waitUntil([&] { return started_->load(); });
    }
    ~BusyWorker() { release(); }
    void release() { *released_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
};

// A real database file and its kept-edits files (beside it, and in a spare folder of the
// user's), the writer's slices and retries driven by hand.
class KeptEditsTest : public ProjectScopeTest {
public:
    using ProjectScopeTest::ref;

    void SetUp() override
    {
        open();
        projectId = project(QStringLiteral("Work"));
        postId = post(QStringLiteral("Before"), projectId);
    }
    void TearDown() override
    {
        gate.reset();
        ProjectScopeTest::TearDown();
    }
    void open()
    {
        std::vector<Override> overrides{appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath(), spareFolder()))),
            keptEditsLimitsProvider.overrideWithValue(limits)};
        for (const Override& o : extra)
            overrides.push_back(o);
        startScope(std::move(overrides));
        if (driveTimers)
            file()->setTimers(timers.factory());
    }
    // The program quits (or is killed) and starts again on the same files.
    void reopen()
    {
        gate.reset();
        keep.clear();
        container.reset();
        open();
    }
    std::shared_ptr<KeptEditsFile> file() { return ref().read(keptEditsFileProvider); }
    // A kept-edits file another instance left beside the database.
    QString leaveKeptFile(const std::vector<Json>& forms)
    {
        const QString path = dir.filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
        EXPECT_TRUE(storeKeptEdits(path, forms));
        return path;
    }
    Post stored() { return postRow(postId); }
    std::vector<SyncConflict> conflicts() { return await(ref().read(appDatabaseProvider)->select<SyncConflict>()); }
    bool quitIdle() { return QuitCoordinator::instance().runningWrites().isEmpty(); }
    // The guided page on the post, loaded.
    std::unique_ptr<ComposeWizardController> openWizard()
    {
        watchScope();
        setActivePostSelection(ref(), postId, projectId);
        EXPECT_TRUE(waitUntil([&] {
            const auto p = ref().read(activePostProvider);
            return p && p->id == postId;
        }));
        auto wizard = std::make_unique<ComposeWizardController>(ref(), std::nullopt, ComposeWizardController::Deps{});
        EXPECT_TRUE(waitUntil([&] { return wizard->post().has_value(); }));
        return wizard;
    }

    // The program quits once `type` has given the held fields their values (and made the
    // database refuse them): what the window says at the end.
    QString quitAfter(const std::function<void()>& type)
    {
        using namespace std::chrono_literals;
        QuitCoordinator& quit = QuitCoordinator::instance();
        quit.setBound(100ms);
        quit.setUnwrittenBound(100ms);
        exits = 0;
        gate = std::make_unique<OrderlyQuitGate>(&window, ref(), [this] { ++exits; }, nullptr);
        gate->setKeptNoticeMs(0);
        type();
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(waitUntil([&] { return exits == 1; }, 60'000));
        auto* label = window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel"));
        const QString shown = label ? label->text() : QString();
        EXPECT_TRUE(waitUntil([&] { return quitIdle(); }, 60'000));
        quit.setBound(QuitCoordinator::kDefaultBound);
        quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
        return shown;
    }
    // The database refuses every write of this run, as a read-only file does.
    void refuseWrites() { await(ref().read(appDatabaseProvider)->customStatement(QStringLiteral("PRAGMA query_only = 1"))); }
    // Kept files in both folders.
    QStringList keptFiles()
    {
        QStringList out;
        for (const QString& folder : {dir.path(), spareFolder()})
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.pending-edits*.json")}, QDir::Files))
                out << QDir(folder).filePath(name);
        return out;
    }
    // Files set aside as unreadable in both folders.
    QStringList setAsideFiles()
    {
        QStringList out;
        for (const QString& folder : {dir.path(), spareFolder()})
            out << QDir(folder).entryList({QStringLiteral("*.unreadable-edits-*")}, QDir::Files | QDir::System);
        return out;
    }
    // A draft's text as a page holds it.
    SavedField<QString> draftTextField()
    {
        return SavedField<QString>(*ref().read(heldEditsProvider), QStringLiteral("draft text"), 0,
            heldRowField<QString, DraftRepo, DraftsCompanion>(ref().read(draftRepoProvider), [](const QString& text) {
                DraftsCompanion row;
                row.canonicalMarkdown = text;
                return row;
            }, {}));
    }

    // The user's private folder for kept files, made by the program when it needs it when
    // `spareMissing` is set (a new profile).
    QString spareFolder() const
    {
        return spareMissing ? spare.path() + QStringLiteral("/share/Corvanta") : spare.path();
    }

    QTemporaryDir spare;
    bool spareMissing = false;
    // The writer's slices and retries wait for the test (else for the event loop).
    bool driveTimers = false;
    ManualTimers timers;
    KeptEditsLimits limits;
    std::vector<Override> extra;
    QMainWindow window;
    std::unique_ptr<OrderlyQuitGate> gate;
    int exits = 0;
    QString projectId;
    QString postId;
    // A page left open until the quit.
    std::unique_ptr<QObject> page;
};

// --- A pulled delete of a kept edit's row ------------------------------------------------------

// This device (A) and another one (B) on one account. A starts with an edit kept at its last
// quit; the post is deleted on B before A has written the edit.
class KeptEditAgainstAPulledDelete : public KeptEditsTest {
public:
    void SetUp() override
    {
        KeptEditsTest::SetUp();
        otherPostId = post(QStringLiteral("Other"), projectId);
        syncService();
        await(a->syncNow());
        devicesClock->step();
        b.sync();
        ASSERT_TRUE(await(b.posts.getPostById(postId)).has_value());
    }
    void TearDown() override
    {
        a.reset();
        KeptEditsTest::TearDown();
    }
    // A's sync engine, told which rows this run holds values for.
    void syncService()
    {
        a = std::make_unique<SyncService>(backend.baseUrl(), client, ref().read(appDatabaseProvider),
            ref().read(preferencesStoreProvider), pulledPageApplier(devicesClock, ref().read(heldEditsProvider)->rows()),
            devicesClock);
    }
    void bDeletesThePostAndAPulls()
    {
        await(b.db->transaction([&](DbTx& tx) {
            tx.deleteWhere<Post>(Where::eq(QStringLiteral("id"), postId));
            tx.upsert(SyncTombstonesCompanion::insert(QStringLiteral("posts:") + postId, QStringLiteral("posts"), postId));
        }));
        b.sync();
        await(a->syncNow());
        devicesClock->step();
    }

    FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    SecondDevice b{backend, devicesClock};
    std::unique_ptr<SyncService> a;
    QString otherPostId;
};

// The delete is pulled after the start has read the kept file and before the edit is written:
// after a first try the database refused, or while an earlier slice of kept edits is written.
TEST_F(KeptEditAgainstAPulledDelete, TheKeptWordsEndInTheCardOfTheDelete)
{
    struct Case {
        const char* name;
        // Delays the kept edit of the post until the test has pulled the delete.
        bool firstTryRefused;
    };
    for (const Case c : {Case{"retried after a refused first try", true}, Case{"in a later slice", false}}) {
        SCOPED_TRACE(c.name);
        limits.entriesPerSlice = 1;
        driveTimers = true;
        a.reset();
        reopen();
        syncService();
        const QString path = leaveKeptFile({titleEdit(otherPostId, QStringLiteral("Other"), QStringLiteral("Other words")),
            titleEdit(postId, QStringLiteral("Before"), kKeptWords)});
        const auto db = ref().read(appDatabaseProvider);
        if (c.firstTryRefused) {
            // The file refuses writes for a while: the first slice fails and waits for its retry.
            await(db->customStatement(QStringLiteral("PRAGMA query_only = 1")));
            startWithKeptEdits(ref());
            ASSERT_TRUE(waitUntil([&] { return quitIdle() && timers.activeCount() > 0; }));
            await(db->customStatement(QStringLiteral("PRAGMA query_only = 0")));
        } else {
            startWithKeptEdits(ref());
            // The first slice is written; the one of the post waits for its turn.
            ASSERT_TRUE(waitUntil([&] { return quitIdle() && timers.activeCount() > 0; }));
        }
        bDeletesThePostAndAPulls();
        ASSERT_FALSE(await(posts->getPostById(postId)).has_value()) << "the pull deleted the post";

        // Whichever file holds the edits meanwhile (the start's own keeps the unwritten ones).
        const auto keptSomewhere = [&] { return QFile::exists(path) || QFile::exists(file()->path()); };
        for (int turn = 0; turn < 10 && keptSomewhere(); ++turn) {
            timers.elapse(SavedField<QString>::kRetryDelayMs);
            ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
        }
        const auto cards = conflicts();
        ASSERT_EQ(cards.size(), 1u) << "the delete met a held value";
        EXPECT_EQ(cards[0].entityId, postId);
        EXPECT_NE(cards[0].localPayload.dump().find(toStd(kKeptWords)), std::string::npos)
            << "the kept words are in the card: " << cards[0].localPayload.dump();
        EXPECT_FALSE(keptSomewhere()) << "the file goes once its words are in the card";
        EXPECT_EQ(postRow(otherPostId).title, QStringLiteral("Other words"));
        // The next case starts from the post as it was.
        await(db->transaction([&](DbTx& tx) { tx.deleteWhere<SyncConflict>(Where::eq(QStringLiteral("entity_id"), postId)); }));
        postId = post(QStringLiteral("Before"), projectId);
        await(a->syncNow());
        devicesClock->step();
        b.sync();
    }
}

// A kept edit whose row is gone with no card of its delete (deleted before this start read the
// file, as an older version's start left it parked): its words go on a card of that delete, which
// brings the row back with them; nothing is kept for a later start.
TEST_F(KeptEditsTest, AKeptEditWhoseRowIsGoneWithoutACardEndsOnACardOfTheDelete)
{
    const QString goneId = QStringLiteral("post-gone-before-the-start");
    const QString path = leaveKeptFile({titleEdit(goneId, QStringLiteral("Before"), kKeptWords)});
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path); }));
    EXPECT_FALSE(QFile::exists(file()->path())) << "nothing is parked for a later start";
    EXPECT_EQ(keepUnwrittenEdits(ref()).kept, 0) << "nor kept by the quit";
    const auto cards = conflicts();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].entityId, goneId);
    EXPECT_TRUE(isDeletedRowPayload(cards[0].remotePayload));
    EXPECT_EQ(cards[0].localPayload["title"], toStd(kKeptWords));

    await(resolveSyncConflictUseLocal(*ref().read(appDatabaseProvider), cards[0].id, clock->now()));
    const auto back = await(posts->getPostById(goneId));
    ASSERT_TRUE(back.has_value()) << "Keep mine brings the post back";
    EXPECT_EQ(back->title, kKeptWords);
}

// Words a quit kept for a post's title, its draft (typed on the compose page) and one of the
// draft's versions (typed on the version page): by the next start all three rows are gone with no
// card of their delete. "Keep mine" on the version's card (it brings back its draft, from the
// draft's card) and then on the post's brings each back where it was: the version under its
// draft, the draft on its post, so the post's current draft holds the words.
TEST_F(KeptEditsTest, KeepMineOnTheCardsOfAGonePostsKeptWordsBringsEachRowBackWhereItWas)
{
    LogCapture log;
    const QString draftWords = QStringLiteral("The draft's words, kept at the quit");
    const QString versionWords = QStringLiteral("The version's words, kept at the quit");
    const QString draftId =
        await(ref().read(draftRepoProvider)->createDraft(QStringLiteral("Draft before"), QStringLiteral("general_post"), postId));
    const QString variantId =
        await(ref().read(variantRepoProvider)->createVariant(QStringLiteral("Version before"), draftId, QStringLiteral("x")));
    const Variant variant = *await(ref().read(variantRepoProvider)->getVariantById(variantId));
    watchScope();
    setActivePostSelection(ref(), postId, projectId);
    ASSERT_TRUE(waitUntil([&] {
        const auto p = ref().read(activePostProvider);
        return p && p->id == postId;
    }));

    quitAfter([&] {
        auto compose = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{.draftId = draftId}, ComposeController::Deps{});
        ASSERT_TRUE(waitUntil([&] { return !compose->state().isLoading; }));
        auto version = std::make_unique<PlatformDrillInController>(ref(), variant, QStringLiteral("Before"),
            PlatformDrillInController::Deps{});
        SavedField<QString> title(*ref().read(heldEditsProvider), QStringLiteral("title"), 0,
            heldPostTitle(ref().read(postRepoProvider), {}));
        title.load(postId, QStringLiteral("Before"));
        refuseWrites();
        compose->setEditorText(draftWords);
        version->editText(versionWords);
        title.edit(kKeptWords);
        title.saveNow();
        compose.reset();
        // The version page is still open when the quit begins: its unsaved text is kept too.
        page = std::move(version);
    });
    page.reset();
    ASSERT_EQ(keptFiles().size(), 1);

    reopen();
    await(ref().read(appDatabaseProvider)->transaction([&](DbTx& tx) {
        tx.deleteWhere<Variant>(Where::eq(QStringLiteral("id"), variantId));
        tx.deleteWhere<Draft>(Where::eq(QStringLiteral("id"), draftId));
        tx.deleteWhere<Post>(Where::eq(QStringLiteral("id"), postId));
    }));
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && keptFiles().isEmpty(); }, 60'000));
    std::map<QString, SyncConflict> cards;
    for (const SyncConflict& card : conflicts())
        cards[card.entityType] = card;
    ASSERT_EQ(cards.size(), 3u);

    const auto db = ref().read(appDatabaseProvider);
    for (const char* table : {"variants", "posts"})
        await(resolveSyncConflictUseLocal(*db, cards.at(QString::fromLatin1(table)).id, clock->now()));
    for (const SyncConflict& card : conflicts())
        EXPECT_TRUE(card.resolvedAt.has_value()) << card.entityType.toStdString() << ": the draft came back with its version";

    const auto back = await(ref().read(variantRepoProvider)->getVariantById(variantId));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->draftId, draftId);
    EXPECT_EQ(back->platform, QStringLiteral("x"));
    EXPECT_EQ(back->body, versionWords);
    const auto draft = await(ref().read(draftRepoProvider)->getDraftById(draftId));
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->postId, std::optional<QString>(postId)) << "the draft is back on its post";
    EXPECT_EQ(stored().title, kKeptWords);
    const auto current = await(ref().read(draftRepoProvider)->getLatestDraft(postId));
    ASSERT_TRUE(current.has_value()) << "the post has a draft";
    EXPECT_EQ(current->canonicalMarkdown, draftWords);
}

// The account's kept words are taken, but the database refuses their write for a while (held
// by another program), and meanwhile the account signs out and another one signs in. The tries
// that follow write nothing of them while the other account is signed in (its sync would send
// them to it), the quit keeps none of them as the other account's, and they are written once
// their own account signs in again.
TEST_F(KeptEditsTest, KeptWordsWaitingForTheDatabaseWaitForTheirAccountWhenItLeaves)
{
    const auto signedIn = [](const char* id) {
        return AuthState::make(AuthStatus::authenticated, Json{{"id", id}, {"email", "someone@example.com"}});
    };
    const auto signIn = [&](const char* id) {
        ref().setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
        ref().setRaw(authStateProvider, std::any(signedIn(id)));
    };
    driveTimers = true;
    extra = {authStateProvider.overrideWithValue(signedIn("u1"))};
    reopen();
    const QString path = dir.filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
    ASSERT_TRUE(storeKeptEdits(path, {titleEdit(postId, QStringLiteral("Before"), kKeptWords)}, QStringLiteral("u1")));
    const auto db = ref().read(appDatabaseProvider);
    await(db->customStatement(QStringLiteral("PRAGMA query_only = 1")));
    followKeptEditsAccount(ref());
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return !file()->reading && quitIdle() && timers.activeCount() > 0; }))
        << "the first try was refused and waits for its retry";

    signIn("u2");
    await(db->customStatement(QStringLiteral("PRAGMA query_only = 0")));
    for (int turn = 0; turn < 3; ++turn) {
        timers.elapse(SavedField<QString>::kRetryDelayMs);
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
    }
    EXPECT_EQ(stored().title, QStringLiteral("Before")) << "not written while another account is signed in";
    keepUnwrittenEdits(ref());
    for (const QString& kept : keptFiles()) {
        const KeptFileContent content = readKeptFile(kept, limits);
        EXPECT_FALSE(content.account == QStringLiteral("u2") && !content.forms.empty())
            << "kept as the other account's: " << kept.toStdString();
    }

    signIn("u1");
    // Its file is read off the interface thread first.
    ASSERT_TRUE(waitUntil([&] { return !file()->reading; }));
    for (int turn = 0; turn < 10 && stored().title != kKeptWords; ++turn) {
        timers.elapse(SavedField<QString>::kRetryDelayMs);
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
    }
    EXPECT_EQ(stored().title, kKeptWords);
}

// --- A save on its way at the quit ------------------------------------------------------------

// The quit kept the title while a save of it was on its way and newer words were typed behind
// it; the process was killed before or after that save landed. The next start ends with the
// newest words in the row either way, and no card (there was no other device).
TEST_F(KeptEditsTest, ASaveOnItsWayAtTheQuitEndsWithTheNewestWordsWhetherItLandedOrNot)
{
    Json kept;
    {
        const auto db = ref().read(appDatabaseProvider);
        SavedField<QString> title(*ref().read(heldEditsProvider), QStringLiteral("title"), 0,
            heldPostTitle(ref().read(postRepoProvider), {}));
        title.load(postId, QStringLiteral("Before"));
        BusyWorker busy(*db);
        title.edit(QStringLiteral("First words"));
        title.saveNow();
        title.edit(QStringLiteral("Newest words"));
        title.saveNow();
        const auto forms = ref().read(heldEditsProvider)->unwrittenNow().kept;
        ASSERT_EQ(forms.size(), 1u);
        kept = forms[0];
        busy.release();
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && stored().title == QStringLiteral("Newest words"); }));
    }
    for (const char* rowHolds : {"First words", "Before"}) {
        SCOPED_TRACE(rowHolds);
        // As the kill left the row.
        await(ref().read(appDatabaseProvider)->transaction([&](DbTx& tx) {
            PostsCompanion row;
            row.title = QString::fromLatin1(rowHolds);
            tx.update(row, Where::eq(QStringLiteral("id"), postId));
        }));
        const QString path = leaveKeptFile({kept});
        reopen();
        startWithKeptEdits(ref());
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path); }));
        EXPECT_EQ(stored().title, QStringLiteral("Newest words"));
        EXPECT_TRUE(conflicts().empty()) << "no card: the words were all this device's";
    }
}

// --- Entries of no page's values ----------------------------------------------------------------

// A kept file of this program's form whose entries hold what no page stores: each is dropped
// with one line in the log, the good entry beside them is written, and none is tried again.
TEST_F(KeptEditsTest, EntriesOfValuesNoPageStoresAreDroppedWithOneLogLineEach)
{
    LogCapture log;
    const QString draftId = await(ref().read(draftRepoProvider)->createDraft(QStringLiteral("text"), std::nullopt, postId));
    const Post before = stored();
    auto postEdit = [&](const char* column, Json was, Json value) {
        return Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", {{column, was}}}, {"edit", {{column, value}}}};
    };
    const std::vector<Json> refused{
        postEdit("humanize_strictness", 0.5, 1e300),
        postEdit("humanize_strictness", 0.5, -5),
        postEdit("humanize_strictness", 0.5, "abc"),
        postEdit("tone_override", nullptr, 3.5),
        postEdit("emoji_level_override", nullptr, "lots"),
        postEdit("voice_modes_override_enabled", 0, 7),
        postEdit("voice_modes_override", "[]", "[\"Dry Sarcasm\"]"),
        postEdit("draft_template_type", nullptr, "no_such_template"),
        postEdit("polish_instruction", nullptr, "  untrimmed  "),
        postEdit("title", "Before", nullptr),
        postEdit("style_profile_id", nullptr, toStd(draftId)),
    };
    std::vector<Json> forms = refused;
    forms.push_back(titleEdit(postId, QStringLiteral("Before"), kKeptWords));
    const QString path = leaveKeptFile(forms);

    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path); })) << "nothing is left to try again";
    const Post after = stored();
    EXPECT_EQ(after.title, kKeptWords);
    EXPECT_EQ(after.humanizeStrictness, before.humanizeStrictness);
    EXPECT_EQ(after.toneOverride, before.toneOverride);
    EXPECT_EQ(after.emojiLevelOverride, before.emojiLevelOverride);
    EXPECT_EQ(after.voiceModesOverrideEnabled, before.voiceModesOverrideEnabled);
    EXPECT_EQ(after.voiceModesOverride, before.voiceModesOverride);
    EXPECT_EQ(after.draftTemplateType, before.draftTemplateType);
    EXPECT_EQ(after.polishInstruction, before.polishInstruction);
    EXPECT_EQ(after.styleProfileId, before.styleProfileId) << "a draft's id is no style profile";
    EXPECT_EQ(log.lines(QStringLiteral("app.start.kept_edit_refused")).size(), refused.size());
}

// Many kept entries are taken a slice at a time: no turn of the interface thread checks, holds
// or writes more than one slice of them, and all are written in the end, in their order.
TEST_F(KeptEditsTest, TwentyFiveThousandEntriesAreTakenInBoundedSlices)
{
    const int count = 25'000;
    limits.entriesPerSlice = 500;
    driveTimers = true;
    reopen();
    std::vector<Json> forms;
    forms.reserve(count + 1);
    for (int i = 0; i < count; ++i)
        forms.push_back(titleEdit(postId, QStringLiteral("Before"), QStringLiteral("Before")));
    forms.push_back(titleEdit(postId, QStringLiteral("Before"), kKeptWords));
    const QString path = leaveKeptFile(forms);

    startWithKeptEdits(ref());
    std::size_t left = file()->notHeldYet().size();
    EXPECT_GE(left + limits.entriesPerSlice, forms.size()) << "the start took more than a slice";
    int slices = 1;
    while (left > 0) {
        // The slice's job has ended; the next waits for its turn.
        ASSERT_TRUE(waitUntil([&] { return timers.activeCount() > 0; })) << "after " << slices << " slices";
        timers.elapse(0);
        ++slices;
        const std::size_t now = file()->notHeldYet().size();
        ASSERT_LE(left - now, std::size_t(limits.entriesPerSlice)) << "slice " << slices;
        left = now;
    }
    EXPECT_GE(slices, count / limits.entriesPerSlice);
    ASSERT_TRUE(waitUntil([&] {
        timers.elapse(0);
        return quitIdle() && !QFile::exists(path);
    }));
    EXPECT_EQ(stored().title, kKeptWords);
    EXPECT_TRUE(conflicts().empty());
}

// One more kept edit than a slice takes, each of its own post, the last a long title: when the
// pages may read (at the start for a file naming no account; for the account's file, once that
// account signs in as the second account of the run), every word is in its row.
TEST_F(KeptEditsTest, EveryKeptEditIsInItsRowWhenThePagesRead)
{
    const auto signedIn = [](const char* id) {
        return AuthState::make(AuthStatus::authenticated, Json{{"id", id}, {"email", "someone@example.com"}});
    };
    struct Case {
        const char* name;
        std::optional<QString> account;
    };
    for (const Case& c : {Case{"a file naming no account, at the start", std::nullopt},
             Case{"the account's file, at the second sign-in of the run", QStringLiteral("u1")}}) {
        SCOPED_TRACE(c.name);
        extra = {authStateProvider.overrideWithValue(signedIn("u2"))};
        reopen();
        const int count = limits.entriesPerSlice + 1;
        QString longTitle;
        while (longTitle.size() < 256 * 1024)
            longTitle += QStringLiteral("A long title typed during the hold. ");
        std::map<QString, QString> words;
        std::vector<Json> forms;
        for (int i = 0; i < count; ++i) {
            clock->advanceSeconds(1);
            NewPost fields;
            fields.title = QStringLiteral("Before");
            fields.projectId = projectId;
            fields.contentType = QStringLiteral("general_post");
            const QString id = await(posts->createPost(std::move(fields)));
            words[id] = i + 1 == count ? longTitle : QStringLiteral("Kept words %1").arg(i);
            forms.push_back(titleEdit(id, QStringLiteral("Before"), words[id]));
        }
        const QString path = dir.filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
        ASSERT_TRUE(storeKeptEdits(path, forms, c.account));

        // What a page reading the rows then finds.
        const auto db = ref().read(appDatabaseProvider);
        auto seen = std::make_shared<std::optional<std::vector<Post>>>();
        const auto pagesRead = [db, seen] {
            runDetached([](std::shared_ptr<AppDatabase> db, std::shared_ptr<std::optional<std::vector<Post>>> seen)
                            -> Task<void> {
                auto rows = db->select<Post>();
                *seen = co_await rows;
            }(db, seen));
        };
        Subscription wait;
        if (!c.account) {
            writeKeptEditsAtStart(ref(), pagesRead);
        } else {
            startWithKeptEdits(ref());
            ref().setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
            ref().setRaw(authStateProvider, std::any(signedIn("u1")));
            ASSERT_TRUE(ref().read(keptWordsWaitProvider).holds(QStringLiteral("u1"))) << "the account's pages wait";
            wait = whenKeptWordsIn(ref(), pagesRead);
        }
        ASSERT_TRUE(waitUntil([&] { return seen->has_value(); }, 120'000));
        int inTheirRows = 0;
        for (const Post& p : **seen)
            if (const auto it = words.find(p.id); it != words.end() && p.title == it->second)
                ++inTheirRows;
        EXPECT_EQ(inTheirRows, count) << "kept edits in their rows when the pages read";
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path); }));
    }
}

// A title kept at the last quit is not written yet when a page opens the field (the database
// takes no writes for a while): the page shows the kept words, the user types over them, and
// once the database answers the newest words are the ones in the row, with no card.
TEST_F(KeptEditsTest, NewerWordsTypedOverAKeptTitleAreTheOnesWritten)
{
    const QString newer = kKeptWords + QStringLiteral(", and newer ones typed over them");
    const QString path = leaveKeptFile({titleEdit(postId, QStringLiteral("Before"), kKeptWords)});
    reopen();
    refuseWrites();
    startWithKeptEdits(ref());
    // Its first try has failed: it waits for the next.
    ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
    {
        SavedField<QString> title(*ref().read(heldEditsProvider), QStringLiteral("title"), 0,
            heldPostTitle(ref().read(postRepoProvider), {}));
        title.load(postId, QStringLiteral("Before"));
        EXPECT_EQ(title.shown(), kKeptWords) << "the page shows the words kept for the field";
        title.edit(newer);
        title.saveNow();
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
        await(ref().read(appDatabaseProvider)->customStatement(QStringLiteral("PRAGMA query_only = 0")));
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && stored().title == newer; }, 60'000));
    }
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path) && keptFiles().isEmpty(); }, 60'000));
    EXPECT_EQ(stored().title, newer);
    EXPECT_TRUE(conflicts().empty()) << "no card holds either version";
}

// --- What the quit keeps, the next start reads --------------------------------------------------

// A large draft typed on while the database took no writes: the quit keeps the words with the
// text they were typed over, and the next start writes them (never sets the file aside).
TEST_F(KeptEditsTest, ALargeDraftTypedOnDuringAHoldIsKeptAndWrittenAtTheNextStart)
{
    LogCapture log;
    const QString before = QString(2'200'000, QLatin1Char('w'));
    const QString typed = before + QStringLiteral(" and the last words");
    const QString draftId = await(ref().read(draftRepoProvider)->createDraft(before, std::nullopt, postId));
    const QString shown = quitAfter([&] {
        auto text = draftTextField();
        text.load(draftId, before);
        refuseWrites();
        text.edit(typed);
        text.saveNow();
    });
    EXPECT_EQ(shown, kQuitKeptText);
    ASSERT_EQ(keptFiles().size(), 1);
    EXPECT_GT(QFileInfo(keptFiles()[0]).size(), 4 * 1024 * 1024) << "the text and the text it was typed over";

    reopen();
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && keptFiles().isEmpty(); }, 60'000));
    EXPECT_EQ(await(ref().read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown, typed);
    EXPECT_TRUE(setAsideFiles().isEmpty());
    EXPECT_TRUE(log.lines(QStringLiteral("app.start.kept_edits_set_aside")).isEmpty());
}

// 25,000 kept entries a start could not write yet (the database took no writes) when the
// program quit: the quit keeps them all, and the next start writes them all.
TEST_F(KeptEditsTest, TwentyFiveThousandEntriesKeptByTheQuitAreWrittenAtTheNextStart)
{
    LogCapture log;
    // Few slices: how a start slices them is another test's.
    limits.entriesPerSlice = 5000;
    reopen();
    std::vector<Json> forms;
    for (int i = 0; i < 25'000; ++i)
        forms.push_back(titleEdit(postId, QStringLiteral("Before"), QStringLiteral("Before")));
    forms.push_back(titleEdit(postId, QStringLiteral("Before"), kKeptWords));
    leaveKeptFile(forms);
    const QString shown = quitAfter([&] {
        refuseWrites();
        startWithKeptEdits(ref());
    });
    EXPECT_EQ(shown, kQuitKeptText);
    ASSERT_EQ(keptFiles().size(), 1);
    EXPECT_EQ(readKeptFile(keptFiles()[0], limits).forms.size(), forms.size());

    reopen();
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && keptFiles().isEmpty(); }, 600'000));
    EXPECT_EQ(stored().title, kKeptWords);
    EXPECT_TRUE(setAsideFiles().isEmpty());
    EXPECT_TRUE(log.lines(QStringLiteral("app.start.kept_edits_set_aside")).isEmpty());
}

// More than a kept file may hold (the bound lowered here): the quit keeps what fits, says that
// the rest could not be kept and why, and the next start reads the file it wrote.
TEST_F(KeptEditsTest, TheQuitKeepsWithinTheBoundTheStartReadsAndSaysWhatItCouldNotKeep)
{
    LogCapture log;
    limits.maxBytes = 4096;
    reopen();
    const QString draftId =
        await(ref().read(draftRepoProvider)->createDraft(QStringLiteral("Draft"), std::nullopt, postId));
    const QString shown = quitAfter([&] {
        auto text = draftTextField();
        text.load(draftId, QStringLiteral("Draft"));
        SavedField<QString> title(*ref().read(heldEditsProvider), QStringLiteral("title"), 0,
            heldPostTitle(ref().read(postRepoProvider), {}));
        title.load(postId, QStringLiteral("Before"));
        refuseWrites();
        text.edit(QString(5000, QLatin1Char('d')));
        text.saveNow();
        title.edit(kKeptWords);
        title.saveNow();
    });
    EXPECT_EQ(shown, quitLostText(WriteTrouble::tooLarge) + kQuitOthersKeptText);
    ASSERT_EQ(keptFiles().size(), 1);
    EXPECT_LE(QFileInfo(keptFiles()[0]).size(), limits.maxBytes);

    reopen();
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && keptFiles().isEmpty(); }));
    EXPECT_EQ(stored().title, kKeptWords);
    EXPECT_EQ(await(ref().read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown, QStringLiteral("Draft"));
    EXPECT_TRUE(setAsideFiles().isEmpty());
}

// A group of the post's columns edited together, on a row holding a value no page would store
// in a column the user left alone (pulled from another device): the kept entry carries the
// user's change only, and the next start writes it, leaving the row's value as it is. A form
// an older version kept (the whole group) is written the same way.
TEST_F(KeptEditsTest, AKeptChangeOfOneColumnOfAGroupLandsWhateverTheRowHeldInTheOthers)
{
    LogCapture log;
    struct Case {
        const char* name;
        HeldPostColumns group;
        // The row's value the user left alone.
        std::function<void(PostsCompanion&)> rowHolds;
        // The user's change, over what the row holds.
        std::function<void(PostsCompanion&)> change;
        const char* changed;
        std::function<void(const Post&)> check;
    };
    const Case cases[] = {
        {"an out-of-range tone, punchiness changed", HeldPostColumns::styleOverrides,
            [](PostsCompanion& row) {
                row.toneOverride = 1.5;
                row.punchinessOverride = 0.2;
            },
            [](PostsCompanion& row) { row.punchinessOverride = 0.8; }, "punchiness_override",
            [](const Post& post) {
                EXPECT_EQ(post.punchinessOverride, 0.8);
                EXPECT_EQ(post.toneOverride, 1.5) << "the row's value stays";
            }},
        {"a voice mode the list lacks, strength changed", HeldPostColumns::voiceOverride,
            [](PostsCompanion& row) {
                row.voiceModesOverrideEnabled = true;
                row.voiceModesOverride = QStringList{QStringLiteral("Dry Sarcasm")};
                row.modeStrengthOverride = 0.3;
            },
            [](PostsCompanion& row) { row.modeStrengthOverride = 0.9; }, "mode_strength_override",
            [](const Post& post) {
                EXPECT_EQ(post.modeStrengthOverride, 0.9);
                EXPECT_EQ(post.voiceModesOverride, QStringList{QStringLiteral("Dry Sarcasm")});
            }},
    };
    for (const Case& c : cases) {
        for (const bool olderForm : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (olderForm ? ", as an older version kept it" : ""));
            reopen();
            PostsCompanion rowValues;
            c.rowHolds(rowValues);
            await(ref().read(appDatabaseProvider)->transaction([&](DbTx& tx) {
                tx.update(rowValues, Where::eq(QStringLiteral("id"), postId));
            }));
            const Post post = stored();
            PostsCompanion all;
            all.toneOverride = post.toneOverride;
            all.punchinessOverride = post.punchinessOverride;
            all.confidenceOverride = post.confidenceOverride;
            all.emojiLevelOverride = post.emojiLevelOverride;
            all.voiceModesOverrideEnabled = post.voiceModesOverrideEnabled;
            all.voiceModesOverride = post.voiceModesOverride;
            all.modeStrengthOverride = post.modeStrengthOverride;
            const PostsCompanion row = heldColumnsOf(c.group, all);
            PostsCompanion next = row;
            c.change(next);
            Json form;
            {
                SavedField<HeldColumns<PostsCompanion>> field(*ref().read(heldEditsProvider), QStringLiteral("group"), 0,
                    heldPostColumns(c.group, ref().read(postRepoProvider), {}));
                field.load(postId, HeldColumns<PostsCompanion>{row, row});
                refuseWrites();
                field.edit(HeldColumns<PostsCompanion>{next, next});
                field.saveNow();
                ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
                const auto kept = ref().read(heldEditsProvider)->unwrittenNow().kept;
                ASSERT_EQ(kept.size(), 1u);
                form = kept[0];
                if (!olderForm) {
                    ASSERT_EQ(form["edit"].size(), 1u) << form.dump();
                    EXPECT_TRUE(form["edit"].contains(c.changed)) << form.dump();
                } else {
                    form["base"] = kept::columnsJson(row);
                    form["edit"] = kept::columnsJson(next);
                }
                ref().read(heldEditsProvider)->takeUnwritten();
            }
            reopen();
            const QString path = leaveKeptFile({form});
            startWithKeptEdits(ref());
            ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path); }));
            c.check(stored());
        }
    }
    EXPECT_TRUE(log.lines(QStringLiteral("app.start.kept_edit_refused")).isEmpty());
}

// A kept change of a group of columns that waits to be written (the database refused its first
// try) is handed to the page that opens the group, as a one-column field's is: the page shows it
// and saves over it, so the newer value the user sets there ends in the row with no card of the
// user's own earlier value and no word of another device.
TEST_F(KeptEditsTest, AKeptGroupValueIsHandedToThePageThatOpensTheGroup)
{
    driveTimers = true;
    reopen();
    const QString draftId =
        await(ref().read(draftRepoProvider)->createDraft(QStringLiteral("Draft"), std::nullopt, postId));
    struct Case {
        const char* name;
        HeldPostColumns group;
        std::function<void(PostsCompanion&)> kept;
        std::function<void(PostsCompanion&)> newer;
        std::function<void(const Post&)> check;
    };
    const Case cases[] = {
        {"punchiness of the style controls", HeldPostColumns::styleOverrides,
            [](PostsCompanion& row) { row.punchinessOverride = 0.8; },
            [](PostsCompanion& row) { row.punchinessOverride = 0.9; },
            [](const Post& p) { EXPECT_EQ(p.punchinessOverride, 0.9); }},
        {"strength of the voice modes", HeldPostColumns::voiceOverride,
            [](PostsCompanion& row) { row.modeStrengthOverride = 0.4; },
            [](PostsCompanion& row) { row.modeStrengthOverride = 0.6; },
            [](const Post& p) { EXPECT_EQ(p.modeStrengthOverride, 0.6); }},
        {"the draft template", HeldPostColumns::draftTemplate,
            [](PostsCompanion& row) { row.draftTemplateType = QStringLiteral("news"); },
            [](PostsCompanion& row) { row.draftTemplateType = QStringLiteral("blog"); },
            [](const Post& p) { EXPECT_EQ(p.draftTemplateType, QStringLiteral("blog")); }},
    };
    QStringList told;
    const HeldTell tell = [&told](const QString& text) { told << text; };
    // The post's group as a page loads it from the row.
    const auto loaded = [&](HeldPostColumns group) {
        const Post p = stored();
        PostsCompanion all;
        all.toneOverride = p.toneOverride;
        all.punchinessOverride = p.punchinessOverride;
        all.confidenceOverride = p.confidenceOverride;
        all.emojiLevelOverride = p.emojiLevelOverride;
        all.voiceModesOverrideEnabled = p.voiceModesOverrideEnabled;
        all.voiceModesOverride = p.voiceModesOverride;
        all.modeStrengthOverride = p.modeStrengthOverride;
        all.draftTemplateType = p.draftTemplateType;
        const PostsCompanion row = heldColumnsOf(group, all);
        return HeldColumns<PostsCompanion>{row, row};
    };
    // The kept file holds the group's change; its first try fails and it waits for the next.
    const auto startWith = [&](const Json& form) {
        reopen();
        const QString path = leaveKeptFile({form});
        refuseWrites();
        startWithKeptEdits(ref());
        EXPECT_TRUE(waitUntil([&] { return quitIdle() && timers.activeCount() > 0; }));
        await(ref().read(appDatabaseProvider)->customStatement(QStringLiteral("PRAGMA query_only = 0")));
        return path;
    };
    const auto settled = [&](const QString& path) {
        for (int turn = 0; turn < 10 && (QFile::exists(path) || QFile::exists(file()->path())); ++turn) {
            timers.elapse(SavedField<QString>::kRetryDelayMs);
            EXPECT_TRUE(waitUntil([&] { return quitIdle(); }));
        }
        EXPECT_FALSE(QFile::exists(path));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        const HeldColumns<PostsCompanion> before = loaded(c.group);
        PostsCompanion kept = before.row;
        c.kept(kept);
        PostsCompanion newer = before.row;
        c.newer(newer);
        const QString path = startWith(keptChangesOnly(kept::editForm(postId, before.row, kept)));
        {
            SavedField<HeldColumns<PostsCompanion>> field(*ref().read(heldEditsProvider), QStringLiteral("group"), 0,
                heldPostColumns(c.group, ref().read(postRepoProvider), tell));
            field.load(postId, loaded(c.group));
            EXPECT_EQ(field.shown().shown, kept) << "the page shows the kept value";
            chooseHeld(field, HeldColumns<PostsCompanion>{newer, newer});
            field.saveNow();
            ASSERT_TRUE(waitUntil([&] { return quitIdle() && !field.unsaved(); }));
        }
        settled(path);
        c.check(stored());
        EXPECT_TRUE(conflicts().empty()) << "no card of the user's own value";
        EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    }

    SCOPED_TRACE("the sources a draft leaves out");
    const QString sourceA = QStringLiteral("source-a");
    const QString sourceB = QStringLiteral("source-b");
    DraftsCompanion was;
    was.polishExcludedSourceIds = QStringList{};
    DraftsCompanion kept;
    kept.polishExcludedSourceIds = QStringList{sourceA};
    const QString path = startWith(keptChangesOnly(kept::editForm(draftId, was, kept)));
    {
        SavedField<HeldExclusions> field(*ref().read(heldEditsProvider), QStringLiteral("exclusions"), 0,
            heldDraftExclusions(ref().read(draftRepoProvider), tell));
        field.load(draftId, chosenExclusions({}));
        EXPECT_EQ(field.shown().shown, QStringList{sourceA}) << "the page shows the kept value";
        chooseHeld(field, chosenExclusions({sourceA, sourceB}));
        field.saveNow();
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && !field.unsaved(); }));
    }
    settled(path);
    EXPECT_EQ(await(ref().read(draftRepoProvider)->getDraftById(draftId))->polishExcludedSourceIds,
        (QStringList{sourceA, sourceB}));
    EXPECT_TRUE(conflicts().empty()) << "no card of the user's own value";
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
}

// A kept file or its lock that another user owns (the folder was open to them) is never read:
// it is set aside with one line in the log. Another user's file leaves the user's rows as they
// are; the user's own file behind another user's lock is written.
TEST_F(KeptEditsTest, AKeptFileOrLockOfAnotherUserIsSetAsideUnread)
{
    LogCapture log;
    struct Case {
        const char* name;
        // Makes the file or its lock another user's; false when it cannot be done here.
        std::function<bool(KeptEditsTest&, const QString& path)> foreign;
        const char* titleAfter;
    };
    const auto chownToNobody = [](const QString& path) {
        return ::geteuid() == 0 &&
            ::chown(QFile::encodeName(path).constData(), UnprivilegedWhileRoot::uid(), UnprivilegedWhileRoot::uid()) == 0;
    };
    const Case cases[] = {
        {"the owner the check expects is another",
            [](KeptEditsTest& t, const QString&) {
                t.limits.owner = unsigned(::geteuid()) + 1;
                return true;
            },
            "Before"},
        {"the file belongs to nobody", [&](KeptEditsTest&, const QString& path) { return chownToNobody(path); },
            "Before"},
        {"its lock belongs to nobody",
            [&](KeptEditsTest&, const QString& path) {
                const QString lock = path + QStringLiteral(".lock");
                QFile file(lock);
                return file.open(QIODevice::WriteOnly) && file.write("4242\nCorvanta\nlocalhost\n") > 0 &&
                    chownToNobody(lock);
            },
            "Words kept at the last quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limits.owner.reset();
        const QString path = leaveKeptFile({titleEdit(postId, QStringLiteral("Before"), kKeptWords)});
        if (!c.foreign(*this, path)) {
            QFile::remove(path);
            continue;
        }
        const int toldBefore = int(log.lines(QStringLiteral("app.start.kept_edits_set_aside")).size());
        reopen();
        startWithKeptEdits(ref());
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && !QFile::exists(path); })) << "set aside, or written";
        EXPECT_EQ(stored().title, QString::fromLatin1(c.titleAfter));
        const QStringList told = log.lines(QStringLiteral("app.start.kept_edits_set_aside"));
        ASSERT_EQ(told.size(), toldBefore + 1);
        EXPECT_TRUE(told.back().contains("not the user's own")) << told.back().toStdString();
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("*.unreadable-edits-*")}, QDir::Files))
            QFile::remove(dir.filePath(name));
        QFile::remove(path + QStringLiteral(".lock"));
    }
}

// --- Where the quit keeps words, and what the window says ----------------------------------------

// The database is held by another program for the whole quit, and the folder beside it refuses
// the kept file too (as a full disk or a read-only folder does): the words are kept in the spare
// folder and the next start writes them from there; when that folder refuses them as well, the
// window says they are lost and why (each folder's own cause) before the program ends. The quit
// logs what it kept once.
TEST_F(KeptEditsTest, WhenTheFolderBesideTheDatabaseRefusesTheKeptFileTheWordsAreKeptElsewhereOrTheUserIsTold)
{
    using namespace std::chrono_literals;
    LogCapture log;
    if (::geteuid() == 0)
        log.shareWith(UnprivilegedWhileRoot::uid());
    struct Case {
        const char* name;
        bool spareWritable;
        // The spare folder is another user's (0700).
        bool spareOthers = false;
        // The window's last words when none was kept.
        const char* lost = "";
    };
    const Case cases[] = {
        {"kept in the spare folder", true},
        {"both folders refuse", false, false,
            "Some of your last edits could not be saved. They could not be kept for the next start either: the "
            "folders for them are read-only."},
        {"the spare folder another user's", false, true,
            "Some of your last edits could not be saved. They could not be kept for the next start either: the "
            "folder beside the database is read-only and the spare folder belongs to another user."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype toldBefore = log.lines(QStringLiteral("app.quit.kept_edits")).size();
        const QString words = kKeptWords + QStringLiteral(", ") + QString::fromLatin1(c.name);
        reopen();
        QuitCoordinator& quit = QuitCoordinator::instance();
        quit.setBound(100ms);
        quit.setUnwrittenBound(100ms);
        exits = 0;
        gate = std::make_unique<OrderlyQuitGate>(&window, ref(), [this] { ++exits; }, nullptr);
        gate->setKeptNoticeMs(0);
        // The spare folder is the user's (or another user's); the database's folder is not writable
        // for them now.
        const uid_t spareOwner = UnprivilegedWhileRoot::uid() + (c.spareOthers ? 1 : 0);
        ASSERT_EQ(::chown(QFile::encodeName(spare.path()).constData(), spareOwner, ::getegid()), 0);
        ::chmod(QFile::encodeName(spare.path()).constData(), c.spareWritable || c.spareOthers ? 0700 : 0500);
        // The user's own folder, read-only to them.
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), UnprivilegedWhileRoot::uid(), ::getegid()), 0);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
        QString shown;
        {
            // The page is open before the hold: the file is in use by this run.
            auto wizard = openWizard();
            FileHold hold(ref().read(appDatabaseProvider)->filePath());
            ASSERT_TRUE(hold.held());
            UnprivilegedWhileRoot unprivileged;
            ASSERT_TRUE(unprivileged.usable()) << "cannot leave the superuser's rights";
            wizard->onTitleChanged(words);
            EXPECT_FALSE(window.close());
            ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 60'000));
            auto* label = window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel"));
            ASSERT_NE(label, nullptr);
            shown = label->text();
            // The page's own tries end while the hold lasts.
            wizard.reset();
            ASSERT_TRUE(waitUntil([&] { return quitIdle(); }, 60'000));
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chown(QFile::encodeName(spare.path()).constData(), UnprivilegedWhileRoot::uid(), ::getegid()), 0);
        ::chmod(QFile::encodeName(spare.path()).constData(), 0700);
        quit.setBound(QuitCoordinator::kDefaultBound);
        quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
        EXPECT_EQ(log.lines(QStringLiteral("app.quit.kept_edits")).size(), toldBefore + 1) << "once per quit";
        if (c.spareWritable) {
            EXPECT_EQ(shown, kQuitKeptText);
            EXPECT_EQ(QDir(spare.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);
            // The next start runs as the user who quit.
            limits.owner = UnprivilegedWhileRoot::uid();
            reopen();
            startWithKeptEdits(ref());
            ASSERT_TRUE(waitUntil([&] { return quitIdle() && stored().title == words; }));
            ASSERT_TRUE(waitUntil([&] { return QDir(spare.path()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty(); }));
        } else {
            EXPECT_EQ(shown, QString::fromUtf8(c.lost))
                << "the window says the words are lost, and why: " << shown.toStdString();
        }
    }
}

// On a new profile the spare folder does not exist yet: the quit makes it when the folder
// beside the database refuses the kept file, keeps the words there and says so; the log names
// the file written (and no failed save as an uncaught error), and the next start writes the
// words from there.
TEST_F(KeptEditsTest, TheQuitMakesTheMissingSpareFolderAndKeepsTheWordsThere)
{
    using namespace std::chrono_literals;
    LogCapture log;
    BoundaryReports reports;
    spareMissing = true;
    reopen();
    QuitCoordinator& quit = QuitCoordinator::instance();
    quit.setBound(100ms);
    quit.setUnwrittenBound(100ms);
    gate = std::make_unique<OrderlyQuitGate>(&window, ref(), [this] { ++exits; }, nullptr);
    gate->setKeptNoticeMs(0);
    ASSERT_FALSE(QFileInfo::exists(spareFolder()));
    ASSERT_EQ(::chown(QFile::encodeName(spare.path()).constData(), UnprivilegedWhileRoot::uid(), ::getegid()), 0);
    if (::geteuid() == 0)
        log.shareWith(UnprivilegedWhileRoot::uid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    QString shown;
    {
        auto wizard = openWizard();
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        UnprivilegedWhileRoot unprivileged;
        ASSERT_TRUE(unprivileged.usable()) << "cannot leave the superuser's rights";
        wizard->onTitleChanged(kKeptWords);
        EXPECT_FALSE(window.close());
        ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 60'000));
        auto* label = window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel"));
        ASSERT_NE(label, nullptr);
        shown = label->text();
        wizard.reset();
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }, 60'000));
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    quit.setBound(QuitCoordinator::kDefaultBound);
    quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
    EXPECT_EQ(shown, kQuitKeptText);
    EXPECT_EQ(fileMode(spareFolder()), 0700);
    const QStringList keptFiles = QDir(spareFolder()).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(keptFiles.size(), 1);
    const QStringList told = log.lines(QStringLiteral("app.quit.kept_edits"));
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.back().contains(QDir(spareFolder()).filePath(keptFiles[0]))) << told.back().toStdString();
    // The failed saves are the holder's to keep and try again, not uncaught errors.
    EXPECT_FALSE(reports.sources.contains(QStringLiteral("run_zoned_guarded"))) << reports.sources.join(", ").toStdString();
    EXPECT_TRUE(reports.sources.contains(kHeldSaveFailureSource)) << "the cause is logged";
    limits.owner = UnprivilegedWhileRoot::uid();
    reopen();
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return quitIdle() && stored().title == kKeptWords; }));
}

// Kept words go only into a folder of the user's that no other user may write, on a path no
// other user may change: a folder open to everyone (an earlier version made the spare folder so
// under umask 000), one of another user's, or one inside a folder anyone may change is passed
// over, and where none is left the window says the words could not be kept, and why: folders
// open to others, or folders of another user.
TEST_F(KeptEditsTest, KeptWordsGoOnlyIntoAFolderNoOtherUserMayChange)
{
    LogCapture log;
    struct Case {
        const char* name;
        // Readies the spare folder (made missing first when `spareMissing`).
        std::function<void(KeptEditsTest&)> spare;
        bool spareMissing;
        bool keptInSpare;
        // The database's folder is another user's (else open to everyone).
        bool databaseFolderOthers = false;
        WriteTrouble told = WriteTrouble::openToOthers;
        // The window's words when the folders refused it for causes of their own.
        const char* toldPerFolder = nullptr;
    };
    const auto setMode = [](const QString& folder, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    };
    const auto giveAway = [](const QString& folder) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), UnprivilegedWhileRoot::uid() + 1, ::getegid()), 0);
    };
    const Case cases[] = {
        {"the spare folder the user's alone", [&](KeptEditsTest& t) { setMode(t.spare.path(), 0700); }, false, true},
        {"the spare folder open to everyone", [&](KeptEditsTest& t) { setMode(t.spare.path(), 0777); }, false, false},
        {"the spare folder another user's",
            [&](KeptEditsTest& t) {
                setMode(t.spare.path(), 0755);
                ASSERT_EQ(::chown(QFile::encodeName(t.spare.path()).constData(), UnprivilegedWhileRoot::uid() + 1,
                              ::getegid()),
                    0);
            },
            false, false, false, WriteTrouble::openToOthers,
            "Some of your last edits could not be saved. They could not be kept for the next start either: the "
            "folder beside the database is open to other users and the spare folder belongs to another user."},
        {"the spare folder made inside a folder anyone may change",
            [&](KeptEditsTest& t) { setMode(t.spare.path(), 0777); }, true, false},
        {"the spare folder and the database's folder another user's",
            [&](KeptEditsTest& t) {
                setMode(t.spare.path(), 0700);
                giveAway(t.spare.path());
            },
            false, false, true, WriteTrouble::anotherUsersFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spareMissing = c.spareMissing;
        reopen();
        // Nothing is kept beside the database.
        if (c.databaseFolderOthers)
            giveAway(dir.path());
        else
            setMode(dir.path(), 0777);
        c.spare(*this);
        const QString shown = quitAfter([&] {
            SavedField<QString> title(*ref().read(heldEditsProvider), QStringLiteral("title"), 0,
                heldPostTitle(ref().read(postRepoProvider), {}));
            title.load(postId, QStringLiteral("Before"));
            refuseWrites();
            title.edit(kKeptWords);
            title.saveNow();
        });
        const QStringList kept = keptFiles();
        const QStringList told = log.lines(QStringLiteral("app.quit.kept_edits"));
        setMode(dir.path(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chown(QFile::encodeName(spare.path()).constData(), ::geteuid(), ::getegid()), 0);
        setMode(spare.path(), 0700);
        ASSERT_FALSE(told.isEmpty());
        EXPECT_TRUE(told.back().contains(QStringLiteral("folders_passed_over"))) << told.back().toStdString();
        if (c.keptInSpare) {
            EXPECT_EQ(shown, kQuitKeptText);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_TRUE(kept[0].startsWith(spareFolder())) << kept[0].toStdString();
            reopen();
            startWithKeptEdits(ref());
            ASSERT_TRUE(waitUntil([&] { return quitIdle() && stored().title == kKeptWords; }));
            ASSERT_TRUE(waitUntil([&] { return keptFiles().isEmpty(); }));
        } else {
            EXPECT_EQ(shown, c.toldPerFolder ? QString::fromUtf8(c.toldPerFolder) : quitLostText(c.told))
                << "the window says why";
            EXPECT_TRUE(kept.isEmpty()) << kept.join(", ").toStdString();
        }
    }
}

// A kept file found in a folder other users may write (opened to them after the quit wrote it,
// or put there by one of them) is not read: nothing another user could place or swap there
// reaches the database. It stays where it is, the log says why, and a start that finds the
// folder the user's alone again writes its words.
TEST_F(KeptEditsTest, AKeptFileInAFolderOthersMayWriteIsLeftUnread)
{
    LogCapture log;
    const auto setMode = [](const QString& folder, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    };
    QString was = QStringLiteral("Before");
    for (const bool beside : {true, false}) {
        const QString folder = beside ? dir.path() : spareFolder();
        SCOPED_TRACE(folder.toStdString());
        const QString words = kKeptWords + (beside ? QStringLiteral(" beside") : QStringLiteral(" spare"));
        const QString path = QDir(folder).filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
        ASSERT_TRUE(storeKeptEdits(path, {titleEdit(postId, was, words)}));
        setMode(folder, 0777);
        reopen();
        startWithKeptEdits(ref());
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
        setMode(folder, 0700);
        EXPECT_EQ(stored().title, was) << "not read";
        EXPECT_TRUE(QFile::exists(path)) << "left where it is";
        const QStringList told = log.lines(QStringLiteral("app.start.kept_edits_passed_over"));
        ASSERT_FALSE(told.isEmpty());
        EXPECT_TRUE(told.back().contains(QStringLiteral("can be written by other users"))) << told.back().toStdString();

        reopen();
        startWithKeptEdits(ref());
        ASSERT_TRUE(waitUntil([&] { return quitIdle() && stored().title == words; }));
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path); }));
        was = words;
    }
}

// The quit waits for a value the database takes no write of: the window names the cause it met.
TEST_F(KeptEditsTest, TheQuitsWaitingMessageNamesTheCauseItMet)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        // Makes the database refuse the title's write; answers what undoes it.
        std::function<std::function<void()>(KeptEditsTest&)> refuse;
        QString text;
    };
    const Case cases[] = {
        {"held by another program",
            [](KeptEditsTest& t) -> std::function<void()> {
                auto hold = std::make_shared<FileHold>(t.ref().read(appDatabaseProvider)->filePath());
                EXPECT_TRUE(hold->held());
                return [hold] { hold->release(); };
            },
            kQuitWaitingText},
        {"read-only",
            [](KeptEditsTest& t) -> std::function<void()> {
                const auto db = t.ref().read(appDatabaseProvider);
                await(db->customStatement(QStringLiteral("PRAGMA query_only = 1")));
                return [db] { await(db->customStatement(QStringLiteral("PRAGMA query_only = 0"))); };
            },
            kQuitWaitingReadOnlyText},
        {"full",
            [](KeptEditsTest& t) -> std::function<void()> {
                // No page more than the file has now, none of them free: a long title needs more.
                const auto db = t.ref().read(appDatabaseProvider);
                await(db->customStatement(QStringLiteral("VACUUM")));
                const auto pages = await(db->customSelect(QStringLiteral("PRAGMA page_count")));
                const qint64 count = pages.front().at(0).toInt();
                await(db->customStatement(QStringLiteral("PRAGMA max_page_count = %1").arg(count)));
                return [db] { await(db->customStatement(QStringLiteral("PRAGMA max_page_count = 1073741823"))); };
            },
            kQuitWaitingFullText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        exits = 0;
        QuitCoordinator& quit = QuitCoordinator::instance();
        quit.setBound(100ms);
        quit.setUnwrittenBound(2min);
        gate = std::make_unique<OrderlyQuitGate>(&window, ref(), [this] { ++exits; }, nullptr);
        gate->setKeptNoticeMs(0);
        int waited = 0;
        const auto waiting = QObject::connect(&quit, &QuitCoordinator::waitingForUnwritten, [&] { ++waited; });
        {
            auto wizard = openWizard();
            const auto undo = c.refuse(*this);
            // Long enough to need more pages than the file has.
            wizard->onTitleChanged(kKeptWords + QString::fromLatin1(c.name) + QString(200'000, QLatin1Char('x')));
            EXPECT_FALSE(window.close());
            ASSERT_TRUE(waitUntil([&] { return waited == 1 && quitIdle(); }, 60'000));
            auto* label = window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), c.text);
            undo();
            ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 60'000)) << "the quit ends once the value is written";
        }
        QObject::disconnect(waiting);
        quit.setBound(QuitCoordinator::kDefaultBound);
        quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
        reopen();
        EXPECT_TRUE(stored().title.startsWith(kKeptWords + QString::fromLatin1(c.name)));
    }
}

// --- Locks -------------------------------------------------------------------------------------

// The lock beside a kept file is the user's alone, whatever the umask.
TEST_F(KeptEditsTest, TheLockOfAKeptFileIsPrivateUnderAnyUmask)
{
    ScopedUmask umask(0000);
    reopen();
    ASSERT_TRUE(file()->keep({titleEdit(postId, QStringLiteral("Before"), kKeptWords)}));
    EXPECT_EQ(fileMode(file()->path()), 0600);
    EXPECT_EQ(fileMode(file()->path() + QStringLiteral(".lock")), 0600);
    // And the lock this start takes of a file an earlier run left.
    const QString left = leaveKeptFile({titleEdit(postId, QStringLiteral("Before"), kKeptWords)});
    reopen();
    ASSERT_EQ(file()->takeOver([](const std::optional<QString>&) { return true; }).size(), 2u);
    EXPECT_EQ(fileMode(left + QStringLiteral(".lock")), 0600);
}

// A home folder shared by two machines: a kept file whose lock names the other machine's
// instance is left to it while that instance renews its lock (and the log says so), and taken
// once it has not for long (the instance is gone). A lock this machine wrote under the host name
// it had before is this machine's: free, its process is gone, and it is taken at once.
TEST_F(KeptEditsTest, AKeptFileLockedOnAnotherMachineIsTakenOnceThatInstanceIsGone)
{
    LogCapture log;
    const QByteArray thisMachine = QSysInfo::machineUniqueId();
    ASSERT_FALSE(thisMachine.isEmpty()) << "the machine has an id";
    struct Case {
        const char* name;
        QByteArray lock;
        qint64 lockAgeSecs;
        bool taken;
    };
    for (const Case& c : {Case{"renewed a minute ago", "4242\nCorvanta\nanother-machine.example\n", 60, false},
             Case{"of a machine with another id, renewed a minute ago",
                 "4242\nCorvanta\nanother-machine.example\n0123456789abcdef0123456789abcdef\n", 60, false},
             Case{"not renewed for two hours", "4242\nCorvanta\nanother-machine.example\n",
                 2 * KeptEditsFile::kForeignLockStaleSecs, true},
             Case{"this machine under an earlier host name, a minute ago",
                 "4242\nCorvanta\nearlier-name.example\n" + thisMachine + "\n", 60, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = leaveKeptFile({titleEdit(postId, QStringLiteral("Before"), kKeptWords)});
        const QString lockPath = path + QStringLiteral(".lock");
        {
            QFile lock(lockPath);
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(c.lock);
        }
        ASSERT_NE(QSysInfo::machineHostName(), QStringLiteral("another-machine.example"));
        ASSERT_NE(QSysInfo::machineHostName(), QStringLiteral("earlier-name.example"));
        const struct timespec times[2] = {{::time(nullptr) - c.lockAgeSecs, 0}, {::time(nullptr) - c.lockAgeSecs, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockPath).constData(), times, 0), 0);
        const int toldBefore = int(log.lines(QStringLiteral("app.start.kept_edits_held_elsewhere")).size());

        reopen();
        startWithKeptEdits(ref());
        ASSERT_TRUE(waitUntil([&] { return quitIdle(); }));
        if (c.taken) {
            ASSERT_TRUE(waitUntil([&] { return stored().title == kKeptWords && !QFile::exists(path); }));
            await(ref().read(appDatabaseProvider)->transaction([&](DbTx& tx) {
                PostsCompanion back;
                back.title = QStringLiteral("Before");
                tx.update(back, Where::eq(QStringLiteral("id"), postId));
            }));
        } else {
            EXPECT_EQ(stored().title, QStringLiteral("Before")) << "the other machine's instance keeps it";
            EXPECT_TRUE(QFile::exists(path));
            const QStringList told = log.lines(QStringLiteral("app.start.kept_edits_held_elsewhere"));
            ASSERT_EQ(told.size(), toldBefore + 1) << "the log says where it is held";
            EXPECT_TRUE(told.back().contains("another-machine.example"));
            QFile::remove(path);
            QFile::remove(lockPath);
        }
    }
    EXPECT_EQ(log.lines(QStringLiteral("app.start.kept_edits_taken_from_gone_instance")).size(), 1)
        << "only the other machine's lock waited for its instance to be gone";
}

} // namespace kept_edits_test
