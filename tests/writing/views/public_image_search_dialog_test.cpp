/*
 * Runs the image search dialog against a search function that needs no network and checks what it
 * asks for, what it shows and what it answers. The fixture opens the dialog from a detached
 * coroutine that awaits the answer and stores it in the fixture, while the test clicks on in the
 * same thread. Each search is recorded as query and library name, so a test can tell both that a
 * search ran and that none did. One library throws, to bring up the error text.
 */
#include "support/async_helpers.h"
#include "support/list_row_checks.h"
#include "writing/views/public_image_search_dialog.h"
#include "writing/views/segmented_picker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using P = PublicImageSearchProvider;

namespace {

class PublicImageSearchDialogTest : public ::testing::Test {
protected:
    QWidget window;
    QStringList calls;
    // The outer optional says whether the dialog has answered at all, the inner one whether the
    // answer is a picked hit or a cancel. An empty inner value is therefore still an answer.
    std::optional<std::optional<PublicImageSearchSelection>> outcome;
    PublicImageSearchDialog* dialog = nullptr;
    int hitsPerSearch = 2;

    void open(const QString& initialQuery)
    {
        window.resize(1000, 800);
        window.show();
        auto search = [this](QString q, P p) -> Task<std::vector<PublicImageSearchResult>> {
            calls << q + QLatin1Char('@') + providerLabel(p);
            if (p == P::unsplash)
                throw AppException(QStringLiteral("Unsplash access key not configured. Add unsplash_access_key to "
                                                  "app_config.json or UNSPLASH_ACCESS_KEY."));
            std::vector<PublicImageSearchResult> hits;
            for (int i = 0; i < hitsPerSearch; ++i) {
                PublicImageSearchResult r;
                r.provider = p;
                r.title = q + QString::number(i);
                r.imageUrl = QStringLiteral("https://img.example/%1.jpg").arg(i);
                r.pageUrl = QStringLiteral("https://page.example/%1").arg(i);
                // 320 characters, far more than fits on one line of a row.
                r.details = QStringLiteral("details ").repeated(40);
                hits.push_back(r);
            }
            co_return hits;
        };
        PublicImageSearchDialogDeps deps;
        deps.loadImage = [](QUrl) -> Task<QImage> { co_return QImage(); };
        // The lambda captures nothing and gets everything as parameters. Parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, a temporary
        // that is gone before the dialog answers. The out pointer leads into the fixture, which
        // must therefore outlive the coroutine.
        runDetached([](QPointer<QWidget> parent, QString q, PublicImageSearchController::SearchFunction fn,
                        PublicImageSearchDialogDeps d,
                        std::optional<std::optional<PublicImageSearchSelection>>* out) -> Task<void> {
            auto ask = showPublicImageSearchDialog(parent, q, fn, d);
            *out = co_await ask;
        }(&window, initialQuery, search, deps, &outcome));
        dialog = window.findChild<PublicImageSearchDialog*>();
        // ASSERT leaves only this helper and not the test that called it, which is why idle() and
        // TearDown check the pointer again.
        ASSERT_NE(dialog, nullptr);
        QTest::qWait(30);
    }
    bool idle() { return dialog && !dialog->controller()->searching(); }
    // A dialog still open would answer into this fixture after it is gone.
    void TearDown() override
    {
        // Once there is an answer the dialog may already be deleted, so its pointer is used only
        // while the outcome is empty.
        if (dialog && !outcome) {
            dialog->cancelButton()->click();
            EXPECT_TRUE(waitUntil([this] { return outcome.has_value(); }));
        }
    }
};

TEST_F(PublicImageSearchDialogTest, OpensWithAQuerySearchesGettyAndPicksAHitWithTheEditedQuery)
{
    open(QStringLiteral("  harbour lights "));
    ASSERT_TRUE(waitUntil([this] { return idle() && dialog->shownBody() == dialog->hitList(); }));
    EXPECT_EQ(calls, QStringList({"harbour lights@Getty"}));
    EXPECT_EQ(dialog->queryField()->text(), QStringLiteral("harbour lights"));
    EXPECT_EQ(dialog->hitList()->model()->rowCount(), 2);

    dialog->queryField()->setText(QStringLiteral(" edited "));
    QListView* list = dialog->hitList();
    // The row's buttons are painted by the delegate and are not widgets of their own. The click
    // has to go to the viewport, at the spot the delegate computes from the row's rectangle.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    const QRect use = PublicImageHitDelegate::geometryFor(row).useImage;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, use.center());
    ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    // The answer joins two moments: the query is the field's present text, trimmed, while the hit
    // comes from the search made before the edit. Its title is that search's query followed by the
    // row index, 1.
    EXPECT_EQ((*outcome)->query, QStringLiteral("edited"));
    EXPECT_EQ((*outcome)->result.title, QStringLiteral("harbour lights1"));
}

// Once the vertical bar shows, a hit is as wide as what is left of the list: its buttons are
// not drawn under the bar.
TEST_F(PublicImageSearchDialogTest, HitsFitBesideTheVerticalBar)
{
    // Set before opening, because a dialog opened with a query searches by itself.
    hitsPerSearch = 12;
    open(QStringLiteral("harbour"));
    ASSERT_TRUE(waitUntil([this] { return idle() && dialog->hitList()->model()->rowCount() == 12; }));
    EXPECT_TRUE(rowsFitViewport(*dialog->hitList()));
}

TEST_F(PublicImageSearchDialogTest, BlankStartThenLibrarySwitchesAndErrors)
{
    open(QStringLiteral("   "));
    EXPECT_EQ(dialog->queryField()->text(), QString());
    EXPECT_EQ(dialog->shownBody(), dialog->bodyText()->parentWidget());
    EXPECT_EQ(dialog->bodyText()->text(), QStringLiteral("Search Getty, Openverse, Wikimedia, Unsplash, or Pexels."));

    // An empty field: the hint and note change, nothing is searched.
    dialog->providerPicker()->button(4)->click();
    // That something does not happen cannot be waited for, so a wrongly started search gets a
    // short time to show up in calls.
    QTest::qWait(20);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(dialog->queryField()->placeholderText(), QStringLiteral("startup desk, nature, podcast mic"));
    EXPECT_EQ(dialog->noteLabel()->text(), QStringLiteral("Requires Pexels API key. Credit/link back when possible."));

    dialog->queryField()->setText(QStringLiteral("desk"));
    dialog->providerPicker()->button(3)->click();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    // With text in the field, switching the library searches at once. The single entry also shows
    // that setText() alone had started nothing for the library chosen before.
    EXPECT_EQ(calls, QStringList({"desk@Unsplash"}));
    EXPECT_TRUE(
        dialog->bodyText()->text().startsWith(QStringLiteral("Search failed: Unsplash access key not configured.")));
    EXPECT_TRUE(dialog->openPageButton()->isVisible());
    EXPECT_EQ(dialog->openPageButton()->text(), QStringLiteral("Open Unsplash search page"));

    dialog->queryField()->clear();
    dialog->searchButton()->click();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    // Searching with an empty field replaces the error with the opening hint.
    EXPECT_EQ(dialog->bodyText()->text(), QStringLiteral("Search Getty, Openverse, Wikimedia, Unsplash, or Pexels."));

    dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
    // Cancel does answer, but with no selection inside.
    EXPECT_FALSE(outcome->has_value());
}

} // namespace
