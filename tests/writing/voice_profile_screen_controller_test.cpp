/*
 * Drives the voice profile page's controller through load, edit, dialogs and save, and checks the
 * result in the stored profile as well as on the page. A base fixture supplies the controller with
 * scripted dialogs; two more add a second device that meets this one through the same fake
 * backend. A change made on device B reaches the page in steps: B syncs, A syncs, and the page
 * then follows its own database a moment later, which is why those tests wait instead of reading
 * at once. load() comes before editing, since edits are measured against the loaded profile.
 */
#include "writing/voice_profile_screen_controller.h"

#include "data/network/network_logging_client.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/repos/repository_providers.h"
#include "sources/journal_context_service.h"
#include "support/container_sync.h"
#include "support/data_container_fixture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/recording_network_log.h"
#include "writing/platform_polish_notes_service.h"
#include "writing/style_learning_service.h"
#include "writing/writing_providers.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

using Controller = VoiceProfileScreenController;

// The controller over a real database file and in-memory preferences, learning against the
// fake backend; every dialog answers what the test put in place.
class VoiceProfileControllerTest : public DataContainerTest {
protected:
    // The container must be started before the controller is made, since the controller takes its
    // ref(). The learning service is replaced by one that talks to the fake backend's address.
    void SetUp() override
    {
        start({styleLearningServiceProvider.overrideWith([this](Ref& r) {
            return std::make_shared<StyleLearningService>(
                client, backend.baseUrl(), r.watch(draftRepoProvider), prefs, clock);
        })});
        controller = std::make_unique<Controller>(ref(), deps());
    }
    // The controller holds the container's ref, so it goes before the base class takes the
    // container down.
    void TearDown() override
    {
        controller.reset();
        DataContainerTest::TearDown();
    }

    Controller::Deps deps()
    {
        Controller::Deps d;
        d.showMessage = [this](const QString& text) { messages.append(text); };
        // A failure lands in both lists, so a test can prove that the last message was raised as a
        // failure and not merely shown.
        d.showFailure = [this](const QString& text) {
            messages.append(text);
            raisedFailures.append(text);
        };
        d.setClipboardText = [this](const QString& text) { clipboard = text; };
        d.confirmDiscard = [this]() -> Task<bool> {
            ++discardAsked;
            co_return discardAnswer;
        };
        d.askNewProfile = [this](QString suggested) -> Task<std::optional<Controller::NewProfileChoice>> {
            suggestedName = suggested;
            co_return newProfileAnswer;
        };
        d.confirmDelete = [this](QString title, QString) -> Task<bool> {
            deleteTitle = title;
            co_return true;
        };
        // Records what the sheet would list, with a star behind the current profile, as in Bea*.
        d.showSwitcher = [this](std::vector<StyleProfile> profiles,
                             QString currentId) -> Task<std::optional<Controller::SwitcherChoice>> {
            listed.clear();
            for (const StyleProfile& p : profiles)
                listed.append(p.voiceName + (p.id == currentId ? QStringLiteral("*") : QString()));
            co_return switchAnswer;
        };
        d.askImportText = [this]() -> Task<std::optional<QString>> { co_return importText; };
        d.confirmApplyLearned = [this](QString text) -> Task<bool> {
            applyTexts.append(text);
            co_return applyAnswer;
        };
        d.clock = clock;
        return d;
    }

    std::shared_ptr<StyleProfileRepo> repo() { return ref().read(styleProfileRepoProvider); }
    StyleProfile selected() { return await(repo()->getSelectedOrDefaultProfile()); }
    // Writes to the selected profile past the controller, the way another part of the application
    // would, with the other fields kept as stored.
    void setStoredHabits(const char* json)
    {
        await(repo()->updateStyleProfile(StyleProfileUpdate::keepingAllBut(selected(), Json::parse(json))));
    }
    const VoiceProfileEditState& state() const { return controller->state(); }
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.back(); }
    void load() { await(controller->load()); }
    void save() { await(controller->save()); }
    void draft(const QString& text)
    {
        await(ref().read(draftRepoProvider)->createDraft(text, std::nullopt, std::nullopt));
        clock->advanceSeconds(1);
    }
    // A later call replaces the earlier answer, and an answer stays in place for repeated
    // requests.
    void answerLearn(const char* json)
    {
        backend.on(QStringLiteral("POST"), QStringLiteral("/style/learn"), FakeResponse::json(200, Json::parse(json)));
    }

    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMicros(1741944413000000));
    // Declared above the message lists its callbacks write to, so C++ would destroy those first;
    // TearDown resets the controller while they still exist.
    std::unique_ptr<Controller> controller;

    QStringList messages;
    // The messages raised as failures.
    QStringList raisedFailures;
    QString clipboard;
    int discardAsked = 0;
    bool discardAnswer = false;
    QString suggestedName;
    // Stays empty until a test fills it; the flag in the choice says whether to copy the current
    // profile.
    std::optional<Controller::NewProfileChoice> newProfileAnswer;
    QString deleteTitle;
    QStringList listed;
    // An id inside the choice switches to that profile, while a choice without one asks for a new
    // profile.
    std::optional<Controller::SwitcherChoice> switchAnswer;
    std::optional<QString> importText;
    QStringList applyTexts;
    bool applyAnswer = true;
};

