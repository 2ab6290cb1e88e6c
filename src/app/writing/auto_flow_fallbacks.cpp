/*
 * Produces a draft and a cover from fixed templates and the caller's strings, without any request.
 * For the draft, the content type picks one of three line templates, which are filled with the
 * project, the first topic and the shortened context lines. For the cover, the size picks the
 * pixel dimensions, positions and font sizes are fractions of them, and the wrapped, escaped texts
 * go into an SVG that is returned as base64.
 */
#include "writing/auto_flow_fallbacks.h"

#include "core/text.h"
#include "data/normalizers/content_type_utils.h"

#include <QRegularExpression>
#include <cmath>

namespace corvanta {

namespace {

const QRegularExpression& whitespaceRuns()
{
    // Built on the first call and reused. The "+" makes a whole run of whitespace one separator.
    static const QRegularExpression re(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    return re;
}

// Whitespace at either end makes the split yield an empty piece, which is dropped here, so a blank
// text gives an empty list.
QStringList words(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(whitespaceRuns())) {
        const QString word = trimText(piece);
        if (!word.isEmpty())
            out.append(word);
    }
    return out;
}

// Keeps the SVG's numbers whole: 0.075 * 1024 = 76.8 is written as 77.
QString px(double product)
{
    // Halves go away from zero, as std::round does.
    return QString::number(static_cast<long long>(std::round(product)));
}

// The first line gets the absolute baseline `firstY`, and each later one moves down by
// `lineHeight` from the line before. Escaping happens here, so the lines must come in raw; an
// already escaped "&amp;" would turn into "&amp;amp;".
QString toTspans(const QStringList& lines, double lineHeight, double firstY)
{
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The text is passed in the same arg() call as the number, which replaces all markers in
        // one pass, so a "%1" inside a title stays as typed.
        const QString text = escapeXml(lines.at(i));
        if (i == 0)
            out += QStringLiteral("<tspan x=\"0\" y=\"%1\" dy=\"0\">%2</tspan>").arg(px(firstY), text);
        else
            out += QStringLiteral("<tspan x=\"0\" dy=\"%1\">%2</tspan>").arg(px(lineHeight), text);
    }
    return out;
}

} // namespace

std::optional<QString> normalizedContextLine(const QString& label, const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QStringList parts = trimmed.split(whitespaceRuns());
    // Only a cut text is rejoined with single spaces: 25 words become the first 20 and "...". A
    // text of 20 words or fewer keeps its inner spacing and line breaks.
    const QString value = parts.size() > 20 ? parts.mid(0, 20).join(u' ') + QStringLiteral("...") : trimmed;
    return label + QStringLiteral(": ") + value;
}

