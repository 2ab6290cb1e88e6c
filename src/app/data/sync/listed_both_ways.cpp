/*
 * Counts how often a pulled page carries a row as a version and as a delete, then works out which
 * came last from counts at positions inside the page. The search keeps running counts by position
 * in known_ and a queue of ranges whose rows are undecided. A caller alternates next(), which
 * picks a position and spends the budget, with take(), which stores the counts there. The
 * following next() finds that position known and splits the range, and decided rows gather in
 * learnt_.
 */
#include "data/sync/listed_both_ways.h"

#include <QSet>

#include <bit>
#include <iterator>

namespace corvanta {

namespace {

// A row whose id is absent or not a string gives nothing, and both counting functions then skip
// it.
std::optional<QString> rowIdOf(const Json& row)
{
    const auto it = row.find("id");
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get_ref<const std::string&>());
}

} // namespace

ListedRows rowsListedBothWays(const PulledPage& page)
{
    ListedRows both;
    for (const auto& [table, ids] : page.deletes) {
        const auto upserts = page.upserts.find(table);
        if (ids.isEmpty() || upserts == page.upserts.end() || upserts->second.empty())
            continue;
        QHash<QString, int> deletes;
        for (const QString& id : ids)
            ++deletes[id];
        std::map<QString, int> versions;
        // Only ids found among the deletes are counted, so both counts of an entry are at least
        // one. Two versions and one delete give {2, 1}.
        upserts->second.forEach([&](const Json& row) {
            if (const auto id = rowIdOf(row); id && deletes.contains(*id))
                ++versions[*id];
        });
        for (const auto& [id, count] : versions)
            both[{table, id}] = ListedCounts{count, deletes.value(id)};
    }
    return both;
}

ListedRows countListedRows(const PulledPage& page, const ListedRows& rows)
{
    ListedRows counts;
    std::map<QString, QSet<QString>> wanted;
    for (const auto& [key, total] : rows) {
        // The zero entry stays for a row this page does not list.
        counts[key] = ListedCounts{};
        wanted[key.first].insert(key.second);
    }
    for (const auto& [table, ids] : wanted) {
        if (const auto deletes = page.deletes.find(table); deletes != page.deletes.end()) {
            for (const QString& id : deletes->second) {
                if (ids.contains(id))
                    ++counts[{table, id}].deletes;
            }
        }
        if (const auto upserts = page.upserts.find(table); upserts != page.upserts.end()) {
            upserts->second.forEach([&](const Json& row) {
                if (const auto id = rowIdOf(row); id && ids.contains(*id))
                    ++counts[{table, *id}].versions;
            });
        }
    }
    return counts;
}

// The budget is half the page per binary digit of its length: 100 entries have a bit width of 7,
// so 100 * 7 / 2 = 350 entries may be read again.
DeleteOrderSearch::DeleteOrderSearch(
    std::int64_t since, std::int64_t cursor, std::size_t entries, ListedRows rows, int maxAsks)
    : totals_(std::move(rows)), maxAsks_(maxAsks), entriesLeft_(entries * std::size_t(std::bit_width(entries)) / 2)
{
    ListedRows none;
    std::vector<ListedRowKey> keys;
    for (const auto& [key, total] : totals_) {
        none[key] = ListedCounts{};
        keys.push_back(key);
    }
    // The two ends guarantee that next() finds a known position before its middle and take() one
    // after it. Each holds every searched row, which the later at(key) lookups need.
    known_.emplace(0, Known{since, std::move(none)});
    known_.emplace(entries, Known{cursor, totals_});
    if (!keys.empty())
        open_.push_back(Open{0, entries, std::move(keys)});
}

std::optional<DeleteOrderSearch::Ask> DeleteOrderSearch::next()
{
    while (!failed_ && !open_.empty()) {
        // A copy, because split() still needs the range after pop_front() has destroyed the queued
        // one.
        const Open open = open_.front();
        // Two neighbouring positions cannot hold a row's last version and last delete
        // between them: the answers did not fit, and these rows stay unknown.
        if (open.to - open.from < 2) {
            open_.pop_front();
            continue;
        }
        const std::size_t mid = open.from + (open.to - open.from) / 2;
        if (known_.contains(mid)) {
            open_.pop_front();
            split(open, mid);
            continue;
        }
        // In a page of 8 the first middle is 4, asked for from 0. The middles 2 and 6 are then
        // asked for from 0 and 4, two entries each.
        const auto base = std::prev(known_.upper_bound(mid));
        if (asks_ >= maxAsks_ || mid - base->first > entriesLeft_)
            return std::nullopt;
        entriesLeft_ -= mid - base->first;
        asked_ = mid;
        askedFrom_ = base->first;
        ++asks_;
        return Ask{base->second.cursor, int(mid - base->first)};
    }
    return std::nullopt;
}

void DeleteOrderSearch::take(std::int64_t cursor, std::size_t entries, const ListedRows& counts)
{
    if (!asked_)
        return;
    const std::size_t at = *asked_;
    asked_.reset();
    const Known& base = known_.at(askedFrom_);
    const Known& above = known_.upper_bound(at)->second;
    bool fits = entries == at - askedFrom_ && cursor > base.cursor && cursor < above.cursor;
    // The answer counts its own part only; adding the counts at its base makes them run from the
    // page's start, comparable with totals_.
    ListedRows sum = base.counts;
    for (auto& [key, count] : sum) {
        if (const auto listed = counts.find(key); listed != counts.end()) {
            count.versions += listed->second.versions;
            count.deletes += listed->second.deletes;
        }
        const ListedCounts& most = above.counts.at(key);
        fits = fits && count.versions <= most.versions && count.deletes <= most.deletes;
    }
    if (!fits) {
        failed_ = true;
        return;
    }
    known_.emplace(at, Known{cursor, std::move(sum)});
}

void DeleteOrderSearch::split(const Open& open, std::size_t at)
{
    const ListedRows& counts = known_.at(at).counts;
    Open before{open.from, at, {}};
    Open after{at, open.to, {}};
    for (const ListedRowKey& key : open.rows) {
        const ListedCounts& seen = counts.at(key);
        const ListedCounts& total = totals_.at(key);
        const bool allVersions = seen.versions == total.versions;
        const bool allDeletes = seen.deletes == total.deletes;
        // With 2 of 2 versions but 0 of 1 deletes seen by `at`, the delete came last. Both
        // complete puts the last change at or before `at`; neither complete puts it after.
        if (allVersions != allDeletes)
            learnt_[key.first].insert(key.second, allVersions ? PulledPage::Last::deletion : PulledPage::Last::version);
        else if (allVersions)
            before.rows.push_back(key);
        else
            after.rows.push_back(key);
    }
    if (!before.rows.empty())
        open_.push_back(std::move(before));
    if (!after.rows.empty())
        open_.push_back(std::move(after));
}

} // namespace corvanta