// The page open on this device while another device of the account changes the same profile.
class VoiceProfileTwoDeviceTest : public VoiceProfileControllerTest {
protected:
    // The order matters: loading makes the default profile, A's sync pushes it and B's sync pulls
    // it, so both devices hold the same row before a test begins.
    void SetUp() override
    {
        VoiceProfileControllerTest::SetUp();
        a = std::make_unique<ContainerSync>(backend, ref(), prefs, devicesClock);
        load();
        id = controller->profile()->id;
        a->sync();
        b.sync();
        ASSERT_TRUE(await(b.styleProfiles.getById(id)).has_value());
    }
    void TearDown() override
    {
        a.reset();
        VoiceProfileControllerTest::TearDown();
    }

    // Device B edits the profile and syncs.
    void changeOnB(const std::function<void(StyleProfileUpdate&)>& change)
    {
        // The update starts from B's current row, so a test names just the fields B changes; the
        // surface habits are passed separately and stay the same unless the change sets them.
        const StyleProfile row = *await(b.styleProfiles.getById(id));
        StyleProfileUpdate update = StyleProfileUpdate::keepingAllBut(row, row.surfaceHabits);
        change(update);
        await(b.styleProfiles.updateStyleProfile(update));
        b.sync();
    }
    // A goes first, so what it pushes is there for B to pull in the same call.
    void syncBoth()
    {
        a->sync();
        b.sync();
    }
    StyleProfile onA() { return *await(repo()->getById(id)); }
    StyleProfile onB() { return *await(b.styleProfiles.getById(id)); }
    // Gives a null Json when the backend has no such row.
    Json onBackend() { return store.row(QStringLiteral("style_profiles"), id).value_or(Json()); }
    // Reads A's database; a conflict counts as open while resolved_at is null.
    std::vector<SyncConflict> openConflicts()
    {
        return await(
            ref().read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }

    FakeSyncStore store{backend};
    SecondDevice b{backend, devicesClock};
    // Made in SetUp because it needs the container's ref(), which does not exist when the members
    // are constructed.
    std::unique_ptr<ContainerSync> a;
    QString id;
};

// This device (A) opens the page before its first sync; device B of the same account holds
// a profile of its own, made at another time.
enum class OnB { ownProfileMadeBefore, defaultMadeBefore, defaultMadeAfter };
// One course of events. In ownProfileMadeBefore B's default was made a day earlier and then
// renamed, which makes it the user's own.
struct DefaultCase {
    OnB onB;
    bool aSyncsFirst;
    // A's user saved an edit of the default before A synced.
    bool editedOnA = false;
};

class VoiceProfileDefaultTwoDeviceTest : public VoiceProfileControllerTest,
                                         public ::testing::WithParamInterface<DefaultCase> {
protected:
    void SetUp() override
    {
        VoiceProfileControllerTest::SetUp();
        a = std::make_unique<ContainerSync>(backend, ref(), prefs);
    }
    void TearDown() override
    {
        a.reset();
        VoiceProfileControllerTest::TearDown();
    }
    // Runs as the application makes them: a made default may give way after each.
    void syncA()
    {
        a->sync();
        await(repo()->yieldMadeDefault());
    }
    void syncB()
    {
        b.sync();
        await(b.styleProfiles.yieldMadeDefault());
    }
    static QStringList ids(const std::vector<StyleProfile>& profiles)
    {
        QStringList out;
        for (const StyleProfile& p : profiles)
            out.append(p.id);
        out.sort();
        return out;
    }
    QStringList onBackend() const
    {
        QStringList out;
        for (const Json& row : store.rows(QStringLiteral("style_profiles")))
            out.append(QString::fromStdString(row["id"].get<std::string>()));
        out.sort();
        return out;
    }

    // This device's repository makes its default at the time of the system clock.
    std::shared_ptr<ManualClock> clockB = std::make_shared<ManualClock>(
        systemClock()->now().plusSeconds(GetParam().onB == OnB::defaultMadeAfter ? 3600 : -86400));
    FakeSyncStore store{backend};
    // Needs clockB, which therefore stands above it. That clock is 3600 seconds ahead of the
    // system clock for defaultMadeAfter and 86400 seconds, one day, behind it otherwise.
    SecondDevice b{backend, clockB};
    std::unique_ptr<ContainerSync> a;
};

} // namespace

