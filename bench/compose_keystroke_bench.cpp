// One keystroke in the classic compose page's editor holding a 50,000-character draft: the
// editor's own change, the controller's change handler and save-timer restart, the app bar
// and the status line redrawn, and the editor repainted. Printed as a ratio to a bare
// QPlainTextEdit with the same text taking the same keystroke and repaint; "max_ms" is the
// slowest single keystroke, which must stay under a 16 ms frame.
#include "compose/compose_variant_rules.h"
#include "data/repos/variant_repo.h"
#include <QAbstractItemModel>
#include <QListView>
#include "compose/views/compose_screen.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "core/registry.h"
#include "data/db/database_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "platform/clipboard.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "ui/router.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvanta;

namespace {

// Times one key press in a full compose page against the same key in a bare QPlainTextEdit. World
// stores a project, post, draft and variants in a temporary directory, opens the page on them and
// gives the plain editor the same text. Each iteration then sends one letter to both, under
// separate clocks. run() turns the repositories' asynchronous tasks into blocking calls, so it
// needs the QApplication that main creates first.
constexpr int kDraftChars = 50000;

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Blocks on a task by driving a nested event loop. The wrapper coroutine writes to locals captured
// by reference, so run must stay here until the result is stored.
template <typename T>
T run(Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto wrapper = [&]() -> Task<void> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto running = wrapper();
    // A task that finishes before wrapper() returns has already called quit() on a loop that was
    // not running, which has no effect. Entering exec() then would wait forever, so it is skipped.
    if (!result)
        loop.exec();
    return *result;
}

// Returns exactly kDraftChars characters, because World compares the page's text length with that
// number to tell when loading has ended.
QString draftText()
{
    QString text;
    // The last paragraph overshoots by less than its own length of under 100 characters, so the
    // spare room avoids a reallocation before the cut.
    text.reserve(kDraftChars + 100);
    int n = 0;
    while (text.size() < kDraftChars)
        text +=
            QStringLiteral("Paragraph %1 of the long draft, with enough words to wrap across the editor.\n").arg(n++);
    return text.left(kDraftChars);
}

// The key code stays Key_A for whichever letter is typed, as the editor inserts the event's text.
// sendEvent delivers synchronously, so the handlers have run when this returns and their time is
// counted.
void typeKey(QWidget* target, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

struct World {
    QTemporaryDir dir;
    PlatformPluginRegistry plugins;
    std::unique_ptr<ProviderContainer> ref;
    ComposeScreen* page = nullptr;
    QPlainTextEdit plain;

    World()
    {
        plugins.add<Clipboard>(std::make_shared<MemoryClipboard>());
        // The container receives the address of plugins and the path of dir, so both are declared
        // before ref and outlive it.
        ref = std::make_unique<ProviderContainer>(std::vector<Override>{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()))),
            preferencesStoreProvider.overrideWithValue(
                std::shared_ptr<PreferencesStore>(std::make_shared<MemoryPreferencesStore>())),
            appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            platformPluginsProvider.overrideWithValue(&plugins),
            routerProvider.overrideWithValue(static_cast<Router*>(nullptr)),
        });
        const QString text = draftText();
        // The order follows the ids: the post needs the project, the draft needs the post, and the
        // variants need the draft.
        const QString project = run(ref->read(projectRepoProvider)->createProject(QStringLiteral("Bench"), QString()));
        const QString post = run(
            ref->read(postRepoProvider)
                ->createPost(NewPost{.projectId = project, .title = QStringLiteral("Long"), .contentType = "post"}));
        const QString draft = run(ref->read(draftRepoProvider)->createDraft(text, QStringLiteral("post"), post));
        // Nine listed variants, one per compose platform, so the list is part of the page.
        for (const QString& platform : composeVariantPlatforms())
            run(ref->read(variantRepoProvider)
                    ->createVariant(QStringLiteral("A %1 version of the long draft.").arg(platform), draft, platform));
        setActivePostSelection(*ref, post, project);

        page = new ComposeScreen(*ref, ComposeRouteArgs{.wizard = true});
        page->resize(1100, 900);
        page->show();
        QElapsedTimer guard;
        guard.start();
        // Loading goes on in the event loop, so it is pumped until the state, text and variant
        // list are all ready, for 30 seconds at most. The 9 must equal the number of variants
        // created above.
        while ((page->controller()->state().isLoading || page->editor()->toPlainText().size() != kDraftChars ||
                   page->variantList()->model()->rowCount() != 9) &&
            guard.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(100);
        }
        page->editor()->setFocus();
        page->editor()->moveCursor(QTextCursor::End);

        plain.setPlainText(text);
        plain.resize(1100, 300);
        plain.show();
        plain.setFocus();
        plain.moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
    }
    // The page was built on the container, so it is deleted before the container is released.
    ~World()
    {
        delete page;
        ref.reset();
    }
};

void BM_EditorKeystroke(benchmark::State& state)
{
    World w;
    double pageTotal = 0, plainTotal = 0, slowest = 0;
    int n = 0;
    for (auto _ : state) {
        // Cycles through the alphabet: n = 0 gives 'a', 25 gives 'z' and 26 gives 'a' again.
        const QChar c = QChar(u'a' + n++ % 26);
        QElapsedTimer t;
        t.start();
        typeKey(w.page->editor(), c);
        w.page->refreshAppBar();
        // repaint() paints at once, whereas update() would only queue the painting and leave it
        // outside the measured time.
        w.page->canonicalStatusLabel()->repaint();
        w.page->editor()->viewport()->repaint();
        const double ms = msSince(t);
        state.SetIterationTime(ms / 1000);
        pageTotal += ms;
        slowest = std::max(slowest, ms);

        QElapsedTimer p;
        p.start();
        typeKey(&w.plain, c);
        w.plain.viewport()->repaint();
        plainTotal += msSince(p);
    }
    // Guards against measuring keys that the page ignored: a real edit leaves the editor save
    // timer running.
    if (!w.page->controller()->isTimerActive(ComposeTimer::editor))
        state.SkipWithError("the keystrokes did not reach the page's save timer");
    state.counters["page_ms"] = benchmark::Counter(pageTotal, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainTotal > 0 ? pageTotal / plainTotal : 0;
    state.counters["max_ms"] = slowest;
}

// Manual time reports the page's share alone; the plain editor appears only in the counters. After
// 200 iterations each text has grown to about 50,200 characters.
BENCHMARK(BM_EditorKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
