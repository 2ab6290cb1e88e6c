/*
 * Drives the bug-report and feature-request dialogs with key presses and mouse clicks, replacing
 * submission with a lambda whose reply the test can hold back, refuse or let through. The fixture
 * starts the show call as a detached coroutine, which writes the receipt and a finished flag back
 * into the fixture once the dialog closes. Screenshot picks are served by a scripted panel object
 * shared with the picker, so an answer is queued before the click that asks for it. Picks and
 * sends complete on the event loop, which is why their results are awaited with waitUntil.
 */
#include "operations/views/feedback_dialog.h"

#include "core/exception.h"
#include "support/async_helpers.h"
#include "support/platform_fakes.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Answers after `hold` is released; fails when `refuse` is set by then.
Task<BugReportReceipt> answerLater(const bool* hold, const bool* refuse, QString id)
{
    // Both flags are read through pointers, so the test can change them after the call; they must
    // outlive the coroutine. `refuse` is looked at only once `hold` is false, so it has to be set
    // before `hold` is cleared.
    while (*hold) {
        auto nap = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(nap);
    }
    if (*refuse)
        throw AppException(QStringLiteral("Feedback submission failed: 503"));
    co_return BugReportReceipt{id};
}

class FeedbackDialogTest : public ::testing::Test {
protected:
    // The page is shown at once because open() waits for a visible dialog beneath it, and an
    // embedded child is visible only while its parent is.
    FeedbackDialogTest()
    {
        applyKestrumTheme(*qApp);
        page.resize(900, 800);
        page.show();
    }

