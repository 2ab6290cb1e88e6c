/*
 * Turns a draft, its checks and its sources into the texts the checklist page shows and copies.
 * One draft is chosen from the list, evaluateChecklist() judges its markdown, and passedCount()
 * over the resulting checks feeds the score and the messages. The report and the prompt take
 * finished checks and do not judge again, so the caller must hand over the checks that belong to
 * that same draft. No result is kept between calls.
 */
#include "publishing/publish_checklist_rules.h"

#include "core/json.h"
#include "core/text.h"
#include "publishing/publish_readiness.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvanta {

namespace {

const QString kGeneralPost = QStringLiteral("general_post");
const QString kNotAvailable = QStringLiteral("n/a");

// Replaces a missing value only; a present but empty one stays empty, whereas blankOr() also
// replaces blank text.
QString orNotAvailable(const std::optional<QString>& value)
{
    return value ? *value : kNotAvailable;
}

QString blankOr(const std::optional<QString>& value, const QString& fallback)
{
    return value && !isBlank(*value) ? *value : fallback;
}


// A present but empty first value still wins, so an empty extracted title hides source.title.
std::optional<QString> firstPresent(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a ? a : b;
}

} // namespace

// The result points into drafts and is valid only while that vector is alive and unchanged. The
// fallback is the first element, so the caller's order decides which draft that is; an empty list
// gives null.
const Draft* chooseChecklistDraft(const std::vector<Draft>& drafts, const std::optional<QString>& selectedId)
{
    if (drafts.empty())
        return nullptr;
    if (selectedId) {
        const auto it = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.id == *selectedId; });
        if (it != drafts.end())
            return &*it;
    }
    return &drafts.front();
}

QString checklistDraftLabel(const QString& text)
{
    static const QRegularExpression runs(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    // Whitespace is reduced and the ends are trimmed before the length is measured, so padding
    // does not count towards the 64 units.
    QString label = trimText(QString(text).replace(u'\n', u' ').replace(runs, QStringLiteral(" ")));
    if (label.isEmpty())
        return QStringLiteral("Untitled draft");
    // A label of 64 units stays whole; one of 70 is cut to at most 64 and then gets three dots, so
    // the result can reach 67 units.
    if (label.size() > 64)
        label = cutToUnits(label, 64) + QStringLiteral("...");
    return label;
}

EditorialSourceBrief editorialSourceBrief(const SourceItem& source)
{
    return EditorialSourceBrief{
        .type = source.type,
        .title = firstPresent(source.extractedTitle, source.title),
        .url = firstPresent(source.extractedUrl, source.url),
        .summary = firstPresent(source.extractedSummary, source.userNote),
    };
}

// May differ from the reported type: a draft without a type under an active post of type "article"
// is judged as "article", while checklistReportedContentType() gives "general_post".
QString checklistEvaluationContentType(const Draft& draft, const std::optional<Post>& activePost)
{
    if (draft.contentType)
        return *draft.contentType;
    if (activePost)
        return activePost->contentType;
    return kGeneralPost;
}

QString checklistReportedContentType(const Draft& draft)
{
    return draft.contentType.value_or(kGeneralPost);
}

std::vector<PublishReadinessCheck> evaluateChecklist(const Draft& draft, const std::optional<Post>& activePost,
    const QStringList& bannedPhrases, std::optional<int> scopedSourceCount)
{
    return evaluatePublishReadiness(
        bannedPhrases, checklistEvaluationContentType(draft, activePost), draft.canonicalMarkdown, scopedSourceCount);
}

int passedCount(const std::vector<PublishReadinessCheck>& checks)
{
    return int(std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.passed; }));
}

QString readinessSummaryTitle(int passed, int total, bool loading)
{
    if (loading)
        return QStringLiteral("Checking readiness");
    // At least one check is required: 6 of 6 is ready, but 0 of 0, an empty check list, reads
    // "Needs review".
    return total >= 1 && passed == total ? QStringLiteral("Ready to publish") : QStringLiteral("Needs review");
}

QString readinessSummaryText(int passed, int total, bool loading)
{
    if (loading)
        return QStringLiteral("Loading style and source context.");
    if (total >= 1 && passed == total)
        return QStringLiteral("Draft passes the post readiness rubric.");
    // With 4 of 6 passed, open is 2 and the line reads "2 checklist items need attention."
    const int open = total - passed;
    return QString::number(open) + QStringLiteral(" checklist item") + (open == 1 ? QString() : QStringLiteral("s")) +
        QStringLiteral(" need attention.");
}

QString checklistFixChipText(int passed, int total)
{
    return passed == total ? QStringLiteral("Ready") : QStringLiteral("%1 to fix").arg(total - passed);
}

QString checklistSourcesChipText(std::optional<int> scopedSourceCount)
{
    // Zero is still a count and reads "0 sources"; only a missing count reads "all sources".
    return scopedSourceCount ? QStringLiteral("%1 sources").arg(*scopedSourceCount) : QStringLiteral("all sources");
}

