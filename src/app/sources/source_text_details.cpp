/*
 * Turns a source item into the text of a details view: title, labels, link and a list of labelled
 * sections. sections() gathers the note, the url and the extracted fields, leaves out a note or
 * url that is nothing but a link, and removes repeats both inside a text and between texts.
 * combinedText() joins such a list into one string. The functions depend only on their arguments
 * and a few constant patterns and labels.
 */
#include "sources/source_text_details.h"

#include "sources/source_scope_vocabulary.h"

#include <QRegularExpression>
#include <QUrl>

namespace corvanta {

namespace {

bool blank(const std::optional<QString>& s)
{
    return !s || s->trimmed().isEmpty();
}

QString normalizedType(const QString& type)
{
    QString t = type.trimmed().toLower();
    // Spaces instead of underscores make the key fit for display, because typeLabel() shows it as
    // it is for an unknown type.
    t.replace(QLatin1Char('_'), QLatin1Char(' '));
    return t;
}

// Builds a key for comparing, not for showing: "Big  News" and "big news" are equal under it, and
// a line break counts as a space.
QString comparable(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString t = text.trimmed();
    t.replace(whitespace, QStringLiteral(" "));
    return t.toLower();
}

} // namespace

std::optional<QString> SourceTextDetails::firstHttpUrl(const std::optional<QString>& text)
{
    if (blank(text))
        return std::nullopt;
    // The match ends at whitespace, quotes, angle brackets and closing brackets, so a link inside
    // parentheses is captured without the closing one. Only the first match is examined; if it
    // fails the checks below, no later one is tried.
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"\\])}]+"));
    const auto m = pattern.match(*text);
    if (!m.hasMatch())
        return std::nullopt;
    const QUrl url(m.captured(0), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

bool SourceTextDetails::isOnlyHttpUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    const auto url = firstHttpUrl(trimmed);
    // Compares with the encoded form that firstHttpUrl() returns, so a link that QUrl rewrites,
    // say by lower-casing its host, does not count as only a link.
    return url && *url == trimmed;
}

std::optional<QString> SourceTextDetails::sourceUrl(const SourceItem& item)
{
    // The order is the priority: the two url fields come before links found inside the note or the
    // extracted content.
    for (const auto* field : {&item.url, &item.extractedUrl, &item.userNote, &item.extractedContent}) {
        if (auto url = firstHttpUrl(*field))
            return url;
    }
    return std::nullopt;
}

QString SourceTextDetails::title(const SourceItem& item)
{
    if (!blank(item.title))
        return item.title->trimmed();
    // Trimmed before the first line is taken, so leading blank lines are skipped.
    if (!blank(item.userNote))
        return item.userNote->trimmed().section(QLatin1Char('\n'), 0, 0);
    return QStringLiteral("Source details");
}

QString SourceTextDetails::typeLabel(const QString& type)
{
    const QString t = normalizedType(type);
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("url"), QStringLiteral("URL")},
        {QStringLiteral("note"), QStringLiteral("Note")},
        {QStringLiteral("snippet"), QStringLiteral("Snippet")},
        {QStringLiteral("image"), QStringLiteral("Image")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("audio"), QStringLiteral("Audio")},
        {QStringLiteral("file"), QStringLiteral("File")},
    };
    for (const auto& [key, label] : labels) {
        if (key == t)
            return label;
    }
    return t.isEmpty() ? QStringLiteral("Source") : t;
}

QString SourceTextDetails::textLabel(const QString& type)
{
    const QString t = normalizedType(type);
    if (t == QLatin1String("note"))
        return QStringLiteral("Note");
    if (t == QLatin1String("snippet"))
        return QStringLiteral("Snippet");
    return QStringLiteral("Source text");
}

QString SourceTextDetails::scopeLabel(const SourceItem& item)
{
    return sourceScopeLevelLabel(sourceScopeForItem(item));
}

std::optional<QString> SourceTextDetails::tagsLabel(const SourceItem& item)
{
    if (item.tags.isEmpty())
        return std::nullopt;
    QStringList marked;
    for (const QString& tag : item.tags)
        marked.append(QLatin1Char('#') + tag);
    return marked.join(QLatin1Char(' '));
}

QString SourceTextDetails::dedupeRepeatedLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines.append(t);
    }
    // Fewer than two non-blank lines cannot repeat; trimming gives the single line, or an empty
    // string.
    if (lines.size() < 2)
        return text.trimmed();
    QStringList kept;
    QString lastComparable;
    for (const QString& line : lines) {
        const QString c = comparable(line);
        // Only neighbours are compared, and the first spelling stays: the lines "A", "a", "B", "A"
        // become "A", "B", "A". Blank lines are already gone, so they do not separate repeats.
        if (!kept.isEmpty() && c == lastComparable)
            continue;
        kept.append(line);
        lastComparable = c;
    }
    return kept.join(QLatin1Char('\n'));
}

std::vector<SourceTextSection> SourceTextDetails::sections(const SourceItem& item)
{
    std::vector<SourceTextSection> candidates;
    auto add = [&](const QString& label, const std::optional<QString>& field) {
        if (!blank(field))
            candidates.push_back({label, dedupeRepeatedLines(field->trimmed())});
    };
    // blank() must come first, as it guards the dereference of an absent note.
    if (!blank(item.userNote) && !isOnlyHttpUrl(*item.userNote))
        add(textLabel(item.type), item.userNote);
    if (!blank(item.url) && !isOnlyHttpUrl(*item.url))
        add(QStringLiteral("Reference"), item.url);
    add(QStringLiteral("Extracted title"), item.extractedTitle);
    add(QStringLiteral("Extracted summary"), item.extractedSummary);
    add(QStringLiteral("Extracted content"), item.extractedContent);

    std::vector<SourceTextSection> out;
    QStringList seen;
    for (SourceTextSection& section : candidates) {
        const QString c = comparable(section.text);
        // Candidates are in order of preference, so when the note and the extracted content match,
        // the note's section stays and the later one is dropped.
        if (c.isEmpty() || seen.contains(c))
            continue;
        seen.append(c);
        out.push_back(std::move(section));
    }
    return out;
}

QString SourceTextDetails::combinedText(const std::vector<SourceTextSection>& sections)
{
    QStringList blocks;
    for (const SourceTextSection& s : sections)
        blocks.append(s.label + QLatin1Char('\n') + s.text);
    return blocks.join(QStringLiteral("\n\n")).trimmed();
}

} // namespace corvanta
