/*
 * Drives the journal page, the startup prompt and the prompter inside a main window, by clicks and
 * keys. Thoughts are kept by a JournalContextService on in-memory preferences and a profile
 * repository on a temporary database; built without the repository, the service works on the
 * device's own list alone, and some tests use this to see where a thought went. Provider overrides
 * hand the frame these same objects, so a test can act through the widgets and check the store
 * directly. Loads and dialogs run asynchronously, so actions are followed by a wait for their
 * result.
 */
#include "support/recording_hosts.h"
#include "support/platform_fakes.h"
#include "support/frame_fixture.h"

#include "frame/views/brellow_app.h"

#include "data/repos/style_profile_repo.h"
#include "platform/speech_recognition.h"
#include "config/app_providers.h"
#include "sources/journal_providers.h"
#include "sources/views/journal_screen_v2.h"
#include "sources/journal_context_service.h"
#include "sources/startup_journal_speech_bridge.h"
#include "core/transient_message_host.h"
#include "support/temp_database.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "sources/views/dialog_startup_journal_prompter.h"
#include "ui/confirm_action_dialog.h"
#include "sources/views/journal_thought_editor_dialog.h"
#include "sources/views/startup_journal_dialog.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// 2025-03-14T09:26:53Z
constexpr std::int64_t kNow = 1741944413;

// The main window with the frame, the journal store on a real database file, the dictation
// bridge over a scripted recogniser and a recording message host.
class JournalScreenTest : public ::testing::Test {
protected:
    // Members are built from top to bottom, and the later ones take the earlier ones: the
    // repository needs the database, the preferences and the clock, and the journal needs the
    // repository.
    TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kNow));
    std::shared_ptr<StyleProfileRepo> repo = std::make_shared<StyleProfileRepo>(db.db(), prefs, clock);
    std::shared_ptr<JournalContextService> journal = std::make_shared<JournalContextService>(prefs, repo, clock);
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<StartupJournalSpeechBridge> bridge = StartupJournalSpeechBridge::create(recognizer);
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;

    void SetUp() override { start(journal); }
    void TearDown() override { frame.reset(); }

    // Builds the frame again on another journal store, which the failed-load test uses to put in a
    // broken one.
    void start(std::shared_ptr<JournalContextService> store)
    {
        // The old frame is destroyed first. The assignment below alone would build the new one
        // while the old window was still there.
        frame.reset();
        frame = std::make_unique<FrameFixture>(QSize{1100, 820},
            std::vector<Override>{
                journalContextServiceProvider.overrideWithValue(store),
                startupJournalSpeechBridgeProvider.overrideWithValue(bridge),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
                preferencesStoreProvider.overrideWithValue(std::static_pointer_cast<PreferencesStore>(prefs)),
            });
    }

    // Pushes the page over the shell, as the settings page does, and waits for its first load.
    JournalScreenV2* openJournal()
    {
        // The page gets the test's clock, so the ages in its rows change only when a test moves
        // it.
        auto* page = new JournalScreenV2(*frame->ref, clock);
        frame->router().push(page);
        FrameFixture::settle();
        EXPECT_TRUE(waitUntil([page] { return !page->isLoading(); }));
        return page;
    }

    template <typename Dialog>
    Dialog* waitForDialog(QWidget* owner)
    {
        // Looks through all descendants and takes visible ones only, since a dialog that was
        // closed may still be a child of its owner. The result is null after a timeout, so check
        // it before use.
        Dialog* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (Dialog* d : owner->findChildren<Dialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        }));
        return found;
    }

    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    static QStringList rowTexts(JournalScreenV2* page)
    {
        QStringList out;
        for (auto* row : page->rows())
            out.append(row->textLabel()->text());
        return out;
    }

    // Waits until the page has loaded again after an action.
    static void waitForReload(JournalScreenV2* page, const std::function<bool()>& done)
    {
        // An idle page may simply not have started on the action yet. The caller therefore also
        // names the result it expects, and both must hold at once.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading() && done(); }));
        FrameFixture::settle();
    }

    static QStringList menuTitles(JournalScreenV2* page)
    {
        // The signal is sent by hand so that the page fills its menu without opening it. Each
        // entry is a widget action, so its title is read from the label inside and not from the
        // action's text.
        emit page->menu()->aboutToShow();
        QStringList titles;
        for (QAction* action : page->menu()->actions()) {
            auto* widgetAction = qobject_cast<QWidgetAction*>(action);
            titles.append(widgetAction->defaultWidget()->findChild<QLabel*>("MenuEntryTitle")->text());
        }
        return titles;
    }
};

} // namespace

