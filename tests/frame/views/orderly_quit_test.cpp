#include "compose/compose_controller.h"
#include "compose/views/compose_screen.h"
#include "config/app_providers.h"
#include "core/quit_coordinator.h"
#include "data/db/database_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/held_row_field.h"
#include "frame/kept_edits.h"
#include "frame/views/app_startup.h"
#include "account/auth_providers.h"
#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/file_hold.h"
#include "support/frame_fixture.h"
#include "support/scoped_umask.h"
#include "support/project_scope_fixture.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/style_step_controller.h"
#include "wizard/tune_controller.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QDir>
#include <QFile>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace orderly_quit_test {

// The start's reading of kept files, waited for (it reads them off the interface thread).
inline void startWithKeptEdits(corvanta::ProviderContainer& ref)
{
    auto read = std::make_shared<bool>(false);
    corvanta::writeKeptEditsAtStart(ref, [read] { *read = true; });
    EXPECT_TRUE(corvanta::testing::waitUntil([&] { return *read; }, 120'000)) << "the kept files were read";
}

enum class QuitBy { windowClose, applicationQuit };

// Every editor with a delayed save, typed into and quit at once (well within 50 ms, while
// every save still waits for its pause); the words must be in the file opened afresh.
class OrderlyQuitTest : public ProjectScopeTest {
public:
    using ProjectScopeTest::ref;

    void SetUp() override
    {
        open();
        projectId = project(QStringLiteral("Work"));
        postId = post(QStringLiteral("Before"), projectId);
        draftId = await(ref().read(draftRepoProvider)->createDraft(QStringLiteral("start"), QStringLiteral("general_post"), postId));
        watchScope();
        setActivePostSelection(ref(), postId, projectId);
        ASSERT_TRUE(waitUntil([&] {
            const auto p = ref().read(activePostProvider);
            return p && p->id == postId;
        }));
    }
    void TearDown() override
    {
        page.reset();
        gate.reset();
        ProjectScopeTest::TearDown();
    }
    void open()
    {
        std::vector<Override> overrides{appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})};
        for (const Override& o : extra)
            overrides.push_back(o);
        startScope(std::move(overrides));
        gate = std::make_unique<OrderlyQuitGate>(&window, ref(), [this] { ++exits; }, nullptr);
    }

    // Quits the way `how` says and waits until the gate ends the loop; then opens the file again.
    void quitAndReopen(QuitBy how)
    {
        if (how == QuitBy::windowClose) {
            EXPECT_FALSE(window.close()) << "the close waits for the saves";
        } else {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        }
        ASSERT_TRUE(waitUntil([&] { return exits == 1; })) << "the quit ends the loop";
        reopen();
    }
    // The pages go, then the registry of the run; the file is opened afresh.
    void reopen()
    {
        page.reset();
        gate.reset();
        keep.clear();
        container.reset();
        open();
    }
    Post stored() { return postRow(postId); }
    Draft storedDraft() { return *await(ref().read(draftRepoProvider)->getDraftById(draftId)); }

    std::unique_ptr<ComposeController> compose()
    {
        auto controller = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{.draftId = draftId}, ComposeController::Deps{});
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
        return controller;
    }

    QMainWindow window;
    // Given to every container the test opens.
    std::vector<Override> extra;
    std::unique_ptr<OrderlyQuitGate> gate;
    std::unique_ptr<QObject> page;
    int exits = 0;
    QString projectId;
    QString postId;
    QString draftId;
};

struct EditorCase {
    const char* editor;
    QuitBy how;
    // Opens the page and types; the page stays open until the quit.
    std::function<std::unique_ptr<QObject>(OrderlyQuitTest&)> type;
    // What the reopened file holds, and what was typed.
    std::function<QString(OrderlyQuitTest&)> stored;
    QString typed;
};

void PrintTo(const EditorCase& c, std::ostream* os)
{
    *os << c.editor;
}

class EveryEditor : public OrderlyQuitTest, public ::testing::WithParamInterface<EditorCase> {};

const QString kWords = QStringLiteral("every last word typed 🙂 before the quit");

