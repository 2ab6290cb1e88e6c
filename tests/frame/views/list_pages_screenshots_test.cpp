// Writes the pages whose lists and panes fill the window (projects, sources, the publish console,
// queue, history, bundles and the guided page's sources) at both window sizes to CORVANTA_SCREENSHOT_DIR when it is set.
#include "data/db/database_providers.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/variants_table.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "publishing/views/bundle_builder_screen.h"
#include "sources/views/post_row_delegate.h"
#include "sources/views/project_screen.h"
#include "support/frame_fixture.h"
#include "wizard/views/compose_screen_v2.h"
#include "wizard/views/step_pager.h"
#include "wizard/views/step_source.h"

#include <QDateTime>
#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Seeds a database through the repositories and direct inserts, then drives the real window
// through its routes and grabs a picture of each page. The whole sequence runs once per window
// size, with a fixture built inside the loop. Order matters: rows go in first, then the active
// post and project are selected, and only then does navigation start. Waits on models and on the
// pager stand between a page opening and the steps that need its rows or widgets. The images are
// not compared with anything; the assertions cover page types, row counts, pager state and file
// writing.
TEST(ListPagesScreenshots, PagesAtBothSizes)
{
    // An unset variable and one set to nothing both give an empty string here, so both skip the
    // test.
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // Fixed ids such as "b1", "d1" and "log0" are inserted again on the second pass, so the
        // passes depend on each fixture having its own data.
        FrameFixture f(size);
        // ASSERT_TRUE returns from this lambda, not from the test: a picture that can't be written
        // marks the test failed, yet the remaining pages are still visited. The directory must
        // already exist, because saving a pixmap does not create it. With name "queue" and the
        // first size the file is queue-1280x800.png.
        const auto save = [&](const QString& name) {
            FrameFixture::settle();
            QTest::qWait(300);
            ASSERT_TRUE(f.window.grab().save(QDir(dir).filePath(name + "-" + tag + ".png")));
        };
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", "Spring release"));
        // Overwritten on each turn, so it ends as the id of "part 9". The sources, logs and draft
        // below all hang on that one post.
        QString post;
        for (int i = 0; i < 9; ++i)
            post = await(f.ref->read(postRepoProvider)
                             ->createPost({.projectId = project,
                                 .title = QStringLiteral("Why small teams ship faster than large ones, and "
                                                         "what the weekly sync costs them, part %1")
                                              .arg(i + 1),
                                 .contentType = "general_post"}));
        auto sources = f.ref->read(sourceRepoProvider);
        // Even i gives "url" and odd i gives "note", so the 14 items split seven and seven.
        for (int i = 0; i < 14; ++i)
            await(sources->createSourceItem({.type = i % 2 ? "note" : "url",
                .url = QStringLiteral("https://example.org/articles/small-teams-%1").arg(i),
                .title = QStringLiteral("Small teams and the cost of coordination, note %1").arg(i + 1),
                .userNote = QStringLiteral("Every decision has one owner; the weekly sync went away and the "
                                           "release train runs itself."),
                .postId = post}));
        AppDatabase& db = *f.ref->read(appDatabaseProvider);
        for (int i = 0; i < 16; ++i) {
            // The platform is "x" when i divides by 3 and the status "failed" when it divides by
            // 4. Over 16 rows that gives six "x" rows and four failures, with i = 0 and i = 12
            // being both.
            auto log = PublishLogsCompanion::insert(QStringLiteral("log%1").arg(i),
                QString::fromLatin1(i % 3 ? "linkedin" : "x"), QStringLiteral("assisted"));
            log.status = QString::fromLatin1(i % 4 ? "posted" : "failed");
            log.postId = std::optional<QString>(post);
            log.externalUrl = std::optional<QString>(QStringLiteral("https://example.org/posts/%1").arg(i));
            log.syncStatus = QStringLiteral("clean");
            await(db.insert(log));
        }
        await(db.insert(BundlesCompanion::insert(QStringLiteral("b1"), QStringLiteral("Spring launch bundle for the developer conference keynote and the follow-up newsletter"))));
        // The first post falls due an hour from now and the others follow hourly, the last 12
        // hours ahead, so the queue holds future times whenever the test runs.
        const qint64 soon = QDateTime::currentSecsSinceEpoch() + 3600;
        for (int i = 0; i < 12; ++i)
            await(db.insert(ScheduledPostsCompanion::insert(QStringLiteral("q%1").arg(i), QStringLiteral("linkedin"),
                QStringLiteral("Small teams ship faster because every decision has one owner, part %1").arg(i + 1),
                Instant::fromSeconds(soon + 3600 * i))));
        // The variants below name this draft by its id "d1", and its postId links them to the
        // selected post.
        auto draft = DraftsCompanion::insert(QStringLiteral("d1"));
        draft.canonicalMarkdown = QStringLiteral("Small teams ship faster because every decision has one owner.");
        draft.postId = std::optional<QString>(post);
        await(db.insert(draft));
        // The platform is wrapped in a QString before the comparison because == on two char
        // pointers would compare addresses, not text.
        for (const char* platform : {"linkedin", "x", "threads"})
            await(db.insert(VariantsCompanion::insert(QStringLiteral("v-") + QString::fromLatin1(platform),
                QStringLiteral("d1"), QString::fromLatin1(platform),
                QString::fromLatin1(platform) == "linkedin"
                    ? QStringLiteral("Small teams ship faster because every decision has one owner.\nWe cut the "
                                     "weekly sync, wrote down who decides what, and three months later the release "
                                     "train runs itself. Here is what we changed first, what we got wrong, and what "
                                     "we would do again tomorrow.")
                    : QStringLiteral("Small teams ship faster because every decision has one owner."))));
        setActivePostSelection(*f.ref, post, project);

        f.go("/projects");
        auto* projects = qobject_cast<ProjectScreen*>(f.current<KestrumShellScreen>()->pageContent());
        ASSERT_NE(projects, nullptr);
        // Nine matches the posts created above; the wait lets the model fill before the grab.
        ASSERT_TRUE(waitUntil([&] { return projects->postModel()->rowCount() == 9; }));
        save("projects-overview");
        projects->paneButton(ProjectPane::posts)->click();
        save("projects-posts");

        f.go("/sources");
        save("sources");

        f.go("/publish");
        save("publish-console");

        for (const char* route : {"/queue", "/history", "/bundles", "/bundle-checklist", "/publish-checklist"}) {
            f.go(QString::fromLatin1(route));
            // Adding 1 to the pointer skips the leading slash, so "/queue" becomes "queue" and the
            // name holds no path separator.
            save(QString::fromLatin1(route + 1));
        }
        f.go("/bundles");
        auto* builder = qobject_cast<BundleBuilderScreen*>(f.current<KestrumShellScreen>()->pageContent());
        ASSERT_NE(builder, nullptr);
        // One row per seeded variant. Row 1 must exist before it is ticked below, as an index into
        // an unfilled model would be invalid.
        ASSERT_TRUE(waitUntil([&] { return builder->variantList()->model()->rowCount() == 3; }));
        builder->variantList()->model()->setData(
            builder->variantList()->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
        // The list may sit below the fold, so the scroll area whose content contains it is moved
        // until the list shows; other scroll areas stay put.
        for (QScrollArea* area : builder->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->isAncestorOf(builder->variantList()))
                area->ensureWidgetVisible(builder->variantList(), 0, 0);
        save("bundles-variants");

        f.go("/compose");
        auto* wizard = qobject_cast<ComposeScreenV2*>(f.current<KestrumShellScreen>()->pageContent());
        ASSERT_NE(wizard, nullptr);
        ASSERT_TRUE(waitUntil([&] { return wizard->mainButton()->isVisible(); }));
        wizard->mainButton()->click();
        // The index alone is not enough: waiting for the pager to stop moving keeps the grab from
        // catching a page in mid-slide.
        ASSERT_TRUE(waitUntil([&] { return wizard->pager()->index() == 1 && !wizard->pager()->moving(); }));
        auto* step = wizard->step<StepSource>();
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(waitUntil([&] { return step->list()->model()->rowCount() > 0; }));
        save("guided-sources");
    }
}

} // namespace
