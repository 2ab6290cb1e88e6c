#pragma once

#include "data/db/tables/source_items_table.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvanta {

// One labelled block of a source's text; the text is trimmed and never empty.
struct SourceTextSection {
    QString label;
    QString text;
    bool operator==(const SourceTextSection&) const = default;
};

// What the source details dialog derives from one item.
struct SourceTextDetails {
    // The first lower-case http(s) address in the text, rendered by the URL parser.
    static std::optional<QString> firstHttpUrl(const std::optional<QString>& text);
    static bool isOnlyHttpUrl(const QString& text);
    static std::optional<QString> sourceUrl(const SourceItem& item);
    static QString title(const SourceItem& item);
    static QString typeLabel(const QString& type);
    static QString textLabel(const QString& type);
    static QString scopeLabel(const SourceItem& item);
    // "#a #b", or none without tags.
    static std::optional<QString> tagsLabel(const SourceItem& item);
    static QString dedupeRepeatedLines(const QString& text);
    static std::vector<SourceTextSection> sections(const SourceItem& item);
    static QString combinedText(const std::vector<SourceTextSection>& sections);
};

} // namespace corvanta
