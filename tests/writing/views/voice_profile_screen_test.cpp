/*
 * Drives the voice profile page in a real frame window over a database file: editing and saving,
 * switching and creating profiles, JSON import, learning from drafts, and changes to the row that
 * come from elsewhere. The page keeps edits in its form until Save, so the tests compare two
 * places, the widgets and the row read back through the repository. The fixture's overrides make
 * page and test use the same repository, learning service and message host. Most steps end in
 * asynchronous work, so a test clicks and then waits for a message, a visible dialog or a changed
 * widget before it goes on.
 */
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/temp_database.h"

#include "core/transient_message_host.h"
#include "data/network/network_logging_client.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "sources/journal_context_service.h"
#include "ui/async_view.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/notice_banner.h"
#include "ui/confirm_action_dialog.h"
#include "writing/style_learning_service.h"
#include "writing/views/import_profile_json_dialog.h"
#include "writing/views/new_profile_dialog.h"
#include "writing/views/profile_switch_sheet.h"
#include "writing/views/voice_profile_controls.h"
#include "writing/views/voice_profile_screen_v2.h"
#include "writing/voice_profile_screen_controller.h"
#include "writing/writing_providers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The main window with the frame over a real database file; learning talks to the fake backend.
class VoiceProfileScreenTest : public ::testing::Test {
protected:
    TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<StyleProfileRepo> repo = std::make_shared<StyleProfileRepo>(db.db(), prefs);
    std::shared_ptr<DraftRepo> drafts = std::make_shared<DraftRepo>(db.db());
    FakeBackend backend;
    // Built from the backend, the drafts and the preferences, so these have to be declared above
    // it.
    std::shared_ptr<StyleLearningService> learning =
        std::make_shared<StyleLearningService>(std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60),
                                                   std::make_shared<RecordingNetworkLog>()),
            backend.baseUrl(), drafts, prefs);
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;

    void SetUp() override
    {
        frame = std::make_unique<FrameFixture>(QSize{1100, 900},
            std::vector<Override>{
                styleProfileRepoProvider.overrideWithValue(repo),
                styleLearningServiceProvider.overrideWithValue(learning),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            });
    }
    // The window goes first, while the repository, the learning service and the backend it was
    // given are still there.
    void TearDown() override { frame.reset(); }

    VoiceProfileScreenV2* openPage()
    {
        openVoiceProfileScreen(*frame->ref);
        FrameFixture::settle();
        auto* page = frame->current<VoiceProfileScreenV2>();
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(waitUntil([page] { return page && !page->controller()->isLoading(); }));
        FrameFixture::settle();
        return page;
    }
    StyleProfile stored() { return await(repo->getSelectedOrDefaultProfile()); }
    QString lastMessage() const { return messages->texts().isEmpty() ? QString() : messages->texts().back(); }
    void waitForMessage(const QString& text)
    {
        // Looks only at the latest message. A step expected to give the same text as the one
        // before it would pass at once, without having run.
        EXPECT_TRUE(waitUntil([&] { return lastMessage() == text; })) << lastMessage().toStdString();
    }

    template <typename T>
    T* waitForVisible(QWidget* owner)
    {
        T* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // Searches all descendants of the owner and skips hidden ones, since a dialog or sheet
            // that was already answered may not be deleted yet. With several visible matches the
            // last one is returned.
            for (auto* w : owner->findChildren<T*>())
                if (w->isVisible())
                    found = w;
            return found != nullptr;
        }));
        return found;
    }
    static void click(QWidget* w)
    {
        // Aims at the middle of the widget and then settles, so the effects of one click are in
        // place before the next.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        FrameFixture::settle();
    }
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        // Moves the cursor to the end without selecting, so the keys are added: "Tovin" and "
        // Prime" give "Tovin Prime".
        field->end(false);
        QTest::keyClicks(field, text);
    }
};

} // namespace

