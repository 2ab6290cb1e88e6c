/*
 * Checks when AppReviewService asks for a review after a successful publish, and what it stores
 * about the user's last answer. The fixture passes an in-memory preferences store, a manual clock
 * and a fake rating prompt to the service and keeps shared pointers to them, so a test can seed
 * stored state, move time and read back what was written. The publish count and the last answer
 * with its time both feed the decision: registerSuccessfulPublish reads them, while markDismissed,
 * markNeedsWork and requestReview write the answer.
 */
#include "support/platform_fakes.h"
#include "frame/app_review_service.h"
#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

class AppReviewServiceTest : public ::testing::Test {
protected:
    const Instant now = Instant::fromSeconds(1'700'000'000);
    std::shared_ptr<FakeRatingPrompt> prompt = std::make_shared<FakeRatingPrompt>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(now);
    // Must stay below the three fakes: members are initialised in declaration order, and the
    // service is built from them.
    AppReviewService service{prompt, prefs, clock};

    // Gives "<absent>" for a missing key, so a key that was never written cannot pass for an empty
    // stored value.
    QString text(const char* key)
    {
        return prefs->getString(QString::fromLatin1(key)).value_or(QStringLiteral("<absent>"));
    }
};

TEST_F(AppReviewServiceTest, TheThirdSuccessfulPublishIsTheFirstThatAsks)
{
    EXPECT_FALSE(await(service.registerSuccessfulPublish()));
    EXPECT_FALSE(await(service.registerSuccessfulPublish()));
    EXPECT_TRUE(await(service.registerSuccessfulPublish()));
    EXPECT_TRUE(await(service.registerSuccessfulPublish()));
    EXPECT_EQ(prefs->getInt(QString::fromLatin1(AppReviewService::kPublishSuccessCountKey)), 4);
}

TEST_F(AppReviewServiceTest, TheLastAnswerHoldsTheQuestionBack)
{
    struct Case {
        const char* action;
        std::optional<std::int64_t> secondsAgo; // none: no time stored
        bool due;
    };
    // The waits are inclusive: "dismissed" holds for 30 days and "needs_work" for 90, so one
    // second less is still held and the exact length is due. Padding around the stored text is
    // tolerated but letter case is not, so "Dismissed" counts as no answer. "requested" blocks
    // with or without a time.
    const std::vector<Case> cases = {
        {"dismissed", 29 * kDay, false},
        {"dismissed", 30 * kDay - 1, false},
        {"dismissed", 30 * kDay, true},
        {"needs_work", 89 * kDay, false},
        {"needs_work", 90 * kDay - 1, false},
        {"needs_work", 90 * kDay, true},
        {" needs_work ", 89 * kDay, false},
        {"requested", 1000 * kDay, false},
        {"requested", std::nullopt, false},
        {"Dismissed", 0, true},
        {"something else", 0, true},
        {"dismissed", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.action << " " << c.secondsAgo.value_or(-1) << "s ago");
        // Copies an empty store into the shared object. Pointing prefs at a new store would leave
        // the service reading the old one.
        MemoryPreferencesStore fresh;
        *prefs = fresh;
        // With 2 stored, the next publish is the third and reaches the threshold, so the stored
        // answer alone decides the result.
        prefs->setInt(QString::fromLatin1(AppReviewService::kPublishSuccessCountKey), 2);
        prefs->setString(QString::fromLatin1(AppReviewService::kLastActionKey), QString::fromLatin1(c.action));
        if (c.secondsAgo)
            prefs->setString(
                QString::fromLatin1(AppReviewService::kLastActionAtKey), now.plusSeconds(-*c.secondsAgo).toIsoUtc());
        EXPECT_EQ(await(service.registerSuccessfulPublish()), c.due);
    }

    // A time that cannot be read counts as due; fewer than three publishes never are.
    prefs->setString(QString::fromLatin1(AppReviewService::kLastActionKey), QStringLiteral("dismissed"));
    prefs->setString(QString::fromLatin1(AppReviewService::kLastActionAtKey), QStringLiteral("yesterday"));
    EXPECT_TRUE(await(service.registerSuccessfulPublish()));
    prefs->setInt(QString::fromLatin1(AppReviewService::kPublishSuccessCountKey), 0);
    EXPECT_FALSE(await(service.registerSuccessfulPublish()));
}

TEST_F(AppReviewServiceTest, AnswersAreRecordedWithTheirTime)
{
    await(service.markDismissed());
    EXPECT_EQ(text(AppReviewService::kLastActionKey), "dismissed");
    EXPECT_EQ(text(AppReviewService::kLastActionAtKey), now.toIsoUtc());
    EXPECT_TRUE(text(AppReviewService::kLastActionAtKey).endsWith(u'Z'));

    // Moves time between the two answers, so the later check can tell a rewritten time from the
    // first one.
    clock->advanceSeconds(60);
    await(service.markNeedsWork());
    EXPECT_EQ(text(AppReviewService::kLastActionKey), "needs_work");
    EXPECT_EQ(text(AppReviewService::kLastActionAtKey), now.plusSeconds(60).toIsoUtc());

    // The recorded answer then governs: 90 days from now, not before.
    prefs->setInt(QString::fromLatin1(AppReviewService::kPublishSuccessCountKey), 10);
    // Lands 89 days after the needs-work answer; the extra day below reaches exactly 90, where the
    // question is due.
    clock->advanceSeconds(89 * kDay);
    EXPECT_FALSE(await(service.registerSuccessfulPublish()));
    clock->advanceSeconds(kDay);
    EXPECT_TRUE(await(service.registerSuccessfulPublish()));
}

TEST_F(AppReviewServiceTest, RequestingRecordsTheAnswerEvenWithoutARatingPrompt)
{
    prompt->available = false;
    EXPECT_FALSE(await(service.requestReview()));
    EXPECT_EQ(prompt->requests, 0);
    EXPECT_EQ(text(AppReviewService::kLastActionKey), "requested");
    EXPECT_EQ(text(AppReviewService::kLastActionAtKey), now.toIsoUtc());
    prefs->setInt(QString::fromLatin1(AppReviewService::kPublishSuccessCountKey), 10);
    EXPECT_FALSE(await(service.registerSuccessfulPublish())) << "the question never comes again";

    prompt->available = true;
    // An earlier "requested" answer silences registerSuccessfulPublish but does not stop a direct
    // request from reaching the prompt.
    EXPECT_TRUE(await(service.requestReview()));
    EXPECT_EQ(prompt->requests, 1);
}

TEST(AppReviewPromptAction, StoredTextsMatchExactly)
{
    for (auto action :
        {AppReviewPromptAction::dismissed, AppReviewPromptAction::needsWork, AppReviewPromptAction::requested})
        EXPECT_EQ(appReviewPromptActionFromStorage(appReviewPromptActionStorageText(action)), action);
    EXPECT_EQ(appReviewPromptActionStorageText(AppReviewPromptAction::needsWork), "needs_work");
    // This conversion does not trim, although the service accepts " needs_work " from the store;
    // the padding is therefore dealt with outside this function.
    EXPECT_EQ(appReviewPromptActionFromStorage(QStringLiteral(" requested")), std::nullopt);
    EXPECT_EQ(appReviewPromptActionFromStorage(QStringLiteral("needsWork")), std::nullopt);
}

} // namespace
