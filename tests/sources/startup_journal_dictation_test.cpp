/*
 * Drives the dictation of the startup journal prompt against a scripted speech recogniser.
 * Pressing the button calls toggle(), which readies the recogniser through the bridge, starts
 * listening and waits for a confirmation; results, statuses and errors then come back as events
 * the tests emit by hand. The bridge remembers that the recogniser is ready, so a test that needs
 * a fresh start builds a new recogniser, a new bridge and a new dictation in that order. The tests
 * compare the field text, the status line, the calls the recogniser received and the console
 * lines.
 */
#include "support/platform_fakes.h"
#include "sources/startup_journal_dictation.h"

#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;
using Reply = FakeSpeechRecognizer::ListenReply;

namespace {

// The dictation of one open dialog over a scripted recogniser, a plain text standing in for
// the field, and the console lines it printed. The waits are shortened; their lengths are
// checked separately.
class DictationTest : public ::testing::Test {
protected:
    // The order of these members matters. The dictation is built last because open() needs the
    // bridge, and it is destroyed first, while the field and the console its callbacks write to
    // still exist.
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<StartupJournalSpeechBridge> bridge = StartupJournalSpeechBridge::create(recognizer);
    QString field;
    QStringList console;
    std::unique_ptr<StartupJournalDictation> dictation = open();

    std::unique_ptr<StartupJournalDictation> open()
    {
        // The dictation reads and writes the text through these two functions and holds no text
        // widget. The timings are the wait before a second initialisation and the wait for a start
        // to be confirmed.
        StartupJournalDictation::Field access{[this] { return field; }, [this](const QString& t) { field = t; }};
        return std::make_unique<StartupJournalDictation>(
            bridge, access, [this](const QString& l) { console.append(l); }, DictationTimings{10ms, 40ms});
    }

    // Waits for the whole toggle, including any retry, so the checks that follow see the final
    // state.
    void press() { await(dictation->toggle()); }
    int count(const QString& call) const { return int(recognizer->calls.count(call)); }
    void startListening()
    {
        // A failed ASSERT_TRUE ends this helper but not the test that called it.
        press();
        ASSERT_TRUE(dictation->isListening());
    }
};

} // namespace

TEST(DictationTimings, WaitsAreThePromptsOwn)
{
    const DictationTimings timings;
    EXPECT_EQ(timings.permissionSettle, 350ms);
    EXPECT_EQ(timings.listenConfirm, 900ms);
}

TEST_F(DictationTest, ResultsComposeOntoTheTextThatWasThereWhenListeningStarted)
{
    // The text is trimmed to the base "Before" when listening starts. Each result is then written
    // as the base, one space and the trimmed words.
    field = QStringLiteral("  Before  ");
    EXPECT_EQ(dictation->buttonLabel(), "Voice input");
    EXPECT_EQ(dictation->statusText(), "Tap to dictate with your voice.");
    startListening();
    EXPECT_EQ(recognizer->lastOptions, StartupJournalSpeechBridge::dictationOptions());
    EXPECT_EQ(recognizer->lastOptions->mode, SpeechListenMode::dictation);
    EXPECT_TRUE(recognizer->lastOptions->partialResults);
    EXPECT_EQ(dictation->buttonLabel(), "Stop");
    EXPECT_EQ(dictation->statusText(), QString::fromUtf8("Listening — speak naturally."));

    // A partial result replaces the partial before it: "p2 words" takes the place of "p1". A final
    // result joins the base, so "p3" follows "Before final one". An empty partial leaves the base
    // alone, without a trailing space.
    const std::vector<std::tuple<QString, bool, QString>> steps = {
        {"p1", false, "Before p1"},
        {"  p2 words ", false, "Before p2 words"},
        {"final one", true, "Before final one"},
        {"p3", false, "Before final one p3"},
        {"", false, "Before final one"},
    };
    for (const auto& [words, isFinal, expected] : steps) {
        SCOPED_TRACE(words.toStdString());
        recognizer->emitResult(words, isFinal);
        EXPECT_EQ(field, expected);
    }
    // Typing while listening is replaced by the next result.
    field = QStringLiteral("Before final one typed");
    recognizer->emitResult(QStringLiteral("p4"));
    EXPECT_EQ(field, "Before final one p4");

    // Stop keeps the text; a final result may still arrive.
    press();
    // The button sends "stop" and not "cancel", which leaves room for one more final result.
    EXPECT_EQ(count("stop"), 1);
    EXPECT_FALSE(dictation->isListening());
    EXPECT_EQ(dictation->statusText(), "Tap to dictate with your voice.");
    // "p4" was only a partial and never joined the base, so the last words follow "Before final
    // one".
    recognizer->emitResult(QStringLiteral("last"), true);
    EXPECT_EQ(field, "Before final one last");
}

