#include "data/sync/listed_both_ways.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace corvanta {
namespace {

// A change log of posts written "a+" (a version of row a) and "a-" (its delete), one change per
// word, at positions 10, 20, 30...: positions are the backend's, never counted by the client.
struct Change {
    QString id;
    bool deleted;
};

std::vector<Change> logOf(const QString& text)
{
    std::vector<Change> log;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        log.push_back(Change{word.chopped(1), word.endsWith(QLatin1Char('-'))});
    return log;
}

std::int64_t positionOf(std::size_t index)
{
    return std::int64_t(index + 1) * 10;
}

// The page the log lists after `since`, at most `limit` changes.
struct Listed {
    PulledPage page;
    std::int64_t cursor;
};

Listed listAfter(const std::vector<Change>& log, std::int64_t since, std::size_t limit)
{
    Listed listed{PulledPage{}, since};
    std::vector<Json> rows;
    QStringList deletes;
    for (std::size_t i = 0; i < log.size() && rows.size() + std::size_t(deletes.size()) < limit; ++i) {
        if (positionOf(i) <= since)
            continue;
        if (log[i].deleted)
            deletes << log[i].id;
        else
            rows.push_back(Json{{"id", toStd(log[i].id)}, {"title", "t"}});
        listed.cursor = positionOf(i);
    }
    listed.page.upserts[QStringLiteral("posts")] = PulledRows(std::move(rows));
    listed.page.deletes[QStringLiteral("posts")] = deletes;
    return listed;
}

std::size_t entriesOf(const PulledPage& page)
{
    return page.upserts.at(QStringLiteral("posts")).size() + std::size_t(page.deletes.at(QStringLiteral("posts")).size());
}

// What the search learns of a whole page of the log, asking the log (or `answer`) for parts.
struct Outcome {
    std::map<QString, PulledPage::Last> learnt;
    ListedRows both;
    int asks = 0;
    // Entries the parts held together.
    std::size_t read = 0;
};

Outcome search(const std::vector<Change>& log, int maxAsks,
    const std::function<Listed(std::int64_t, std::size_t)>& answer = {})
{
    const Listed whole = listAfter(log, 0, log.size());
    Outcome outcome;
    outcome.both = rowsListedBothWays(whole.page);
    DeleteOrderSearch order(0, whole.cursor, entriesOf(whole.page), outcome.both, maxAsks);
    while (const auto ask = order.next()) {
        outcome.read += std::size_t(ask->limit);
        const Listed part = answer ? answer(ask->since, std::size_t(ask->limit)) : listAfter(log, ask->since, std::size_t(ask->limit));
        order.take(part.cursor, entriesOf(part.page), countListedRows(part.page, outcome.both));
    }
    outcome.asks = order.asks();
    if (const auto posts = order.learnt().find(QStringLiteral("posts")); posts != order.learnt().end()) {
        for (auto it = posts->second.begin(); it != posts->second.end(); ++it)
            outcome.learnt[it.key()] = it.value();
    }
    return outcome;
}

// What came last of each row the log lists both ways.
std::map<QString, PulledPage::Last> lastOf(const std::vector<Change>& log, const ListedRows& both)
{
    std::map<QString, PulledPage::Last> last;
    for (const Change& change : log) {
        if (both.contains({QStringLiteral("posts"), change.id}))
            last[change.id] = change.deleted ? PulledPage::Last::deletion : PulledPage::Last::version;
    }
    return last;
}

QString repeated(const QString& pattern, int times, const QString& suffix)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words << pattern.arg(i) + suffix;
    return words.join(QLatin1Char(' '));
}

QString pairs(int times)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words << QStringLiteral("r%1+ r%1-").arg(i);
    return words.join(QLatin1Char(' '));
}

// Rows made, then each deleted and put back in turn (a bulk delete undone row by row), among
// other changes; `deleteLast` ends each row on its delete instead.
QString madeThenEachDeletedAndBack(int rows, bool deleteLast)
{
    QStringList words;
    for (int i = 0; i < rows; ++i)
        words << QStringLiteral("r%1+").arg(i) << QStringLiteral("o%1+").arg(i);
    for (int i = 0; i < rows; ++i)
        words << (deleteLast ? QStringLiteral("r%1+ r%1-") : QStringLiteral("r%1- r%1+")).arg(i);
    return words.join(QLatin1Char(' '));
}