// With all posts listed, the active post may not be the draft's, so the line tells just whether
// the draft is linked and leaves the title out.
QString checklistPostLine(bool allPosts, const Draft& draft, const std::optional<Post>& activePost)
{
    if (allPosts)
        return draft.postId ? QStringLiteral("Linked") : QStringLiteral("Unlinked draft");
    return activePost ? activePost->title : QStringLiteral("Selected post");
}

// Builds the text and the JSON from the same checks, counts and time stamp. With 4 of 6 passed it
// writes score=4/6 and failed_checks=2, then two "- label: detail" lines; in the JSON,
// failed_checks is the list of those two instead of a number.
QString checklistReportText(const Draft& draft, const std::vector<PublishReadinessCheck>& checks, Instant generatedAt)
{
    const int passed = passedCount(checks);
    const int total = int(checks.size());
    const QString contentType = checklistReportedContentType(draft);
    const QString generated = generatedAt.toIsoUtc();

    QStringList lines{
        QStringLiteral("Publish Checklist Report"),
        QStringLiteral("draft=") + draft.id,
        QStringLiteral("score=%1/%2").arg(passed).arg(total),
        QStringLiteral("intent=") + orNotAvailable(draft.intent) + QStringLiteral(" audience=") +
            orNotAvailable(draft.audience),
        QStringLiteral("content_type=") + contentType,
        QStringLiteral("generated_at=") + generated,
        QString(),
        QStringLiteral("failed_checks=%1").arg(total - passed),
    };
    // Starting as arrays makes an empty list come out as [] instead of null.
    Json failed = Json::array();
    Json all = Json::array();
    for (const PublishReadinessCheck& c : checks) {
        if (!c.passed) {
            lines << QStringLiteral("- ") + c.label + QStringLiteral(": ") + c.detail;
            Json item;
            item["label"] = c.label.toStdString();
            item["detail"] = c.detail.toStdString();
            failed.push_back(std::move(item));
        }
        Json item;
        item["label"] = c.label.toStdString();
        item["passed"] = c.passed;
        item["detail"] = c.detail.toStdString();
        all.push_back(std::move(item));
    }
    Json report;
    report["draft_id"] = draft.id.toStdString();
    report["generated_at"] = generated.toStdString();
    report["score"] = Json{{"passed", passed}, {"total", total}};
    report["intent"] = textOrNull(draft.intent);
    report["audience"] = textOrNull(draft.audience);
    report["content_type"] = contentType.toStdString();
    report["failed_checks"] = std::move(failed);
    report["checks"] = std::move(all);
    lines << QString() << QStringLiteral("json:") << QString::fromStdString(report.dump(2));
    return lines.join(u'\n') + u'\n';
}

QString draftRevisionPrompt(const Draft& draft, const DraftRevisionTexts& texts, const QStringList& bannedPhrases,
    const std::vector<PublishReadinessCheck>& checks, const std::vector<SourceItem>& sources,
    std::optional<int> scopedSourceCount)
{
    EditorialRevisionInput input;
    input.audience = texts.audience;
    input.intent = texts.intent;
    input.contentType = texts.contentType;
    input.styleVoice = texts.styleVoice;
    input.bannedPhrases = bannedPhrases;
    input.checks = checks;
    for (const SourceItem& s : sources)
        input.sourceBriefs.push_back(editorialSourceBrief(s));
    // The count travels apart from the sources, since an empty source list alone cannot tell a
    // count of 0 from no count.
    input.scopedSourceCount = scopedSourceCount;
    input.draftMarkdown = draft.canonicalMarkdown;
    return buildEditorialRevisionPrompt(input);
}

QString checklistRevisionPrompt(const Draft& draft, const QStringList& bannedPhrases, const QString& voiceName,
    const std::vector<PublishReadinessCheck>& checks, const std::vector<SourceItem>& sources,
    std::optional<int> scopedSourceCount)
{
    // Blank text counts as missing here, so an intent of two spaces reads "n/a" in the prompt but
    // is printed as it stands in the report.
    const DraftRevisionTexts texts{
        .audience = blankOr(draft.audience, kNotAvailable),
        .intent = blankOr(draft.intent, kNotAvailable),
        .contentType = checklistReportedContentType(draft),
        .styleVoice = isBlank(voiceName) ? QStringLiteral("default") : voiceName,
    };
    return draftRevisionPrompt(draft, texts, bannedPhrases, checks, sources, scopedSourceCount);
}

QString revisionPromptCopiedMessage(const std::vector<PublishReadinessCheck>& checks)
{
    const int failed = int(checks.size()) - passedCount(checks);
    return failed == 0 ? QStringLiteral("Revision prompt copied (no failed checks)")
                       : QStringLiteral("Revision prompt copied (%1 failed checks)").arg(failed);
}

} // namespace corvanta
