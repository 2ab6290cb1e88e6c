/*
 * Drives the notes page inside a real frame window, from a stored note through typing, saving and
 * leaving, and checks what ends up in the profile's surface habits. The fixture hands its own
 * service and message host to the frame through provider overrides, so page and test share one
 * repository and one list of messages. Its helpers press keys and buttons as a user would, then
 * wait until the load, the save or the dialog has come through. The failure test builds its own
 * frame, over a database whose reads fail.
 */
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"
#include "support/temp_database.h"

#include "config/app_providers.h"
#include "core/transient_message_host.h"
#include "data/repos/style_profile_repo.h"
#include "ui/async_view.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "writing/platform_polish_notes_controller.h"
#include "writing/platform_polish_notes_service.h"
#include "writing/views/platform_polish_notes_screen_v2.h"
#include "writing/writing_providers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The main window with the frame and the notes service on a real database file.
class PlatformPolishNotesScreenTest : public ::testing::Test {
protected:
    TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    // Members are built in the order they are declared, so the database and the preferences must
    // stand above the repository, and the repository above the service that takes it.
    std::shared_ptr<StyleProfileRepo> repo = std::make_shared<StyleProfileRepo>(db.db(), prefs);
    std::shared_ptr<PlatformPolishNotesService> service = std::make_shared<PlatformPolishNotesService>(repo, prefs);
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;

    void SetUp() override
    {
        frame = std::make_unique<FrameFixture>(QSize{1100, 820},
            std::vector<Override>{
                platformPolishNotesServiceProvider.overrideWithValue(service),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            });
    }
    // Takes down the window with its page while the service, the repository and the database are
    // still there.
    void TearDown() override { frame.reset(); }

    // Opened the way the Settings row opens it; waits for the notes.
    PlatformPolishNotesScreenV2* openPage()
    {
        openPlatformPolishNotes(*frame->ref);
        FrameFixture::settle();
        auto* page = frame->current<PlatformPolishNotesScreenV2>();
        EXPECT_NE(page, nullptr);
        // The null check inside the predicate keeps a page that did not open from being
        // dereferenced; the wait then fails instead. EXPECT does not leave the helper, so the
        // tests assert on the returned pointer themselves.
        EXPECT_TRUE(waitUntil([page] { return page && !page->controller()->isLoading(); }));
        FrameFixture::settle();
        return page;
    }

    static QPlainTextEdit* field(PlatformPolishNotesScreenV2* page, const char* key)
    {
        return page->card(QString::fromLatin1(key))->field();
    }
    static void type(PlatformPolishNotesScreenV2* page, const char* key, const QString& text)
    {
        QPlainTextEdit* f = field(page, key);
        f->setFocus();
        // Typing starts at the end, so the keys are added to a note that is already there.
        f->moveCursor(QTextCursor::End);
        QTest::keyClicks(f, text);
    }
    void saveAndWait(PlatformPolishNotesScreenV2* page)
    {
        // Counted before the click, because isSaving() is also false before a save has begun. Only
        // a message beyond this count shows that this save has come to its end.
        const size_t before = messages->messages.size();
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !page->controller()->isSaving() && messages->messages.size() > before; }));
    }
    void pressBack(PlatformPolishNotesScreenV2* page)
    {
        QTest::mouseClick(page->appBar()->leadingButton(), Qt::LeftButton);
        FrameFixture::settle();
    }
    ConfirmActionDialog* waitForDialog(QWidget* owner)
    {
        ConfirmActionDialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (auto* d : owner->findChildren<ConfirmActionDialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }
    Json storedNotes()
    {
        // Read from the repository and not from the page, so it shows what was really written.
        // Null stands for a profile without the key.
        const Json habits = await(repo->getSelectedOrDefaultProfile()).surfaceHabits;
        return habits.contains("platform_polish_notes") ? habits["platform_polish_notes"] : Json(nullptr);
    }
};

} // namespace

