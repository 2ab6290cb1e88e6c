/*
 * Answers what the add-source form needs to know about a type, using functions that keep no state.
 * The chosen list key, or the user's own wording for a custom type, becomes one normalised key in
 * resolveSourceType. The other functions derive from such a key whether a link or text is required
 * and how the fields are labelled, hinted and sized. validateSourceForm applies the same answers
 * to the filled form, so requirements and labels have to stay in step.
 */
#include "sources/source_type_rules.h"

namespace corvanta {

namespace {

// The keys are compared with the normalised type, so a key listed by a caller matches only if it
// is itself in normalised form.
bool isOneOf(const QString& type, std::initializer_list<const char*> keys)
{
    const QString key = normalizeSourceType(type);
    for (const char* k : keys) {
        if (key == QLatin1String(k))
            return true;
    }
    return false;
}

} // namespace

QStringList sourceTypeOptionKeys()
{
    return {QStringLiteral("url"), QStringLiteral("note"), QStringLiteral("snippet"), QStringLiteral("image"),
        QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("file"), kCustomSourceTypeKey};
}

QString sourceTypeOptionLabel(const QString& key)
{
    // The custom key is a marker and not a type, so it gets its label here instead of going
    // through sourceTypeLabel.
    return key == kCustomSourceTypeKey ? QStringLiteral("Custom type") : sourceTypeLabel(key);
}

QString resolveSourceType(const QString& typeKey, const QString& customType)
{
    // customType counts only while the marker is chosen; text left over in that field is ignored
    // for a listed type.
    return normalizeSourceType(typeKey == kCustomSourceTypeKey ? customType : typeKey);
}

bool sourceTypeUsesLink(const QString& type)
{
    return isOneOf(type, {"url", "image", "video", "audio", "file"});
}

bool sourceTypeRequiresText(const QString& type)
{
    return isOneOf(type, {"note", "snippet"});
}

QString sourceLinkLabelForType(const QString& type)
{
    // The branches cover the same five keys as sourceTypeUsesLink. A link type added there but not
    // here would make validateSourceForm answer with a bare " is required".
    const QString key = normalizeSourceType(type);
    if (key == QLatin1String("url"))
        return QStringLiteral("Source URL");
    if (key == QLatin1String("image"))
        return QStringLiteral("Image URL or file path");
    if (key == QLatin1String("video"))
        return QStringLiteral("Video URL or file path");
    if (key == QLatin1String("audio"))
        return QStringLiteral("Audio URL or file path");
    if (key == QLatin1String("file"))
        return QStringLiteral("File URL or path");
    return QString();
}

QString sourceLinkHintForType(const QString& type)
{
    const QString key = normalizeSourceType(type);
    if (key == QLatin1String("url"))
        return QStringLiteral("https://example.com/posts/how-we-ship");
    if (key == QLatin1String("image"))
        return QStringLiteral("https://.../image.png or /path/to/file.png");
    if (key == QLatin1String("video"))
        return QStringLiteral("https://.../clip.mp4");
    if (key == QLatin1String("audio"))
        return QStringLiteral("https://.../audio.mp3");
    if (key == QLatin1String("file"))
        return QStringLiteral("/path/to/document.pdf");
    return QString();
}

QString sourceTextLabelForType(const QString& type)
{
    const QString key = normalizeSourceType(type);
    if (key == QLatin1String("note"))
        return QStringLiteral("Note");
    if (key == QLatin1String("snippet"))
        return QStringLiteral("Snippet");
    return QStringLiteral("Notes (optional)");
}

QString sourceTextHintForType(const QString& type)
{
    const QString key = normalizeSourceType(type);
    if (key == QLatin1String("note"))
        return QStringLiteral("Capture the idea, takeaway, or quote");
    if (key == QLatin1String("snippet"))
        return QStringLiteral("Paste the key excerpt");
    return QStringLiteral("Optional summary or context");
}

std::pair<int, int> sourceTextLinesForType(const QString& type)
{
    return sourceTypeRequiresText(type) ? std::pair{4, 8} : std::pair{2, 5};
}

std::optional<QString> validateSourceForm(const std::optional<QString>& postId, const std::optional<QString>& projectId,
    SourceScopeLevel level, const QString& resolvedType, const QString& trimmedLink, const QString& trimmedText)
{
    const QString type = normalizeSourceType(resolvedType);
    if (type.isEmpty())
        return QStringLiteral("Source type is required");
    // A type in neither group passes this check and the next one with both fields empty, so only
    // its scope is still checked.
    if (sourceTypeUsesLink(type) && trimmedLink.isEmpty())
        return sourceLinkLabelForType(type) + QStringLiteral(" is required");
    if (sourceTypeRequiresText(type) && trimmedText.isEmpty())
        return sourceTextLabelForType(type) + QStringLiteral(" is required");
    return validateScopeSelection(postId, projectId, level);
}

QStringList parseSourceTags(const QString& text)
{
    QStringList tags;
    // For example, "a, ,b,a" gives "a", "b", "a".
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

} // namespace corvanta
