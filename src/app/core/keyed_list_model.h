#pragma once

#include "core/registry.h"

#include <QAbstractListModel>
#include <QSet>
#include <concepts>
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
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (keyOf_(rows_[i]) == key)
                return int(i);
        }
        return -1;
    }
    Key keyAt(int row) const { return keyOf_(rows_.at(std::size_t(row))); }

    // Makes the model hold `next`, in its order. Keys are expected to be unique.
    void setRows(std::vector<Row> next)
    {
        // Key sets keep a delivery of thousands of rows linear when it mostly keeps or extends
        // the list; only real reorders scan.
        QSet<Key> nextKeys;
        nextKeys.reserve(qsizetype(next.size()));
        for (const Row& r : next)
            nextKeys.insert(keyOf_(r));
        for (int i = int(rows_.size()) - 1; i >= 0; --i) {
            if (!nextKeys.contains(keyOf_(rows_[std::size_t(i)]))) {
                beginRemoveRows({}, i, i);
                rows_.erase(rows_.begin() + i);
                endRemoveRows();
            }
        }
        QSet<Key> heldKeys;
        heldKeys.reserve(qsizetype(rows_.size()));
        for (const Row& r : rows_)
            heldKeys.insert(keyOf_(r));
        for (std::size_t j = 0; j < next.size(); ++j) {
            const Key key = keyOf_(next[j]);
            if (j < rows_.size() && keyOf_(rows_[j]) == key) {
                replaceAt(j, std::move(next[j]));
                continue;
            }
            int found = -1;
            if (heldKeys.contains(key)) {
                for (std::size_t k = j + 1; k < rows_.size(); ++k) {
                    if (keyOf_(rows_[k]) == key) {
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
                endMoveRows();
                replaceAt(j, std::move(next[j]));
            } else {
                beginInsertRows({}, int(j), int(j));
                rows_.insert(rows_.begin() + std::ptrdiff_t(j), std::move(next[j]));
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
};

} // namespace corvanta
