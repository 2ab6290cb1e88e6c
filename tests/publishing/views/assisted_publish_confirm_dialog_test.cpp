/*
 * Runs the confirm dialog through its awaitable entry point and checks what the awaiting caller
 * gets back. The fixture starts a detached coroutine, finds the dialog among the page's children,
 * and then clicks or types as a user would. The answer travels through two shared members, the
 * result and a flag raised after it. A test therefore calls open() first, which resets both, and
 * reads the result once the flag is up.
 */
#include "publishing/views/assisted_publish_confirm_dialog.h"

#include "platform/clipboard.h"
#include "support/async_helpers.h"
#include "ui/components/elided_label.h"
#include "ui/dialog_fit.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class ConfirmDialogTest : public ::testing::Test {
protected:
    ConfirmDialogTest()
    {
        applyKestrumTheme(*qApp);
        page.resize(900, 700);
        page.show();
    }

    // Opens the dialog the way callers do and answers the dialog on show.
    AssistedPublishConfirmDialog* open(const QString& platform, const QString& text,
        std::optional<QString> title = std::nullopt, std::optional<QString> url = std::nullopt)
    {
        result.reset();
        finished = false;
        // The lambda captures nothing and takes its inputs as parameters, because parameters are
        // copied into the coroutine frame. Captures would live in the temporary lambda object,
        // which is gone by the time the coroutine resumes after the user's answer.
        runDetached([](ConfirmDialogTest* self, Clipboard* clip, QString p, QString t, std::optional<QString> ti,
                        std::optional<QString> u) -> Task<void> {
            auto ask = showAssistedPublishConfirmDialog(&self->page, clip, p, t, ti, u);
            self->result = co_await ask;
            // Raised after the result is stored, so a waiter that sees the flag reads the final
            // answer.
            self->finished = true;
        }(this, &clipboard, platform, text, title, url));
        AssistedPublishConfirmDialog* dialog = nullptr;
        // findChild() gives the first match, so while an earlier dialog is still in the page but
        // hidden, the wait goes on. On a timeout the failure is recorded and the last lookup is
        // returned, possibly null, which is why callers assert on the pointer.
        EXPECT_TRUE(waitUntil([&] {
            dialog = page.findChild<AssistedPublishConfirmDialog*>();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }

    // Clicks the button and runs events until the coroutine has ended. A null button also returns
    // nullopt, the same value as a cancelled dialog, but it is recorded as a failure first.
    std::optional<AssistedPublishConfirmResult> answerAfter(QPushButton* button)
    {
        EXPECT_NE(button, nullptr);
        if (!button)
            return std::nullopt;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        return result;
    }

    QWidget page;
    MemoryClipboard clipboard;
    std::optional<AssistedPublishConfirmResult> result;
    // Needed beside the result, because nullopt there can mean either "cancelled" or "not answered
    // yet".
    bool finished = false;
};

} // namespace

TEST_F(ConfirmDialogTest, ShowsThePostAndThePlatformsInstructions)
{
    // A body of nothing but spaces counts as empty and gets the placeholder, while the title and
    // the address are shown trimmed. The trimmed forms are also what the copy button and the
    // confirmed result give back below.
    auto* dialog = open(QStringLiteral("linkedin"), QStringLiteral("   "), QStringLiteral("  My launch  "),
        QStringLiteral("  https://linkedin.com/p/1 "));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Confirm LinkedIn post");
    EXPECT_EQ(dialog->findChild<QLabel*>("PostText")->text(), "(empty post text)");
    EXPECT_EQ(dialog->findChild<QLabel*>("PostTitleText")->text(), "My launch");
    EXPECT_EQ(
        dialog->findChild<QLabel*>("PublishInstructions")->text(), "Paste the copied text into LinkedIn, then post.");
    EXPECT_EQ(dialog->urlField()->text(), "https://linkedin.com/p/1");

    ASSERT_NE(dialog->copyTitleButton(), nullptr);
    EXPECT_EQ(dialog->copyTitleButton()->toolTip(), "Copy post title");
    QTest::mouseClick(dialog->copyTitleButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard.text(), "My launch");
    EXPECT_EQ(answerAfter(dialog->button("Confirm posted")),
        (AssistedPublishConfirmResult{"posted", QStringLiteral("https://linkedin.com/p/1")}));

    auto* untitled = open(QStringLiteral("threads"), QString(80, u'w'));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->windowTitle(), "Confirm THREADS post");
    EXPECT_EQ(untitled->copyTitleButton(), nullptr) << "no title row without a title";
    EXPECT_EQ(answerAfter(untitled->button("Cancel")), std::nullopt);
}