TEST_F(VoiceProfileScreenTest, EditsSavesGuardsLeavingAndSwitchesProfiles)
{
    VoiceProfileScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->appBar()->title(), "Voice & style");
    EXPECT_EQ(page->body()->state(), AsyncView::State::data);
    EXPECT_EQ(page->switcher()->name(), "Tovin");
    EXPECT_EQ(page->voiceNameField()->text(), "Tovin");
    EXPECT_EQ(page->saveButton()->text(), "Saved");
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_TRUE(page->emojiSegment("light")->isChecked());
    EXPECT_TRUE(page->voiceModeChip("mentoring")->isSelected());
    EXPECT_FALSE(page->chipEditor("Preferred discourse markers")->isVisible()); // Advanced is closed

    // A journal thought arrives while the page is open.
    JournalContextService journal(prefs, repo);
    // Writes to the row through the same repository after the page has loaded it. The page's later
    // save must not overwrite this with the older habits it started from.
    await(journal.setSyncEnabled(true));
    await(journal.saveThought(QStringLiteral("Thought from the journal")));

    type(page->voiceNameField(), QStringLiteral(" Prime"));
    click(page->emojiSegment("heavy"));
    ChipListEditor* banned = page->chipEditor("Banned phrases");
    type(banned->input(), QStringLiteral("synergy"));
    QTest::keyClick(banned->input(), Qt::Key_Return);
    // Return and the add button are two ways to the same addition; the first is used here and the
    // second for the duplicate below.
    EXPECT_EQ(banned->items().back(), "synergy");
    type(banned->input(), QStringLiteral("synergy")); // already there: nothing but a cleared input
    click(banned->addButton());
    EXPECT_EQ(banned->items().count("synergy"), 1);
    EXPECT_TRUE(banned->input()->text().isEmpty());
    click(banned->removeButton("delve"));
    EXPECT_FALSE(banned->items().contains("delve"));
    EXPECT_EQ(page->saveButton()->text(), "Save");

    // Back with unsaved edits asks; "Keep editing" keeps the page.
    click(page->appBar()->leadingButton());
    // Looked up under the page, whereas the switch sheet further down is looked up under the whole
    // window.
    ConfirmActionDialog* discard = waitForVisible<ConfirmActionDialog>(page);
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(
        discard->findChild<QLabel*>(QStringLiteral("ConfirmText"))->text(), "You have unsaved edits to this profile.");
    EXPECT_EQ(discard->cancelButton()->text(), "Keep editing");
    click(discard->cancelButton());
    EXPECT_EQ(frame->current<VoiceProfileScreenV2>(), page);

    click(page->saveButton());
    waitForMessage(QStringLiteral("Voice profile saved."));
    EXPECT_EQ(page->saveButton()->text(), "Saved");
    // Read back from the repository, because the widgets would show the edits even if nothing had
    // been written.
    StyleProfile saved = stored();
    EXPECT_EQ(saved.voiceName, "Tovin Prime");
    EXPECT_EQ(saved.emojiLevel, "heavy");
    EXPECT_FALSE(saved.bannedPhrases.contains("delve"));
    ASSERT_TRUE(saved.surfaceHabits.contains("journal_entries"));
    // The thought saved behind the page's back is still there, so saving kept the habits that had
    // changed since the load.
    EXPECT_EQ(saved.surfaceHabits["journal_entries"][0]["text"], "Thought from the journal");

    // Switch sheet → "Create new profile" → "Copy current".
    click(page->switcher());
    auto* sheet = waitForVisible<ProfileSwitchSheet>(&frame->window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->rows().size(), 1u);
    EXPECT_TRUE(sheet->rows().front()->isSelectedRow());
    click(sheet->createButton());
    auto* create = waitForVisible<NewProfileDialog>(page);
    ASSERT_NE(create, nullptr);
    // The suggested name is built from the saved name, with " copy" added.
    EXPECT_EQ(create->nameField()->text(), "Tovin Prime copy");
    create->nameField()->selectAll();
    QTest::keyClicks(create->nameField(), QStringLiteral("second voice"));
    // Select all makes the typing replace the suggestion, and the field capitalises each word as
    // it is typed.
    EXPECT_EQ(create->nameField()->text(), "Second Voice");
    click(create->copyCurrentButton());
    waitForMessage(QStringLiteral("Created \"Second Voice\"."));
    EXPECT_EQ(page->switcher()->name(), "Second Voice");
    // The new profile is shown at once and has the "heavy" that was saved in the profile it was
    // copied from.
    EXPECT_TRUE(page->emojiSegment("heavy")->isChecked());

    // Back to the first through the sheet.
    click(page->switcher());
    sheet = waitForVisible<ProfileSwitchSheet>(&frame->window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->rows().size(), 2u);
    SwitcherRow* first = nullptr;
    // The wanted row is found by not being selected, so the test does not depend on the order of
    // the rows. With two rows there is just one such row.
    for (SwitcherRow* row : sheet->rows())
        if (!row->isSelectedRow())
            first = row;
    ASSERT_NE(first, nullptr);
    click(first);
    EXPECT_TRUE(waitUntil([&] { return page->switcher()->name() == "Tovin Prime"; }));

    // Leaving without edits closes at once; with edits, "Discard" closes without writing.
    type(page->voiceNameField(), QStringLiteral(" X"));
    click(page->appBar()->leadingButton());
    discard = waitForVisible<ConfirmActionDialog>(page);
    ASSERT_NE(discard, nullptr);
    // The page is deleted after it closes, so from here on only this pointer, which turns null by
    // then, may be asked about it.
    QPointer<VoiceProfileScreenV2> alive(page);
    click(discard->confirmButton());
    EXPECT_TRUE(waitUntil([&] {
        FrameFixture::settle();
        return alive.isNull();
    }));
    // The row has the name from the last save, not "Tovin Prime X".
    EXPECT_EQ(stored().voiceName, "Tovin Prime");
}

