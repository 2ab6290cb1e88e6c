/*
 * Drives the controller of the notes page against FakeNotes, which stands in for the store and
 * waits briefly before it answers. The fixture puts one note in the store and loads it, then tests
 * edit texts, call save() and compare the writes, the platforms still marked as changed, the
 * button state and the signals. The waits matter: they keep a save open long enough for a test to
 * look at the controller or edit while it runs.
 */
#include "writing/platform_polish_notes_controller.h"

#include "core/exception.h"
#include "support/async_helpers.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

using namespace corvanta;
using namespace corvanta::testing;
using Button = PlatformPolishNotesController::SaveButtonState;

namespace {

// The notes service as the page sees it: answers after a short wait, records every write and
// fails the ones it is told to.
struct FakeNotes {
    // Tests set this up before load(), and writes change it afterwards, so it shows what a fresh
    // load would return.
    PlatformNotes stored;
    std::optional<QString> readError;
    // A write to this key throws. The empty default matches none of the keys the tests edit.
    QString failingKey;
    // Successful writes only, as key=text in call order, with the text exactly as the controller
    // passed it.
    QStringList writes;

    // Both functions hold a pointer to this object, so it must stay in place and outlive the
    // controller that gets them.
    PlatformPolishNotesController::Deps deps()
    {
        return {
            [this]() -> Task<PlatformNotes> {
                auto wait = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await wait;
                if (readError)
                    throw StateError(*readError);
                // A copy: GCC 12 moves from a member named in co_return.
                PlatformNotes copy = stored;
                co_return copy;
            },
            [this](QString key, QString text) -> Task<void> {
                auto wait = QCoro::sleepFor(std::chrono::milliseconds(20));
                co_await wait;
                // Checked after the wait and before anything is recorded, so a failed write leaves
                // no trace in writes or stored.
                if (key == failingKey)
                    throw StateError(QStringLiteral("disk full"));
                // The raw text is recorded before trimming, so a test can see that a blank note
                // was sent as it was typed and then removed the entry.
                writes.append(key + u'=' + text);
                if (text.trimmed().isEmpty())
                    stored.remove(key);
                else
                    stored.set(key, text.trimmed());
            },
        };
    }
};

class PlatformPolishNotesControllerTest : public ::testing::Test {
protected:
    // The note has to be in the store before load(), since the controller gets its texts only
    // through the read function.
    void SetUp() override
    {
        notes.stored.set(QStringLiteral("reddit"), QStringLiteral("Situation first."));
        await(controller.load());
    }

    // Declared ahead of the controller, which makes it the later one to be destroyed.
    FakeNotes notes;
    PlatformPolishNotesController controller{notes.deps()};
    QSignalSpy savedSpy{&controller, &PlatformPolishNotesController::saved};
    QSignalSpy failedSpy{&controller, &PlatformPolishNotesController::failed};
};

} // namespace

TEST_F(PlatformPolishNotesControllerTest, LoadsEveryPlatformAndTracksEditsInFirstEditOrder)
{
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(controller.text(QStringLiteral("reddit")), QStringLiteral("Situation first."));
    EXPECT_EQ(controller.text(QStringLiteral("x")), QString());
    EXPECT_EQ(controller.saveButton(), (Button{QStringLiteral("Saved"), false, false}));

    // The second linkedin edit does not move it behind x: the order is that of each platform's
    // first edit.
    controller.edit(QStringLiteral("linkedin"), QStringLiteral("a"));
    controller.edit(QStringLiteral("x"), QStringLiteral("b"));
    controller.edit(QStringLiteral("linkedin"), QStringLiteral("ab"));
    // Typed and undone by hand still counts.
    controller.edit(QStringLiteral("reddit"), QStringLiteral("Situation first."));
    EXPECT_EQ(controller.changedPlatforms(),
        (QStringList{QStringLiteral("linkedin"), QStringLiteral("x"), QStringLiteral("reddit")}));
    // The second value is true while a save runs and the third once there is something to save, so
    // here the button is idle and can be pressed.
    EXPECT_EQ(controller.saveButton(), (Button{QStringLiteral("Save"), false, true}));

    // A fresh load forgets the edits.
    await(controller.load());
    EXPECT_TRUE(controller.changedPlatforms().isEmpty());
}

TEST_F(PlatformPolishNotesControllerTest, SavesOnlyChangedPlatformsInOrder)
{
    controller.edit(QStringLiteral("x"), QStringLiteral("Claim first."));
    controller.edit(QStringLiteral("linkedin"), QStringLiteral("Outcome first."));
    controller.edit(QStringLiteral("reddit"), QStringLiteral("   "));

    // QCoro tasks start at once and run to their first wait, so the button already shows the
    // running save before anything is awaited.
    auto saving = controller.save();
    EXPECT_EQ(controller.saveButton(), (Button{QString::fromUtf8("Saving\u2026"), true, false}));
    auto second = controller.save(); // a second press while saving does nothing
    await(std::move(second));
    await(std::move(saving));

    // Three writes, not six, show that the second press started nothing. The blank reddit text is
    // passed on unchanged, and the store turns it into a removal.
    EXPECT_EQ(notes.writes,
        (QStringList{QStringLiteral("x=Claim first."), QStringLiteral("linkedin=Outcome first."),
            QStringLiteral("reddit=   ")}));
    EXPECT_FALSE(notes.stored.contains(QStringLiteral("reddit")));
    EXPECT_TRUE(controller.changedPlatforms().isEmpty());
    EXPECT_EQ(controller.saveButton(), (Button{QStringLiteral("Saved"), false, false}));
    EXPECT_EQ(savedSpy.count(), 1);
    EXPECT_EQ(failedSpy.count(), 0);
}

