#pragma once

#include "data/db/tables/drafts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QSet>
#include <QString>
#include <vector>

namespace corvanta {

inline constexpr int kPolishSourceLimit = 12;

// The sources that inform a post's AI passes: the most recently updated first, at most 12.
std::vector<SourceItem> polishSourcesOf(std::vector<SourceItem> scoped);

// A post's latest draft among the recent drafts (newest first); none when it has none there.
const Draft* latestDraftOf(const std::vector<Draft>& drafts, const QString& postId);
// The sources whose ids are not excluded, order kept.
std::vector<SourceItem> includedSources(const std::vector<SourceItem>& sources, const QSet<QString>& excluded);
// The exclusions after a source's box was ticked (included) or cleared; the others keep their
// order.
QStringList exclusionsWith(QStringList excluded, const QString& sourceId, bool included);

QString wizardSourceTitle(const SourceItem& source);
QString wizardSourceSubtitle(const SourceItem& source);
// "2 of 3 sources will inform AI passes."
QString sourcesCountLine(const std::vector<SourceItem>& sources, const QSet<QString>& excluded);

} // namespace corvanta
