/*
 * Sends method calls through a local messenger to the file reveal channel of a main window, and
 * checks both the answer and the paths that a recording file manager was asked to select. A
 * well-formed call succeeds with true or false, a bad path argument is an error, and an unknown
 * method is not implemented. The later tests cover what else the window brings with it: the
 * channel's lifetime, the order in which plugins register, and the application settings.
 */
#include "support/platform_fakes.h"
#include "host/main_window.h"
#include "host/platform_plugins.h"
#include "platform/date_time_pickers.h"
#include "platform/file_manager_reveal.h"
#include "platform/file_reveal_channel.h"
#include "platform/link_opener.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/rating_prompt.h"
#include "platform/speech_recognition.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

class FileRevealChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto fm = std::make_unique<RecordingFileManagerReveal>();
        // The window takes ownership below; this plain pointer stays usable only as long as the
        // window lives.
        fileManager = fm.get();
        window = std::make_unique<MainWindow>(plugins, messenger, std::move(fm));
    }

    // The file is closed when f goes out of scope, so it is complete on disk before its path is
    // used.
    QString makeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
        return path;
    }

    // The callback writes to locals, so the answer has to arrive before send() returns. The
    // counter catches a missing or a doubled answer, and a missing one becomes a "no_answer" error
    // so that the caller's comparison still has a result to work with.
    MethodResult call(const QString& method, const QVariantMap& arguments)
    {
        std::optional<MethodResult> answer;
        int answers = 0;
        messenger.send(kFileRevealChannelName, MethodCall{method, arguments}, [&](MethodResult r) {
            answer = r;
            ++answers;
        });
        EXPECT_EQ(answers, 1) << "exactly one synchronous answer";
        return answer.value_or(MethodResult::error("no_answer", "no answer"));
    }

    QTemporaryDir dir;
    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    RecordingFileManagerReveal* fileManager = nullptr;
    // Declared last and so destroyed first, while the registry and messenger it was built with
    // still exist.
    std::unique_ptr<MainWindow> window;
};

TEST_F(FileRevealChannel, ExistingFileIsSelectedAndAnswersTrue)
{
    const QString path = makeFile("cover.png");
    EXPECT_EQ(call("revealInFinder", {{"path", path}}), MethodResult::success(true));
    EXPECT_EQ(fileManager->selected, QStringList{path});
}

TEST_F(FileRevealChannel, TrailingBlankIsPartOfTheName)
{
    const QString path = makeFile("cover.png ");
    EXPECT_EQ(call("revealInFinder", {{"path", path}}), MethodResult::success(true));
    EXPECT_EQ(fileManager->selected, QStringList{path}) << "the path is used as given, not trimmed";
}

TEST_F(FileRevealChannel, DeletedFileAnswersFalseAndShowsNothing)
{
    const QString path = makeFile("gone.png");
    // Created and then removed, so that the path is well formed and only the file is absent.
    QFile::remove(path);
    // A missing file is an ordinary negative answer, not an error; errors are for unusable
    // arguments.
    EXPECT_EQ(call("revealInFinder", {{"path", path}}), MethodResult::success(false));
    EXPECT_TRUE(fileManager->selected.isEmpty());
}

TEST_F(FileRevealChannel, MissingOrBlankPathIsAnInvalidArgument)
{
    const MethodResult invalid = MethodResult::error("invalid_arguments", "Missing file path");
    // Covers an absent key, blank and empty text, a number, a null value and a wrong key. QVariant
    // could turn 42 into the text "42", so that case shows that the path has to arrive as a
    // string.
    const QVariantMap cases[] = {
        {},
        {{"path", "   "}},
        {{"path", " \n\t "}},
        {{"path", ""}},
        {{"path", 42}},
        {{"path", QVariant()}},
        {{"file", "/tmp/x.png"}},
    };
    for (const auto& arguments : cases) {
        const MethodResult r = call("revealInFinder", arguments);
        EXPECT_EQ(r, invalid);
        EXPECT_FALSE(r.errorDetails().isValid());
    }
    EXPECT_TRUE(fileManager->selected.isEmpty());
}