std::vector<EditorCase> editorCases()
{
    return {
        {"compose draft text", QuitBy::windowClose,
            [](OrderlyQuitTest& t) {
                auto c = t.compose();
                c->setEditorText(kWords);
                EXPECT_TRUE(c->isTimerActive(ComposeTimer::editor));
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return t.storedDraft().canonicalMarkdown; }, kWords},
        {"compose polish instruction", QuitBy::applicationQuit,
            [](OrderlyQuitTest& t) {
                auto c = t.compose();
                c->setPolishInstructionText(kWords);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) {
                auto& e = t;
                const QString onPost = e.stored().polishInstruction.value_or(QString());
                const QString onDraft = e.storedDraft().polishInstruction.value_or(QString());
                return onPost == onDraft ? onPost : QStringLiteral("post: %1, draft: %2").arg(onPost, onDraft);
            },
            kWords},
        {"compose humanize strength", QuitBy::windowClose,
            [](OrderlyQuitTest& t) {
                auto c = t.compose();
                c->setHumanizeStrictness(0.25);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return QString::number(t.stored().humanizeStrictness); },
            QStringLiteral("0.25")},
        {"wizard title", QuitBy::applicationQuit,
            [](OrderlyQuitTest& t) {
                auto& e = t;
                ComposeWizardController::Deps deps;
                auto c = std::make_unique<ComposeWizardController>(e.ref(), std::nullopt, std::move(deps));
                EXPECT_TRUE(waitUntil([&] { return c->post().has_value(); }));
                c->onTitleChanged(kWords);
                EXPECT_TRUE(c->titleSavePending());
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return t.stored().title; }, kWords},
        {"style step notes", QuitBy::windowClose,
            [](OrderlyQuitTest& t) {
                auto& e = t;
                auto c = std::make_unique<StyleStepController>(e.ref());
                c->setPost(e.stored());
                c->setNotes(kWords);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return t.stored().polishInstruction.value_or(QString()); },
            kWords},
        {"style step humanize strength", QuitBy::applicationQuit,
            [](OrderlyQuitTest& t) {
                auto& e = t;
                auto c = std::make_unique<StyleStepController>(e.ref());
                c->setPost(e.stored());
                c->setHumanize(0.35);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return QString::number(t.stored().humanizeStrictness); },
            QStringLiteral("0.35")},
        {"tune sheet humanize strength", QuitBy::windowClose,
            [](OrderlyQuitTest& t) {
                auto& e = t;
                auto c = std::make_unique<TuneController>(e.ref(), e.stored(), TuneController::Deps{});
                c->setHumanize(0.45);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return QString::number(t.stored().humanizeStrictness); },
            QStringLiteral("0.45")},
    };
}

TEST_P(EveryEditor, TypedAndQuitAtOnceTheFileHoldsEveryWord)
{
    const EditorCase& c = GetParam();
    page = c.type(*this);
    quitAndReopen(c.how);
    EXPECT_EQ(c.stored(*this), c.typed);
}

