/*
 * Checks the requests for title and tag suggestions and how their answers are merged with a list
 * made locally. A post, its draft and its sources are turned into a JSON body, sent to the route
 * for titles or tags, and the answer is read. A readable answer without usable items gives the
 * local list back, whereas an error status, an unreadable body or a lost connection throws. The
 * caller then has to fall back on its own list.
 */
#include "writing/post_suggestion_service.h"

#include "core/exception.h"
#include "writing_service_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

Post suggestionPost()
{
    Post p;
    p.id = "p1";
    p.title = "Launch";
    p.goal = "grow";
    return p;
}

SourceItem suggestionSource(const QString& id, std::optional<QString> title = std::nullopt)
{
    SourceItem s;
    s.id = id;
    s.type = "link";
    s.title = std::move(title);
    return s;
}

TEST(PostSuggestionRequests, AnswersAreReadOverTheLocalList)
{
    const QStringList local = {"Local"};
    // The rows show that items are trimmed, blanks dropped, the number 7 turned into text and
    // duplicates kept. Items and llm_used are read separately: an empty list brings back the local
    // items while the flag stays true, and a flag that is not a boolean counts as false.
    const struct {
        const char* key;
        const char* body;
        QStringList items;
        bool llm;
    } answers[] = {
        {"titles", R"({"titles":["  One ", "", 7, "One"],"llm_used":true})", {"One", "7", "One"}, true},
        {"tags", R"({"tags":["ai"," "],"llm_used":false})", {"ai"}, false},
        {"tags", R"({"tags":[],"llm_used":true})", local, true},
        {"titles", R"({"tags":["wrong list"]})", local, false},
        {"titles", R"({"llm_used":"yes"})", local, false},
        {"tags", R"({"tags":"nope"})", local, false},
    };
    for (const auto& a : answers) {
        const SuggestionAnswer read = readSuggestionAnswer(a.body, "application/json", a.key, local);
        EXPECT_EQ(read.items, a.items) << a.body;
        EXPECT_EQ(read.llmUsed, a.llm) << a.body;
    }
    // A body that is no JSON object throws instead of giving the local list, unlike an object
    // whose list is missing or of the wrong type.
    EXPECT_THROW(readSuggestionAnswer("[1]", "application/json", "tags", local), FormatException);
    EXPECT_THROW(readSuggestionAnswer("<html>", "text/html", "tags", local), FormatException);
}

TEST(PostSuggestionRequests, BodiesKeepTheEndpointsKeyOrder)
{
    Post p = suggestionPost();
    SourceItem note;
    note.id = "s1";
    note.type = "note";
    note.userNote = "n";
    EXPECT_EQ(buildTagSuggestRequestBody(p, "md", {note}).dump(),
        R"({"post_title":"Launch","post_goal":"grow","canonical_markdown":"md","limit":8,)"
        R"("source_materials":[{"id":"s1","type":"note","title":null,"url":null,"note":"n","tags":[]}]})");

    p.goal.reset();
    std::vector<SourceItem> sources;
    // Ten sources go in and eight come out. They share one id, so sources are not merged by id
    // either.
    for (int i = 0; i < 10; ++i)
        sources.push_back(suggestionSource("s1", i == 0 ? std::optional<QString>("T") : std::nullopt));
    sources[0].userNote = "n";
    sources[0].tags = {"a"};
    const Json body = buildTitleSuggestRequestBody(p, "md", WizardDraftTemplateType::codingInstruction, sources);
    // The first 104 characters reach just past draft_template, which fixes the order of the
    // leading keys and shows that a missing goal is sent as null.
    EXPECT_EQ(body.dump().substr(0, 104),
        R"({"post_title":"Launch","post_goal":null,"canonical_markdown":"md","draft_template":"coding_instruction",)");
    EXPECT_EQ(body["limit"], 6);
    ASSERT_EQ(body["source_materials"].size(), 8u);
    EXPECT_EQ(body["source_materials"][0].dump(),
        R"({"id":"s1","type":"link","title":"T","url":null,"note":"n","tags":["a"]})");
}

// The client and backend come from the base fixture, which is constructed before the service that
// uses them.
class PostSuggestionServiceTest : public WritingServiceTest {
protected:
    // A trailing slash on the base address is not doubled in the route.
    PostSuggestionService service{client, backend.baseUrl() + "/"};
};

TEST_F(PostSuggestionServiceTest, AsksEachRouteAndReadsTheAnswerOverTheLocalList)
{
    backend.on(
        "POST", "/titles/suggest", FakeResponse::json(200, {{"titles", {" From the model "}}, {"llm_used", true}}));
    // The empty list comes with llm_used set to true, so the tags check below can tell the two
    // apart: local items, but the flag from the answer.
    backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", Json::array()}, {"llm_used", true}}));

    const SuggestionAnswer titles = await(service.suggestTitles(
        suggestionPost(), "md", WizardDraftTemplateType::news, {suggestionSource("s1", "T")}, {"Local title"}));
    EXPECT_EQ(titles.items, QStringList({"From the model"}));
    EXPECT_TRUE(titles.llmUsed);
    const auto sent = backend.requestsTo("POST", "/titles/suggest");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("content-type"), QString("application/json"));
    EXPECT_EQ(sent[0].json()["draft_template"], "news");

    const SuggestionAnswer tags = await(service.suggestTags(suggestionPost(), "md", {}, {"local"}));
    EXPECT_EQ(tags.items, QStringList({"local"})) << "an empty list keeps the local tags";
    EXPECT_TRUE(tags.llmUsed);
    EXPECT_EQ(onlyRequestBody("/tags/suggest")["limit"], 8);
}

TEST_F(PostSuggestionServiceTest, FailedAnswersThrowForTheCallerToKeepItsLocalList)
{
    // The 503 carries a readable titles list on purpose: the status decides, and the list must not
    // be used. An unreadable page fails even with status 200.
    const struct {
        const char* name;
        FakeResponse answer;
        QString error; // empty: only that it throws
    } cases[] = {
        {"server error", FakeResponse::json(503, {{"titles", {"ignored"}}}), "Exception: Backend HTTP 503"},
        {"not found", FakeResponse::empty(404), "Exception: Backend HTTP 404"},
        {"not JSON", FakeResponse::text(200, "<html>"), ""},
        {"no answer", FakeResponse::dropped(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on("POST", "/titles/suggest", c.answer);
        // The call stands outside the try block, so the failure has to arrive through the awaited
        // result and not be thrown by the call itself.
        auto asked = service.suggestTitles(suggestionPost(), "md", WizardDraftTemplateType::news, {}, {"Local"});
        std::exception_ptr failure;
        try {
            await(std::move(asked));
        } catch (...) {
            failure = std::current_exception();
        }
        // The pointer stays null if nothing was thrown, so this catches a failure that was turned
        // into an ordinary answer.
        ASSERT_TRUE(failure);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(describeException(failure), c.error);
        }
    }
}

} // namespace