TEST_F(JournalScreenTest, APromptedThoughtIsSavedAndShownOnTheJournalPage)
{
    auto prompt = showStartupJournalDialog(*frame->ref, &frame->window);
    auto* dialog = waitForDialog<StartupJournalDialog>(&frame->window);
    ASSERT_NE(dialog, nullptr);
    // The keys go to the text field, so its focus is awaited first.
    EXPECT_TRUE(waitUntil([&] { return dialog->textField()->hasFocus(); }));
    EXPECT_EQ(dialog->textField()->placeholderText(), "What you learned, what failed, what opinion you want to share.");
    QTest::keyClicks(dialog->textField(), QStringLiteral("  Shipped the journal page today  "));
    click(dialog->saveButton());
    const std::optional<QString> typed = await(std::move(prompt));
    // The spaces typed around the thought are gone from the answer.
    ASSERT_EQ(typed, QStringLiteral("Shipped the journal page today"));
    // Closing the dialog cancels the dictation even if it was never started, so this is the one
    // call.
    EXPECT_EQ(recognizer->calls, QStringList{"cancel"});

    // The root view keeps it in the device's own list.
    JournalContextService deviceOnly(prefs, nullptr, clock);
    await(deviceOnly.saveThought(*typed));
    // 30 seconds still count as "just now".
    clock->advanceSeconds(30);

    JournalScreenV2* page = openJournal();
    EXPECT_EQ(page->appBar()->title(), "Journal");
    EXPECT_EQ(page->appBar()->leadingButton()->toolTip(), "Back");
    EXPECT_EQ(rowTexts(page), QStringList{"Shipped the journal page today"});
    EXPECT_EQ(page->rows().front()->stampLabel()->text(), "just now");
    EXPECT_EQ(page->countLine()->text(), QString::fromUtf8("1 saved · the most recent N inform every polish pass."));
    EXPECT_TRUE(page->rows().front()->isVisible());
}

TEST_F(JournalScreenTest, ThePromptDictatesIntoItsFieldAndClosingAnswersNothing)
{
    auto prompt = showStartupJournalDialog(*frame->ref, &frame->window);
    auto* dialog = waitForDialog<StartupJournalDialog>(&frame->window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->voiceButton()->text(), "Voice input");
    EXPECT_EQ(dialog->dictationStatus()->text(), "Tap to dictate with your voice.");
    QTest::keyClicks(dialog->textField(), QStringLiteral("Typed"));

    // The label changes to "Stop" only once the recogniser has confirmed, so the test waits for it
    // before sending words.
    click(dialog->voiceButton());
    ASSERT_TRUE(waitUntil([&] { return dialog->voiceButton()->text() == "Stop"; }));
    EXPECT_EQ(dialog->dictationStatus()->text(), QString::fromUtf8("Listening — speak naturally."));
    recognizer->emitResult(QStringLiteral("and dictated"));
    // The words are joined to the typed text with one space, and the cursor moves to the end so
    // that typing can go on from there.
    EXPECT_EQ(dialog->textField()->toPlainText(), "Typed and dictated");
    EXPECT_EQ(dialog->textField()->textCursor().position(), dialog->textField()->toPlainText().size());

    // The code contains "permission", so the user sees the hint about System Settings and not the
    // code itself.
    recognizer->emitError(QStringLiteral("error_permission_denied"));
    EXPECT_EQ(dialog->voiceButton()->text(), "Voice input");
    EXPECT_EQ(dialog->dictationStatus()->text(), "Enable Microphone and Speech Recognition in System Settings.");

    click(dialog->closeButton());
    EXPECT_EQ(await(std::move(prompt)), std::nullopt);
    EXPECT_EQ(recognizer->calls.last(), "cancel");

    // Blank text saves nothing; Escape and the close icon answer nothing either.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        auto again = showStartupJournalDialog(*frame->ref, &frame->window);
        auto* next = waitForDialog<StartupJournalDialog>(&frame->window);
        ASSERT_NE(next, nullptr);
        QTest::keyClicks(next->textField(), QStringLiteral("   "));
        if (way == 0)
            click(next->saveButton());
        else if (way == 1)
            QTest::keyClick(next, Qt::Key_Escape);
        else
            click(next->closeIcon());
        EXPECT_EQ(await(std::move(again)), std::nullopt);
        // Lets the closed dialog finish before the next pass looks for a visible one.
        FrameFixture::settle();
    }
}

