/*
 * Runs the Humanize page inside the app frame and checks what a run leaves on screen, in the
 * request and in the database. A run goes from the input pane through the controller to the
 * backend or the local engine, then to the output pane, and last into one draft, one variant and
 * one publish log. The message that the result was saved tells the tests that the rows are
 * written, so they wait for it before reading them. Expected local texts come from calling the
 * engine directly with the same options.
 */
#include "support/data_container_fixture.h"
#include "support/fake_backend.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"

#include "config/app_providers.h"
#include "core/transient_message_host.h"
#include "data/db/database_providers.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/variants_table.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "frame/views/kestrum_shell_screen.h"
#include "platform/clipboard.h"
#include "platform/secure_storage.h"
#include "writing/humanization_engine.h"
#include "writing/humanize_controller.h"
#include "writing/views/humanize_input_pane.h"
#include "writing/views/humanize_output_pane.h"
#include "writing/views/humanize_screen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Has no blanks at either end, so a test can add some around it and still expect the same result.
const QString kInput = QStringLiteral("In conclusion, we do not utilize the robust plan. It is important to note that "
                                      "their team is probably right.");

// A snapshot of the three tables that one save writes to.
struct SavedRows {
    std::vector<Draft> drafts;
    std::vector<Variant> variants;
    std::vector<PublishLog> logs;
};

// The Humanize page on its route in a real offscreen window, over the app's database file, with the
// backend faked on loopback and a signed-in session.
class HumanizeScreenTest : public ::testing::Test {
protected:
    FakeBackend backend;
    std::shared_ptr<MemorySecureStorage> keychain = std::make_shared<MemorySecureStorage>();
    // Handed to the frame in place of the usual host, so the tests can read each message the page
    // shows.
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> frame;

    void SetUp() override
    {
        // The token is stored before the frame is built, so the app starts out signed in. The
        // backend is told to accept the same one.
        await(keychain->write(QStringLiteral("api_auth.access_token"), QStringLiteral("tok")));
        backend.setValidToken(QStringLiteral("tok"));
        frame = std::make_unique<FrameFixture>(QSize{1400, 900},
            std::vector<Override>{
                apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
                rawHttpClientProvider.overrideWithValue(std::make_shared<NetworkLoggingClient>(
                    std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>())),
                secureStorageProvider.overrideWithValue(std::static_pointer_cast<SecureStorage>(keychain)),
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            });
        frame->go(QStringLiteral("/humanize"));
    }
    // The frame goes first, while the backend, keychain and message host that its providers use
    // are still alive.
    void TearDown() override { frame.reset(); }

    // Looked up afresh on each call, because navigation replaces the page. Gives null when the
    // current route is not in the shell or shows another page.
    HumanizeScreen* page() const
    {
        auto* shell = frame->current<KestrumShellScreen>();
        return shell ? qobject_cast<HumanizeScreen*>(shell->pageContent()) : nullptr;
    }
    // This accessor and the next dereference page() unchecked, so the Humanize route has to be
    // current.
    HumanizeInputPane* input() const { return page()->inputPane(); }
    HumanizeOutputPane* output() const { return page()->outputPane(); }

    // Fills both fields, so a model left from an earlier run is overwritten even when none is
    // given. It returns right after the click, and callers wait for a message to know that the run
    // has ended.
    void run(const QString& text, const QString& model = {})
    {
        input()->inputEditor()->setPlainText(text);
        input()->modelEditor()->setText(model);
        QTest::mouseClick(input()->runButton(), Qt::LeftButton);
    }

    // Any recorded message counts, however old. Before a second run the list has to be cleared, or
    // the wait ends at once on the message of the first.
    bool waitForMessage(const QString& text)
    {
        return waitUntil([&] { return messages->texts().contains(text); });
    }

