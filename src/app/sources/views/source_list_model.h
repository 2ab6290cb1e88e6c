#pragma once

#include "core/keyed_list_model.h"
#include "data/db/tables/source_items_table.h"

#include <memory>

namespace corvanta {

// What one row of the sources list draws; an empty id is the closing "Load more" row.
struct SourceListRow {
    QString id;
    QString title;
    QString subtitle;
    int family = 0;
    bool operator==(const SourceListRow&) const = default;
};

// The sources list with its title, subtitle and type family per row, and a last "Load more"
// row while more sources match.
class SourceListModel final : public KeyedListModel<SourceListRow> {
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, FamilyRole, LoadMoreRole, ItemIdRole };

    explicit SourceListModel(QObject* parent = nullptr);

    void setPage(const std::vector<SourceItem>& items, bool hasMore);
    // The source of each row, in row order.
    const std::vector<SourceItem>& items() const { return *items_; }
    const SourceItem* itemAt(int row) const;
    bool isLoadMoreRow(int row) const;

protected:
    QVariant rowData(const SourceListRow& row, int role) const override;

private:
    std::shared_ptr<const std::vector<SourceItem>> items_ = std::make_shared<const std::vector<SourceItem>>();
};

} // namespace corvanta
