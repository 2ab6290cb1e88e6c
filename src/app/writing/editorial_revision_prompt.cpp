/*
 * Assembles a plain-text revision prompt from a draft, its context, its sources and its failed
 * readiness checks. The builder collects lines in a fixed order and joins them at the end, while
 * the helpers clip free text so that long sources or drafts cannot swell the prompt. Where a
 * section would be empty, the builder writes an explicit line to say so.
 */
#include "writing/editorial_revision_prompt.h"

#include "core/text.h"

#include <QRegularExpression>

namespace corvanta {

namespace {

// Caps on prompt size: how many briefs are listed, and how many string units of the draft are
// kept.
constexpr int kManifestSources = 8;
constexpr int kDraftUnits = 4000;

} // namespace

std::optional<QString> _clipInline(const std::optional<QString>& text, int max)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression runs(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    // Collapsing comes before measuring, so line breaks and runs of spaces do not use up the
    // limit, and each field stays on one line.
    QString collapsed = *text;
    collapsed.replace(runs, QStringLiteral(" "));
    collapsed = trimText(collapsed);
    if (collapsed.isEmpty())
        return std::nullopt;
    // The dots come on top of the limit: with a max of 90, a longer title can reach 93 units.
    if (collapsed.size() > max)
        return trimRight(cutToUnits(collapsed, max)) + QStringLiteral("...");
    return collapsed;
}

QString _clipDraft(const QString& markdown)
{
    const QString trimmed = trimText(markdown);
    // The marker is added after the cut, so a clipped draft can be 15 units longer than the cap.
    // It tells the reader that the text is incomplete.
    if (trimmed.size() > kDraftUnits)
        return cutToUnits(trimmed, kDraftUnits) + QStringLiteral("\n...[truncated]");
    return trimmed;
}

QStringList _sourceManifestLines(const std::vector<EditorialSourceBrief>& briefs)
{
    QStringList lines;
    int taken = 0;
    for (const EditorialSourceBrief& brief : briefs) {
        // Counts briefs as they are visited, so the loop stops on reaching the ninth.
        if (taken++ >= kManifestSources)
            break;
        // A missing or blank type becomes "source", so even a brief with no other fields yields a
        // line.
        const QString type = brief.type ? trimText(*brief.type) : QString();
        QStringList parts{type.isEmpty() ? QStringLiteral("source") : type};
        // Absent fields are dropped, not left as gaps: a brief with only a type and a url reads
        // "type | url".
        for (const auto& part :
            {_clipInline(brief.title, 90), _clipInline(brief.url, 120), _clipInline(brief.summary, 160)})
            if (part)
                parts.append(*part);
        const QString line = parts.join(QStringLiteral(" | "));
        if (!isBlank(line))
            lines.append(line);
    }
    return lines;
}

QString buildEditorialRevisionPrompt(const EditorialRevisionInput& in)
{
    // Empty strings in this list are the blank lines between sections. The source count is printed
    // as given, so it may differ from the number of manifest lines below.
    QStringList lines = {
        QStringLiteral("Revise this draft using a newsroom editorial workflow."),
        QString(),
        QStringLiteral("Roles:"),
        QStringLiteral("- Assigning editor: sharpen angle, audience fit, and why-now."),
        QStringLiteral("- Reporter: preserve facts, keep source-grounded specifics, do not invent evidence."),
        QStringLiteral(
            "- Fact checker: flag unsupported claims as [needs source] instead of making them sound certain."),
        QStringLiteral("- Copy editor: tighten sentences, remove filler, keep voice natural."),
        QString(),
        QStringLiteral("Constraints:"),
        QStringLiteral("- Keep original meaning and factual claims."),
        QStringLiteral("- Do not add fake numbers, quotes, links, studies, or sources."),
        QStringLiteral("- Keep claims accurate; soften broad claims unless supported."),
        QStringLiteral("- Keep the final output publish-ready markdown."),
        QString(),
        QStringLiteral("Context:"),
        QStringLiteral("style_voice=") + in.styleVoice,
        QStringLiteral("intent=") + in.intent,
        QStringLiteral("audience=") + in.audience,
        QStringLiteral("content_type=") + in.contentType,
        QStringLiteral("scoped_source_count=") +
            (in.scopedSourceCount ? QString::number(*in.scopedSourceCount) : QStringLiteral("unknown")),
        QStringLiteral("banned_phrases=") +
            (in.bannedPhrases.isEmpty() ? QStringLiteral("(none)") : in.bannedPhrases.join(QStringLiteral(", "))),
        QString(),
        QStringLiteral("Source manifest:"),
    };
    const QStringList manifest = _sourceManifestLines(in.sourceBriefs);
    if (manifest.isEmpty())
        lines.append(QStringLiteral("- None provided in prompt. Do not fabricate sources."));
    for (const QString& line : manifest)
        lines.append(QStringLiteral("- ") + line);
    lines.append(QString());

    // Passed checks are left out, and the count in the heading covers the failed ones only.
    QStringList failed;
    for (const PublishReadinessCheck& check : in.checks)
        if (!check.passed)
            failed.append(QStringLiteral("- ") + check.label + QStringLiteral(": ") + check.detail);
    lines.append(QStringLiteral("Failed checklist items (%1):").arg(failed.size()));
    if (failed.isEmpty())
        lines.append(QStringLiteral("- None. Tighten only; do not over-rewrite."));
    lines.append(failed);
    lines.append(QString());

    // The draft goes last, so its own headings and lists cannot run into the instructions;
    // everything after the label is draft text.
    lines.append({
        QStringLiteral("Return format:"),
        QStringLiteral("1. revised_markdown"),
        QStringLiteral("2. editorial_notes"),
        QStringLiteral("   - angle_fix"),
        QStringLiteral("   - evidence_fix"),
        QStringLiteral("   - fact_check_flags"),
        QStringLiteral("   - copyedit_summary"),
        QString(),
        QStringLiteral("draft_markdown:"),
        _clipDraft(in.draftMarkdown),
    });

    // Each line gets a line feed, the last one included, so the prompt ends with one.
    QString prompt;
    for (const QString& line : lines)
        prompt += line + u'\n';
    return prompt;
}

} // namespace corvanta