    // Reads through the frame's own database provider and asks for no order, so with several rows
    // a caller should search rather than index.
    SavedRows rows()
    {
        auto db = frame->ref->read(appDatabaseProvider);
        return {await(db->select<Draft>()), await(db->select<Variant>()), await(db->select<PublishLog>())};
    }

    QStringList chips() const
    {
        QStringList out;
        for (auto* chip : output()->chips())
            out.append(chip->text());
        return out;
    }

    // Uses default options, so it predicts the page's output only while the option controls
    // relevant to the text have not been changed.
    static HumanizationResult localResult(const QString& text)
    {
        return HumanizationEngine().humanize(text, HumanizationOptions{});
    }
};

} // namespace

TEST_F(HumanizeScreenTest, WithTheBackendOffTheLocalResultIsShownAndSaved)
{
    // Fatal on purpose, since the accessors below would dereference null.
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(input()->inputEditor()->objectName(), QStringLiteral("humanize-input"));
    EXPECT_EQ(input()->runButton()->objectName(), QStringLiteral("humanize-run"));
    EXPECT_EQ(output()->outputText()->objectName(), QStringLiteral("humanize-output"));
    EXPECT_EQ(output()->outputText()->text(), QStringLiteral("Humanized output appears here."));
    EXPECT_FALSE(output()->copyButton()->isEnabled());

    // The backend is switched on at the start, so one click turns it off, and the model field is
    // disabled with it.
    input()->backendSwitch()->click();
    EXPECT_FALSE(input()->modelEditor()->isEnabled());
    // The added blanks and line break must not matter: the expected result is computed from the
    // bare input.
    run(QStringLiteral("  ") + kInput + QStringLiteral("\n"));

    const HumanizationResult expected = localResult(kInput);
    // Read without a wait, as the local result is on screen as soon as the click returns. Only the
    // save takes longer.
    EXPECT_EQ(output()->outputText()->text(), expected.text);
    EXPECT_TRUE(chips().contains(QStringLiteral("Mode Local")));
    EXPECT_EQ(output()->traceLines(), expected.trace);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Humanized result saved to history")));
    EXPECT_EQ(backend.count(QStringLiteral("POST"), QStringLiteral("/humanize")), 0);

    const SavedRows saved = rows();
    ASSERT_EQ(saved.drafts.size(), 1u);
    ASSERT_EQ(saved.variants.size(), 1u);
    ASSERT_EQ(saved.logs.size(), 1u);
    const Draft& draft = saved.drafts.front();
    // The draft holds the rewritten text, not what was typed.
    EXPECT_EQ(draft.canonicalMarkdown, expected.text);
    EXPECT_EQ(draft.contentType, QStringLiteral("general_post"));
    EXPECT_EQ(draft.intent, QStringLiteral("how_to"));
    EXPECT_EQ(draft.postId, std::nullopt);
    const Variant& variant = saved.variants.front();
    // The rows form a chain: the variant points to the draft and the log below points to the
    // variant, while neither draft nor log names a post.
    EXPECT_EQ(std::tuple(variant.draftId, variant.platform, variant.body),
        std::tuple(draft.id, QStringLiteral("humanize"), expected.text));
    const PublishLog& log = saved.logs.front();
    EXPECT_EQ(std::tuple(log.mode, log.platform, log.status, log.variantId, log.postId),
        std::tuple(QStringLiteral("local"), QStringLiteral("humanize"), QStringLiteral("draft"),
            std::optional<QString>(variant.id), std::optional<QString>()));
}

