#include "sources/views/source_list_model.h"

#include "sources/sources_screen_controller.h"

namespace corvanta {

namespace {
const QString kLoadMoreKey = QStringLiteral("\x01load-more");
} // namespace

SourceListModel::SourceListModel(QObject* parent)
    : KeyedListModel<SourceListRow>([](const SourceListRow& r) { return r.item ? r.item->id : kLoadMoreKey; }, parent)
{}

void SourceListModel::setPage(const std::vector<SourceItem>& items, bool hasMore)
{
    std::vector<SourceListRow> rows;
    rows.reserve(items.size() + 1);
    for (const SourceItem& item : items)
        rows.push_back({item});
    if (hasMore)
        rows.push_back({std::nullopt});
    setRows(std::move(rows));
}

const SourceItem* SourceListModel::itemAt(int row) const
{
    const SourceListRow* r = rowAt(row);
    return r && r->item ? &*r->item : nullptr;
}

bool SourceListModel::isLoadMoreRow(int row) const
{
    const SourceListRow* r = rowAt(row);
    return r && !r->item;
}

QVariant SourceListModel::rowData(const SourceListRow& row, int role) const
{
    if (!row.item) {
        if (role == LoadMoreRole)
            return true;
        if (role == Qt::DisplayRole)
            return QStringLiteral("Load more");
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return SourcesScreenController::sourceTitle(*row.item);
    case SubtitleRole:
        return SourcesScreenController::sourceSubtitle(*row.item);
    case FamilyRole:
        return int(SourcesScreenController::typeFamily(row.item->type));
    case LoadMoreRole:
        return false;
    case ItemIdRole:
        return row.item->id;
    default:
        return {};
    }
}

} // namespace corvanta
