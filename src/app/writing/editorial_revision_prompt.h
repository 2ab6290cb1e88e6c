#pragma once

#include "publishing/publish_readiness_check.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// What the prompt's source manifest says of one source.
struct EditorialSourceBrief {
    std::optional<QString> type;
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> summary;

    bool operator==(const EditorialSourceBrief&) const = default;
};

struct EditorialRevisionInput {
    QString audience;
    QString intent;
    QString contentType;
    QString styleVoice;
    QStringList bannedPhrases;
    std::vector<PublishReadinessCheck> checks;
    std::vector<EditorialSourceBrief> sourceBriefs;
    std::optional<int> scopedSourceCount;
    QString draftMarkdown;
};

// A self-contained prompt with which any outside assistant can revise the draft the way a
// newsroom would; it is only copied, never sent.
QString buildEditorialRevisionPrompt(const EditorialRevisionInput& input);

// White space collapsed and trimmed; nothing when empty; over `max` units cut, right-trimmed,
// plus "...".
std::optional<QString> _clipInline(const std::optional<QString>& text, int max);
QString _clipDraft(const QString& markdown);
QStringList _sourceManifestLines(const std::vector<EditorialSourceBrief>& briefs);

} // namespace corvanta
