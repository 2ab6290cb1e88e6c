#include "data/sync/pulled_page.h"
#include "data/sync/sync_tables.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace pulled_page_test {

// What a whole parsed tree of the answer gives for a table: the object elements of its array.
std::vector<Json> treeRows(const Json& answer, const QString& table)
{
    std::vector<Json> rows;
    const auto upserts = answer.find("upserts");
    if (upserts == answer.end() || !upserts->is_object())
        return rows;
    const auto list = upserts->find(toStd(table));
    if (list == upserts->end() || !list->is_array())
        return rows;
    for (const Json& element : *list) {
        if (element.is_object())
            rows.push_back(element);
    }
    return rows;
}

QStringList treeDeletes(const Json& answer, const QString& table)
{
    QStringList ids;
    const auto deletes = answer.find("deletes");
    if (deletes == answer.end() || !deletes->is_object())
        return ids;
    const auto list = deletes->find(toStd(table));
    if (list == deletes->end() || !list->is_array())
        return ids;
    for (const Json& element : *list) {
        if (element.is_string())
            ids << fromStd(element.get<std::string>());
    }
    return ids;
}

std::vector<Json> rowsOf(const PulledRows& rows)
{
    std::vector<Json> out;
    rows.forEach([&out](const Json& row) { out.push_back(row); });
    return out;
}

// Rows are made from the text one at a time, or all at once ahead of the write, yet every page
// reads as its whole parsed tree reads: in any member order, with repeated keys, nesting,
// escapes and elements that are not rows.
TEST(PulledPageTest, RowsAndDeletesReadAsTheParsedTreeGivesThem)
{
    const std::vector<std::string> answers = {
        // Tables out of their order, deletes first, cursor last.
        R"({"deletes": {"variants": ["v1", 2, {"id": "v3"}, "v4"], "projects": "pr1"},
            "upserts": {"variants": [{"id": "v1", "draft_id": "d1"}], "drafts": [{"id": "d1"}, "d2", 3, null,
            [{"id": "nested"}], {"id": "d3", "meta": {"a": [1, 2.5, -3, true, null, {"b": "c"}]}}],
            "widgets": [{"id": "w1"}], "posts": {"id": "p1"}}, "cursor": 4, "has_more": false})",
        // Texts with escapes and characters beyond ASCII; numbers of every kind.
        R"({"upserts": {"posts": [{"id": "p\"1\\", "title": "Caf\u00e9 \ud83d\ude00 \n tab\t", "n": 18446744073709551615,
            "m": -9223372036854775808, "f": 1e-7, "list": []}, {}]}})",
        // A key given twice keeps its first place and its last value; so do a table and "upserts".
        R"({"upserts": {"posts": [{"id": "old"}]}, "upserts": {"posts": [{"id": "p1", "title": "a", "id": "p2"}],
            "drafts": [{"id": "d1"}], "drafts": [{"id": "d2"}]}, "deletes": {"posts": ["x"], "posts": ["y"]}})",
        // A later "upserts" that is not an object leaves no rows.
        R"({"upserts": {"posts": [{"id": "p1"}]}, "upserts": null, "deletes": {"drafts": ["d1"]}, "deletes": {}})",
        // Empty lists, blanks everywhere, a byte order mark before the text.
        "\xEF\xBB\xBF { \"upserts\" : { \"posts\" : [ ] , \"drafts\" : [ { \"id\" : \"d1\" } ] } } ",
    };
    for (const std::string& text : answers) {
        const Json tree = Json::parse(text);
        // Left in the text or made while it is read, they are the same rows.
        for (const RowsHeld held : {RowsHeld::AsText, RowsHeld::AsObjects}) {
            const auto read = readPulledAnswer(QByteArray::fromStdString(text), held);
            ASSERT_TRUE(read.has_value()) << text;
            EXPECT_EQ(read->page.upserts.size(), 9u) << text;
            EXPECT_EQ(read->page.deletes.size(), 9u) << text;
            for (const QString& table : syncTableOrder()) {
                const std::vector<Json> expected = treeRows(tree, table);
                const PulledRows& rows = read->page.upserts.at(table);
                EXPECT_EQ(rows.size(), expected.size()) << text << "\n" << toStd(table);
                EXPECT_EQ(rowsOf(rows), expected) << text << "\n" << toStd(table);
                EXPECT_EQ(read->page.deletes.at(table), treeDeletes(tree, table)) << text << "\n" << toStd(table);
            }
        }
    }
}