// All five parameters are strings, so swapped arguments still compile; the library text comes
// before the project and the source text.
QString buildAutoFlowFallbackDraft(const QString& contentType, const QString& libraryDirection,
    const QString& projectText, const QString& sourceDirection, const QString& topics)
{
    const QString type = normalizeContentType(contentType);
    const QString project = isBlank(projectText) ? QStringLiteral("current project") : projectText;

    QString focus = QStringLiteral("one practical workflow");
    static const QRegularExpression commaOrLineFeed(QStringLiteral("[,\\n]"));
    // The first non-blank piece becomes the focus, so ", SEO\nreels" gives "SEO". Without one the
    // default above stays. The coding guide template does not use it.
    for (const QString& piece : topics.split(commaOrLineFeed)) {
        const QString topic = trimText(piece);
        if (!topic.isEmpty()) {
            focus = topic;
            break;
        }
    }

    QStringList context;
    for (const auto& line : {normalizedContextLine(QStringLiteral("Source input"), sourceDirection),
             normalizedContextLine(QStringLiteral("Library input"), libraryDirection)}) {
        if (line)
            context.append(*line);
    }
    // The templates put a blank line before the context, so the closing one is added only when
    // there is context. An empty list then inserts nothing and leaves no two blank lines in a row.
    if (!context.isEmpty())
        context.append(QString());

    QStringList lines;
    // The order of the tests matters for a type that satisfies more than one: the AI tool guide
    // wins over the coding guide, and whatever matches neither gets the general post.
    if (isAiToolGuideType(type)) {
        lines << QStringLiteral("I used a prompt template to ship a ") + project +
                QStringLiteral(" update in 12 minutes.")
              << QString() << QStringLiteral("Prompt template:") << QStringLiteral("1. Goal: ") + focus + u'.'
              << QStringLiteral("2. Inputs: audience, source notes, one hard constraint.")
              << QStringLiteral("3. Parameters: tone=direct, length=short, CTA=question.") << QString()
              << QStringLiteral("Guardrails:") << QStringLiteral("- Cost cap: $0.20 per run.")
              << QStringLiteral("- Failure mode: vague inputs create filler.")
              << QStringLiteral("- Risk check: reject claims without a source.") << QString() << context
              << QStringLiteral("Tradeoff: tighter guardrails reduce creativity, but they cut rewrite time by 30%.")
              << QString() << QStringLiteral("What prompt and input pair should I test next?");
    } else if (isCodingGuideType(type) || isGuideLikeType(type)) {
        lines << QStringLiteral("I wrote a coding guide for ") + project +
                QStringLiteral(" after a 15 minute test run.")
              << QString() << QStringLiteral("Setup and prerequisites:")
              << QStringLiteral("1. Install dependencies and verify environment requirements.")
              << QStringLiteral("2. Add one endpoint and one validation guardrail.")
              << QStringLiteral("3. Run tests with sample input and verify output.") << QString() << context
              << QStringLiteral("Constraint: strict validation adds 5 lines, but it prevents silent failure.")
              << QString() << QStringLiteral("What edge case should I document next?");
    } else {
        lines << QStringLiteral("I shipped a concise post for ") + project +
                QStringLiteral(" after one focused draft pass.")
              << QString() << QStringLiteral("What changed:") << QStringLiteral("- Topic: ") + focus + u'.'
              << QStringLiteral("- Detail: I cut rewrite time by 30% with one constraint.")
              << QStringLiteral("- Stance: I keep sentences short to reduce filler.") << QString() << context
              << QStringLiteral("Tradeoff: shorter drafts move faster, but they need one sharp example.") << QString()
              << QStringLiteral("Should I publish this angle now or tighten one section first?");
    }
    return lines.join(u'\n');
}

QString escapeXml(const QString& text)
{
    QString out = text;
    // The ampersand has to go first. Replaced later, it would also hit the entities just inserted
    // and turn "&lt;" into "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\'', QStringLiteral("&apos;"));
    return out;
}

// With a limit of 7, "one two three four" gives "one two" (3 + 1 + 3 just fits) and "three...",
// because "four" no longer fits. A single word longer than the limit is not split, and the dots
// are added on top of the limit.
QStringList wrapCoverText(const QString& text, qsizetype maxChars)
{
    const QStringList all = words(text);
    // A blank text yields one empty line, not an empty list, so the result has at least one entry.
    if (all.isEmpty())
        return {QString()};
    QStringList lines;
    QString current;
    bool leftOver = false;
    for (const QString& word : all) {
        if (current.isEmpty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= maxChars) {
            current += u' ' + word;
        } else {
            // `lines` holds finished lines and `current` the one being filled. Once one line is
            // finished, `current` is the second and last, so another word that does not fit ends
            // the loop.
            if (lines.size() == 1) {
                leftOver = true;
                break;
            }
            lines.append(current);
            current = word;
        }
    }
    lines.append(current);
    if (leftOver)
        lines.last() = trimRight(lines.last()) + QStringLiteral("...");
    return lines;
}

