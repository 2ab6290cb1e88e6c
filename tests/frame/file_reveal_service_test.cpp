/*
 * Checks the steps by which FileRevealService shows an exported file, and when it moves on to the
 * next. A missing file ends the attempt at once; otherwise the host channel is tried, then an
 * "open" program where that step applies, then the containing folder, and finally the file itself.
 * The fixture holds a real temporary file, an in-process messenger, a recording link opener and a
 * list of printed diagnostics, so each test can see how far the service went.
 */
#include "support/platform_fakes.h"
#include "platform/file_reveal_channel.h"
#include "platform/link_opener.h"
#include "platform/method_channel.h"
#include "frame/file_reveal_service.h"
#include "support/async_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

class RevealExportedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cover.png");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }

    // The host end answers with `answer` and records the calls.
    void hostAnswers(MethodResult answer)
    {
        // A test that never calls this leaves the messenger without a handler, which is how the
        // case of a host without the channel is made.
        channel = std::make_unique<MethodChannel>(messenger, kFileRevealChannelName);
        channel->setMethodCallHandler([this, answer](const MethodCall& call, const MethodReply& reply) {
            calls.push_back(call);
            reply(answer);
        });
    }

    bool reveal(FileRevealService::RunProcessFn runProcess = {})
    {
        FileRevealService service(
            &messenger, &opener, [this](const QString& line) { printed.append(line); }, runProcess);
        return testing::await(service.revealExportedFile(path));
    }

    QTemporaryDir dir;
    QString path;
    LocalMethodMessenger messenger;
    std::unique_ptr<MethodChannel> channel;
    std::vector<MethodCall> calls;
    RecordingLinkOpener opener;
    QStringList printed;
};

TEST_F(RevealExportedFile, MissingFileAnswersFalseAtOnce)
{
    // The host would answer true, so a false result with no recorded calls shows that the file is
    // checked first.
    hostAnswers(MethodResult::success(true));
    QFile::remove(path);
    EXPECT_FALSE(reveal());
    EXPECT_EQ(printed, QStringList{"compose.cover.reveal_missing_file path=" + path});
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(RevealExportedFile, TheHostChannelIsTriedFirst)
{
    hostAnswers(MethodResult::success(true));
    EXPECT_TRUE(reveal());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "revealInFinder");
    EXPECT_EQ(calls[0].arguments, (QVariantMap{{"path", path}}));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(RevealExportedFile, WithoutAHostHandlerTheFolderIsOpenedSilently)
{
    EXPECT_TRUE(reveal());
    ASSERT_EQ(opener.opened.size(), 1);
    // absolutePath() leaves out the file name, so this is the folder holding cover.png.
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(RevealExportedFile, FalseNullOrAnErrorFromTheHostFallsBackToTheFolder)
{
    const MethodResult answers[] = {MethodResult::success(false), MethodResult::success(QVariant()),
        MethodResult::error("invalid_arguments", "Missing file path")};
    for (const auto& answer : answers) {
        hostAnswers(answer);
        // Cleared in each round, so the check after the loop sees just the lines of the last
        // answer, the error.
        printed.clear();
        opener.opened.clear();
        EXPECT_TRUE(reveal());
        EXPECT_EQ(opener.opened.size(), 1);
    }
    EXPECT_EQ(printed,
        QStringList{"compose.cover.reveal_channel_exception error="
                    "PlatformException(invalid_arguments, Missing file path, null, null)"});
}

TEST_F(RevealExportedFile, ANonBooleanAnswerIsReportedAsANativeFailure)
{
    // A string is not accepted as a yes. It is printed under a different tag from an error sent by
    // the host, and the folder still opens.
    hostAnswers(MethodResult::success("yes"));
    EXPECT_TRUE(reveal());
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith("compose.cover.reveal_native_exception error=")) << printed[0].toStdString();
}

TEST_F(RevealExportedFile, OpenProgramFailureIsPrintedThenTheFolderOpens)
{
    QStringList ran;
    auto runner = [&](QString program, QStringList arguments) -> Task<FileRevealService::ProcessResult> {
        ran << program << arguments;
        // Exit code 1 makes the step count as failed; the code and the error output both go into
        // the printed line.
        co_return FileRevealService::ProcessResult{1, "LSOpenURLsWithRole() failed"};
    };
    EXPECT_TRUE(reveal(runner));
    // The program comes first and its arguments are appended one by one, which gives a flat list
    // of three. "-R" asks macOS to show the file in Finder rather than open it.
    EXPECT_EQ(ran, QStringList({"/usr/bin/open", "-R", path}));
    EXPECT_EQ(printed, QStringList{"compose.cover.reveal_open_failed code=1 stderr=LSOpenURLsWithRole() failed"});
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(RevealExportedFile, LinuxHasNoOpenProgramStep)
{
    if (FileRevealService::hasOpenProgramStep())
        GTEST_SKIP() << "macOS has the open program";
    // No process function is passed here, so the platform's own choice decides whether the program
    // step exists.
    FileRevealService service(&messenger, &opener, [this](const QString& line) { printed.append(line); });
    EXPECT_TRUE(testing::await(service.revealExportedFile(path)));
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(RevealExportedFile, FolderRefusedThenTheFileItselfDecides)
{
    // The opener refuses but still records, so both attempts are visible: the folder first, then
    // the file, whose answer becomes the result.
    opener.answer = false;
    EXPECT_FALSE(reveal());
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened[1], QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));

    opener.throwing = true;
    opener.opened.clear();
    EXPECT_FALSE(reveal());
    // printed was not cleared after the refusals above, so exactly two lines also shows that a
    // plain refusal prints nothing. Both exceptions are caught and end in false.
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].startsWith("compose.cover.reveal_folder_launch_exception error="));
    EXPECT_TRUE(printed[1].startsWith("compose.cover.reveal_file_launch_exception error="));
}

} // namespace
} // namespace corvanta
