#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanta {

// The post's trimmed title and goal, the non-empty ones on separate lines; empty without a post.
QString autoFlowDefaultTopics(const std::optional<Post>& post);

// Up to three source labels as "- " lines.
QString autoFlowDefaultSourceDirection(const QList<SourceItem>& scopedItems);

// The most used library tags and up to two library items outside the scope; empty when neither exists.
QString autoFlowDefaultLibraryDirection(const QList<SourceItem>& libraryItems, const QList<SourceItem>& scopedItems);

// Title, else note (90 units and "..."), else URL, else lower-cased type, else "source".
QString autoFlowSourceLabel(const SourceItem& item);

} // namespace corvanta