INSTANTIATE_TEST_SUITE_P(DelayedSaves, EveryEditor, ::testing::ValuesIn(editorCases()),
    [](const ::testing::TestParamInfo<EditorCase>& info) {
        std::string name = info.param.editor;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A compose page closed just before the quit: the writes its close started are awaited
// before the database closes (they used to be cut off with the event loop).
TEST_F(OrderlyQuitTest, ThePageClosedJustBeforeTheQuitIsWaitedFor)
{
    auto c = compose();
    c->setEditorText(kWords);
    c->setPolishInstructionText(QStringLiteral("closing words"));
    c.reset();
    EXPECT_FALSE(QuitCoordinator::instance().runningWrites().isEmpty()) << "the close's writes are tracked";
    quitAndReopen(QuitBy::applicationQuit);
    EXPECT_EQ(storedDraft().canonicalMarkdown, kWords);
    EXPECT_EQ(storedDraft().polishInstruction, QStringLiteral("closing words"));
    EXPECT_EQ(stored().polishInstruction, QStringLiteral("closing words"));
}

// Another program holds the file for longer than the quit waits: the value a page still holds
// is not dropped; the window says it is kept, the file beside the database keeps it (private,
// as the database is), and the next start writes it before any page reads.
struct KeptCase {
    const char* editor;
    // Opens the page and types, while the file is held.
    std::function<std::unique_ptr<QObject>(OrderlyQuitTest&)> type;
    // What the file holds of the field.
    std::function<QString(OrderlyQuitTest&)> stored;
    QString before;
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.editor;
}

class KeptWhenHeld : public OrderlyQuitTest, public ::testing::WithParamInterface<KeptCase> {};

std::vector<KeptCase> keptCases()
{
    return {
        {"wizard title",
            [](OrderlyQuitTest& t) {
                auto c = std::make_unique<ComposeWizardController>(t.ref(), std::nullopt, ComposeWizardController::Deps{});
                EXPECT_TRUE(waitUntil([&] { return c->post().has_value(); }));
                c->onTitleChanged(kWords);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return t.stored().title; }, QStringLiteral("Before")},
        {"compose draft text",
            [](OrderlyQuitTest& t) {
                auto c = t.compose();
                c->setEditorText(kWords);
                return std::unique_ptr<QObject>(std::move(c));
            },
            [](OrderlyQuitTest& t) { return t.storedDraft().canonicalMarkdown; }, QStringLiteral("start")},
    };
}

TEST_P(KeptWhenHeld, AValueTheQuitCannotWriteIsKeptAndTheNextStartWritesIt)
{
    using namespace std::chrono_literals;
    const KeptCase& c = GetParam();
    QuitCoordinator& quit = QuitCoordinator::instance();
    quit.setBound(100ms);
    quit.setUnwrittenBound(100ms);
    int waitedLonger = 0;
    const auto waiting = QObject::connect(&quit, &QuitCoordinator::waitingForUnwritten, [&] { ++waitedLonger; });
    gate->setKeptNoticeMs(0);
    const QString kept = keptEditsPath(ref());
    {
        ScopedUmask umask(0022);
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        page = c.type(*this);
        EXPECT_FALSE(window.close());
        ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
        auto* label = window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), kQuitKeptText) << "the window says the words are kept";
        EXPECT_EQ(waitedLonger, 1) << "it waited longer for them first";
        EXPECT_EQ(fileMode(kept), 0600) << "kept beside the database, private";
        // The page's own tries end (failing) while the hold lasts.
        page.reset();
        ASSERT_TRUE(waitUntil([&] { return quit.runningWrites().isEmpty(); }));
    }
    QObject::disconnect(waiting);
    quit.setBound(QuitCoordinator::kDefaultBound);
    quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
    reopen();
    EXPECT_EQ(c.stored(*this), c.before) << "the file never held the words before the start";
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return c.stored(*this) == kWords; }));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(kept); })) << "the kept file goes once written";
    EXPECT_TRUE(await(ref().read(appDatabaseProvider)->select<SyncConflict>()).empty()) << "its own value, no conflict";
}

INSTANTIATE_TEST_SUITE_P(HeldFile, KeptWhenHeld, ::testing::ValuesIn(keptCases()),
    [](const ::testing::TestParamInfo<KeptCase>& info) {
        std::string name = info.param.editor;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A kept-edits file that holds an entry this program never writes (another version's, or a
// damaged one) beside a good edit: the start neither stops nor writes the foreign entry, the
// good edit is written, and the foreign entry does not stay to be tried at every start.
struct ForeignEntryCase {
    const char* name;
    std::function<Json(const QString& postId)> entry;
};

void PrintTo(const ForeignEntryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForeignKeptEntry : public OrderlyQuitTest, public ::testing::WithParamInterface<ForeignEntryCase> {};

TEST_P(ForeignKeptEntry, TheGoodEditIsWrittenAndTheForeignOneDropped)
{
    const QString path = keptEditsPath(ref());
    PostsCompanion base;
    base.title = QStringLiteral("Before");
    PostsCompanion edit;
    edit.title = kWords;
    ASSERT_TRUE(storeKeptEdits(path, {GetParam().entry(postId), kept::editForm(postId, base, edit)}));
    const Post before = stored();

    EXPECT_NO_THROW(startWithKeptEdits(ref()));
    ASSERT_TRUE(waitUntil([&] { return stored().title == kWords; })) << "the good edit is written";
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path); })) << "nothing is left to try again";
    EXPECT_EQ(stored().polishInstruction, before.polishInstruction);
    EXPECT_EQ(stored().projectId, before.projectId);
    EXPECT_TRUE(await(ref().read(appDatabaseProvider)->select<SyncConflict>()).empty());
}