TEST_F(VoiceProfileScreenTest, ImportsACopiedDocumentAndAppliesLearnedControls)
{
    VoiceProfileScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    // The section starts closed, and the marker list used further down sits inside it.
    click(page->advancedSection()->header());
    EXPECT_TRUE(page->chipEditor("Preferred discourse markers")->isVisible());

    click(page->copyJsonButton());
    waitForMessage(QStringLiteral("Style profile JSON copied."));
    // Read from the clipboard registered with the frame's plugins, which is where the page has put
    // the text.
    const QString copied = frame->plugins.find<Clipboard>()->text();
    EXPECT_TRUE(copied.startsWith("{\n  \"id\": \"")) << copied.toStdString();

    // This and the catalog below move the form away from the copied document. Without a
    // difference, the import could do nothing and the checks after it would still hold.
    page->voiceNameField()->setText(QStringLiteral("Changed"));
    click(page->loadCatalogButton());
    EXPECT_EQ(page->chipEditor("Preferred discourse markers")->items().size(), 105);

    click(page->importJsonButton());
    auto* import = waitForVisible<ImportProfileJsonDialog>(page);
    ASSERT_NE(import, nullptr);
    import->field()->setPlainText(copied);
    click(import->importButton());
    waitForMessage(QStringLiteral("Style profile JSON imported."));
    EXPECT_EQ(page->voiceNameField()->text(), "Tovin");
    // The import replaces the whole list, so nothing of the loaded catalog is left in it.
    EXPECT_EQ(page->chipEditor("Preferred discourse markers")->items(), stored().preferredDiscourseMarkers);
    // Importing fills the form and leaves it unsaved: the button offers Save although the name and
    // the markers match the stored row again.
    EXPECT_EQ(page->saveButton()->text(), "Save");

    // The panel applies to the controls.
    page->surfaceJsonField()->setPlainText(QStringLiteral(R"({"ellipsis_rate": 25, "caps_style": "lowercase_bias"})"));
    click(page->applySurfaceJsonButton());
    waitForMessage(QStringLiteral("Surface habits JSON applied."));
    // The slider counts in tenths of a percent, so 25 in the JSON becomes 250.
    EXPECT_EQ(page->slider("Ellipsis rate")->slider()->value(), 250);
    // The JSON carries the key "lowercase_bias", and the box shows the label that belongs to it.
    EXPECT_EQ(page->choiceField(0)->comboBox()->currentText(), "Lowercase bias");

    // Learning takes its samples from the stored drafts; this one is the "Samples=1" in the
    // message at the end.
    await(drafts->createDraft(QStringLiteral("A draft."), std::nullopt, std::nullopt));
    backend.on(QStringLiteral("POST"), QStringLiteral("/style/learn"),
        FakeResponse::json(200, Json::parse(R"({"suggested_controls": {"tone": 72}, "sample_confidence": 0.5})")));
    // The reply has to be registered by now, since the click sends the request. The dialog opens
    // only once the reply is in.
    click(page->learnButton());
    auto* apply = waitForVisible<ConfirmActionDialog>(page);
    ASSERT_NE(apply, nullptr);
    // Learning lasts until the question is answered, not just until the reply arrives, so a second
    // run cannot be started behind the open dialog.
    EXPECT_EQ(page->learnButton()->text(), "Learning...");
    EXPECT_FALSE(page->learnButton()->isEnabled());
    // The reply suggests only a tone, 72; the other three values in the sentence do not come from
    // it.
    EXPECT_EQ(apply->findChild<QLabel*>(QStringLiteral("ConfirmText"))->text(),
        "Tone 72%, Punchiness 70%, Confidence 70%, Emoji light.");
    click(apply->confirmButton());
    waitForMessage(QStringLiteral("Style learned. Samples=1, confidence=50%."));
    // 72 percent is 720 on the slider, in the same tenths as the ellipsis rate above.
    EXPECT_EQ(page->slider("Tone")->slider()->value(), 720);
    EXPECT_EQ(page->learnButton()->text(), "Learn from drafts");
    // The row still has 0.6 and not 0.72: confirming moves the controls and writes nothing to the
    // database.
    EXPECT_EQ(stored().casualFormal, 0.6);
}

