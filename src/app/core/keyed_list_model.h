#pragma once

#include "core/registry.h"

#include <QAbstractListModel>
#include <QSet>
#include <algorithm>
#include <concepts>
#include <iterator>
#include <functional>
#include <utility>
#include <vector>

namespace corvanta {

// A list model over rows that carry a stable key, fed whole lists (typically by a live
// registry entry). Each delivery is applied as removals, moves, inserts and in-place changes
// rather than a reset, so views keep their selection, current row and scroll position.
template <typename Row, typename Key = QString>
class KeyedListModel : public QAbstractListModel {
public:
    using KeyOf = std::function<Key(const Row&)>;

    explicit KeyedListModel(KeyOf keyOf, QObject* parent = nullptr)
        : QAbstractListModel(parent), keyOf_(std::move(keyOf))
    {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        const Row* row = rowAt(index.row());
        if (!index.isValid() || !row)
            return {};
        return rowData(*row, role);
    }

    const std::vector<Row>& rows() const { return rows_; }
    const Row* rowAt(int row) const { return row >= 0 && row < int(rows_.size()) ? &rows_[std::size_t(row)] : nullptr; }
    int rowOf(const Key& key) const
    {
        const auto it = std::find(keys_.begin(), keys_.end(), key);
        return it == keys_.end() ? -1 : int(it - keys_.begin());
    }
    Key keyAt(int row) const { return keys_.at(std::size_t(row)); }

    // Makes the model hold `next`, in its order. Keys are expected to be unique.
    void setRows(std::vector<Row> next)
    {
        std::vector<Key> nextKeys;
        nextKeys.reserve(next.size());
        for (const Row& r : next)
            nextKeys.push_back(keyOf_(r));
        // The usual delivery keeps the order and only grows or shrinks at the end (a longer
        // page, a row gone from the end): the rows that stay are compared, the end leaves in
        // one block and the new end arrives in one.
        std::size_t kept = 0;
        while (kept < keys_.size() && kept < nextKeys.size() && keys_[kept] == nextKeys[kept])
            ++kept;
        if (endsAreDisjoint(kept, nextKeys)) {
            for (std::size_t j = 0; j < kept; ++j)
                replaceAt(j, std::move(next[j]));
            if (kept < rows_.size()) {
                beginRemoveRows({}, int(kept), int(rows_.size()) - 1);
                rows_.erase(rows_.begin() + std::ptrdiff_t(kept), rows_.end());
                keys_.erase(keys_.begin() + std::ptrdiff_t(kept), keys_.end());
                endRemoveRows();
            }
            if (kept < next.size()) {
                beginInsertRows({}, int(kept), int(next.size()) - 1);
                rows_.insert(rows_.end(), std::make_move_iterator(next.begin() + std::ptrdiff_t(kept)),
                    std::make_move_iterator(next.end()));
                keys_.insert(keys_.end(), nextKeys.begin() + std::ptrdiff_t(kept), nextKeys.end());
                endInsertRows();
            }
            rowsApplied();
            return;
        }

        // Key sets keep a delivery of thousands of rows linear when it mostly keeps the
        // list; only real reorders scan.
        const QSet<Key> nextSet(nextKeys.begin(), nextKeys.end());
        for (int i = int(rows_.size()) - 1; i >= 0; --i) {
            if (!nextSet.contains(keys_[std::size_t(i)])) {
                beginRemoveRows({}, i, i);
                rows_.erase(rows_.begin() + i);
                keys_.erase(keys_.begin() + i);
                endRemoveRows();
            }
        }
        QSet<Key> heldKeys(keys_.begin(), keys_.end());
        for (std::size_t j = 0; j < next.size(); ++j) {
            const Key& key = nextKeys[j];
            if (j < rows_.size() && keys_[j] == key) {
                replaceAt(j, std::move(next[j]));
                continue;
            }
            int found = -1;
            if (heldKeys.contains(key)) {
                for (std::size_t k = j + 1; k < rows_.size(); ++k) {
                    if (keys_[k] == key) {
                        found = int(k);
                        break;
                    }
                }
            }
            if (found >= 0) {
                beginMoveRows({}, found, found, {}, int(j));
                Row moved = std::move(rows_[std::size_t(found)]);
                rows_.erase(rows_.begin() + found);
                rows_.insert(rows_.begin() + std::ptrdiff_t(j), std::move(moved));
                keys_.erase(keys_.begin() + found);
                keys_.insert(keys_.begin() + std::ptrdiff_t(j), key);
                endMoveRows();
                replaceAt(j, std::move(next[j]));
            } else {
                beginInsertRows({}, int(j), int(j));
                rows_.insert(rows_.begin() + std::ptrdiff_t(j), std::move(next[j]));
                keys_.insert(keys_.begin() + std::ptrdiff_t(j), key);
                endInsertRows();
                heldKeys.insert(key);
            }
        }
        rowsApplied();
    }

    // Follows a live list entry: every data value is applied; loading and error values leave
    // the rows as they are (the page shows those states around the list).
    Subscription follow(ProviderContainer& container, const StreamProvider<std::vector<Row>>& entry)
    {
        QPointer<QAbstractListModel> self(this);
        return container.listen(entry,
            [self, this](const std::optional<AsyncValue<std::vector<Row>>>&, const AsyncValue<std::vector<Row>>& v) {
                if (self && v.hasValue() && !v.hasError())
                    setRows(*v.valueOrNull());
            });
    }

protected:
    // What a view sees of one row.
    virtual QVariant rowData(const Row& row, int role) const
    {
        Q_UNUSED(row);
        Q_UNUSED(role);
        return {};
    }
    // After every delivery, for state kept beside the rows (drop what belonged to gone keys).
    virtual void rowsApplied() {}

private:
    // True when no key of the rows after the first `kept` is among `nextKeys` after them.
    bool endsAreDisjoint(std::size_t kept, const std::vector<Key>& nextKeys) const
    {
        const std::size_t oldEnd = keys_.size() - kept;
        const std::size_t newEnd = nextKeys.size() - kept;
        if (oldEnd == 0 || newEnd == 0)
            return true;
        const bool oldIsSmaller = oldEnd <= newEnd;
        const auto& small = oldIsSmaller ? keys_ : nextKeys;
        const auto& large = oldIsSmaller ? nextKeys : keys_;
        const QSet<Key> smallEnd(small.begin() + std::ptrdiff_t(kept), small.end());
        return std::none_of(large.begin() + std::ptrdiff_t(kept), large.end(),
            [&smallEnd](const Key& key) { return smallEnd.contains(key); });
    }

    void replaceAt(std::size_t j, Row row)
    {
        bool same = false;
        if constexpr (std::equality_comparable<Row>)
            same = rows_[j] == row;
        if (same)
            return;
        rows_[j] = std::move(row);
        const QModelIndex at = index(int(j));
        emit dataChanged(at, at);
    }

    KeyOf keyOf_;
    std::vector<Row> rows_;
    // The key of each row, in row order.
    std::vector<Key> keys_;
};

} // namespace corvanta
