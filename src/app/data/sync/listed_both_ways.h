#pragma once

// A change log can list one row in a page both as a version and as a delete (another client's
// undo, a push landing over a delete, an edit then a delete), and a page orders its versions and
// its deletes each on their own, never the one against the other. Which came last is learnt by
// asking for a part of the page again, from a position of it the answers gave: a part that holds
// all of a row's deletes but not all of its versions (or the other way round) tells the order.
// Parts are found by halving; rows waiting on the same half are asked about together, and each
// part is asked for from the nearest position known before it. Halves are taken level by level
// across the page, so that every row of it is learnt (a bulk delete undone row by row needs a
// position between each row's delete and its return): a level reads at most half the page again,
// and there are as many levels as halvings of the page.
// Answers that do not fit the page (fewer entries, a cursor outside it, counts beyond it) end the
// search: what it has not learnt stays unknown.

#include "data/sync/pulled_page.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

// How often a page lists one row as a version and as a delete.
struct ListedCounts {
    int versions = 0;
    int deletes = 0;
    bool operator==(const ListedCounts&) const = default;
};
// By table and id.
using ListedRowKey = std::pair<QString, QString>;
using ListedRows = std::map<ListedRowKey, ListedCounts>;

// The rows `page` lists both ways, with how often it lists each.
ListedRows rowsListedBothWays(const PulledPage& page);
// How often `page` lists each of `rows` (all of them, zero when not listed).
ListedRows countListedRows(const PulledPage& page, const ListedRows& rows);

class DeleteOrderSearch {
public:
    // The page asked for from `since` that ended at `cursor` with `entries` entries, and the
    // rows it listed both ways. At most `maxAsks` parts are asked for, together holding at most
    // half the page for each halving of it.
    DeleteOrderSearch(std::int64_t since, std::int64_t cursor, std::size_t entries, ListedRows rows, int maxAsks);

    struct Ask {
        std::int64_t since;
        int limit;
    };
    // The part to ask for next; none once every row is learnt, the search failed or it asked
    // as often as it may.
    std::optional<Ask> next();
    // The answer to the part last asked for: its cursor, its entries, and how often it lists
    // each row of the search.
    void take(std::int64_t cursor, std::size_t entries, const ListedRows& counts);
    // The part could not be read: the search ends.
    void fail() { failed_ = true; }

    // What was learnt, as the page carries it.
    const std::map<QString, QHash<QString, PulledPage::Last>>& learnt() const { return learnt_; }
    int asks() const { return asks_; }

private:
    struct Known {
        std::int64_t cursor;
        ListedRows counts;
    };
    // Rows whose last change lies after position `from` and at or before `to`.
    struct Open {
        std::size_t from;
        std::size_t to;
        std::vector<ListedRowKey> rows;
    };
    void split(const Open& open, std::size_t at);

    ListedRows totals_;
    // By position: entries from the page's start.
    std::map<std::size_t, Known> known_;
    // Oldest first: one level of halves is asked about before the next.
    std::deque<Open> open_;
    std::optional<std::size_t> asked_;
    std::size_t askedFrom_ = 0;
    int asks_ = 0;
    int maxAsks_;
    std::size_t entriesLeft_;
    bool failed_ = false;
    std::map<QString, QHash<QString, PulledPage::Last>> learnt_;
};

} // namespace corvanta
