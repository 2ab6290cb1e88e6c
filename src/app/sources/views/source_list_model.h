#pragma once

#include "core/keyed_list_model.h"
#include "data/db/tables/source_items_table.h"

namespace corvanta {

// One row of the sources list: a source, or the closing "Load more" row.
struct SourceListRow {
    std::optional<SourceItem> item;
    bool operator==(const SourceListRow&) const = default;
};

// The sources list with its title, subtitle and type family per row, and a last "Load more"
// row while more sources match.
class SourceListModel final : public KeyedListModel<SourceListRow> {
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, FamilyRole, LoadMoreRole, ItemIdRole };

    explicit SourceListModel(QObject* parent = nullptr);

    void setPage(const std::vector<SourceItem>& items, bool hasMore);
    const SourceItem* itemAt(int row) const;
    bool isLoadMoreRow(int row) const;

protected:
    QVariant rowData(const SourceListRow& row, int role) const override;
};

} // namespace corvanta