TEST_F(PlatformPolishNotesScreenTest, EditsSavesClearsAndGuardsLeaving)
{
    // Stored before the page opens, so that the first load finds it and the page starts filled but
    // without unsaved edits.
    await(service->setNote(QStringLiteral("reddit"), QStringLiteral("Lead with the situation.")));
    PlatformPolishNotesScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Per-platform polish notes"));
    EXPECT_EQ(page->body()->state(), AsyncView::State::data);
    EXPECT_EQ(field(page, "reddit")->toPlainText(), QStringLiteral("Lead with the situation."));
    EXPECT_EQ(field(page, "x")->placeholderText(), QString::fromUtf8("e.g. open with the claim \u2014 no preamble."));
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Saved"));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->saveButton()->height(), 48);

    // X first, then LinkedIn: written in that order.
    type(page, "x", QStringLiteral("Claim first."));
    type(page, "linkedin", QStringLiteral("Outcome first."));
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    saveAndWait(page);
    // Comparing the dumped text also checks the order of the keys: the stored reddit stays first,
    // then x and linkedin follow in the order they were typed.
    EXPECT_EQ(storedNotes().dump(),
        R"({"reddit":"Lead with the situation.","x":"Claim first.","linkedin":"Outcome first."})");
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Per-platform notes saved."));
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Saved"));

    // Clearing a note and saving removes it.
    field(page, "reddit")->clear();
    saveAndWait(page);
    // The cleared platform loses its key altogether instead of keeping an empty string, and the
    // other two keep their order.
    EXPECT_EQ(storedNotes().dump(), R"({"x":"Claim first.","linkedin":"Outcome first."})");

    // Unsaved edit: back asks; "Keep editing" keeps the page and the text.
    type(page, "threads", QStringLiteral("Casual."));
    pressBack(page);
    ConfirmActionDialog* dialog = waitForDialog(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChildren<QLabel*>().size(), 0);
    bool titled = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Discard changes?");
    EXPECT_TRUE(titled);
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Keep editing"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Discard"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    FrameFixture::settle();
    EXPECT_EQ(frame->current<PlatformPolishNotesScreenV2>(), page);
    EXPECT_EQ(field(page, "threads")->toPlainText(), QStringLiteral("Casual."));

    // "Discard" closes without writing.
    pressBack(page);
    dialog = waitForDialog(page);
    ASSERT_NE(dialog, nullptr);
    // The page is deleted once it has closed, so its raw pointer must not be used after the click.
    // QPointer turns null when the object goes, which the second wait below relies on.
    QPointer<PlatformPolishNotesScreenV2> alive(page);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        FrameFixture::settle();
        return frame->current<PlatformPolishNotesScreenV2>() == nullptr;
    }));
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
    EXPECT_FALSE(storedNotes().contains("threads"));
}

TEST_F(PlatformPolishNotesScreenTest, LeavingWithoutChangesClosesAtOnce)
{
    PlatformPolishNotesScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    // Taken with the page already open, so one less afterwards means that one page was popped.
    const int depth = frame->router().depth();
    QPointer<PlatformPolishNotesScreenV2> alive(page);
    // No dialog to answer: the page is gone right after the press.
    pressBack(page);
    EXPECT_EQ(frame->router().depth(), depth - 1);
    EXPECT_TRUE(alive.isNull());
}

TEST(PlatformPolishNotesScreenFailureTest, AFailedLoadShowsItsTextInsteadOfTheSpinner)
{
    // A database whose folder cannot exist: every read fails.
    AppDatabase broken(
        std::make_shared<FixedStandardDirectories>(QStringLiteral("/dev/null/documents"), QDir::tempPath()));
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    auto service =
        std::make_shared<PlatformPolishNotesService>(std::make_shared<StyleProfileRepo>(broken, prefs), prefs);
    // Declared last and therefore destroyed first: the frame and its page go before the service
    // and the database.
    FrameFixture frame(QSize{1100, 820}, {platformPolishNotesServiceProvider.overrideWithValue(service)});
    openPlatformPolishNotes(*frame.ref);
    FrameFixture::settle();
    auto* page = frame.current<PlatformPolishNotesScreenV2>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitUntil([page] { return !page->controller()->isLoading(); }));
    EXPECT_EQ(page->body()->state(), AsyncView::State::error);
    // ASSERT ends the test on an empty optional, which the next line would otherwise dereference.
    ASSERT_TRUE(page->controller()->loadError().has_value());
    EXPECT_FALSE(page->controller()->loadError()->isEmpty());
    EXPECT_FALSE(page->saveButton()->isEnabled());
}
