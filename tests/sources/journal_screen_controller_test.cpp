#include "support/async_helpers.h"
#include "support/platform_fakes.h"
#include "support/temp_database.h"

#include "data/repos/style_profile_repo.h"
#include "sources/journal_context_service.h"
#include "sources/journal_providers.h"
#include "sources/journal_screen_controller.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::waitUntil;

// The controller over the registry's live journal, on a real database file, with the editor
// and the confirmations answered by the test.
class JournalControllerTest : public ::testing::Test {
protected:
    JournalControllerTest() : ref({journalContextServiceProvider.overrideWithValue(journal)})
    {
        JournalScreenController::Deps deps;
        deps.showMessage = [this](const QString& text) { messages.append(text); };
        deps.editText = [this](QString title, QString initial) -> Task<std::optional<QString>> {
            asked.append(title + u'|' + initial);
            co_return typed;
        };
        deps.confirm = [this](QString title, QString body, QString) -> Task<bool> {
            asked.append(title + u'|' + body);
            co_return confirmed;
        };
        controller = std::make_unique<JournalScreenController>(ref, std::move(deps));
        EXPECT_TRUE(waitUntil([this] { return !controller->isLoading(); }));
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto& t : controller->thoughts().value_or(std::vector<JournalThoughtEntry>{}))
            out.append(t.text);
        return out;
    }

    testing::TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'741'944'413));
    std::shared_ptr<StyleProfileRepo> repo = std::make_shared<StyleProfileRepo>(db.db(), prefs, clock);
    std::shared_ptr<JournalContextService> journal = std::make_shared<JournalContextService>(prefs, repo, clock);
    ProviderContainer ref;
    QStringList messages;
    QStringList asked;
    std::optional<QString> typed;
    bool confirmed = true;
    std::unique_ptr<JournalScreenController> controller;
};

TEST_F(JournalControllerTest, ChangesReachThePageThroughTheLiveJournalWithoutReloadingByHand)
{
    EXPECT_EQ(controller->thoughts(), std::vector<JournalThoughtEntry>{});
    EXPECT_TRUE(controller->isSyncEnabled());
    EXPECT_FALSE(controller->canClear());

    // Written by someone else through the store: the page follows.
    await(journal->saveThought(QStringLiteral("from elsewhere")));
    EXPECT_TRUE(controller->isLoading()); // the old listing is re-read
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }));
    EXPECT_EQ(texts(), QStringList{"from elsewhere"});

    // Adding ends with the new listing shown, then the message.
    typed = QStringLiteral("second");
    clock->advanceSeconds(5);
    await(controller->add());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(texts(), (QStringList{"second", "from elsewhere"}));
    EXPECT_EQ(messages, QStringList{"Thought saved."});

    // An edit to blanks deletes without asking; a cancelled editor changes nothing.
    typed = QString();
    asked.clear();
    await(controller->edit(controller->thoughts()->front()));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading() && texts().size() == 1; }));
    EXPECT_EQ(asked, QStringList{"Edit thought|second"});
    typed.reset();
    await(controller->add());
    confirmed = false;
    await(controller->clearAll());
    QTest::qWait(20);
    EXPECT_EQ(texts(), QStringList{"from elsewhere"});
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(JournalControllerTest, AnOlderReadThatFinishesLastNeverOverwritesANewerOne)
{
    await(journal->saveThought(QStringLiteral("kept")));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading() && controller->isSyncEnabled(); }));

    // This read waits for the style profile on the database worker...
    auto olderRead = controller->reload();
    ASSERT_TRUE(controller->isLoading());
    // ...while switching sync off stores at once and its read answers from the device alone.
    await(journal->setSyncEnabled(false));
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading(); }));
    EXPECT_FALSE(controller->isSyncEnabled());

    // The older read's answer (sync still on) arrives later and is dropped.
    QTest::qWait(150);
    EXPECT_FALSE(controller->isSyncEnabled());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(texts(), QStringList{"kept"});
}

} // namespace
} // namespace corvanta
