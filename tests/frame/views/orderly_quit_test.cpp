#include "compose/compose_controller.h"
#include "config/app_providers.h"
#include "core/quit_coordinator.h"
#include "data/repos/draft_repo.h"
#include "frame/views/app_startup.h"
#include "support/project_scope_fixture.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/style_step_controller.h"
#include "wizard/tune_controller.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace orderly_quit_test {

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
        startScope({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})});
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

} // namespace orderly_quit_test