// First the untouched page takes over what was pulled, then a save of one other field must not
// write back older values.
TEST_F(VoiceProfileTwoDeviceTest, APulledChangeShowsAndSavingAnotherFieldKeepsIt)
{
    changeOnB([](StyleProfileUpdate& u) {
        u.voiceName = QStringLiteral("Bea");
        u.bannedPhrases = {QStringLiteral("synergy")};
    });
    a->sync();
    // sync() returning means the row is in the database, not that the page has seen it, so the
    // test polls.
    ASSERT_TRUE(waitUntil([&] { return state().voiceName == "Bea"; })) << "the open page shows the pulled name";
    EXPECT_EQ(state().banned, QStringList{"synergy"});
    EXPECT_EQ(controller->profile()->voiceName, "Bea");
    EXPECT_FALSE(controller->isDirty());

    // After this edit tone is the sole field that differs from the loaded profile, so the save
    // leaves B's name and phrases alone.
    controller->setTone(0.2);
    save();
    EXPECT_EQ(lastMessage(), "Voice profile saved.");
    syncBoth();
    for (const StyleProfile& row : {onA(), onB()}) {
        EXPECT_EQ(row.voiceName, "Bea");
        EXPECT_EQ(row.bannedPhrases, QStringList{"synergy"});
        EXPECT_EQ(row.casualFormal, 0.2);
    }
    EXPECT_EQ(onBackend()["voice_name"], "Bea");
    EXPECT_EQ(onBackend()["casual_formal"], 0.2);
    EXPECT_TRUE(openConflicts().empty());
}

// A name typed and then taken back to the one shown, after another device's name arrived:
// the field shows that name, and a save keeps it without a conflict.
TEST_F(VoiceProfileTwoDeviceTest, AnEditTakenBackAfterAPullShowsThePulledValue)
{
    const QString loaded = state().voiceName;
    controller->setVoiceName(QStringLiteral("Mine"));
    changeOnB([](StyleProfileUpdate& u) { u.voiceName = QStringLiteral("Bea"); });
    a->sync();
    // The typed name hides the pulled one on screen, so arrival is checked on profile(), the row
    // the page stands on.
    ASSERT_TRUE(waitUntil([&] { return controller->profile()->voiceName == "Bea"; }));
    EXPECT_EQ(state().voiceName, "Mine");
    controller->setVoiceName(loaded);
    // Typing the loaded name again counts as undoing the edit, so the field follows the row and
    // shows Bea.
    EXPECT_EQ(state().voiceName, "Bea");
    controller->setTone(0.3);
    save();
    syncBoth();
    for (const StyleProfile& row : {onA(), onB()}) {
        EXPECT_EQ(row.voiceName, "Bea");
        EXPECT_EQ(row.casualFormal, 0.3);
    }
    EXPECT_TRUE(openConflicts().empty());
}

// The two sides are compared field by field: confidence changed on B alone and is taken over,
// while the name changed on both and needs a decision.
TEST_F(VoiceProfileTwoDeviceTest, BothChangedKeepsTheUsersEditAndTheOtherVersionAsAConflict)
{
    controller->setVoiceName(QStringLiteral("Mine"));
    changeOnB([](StyleProfileUpdate& u) {
        u.voiceName = QStringLiteral("Theirs");
        u.confidence = 0.1;
    });
    a->sync();
    // The unedited field follows the row; the typed one keeps the user's text.
    ASSERT_TRUE(waitUntil([&] { return state().confidence == 0.1; }));
    EXPECT_EQ(state().voiceName, "Mine");
    EXPECT_TRUE(controller->isDirty());

    // The save stores Mine, puts the other version aside as a conflict and reports that once, as
    // the last message.
    save();
    EXPECT_EQ(messages.count(repo::kEditConflictMessage), 1);
    EXPECT_EQ(lastMessage(), repo::kEditConflictMessage);
    EXPECT_FALSE(controller->isDirty());
    syncBoth();
    for (const StyleProfile& row : {onA(), onB()}) {
        EXPECT_EQ(row.voiceName, "Mine");
        EXPECT_EQ(row.confidence, 0.1);
    }
    EXPECT_EQ(onBackend()["voice_name"], "Mine");
    const auto kept = openConflicts();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remotePayload["voice_name"], "Theirs");

    // A second save with nothing changed since writes nothing and tells nothing more.
    messages.clear();
    controller->setVoiceName(QStringLiteral("Mine"));
    save();
    EXPECT_EQ(messages, QStringList{"Voice profile saved."});
    EXPECT_EQ(openConflicts().size(), 1u);
}

TEST_F(VoiceProfileTwoDeviceTest, SurfaceHabitsFollowUntilEditedAndASaveKeepsTheOtherDevicesControls)
{
    // notes belongs to a page control and theirs does not, yet both must reach the page, the
    // latter through the panel text.
    changeOnB([](StyleProfileUpdate& u) { u.surfaceHabits = Json::parse(R"({"notes":"from B","theirs":1})"); });
    a->sync();
    ASSERT_TRUE(waitUntil([&] { return state().surface.notes == "from B"; }));
    EXPECT_TRUE(state().surfaceJsonText.contains("theirs"));

    // An edit of the page's other fields leaves the pulled surface habits as they are.
    controller->setPunch(0.3);
    save();
    syncBoth();
    // The habits were not edited on A, so B's object comes through whole, including the key
    // without a control.
    EXPECT_EQ(onB().surfaceHabits["notes"], "from B");
    EXPECT_EQ(onB().surfaceHabits["theirs"], 1);
    EXPECT_EQ(onB().punchiness, 0.3);
    EXPECT_TRUE(openConflicts().empty());
}

