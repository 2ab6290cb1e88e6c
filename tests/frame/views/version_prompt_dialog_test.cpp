/*
 * Drives the version prompt with simulated clicks and key presses and checks what comes out of it:
 * a stored snooze, an opened link, a reported message, a finished signal or a quit request. Each
 * test calls open(), which builds new actions and a new dialog on the fixture's store and opener,
 * while the counters and the message list keep adding up within a test. An optional prompt closes
 * on either button; a mandatory one stays open and shows a failed link in its own message line.
 */
#include "support/platform_fakes.h"
#include "platform/link_opener.h"
#include "platform/preferences_store.h"
#include "frame/version_check_service.h"
#include "frame/version_prompt_controller.h"
#include "frame/views/version_prompt_dialog.h"
#include "ui/dialog_message_line.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

class PromptDialog : public ::testing::Test {
protected:
    // A second call in the same test replaces and destroys the first dialog but resets no counter.
    // A null link or message leaves that field of the result at its default.
    VersionPromptDialog* open(VersionUpdateRequirement requirement, const char* link, const char* message = nullptr)
    {
        VersionCheckResult r;
        r.requirement = requirement;
        r.currentVersion = "1.0.0";
        r.latestVersion = QStringLiteral("2.0.0");
        if (link)
            r.updateUrl = QString::fromLatin1(link);
        if (message)
            r.message = QString::fromLatin1(message);
        auto actions = std::make_shared<VersionPromptActions>(r, store, VersionPromptGate(), opener);
        dialog = std::make_unique<VersionPromptDialog>(
            actions, [this](const QString& m) { messages.append(m); }, nullptr, [this] { ++quits; });
        // QDialog emits finished whatever the result code, so this counts endings without telling
        // accept from reject.
        QObject::connect(dialog.get(), &QDialog::finished, [this](int) { ++closed; });
        dialog->open();
        (void)QTest::qWaitForWindowExposed(dialog.get());
        return dialog.get();
    }

    MemoryPreferencesStore store;
    RecordingLinkOpener opener;
    // Declared after the store and the opener its actions were given, so it is destroyed before
    // them.
    std::unique_ptr<VersionPromptDialog> dialog;
    QStringList messages;
    int closed = 0;
    int quits = 0;
};

TEST_F(PromptDialog, OptionalTextsAndLaterSnoozes)
{
    open(VersionUpdateRequirement::optional, "https://example.com/get");
    EXPECT_EQ(dialog->model().title, "Update available");
    EXPECT_EQ(dialog->model().text, "A new app version is available. Update when you can.");
    ASSERT_NE(dialog->laterButton(), nullptr);
    QTest::mouseClick(dialog->laterButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    // The snooze holds the offered version, 2.0.0, not the running 1.0.0.
    EXPECT_EQ(store.getString(VersionPromptGate::kSnoozedVersionKey), QString("2.0.0"));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(PromptDialog, OptionalUpdateNowClosesAndReportsAFailedLink)
{
    open(VersionUpdateRequirement::optional, "https://example.com/get", "  Fresh features.  ");
    // A message from the check replaces the default text, with its surrounding blanks trimmed.
    EXPECT_EQ(dialog->model().text, "Fresh features.");
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "https://example.com/get");

    open(VersionUpdateRequirement::optional, "itms-services://?action=download");
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    // The count carries over from the first dialog: one closing there and one here make 2, while
    // the opener still holds only the https link.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(messages, QStringList{"Unable to open update link."});
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_FALSE(store.contains(VersionPromptGate::kSnoozedVersionKey));
}

TEST_F(PromptDialog, DismissingAnOptionalPromptRecordsNoSnooze)
{
    open(VersionUpdateRequirement::optional, "https://example.com/get");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(PromptDialog, MandatoryCannotBeDismissedAndStaysOpenAfterUpdateNow)
{
    open(VersionUpdateRequirement::mandatory, "javascript:alert(1)");
    EXPECT_EQ(dialog->model().title, "Update required");
    EXPECT_EQ(dialog->model().text, "This app version is no longer supported. Update to continue.");
    EXPECT_EQ(dialog->laterButton(), nullptr);

    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // Escape reaches QDialog through reject(); the direct call covers callers that use no key.
    dialog->reject();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << "the open dialog would hide it";
    EXPECT_TRUE(dialog->messageLine()->isVisible());
    EXPECT_EQ(dialog->messageLine()->text(), "Unable to open update link. Contact support.");
    EXPECT_TRUE(opener.opened.isEmpty()) << "an unsafe link never reaches the opener";
    EXPECT_TRUE(dialog->isVisible());

    // Closing the window takes another path than reject(): it asks to quit, and the dialog still
    // reports no finish.
    dialog->close();
    EXPECT_EQ(quits, 1) << "closing the window leaves the application";
    EXPECT_EQ(closed, 0);
}

TEST_F(PromptDialog, MandatoryStaysOpenEvenWhenTheLinkOpened)
{
    open(VersionUpdateRequirement::mandatory, "https://example.com/get");
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(closed, 0);
}

} // namespace
} // namespace corvanta
