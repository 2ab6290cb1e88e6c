#pragma once

#include "core/json.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/source_items_table.h"
#include "writing/polish_request.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The editor and instruction texts at the moment a polish starts.
struct ComposeDraftPolishSnapshot {
    QString markdown; // as typed, not trimmed
    std::optional<QString> instruction; // trimmed, none when blank
    bool operator==(const ComposeDraftPolishSnapshot&) const = default;
};
ComposeDraftPolishSnapshot captureComposeDraftPolishSnapshot(const QString& editorText, const QString& instructionText);

// The backend's own route for a draft it created ("draft_..."), else the preview route.
QString composeDraftPolishUri(const QString& apiBase, const QString& draftId);

// The local polish rules: banned phrases out, filler intensifiers out at strictness 0.6 and
// above, trailing whitespace and blank lines dropped.
QString _fallbackPolishText(const QStringList& bannedPhrases, const QString& text, double strictness);

// The message after a draft polish.
QString draftPolishMessage(bool llmUsed, const std::optional<QString>& fallbackReason);

// The 12 most recently updated items, newest first: what the polish context lists.
std::vector<SourceItem> newestPolishSources(std::vector<SourceItem> items);
// The items the user left in the polish context, in their given order.
std::vector<SourceItem> _selectedPolishSources(const std::vector<SourceItem>& items, const QStringList& excludedIds);
// Adds the id when it is not excluded, else removes it.
QStringList togglePolishSourceId(QStringList excluded, const QString& id);

// The polish exclusions a loaded draft starts with: its own (trimmed, without blanks or
// repeats), then those of the route that it lacks. When the route adds any, the draft's
// stored list is written again.
struct LoadedPolishExclusions {
    QStringList excluded;
    bool routeAddsIds = false;
};
LoadedPolishExclusions loadedPolishExclusions(const Draft& draft, const QStringList& routeIds);
// The source material map a polish request carries.
Json polishSourceMaterial(const SourceItem& item);
Json polishSourceMaterials(const std::vector<SourceItem>& items);

// Display of a source row in the polish context.
QString _sourceTypeLabel(const QString& type);
QString polishSourceTitle(const SourceItem& item);
QString _composeSourcePreview(const SourceItem& item);
QString polishContextCountLine(int selected, int listed);

// Style override display.
QString _percentLabel(double value);
int _emojiLevelToSliderValue(const std::optional<QString>& level);
QString _emojiLevelFromSliderValue(double position);
// The style debug card's lines: controls, sources and (when there is a method) anchors.
QStringList styleDebugLines(
    const Json& styleControls, const std::optional<QString>& anchorMethod, const std::optional<int>& anchorCount);

} // namespace corvanta