// Another device deletes the profile the page shows: the page stays on it and says so, and
// takes no edit, so no keystroke changes the profile that is selected now; what was typed
// before stays on screen until the user moves on.
TEST_F(VoiceProfileTwoDeviceTest, AProfileDeletedOnAnotherDeviceKeepsThePageOnItAndTakesNoEdit)
{
    // The second pass begins on the profile the first one ended on, since id moves to otherId at
    // the bottom of the loop.
    for (const bool typedBefore : {false, true}) {
        SCOPED_TRACE(typedBefore ? "with an unsaved edit" : "untouched");
        NewStyleProfile other;
        other.voiceName = QStringLiteral("Other");
        // Another profile has to exist, so that one is left to move on to after the delete.
        const QString otherId = await(b.styleProfiles.createProfile(other));
        b.sync();
        a->sync();
        load();
        ASSERT_EQ(controller->profile()->id, id);
        const QString shownName = state().voiceName;
        if (typedBefore)
            controller->setVoiceName(shownName + QStringLiteral(" typed"));
        const QString onScreen = state().voiceName;

        ASSERT_TRUE(await(b.styleProfiles.deleteProfile(id)));
        b.sync();
        a->sync();
        ASSERT_TRUE(waitUntil([&] { return controller->isDeletedElsewhere(); })) << "the page says so";
        // Reads queued behind any the page started: a switch it made would have landed.
        await(repo()->listProfiles());
        await(repo()->listProfiles());
        ASSERT_TRUE(controller->profile().has_value());
        EXPECT_EQ(controller->profile()->id, id) << "the page stays on the deleted profile";
        EXPECT_EQ(state().voiceName, onScreen);
        EXPECT_EQ(controller->isDirty(), typedBefore);
        EXPECT_FALSE(controller->saveButton().enabled);

        // Typing reaches no profile: not the deleted one, and not the one selected now.
        controller->setVoiceName(QStringLiteral("Stray"));
        controller->setTone(0.05);
        EXPECT_EQ(state().voiceName, onScreen);
        // Calls save() past the disabled button, which must write nothing.
        save();
        for (const StyleProfile& row : await(repo()->listProfiles())) {
            EXPECT_NE(row.id, id) << "nothing brought the row back";
            EXPECT_NE(row.voiceName, QStringLiteral("Stray"));
            EXPECT_NE(row.casualFormal, 0.05);
        }

        // The way on asks about the unsaved edit, then shows the profile selected now.
        discardAnswer = true;
        discardAsked = 0;
        await(controller->leaveDeletedProfile());
        // The count was set back to zero above, so it covers this pass alone: one question for a
        // dirty page, none for a clean one.
        EXPECT_EQ(discardAsked, typedBefore ? 1 : 0);
        EXPECT_FALSE(controller->isDeletedElsewhere());
        EXPECT_EQ(controller->profile()->id, otherId);
        EXPECT_FALSE(controller->isDirty());
        syncBoth();
        id = otherId;
    }
}

// The profile shown is deleted on another device while this device's saved change of it is not
// pushed: the page says it is gone; "Keep mine" brings the profile back, and the page takes
// and saves edits again.
TEST_F(VoiceProfileTwoDeviceTest, KeepMineBringsTheDeletedProfileBackToLifeOnThePage)
{
    NewStyleProfile other;
    other.voiceName = QStringLiteral("Other");
    await(b.styleProfiles.createProfile(other));
    b.sync();
    a->sync();
    load();
    // Saved on A but not synced: this local change is what turns the incoming delete into a
    // conflict instead of a plain removal.
    controller->setVoiceName(QStringLiteral("Mine before the delete"));
    save();
    ASSERT_TRUE(await(b.styleProfiles.deleteProfile(id)));
    b.sync();
    a->sync();
    ASSERT_TRUE(waitUntil([&] { return controller->isDeletedElsewhere(); }));
    const auto cards = openConflicts();
    ASSERT_EQ(cards.size(), 1u);

    // Settling the conflict for the local side restores the row, and the page has to notice it
    // without another load().
    await(a->service->resolveConflictUseLocal(cards[0].id));
    ASSERT_TRUE(waitUntil([&] { return !controller->isDeletedElsewhere(); })) << "the page is live again";
    EXPECT_EQ(controller->profile()->id, id);
    EXPECT_EQ(state().voiceName, QStringLiteral("Mine before the delete"));
    controller->setTone(0.15);
    EXPECT_EQ(state().tone, 0.15) << "the page takes edits again";
    EXPECT_TRUE(controller->saveButton().enabled);
    save();
    syncBoth();
    EXPECT_EQ(onB().voiceName, QStringLiteral("Mine before the delete"));
    EXPECT_EQ(onB().casualFormal, 0.15);
}

