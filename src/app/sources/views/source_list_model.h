#pragma once

#include "core/keyed_list_model.h"
#include "data/db/tables/source_items_table.h"

namespace corvanta {

// The sources list: one row per source, and a last "Load more" row (a row without an id) while
// more sources match. A row's title, subtitle and type family are worked out when the view
// asks, so a delivery of thousands of rows costs only their comparison.
class SourceListModel final : public KeyedListModel<SourceItem> {
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, FamilyRole, LoadMoreRole, ItemIdRole };

    explicit SourceListModel(QObject* parent = nullptr);

    void setPage(std::vector<SourceItem> items, bool hasMore);
    const SourceItem* itemAt(int row) const;
    bool isLoadMoreRow(int row) const;

protected:
    QVariant rowData(const SourceItem& row, int role) const override;
};

} // namespace corvanta
