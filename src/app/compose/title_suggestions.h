#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "writing/wizard_templates.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The short phrase a text contributes to local titles: a bare host for an address, list marks
// and a leading label removed, cut at a late sentence end, at most 10 words and 70 units.
QString sourceTitleAnchor(const QString& text);

// Collapses whitespace, drops trailing punctuation and cuts at a word near `limit` units.
QString normalizeTitleSuggestion(const QString& text, int limit);

// The first `limit` candidates that differ from each other and from the current title,
// ignoring case and surrounding blanks.
QStringList uniqueTitleSuggestions(
    const QStringList& candidates, int limit, const std::optional<QString>& currentTitle = std::nullopt);

// The first five distinct anchors of the sources, then of the post's goal and title.
QStringList composeTitleSuggestionAnchors(const Post& post, const std::vector<SourceItem>& sources);

// Rule-based title ideas for the post, shaped by the draft template; at most `limit`.
QStringList composeTitleSuggestions(
    int limit, const Post& post, const std::vector<SourceItem>& sources, WizardDraftTemplateType templateType);

// "Default draft template (v1)", "News template" ...: the template as the info line names it.
QString titleTemplateLabel(WizardDraftTemplateType type);
// "<AI|Backup> • <template label> • <n> sources".
QString titleSuggestionInfoLine(const QString& origin, WizardDraftTemplateType type, int selectedSourceCount);

// What backend titles were computed from; they apply only while this stays the same.
QString buildTitleSuggestionSignature(const Post& post, WizardDraftTemplateType templateType, const QString& editorText,
    const std::vector<SourceItem>& selectedSources);

// The stored titles when they belong to the current signature, else the local ones.
struct StoredTitleSuggestions {
    std::optional<QStringList> titles;
    std::optional<bool> llmUsed;
    std::optional<QString> signature;
};
QStringList effectiveTitleSuggestions(const StoredTitleSuggestions& stored, const QString& currentSignature, int limit,
    const Post& post, const std::vector<SourceItem>& selectedSources, WizardDraftTemplateType templateType);
// "AI" when the stored titles came from the model and still apply, else "Backup".
QString titleSuggestionOriginLabel(const StoredTitleSuggestions& stored, const QString& currentSignature);

// What the titles dialog shows; its content is fixed when it opens.
struct TitleSuggestionsDialogContent {
    QString infoLine;
    QStringList titles;
    // The sources are still loading or a refresh runs: a progress bar instead of the titles.
    bool busy = false;
    bool generateEnabled = true;
};

// How the titles dialog was left.
struct TitleSuggestionsDialogChoice {
    enum class Kind { close, apply, generate };
    Kind kind = Kind::close;
    QString title;
};

} // namespace corvanta