INSTANTIATE_TEST_SUITE_P(KeptFile, ForeignKeptEntry,
    ::testing::Values(
        ForeignEntryCase{"table_of_no_text_kind", [](const QString&) {
            return Json{{"table", 5}, {"row", "r"}, {"base", Json::object()}, {"edit", {{"title", "x"}}}};
        }},
        ForeignEntryCase{"row_of_no_text_kind", [](const QString&) {
            return Json{{"table", "posts"}, {"row", 7}, {"base", Json::object()}, {"edit", {{"title", "x"}}}};
        }},
        ForeignEntryCase{"unknown_table", [](const QString& post) {
            return Json{{"table", "nowhere"}, {"row", post.toStdString()}, {"base", Json::object()}, {"edit", {{"title", "x"}}}};
        }},
        ForeignEntryCase{"value_of_no_column_kind", [](const QString& post) {
            return Json{{"table", "posts"}, {"row", post.toStdString()}, {"base", Json::object()},
                {"edit", {{"polish_instruction", Json::array({1, 2})}}}};
        }}),
    [](const ::testing::TestParamInfo<ForeignEntryCase>& info) { return std::string(info.param.name); });

// The start could not write a kept edit (the file held); the page opened on the field shows the
// kept words, and the user typed over them: the words typed last are the ones written, and the
// kept ones, typed over, are tried no more (no card holds the user's own older words).
TEST_F(OrderlyQuitTest, AKeptEditTriedAgainNeverGoesOverAValueTypedAfterTheStart)
{
    const QString path = keptEditsPath(ref());
    PostsCompanion base;
    base.title = QStringLiteral("Before");
    PostsCompanion edit;
    edit.title = QStringLiteral("kept at the last quit");
    ASSERT_TRUE(storeKeptEdits(path, {kept::editForm(postId, base, edit)}));
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        startWithKeptEdits(ref());
        ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    }
    ASSERT_EQ(stored().title, QStringLiteral("Before"));
    {
        ComposeWizardController wizard(ref(), std::nullopt, ComposeWizardController::Deps{});
        ASSERT_TRUE(waitUntil([&] { return wizard.post().has_value(); }));
        EXPECT_EQ(wizard.titleText(), QStringLiteral("kept at the last quit")) << "the page shows the kept words";
        wizard.onTitleChanged(kWords);
    }
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path); })) << "the kept edit was settled";
    ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_EQ(stored().title, kWords) << "the words typed last stay";
    EXPECT_TRUE(await(ref().read(appDatabaseProvider)->select<SyncConflict>()).empty());
}

// Another program holds the file while the quit waits for a typed title: the words are in the
// kept-edits file as soon as the quit waits (a kill from then on loses nothing), and the file
// goes once they are stored.
TEST_F(OrderlyQuitTest, TheHeldWordsAreOnDiskAsSoonAsTheQuitWaitsAndTheFileGoesOnceStored)
{
    using namespace std::chrono_literals;
    QuitCoordinator& quit = QuitCoordinator::instance();
    quit.setBound(2min);
    quit.setUnwrittenBound(2min);
    gate->setKeptNoticeMs(0);
    const QString kept = keptEditsPath(ref());
    {
        FileHold hold(ref().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        page = std::make_unique<ComposeWizardController>(ref(), std::nullopt, ComposeWizardController::Deps{});
        auto* wizard = static_cast<ComposeWizardController*>(page.get());
        ASSERT_TRUE(waitUntil([&] { return wizard->post().has_value(); }));
        wizard->onTitleChanged(kWords);
        EXPECT_FALSE(window.close());
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "kept before the quit waits";
        EXPECT_TRUE(file.readAll().contains(kWords.toUtf8()));
        EXPECT_EQ(fileMode(kept), 0600);
        EXPECT_EQ(exits, 0) << "the quit still waits";
    }
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 60'000));
    quit.setBound(QuitCoordinator::kDefaultBound);
    quit.setUnwrittenBound(QuitCoordinator::kDefaultUnwrittenBound);
    EXPECT_FALSE(QFile::exists(kept)) << "nothing is left to keep";
    reopen();
    EXPECT_EQ(stored().title, kWords);
}

// A value a page still holds, as the run's holder hands it to the quit.
class HeldForTest final : public HeldEdits::Entry {
public:
    explicit HeldForTest(Json form) : form_(std::move(form)) {}
    bool unwritten() const override { return true; }
    void writeNow() override {}
    void stopRetrying() override {}
    std::optional<Json> keptForm() const override { return form_; }
    const QString& name() const override { return name_; }

private:
    Json form_;
    QString name_ = QStringLiteral("held for the test");
};

Json postEdit(const QString& postId, const char* column, const QString& was, const QString& value)
{
    return Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", {{column, toStd(was)}}},
        {"edit", {{column, toStd(value)}}}};
}

