/*
 * Pins the plain functions behind title and tag suggestions, with no server involved. One test
 * gives the reader answer bodies plus a local list and checks which items and AI flag come out.
 * The other fills a post step by step and compares the exact signature, request body and messages.
 */
#include "compose/suggestion_requests.h"
#include "core/exception.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(SuggestionRequestsTest, AnswersAreReadOverTheLocalList)
{
    // Used when the wanted key is missing, is not a list or leaves no usable item. Items are
    // trimmed and blanks dropped, but repeats stay, and a flag of "yes" does not count as true.
    const QStringList local = {"Local"};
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
    // A body that is not a JSON object is an error, not a reason to use the local list.
    EXPECT_THROW(readSuggestionAnswer("[1]", "application/json", "tags", local), FormatException);
    EXPECT_THROW(readSuggestionAnswer("<html>", "text/html", "tags", local), FormatException);
}

TEST(SuggestionRequestsTest, TagSignatureBodyAndMessages)
{
    Post p;
    p.id = "p1";
    p.title = "Launch";
    // A missing goal still keeps its empty line, so the parts hold their positions.
    EXPECT_EQ(buildTagSuggestionSignature(p, "text"), "p1\nLaunch\n\ntext");
    p.goal = "grow";
    EXPECT_EQ(buildTagSuggestionSignature(p, "text"), "p1\nLaunch\ngrow\ntext");

    SourceItem s;
    s.id = "s1";
    s.type = "note";
    s.userNote = "n";
    EXPECT_EQ(buildTagSuggestRequestBody(p, "md", {s}).dump(),
        R"({"post_title":"Launch","post_goal":"grow","canonical_markdown":"md","limit":8,)"
        R"("source_materials":[{"id":"s1","type":"note","title":null,"url":null,"note":"n","tags":[]}]})");

    EXPECT_EQ(tagRefreshMessage(false, true), "Tags refreshed with AI");
    EXPECT_EQ(tagRefreshMessage(false, false), "Tags refreshed");
    EXPECT_EQ(tagRefreshMessage(true, true), "Tags refreshed with backup rules");
}

} // namespace
