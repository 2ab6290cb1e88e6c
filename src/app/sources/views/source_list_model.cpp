/*
 * Feeds sources to a list view and marks the "Load more" row purely by its empty id, so a real
 * source must have one. setPage() adds that row; the other methods test for it.
 */
#include "sources/views/source_list_model.h"

#include "sources/sources_screen_controller.h"

namespace corvanta {

SourceListModel::SourceListModel(QObject* parent)
    : KeyedListModel<SourceItem>([](const SourceItem& r) { return r.id; }, parent)
{}

void SourceListModel::setPage(std::vector<SourceItem> items, bool hasMore)
{
    // With 50 items and more to come there are 51 rows, and row 50 is the extra one.
    if (hasMore)
        items.emplace_back();
    setRows(std::move(items));
}

const SourceItem* SourceListModel::itemAt(int row) const
{
    const SourceItem* item = rowAt(row);
    // Null for the extra row too, so callers never get the blank item.
    return item && !item->id.isEmpty() ? item : nullptr;
}

bool SourceListModel::isLoadMoreRow(int row) const
{
    const SourceItem* r = rowAt(row);
    return r && r->id.isEmpty();
}

QVariant SourceListModel::rowData(const SourceItem& row, int role) const
{
    // Comes first, so the blank item never reaches the title and type functions.
    if (row.id.isEmpty()) {
        if (role == LoadMoreRole)
            return true;
        if (role == Qt::DisplayRole)
            return QStringLiteral("Load more");
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return SourcesScreenController::sourceTitle(row);
    case SubtitleRole:
        return SourcesScreenController::sourceSubtitle(row);
    case FamilyRole:
        return int(SourcesScreenController::typeFamily(row.type));
    case LoadMoreRole:
        return false;
    case ItemIdRole:
        return row.id;
    default:
        return {};
    }
}

} // namespace corvanta