TEST(PulledPageTest, TheMembersTheRunChecksAreReadAsGiven)
{
    using Section = PulledAnswer::Section;
    struct Case {
        const char* text;
        Json cursor;
        bool hasMore;
        Section upserts;
        Section deletes;
    };
    const std::vector<Case> cases = {
        {R"({"cursor": 12.0, "has_more": true, "upserts": {}, "deletes": {}})", Json(12.0), true, Section::Object,
            Section::Object},
        {R"({"cursor": "1", "has_more": "true", "upserts": [], "deletes": 5})", Json("1"), false, Section::Other,
            Section::Other},
        {R"({"cursor": [1], "has_more": 1, "upserts": null})", Json::array(), false, Section::Absent,
            Section::Absent},
        {R"({"has_more": true, "has_more": false, "cursor": 3, "cursor": null})", Json(nullptr), false,
            Section::Absent, Section::Absent},
        {R"({"nested": {"cursor": 5, "has_more": true, "upserts": 1}})", Json(nullptr), false, Section::Absent,
            Section::Absent},
    };
    for (const RowsHeld held : {RowsHeld::AsText, RowsHeld::AsObjects}) {
        for (const Case& c : cases) {
            const auto read = readPulledAnswer(QByteArray(c.text), held);
            ASSERT_TRUE(read.has_value()) << c.text;
            EXPECT_EQ(read->cursor, c.cursor) << c.text;
            EXPECT_EQ(read->hasMore, c.hasMore) << c.text;
            EXPECT_EQ(read->upserts, c.upserts) << c.text;
            EXPECT_EQ(read->deletes, c.deletes) << c.text;
        }

        for (const char* notAnObject : {"", "[]", "12", R"({"upserts": {"posts": [{"id": "p1"})",
                 R"({"upserts": {}} trailing)", R"({"cursor": 1,})", "{\"title\": \"\xC3\x28\"}"})
            EXPECT_FALSE(readPulledAnswer(QByteArray(notAnObject), held).has_value()) << notAnObject;
    }
}

// Rows come in runs: a run ends at the row count or once it holds the text limit (also for the
// rows of a small page, made as it is read), and every row comes exactly once, in order.
TEST(PulledPageTest, RowsComeInRunsBoundedByCountAndText)
{
    const QByteArray text = R"({"upserts": {"posts": [{"id": "1"}, 7, {"id": "2", "cover": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"id": "3"}, {"id": "4"}, {"id": "5"}]}})";
    const auto read = readPulledAnswer(text);
    ASSERT_TRUE(read.has_value());
    const PulledRows& posts = read->page.upserts.at(QStringLiteral("posts"));
    const auto readMade = readPulledAnswer(text, RowsHeld::AsObjects);
    ASSERT_TRUE(readMade.has_value());
    const PulledRows& made = readMade->page.upserts.at(QStringLiteral("posts"));
    const PulledRows held({Json{{"id", "1"}}, Json{{"id", "2"}}, Json{{"id", "3"}}});

    struct Case {
        const PulledRows* rows;
        std::size_t maxRows;
        std::size_t maxTextBytes;
        std::vector<std::vector<std::string>> runs;
    };
    const std::vector<Case> cases = {
        {&posts, 2, 1 << 20, {{"1", "2"}, {"3", "4"}, {"5"}}},
        {&posts, 500, 1 << 20, {{"1", "2", "3", "4", "5"}}},
        // The row with the long text fills a run by itself; the rows after it start the next.
        {&posts, 500, 40, {{"1", "2"}, {"3", "4", "5"}}},
        {&posts, 500, 1, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}},
        {&made, 2, 1 << 20, {{"1", "2"}, {"3", "4"}, {"5"}}},
        {&made, 500, 40, {{"1", "2"}, {"3", "4", "5"}}},
        {&made, 500, 1, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}},
        {&held, 2, 1, {{"1", "2"}, {"3"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> runs;
        c.rows->forEachRun(c.maxRows, c.maxTextBytes, [&runs](std::span<const Json> run) {
            runs.emplace_back();
            for (const Json& row : run)
                runs.back().push_back(row.at("id").get<std::string>());
        });
        EXPECT_EQ(runs, c.runs) << c.maxRows << " rows, " << c.maxTextBytes << " bytes";
    }
}

} // namespace pulled_page_test
} // namespace corvanta