TEST_F(JournalScreenTest, PromptSizeFollowsTheScreen)
{
    struct Case {
        QSize screen;
        int maxWidth;
        int maxTextHeight;
        bool narrow;
    };
    // The width is the screen's less 32, kept between 280 and 520: 500 gives 468, while 200 would
    // give 168 and is raised to 280. The text height is 55 percent of the screen's, kept between
    // 220 and 420: 500 gives 275, while 300 would give 165 and is raised to 220. A screen 479 wide
    // is narrow, one 500 wide is not.
    const Case cases[] = {
        {{1280, 820}, 520, 420, false},
        {{500, 500}, 468, 275, false},
        {{479, 300}, 447, 220, true},
        {{200, 900}, 280, 420, true},
    };
    for (const auto& c : cases) {
        const StartupJournalDialogLayout limits = startupJournalDialogLayout(c.screen);
        EXPECT_EQ(limits.maxWidth, c.maxWidth);
        EXPECT_EQ(limits.maxTextHeight, c.maxTextHeight);
        EXPECT_EQ(limits.maxDialogHeight, c.maxTextHeight + 220);
        EXPECT_EQ(limits.narrow, c.narrow);
    }

    // For a screen of 400 by 700 the same sums give a width of 368 and a text height of 385.
    StartupJournalDialog dialog(bridge, QSize(400, 700), &frame->window);
    // Shown and settled first, so that the geometry read below comes from a finished layout.
    dialog.show();
    FrameFixture::settle();
    EXPECT_LE(dialog.width(), 368);
    EXPECT_LE(dialog.height(), 385 + 220);
    // Narrow: the voice button stands above its status line.
    EXPECT_LT(dialog.voiceButton()->geometry().bottom(), dialog.dictationStatus()->geometry().top());
    const int fourLines = dialog.textField()->height();
    // 40 line breaks make 41 lines: enough for the field to grow, but it must stop at the limit of
    // 385.
    dialog.textField()->setPlainText(QString(40, u'\n'));
    EXPECT_GT(dialog.textField()->height(), fourLines);
    EXPECT_LE(dialog.textField()->height(), 385);
}

TEST_F(JournalScreenTest, FirstVisitShowsTheEmptyStateAndOnlyTheSyncEntry)
{
    JournalScreenV2* page = openJournal();
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_EQ(page->emptyState()->message(), "No thoughts yet.\nTap \"Add thought\" to give the AI some context.");
    EXPECT_EQ(page->menuButton()->toolTip(), "More");
    // "Clear all" is left out while there is nothing to clear.
    EXPECT_EQ(menuTitles(page), QStringList{"Sync: on"});
    EXPECT_TRUE(page->addButton()->isVisible());
    EXPECT_EQ(page->addButton()->text(), "Add thought");
}

