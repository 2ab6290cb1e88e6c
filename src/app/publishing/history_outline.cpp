/*
 * Turns the publish history into a flat list of day, topic, post and detail rows, and feeds it to
 * a Qt list model with as few row changes as it can. HistoryDeriveState::derive filters and groups
 * the logs, reusing cached texts between calls, and flattens the sections into rows with stable
 * keys. HistoryOutlineModel::setRows then matches old and new rows by those keys and uses
 * sameContent to find the kept rows that need repainting.
 */
#include "publishing/history_outline.h"

#include "data/normalizers/content_type_utils.h"

namespace corvanta {

// Leaves out the key, because setRows compares only rows whose keys already match. Cover posts are
// compared by value when the pointers differ, since flattening makes a new copy each time.
bool HistoryOutlineRow::sameContent(const HistoryOutlineRow& o) const
{
    // Unchanged logs keep their cached entry, so entries compare by identity.
    const bool sameCover = coverPost == o.coverPost || (coverPost && o.coverPost && *coverPost == *o.coverPost);
    return entry == o.entry && title == o.title && trailing == o.trailing && sameCover;
}

std::vector<HistoryOutlineRow> flattenHistoryOutline(const std::vector<HistoryDateSection>& sections)
{
    std::vector<HistoryOutlineRow> rows;
    std::size_t count = 0;
    // One row per log, one for the day, and two per topic for its heading and one post: 5 logs in
    // 2 topics reserve 10. Topics with more posts exceed this and the vector simply grows.
    for (const auto& d : sections)
        count += std::size_t(d.count) + 1 + 2 * d.topics.size();
    rows.reserve(count);
    for (const auto& d : sections) {
        const QString day = d.day.toString(Qt::ISODate);
        rows.push_back({HistoryOutlineRow::day, QStringLiteral("d|") + day, day,
            countLabel(d.count, QStringLiteral("log")), {}, {}});
        for (const auto& t : d.topics) {
            // The day is part of the key, so a topic that appears on two days gives two distinct
            // rows. Post keys are built on this one for the same reason.
            const QString topicKey = QStringLiteral("t|") + day + QChar(0x1f) + t.label;
            rows.push_back({HistoryOutlineRow::topic, topicKey, QStringLiteral("Topic: ") + t.label,
                countLabel(t.count, QStringLiteral("platform detail")), {}, {}});
            for (const auto& p : t.posts) {
                // A group without a post is keyed by its title. The row owns a copy of the post,
                // so it does not depend on the section it came from.
                rows.push_back({HistoryOutlineRow::post,
                    QStringLiteral("p|") + topicKey + QChar(0x1f) + (p.post ? p.post->id : p.title), p.title,
                    p.post ? contentTypeDisplayLabel(p.post->contentType) : QString(), {},
                    p.post ? std::make_shared<const Post>(*p.post) : nullptr});
                for (const auto& e : p.entries)
                    rows.push_back({HistoryOutlineRow::detail, e->log.id, e->detailHeader, e->timeLabel, e, {}});
            }
        }
    }
    return rows;
}

HistoryDerived HistoryDeriveState::derive(const HistoryDeriveInput& input)
{
    static const std::vector<PublishLog> noLogs;
    static const std::vector<Post> noPosts;
    static const std::vector<Variant> noVariants;
    // Summaries and labels depend on the posts and variants: new lists start the cache afresh.
    bool fresh = false;
    // Lists are compared by pointer, not by content: a changed list must arrive as a new object,
    // or the old lookup and cached texts stay in use.
    if (input.posts != postsSource_) {
        postsSource_ = input.posts;
        posts_ = postsById(input.posts ? *input.posts : noPosts);
        fresh = true;
    }
    if (input.variants != variantsSource_) {
        variantsSource_ = input.variants;
        variants_ = variantsById(input.variants ? *input.variants : noVariants);
        fresh = true;
    }
    // Has to happen before the view and the sections are built, because both take texts from this
    // cache and would pick up ones made from the previous posts or variants.
    if (fresh)
        texts_.clearAll();
    const auto& logs = input.logs ? *input.logs : noLogs;
    texts_.trim(logs.size());

    HistoryDerived out;
    out.generation = input.generation;
    out.logCount = logs.size();
    out.view = buildHistoryView(logs, posts_, variants_, input.activePostId, input.filters, input.now, &texts_);
    out.sections = buildDateSections(out.view.filtered, posts_, variants_, &texts_);
    out.rows = flattenHistoryOutline(out.sections);
    return out;
}

int HistoryOutlineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HistoryOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= int(rows_.size()))
        return {};
    return rows_[std::size_t(index.row())].title;
}