TEST_F(HumanizeScreenTest, BackendAnswersDecideModeTraceAndLog)
{
    struct Case {
        const char* name;
        Json answer;
        QString model;
        QStringList chipsShown;
        QStringList traceHead;
        QString mode;
    };
    // In the first case 12.6 is rounded to 13 and the new text has four words, hence "13 -> 4". In
    // the second the count is not a number, so the page falls back on its own count of the input.
    const Case cases[] = {
        {"llm",
            {{"text", " Rewritten by the model. "}, {"llm_used", true}, {"model", "gpt-x"},
                {"techniques", {"contractions"}}, {"original_word_count", 12.6}},
            QStringLiteral("  gpt-x "),
            {QStringLiteral("Words 13 -> 4"), QStringLiteral("Mode LLM"), QStringLiteral("Model gpt-x")},
            {QStringLiteral("Backend LLM rewrite"), QStringLiteral("Model: gpt-x"),
                QStringLiteral("Technique: contractions")},
            QStringLiteral("llm")},
        {"backend fallback",
            {{"text", "Plain rewrite."}, {"llm_used", false}, {"fallback_reason", "quota"},
                {"original_word_count", "x"}},
            QStringLiteral("   "), {QStringLiteral("Mode Local")},
            {QStringLiteral("Backend local fallback"), QStringLiteral("Fallback: quota")}, QStringLiteral("local")},
    };
    // Needed for the second case, where the answer brings no usable word count.
    const int localWords = HumanizationEngine::wordCount(kInput);
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on(QStringLiteral("POST"), QStringLiteral("/humanize"), FakeResponse::json(200, c.answer));
        // Removes the saved message of the previous round, which would otherwise satisfy the wait
        // below.
        messages->messages.clear();
        run(kInput, c.model);
        ASSERT_TRUE(waitForMessage(QStringLiteral("Humanized result saved to history")));
        ++runs;

        // The answer's text is expected without its outer blanks.
        const QString text = QString::fromStdString(c.answer["text"].get<std::string>()).trimmed();
        EXPECT_EQ(output()->outputText()->text(), text);
        for (const QString& chip : c.chipsShown)
            EXPECT_TRUE(chips().contains(chip)) << chip.toStdString() << " in " << chips().join(", ").toStdString();
        if (c.mode == u"local") {
            EXPECT_TRUE(chips().contains(QStringLiteral("Words %1 -> 2").arg(localWords)));
            // Joining the chips lets one check cover them all: without a model there is no chip
            // for it.
            EXPECT_FALSE(chips().join(u'|').contains(QStringLiteral("Model")));
        }
        // Only the first lines are compared, so the trace may go on after them.
        EXPECT_EQ(output()->traceLines().mid(0, c.traceHead.size()), c.traceHead);

        const auto sent = backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/humanize")).back().json();
        EXPECT_EQ(sent["text"], Json(kInput.toStdString()));
        EXPECT_EQ(sent["emotion"], Json("warm"));
        // A blank model is left out of the request rather than sent empty, and a given one is sent
        // trimmed.
        EXPECT_EQ(sent.contains("model"), !c.model.trimmed().isEmpty());
        if (sent.contains("model")) {
            EXPECT_EQ(sent["model"], Json("gpt-x"));
        }
        EXPECT_TRUE(sent["style_profile"].is_object());

        const SavedRows saved = rows();
        // Earlier rows stay, so after each run every table holds as many rows as there were runs.
        ASSERT_EQ(saved.logs.size(), std::size_t(runs));
        EXPECT_EQ(saved.drafts.size(), std::size_t(runs));
        EXPECT_EQ(saved.variants.size(), std::size_t(runs));
        // Searched by mode because the order of the rows is not fixed; the two cases use different
        // modes.
        const auto log =
            std::find_if(saved.logs.begin(), saved.logs.end(), [&](const PublishLog& l) { return l.mode == c.mode; });
        EXPECT_NE(log, saved.logs.end());
    }
    EXPECT_EQ(backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/humanize")).front().bearerToken(),
        QStringLiteral("tok"));
}