TEST_F(ConfirmDialogTest, EveryButtonAnswersItsOutcome)
{
    // Cancel yields no result at all, whereas "Skipped" and "Failed" yield a result whose address
    // is nullopt. The test keeps the two apart.
    const struct {
        const char* button;
        std::optional<AssistedPublishConfirmResult> expected;
    } cases[] = {
        {"Cancel", std::nullopt},
        {"Skipped", AssistedPublishConfirmResult{"skipped", std::nullopt}},
        {"Failed", AssistedPublishConfirmResult{"failed", std::nullopt}},
        {"Posted without URL", AssistedPublishConfirmResult{"posted", std::nullopt}},
        {"Confirm posted", AssistedPublishConfirmResult{"posted", QStringLiteral("https://x.com/s/9")}},
    };
    for (const auto& c : cases) {
        auto* dialog = open(QStringLiteral("x"), QStringLiteral("Hello"));
        ASSERT_NE(dialog, nullptr);
        // A typed address travels only with "Confirm posted".
        QTest::keyClicks(dialog->urlField(), QStringLiteral("  https://x.com/s/9 "));
        EXPECT_EQ(answerAfter(dialog->button(QString::fromUtf8(c.button))), c.expected) << c.button;
    }

    // The same button as in the last case, now with nothing typed: the address comes back as
    // nullopt, not as an empty string.
    auto* empty = open(QStringLiteral("x"), QStringLiteral("Hello"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(answerAfter(empty->button("Confirm posted")), (AssistedPublishConfirmResult{"posted", std::nullopt}))
        << "an empty field confirms without an address";
}

TEST_F(ConfirmDialogTest, InvalidAddressKeepsTheDialogOpenUntilFixed)
{
    auto* dialog = open(QStringLiteral("x"), QStringLiteral("Hello"));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->urlField(), QStringLiteral("ftp://x.com/1"));
    QTest::mouseClick(dialog->button("Confirm posted"), Qt::LeftButton);
    // Gives a dialog that wrongly accepted the address the chance to resume the coroutine. Without
    // this the flag could still be down merely because no events had run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_EQ(dialog->errorLabel()->text(), "Enter a valid http(s) post URL.");

    // Editing clears the error at once.
    dialog->urlField()->selectAll();
    // The old text is selected, so the first typed character replaces it.
    QTest::keyClicks(dialog->urlField(), QStringLiteral("https://x.com/1"));
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    // Return in the field confirms.
    QTest::keyClick(dialog->urlField(), Qt::Key_Return);
    // There is no button to pass to answerAfter() here, so the test waits for the flag itself.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(result, (AssistedPublishConfirmResult{"posted", QStringLiteral("https://x.com/1")}));
}

// A long post title takes two lines ending with "…", the whole title in its tooltip, and the
// address field stays in view on a small screen.
TEST_F(ConfirmDialogTest, ALongTitleLeavesTheAddressFieldInViewAt800x600)
{
    // The phrase has 35 characters with its trailing space, so 120 copies make 4200, and trimming
    // leaves 4199.
    const QString title = QStringLiteral("A launch title that goes on and on ").repeated(120).trimmed();
    AssistedPublishConfirmDialog* dialog = nullptr;
    {
        // Lives just for the call to open(), so the dialog has to take its size from this
        // rectangle while it is being opened.
        const ScopedDialogScreen scoped(QRect(0, 0, 800, 600));
        dialog = open(QStringLiteral("linkedin"), QStringLiteral("Hello\nworld"), title);
    }
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    EXPECT_LE(dialog->height(), 600);
    const QRegion shown = dialog->urlField()->visibleRegion();
    // visibleRegion() leaves out whatever a parent clips, so it equals the full rectangle when no
    // part of the field is scrolled or cut away.
    EXPECT_EQ(shown.boundingRect(), dialog->urlField()->rect()) << "the address field is not wholly in view";
    auto* titleText = dialog->findChild<ElidedLabel*>("PostTitleText");
    ASSERT_NE(titleText, nullptr);
    EXPECT_TRUE(titleText->isElided());
    EXPECT_TRUE(titleText->shownText().endsWith(QChar(0x2026)));
    // One line break in the shown text means two lines.
    EXPECT_EQ(titleText->shownText().count(u'\n'), 1);
    EXPECT_EQ(titleText->toolTip(), ElidedLabel::toolTipText(title));
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty())
        dialog->grab().save(QDir(dir).filePath(QStringLiteral("confirm-post-long-title-800x600.png")));
    QTest::mouseClick(dialog->copyTitleButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard.text(), title) << "the copy button gives the whole title";
    EXPECT_EQ(answerAfter(dialog->button("Cancel")), std::nullopt);
}