TEST_F(VoiceProfileControllerTest, OpensOnTheDefaultProfileAndSavesEveryEdit)
{
    EXPECT_TRUE(controller->isLoading());
    load();
    ASSERT_TRUE(controller->profile().has_value());
    EXPECT_EQ(await(repo()->getSelectedProfileId()), controller->profile()->id);
    EXPECT_EQ(state().voiceName, "Tovin");
    EXPECT_EQ(controller->saveButton(), (Controller::SaveButtonState{"Saved", false, false}));

    // A blank name is not stored; the save falls back to Tovin, as checked below. The padded
    // phrase further down is stored trimmed.
    controller->setVoiceName(QStringLiteral("   "));
    controller->setTone(0.2);
    controller->setEmoji(QStringLiteral("heavy"));
    controller->toggleVoiceModePreset(QStringLiteral("contrarian"));
    controller->setBanned({QStringLiteral(" delve ")});
    // The last value tells whether the button can be pressed: no on a clean page, yes after an
    // edit.
    EXPECT_EQ(controller->saveButton(), (Controller::SaveButtonState{"Save", false, true}));
    save();
    EXPECT_EQ(lastMessage(), "Voice profile saved.");
    EXPECT_FALSE(controller->isDirty());
    const StyleProfile stored = selected();
    EXPECT_EQ(stored.voiceName, "Tovin");
    EXPECT_EQ(stored.casualFormal, 0.2);
    EXPECT_EQ(stored.emojiLevel, "heavy");
    EXPECT_EQ(stored.voiceModes, (QStringList{"mentoring", "contrarian"}));
    EXPECT_EQ(stored.bannedPhrases, QStringList{"delve"});
    EXPECT_EQ(controller->profile(), stored);
    // The page's top level is the posts' top level too.
    EXPECT_EQ(resolvePostStyleControlsForPost(std::nullopt, styleValuesOf(stored)).emojiLevel, "high");
}

TEST_F(VoiceProfileControllerTest, SaveKeepsWhatOthersWroteIntoTheProfileMeanwhile)
{
    setStoredHabits(R"({"notes":"old","mine":1,"journal_entries":[]})");
    load();
    // The surface habits are being edited: the writes below do not replace them on the page.
    controller->setSurfaceRate(3, 0.5);
    // Both services write into the surface habits of the profile that the page has open, behind
    // the controller's back.
    JournalContextService journal(prefs, repo(), clock);
    PlatformPolishNotesService notes(repo(), prefs);
    await(journal.setSyncEnabled(true));
    await(journal.saveThought(QStringLiteral("A thought typed while the page was open")));
    await(notes.setNote(QStringLiteral("x"), QStringLiteral("Claim first.")));

    controller->setVoiceName(QStringLiteral("Ana"));
    // The text repeats the empty journal_entries from the time of loading. Since the page did not
    // change that key, it must not wipe the thought stored meanwhile; mine goes from 1 to 2 and is
    // a real change.
    controller->setSurfaceJsonText(
        QStringLiteral(R"({"notes":"old","ellipsis_rate":0.5,"mine":2,"journal_entries":[]})"));
    // Typed panel text reaches the controls through this call, not while typing.
    controller->applySurfaceJsonToControls();
    save();

    Json habits = selected().surfaceHabits;
    EXPECT_EQ(habits["mine"], 2); // the page's own change wins
    EXPECT_EQ(habits["ellipsis_rate"], 0.5);
    ASSERT_EQ(habits["journal_entries"].size(), 1u);
    EXPECT_EQ(habits["journal_entries"][0]["text"], "A thought typed while the page was open");
    EXPECT_EQ(habits["platform_polish_notes"]["x"], "Claim first.");
    // The page takes over the merged habits after the save, so the next save compares with what is
    // stored now.
    EXPECT_EQ(state().surface.extras, SurfaceHabitsForm::extractSurfaceHabitExtras(habits));

    // And again after that save: the page now stands on the saved row.
    await(journal.saveThought(QStringLiteral("Second thought")));
    controller->setVoiceName(QStringLiteral("Ana B"));
    save();
    habits = selected().surfaceHabits;
    EXPECT_EQ(selected().voiceName, "Ana B");
    ASSERT_EQ(habits["journal_entries"].size(), 2u);
    EXPECT_EQ(habits["journal_entries"][0]["text"], "Second thought");
    EXPECT_EQ(habits["mine"], 2);
}