TEST_F(HumanizeScreenTest, AFailedBackendAttemptFallsBackToTheLocalResult)
{
    struct Case {
        const char* name;
        FakeResponse response;
        QString errorStart;
    };
    // A 200 answer can fail too: blank text, text of another type or a bad techniques list is
    // treated like a refused or dropped request. The list case shows that one unreadable field
    // rejects the answer even though its text is usable.
    const Case cases[] = {
        {"refused", FakeResponse::json(503, {{"detail", "busy"}}), QStringLiteral("ApiAuthException(503")},
        {"blank text", FakeResponse::json(200, {{"text", "   "}, {"llm_used", true}}),
            QStringLiteral("Bad state: Backend returned empty humanized text")},
        {"text of another kind", FakeResponse::json(200, {{"text", 5}}),
            QStringLiteral("The server sent an answer that could not be read.")},
        {"techniques not a list", FakeResponse::json(200, {{"text", "ok"}, {"techniques", "x"}}),
            QStringLiteral("The server sent an answer that could not be read.")},
        {"not JSON", FakeResponse::text(200, "<html>Bad gateway</html>", "text/html"),
            QStringLiteral("The server sent an answer that could not be read.")},
        {"dropped", FakeResponse::dropped(), QStringLiteral("Could not reach the server. Check your connection.")},
    };
    // Computed once, since every case has to end in the same local text.
    const HumanizationResult local = localResult(kInput);
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on(QStringLiteral("POST"), QStringLiteral("/humanize"), c.response);
        messages->messages.clear();
        run(kInput);
        ASSERT_TRUE(waitForMessage(QStringLiteral("Humanized result saved to history")));
        ++runs;

        EXPECT_EQ(output()->outputText()->text(), local.text);
        EXPECT_TRUE(chips().contains(QStringLiteral("Mode Local")));
        const QStringList trace = output()->traceLines();
        ASSERT_GE(trace.size(), 2);
        // Only the start of the error is compared, so details after it are left open.
        EXPECT_TRUE(trace.at(0).startsWith(QStringLiteral("Backend unavailable: ") + c.errorStart))
            << trace.at(0).toStdString();
        EXPECT_EQ(trace.at(1), QStringLiteral("Local fallback applied"));
        // After the two lines about the backend the trace is exactly that of a purely local run.
        EXPECT_EQ(trace.mid(2), local.trace);
        EXPECT_TRUE(input()->runButton()->isEnabled());
        // "Backend unavailable: " is 21 characters long, so the remainder is the bare reason as
        // the controller keeps it.
        EXPECT_EQ(page()->controller()->result()->fallbackReason, trace.at(0).mid(21));

        const SavedRows saved = rows();
        // A failed backend attempt still leaves one saved row per run, logged as local.
        EXPECT_EQ(saved.logs.size(), std::size_t(runs));
        EXPECT_TRUE(std::all_of(saved.logs.begin(), saved.logs.end(),
            [](const PublishLog& l) { return l.mode == u"local" && l.status == u"draft"; }));
    }
}

TEST_F(HumanizeScreenTest, ClosingThePageDuringTheRequestShowsAndSavesNothing)
{
    // The answer is held back for 300 ms, so that the page can be closed while the request is
    // still open.
    backend.on(QStringLiteral("POST"), QStringLiteral("/humanize"),
        FakeResponse::json(200, {{"text", "late"}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(300)));
    // The run button's action, held here so that the test can wait for its end after the page is gone.
    auto pending = page()->controller()->humanize(kInput, QString());
    // Waits until the request has arrived, otherwise the page might close before anything was
    // sent.
    ASSERT_TRUE(waitUntil([&] { return backend.count(QStringLiteral("POST"), QStringLiteral("/humanize")) == 1; }));
    EXPECT_TRUE(page()->controller()->isBusy());
    EXPECT_FALSE(input()->runButton()->isEnabled());
    EXPECT_EQ(input()->runButton()->text(), QStringLiteral("Humanizing..."));
    EXPECT_FALSE(input()->backendSwitch()->isEnabled());
    EXPECT_FALSE(input()->modelEditor()->isEnabled());

    // This pointer turns null when the page is deleted, which shows that leaving the route
    // destroys it at once.
    QPointer<HumanizeScreen> closed(page());
    frame->go(QStringLiteral("/queue"));
    EXPECT_TRUE(closed.isNull());
    // The task has to run to its end although the page that it reports to is gone.
    await(std::move(pending));
    // Lets late events run first, because the checks below are about things that must not happen.
    FrameFixture::settle();
    const SavedRows saved = rows();
    EXPECT_TRUE(saved.drafts.empty());
    EXPECT_TRUE(saved.logs.empty());
    EXPECT_TRUE(messages->texts().isEmpty());
}

TEST_F(HumanizeScreenTest, EmptyInputOnlyAsksForText)
{
    run(QStringLiteral(" \n\t "));
    ASSERT_TRUE(waitForMessage(QStringLiteral("Add text to humanize")));
    // Gives a wrongly started run the chance to show up before its absence is checked.
    FrameFixture::settle();
    // Compares the full list, so an additional message about saving would fail here.
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("Add text to humanize")});
    EXPECT_FALSE(page()->controller()->result().has_value());
    EXPECT_EQ(backend.count(QStringLiteral("POST"), QStringLiteral("/humanize")), 0);
    EXPECT_TRUE(rows().drafts.empty());
}