QString buildAutoFlowFallbackCoverDataUri(const QString& size, const QString& subtitle, const QString& title)
{
    const QString dimensions = trimText(size);
    // Square is the default and each branch below changes one side only. Any other size, "auto"
    // included, is drawn at 1024 by 1024.
    int w = 1024;
    int h = 1024;
    if (dimensions == u"1536x1024") {
        w = 1536;
    } else if (dimensions == u"1024x1536") {
        h = 1536;
    }
    const double W = w;
    const double H = h;
    const QString titleText = isBlank(title) ? QStringLiteral("Auto Flow Cover") : trimText(title);
    const QString subtitleText = isBlank(subtitle) ? QStringLiteral("Local fallback cover") : trimText(subtitle);
    const QString font = QStringLiteral("Avenir Next, Helvetica, Arial, sans-serif");

    QString svg;
    svg +=
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">\n")
            .arg(w)
            .arg(h);
    svg += QStringLiteral("  <defs>\n");
    svg += QStringLiteral("    <linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n");
    svg += QStringLiteral("      <stop offset=\"0%\" stop-color=\"#0E111A\"/>\n");
    svg += QStringLiteral("      <stop offset=\"100%\" stop-color=\"#1E3358\"/>\n");
    svg += QStringLiteral("    </linearGradient>\n");
    svg += QStringLiteral("    <linearGradient id=\"orb\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n");
    svg += QStringLiteral("      <stop offset=\"0%\" stop-color=\"#3AA3FF\" stop-opacity=\"0.92\"/>\n");
    svg += QStringLiteral("      <stop offset=\"100%\" stop-color=\"#7CD4FF\" stop-opacity=\"0.12\"/>\n");
    svg += QStringLiteral("    </linearGradient>\n");
    svg += QStringLiteral("  </defs>\n");
    svg += QStringLiteral("  <rect width=\"%1\" height=\"%2\" fill=\"url(#bg)\"/>\n").arg(w).arg(h);
    // Horizontal centres scale with the width, vertical centres and radii with the height, so the
    // circles stay round in every format. At 1536 by 1024 this one lands at 1260, 205 with radius
    // 225.
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"url(#orb)\"/>\n")
               .arg(px(0.82 * W), px(0.2 * H), px(0.22 * H));
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#46B4FF22\"/>\n")
               .arg(px(0.18 * W), px(0.82 * H), px(0.14 * H));
    svg += QStringLiteral("  <text x=\"%1\" y=\"%2\" fill=\"#A9D8FF\" font-family=\"%3\" font-size=\"%4\" "
                          "font-weight=\"600\">Corvanta</text>\n")
               .arg(px(0.07 * W), px(0.14 * H), font, px(0.05 * H));
    // The tspans are joined on after arg() has run, so the title never passes through this marker
    // replacement. At a height of 1024 the first baseline is 451 and the second 82 lower, at 533,
    // above the subtitle's 655.
    svg += QStringLiteral("  <text x=\"%1\" fill=\"#F4FAFF\" font-family=\"%2\" font-size=\"%3\" font-weight=\"700\">")
               .arg(px(0.07 * W), font, px(0.075 * H)) +
        toTspans(wrapCoverText(titleText, 28), 0.08 * H, 0.44 * H) + QStringLiteral("</text>\n");
    // The smaller font leaves room for 36 characters a line against the title's 28.
    svg += QStringLiteral("  <text x=\"%1\" fill=\"#D6EAFB\" font-family=\"%2\" font-size=\"%3\" font-weight=\"500\">")
               .arg(px(0.07 * W), font, px(0.042 * H)) +
        toTspans(wrapCoverText(subtitleText, 36), 0.055 * H, 0.64 * H) + QStringLiteral("</text>\n");
    // Prints the size as the caller gave it, not the dimensions drawn, so a square cover made for
    // "auto" reads "auto fallback".
    svg += QStringLiteral("  <text x=\"%1\" y=\"%2\" fill=\"#9BC9EC\" font-family=\"%3\" font-size=\"%4\">")
               .arg(px(0.07 * W), px(0.9 * H), font, px(0.03 * H)) +
        escapeXml(size) + QStringLiteral(" fallback</text>\n");
    svg += QStringLiteral("</svg>\n");

    // Base64 spares escaping the quotes, "#" signs and line breaks of the SVG inside the URI. Its
    // output is plain ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toUtf8().toBase64());
}

} // namespace corvanta