TEST_F(PlatformPolishNotesControllerTest, AFailedWriteKeepsTheUnwrittenPlatformsMarked)
{
    // Linkedin sits between two other edits, so the test shows both sides: x was written and is no
    // longer marked, while threads was never tried and stays marked.
    notes.failingKey = QStringLiteral("linkedin");
    controller.edit(QStringLiteral("x"), QStringLiteral("Claim first."));
    controller.edit(QStringLiteral("linkedin"), QStringLiteral("Outcome first."));
    controller.edit(QStringLiteral("threads"), QStringLiteral("Casual."));
    await(controller.save());

    EXPECT_EQ(notes.writes, (QStringList{QStringLiteral("x=Claim first.")}));
    EXPECT_EQ(controller.changedPlatforms(), (QStringList{QStringLiteral("linkedin"), QStringLiteral("threads")}));
    EXPECT_FALSE(controller.isSaving());
    EXPECT_EQ(controller.saveButton(), (Button{QStringLiteral("Save"), false, true}));
    // An assert, because the next line reads the first signal and there must be one.
    ASSERT_EQ(failedSpy.count(), 1);
    EXPECT_EQ(failedSpy.at(0).at(0).toString(), QStringLiteral("Bad state: disk full"));
    EXPECT_EQ(savedSpy.count(), 0);
}

TEST_F(PlatformPolishNotesControllerTest, EditsDuringASaveStayMarkedWhenTheyDifferFromWhatWasWritten)
{
    controller.edit(QStringLiteral("x"), QStringLiteral("one"));
    controller.edit(QStringLiteral("linkedin"), QStringLiteral("two"));
    auto saving = controller.save();
    // While x is being written: x changes again, bluesky is new, linkedin is not written yet.
    controller.edit(QStringLiteral("x"), QStringLiteral("one more"));
    controller.edit(QStringLiteral("bluesky"), QStringLiteral("new"));
    controller.edit(QStringLiteral("linkedin"), QStringLiteral("two, edited"));
    await(std::move(saving));

    EXPECT_EQ(notes.writes, (QStringList{QStringLiteral("x=one"), QStringLiteral("linkedin=two, edited")}));
    EXPECT_EQ(controller.changedPlatforms(), (QStringList{QStringLiteral("x"), QStringLiteral("bluesky")}));
}

TEST_F(PlatformPolishNotesControllerTest, AFailedLoadEndsLoadingWithItsText)
{
    // The fixture has already loaded once, so this is a reload that fails. The task itself ends
    // normally, and the error is found in loadError().
    notes.readError = QStringLiteral("database is locked");
    await(controller.load());
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(controller.loadError(), QStringLiteral("Bad state: database is locked"));

    // A later load that succeeds must clear the old error as well as bring the text back.
    notes.readError.reset();
    await(controller.load());

    EXPECT_EQ(controller.loadError(), std::nullopt);
    EXPECT_EQ(controller.text(QStringLiteral("reddit")), QStringLiteral("Situation first."));
}

TEST(PlatformPolishNotesPageTextTest, PlaceholdersByLowerCasedKey)
{
    EXPECT_EQ(PlatformPolishNotesController::platformKeys().size(), 11);
    // The key is lower-cased before the lookup, so "X" finds the text for x. An unknown key such
    // as mastodon gets the general prompt instead of an empty string.
    EXPECT_EQ(PlatformPolishNotesController::placeholderFor(QStringLiteral("X")),
        QString::fromUtf8("e.g. open with the claim \u2014 no preamble."));
    EXPECT_EQ(PlatformPolishNotesController::placeholderFor(QStringLiteral("xiaohongshu")),
        QString::fromUtf8("e.g. 真实第一人称, 场景 / 做法 / 结果格式."));
    EXPECT_EQ(PlatformPolishNotesController::placeholderFor(QStringLiteral("mastodon")),
        QString::fromUtf8("Add a one-line instruction for this platform\u2026"));
    QStringList names;
    // Follows platformKeys(), so the joined string fixes the order of the platforms along with
    // their names.
    for (const QString& key : PlatformPolishNotesController::platformKeys())
        names.append(PlatformPolishNotesController::displayNameFor(key));
    EXPECT_EQ(names.join(u','),
        QStringLiteral("X,LinkedIn,Threads,Bluesky,Reddit,Facebook,Instagram,Xiaohongshu,YouTube,Substack,Medium"));
}