TEST_F(DictationTest, AnEmptyFieldTakesTheWordsAlone)
{
    // A field of spaces gives an empty base, and then no joining space is put before the words.
    field = QStringLiteral("   ");
    startListening();
    recognizer->emitResult(QStringLiteral("hello there"));
    EXPECT_EQ(field, "hello there");
    // The words above were a partial result, and only final ones move the base.
    EXPECT_TRUE(dictation->dictationBase().isEmpty());
}

TEST_F(DictationTest, TheRecogniserIsInitialisedOnceAndReused)
{
    // Start, stop and start again: the second start finds the bridge ready and skips the
    // initialisation.
    startListening();
    press();
    startListening();
    EXPECT_EQ(count("initialize"), 1);
    EXPECT_TRUE(bridge->isReady());

    // A later dialog on the same bridge reuses it.
    dictation = open();
    // open() builds the new dictation before the assignment destroys the old one, so both share
    // the bridge for a moment. This press starts listening and the next one stops it.
    press();
    press();
    EXPECT_EQ(count("initialize"), 1);
}

TEST_F(DictationTest, FailingReadinessExplainsItselfByPermission)
{
    struct Case {
        const char* name;
        bool permission;
        bool permissionThrows;
        int initializeCalls;
        const char* message;
        const char* line;
    };
    // With permission granted the initialisation is tried a second time, which makes two calls.
    // Without it one call is enough, and the message points to System Settings. A permission query
    // that throws counts as refused, even though the recogniser's own flag is true in that case.
    const Case cases[] = {
        {"granted", true, false, 2, "Voice input is unavailable on this device.",
            "startup_journal.initialize_failed permission=true"},
        {"refused", false, false, 1, "Enable Microphone and Speech Recognition in System Settings.",
            "startup_journal.initialize_failed permission=false"},
        {"query fails", true, true, 1, "Enable Microphone and Speech Recognition in System Settings.",
            "startup_journal.initialize_failed permission=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recogniser and bridge for each case, so that neither call counts nor readiness
        // carry over.
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->initializeAnswer = false;
        recognizer->permission = c.permission;
        recognizer->permissionThrows = c.permissionThrows;
        bridge = StartupJournalSpeechBridge::create(recognizer);
        console.clear();
        dictation = open();
        field = QStringLiteral("typed");

        press();
        EXPECT_EQ(count("initialize"), c.initializeCalls);
        // Without a ready recogniser, listening is not even attempted.
        EXPECT_EQ(count("listen"), 0);
        EXPECT_FALSE(dictation->isListening());
        EXPECT_FALSE(dictation->isStarting());
        EXPECT_EQ(dictation->message(), QString::fromLatin1(c.message));
        EXPECT_EQ(dictation->statusText(), QString::fromLatin1(c.message));
        EXPECT_TRUE(dictation->statusIsError());
        // Looks for the line among others, because the throwing case prints one more.
        EXPECT_TRUE(console.contains(QString::fromLatin1(c.line)));
        EXPECT_EQ(field, "typed");
    }
    // The console is cleared at the start of each case, so it still holds the lines of "query
    // fails". The failed query is reported before the failed initialisation.
    EXPECT_TRUE(
        console.first().startsWith("startup_journal.permission_check_failed error=permission query failed stack="));
}

TEST_F(DictationTest, ASecondInitialisationAfterThePermissionSettlesCanSucceed)
{
    // The answers are used up in order: the first initialisation fails, the second succeeds, and
    // no message is left behind.
    recognizer->initializeAnswers = {false, true};
    startListening();
    EXPECT_EQ(count("initialize"), 2);
    EXPECT_EQ(dictation->message(), std::nullopt);
}

TEST_F(DictationTest, UnconfirmedStartsRetryOnceWithPermission)
{
    struct Case {
        const char* name;
        std::deque<Reply> replies;
        bool permission;
        bool listening;
        int listenCalls;
        QStringList lines;
    };
    // A start counts once the recogniser confirms it, or if it turns out to be listening after the
    // wait although it reported nothing. Otherwise one retry follows, and only with permission:
    // the refused case stops after one listen call. The message is the same for both, unlike the
    // one for a start that throws.
    const Case cases[] = {
        {"never confirmed, granted", {Reply::silentIdle, Reply::silentIdle}, true, false, 2,
            {"startup_journal.start_failed permission=true", "startup_journal.start_retry_failed"}},
        {"never confirmed, refused", {Reply::silentIdle}, false, false, 1,
            {"startup_journal.start_failed permission=false"}},
        {"refused by status", {Reply::reportNotListening, Reply::reportNotListening}, true, false, 2,
            {"startup_journal.start_failed permission=true", "startup_journal.start_retry_failed"}},
        {"second attempt confirmed", {Reply::silentIdle, Reply::confirm}, true, true, 2,
            {"startup_journal.start_failed permission=true"}},
        {"silent but listening", {Reply::silentListening}, true, true, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->listenReplies = c.replies;
        recognizer->permission = c.permission;
        bridge = StartupJournalSpeechBridge::create(recognizer);
        console.clear();
        dictation = open();

        press();
        EXPECT_EQ(dictation->isListening(), c.listening);
        EXPECT_EQ(count("listen"), c.listenCalls);
        // Compares the whole console, so an extra line or a wrong order fails too.
        EXPECT_EQ(console, c.lines);
        if (c.listening)
            EXPECT_EQ(dictation->message(), std::nullopt);
        else
            EXPECT_EQ(dictation->message(), QStringLiteral("Voice input could not start. Try again."));
    }
}

TEST_F(DictationTest, AFailingStartIsReportedByPermission)
{
    struct Case {
        const char* name;
        Reply reply;
        bool permission;
        const char* message;
        const char* line;
    };
    // A start that throws is not retried, even with permission, so each case has one listen call.
    // Permission picks the message: granted asks the user to try again, refused points to System
    // Settings. The two kinds of exception differ only in the console line.
    const Case cases[] = {
        {"listen failed, granted", Reply::failListen, true, "Voice input could not start. Try again.",
            "startup_journal.listen_failed permission=true message=error_listen_failed details=busy stack="},
        {"listen failed, refused", Reply::failListen, false,
            "Enable Microphone and Speech Recognition in System Settings.",
            "startup_journal.listen_failed permission=false message=error_listen_failed details=busy stack="},
        {"other failure", Reply::throwOther, false, "Enable Microphone and Speech Recognition in System Settings.",
            "startup_journal.listen_exception permission=false error=microphone busy stack="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->listenReply = c.reply;
        recognizer->permission = c.permission;
        bridge = StartupJournalSpeechBridge::create(recognizer);
        console.clear();
        dictation = open();
        field = QStringLiteral("kept");

        press();
        EXPECT_EQ(count("listen"), 1);
        EXPECT_FALSE(dictation->isListening());
        EXPECT_FALSE(dictation->isStarting());
        EXPECT_EQ(dictation->message(), QString::fromLatin1(c.message));
        EXPECT_EQ(console, QStringList{QString::fromLatin1(c.line)});
        EXPECT_EQ(field, "kept");
    }
}

TEST_F(DictationTest, RecogniserErrorsBecomeFriendlyMessages)
{
    struct Case {
        QString error;
        QString shown;
    };
    // Matching ignores letter case and the spaces around the code, as " ERROR_LISTEN_FAILED "
    // shows. Blank text gets a general message, and an unknown code comes back unchanged, with its
    // spaces.
    const Case cases[] = {
        {"", "Dictation failed."},
        {"   ", "Dictation failed."},
        {"error_permission", "Enable Microphone and Speech Recognition in System Settings."},
        {"Access DENIED", "Enable Microphone and Speech Recognition in System Settings."},
        {" ERROR_LISTEN_FAILED ", "Voice input could not start. Try again."},
        {"error_speech_recognizer_disabled", "Voice input could not start. Try again."},
        {" error_no_match ", " error_no_match "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        EXPECT_EQ(StartupJournalDictation::friendlyErrorMessage(c.error), c.shown);
    }

    startListening();
    // An error ends the listening state by itself, without a stop from the user.
    recognizer->emitError(QStringLiteral("error_network"), true);
    EXPECT_FALSE(dictation->isListening());
    EXPECT_EQ(dictation->message(), QStringLiteral("error_network"));
    EXPECT_EQ(console.last(), "startup_journal.speech_error message=error_network permanent=true");

    // The next press clears the message and starts again.
    press();
    EXPECT_TRUE(dictation->isListening());
    EXPECT_EQ(dictation->message(), std::nullopt);
}

TEST_F(DictationTest, AnErrorWhileStartingEndsTheAttemptAtOnce)
{
    // This reply keeps the start waiting for its confirmation, and the refused permission rules
    // out a second attempt.
    recognizer->listenReply = Reply::silentIdle;
    recognizer->permission = false;
    // Not awaited yet: the call runs up to its first wait and returns, which leaves a gap in which
    // the error can arrive.
    auto start = dictation->toggle();
    EXPECT_TRUE(dictation->isStarting());
    recognizer->emitError(QStringLiteral("error_audio"));
    await(std::move(start));
    EXPECT_FALSE(dictation->isStarting());
    // The start's own outcome comes last.
    EXPECT_EQ(dictation->message(), QStringLiteral("Voice input could not start. Try again."));
}

TEST_F(DictationTest, StatusesDriveListeningInAnyState)
{
    // The recogniser's own reports decide the state. "done" and "notListening" both end it, and
    // "LISTENING" turns it on again without a press and in any letter case.
    startListening();
    recognizer->emitStatus(QStringLiteral("notListening"));
    EXPECT_FALSE(dictation->isListening());
    recognizer->emitStatus(QStringLiteral("done"));
    EXPECT_FALSE(dictation->isListening());
    recognizer->emitStatus(QStringLiteral("LISTENING"));
    EXPECT_TRUE(dictation->isListening());
}

TEST_F(DictationTest, ClosingCancelsAndLaterEventsAreDropped)
{
    field = QStringLiteral("draft");
    startListening();
    // Destroying the dictation is what closing the dialog does here. The field and the console
    // outlive it, so a late write would show up in the checks below.
    dictation.reset();
    EXPECT_EQ(count("cancel"), 1);
    recognizer->emitResult(QStringLiteral("too late"), true);
    recognizer->emitError(QStringLiteral("error_late"));
    EXPECT_EQ(field, "draft");
    EXPECT_TRUE(console.isEmpty());
}

TEST_F(DictationTest, ClosingDuringAStartEndsItQuietly)
{
    recognizer->listenReply = Reply::silentIdle;
    // The start is still waiting when its dictation is destroyed. The task must still finish,
    // without printing a failed start.
    auto start = dictation->toggle();
    dictation.reset();
    await(std::move(start));
    EXPECT_EQ(count("cancel"), 1);
    EXPECT_TRUE(console.isEmpty());
}

TEST(UnavailableSpeech, ThisPlatformSaysVoiceInputIsUnavailable)
{
    auto bridge = StartupJournalSpeechBridge::create(std::make_shared<UnavailableSpeechRecognizer>());
    QStringList console;
    // The field functions do nothing, as no result is expected.
    StartupJournalDictation dictation(
        bridge, {[] { return QString(); }, [](const QString&) {}}, [&](const QString& l) { console.append(l); },
        DictationTimings{1ms, 1ms});
    await(dictation.toggle());
    EXPECT_FALSE(dictation.isListening());
    EXPECT_EQ(dictation.message(), QStringLiteral("Voice input is unavailable on this device."));
    // This recogniser reports permission as given, so the message speaks of the device and not of
    // System Settings.
    EXPECT_EQ(console, QStringList{"startup_journal.initialize_failed permission=true"});
    EXPECT_FALSE(bridge->isReady());
}