TEST_F(VoiceProfileScreenTest, AStoredStyleOfTheWrongKindShowsTheErrorWithRetry)
{
    // Has to be written before the page opens, because the load is what fails. The helper keeps
    // the profile's other values and swaps only the surface habits, where dash_style is now a
    // number.
    await(repo->updateStyleProfile(StyleProfileUpdate::keepingAllBut(stored(), Json::parse(R"({"dash_style": 7})"))));
    VoiceProfileScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->body()->state(), AsyncView::State::error);
    // With no profile loaded there is nothing to save, and the button is hidden rather than just
    // disabled.
    EXPECT_FALSE(page->saveButton()->isVisible());

    // Repairs the row by giving it empty habits, so that the retry below reads something it can
    // load.
    await(repo->updateStyleProfile(StyleProfileUpdate::keepingAllBut(stored(), Json::object())));
    QPushButton* retry = page->body()->errorState()->actionButton();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Retry");
    click(retry);
    // The retry loads again within the same page; it does not have to be reopened.
    EXPECT_TRUE(waitUntil([page] { return page->body()->state() == AsyncView::State::data; }));
    EXPECT_TRUE(page->saveButton()->isVisible());
}

TEST_F(VoiceProfileScreenTest, AChangeOfTheRowShowsInTheFieldsTheUserHasNotEdited)
{
    VoiceProfileScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    // The name is the only field the user has touched when the change comes in, which makes it the
    // only one to be kept.
    type(page->voiceNameField(), QStringLiteral(" Prime"));

    // Another device's change pulled while the page is open.
    StyleProfileUpdate pulled = StyleProfileUpdate::keepingAllBut(stored(), stored().surfaceHabits);
    // One of the three changes meets the typed name, and the other two fall on untouched fields,
    // so a single update shows both outcomes.
    pulled.voiceName = QStringLiteral("Theirs");
    pulled.customPrompt = QStringLiteral("Write like a field engineer.");
    pulled.emojiLevel = QStringLiteral("none");
    await(repo->updateStyleProfile(pulled));
    // The prompt serves as the sign that the change has reached the page. Checked any earlier, the
    // name would be unchanged simply because nothing had arrived.
    ASSERT_TRUE(waitUntil([page] { return page->customPromptField()->toPlainText() == "Write like a field engineer."; }));
    EXPECT_TRUE(page->emojiSegment("none")->isChecked());
    EXPECT_EQ(page->voiceNameField()->text(), "Tovin Prime") << "the typed name stays";
    // The typed name still differs from the row's "Theirs", so there is something left to save.
    EXPECT_EQ(page->saveButton()->text(), "Save");

    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    // The pictures below are taken only when the variable names a folder; an ordinary run ends
    // here.
    if (dir.isEmpty())
        return;
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        frame->window.resize(size);
        FrameFixture::settle();
        QTest::qWait(300);
        EXPECT_TRUE(frame->window.grab().save(
            QDir(dir).filePath(QStringLiteral("voice-style-pulled-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
}

// Another device deletes the profile the page shows while its name has the cursor and an
// unsaved edit: the page stays on it and says so in a banner, its fields take no more keys and
// the focus lands in no field, so no key reaches the profile selected now; the banner leads on
// once the edit may go.
TEST_F(VoiceProfileScreenTest, AProfileDeletedElsewhereKeepsThePageOnItAndNoKeyReachesAnother)
{
    FakeSyncStore store{backend};
    // Syncs the very database the page reads. The shared pointer gets a deleter that does nothing,
    // because the fixture owns the database and would otherwise see it deleted twice.
    SyncService a(backend.baseUrl(),
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(20), std::make_shared<RecordingNetworkLog>()),
        std::shared_ptr<AppDatabase>(&db.db(), [](AppDatabase*) {}), prefs,
        [](DbTx& tx, const PulledPage& page, SyncRunState& state) { applyPulledPage(tx, page, state, *systemClock()); });
    SecondDevice b(backend);
    VoiceProfileScreenV2* page = openPage();
    ASSERT_NE(page, nullptr);
    // Copied now, because the row it belongs to is deleted further down.
    const QString shownId = page->controller()->profile()->id;
    // The order matters: this device uploads its profile first, so the second device has it and
    // can delete it later. The second then creates another profile and uploads it, and the first
    // fetches that.
    await(a.syncNow());
    b.sync();
    NewStyleProfile other;
    other.voiceName = QStringLiteral("Other");
    const QString otherId = await(b.styleProfiles.createProfile(other));
    b.sync();
    await(a.syncNow());
    // Makes sure a second profile is here before the deletion, since it is the one a stray key
    // could end up in.
    ASSERT_TRUE(await(repo->getById(otherId)).has_value());
    EXPECT_FALSE(page->notice()->isVisible());
    // Leaves both an unsaved edit and the cursor in the name field, the state in which the
    // deletion has to be handled.
    type(page->voiceNameField(), QStringLiteral(" typed"));

    ASSERT_TRUE(await(b.styleProfiles.deleteProfile(shownId)));
    b.sync();
    // The deletion travels the same way as any change: made on the second device, uploaded by its
    // sync, and applied here by this one.
    await(a.syncNow());
    ASSERT_TRUE(waitUntil([page] { return page->notice()->isVisible(); })) << "the page says so";
    EXPECT_EQ(page->notice()->textLabel()->text(), VoiceProfileScreenController::kDeletedElsewhereText);
    // The page still holds the deleted profile in memory, although its row is gone, as the lookup
    // by id below confirms.
    EXPECT_EQ(page->controller()->profile()->id, shownId);
    EXPECT_EQ(page->voiceNameField()->text(), "Tovin typed");
    EXPECT_FALSE(page->voiceNameField()->isEnabled()) << "the fields take no typing";
    EXPECT_FALSE(page->saveButton()->isEnabled());
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr) << "the focus is in no field";
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(focused), nullptr);
    // The keys go wherever the focus is now, or to the window if nothing has it, just as real
    // typing would. Neither the shown name nor the other profile may pick them up.
    QTest::keyClicks(focused ? focused : static_cast<QWidget*>(&frame->window), QStringLiteral("stray"));
    EXPECT_EQ(page->voiceNameField()->text(), "Tovin typed");
    EXPECT_EQ(await(repo->getById(otherId))->voiceName, "Other");
    EXPECT_FALSE(await(repo->getById(shownId)).has_value());

    // Optional pictures again; unlike in the test above, the run goes on afterwards, so this is a
    // block and not an early return.
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            frame->window.resize(size);
            FrameFixture::settle();
            QTest::qWait(300);
            EXPECT_TRUE(frame->window.grab().save(QDir(dir).filePath(
                QStringLiteral("voice-style-deleted-elsewhere-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }

    // The way on asks about the unsaved edit first, then shows the profile selected now.
    click(page->notice()->actionButton());
    // The banner's button does not switch right away, because the name field still holds " typed",
    // which was never saved.
    ConfirmActionDialog* discard = waitForVisible<ConfirmActionDialog>(page);
    ASSERT_NE(discard, nullptr);
    click(discard->confirmButton());
    ASSERT_TRUE(waitUntil([page] { return !page->notice()->isVisible(); }));
    // Only after the edit is given up does the page move to the profile selected now, and its
    // fields take typing again.
    EXPECT_EQ(page->controller()->profile()->id, otherId);
    EXPECT_EQ(page->voiceNameField()->text(), "Other");
    EXPECT_TRUE(page->voiceNameField()->isEnabled());
    // The discarded text was not carried over into this profile's row.
    EXPECT_EQ(await(repo->getById(otherId))->voiceName, "Other");
}