// Every file beside the database whose name starts with `prefix`.
QStringList filesBeside(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + QStringLiteral("*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

// Two instances of the program run on one database and both quit keeping values: neither
// replaces what the other keeps, a start takes only what no running instance holds, and every
// value is written in the end.
TEST_F(OrderlyQuitTest, TwoInstancesKeepTheirOwnEditsAndAStartTakesOnlyWhatNoRunningOneHolds)
{
    auto instance = [this] {
        std::vector<Override> overrides{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()))),
            preferencesStoreProvider.overrideWithValue(std::shared_ptr<PreferencesStore>(prefs)),
        };
        return std::make_unique<ProviderContainer>(std::move(overrides));
    };
    auto second = instance();
    ref().read(heldEditsProvider)->add(QStringLiteral("posts:title"), postId,
        std::make_shared<HeldForTest>(postEdit(postId, "title", QStringLiteral("Before"), kWords)));
    second->read(heldEditsProvider)->add(QStringLiteral("posts:polish_instruction"), postId,
        std::make_shared<HeldForTest>(postEdit(postId, "polish_instruction", QString(), QStringLiteral("notes"))));
    EXPECT_EQ(keepUnwrittenEdits(ref()).kept, 1);
    EXPECT_EQ(keepUnwrittenEdits(*second).kept, 1);
    EXPECT_NE(keptEditsPath(ref()), keptEditsPath(*second));

    // The second instance has ended, the first still runs.
    second.reset();
    auto third = instance();
    startWithKeptEdits(*third);
    ASSERT_TRUE(waitUntil([&] { return stored().polishInstruction == QStringLiteral("notes"); }));
    ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_EQ(stored().title, QStringLiteral("Before")) << "the running instance keeps its own";
    EXPECT_TRUE(QFile::exists(keptEditsPath(ref())));
    third.reset();

    const QString firstFile = keptEditsPath(ref());
    reopen();
    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return stored().title == kWords; }));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(firstFile); }));
    EXPECT_EQ(stored().polishInstruction, QStringLiteral("notes"));
}

// An edit kept for one account is not written while another is signed in: it stays for its own
// account and is written once that one signs in. The quit names the account signed in.
TEST_F(OrderlyQuitTest, AKeptEditIsWrittenOnlyIntoTheAccountItWasTypedIn)
{
    const auto signedIn = [](const char* id) {
        return AuthState::make(AuthStatus::authenticated, Json{{"id", id}, {"email", "someone@example.com"}});
    };
    const QString path = keptEditsPath(ref());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(
        Json{{"account", "u2"}, {"edits", {postEdit(postId, "title", QStringLiteral("Before"), kWords)}}}.dump()));
    file.close();

    extra = {authStateProvider.overrideWithValue(signedIn("u1"))};
    reopen();
    startWithKeptEdits(ref());
    FrameFixture::settle();
    ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_EQ(stored().title, QStringLiteral("Before")) << "another account is signed in";
    EXPECT_TRUE(QFile::exists(path)) << "kept for its own account";

    ref().setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
    ref().setRaw(authStateProvider, std::any(signedIn("u2")));
    ASSERT_TRUE(waitUntil([&] { return stored().title == kWords; }));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path); }));

    // What this run keeps names the account signed in.
    followKeptEditsAccount(ref());
    ref().read(heldEditsProvider)->add(QStringLiteral("posts:title"), postId,
        std::make_shared<HeldForTest>(postEdit(postId, "title", kWords, QStringLiteral("later"))));
    ASSERT_EQ(keepUnwrittenEdits(ref()).kept, 1);
    EXPECT_EQ(readKeptFile(keptEditsPath(ref()), KeptEditsLimits{}).account, QStringLiteral("u2"));
}

// The account's kept file is still being read (a large one, a slow disk) when its session ends:
// signed out, or another account signed in before the read is done. Its words are not written
// while it is away (the next sync would send them to whoever is signed in); they wait for it and
// are written once it signs in again.
struct AwayCase {
    const char* name;
    std::optional<const char*> signedInMeanwhile;
};

