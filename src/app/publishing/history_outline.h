#pragma once

#include "publishing/history_rules.h"

#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvanta {

// One line of the history outline: a day card, a topic box, a post box or one platform detail.
struct HistoryOutlineRow {
    enum Kind { day, topic, post, detail } kind = day;
    QString key; // unique in the outline; a detail's is its log id
    QString title;
    QString trailing;
    HistoryLogEntryPtr entry; // detail only
    std::shared_ptr<const Post> coverPost; // post only, for its thumbnail

    bool sameContent(const HistoryOutlineRow& o) const;
};
std::vector<HistoryOutlineRow> flattenHistoryOutline(const std::vector<HistoryDateSection>& sections);

// What the history page shows for one set of inputs, derived away from the user-interface thread.
struct HistoryDeriveInput {
    std::uint64_t generation = 0;
    std::shared_ptr<const std::vector<PublishLog>> logs;
    std::shared_ptr<const std::vector<Post>> posts;
    std::shared_ptr<const std::vector<Variant>> variants;
    std::optional<QString> activePostId;
    HistoryFilters filters;
    Instant now;
};
struct HistoryDerived {
    std::uint64_t generation = 0;
    std::size_t logCount = 0;
    HistoryView view;
    std::vector<HistoryDateSection> sections;
    std::vector<HistoryOutlineRow> rows;
};
// What derivations keep between runs: the lookups of the posts and variants last seen and the
// per-log cache. Used by one derivation at a time.
class HistoryDeriveState {
public:
    HistoryDerived derive(const HistoryDeriveInput& input);

private:
    std::shared_ptr<const std::vector<Post>> postsSource_;
    std::shared_ptr<const std::vector<Variant>> variantsSource_;
    PostsById posts_;
    VariantsById variants_;
    HistoryTextCache texts_;
};

// The outline as a flat list for one list view. New rows come in as a diff: the rows before
// and after the changed stretch stay (so scroll, current row and selection survive a new log),
// the stretch is swapped as one removal and one insertion, and kept rows whose text changed
// (counts) are redrawn.
class HistoryOutlineModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Takes the rows it needs from `next` and leaves there the ones it let go of, for the
    // caller to free where it suits.
    void setRows(std::vector<HistoryOutlineRow>& next);
    const std::vector<HistoryOutlineRow>& rows() const { return rows_; }

private:
    std::vector<HistoryOutlineRow> rows_;
};

} // namespace corvanta
