#include "sources/views/source_list_model.h"

#include "sources/sources_screen_controller.h"

namespace corvanta {

SourceListModel::SourceListModel(QObject* parent)
    : KeyedListModel<SourceListRow>([](const SourceListRow& r) { return r.id; }, parent)
{}

void SourceListModel::setPage(const std::vector<SourceItem>& items, bool hasMore)
{
    auto held = std::make_shared<const std::vector<SourceItem>>(items);
    std::vector<SourceListRow> rows;
    rows.reserve(items.size() + 1);
    for (const SourceItem& item : *held) {
        rows.push_back({item.id, SourcesScreenController::sourceTitle(item),
            SourcesScreenController::sourceSubtitle(item), int(SourcesScreenController::typeFamily(item.type))});
    }
    if (hasMore)
        rows.push_back({});
    items_ = std::move(held);
    setRows(std::move(rows));
}

const SourceItem* SourceListModel::itemAt(int row) const
{
    return row >= 0 && row < int(items_->size()) && row < rowCount() ? &(*items_)[std::size_t(row)] : nullptr;
}

bool SourceListModel::isLoadMoreRow(int row) const
{
    const SourceListRow* r = rowAt(row);
    return r && r->id.isEmpty();
}

QVariant SourceListModel::rowData(const SourceListRow& row, int role) const
{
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
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case FamilyRole:
        return row.family;
    case LoadMoreRole:
        return false;
    case ItemIdRole:
        return row.id;
    default:
        return {};
    }
}

} // namespace corvanta