void PrintTo(const AwayCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeptEditOfAnAccountThatLeaves : public OrderlyQuitTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(KeptEditOfAnAccountThatLeaves, WaitsForItsAccountWhenItLeavesDuringTheRead)
{
    const auto signedIn = [](const char* id) {
        return AuthState::make(AuthStatus::authenticated, Json{{"id", id}, {"email", "someone@example.com"}});
    };
    auto readable = std::make_shared<std::atomic<bool>>(false);
    auto reading = std::make_shared<std::atomic<bool>>(false);
    KeptEditsLimits slowDisk;
    slowDisk.read = [readable, reading](const QString& path, const KeptEditsLimits& limits) {
        *reading = true;
        for (int waited = 0; waited < 60'000 && !*readable; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return readKeptFile(path, limits);
    };
    extra = {authStateProvider.overrideWithValue(signedIn("u1")), keptEditsLimitsProvider.overrideWithValue(slowDisk)};
    reopen();
    const QString path = keptEditsPath(ref());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(
        Json{{"account", "u1"}, {"edits", {postEdit(postId, "title", QStringLiteral("Before"), kWords)}}}.dump()));
    file.close();

    startWithKeptEdits(ref());
    ASSERT_TRUE(waitUntil([&] { return reading->load(); })) << "the account's file is being read";
    ref().setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
    if (GetParam().signedInMeanwhile)
        ref().setRaw(authStateProvider, std::any(signedIn(*GetParam().signedInMeanwhile)));
    *readable = true;
    ASSERT_TRUE(waitUntil([&] { return !ref().read(keptEditsFileProvider)->reading; }));
    FrameFixture::settle();
    ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_EQ(stored().title, QStringLiteral("Before")) << "its account is not signed in";
    EXPECT_TRUE(QFile::exists(path)) << "kept for its own account";
    EXPECT_TRUE(ref().read(keptWordsWaitProvider).accounts.contains(QStringLiteral("u1")));
    if (GetParam().signedInMeanwhile) {
        EXPECT_FALSE(ref().read(keptWordsWaitProvider).holds(QString::fromLatin1(*GetParam().signedInMeanwhile)))
            << "the other account's pages and sync do not wait";
    }

    ref().setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
    ref().setRaw(authStateProvider, std::any(signedIn("u1")));
    ASSERT_TRUE(waitUntil([&] { return stored().title == kWords; }));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path); }));
}

INSTANTIATE_TEST_SUITE_P(DuringTheRead, KeptEditOfAnAccountThatLeaves,
    ::testing::Values(AwayCase{"signed_out", std::nullopt}, AwayCase{"another_account_signed_in", "u2"}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

// Kept-edits files that are not what this program writes: a start neither hangs nor crashes
// on them nor writes them; each is set aside beside the database once, and the next start has
// nothing to say about it.
struct UntrustedCase {
    const char* name;
    // Puts the file at `path`; a pipe when it is none.
    std::function<void(const QString& path, const QString& postId)> plant;
    // Set aside whole, rather than read with its bad entry dropped.
    bool setAside = true;
};

void PrintTo(const UntrustedCase& c, std::ostream* os)
{
    *os << c.name;
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class UntrustedKeptFile : public OrderlyQuitTest, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedKeptFile, TheStartGoesOnAndWritesNothingOfIt)
{
    const UntrustedCase& c = GetParam();
    // The size bound lowered, so a small file stands for a very large one.
    extra = {keptEditsLimitsProvider.overrideWithValue(KeptEditsLimits{.maxBytes = 4096, .maxDepth = 16})};
    reopen();
    const QString path = keptEditsPath(ref());
    c.plant(path, postId);
    const Post before = stored();

    // A reader that opens a pipe waits for a writer: one comes for as long as the start runs,
    // so an old reader ends and the test reports instead of hanging.
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            if (started) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    started = true;
    EXPECT_NO_THROW(startWithKeptEdits(ref()));
    done = true;
    writer.join();

    ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink(); }))
        << "it does not stay to be read again";
    const QString setAsidePrefix = QString::fromLatin1(kDatabaseFileName) + QStringLiteral(".unreadable-edits-");
    EXPECT_EQ(filesBeside(dir.path(), setAsidePrefix).size(), c.setAside ? 1 : 0);
    const Post after = stored();
    EXPECT_EQ(after.id, postId);
    EXPECT_TRUE(after.title == before.title) << "the title is not written";
    EXPECT_EQ(after.polishInstruction, before.polishInstruction);
    EXPECT_EQ(await(ref().read(appDatabaseProvider)->select<Post>()).size(), 1u) << "no row renamed or added";

    reopen();
    startWithKeptEdits(ref());
    EXPECT_EQ(filesBeside(dir.path(), setAsidePrefix).size(), c.setAside ? 1 : 0) << "set aside once";
}