TEST_F(VoiceProfileControllerTest, ALoadFailureShowsItsErrorUntilRetrySucceeds)
{
    // A number where a text belongs makes the profile unreadable for the page. load() turns that
    // into error() with no profile instead of throwing.
    setStoredHabits(R"({"caps_style": 5})");
    load();
    EXPECT_FALSE(controller->isLoading());
    ASSERT_TRUE(controller->error().has_value());
    EXPECT_TRUE(controller->error()->contains("caps_style")) << controller->error()->toStdString();
    EXPECT_FALSE(controller->profile().has_value());

    setStoredHabits(R"({"caps_style": "lowercase_bias"})");
    load();
    EXPECT_FALSE(controller->error().has_value());
    EXPECT_EQ(state().surface.choices[0], "lowercase_bias");
}

TEST_F(VoiceProfileControllerTest, SwitchesCreatesAndDeletesProfiles)
{
    load();
    await(controller->deleteCurrent());
    EXPECT_EQ(deleteTitle, "Delete \"Tovin\"?");
    EXPECT_EQ(lastMessage(), "Can't delete the last profile.");

    // "Copy current" after a rename and save copies the saved values under the suggested name.
    controller->setVoiceName(QStringLiteral("Ana"));
    controller->setTone(0.9);
    save();
    const QString anaId = controller->profile()->id;
    // The outer spaces of the name are dropped; true asks for a copy, which is why tone 0.9
    // carries over.
    newProfileAnswer = Controller::NewProfileChoice{QStringLiteral(" Bea "), true};
    await(controller->createNew());
    EXPECT_EQ(suggestedName, "Ana copy");
    EXPECT_EQ(lastMessage(), "Created \"Bea\".");
    EXPECT_NE(controller->profile()->id, anaId);
    EXPECT_EQ(state().voiceName, "Bea");
    EXPECT_EQ(state().tone, 0.9);

    // Unsaved edits: "Keep editing" leaves everything as it was.
    controller->setVoiceName(QStringLiteral("Bea edited"));
    // Emptied so that the check below proves the sheet was not opened after the user chose to keep
    // editing.
    listed.clear();
    await(controller->showSwitcher());
    EXPECT_EQ(discardAsked, 1);
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_EQ(state().voiceName, "Bea edited");
    EXPECT_TRUE(controller->isDirty());

    discardAnswer = true;
    switchAnswer = Controller::SwitcherChoice{anaId};
    await(controller->showSwitcher());
    listed.sort(); // both written within one second: their order is open
    EXPECT_EQ(listed, (QStringList{"Ana", "Bea*"}));
    EXPECT_EQ(controller->profile()->id, anaId);
    EXPECT_EQ(state().voiceName, "Ana");
    EXPECT_FALSE(controller->isDirty());

    // Deleting the current profile moves the page to the remaining one. Its name is Bea because
    // the edited name was discarded before.
    await(controller->deleteCurrent());
    EXPECT_EQ(lastMessage(), "Profile deleted.");
    EXPECT_EQ(state().voiceName, "Bea");

    // "Create new profile" from the sheet, from scratch.
    switchAnswer = Controller::SwitcherChoice{std::nullopt};
    // false starts from the defaults, so tone is 0.6 and not the 0.9 that Bea carries.
    newProfileAnswer = Controller::NewProfileChoice{QStringLiteral("Cy"), false};
    await(controller->showSwitcher());
    EXPECT_EQ(suggestedName, "Bea copy");
    EXPECT_EQ(state().voiceName, "Cy");
    EXPECT_EQ(state().tone, 0.6);
    EXPECT_EQ(await(repo()->listProfiles()).size(), 2u);
}

TEST_F(VoiceProfileControllerTest, ImportsACopiedDocumentAndRejectsBadOnesWhole)
{
    load();
    controller->setVoiceName(QStringLiteral("Ana"));
    controller->setSurfaceNotes(QStringLiteral("short"));
    save();
    controller->copyProfileJson();
    EXPECT_EQ(lastMessage(), "Style profile JSON copied.");
    // Saved and copied at this point, so it serves as the expected state for the failed imports
    // and for the good one at the end.
    const VoiceProfileEditState copied = state();

    struct Case {
        std::optional<QString> text;
        const char* message; // nothing shown for an empty prefix
    };
    // The last two start with a valid key and fail on a later one; the valid part must not be
    // applied either. Messages are compared by their beginning, because the parser adds its own
    // details.
    const Case failures[] = {
        {std::nullopt, ""},
        {QString(), ""},
        {QStringLiteral("not json"), "Import failed: parse error at line 1"},
        {QStringLiteral("[1]"), "Import failed: Exception: JSON must be an object"},
        {QStringLiteral(R"({"banned_phrases": "x", "emoji_level": 3})"), "Import failed: emoji_level must be a text"},
        {QStringLiteral(R"({"voice_name": "B", "surface_habits": {"dash_style": 1}})"),
            "Import failed: dash_style must be a text, not "},
    };
    for (const Case& c : failures) {
        messages.clear();
        raisedFailures.clear();
        importText = c.text;
        await(controller->importProfileJson());
        if (*c.message == 0)
            EXPECT_TRUE(messages.isEmpty());
        else
            EXPECT_TRUE(lastMessage().startsWith(QString::fromLatin1(c.message))) << lastMessage().toStdString();
        EXPECT_EQ(raisedFailures.size() ? raisedFailures.last() : QString(), lastMessage()) << "raised as a failure";
        EXPECT_EQ(state(), copied);
        EXPECT_FALSE(controller->isDirty());
    }

    // Two values are moved away from the copied ones, so that equality afterwards proves the
    // import brought them back.
    controller->setTone(0.1);
    controller->setTraits({});
    importText = clipboard;
    await(controller->importProfileJson());
    EXPECT_EQ(lastMessage(), "Style profile JSON imported.");
    EXPECT_EQ(state(), copied);
    // The values equal the saved ones again, yet an import counts as an unsaved edit.
    EXPECT_TRUE(controller->isDirty());
}