TEST_F(JournalScreenTest, AddingEditingAndDeletingGoThroughTheStore)
{
    JournalScreenV2* page = openJournal();

    // Add.
    click(page->addButton());
    auto* editor = waitForDialog<JournalThoughtEditorDialog>(page);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "New thought");
    EXPECT_EQ(editor->field()->placeholderText(), "What's on your mind today? The AI weaves this in.");
    // The three spaces and the line break typed here are each saved as a single space. Return
    // starts a new line in this editor and does not save.
    QTest::keyClicks(editor->field(), QStringLiteral("learned   that caching"));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    QTest::keyClicks(editor->field(), QStringLiteral("matters"));
    click(editor->saveButton());
    waitForReload(page, [&] { return page->rows().size() == 1; });
    EXPECT_EQ(rowTexts(page), QStringList{"learned that caching matters"});
    EXPECT_EQ(messages->texts(), QStringList{"Thought saved."});
    EXPECT_EQ(menuTitles(page), (QStringList{"Sync: on", "Clear all"}));

    // A repeat in other letter case leaves one entry, the newer one.
    clock->advanceSeconds(120);
    click(page->addButton());
    editor = waitForDialog<JournalThoughtEditorDialog>(page);
    QTest::keyClicks(editor->field(), QStringLiteral("Learned that CACHING matters"));
    click(editor->saveButton());
    // The row count is one before and after, so the wait goes by the text and its new letter case.
    waitForReload(page, [&] { return rowTexts(page) == QStringList{"Learned that CACHING matters"}; });

    // Cancel changes nothing and says nothing.
    click(page->addButton());
    editor = waitForDialog<JournalThoughtEditorDialog>(page);
    QTest::keyClicks(editor->field(), QStringLiteral("never mind"));
    click(editor->cancelButton());
    FrameFixture::settle();
    // The two messages belong to the two saves above.
    EXPECT_EQ(messages->texts().size(), 2);

    // Edit keeps the time.
    clock->advanceSeconds(3 * 3600);
    // The age of a row is worked out anew when the page loads, so moving the clock needs a load to
    // become visible.
    await(page->load());
    FrameFixture::settle();
    JournalThoughtRow* row = page->rows().front();
    EXPECT_EQ(row->stampLabel()->text(), "3h ago");
    const Instant written = row->entry().createdAt;
    // A click near the left edge hits the row itself and not the delete button, and so opens the
    // editor.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, row->height() / 2));
    editor = waitForDialog<JournalThoughtEditorDialog>(page);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit thought");
    EXPECT_EQ(editor->field()->toPlainText(), "Learned that CACHING matters");
    editor->field()->setPlainText(QStringLiteral("Caching matters more than I thought"));
    click(editor->saveButton());
    waitForReload(page, [&] { return rowTexts(page) == QStringList{"Caching matters more than I thought"}; });
    EXPECT_EQ(page->rows().front()->entry().createdAt, written);
    // Unlike adding, a successful edit shows no message.
    EXPECT_EQ(messages->texts().size(), 2);

    // Delete asks first; Cancel keeps it.
    const QString longThought = QString(200, u'z');
    // Saved behind the page's back, so the page has to be told to load.
    await(journal->saveThought(longThought));
    await(page->load());
    FrameFixture::settle();
    ASSERT_EQ(page->rows().size(), 2u);
    // The newest thought comes first, so this is the long one.
    click(page->rows().front()->deleteButton());
    auto* confirm = waitForDialog<ConfirmActionDialog>(page);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Delete thought?");
    // The 200 letters are cut to 117 and an ellipsis, 118 characters in all.
    EXPECT_EQ(confirm->findChild<QLabel*>("ConfirmText")->text(), QString(117, u'z') + QString::fromUtf8("…"));
    click(confirm->cancelButton());
    FrameFixture::settle();
    EXPECT_EQ(page->rows().size(), 2u);

    click(page->rows().front()->deleteButton());
    // Looked up again, because each click on delete asks anew.
    confirm = waitForDialog<ConfirmActionDialog>(page);
    click(confirm->confirmButton());
    waitForReload(page, [&] { return page->rows().size() == 1; });

    // An edit to blanks deletes without asking.
    row = page->rows().front();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, row->height() / 2));
    editor = waitForDialog<JournalThoughtEditorDialog>(page);
    editor->field()->setPlainText(QStringLiteral("   "));
    click(editor->saveButton());
    waitForReload(page, [&] { return page->emptyState() != nullptr; });
    // Dialogs closed earlier may still be children of the page, so a hidden one is accepted and a
    // visible one is not.
    EXPECT_TRUE(page->findChildren<ConfirmActionDialog*>().isEmpty() ||
        !page->findChildren<ConfirmActionDialog*>().front()->isVisible());
    // Asks the store as well, since an empty page alone would not prove that the thought was
    // deleted.
    EXPECT_TRUE(await(journal->listThoughts(40)).empty());
}