TEST_F(FileRevealChannel, OtherMethodsAreNotImplemented)
{
    const QString path = makeFile("cover.png");
    // The path is valid here, so the method name alone decides the answer.
    EXPECT_TRUE(call("revealInFiles", {{"path", path}}).isNotImplemented());
    EXPECT_TRUE(call("", {}).isNotImplemented());
    EXPECT_TRUE(fileManager->selected.isEmpty());
}

TEST_F(FileRevealChannel, UnreachableFileManagerAnswersFalse)
{
    // The file exists in this test, so the false comes from the file manager and not from the file
    // check.
    fileManager->answer = false;
    EXPECT_EQ(call("revealInFinder", {{"path", makeFile("cover.png")}}), MethodResult::success(false));
}

TEST_F(FileRevealChannel, ChannelLivesAsLongAsTheWindow)
{
    ASSERT_NE(window->fileRevealChannel(), nullptr);
    // Compared with literal text, while the other checks use the constant, so a changed channel
    // name is noticed here.
    EXPECT_EQ(window->fileRevealChannel()->name(), "brellow/file_reveal");
    EXPECT_TRUE(messenger.hasHandler(kFileRevealChannelName));
    // Leaves fileManager dangling, so nothing below may use it.
    window.reset();
    EXPECT_FALSE(messenger.hasHandler(kFileRevealChannelName));
    std::optional<MethodResult> answer;
    messenger.send(kFileRevealChannelName, MethodCall{"revealInFinder", {}}, [&](MethodResult r) { answer = r; });
    // With no handler left the messenger still answers, so the sender is not kept waiting.
    EXPECT_TRUE(answer && answer->isNotImplemented());
}

TEST_F(FileRevealChannel, WakingTheWindowRegistersThePluginsInTheirFixedOrder)
{
    // The registrar names are compared with the shared order list plus the clipboard, the
    // registered names with a list written out in full, so a reordering of the shared list does
    // not go unnoticed.
    QStringList expected;
    for (const char* name : kPlatformPluginOrder)
        expected.append(QString::fromLatin1(name));
    expected.append("clipboard");
    EXPECT_EQ(plugins.registrarNames(), expected);
    EXPECT_EQ(plugins.registeredNames(),
        QStringList({"open_save_panels", "keychain", "rating_prompt", "app_info", "standard_directories", "preferences",
            "speech_recognition", "link_opener", "date_time_pickers", "clipboard"}));
    EXPECT_NE(plugins.find<DateTimePickers>(), nullptr);
    ASSERT_NE(plugins.find<RatingPrompt>(), nullptr);
    // Being registered does not mean being available: the plugin is found, but reports that it
    // cannot prompt.
    EXPECT_FALSE(plugins.find<RatingPrompt>()->isAvailable());
    EXPECT_NE(plugins.find<LinkOpener>(), nullptr);
    EXPECT_NE(plugins.find<PreferencesStore>(), nullptr);
    EXPECT_NE(plugins.find<SpeechRecognizer>(), nullptr);
}

TEST(HostApplication, QuitsWhenTheLastWindowCloses)
{
    // Switched off first, so that the true below can only come from configureHostApplication().
    QApplication::setQuitOnLastWindowClosed(false);
    configureHostApplication(*qApp);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QApplication::applicationName(), "Corvanta");
    // Leave the test program's own name as it was for the tests that follow.
    QApplication::setApplicationName("CorvantaTests");
    QApplication::setOrganizationName("CorvantaTests");
    // Off again before the window below exists, so that closing windows here or in later tests
    // does not end the test program.
    QApplication::setQuitOnLastWindowClosed(false);

    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    MainWindow window(plugins, messenger, std::make_unique<RecordingFileManagerReveal>());
    EXPECT_TRUE(window.testAttribute(Qt::WA_QuitOnClose));
    // Waking keeps the geometry chosen for the screen.
    EXPECT_EQ(window.geometry(), initialWindowGeometry(QGuiApplication::primaryScreen()->availableGeometry()));
}

} // namespace
} // namespace corvanta