QByteArray titleEditFile(const QString& postId, const QString& title)
{
    return QByteArray::fromStdString(
        Json{{"edits", {postEdit(postId, "title", QStringLiteral("Before"), title)}}}.dump());
}

INSTANTIATE_TEST_SUITE_P(KeptFile, UntrustedKeptFile,
    ::testing::Values(
        UntrustedCase{"pipe",
            [](const QString& path, const QString&) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            }},
        UntrustedCase{"nested_deeply",
            [](const QString& path, const QString& postId) {
                const int depth = 200'000;
                QByteArray text = "{\"edits\":[{\"table\":\"posts\",\"row\":\"" + postId.toUtf8() +
                    "\",\"base\":{},\"edit\":{\"title\":";
                text += QByteArray(depth, '[') + QByteArray(depth, ']') + "}}]}";
                writeText(path, text);
            }},
        UntrustedCase{"larger_than_the_bound",
            [](const QString& path, const QString& postId) {
                writeText(path, titleEditFile(postId, QString(5000, QLatin1Char('x'))));
            }},
        UntrustedCase{"not_json",
            [](const QString& path, const QString&) { writeText(path, "these are not the edits you are looking for"); }},
        UntrustedCase{"a_link",
            [](const QString& path, const QString& postId) {
                const QString target = path + QStringLiteral("-target");
                writeText(target, titleEditFile(postId, QStringLiteral("through a link")));
                ASSERT_TRUE(QFile::link(target, path));
            }},
        UntrustedCase{"naming_the_id_and_sync_columns",
            [](const QString& path, const QString& postId) {
                const Json body{{"edits",
                    {Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", Json::object()},
                         {"edit", {{"id", "renamed"}}}},
                        Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", Json::object()},
                            {"edit", {{"sync_status", "clean"}}}},
                        Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", {{"title", "Before"}}},
                            {"edit", {{"title", "Before"}, {"created_at", 1}}}}}}};
                writeText(path, QByteArray::fromStdString(body.dump()));
            },
            false}),
    [](const ::testing::TestParamInfo<UntrustedCase>& info) { return std::string(info.param.name); });

// The lock beside a kept-edits file replaced by a pipe: a start never waits on it, sets it
// aside once and still writes the kept words.
TEST_F(OrderlyQuitTest, ALockThatIsAPipeNeitherStopsTheStartNorLosesTheKeptWords)
{
    const QString path = keptEditsPath(ref());
    writeText(path, titleEditFile(postId, QStringLiteral("Kept words")));
    const QString lockPath = path + QStringLiteral(".lock");
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);

    // A reader waiting on the pipe is let go, so an old start ends and the test reports.
    std::atomic<bool> done{false};
    std::atomic<int> waitedOn{0};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(QFile::encodeName(lockPath).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                // Once set aside, a lock file of this program's own stands in its place.
                struct stat info {};
                if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
                    ++waitedOn;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_NO_THROW(startWithKeptEdits(ref()));
    done = true;
    writer.join();

    EXPECT_EQ(waitedOn.load(), 0) << "the start waited on the pipe";
    ASSERT_TRUE(waitUntil([&] { return stored().title == QStringLiteral("Kept words"); }));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(path); })) << "the kept file goes once written";
    const QString setAsidePrefix = QString::fromLatin1(kDatabaseFileName) + QStringLiteral(".unreadable-edits-");
    EXPECT_EQ(filesBeside(dir.path(), setAsidePrefix).size(), 1) << "the pipe is set aside";
}

