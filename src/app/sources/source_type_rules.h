#pragma once

#include "sources/source_scope_vocabulary.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvanta {

// The add-source dialog's type list and the field texts and requirements of each type.
// Every function but sourceTypeOptionLabel normalises its type first.
inline const QString kCustomSourceTypeKey = QStringLiteral("__custom__");

QStringList sourceTypeOptionKeys();
QString sourceTypeOptionLabel(const QString& key);
QString resolveSourceType(const QString& typeKey, const QString& customType);
bool sourceTypeUsesLink(const QString& type);
bool sourceTypeRequiresText(const QString& type);
QString sourceLinkLabelForType(const QString& type);
QString sourceLinkHintForType(const QString& type);
QString sourceTextLabelForType(const QString& type);
QString sourceTextHintForType(const QString& type);
// The text field's height in lines: {min, max}.
std::pair<int, int> sourceTextLinesForType(const QString& type);

// The first failed check's message, else none. Link and text come trimmed.
std::optional<QString> validateSourceForm(const std::optional<QString>& postId, const std::optional<QString>& projectId,
    SourceScopeLevel level, const QString& resolvedType, const QString& trimmedLink, const QString& trimmedText);

// The Tags field: split at ",", pieces trimmed, empty ones dropped, order and repeats kept.
QStringList parseSourceTags(const QString& text);

} // namespace corvanta