TEST_F(HumanizeScreenTest, AFailedSaveKeepsTheResultAndSaysWhy)
{
    auto db = frame->ref->read(appDatabaseProvider);
    // The trigger refuses inserts into publish_logs alone, so the draft and the variant can still
    // be written.
    await(db->customStatement(QStringLiteral(
        "CREATE TRIGGER refuse_logs BEFORE INSERT ON publish_logs BEGIN SELECT RAISE(ABORT, 'log store full'); END")));
    input()->backendSwitch()->click();
    run(kInput);
    // Waits on the beginning only; if the reason differs, the comparison below then prints it in
    // full.
    ASSERT_TRUE(waitUntil([&] {
        return !messages->texts().isEmpty() &&
            messages->texts().back().startsWith(QStringLiteral("Humanized, but save failed: "));
    }));
    // The reason is a plain sentence for the user and does not contain the text raised by the
    // trigger.
    EXPECT_EQ(messages->texts().back(),
        QStringLiteral("Humanized, but save failed: The change does not fit the data already stored."));
    EXPECT_EQ(output()->outputText()->text(), localResult(kInput).text);
    const SavedRows saved = rows();
    // The draft and variant survive the failed log: the save is not undone as a whole.
    EXPECT_EQ(saved.drafts.size(), 1u);
    EXPECT_EQ(saved.variants.size(), 1u);
    EXPECT_TRUE(saved.logs.empty());
}