// The compose page of a fresh post, loaded, in the fixture's window.
ComposeScreen* openComposePage(FrameFixture& f)
{
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    const QString post = await(f.ref->read(postRepoProvider)
                                   ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
    setActivePostSelection(*f.ref, post, project);
    f.go("/compose?wizard=1");
    auto* shell = f.current<KestrumShellScreen>();
    ComposeScreen* screen = shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
    if (!screen || !waitUntil([&] { return !screen->controller()->state().isLoading && screen->controller()->state().draftId; }))
        return nullptr;
    return screen;
}

// Keeps the database busy (a large pulled page being applied) until released or gone, and no
// bound cuts a quit short meanwhile.
class HeldWrite {
public:
    explicit HeldWrite(ProviderContainer& ref)
    {
        QuitCoordinator::instance().setBound(std::chrono::minutes(2));
        runTrackedWrite(QStringLiteral("held write"), ref.read(appDatabaseProvider)->run([released = released_](DbTx&) {
            for (int i = 0; i < 60'000 && !*released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    }
    ~HeldWrite()
    {
        release();
        QuitCoordinator::instance().setBound(QuitCoordinator::kDefaultBound);
    }
    void release() { *released_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// The quit waits for a busy database, and the window must not take words that no flush will
// write any more.
TEST(OrderlyQuitWindow, WhileTheQuitWaitsTheWindowTakesNoInputAndEveryWordShownIsStored)
{
    FrameFixture f({1280, 800}, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
    int exits = 0;
    auto gate = std::make_unique<OrderlyQuitGate>(&f.window, *f.ref, [&] { ++exits; }, nullptr);
    ComposeScreen* screen = openComposePage(f);
    ASSERT_NE(screen, nullptr);
    const QString draftId = *screen->controller()->state().draftId;
    QPlainTextEdit* editor = screen->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " typed before closing");

    HeldWrite held(*f.ref);
    EXPECT_FALSE(f.window.close()) << "the close waits for the writes";
    QTest::keyClicks(editor, " typed while saving");
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClicks(editor, " and more");
    auto* saving = f.window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel"));
    EXPECT_TRUE(saving && saving->isVisible()) << "the window says why it takes no input";
    EXPECT_EQ(saving ? saving->text() : QString(), QStringLiteral("Saving…"));
    held.release();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; })) << "the quit ends the loop";

    const QString shown = editor->toPlainText();
    EXPECT_TRUE(shown.endsWith(" typed before closing")) << shown.toStdString();
    gate.reset();
    AppDatabase reopened(std::make_shared<FixedStandardDirectories>(f.documents.path(), QDir::tempPath()));
    const std::optional<Draft> stored = await(DraftRepo(reopened, systemClock()).getDraftById(draftId));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->canonicalMarkdown, shown) << "every word the page showed is in the file";
}

// Writes the window while the quit waits, at both window sizes, to CORVANTA_SCREENSHOT_DIR when
// it is set.
TEST(OrderlyQuitWindow, SavingScreenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        FrameFixture f(size, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
        int exits = 0;
        auto gate = std::make_unique<OrderlyQuitGate>(&f.window, *f.ref, [&] { ++exits; }, nullptr);
        ASSERT_NE(openComposePage(f), nullptr);
        HeldWrite held(*f.ref);
        f.window.close();
        FrameFixture::settle();
        f.window.grab().save(QStringLiteral("%1/quit_saving_%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));
        emit QuitCoordinator::instance().waitingForUnwritten();
        FrameFixture::settle();
        f.window.grab().save(QStringLiteral("%1/quit_waiting_%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));
        // The longest the wait says: a read-only file, and nowhere to keep the words either.
        if (auto* label = f.window.findChild<QLabel*>(QStringLiteral("QuitSavingLabel")))
            label->setText(quitWaitingText(WriteTrouble::readOnly, WriteTrouble::full));
        FrameFixture::settle();
        f.window.grab().save(QStringLiteral("%1/quit_waiting_read_only_%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));
        gate->tellKept(KeptAtQuit{1, {}});
        FrameFixture::settle();
        f.window.grab().save(QStringLiteral("%1/quit_kept_%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));
        gate->tellKept(KeptAtQuit{0, {QStringLiteral("posts:title")}, WriteTrouble::readOnly});
        FrameFixture::settle();
        f.window.grab().save(QStringLiteral("%1/quit_lost_%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));
        gate->tellKept(KeptAtQuit{});
        held.release();
        ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    }
}

} // namespace orderly_quit_test
