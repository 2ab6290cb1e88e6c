/*
 * Turns the directions and step results of an auto flow run into request texts, notes, status
 * lines and a verdict, keeping no state between calls. Trimmed directions feed both the rewrite
 * instruction and the source notes; a backend answer is accepted or refused as a whole. Readiness
 * checks are first counted, then combined with the cover and variant results into the outcome,
 * which also words the final status.
 */
#include "compose/auto_flow_rules.h"

#include "core/text.h"
#include "publishing/publish_readiness.h"

#include <algorithm>

namespace corvanta {

// The values are matched by position and share one type, so an order that differs from the
// struct's fields would still compile and swap directions.
AutoFlowInput trimmedAutoFlowInput(const AutoFlowInput& input)
{
    return {trimText(input.project), trimText(input.topics), trimText(input.sourceDirection),
        trimText(input.libraryDirection)};
}

// With project "Atlas" and the rest blank, the result is the fixed request followed by "Project
// context: Atlas."
QString _buildAutoFlowInstruction(const AutoFlowInput& input)
{
    const AutoFlowInput in = trimmedAutoFlowInput(input);
    QStringList parts{QStringLiteral("Rewrite into one publish-ready post with a sharp hook, one concrete detail, one "
                                     "tradeoff, and an ending CTA question.")};
    const std::pair<const char*, const QString*> sentences[] = {{"Project context", &in.project},
        {"Topics", &in.topics}, {"Source direction", &in.sourceDirection}, {"Library direction", &in.libraryDirection}};
    // Label and text go in with one arg call, so a "%2" typed in a direction stays plain text.
    for (const auto& [label, text] : sentences)
        if (!text->isEmpty())
            parts << QStringLiteral("%1: %2.").arg(QString::fromLatin1(label), *text);
    return parts.join(QLatin1Char(' '));
}

// The project gets no note here; it reaches the request through the instruction. With no direction
// filled in, the result is an empty array, which a caller can loop over as it is.
Json autoFlowSyntheticSourceNotes(const AutoFlowInput& input)
{
    const AutoFlowInput in = trimmedAutoFlowInput(input);
    struct Note {
        const char* id;
        const char* title;
        const QString* text;
        const char* tag;
    };
    const Note notes[] = {{"auto_source_direction", "Source direction", &in.sourceDirection, "source"},
        {"auto_library_direction", "Library direction", &in.libraryDirection, "library"},
        {"auto_topics_direction", "Topic direction", &in.topics, "topics"}};
    Json out = Json::array();
    for (const Note& note : notes) {
        if (note.text->isEmpty())
            continue;
        out.push_back(Json{{"id", note.id}, {"type", "note"}, {"title", note.title}, {"url", nullptr},
            {"note", toStd(*note.text)}, {"tags", Json::array({"auto_flow", note.tag})}});
    }
    return out;
}

// One failed check is enough. An empty check list gives false, since any_of finds nothing.
bool _shouldPreferLocalAutoFlowFallback(
    const QStringList& bannedPhrases, const std::optional<QString>& contentType, const QString& text)
{
    const std::vector<PublishReadinessCheck> checks = evaluatePublishReadiness(bannedPhrases, contentType, text);
    return std::any_of(checks.begin(), checks.end(), [](const PublishReadinessCheck& c) { return !c.passed; });
}

// Passed checks plus failed labels add up to the total: eight checks with two failures give 6 of 8
// and two labels.
AutoFlowReadiness autoFlowReadinessOf(const std::vector<PublishReadinessCheck>& checks)
{
    AutoFlowReadiness out;
    out.checklistTotal = static_cast<int>(checks.size());
    for (const PublishReadinessCheck& check : checks) {
        if (check.passed)
            ++out.checklistPassed;
        else
            out.failedChecks << check.label;
    }
    return out;
}

// The object test comes before the field is read. The whole object is returned, not just the text,
// because the caller also reads "llm_used" and "fallback_reason" from it.
std::optional<Json> autoFlowDraftAnswer(int status, const QString& body)
{
    if (status < 200 || status > 299)
        return std::nullopt;
    std::optional<Json> answer = tryParseJson(body);
    if (!answer || !answer->is_object())
        return std::nullopt;
    if (trimText(jsonString(*answer, "canonical_markdown")).isEmpty())
        return std::nullopt;
    return answer;
}

QString autoFlowDraftReadyStatus(bool llmUsed)
{
    return QStringLiteral("Draft ready (") + (llmUsed ? QStringLiteral("AI") : QStringLiteral("backup mode")) +
        QStringLiteral("). Generating landscape cover...");
}

// A blank revised prompt falls back to the sent one, and a blank model to the word "model": prompt
// "A desk" at 1536x1024 with neither gives "A desk [auto:1536x1024 model]".
QString autoFlowCoverNote(const std::optional<QString>& revisedPrompt, const QString& prompt, const QString& size,
    const std::optional<QString>& model)
{
    const QString revised = trimText(revisedPrompt.value_or(QString()));
    const QString name = trimText(model.value_or(QString()));
    return (revised.isEmpty() ? prompt : revised) + QStringLiteral(" [auto:") + size + QLatin1Char(' ') +
        (name.isEmpty() ? QStringLiteral("model") : name) + QLatin1Char(']');
}

QString autoFlowLocalCoverReason(const QString& reason)
{
    const QString trimmed = trimText(reason);
    return trimmed.isEmpty() ? QStringLiteral("local fallback") : trimmed;
}

// Expects a reason that went through autoFlowLocalCoverReason, as a blank one would leave the
// sentence without its end.
QString autoFlowLocalCoverNote(const QString& size, const QString& reason)
{
    return QStringLiteral("Local fallback cover [%1]. Reason: %2").arg(size, reason);
}

// Two missing covers count as one need. With 6 of 8 checks, no portrait cover and good variants,
// the status reads "Auto flow complete with gaps. Needs: cover generation + checklist 6/8." plus
// the failed labels. A checklist of 0 of 0 counts as passed.
AutoFlowOutcome autoFlowOutcome(
    const AutoFlowReadiness& readiness, bool landscapeOk, bool portraitOk, bool variantsOk, int variantsCount)
{
    AutoFlowOutcome out;
    const bool allChecks = readiness.checklistPassed == readiness.checklistTotal;
    out.ready = allChecks && landscapeOk && portraitOk && variantsOk;
    const QString checklist = QStringLiteral("%1/%2").arg(readiness.checklistPassed).arg(readiness.checklistTotal);
    if (!landscapeOk || !portraitOk)
        out.needs << QStringLiteral("cover generation");
    if (!allChecks)
        out.needs << QStringLiteral("checklist ") + checklist;
    if (!variantsOk)
        out.needs << QStringLiteral("variants");
    if (out.ready) {
        // The number of covers can be fixed text, because ready requires both.
        out.status = QStringLiteral("Auto flow complete: ready for publish. Variants=%1, checklist=%2, covers=2.")
                         .arg(variantsCount)
                         .arg(checklist);
        return out;
    }
    out.status = QStringLiteral("Auto flow complete with gaps.");
    if (!out.needs.isEmpty())
        out.status += QStringLiteral(" Needs: ") + out.needs.join(QStringLiteral(" + ")) + QLatin1Char('.');
    // At most two labels are named to keep the status short; mid() copes with a shorter list.
    if (!readiness.failedChecks.isEmpty())
        out.status += QStringLiteral(" Failed checks: ") + readiness.failedChecks.mid(0, 2).join(QStringLiteral(", ")) +
            QLatin1Char('.');
    return out;
}

std::vector<WizardDraftTemplateType> autoFlowTemplateTypes()
{
    using T = WizardDraftTemplateType;
    return {T::defaultDraft, T::news, T::blog, T::article, T::codingInstruction, T::summary, T::custom};
}

} // namespace corvanta