    // The content is just `size` letters, never a real image, so a pick can only be judged by name
    // and length. QFile closes on return, so the caller gets a fully written file.
    QString file(const QString& name, qint64 size)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'p'));
        return f.fileName();
    }

    // The lambda holds its own shared_ptr to the same panels, so answers queued later through the
    // fixture still reach it.
    BugReportScreenshotPicker picker()
    {
        return [panels = panels] { return pickBugReportScreenshot(panels); };
    }

    template <typename Show>
    FeedbackDialog* open(Show show)
    {
        finished = false;
        receipt.reset();
        // The coroutine lambda captures nothing and takes the fixture and `show` as parameters.
        // Parameters are copied into the coroutine frame, whereas captures would die with this
        // temporary lambda at the end of the statement.
        runDetached([](FeedbackDialogTest* self, Show s) -> Task<void> {
            auto ask = s(&self->page);
            self->receipt = co_await ask;
            self->finished = true;
        }(this, show));
        FeedbackDialog* dialog = nullptr;
        // EXPECT is used because ASSERT cannot return from a function with a result. If no dialog
        // ever appears the pointer stays null, which callers check.
        EXPECT_TRUE(waitUntil([&] {
            dialog = page.findChild<FeedbackDialog*>();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }

    QWidget page;
    QTemporaryDir dir;
    std::shared_ptr<ScriptedOpenSavePanels> panels = std::make_shared<ScriptedOpenSavePanels>();
    std::optional<BugReportReceipt> receipt;
    // Tells a cancelled dialog from one still open, since `receipt` is empty in both cases.
    bool finished = false;
};

} // namespace

TEST_F(FeedbackDialogTest, BugReportThroughAttachFailureResendAndSuccess)
{
    std::vector<BugReportDraft> drafts;
    bool refuse = true;
    bool hold = false;
    // Keeps a copy of each draft, including the one whose send fails, so both can be compared at
    // the end.
    auto submit = [&](BugReportDraft draft) {
        drafts.push_back(draft);
        return answerLater(&hold, &refuse, QStringLiteral("r-1"));
    };
    auto* dialog = open([&](QWidget* parent) { return showBugReportDialog(parent, picker(), submit); });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "BugReportDialog");
    EXPECT_EQ(dialog->messageField()->objectName(), "bug-report-message");
    EXPECT_EQ(dialog->expectedField()->objectName(), "bug-report-expected");
    EXPECT_EQ(dialog->pickButton()->objectName(), "bug-report-pick-screenshot");
    EXPECT_EQ(dialog->screenshotChip()->objectName(), "bug-report-screenshot-chip");
    EXPECT_EQ(dialog->sendButton()->objectName(), "bug-report-submit");
    EXPECT_FALSE(dialog->sendButton()->isEnabled()) << "nothing typed yet";
    EXPECT_FALSE(dialog->screenshotChip()->isVisible());

    // The outer spaces are deliberate: the field must keep them while the draft is trimmed.
    QTest::keyClicks(dialog->messageField(), QStringLiteral("  Publishing froze  "));
    QTest::keyClicks(dialog->expectedField(), QStringLiteral(" It posts "));
    EXPECT_TRUE(dialog->sendButton()->isEnabled());

    // Attach a screenshot, then try a file the report cannot carry: the first one stays.
    panels->answerPath(file("screen.png", 100));
    QTest::mouseClick(dialog->pickButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->screenshotChip()->isVisible(); }));
    EXPECT_EQ(dialog->pickButton()->text(), "Replace screenshot");
    panels->answerPath(file("movie.gif", 10));
    QTest::mouseClick(dialog->pickButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    EXPECT_EQ(dialog->errorLabel()->text(), "Only PNG, JPG, and WebP screenshots are supported.");
    EXPECT_EQ(dialog->controller()->attachment()->fileName, "screen.png");
    panels->answerCancel();
    QTest::mouseClick(dialog->pickButton(), Qt::LeftButton);
    // A cancel leaves nothing visible to wait for, so the test waits for the scripted answer to be
    // consumed, then runs pending events so the picker's caller can finish.
    ASSERT_TRUE(waitUntil([&] { return panels->answers.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->controller()->attachment()->fileName, "screen.png") << "a cancelled panel changes nothing";

    // Removing the chip clears the attachment and the error; attach a bigger one again.
    QTest::mouseClick(dialog->removeScreenshotButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->screenshotChip()->isVisible());
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    panels->answerPath(file("final.webp", 2048));
    QTest::mouseClick(dialog->pickButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->screenshotChip()->isVisible(); }));

    // The first send fails: the error shows, every input stays, and the dialog stays open.
    hold = true;
    // With `hold` set, the reply cannot arrive before the sending state has been observed.
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->controller()->isSending(); }));
    EXPECT_EQ(dialog->sendButton()->text(), QString::fromUtf8("Sending…"));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->pickButton()->isEnabled());
    // The waiting coroutine sees this at its next 5 ms poll and throws, as `refuse` is still true.
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    EXPECT_EQ(dialog->errorLabel()->text(), "Feedback submission failed: 503");
    EXPECT_FALSE(finished);
    EXPECT_EQ(dialog->messageField()->toPlainText(), "  Publishing froze  ");
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
    EXPECT_EQ(dialog->sendButton()->text(), "Send report");

    // Typing clears the error; the second send goes through and closes with the receipt.
    QTest::keyClicks(dialog->messageField(), QStringLiteral("!"));
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    refuse = false;
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(receipt, BugReportReceipt{"r-1"});

    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].message, "Publishing froze");
    // Trimming cuts only the ends: "  Publishing froze  !" loses its two leading spaces but keeps
    // the two before the "!".
    EXPECT_EQ(drafts[1].message, "Publishing froze  !");
    EXPECT_EQ(drafts[1].expectedBehavior, "It posts");
    ASSERT_TRUE(drafts[1].attachment);
    EXPECT_EQ(drafts[1].attachment->fileName, "final.webp");
    // The bytes are plain letters, so this type can only come from the .webp name.
    EXPECT_EQ(drafts[1].attachment->mimeType, "image/webp");
    EXPECT_EQ(drafts[1].attachment->byteLength(), 2048);
}

TEST_F(FeedbackDialogTest, FeatureRequestRefusesBlankAndCancelsWithoutReceipt)
{
    int sends = 0;
    // Serves as both flags, so a submission would be answered at once with a receipt.
    const bool no = false;
    auto submit = [&](FeatureRequestDraft) {
        ++sends;
        return answerLater(&no, &no, QStringLiteral("f-1"));
    };
    auto* dialog = open([&](QWidget* parent) { return showFeatureRequestDialog(parent, picker(), submit); });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "FeatureRequestDialog");
    EXPECT_EQ(dialog->messageField()->objectName(), "feature-request-message");
    EXPECT_EQ(dialog->sendButton()->objectName(), "feature-request-submit");
    EXPECT_EQ(dialog->pickButton()->objectName(), "feature-request-pick-screenshot");
    EXPECT_EQ(dialog->expectedField(), nullptr);
    EXPECT_EQ(dialog->sendButton()->text(), "Send request");

    QTest::keyClicks(dialog->messageField(), QStringLiteral("   "));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    // The form refuses a blank message even when asked directly.
    EXPECT_EQ(await(dialog->controller()->submit()), std::nullopt);
    EXPECT_EQ(dialog->errorLabel()->text(), "Feature request details are required.");
    // The refusal happens before the submit callback is reached.
    EXPECT_EQ(sends, 0);

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(receipt, std::nullopt);
    EXPECT_EQ(sends, 0);
}