TEST_F(JournalScreenTest, SwitchingSyncAndClearingAll)
{
    await(journal->saveThought(QStringLiteral("one")));
    await(journal->saveThought(QStringLiteral("two")));
    JournalScreenV2* page = openJournal();
    EXPECT_TRUE(page->isSyncEnabled());

    // Called for its effect and not its result: it fills the menu before the action is triggered.
    menuTitles(page);
    page->syncAction()->trigger();
    // Waits for the message and for the end of the load, because the sync state is read right
    // after.
    ASSERT_TRUE(waitUntil([&] { return messages->texts().size() == 1 && !page->isLoading(); }));
    EXPECT_EQ(messages->texts(), QStringList{QString::fromUtf8("Sync off — entries stay on this device.")});
    EXPECT_FALSE(page->isSyncEnabled());
    EXPECT_EQ(menuTitles(page), (QStringList{"Sync: off", "Clear all"}));

    page->syncAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return messages->texts().size() == 2 && !page->isLoading(); }));
    EXPECT_EQ(messages->texts().last(),
        QString::fromUtf8("Sync on — entries now sync across devices via your style profile."));

    menuTitles(page);
    page->clearAction()->trigger();
    auto* confirm = waitForDialog<ConfirmActionDialog>(page);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Clear all thoughts?");
    EXPECT_EQ(confirm->findChild<QLabel*>("ConfirmText")->text(), "Removes every saved entry. This cannot be undone.");
    EXPECT_EQ(confirm->confirmButton()->text(), "Clear");
    click(confirm->confirmButton());
    waitForReload(page, [&] { return page->emptyState() != nullptr; });
    EXPECT_EQ(menuTitles(page), QStringList{"Sync: on"});
    // Clearing must reach the style profile too, where synced entries are kept under this key, and
    // not just the list on the device.
    EXPECT_FALSE(await(repo->getSelectedOrDefaultProfile()).surfaceHabits.contains("journal_entries"));
}

namespace {
// Preferences whose string lists cannot be read while `failing` is set. Other reads find nothing
// and writes are dropped, so the damaged list is the one cause of the failed load.
class UnreadablePreferences final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString&) const override { return std::nullopt; }
    std::optional<bool> getBool(const QString&) const override { return std::nullopt; }
    std::optional<std::int64_t> getInt(const QString&) const override { return std::nullopt; }
    std::optional<double> getDouble(const QString&) const override { return std::nullopt; }
    std::optional<QStringList> getStringList(const QString&) const override
    {
        if (failing)
            throw std::runtime_error("settings file is damaged");
        return std::nullopt;
    }
    void setString(const QString&, const QString&) override {}
    void setBool(const QString&, bool) override {}
    void setInt(const QString&, std::int64_t) override {}
    void setDouble(const QString&, double) override {}
    void setStringList(const QString&, const QStringList&) override {}
    void remove(const QString&) override {}
    bool contains(const QString&) const override { return false; }
    QStringList keys(const QString&) const override { return {}; }
    bool failing = true;
};
} // namespace

TEST_F(JournalScreenTest, AFailedLoadOffersRetry)
{
    auto broken = std::make_shared<UnreadablePreferences>();
    // No repository, so the thoughts can come from the broken preferences alone.
    start(std::make_shared<JournalContextService>(broken, nullptr, clock));
    JournalScreenV2* page = openJournal();
    ASSERT_TRUE(page->error());
    // The text of the exception is shown to the user as it is.
    EXPECT_EQ(page->emptyState()->message(), "settings file is damaged");
    ASSERT_NE(page->emptyState()->actionButton(), nullptr);
    EXPECT_EQ(page->emptyState()->actionButton()->text(), "Retry");
    // The switch is shown as read by the last load that succeeded: none yet.
    EXPECT_EQ(menuTitles(page), QStringList{"Sync: off"});

    // The journal holds this same object, so the next read works without building the page again.
    // It finds no list, which the page shows as an ordinary empty journal.
    broken->failing = false;
    click(page->emptyState()->actionButton());
    waitForReload(page, [&] { return !page->error(); });
    EXPECT_EQ(page->emptyState()->message(), "No thoughts yet.\nTap \"Add thought\" to give the AI some context.");
}