TEST_F(VoiceProfileControllerTest, TheSurfacePanelAppliesOnlyAWholeValidObject)
{
    setStoredHabits(R"({"journal_entries": [1]})");
    load();
    const VoiceProfileEditState before = state();
    struct Case {
        const char* panel;
        const char* message;
    };
    // In the last case notes is valid and caps_style is not, so neither may reach the controls.
    for (const Case& c : {Case{"[]", "Surface habits JSON invalid: Exception: surface_habits must be a JSON object"},
             Case{"", "Surface habits JSON invalid: parse error at line 1"},
             Case{R"({"notes": "x", "caps_style": ["a"]})",
                 "Surface habits JSON invalid: caps_style must be a text, not "}}) {
        controller->setSurfaceJsonText(QString::fromLatin1(c.panel));
        controller->applySurfaceJsonToControls();
        EXPECT_TRUE(lastMessage().startsWith(QString::fromLatin1(c.message))) << lastMessage().toStdString();
        EXPECT_EQ(raisedFailures.last(), lastMessage()) << "raised as a failure";
        EXPECT_EQ(state().surface, before.surface);
    }

    // The rate 25 is read as percent and becomes 0.25. journal_entries is not in the text, so
    // applying it removes that key, and k stays as an extra behind the controls.
    controller->setSurfaceJsonText(QStringLiteral(R"({"notes": "  n  ", "ellipsis_rate": 25, "k": 1})"));
    controller->applySurfaceJsonToControls();
    EXPECT_EQ(lastMessage(), "Surface habits JSON applied.");
    EXPECT_EQ(state().surface.notes, "  n  ");
    EXPECT_EQ(state().surface.rates[3], 0.25);
    EXPECT_EQ(state().surfaceJsonText, "{\n  \"ellipsis_rate\": 0.25,\n  \"notes\": \"n\",\n  \"k\": 1\n}");
    // Controls rebuild the panel; typing in it does not touch the controls.
    controller->setSurfaceChoice(1, QStringLiteral("emdash"));
    EXPECT_TRUE(state().surfaceJsonText.startsWith("{\n  \"dash_style\": \"emdash\""));
    // A rate of 0 is left out of the JSON altogether.
    controller->setSurfaceRate(3, 0);
    EXPECT_FALSE(state().surfaceJsonText.contains("ellipsis_rate"));
}