TEST_F(HumanizeScreenTest, CopyUseAsInputAndClear)
{
    input()->backendSwitch()->click();
    // Turns emoji off, so the plain localResult helper would not describe this run.
    input()->cuesSwitch()->click();
    run(kInput);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Humanized result saved to history")));
    const QString first = output()->outputText()->text();

    QTest::mouseClick(output()->copyButton(), Qt::LeftButton);
    // The text is read back from the clipboard plugin that the frame's providers supply.
    EXPECT_EQ(requirePlatformPlugin<Clipboard>(*frame->ref).text(), first);
    EXPECT_TRUE(messages->texts().contains(QStringLiteral("Humanized text copied")));

    QTest::mouseClick(output()->useAsInputButton(), Qt::LeftButton);
    EXPECT_EQ(input()->inputEditor()->toPlainText(), first);
    // The cursor ends up behind the last character, ready for more typing.
    EXPECT_EQ(input()->inputEditor()->textCursor().position(), first.size());
    // Moving the text to the input leaves the output in place.
    EXPECT_EQ(output()->outputText()->text(), first);

    // The first run's saved message is still recorded and would end the next wait too early.
    messages->messages.clear();
    QTest::mouseClick(input()->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Humanized result saved to history")));
    // Mirrors the page's state after the click on the cues switch; the other options keep their
    // defaults.
    HumanizationOptions options;
    options.useEmoji = false;
    EXPECT_EQ(output()->outputText()->text(), HumanizationEngine().humanize(first, options).text);

    QTest::mouseClick(page()->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(input()->inputEditor()->toPlainText().isEmpty());
    EXPECT_FALSE(page()->controller()->result().has_value());
    EXPECT_EQ(output()->outputText()->text(), QStringLiteral("Humanized output appears here."));
    // Clearing removes the texts and the result but keeps the settings: backend and emoji both
    // stay off.
    EXPECT_FALSE(page()->controller()->useBackend());
    EXPECT_FALSE(page()->controller()->options().useEmoji);
}

TEST_F(HumanizeScreenTest, PanesStackBelowNineHundredEightyPixels)
{
    // 980 and 979 lie on either side of the limit, and 1200 after 979 checks that stacked panes go
    // back side by side.
    for (const int width : {980, 979, 1200, 700}) {
        SCOPED_TRACE(width);
        // The page is narrower than the window by whatever the frame takes up, so the window
        // changes by the difference the page needs. If the window were 1400 and the page 1150, a
        // wanted 980 would give 1400 + 980 - 1150 = 1230.
        frame->resizeContent(frame->window.width() + width - page()->width(), 900);
        ASSERT_EQ(page()->width(), width);
        const bool wide = width >= 980;
        EXPECT_EQ(page()->panesSideBySide(), wide);
        const QRect in = input()->geometry();
        const QRect out = output()->geometry();
        if (wide) {
            EXPECT_EQ(in.top(), out.top());
            // The right edge of a QRect is its last pixel inside, so a strict comparison means
            // that the panes do not overlap. The same holds for the bottom edge below.
            EXPECT_LT(in.right(), out.left());
        } else {
            EXPECT_EQ(in.left(), out.left());
            EXPECT_LT(in.bottom(), out.top());
        }
    }
}

TEST_F(HumanizeScreenTest, OptionControlsChangeOneValueEachAndReachTheRequest)
{
    backend.on(QStringLiteral("POST"), QStringLiteral("/humanize"), FakeResponse::json(200, {{"text", "ok"}}));
    EXPECT_EQ(input()->strengthValue()->text(), QStringLiteral("0.7"));
    input()->strengthSlider()->setValue(100);
    EXPECT_EQ(input()->strengthValue()->text(), QStringLiteral("1.0"));
    // The slider counts in hundredths and the option is rounded to tenths: 23 becomes 0.2, and 100
    // above shows as "1.0".
    input()->strengthSlider()->setValue(23);
    EXPECT_EQ(page()->controller()->options().strength, 0.2);
    QTest::mouseClick(input()->emotionSegments().at(2), Qt::LeftButton);
    // This switch and the next start on, so one click turns each off.
    input()->cuesSwitch()->click();
    input()->typosSwitch()->click();
    // Comparing the whole struct also shows that the option nobody touched kept its value.
    EXPECT_EQ(
        page()->controller()->options(), (HumanizationOptions{0.2, false, true, false, HumanizeEmotion::excited}));
    EXPECT_TRUE(input()->emotionSegments().at(2)->isChecked());

    run(kInput);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Humanized result saved to history")));
    // The same values have to arrive in the request, which proves that the run uses the
    // controller's current options and not the defaults.
    const Json sent = backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/humanize")).back().json();
    EXPECT_EQ(sent["humanize_strength"], Json(0.2));
    EXPECT_EQ(sent["emotion"], Json("excited"));
    EXPECT_EQ(sent["allow_spelling_errors"], Json(false));
    EXPECT_EQ(sent["use_discourse_markers"], Json(true));
    EXPECT_EQ(sent["use_emoji"], Json(false));
    EXPECT_EQ(page()->findChild<QToolButton*>(QStringLiteral("HumanizeClear"))->toolTip(), QStringLiteral("Clear"));
}