// Writes the journal page and the prompt to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(JournalScreenTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    // Skipped on ordinary runs, because it writes image files.
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    await(journal->saveThought(
        QStringLiteral("Shipped the export fix after two failed attempts; the cache key was wrong.")));
    // Puts more than an hour between the two thoughts, so their rows show different ages.
    clock->advanceSeconds(4000);
    await(journal->saveThought(QStringLiteral("Opinion: most onboarding checklists are too long.")));
    JournalScreenV2* page = openJournal();
    ASSERT_TRUE(frame->window.grab().save(QDir(dir).filePath(QStringLiteral("journal-page.png"))));
    // Opens the menu just below its button. popup() returns at once, where exec() would block the
    // test until the menu closed.
    page->menu()->popup(page->menuButton()->mapToGlobal(QPoint(0, page->menuButton()->height())));
    FrameFixture::settle();
    ASSERT_TRUE(page->menu()->grab().save(QDir(dir).filePath(QStringLiteral("journal-menu.png"))));
    page->menu()->close();

    auto prompt = showStartupJournalDialog(*frame->ref, &frame->window);
    auto* dialog = waitForDialog<StartupJournalDialog>(&frame->window);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->textField(), QStringLiteral("Today I learned"));
    // Can be set after the dialog has opened, because the recogniser is not initialised before the
    // voice button is pressed. The picture then shows the error under the button.
    recognizer->initializeAnswer = false;
    click(dialog->voiceButton());
    ASSERT_TRUE(waitUntil([&] { return dialog->dictation()->message().has_value(); }));
    FrameFixture::settle();
    ASSERT_TRUE(dialog->grab().save(QDir(dir).filePath(QStringLiteral("journal-prompt.png"))));
    click(dialog->closeButton());
    // Lets the prompt finish before the fixture takes the window down.
    await(std::move(prompt));
    Q_UNUSED(page);
}

TEST_F(JournalScreenTest, TheRootViewsPrompterGatesShowsAndKeepsTheThoughtOnTheDevice)
{
    // The prompter finds its preferences and window through the providers, so what it stores can
    // be read back from the fixture's own objects.
    DialogStartupJournalPrompter prompter(*frame->ref, clock);
    EXPECT_TRUE(await(prompter.shouldShowToday()));
    // The clock stands still, so the second question falls on the same day and must be answered
    // with no.
    await(prompter.markShownToday());
    EXPECT_FALSE(await(prompter.shouldShowToday()));

    auto shown = prompter.showDialog();
    auto* dialog = waitForDialog<StartupJournalDialog>(&frame->window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &frame->window);
    QTest::keyClicks(dialog->textField(), QStringLiteral("Only on this device"));
    click(dialog->saveButton());
    const std::optional<QString> text = await(std::move(shown));
    ASSERT_EQ(text, QStringLiteral("Only on this device"));

    await(prompter.saveThought(*text));
    // Read back through a store without a repository, to show that the thought is in the device's
    // list. The check on the profile below shows that it was not synced.
    JournalContextService deviceOnly(prefs, nullptr, clock);
    EXPECT_EQ(await(deviceOnly.listThoughts(40)).front().text, "Only on this device");
    EXPECT_FALSE(await(repo->getSelectedOrDefaultProfile()).surfaceHabits.contains("journal_entries"));

    // Uses the application's own overrides in a separate container, to check that the running
    // program gets the dialog prompter and not some other implementation.
    BrellowApp root;
    ProviderContainer container(root.overrides());
    EXPECT_NE(
        dynamic_cast<DialogStartupJournalPrompter*>(container.read(startupJournalPrompterProvider).get()), nullptr);
}