TEST_F(VoiceProfileControllerTest, LearningOffersTheSuggestedControlsAndNeverChangesAnythingOnFailure)
{
    load();
    // Without drafts there is nothing to learn from, and the request must not even be sent.
    await(controller->learnFromRecentDrafts());
    EXPECT_EQ(lastMessage(), "No recent draft text available.");
    EXPECT_EQ(backend.count(QStringLiteral("POST"), QStringLiteral("/style/learn")), 0);

    draft(QStringLiteral("First draft."));
    draft(QStringLiteral("Second draft."));
    const VoiceProfileEditState before = state();
    struct Failure {
        FakeResponse response;
        const char* message;
    };
    // Three ways to fail: an error status, a body that is not JSON, and valid JSON with a level of
    // the wrong kind. In the last one tone is usable, but nothing may be applied.
    const Failure failures[] = {
        {FakeResponse::json(500, Json::object()), "Learn failed: Exception: Learn request failed: 500"},
        {FakeResponse::text(200, "<html>"), "Learn failed: The server sent an answer that could not be read."},
        {FakeResponse::json(200, Json::parse(R"({"suggested_controls": {"tone": 10, "emoji_level": 3}})")),
            "Learn failed: The server sent an answer that could not be read."},
    };
    for (const Failure& f : failures) {
        backend.on(QStringLiteral("POST"), QStringLiteral("/style/learn"), f.response);
        await(controller->learnFromRecentDrafts());
        EXPECT_TRUE(lastMessage().startsWith(QString::fromLatin1(f.message))) << lastMessage().toStdString();
        EXPECT_EQ(raisedFailures.last(), lastMessage()) << "raised as a failure";
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(controller->isLearning());
    }
    EXPECT_TRUE(applyTexts.isEmpty());

    applyAnswer = false;
    answerLearn(R"({"suggested_controls": {"tone": 72, "emoji_level": "HIGH"}, "sample_confidence": 0.834})");
    await(controller->learnFromRecentDrafts());
    // The answer names tone and emoji; punchiness and confidence are filled in with the page's
    // current 70%.
    EXPECT_EQ(applyTexts.back(), "Tone 72%, Punchiness 70%, Confidence 70%, Emoji heavy.");
    // Declining the controls does not make the run a failure. The samples are the two drafts, and
    // 0.834 is rounded to 83%.
    EXPECT_EQ(lastMessage(), "Style learned. Samples=2, confidence=83%.");
    EXPECT_FALSE(raisedFailures.contains(lastMessage()));
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(controller->isDirty());

    applyAnswer = true;
    await(controller->learnFromRecentDrafts());
    EXPECT_EQ(state().tone, 0.72);
    EXPECT_EQ(state().emoji, "heavy");
    EXPECT_TRUE(controller->isDirty());
    EXPECT_EQ(selected().casualFormal, 0.6); // nothing stored until saved

    const qsizetype asked = applyTexts.size();
    // No suggested_controls means no question to the user, and a confidence of 150 is capped at
    // 100%.
    answerLearn(R"({"sample_confidence": 150})");
    await(controller->learnFromRecentDrafts());
    EXPECT_EQ(applyTexts.size(), asked);
    EXPECT_EQ(lastMessage(), "Style learned. Samples=2, confidence=100%.");
    answerLearn(R"({"suggested_controls": {}})");
    await(controller->learnFromRecentDrafts());
    EXPECT_EQ(lastMessage(), "Style learned. Samples=2, confidence=0%.");
}

TEST_P(VoiceProfileDefaultTwoDeviceTest, OneProfileStaysOfTheDefaultsMadeBeforeTheFirstPullAndThePageShowsIt)
{
    const DefaultCase c = GetParam();
    // B makes its default here, before its first sync, so both devices end up with a default the
    // other does not know.
    StyleProfile onB = await(b.styleProfiles.getSelectedOrDefaultProfile());
    if (c.onB == OnB::ownProfileMadeBefore) {
        StyleProfileUpdate named = StyleProfileUpdate::keepingAllBut(onB, onB.surfaceHabits);
        named.voiceName = QStringLiteral("Bea");
        await(b.styleProfiles.updateStyleProfile(named));
    }
    load();
    const QString madeOnA = controller->profile()->id;
    // A saved edit makes A's default the user's own, and then both profiles stay.
    if (c.editedOnA) {
        controller->setVoiceName(QStringLiteral("Mine"));
        save();
    }
    if (c.aSyncsFirst) {
        syncA();
        syncB();
    } else {
        syncB();
        syncA();
    }
    // A device's delete reaches the other at the other's run after its own next one.
    for (int round = 0; round < 3; ++round) {
        syncA();
        syncB();
    }

    // The one made first stays, unless the user already made the later one their own.
    const bool aKeeps = c.onB == OnB::defaultMadeAfter || c.editedOnA;
    // For defaultMadeBefore B's default is a day older, so onB.id alone stays; for
    // defaultMadeAfter A's is the older one and madeOnA stays. An edit on A keeps both.
    const QStringList expected = c.editedOnA ? QStringList{madeOnA, onB.id} : QStringList{aKeeps ? madeOnA : onB.id};
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(ids(await(repo()->listProfiles())), sorted);
    EXPECT_EQ(ids(await(b.styleProfiles.listProfiles())), sorted);
    EXPECT_EQ(onBackend(), sorted);
    // When both stay, A keeps showing the profile its user edited.
    const QString shown = aKeeps ? madeOnA : onB.id;
    EXPECT_TRUE(waitUntil([&] { return controller->profile() && controller->profile()->id == shown; }))
        << "the page follows the selection";
    EXPECT_EQ(await(repo()->getSelectedProfileIdOrDefault()), shown);
    if (!c.editedOnA) {
        EXPECT_EQ(await(b.styleProfiles.getSelectedProfileIdOrDefault()), shown);
    }
}

// Six cases cross the three kinds of profile on B with both sync orders; the seventh adds an edit
// on A, where two profiles are expected.
INSTANTIATE_TEST_SUITE_P(Cases, VoiceProfileDefaultTwoDeviceTest,
    ::testing::Values(DefaultCase{OnB::ownProfileMadeBefore, true}, DefaultCase{OnB::ownProfileMadeBefore, false},
        DefaultCase{OnB::defaultMadeBefore, true}, DefaultCase{OnB::defaultMadeBefore, false},
        DefaultCase{OnB::defaultMadeAfter, true}, DefaultCase{OnB::defaultMadeAfter, false},
        DefaultCase{OnB::ownProfileMadeBefore, true, true}));
