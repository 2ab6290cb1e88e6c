/*
 * Checks how recent drafts become writing samples and how the answer to a learning request is
 * stored. Samples are read newest first from the draft repository. A separate call posts samples
 * with a profile id to a fake backend, returns the answer and keeps it in the preferences with the
 * time and the sample count. A failed request throws and stores nothing.
 */
#include "writing/style_learning_service.h"

#include "data/repos/draft_repo.h"
#include "writing_service_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const QString kLearnPath = QStringLiteral("/style/learn");

class StyleLearningServiceTest : public WritingServiceTest {
protected:
    // Has to come before the service, which takes it in its own initialiser.
    std::shared_ptr<DraftRepo> drafts = std::make_shared<DraftRepo>(db.db(), clock);
    StyleLearningService service{client, backend.baseUrl(), drafts, prefs, clock};

    void draft(const QString& text)
    {
        await(drafts->createDraft(text, std::nullopt, std::nullopt));
        // Gives each draft its own time; without the step, "newest first" would have no clear
        // order.
        clock->advanceSeconds(1);
    }
};

} // namespace

TEST_F(StyleLearningServiceTest, SendsTheNewest24DraftTextsAndKeepsTheAnswer)
{
    // The spaces around the texts check trimming, and draft 29 puts a blank one among the newest
    // 24.
    for (int i = 1; i <= 30; ++i)
        draft(i == 29 ? QStringLiteral("   ") : QStringLiteral(" draft %1 ").arg(i));
    const QStringList samples = await(service.recentSamples());
    ASSERT_EQ(samples.size(), 23); // the 24 newest, one of them blank
    EXPECT_EQ(samples.front(), "draft 30");
    EXPECT_EQ(samples.at(1), "draft 28");
    // The limit is applied before blanks are removed: drafts 30 to 7 make 24, one goes, and draft
    // 6 does not fill the gap.
    EXPECT_EQ(samples.back(), "draft 7");

    const Json answer = Json::parse(R"({"suggested_controls":{"tone":72},"sample_confidence":0.8,"extra":[1]})");
    backend.on(QStringLiteral("POST"), kLearnPath, FakeResponse::json(200, answer));
    EXPECT_EQ(await(service.learn(QStringLiteral("p1"), {QStringLiteral("a"), QStringLiteral("b")})), answer);

    const auto requests = backend.requestsTo(QStringLiteral("POST"), kLearnPath);
    ASSERT_EQ(requests.size(), 1u);
    // Comparing the dumped text checks the order of the members as well as their values.
    EXPECT_EQ(requests.front().json().dump(), R"({"style_profile_id":"p1","channel":"general","samples":["a","b"]})");
    EXPECT_FALSE(requests.front().header(QStringLiteral("Idempotency-Key")).has_value());
    EXPECT_EQ(prefs->getString(StyleLearningService::kLastResultKey), jsonCompact(answer));
    EXPECT_EQ(prefs->getString(StyleLearningService::kLastRunAtKey), clock->now().toIsoUtc());
    // Counts the two samples passed to learn, not the 23 collected above.
    EXPECT_EQ(prefs->getInt(StyleLearningService::kLastSampleCountKey), 2);
}

TEST_F(StyleLearningServiceTest, AFailedRunStoresNothing)
{
    struct Case {
        const char* name;
        FakeResponse response;
        const char* message;
    };
    const Case cases[] = {
        {"status", FakeResponse::json(503, Json{{"detail", "busy"}}), "Exception: Learn request failed: 503"},
        {"not an object", FakeResponse::json(200, Json::array()), "FormatException"},
        {"not JSON", FakeResponse::text(200, "hello"), "FormatException"},
        {"dropped", FakeResponse::dropped(), ""},
    };
    for (const Case& c : cases) {
        backend.on(QStringLiteral("POST"), kLearnPath, c.response);
        try {
            await(service.learn(QStringLiteral("p1"), {QStringLiteral("a")}));
            ADD_FAILURE() << c.name;
        } catch (...) {
            EXPECT_TRUE(describeException(std::current_exception()).startsWith(QString::fromLatin1(c.message)))
                << c.name << ": " << describeException(std::current_exception()).toStdString();
        }
        // Nothing was stored earlier in this test, so a key found here would mean a write before
        // the answer had been checked.
        EXPECT_TRUE(prefs->keys(QStringLiteral("style_learning")).isEmpty()) << c.name;
    }
}