// Each row listed both ways is learnt as the log ordered it, whatever else the page lists, also
// when every row's delete and return lie side by side. A page of many such rows undone at once
// costs about as many parts as one row does; rows undone one by one cost at most two parts
// each. The parts hold at most half the page for each halving of it.
TEST(DeleteOrderSearch, LearnsWhatCameLastOfEveryRowListedBothWays)
{
    struct Case {
        const char* name;
        QString log;
        std::size_t rowsBothWays;
        int mostAsks;
    };
    const Case cases[] = {
        {"deleted, then back", QStringLiteral("a- a+"), 1, 1},
        {"edited, then deleted", QStringLiteral("a+ a-"), 1, 1},
        {"back, then edited elsewhere", QStringLiteral("x+ a- y+ a+ z+ a+"), 1, 3},
        {"deleted, back, deleted again", QStringLiteral("a+ a- a+ b+ a-"), 1, 3},
        {"made, deleted and back", QStringLiteral("a+ a- a+"), 1, 2},
        {"rows ending each way among others", QStringLiteral("a+ b- x+ a- c- y+ b+ c+ c- z+"), 3, 6},
        {"forty deletes undone", repeated(QStringLiteral("r%1"), 40, QStringLiteral("-")) + QLatin1Char(' ') +
                repeated(QStringLiteral("r%1"), 40, QStringLiteral("+")),
            40, 1},
        {"forty edits then deletes", repeated(QStringLiteral("r%1"), 40, QStringLiteral("+")) + QLatin1Char(' ') +
                repeated(QStringLiteral("r%1"), 40, QStringLiteral("-")),
            40, 1},
        {"a full page with one undo near its end",
            repeated(QStringLiteral("o%1"), 496, QStringLiteral("+")) + QStringLiteral(" a- b+ a+ c+"), 1, 9},
        {"forty rows each made and deleted in turn", pairs(40), 40, 80},
        {"four rows made, then each deleted and back", madeThenEachDeletedAndBack(4, false), 4, 8},
        {"twenty rows made, then each deleted and back", madeThenEachDeletedAndBack(20, false), 20, 40},
        {"sixty rows made, then each deleted and back", madeThenEachDeletedAndBack(60, false), 60, 120},
        {"sixty rows made, then each back and deleted", madeThenEachDeletedAndBack(60, true), 60, 120},
        {"a full page of rows each deleted and back", madeThenEachDeletedAndBack(125, false), 125, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Change> log = logOf(c.log);
        const Outcome outcome = search(log, int(log.size()));
        EXPECT_EQ(outcome.both.size(), c.rowsBothWays);
        const std::map<QString, PulledPage::Last> truth = lastOf(log, outcome.both);
        EXPECT_EQ(outcome.learnt, truth);
        EXPECT_LE(outcome.asks, c.mostAsks);
        EXPECT_LE(outcome.read, log.size() * std::size_t(std::bit_width(log.size())) / 2);
    }
}

// Answers that do not fit the page (a part with fewer entries than asked, one listing more of a
// row than the page did, a cursor outside it), or a search that has asked as often or read as
// much as it may, leave what is not learnt unknown: never a guess.
TEST(DeleteOrderSearch, AnswersThatDoNotFitThePageLeaveTheOrderUnknown)
{
    const std::vector<Change> log = logOf(QStringLiteral("x+ a- y+ a+ z+ b+ b- w+"));
    struct Case {
        const char* name;
        int maxAsks;
        std::function<Listed(std::int64_t, std::size_t)> answer;
    };
    const Case cases[] = {
        {"nothing listed", 24, [](std::int64_t since, std::size_t) { return listAfter({}, since, 0); }},
        {"the whole page again", 24, [&log](std::int64_t since, std::size_t) { return listAfter(log, since, log.size()); }},
        {"a row listed more often than in the page", 24,
            [&log](std::int64_t since, std::size_t limit) {
                std::vector<Change> more = log;
                more.insert(more.begin(), Change{QStringLiteral("a"), true});
                return listAfter(more, since, limit);
            }},
        {"a cursor beyond the page", 24,
            [&log](std::int64_t since, std::size_t limit) {
                Listed part = listAfter(log, since, limit);
                part.cursor = 1000;
                return part;
            }},
        {"no asks allowed", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = search(log, c.maxAsks, c.answer);
        EXPECT_EQ(outcome.both.size(), 2u);
        EXPECT_TRUE(outcome.learnt.empty());
        EXPECT_LE(outcome.asks, 1);
    }
}

} // namespace
} // namespace corvanta