// Keeps the longest run of equal keys at each end and replaces what lies between. Old keys A B C D
// against A X C D give a head of 1 and a tail of 2, so B is removed and X inserted at row 1.
// Afterwards `next` holds leftovers and must not be read as the new list.
void HistoryOutlineModel::setRows(std::vector<HistoryOutlineRow>& next)
{
    const std::size_t n = rows_.size(), m = next.size();
    std::size_t head = 0;
    while (head < n && head < m && rows_[head].key == next[head].key)
        ++head;
    std::size_t tail = 0;
    // Limited to what the head left over, so no row is counted twice. For A B against A B B the
    // head takes both old rows, the tail stays 0 and one row is inserted.
    while (tail < n - head && tail < m - head && rows_[n - 1 - tail].key == next[m - 1 - tail].key)
        ++tail;
    // With no key in common at either end a reset replaces everything, which includes clearing to
    // an empty list. An empty model goes on to the insertion instead.
    if (head + tail == 0 && n > 0) {
        beginResetModel();
        rows_.swap(next);
        endResetModel();
        return;
    }
    std::vector<HistoryOutlineRow> released;
    std::vector<std::pair<int, int>> changed; // in the new numbering
    const auto replace = [&](std::size_t oldAt, std::size_t newAt) {
        if (rows_[oldAt].sameContent(next[newAt]))
            return;
        // The old row is moved out and not destroyed here, so the caller decides when its memory
        // is freed.
        released.push_back(std::exchange(rows_[oldAt], std::move(next[newAt])));
        changed.push_back({int(newAt), int(newAt)});
    };
    // Kept rows are exchanged before any removal, while the old positions still hold.
    for (std::size_t i = 0; i < head; ++i)
        replace(i, i);
    for (std::size_t t = 0; t < tail; ++t)
        replace(n - 1 - t, m - 1 - t);
    if (n - tail > head) {
        // Qt's last row is inclusive, hence the minus one; the guard keeps an empty range from
        // being announced.
        beginRemoveRows({}, int(head), int(n - tail - 1));
        const auto first = rows_.begin() + std::ptrdiff_t(head), last = rows_.begin() + std::ptrdiff_t(n - tail);
        released.insert(released.end(), std::make_move_iterator(first), std::make_move_iterator(last));
        rows_.erase(first, last);
        endRemoveRows();
    }
    if (m - tail > head) {
        beginInsertRows({}, int(head), int(m - tail - 1));
        rows_.insert(rows_.begin() + std::ptrdiff_t(head), std::make_move_iterator(next.begin() + std::ptrdiff_t(head)),
            std::make_move_iterator(next.begin() + std::ptrdiff_t(m - tail)));
        endInsertRows();
    }
    // Sent last because the positions use the new numbering: when 5 rows become 7, a changed last
    // row is reported as 6, which exists only after the insertion.
    for (const auto& [first, last] : changed)
        emit dataChanged(index(first), index(last));
    // The kept rows' twins are still in `next`; the caller frees them with the rest.
    next.insert(next.end(), std::make_move_iterator(released.begin()), std::make_move_iterator(released.end()));
}

} // namespace corvanta
