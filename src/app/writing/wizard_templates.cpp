/*
 * Builds the Markdown skeleton of a new draft from a template type, three direction texts and a
 * list of topics, and maps types to their keys and back. One table holds the key and name of each
 * type and serves the lookups in both directions. The builder first turns blank inputs into stock
 * phrases and the topics into bullets, then joins them with the fixed headings of the chosen type.
 * The preview takes the same path with placeholders as inputs, so its layout cannot drift from
 * that of a real draft.
 */
#include "writing/wizard_templates.h"

#include "core/text.h"

#include <QRegularExpression>
#include <array>

namespace corvanta {

namespace {

struct TemplateEntry {
    WizardDraftTemplateType type;
    const char16_t* key;
    const char16_t* name;
};

// Rows must stand in the order of the enum, because entryFor uses the enum value as the index.
// Keys must be lower case, because a key being looked up is lower-cased before the comparison. A
// new type needs a row here and a case in buildWizardDraftTemplate.
constexpr std::array<TemplateEntry, 7> kTemplates{{
    {WizardDraftTemplateType::defaultDraft, u"default_v1", u"defaultDraft"},
    {WizardDraftTemplateType::news, u"news", u"news"},
    {WizardDraftTemplateType::blog, u"blog", u"blog"},
    {WizardDraftTemplateType::article, u"article", u"article"},
    {WizardDraftTemplateType::codingInstruction, u"coding_instruction", u"codingInstruction"},
    {WizardDraftTemplateType::summary, u"summary", u"summary"},
    {WizardDraftTemplateType::custom, u"custom", u"custom"},
}};

const TemplateEntry& entryFor(WizardDraftTemplateType type)
{
    // at() throws std::out_of_range for a value beyond the table, where operator[] would read past
    // its end.
    return kTemplates.at(static_cast<std::size_t>(type));
}

// Turns free text into "- " bullets, one for each topic, in the order given and with duplicates
// kept.
QString topicLines(const QString& topics)
{
    static const QRegularExpression lineFeeds(QStringLiteral("\\n+"));
    static const QRegularExpression commaOrLineFeed(QStringLiteral("[,\\n]"));
    // Once the text has a line feed, only line feeds separate topics, so commas inside a line
    // survive: "a, b\nc" gives "- a, b" and "- c". Without one, commas separate: "a, b" gives "-
    // a" and "- b".
    const QStringList pieces = topics.contains(u'\n') ? topics.split(lineFeeds) : topics.split(commaOrLineFeed);
    QStringList lines;
    for (const QString& piece : pieces) {
        QString topic = trimText(piece);
        // Takes off a single trailing mark, so "Pricing:" becomes "Pricing" but "Pricing:;" keeps
        // its colon. A piece that is just one mark ends up empty and is dropped below.
        if (topic.endsWith(u',') || topic.endsWith(u';') || topic.endsWith(u':'))
            topic = trimText(topic.chopped(1));
        if (!topic.isEmpty())
            lines.append(QStringLiteral("- ") + topic);
    }
    // Blank input, or nothing but separators, still fills the section with two stock bullets.
    if (lines.isEmpty())
        return QStringLiteral("- one practical insight\n- one tradeoff");
    return lines.join(u'\n');
}

QString orDefault(const QString& text, const QString& fallback)
{
    const QString trimmed = trimText(text);
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

QString wizardDraftTemplateKey(WizardDraftTemplateType type)
{
    return QString::fromUtf16(entryFor(type).key);
}

QString toString(WizardDraftTemplateType type)
{
    return QStringLiteral("WizardDraftTemplateType.") + QString::fromUtf16(entryFor(type).name);
}

WizardDraftTemplateType wizardDraftTemplateFromKey(const std::optional<QString>& key)
{
    if (!key)
        return WizardDraftTemplateType::defaultDraft;
    // Only the stored key matches, not the enum name: " News " finds news, while
    // "codingInstruction" becomes "codinginstruction", which differs from "coding_instruction" and
    // falls through to defaultDraft.
    const QString wanted = trimText(*key).toLower();
    for (const TemplateEntry& entry : kTemplates) {
        if (wanted == QString::fromUtf16(entry.key))
            return entry.type;
    }
    return WizardDraftTemplateType::defaultDraft;
}

// The four texts share one type, so swapped arguments compile without complaint; the library
// direction comes first, ahead of the project.
QString buildWizardDraftTemplate(const QString& libraryDirection, const QString& projectText,
    const QString& sourceDirection, WizardDraftTemplateType type, const QString& topics)
{
    const QString topicsBlock = topicLines(topics);
    const QString project = orDefault(projectText, QStringLiteral("General"));
    const QString source = orDefault(sourceDirection, QStringLiteral("Use scoped source evidence from Sources."));
    const QString library = orDefault(libraryDirection, QStringLiteral("Include relevant reusable library context."));

    switch (type) {
    case WizardDraftTemplateType::defaultDraft:
        return QStringLiteral("# Draft\n\nProject: ") + project + QStringLiteral("\n\nTopics:\n") + topicsBlock +
            QStringLiteral("\n\nSource direction:\n") + source + QStringLiteral("\n\nLibrary direction:\n") + library +
            QStringLiteral("\n\nHook:\n\n- point 1\n- point 2\n\nTakeaway:\n");
    case WizardDraftTemplateType::news:
        return QStringLiteral("# News Draft\n\nBeat:\n") + project +
            QStringLiteral("\n\nHeadline:\n\nNews hook:\n- what changed\n- why now\n\nEvidence:\n- ") + source +
            QStringLiteral("\n- ") + library + QStringLiteral("\n\nKey points:\n") + topicsBlock +
            QStringLiteral("\n\nContext + impact:\n\nCTA:\n");
    case WizardDraftTemplateType::blog:
        // The project is read as part of a phrase here: a blank one yields "General builders".
        return QStringLiteral("# Blog Draft\n\nWorking title:\n\nAudience:\n") + project +
            QStringLiteral(" builders\n\nCore themes:\n") + topicsBlock + QStringLiteral("\n\nSource direction:\n") +
            source + QStringLiteral("\n\nLibrary direction:\n") + library +
            QStringLiteral("\n\nOutline:\n1. Hook\n2. Core insight\n3. Example\n4. Tradeoff\n5. Actionable "
                           "takeaway\n\nClosing CTA:\n");
    case WizardDraftTemplateType::article:
        return QStringLiteral("# Article Draft\n\nTitle:\n\nThesis:\n\nTopic stack:\n") + topicsBlock +
            QStringLiteral("\n\nSource evidence:\n- ") + source + QStringLiteral("\n- ") + library +
            QStringLiteral("\n\nSections:\n- Intro context\n- Analysis\n- Counterpoint\n- Recommendation\n\n"
                           "Conclusion:\n");
    case WizardDraftTemplateType::codingInstruction:
        return QStringLiteral("# Coding Instruction Draft\n\nTask:\n") + project +
            QStringLiteral("\n\nGoal:\n\nRequirements:\n") + topicsBlock + QStringLiteral("\n\nInputs:\n- ") + source +
            QStringLiteral("\n- ") + library +
            QStringLiteral("\n\nImplementation steps:\n1. Setup\n2. Change\n3. Validate\n\nVerification "
                           "checklist:\n- tests run\n- edge case handled\n- rollback plan\n\nNotes:\n");
    case WizardDraftTemplateType::summary:
        return QStringLiteral("# Summary Draft\n\nScope:\n") + project + QStringLiteral("\n\nTopics:\n") + topicsBlock +
            QStringLiteral("\n\nSource recap:\n- ") + source + QStringLiteral("\n- ") + library +
            QStringLiteral("\n\nSummary:\n- main point\n- supporting evidence\n- risk/tradeoff\n\nAction items:\n");
    case WizardDraftTemplateType::custom:
        // The {{...}} marks in this case are literal output and stay in a real draft too, unlike
        // those the preview passes in as inputs.
        return QStringLiteral("# Custom Draft Template\n\nTemplate intent:\n\nProject context:\n") + project +
            QStringLiteral("\n\nCustom sections:\n- {{section_one}}\n- {{section_two}}\n\nInputs:\n- ") + source +
            QStringLiteral("\n- ") + library + QStringLiteral("\n\nTopic anchors:\n") + topicsBlock +
            QStringLiteral("\n\nPrompt:\n{{custom_prompt}}\n\nOutput:\n");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

QString buildWizardDraftTemplatePreview(WizardDraftTemplateType type)
{
    // The topics hold a comma and no line feed, so they become two bullets, "- {{topic_one}}" and
    // "- {{topic_two}}". No input is blank, so no stock phrase replaces a placeholder.
    return buildWizardDraftTemplate(QStringLiteral("{{library_direction}}"), QStringLiteral("{{project}}"),
        QStringLiteral("{{source_direction}}"), type, QStringLiteral("{{topic_one}}, {{topic_two}}"));
}

} // namespace corvanta
