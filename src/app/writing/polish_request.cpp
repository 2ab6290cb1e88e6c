/*
 * Sends a polish request with up to three prepared bodies and logs its progress. The bodies are
 * built up front from one input, then handed by value to a coroutine that gives the draft route
 * poster the full one, plus two callbacks that supply a replacement after a 422 or a 413. A shared
 * record of the current attempt links those callbacks to the answer logger, so a failure is logged
 * with the fields of the body it belongs to. Two further helpers word the message for rewrites
 * that were not stored.
 */
#include "writing/polish_request.h"

#include "data/network/http_client.h"
#include "data/network/readable_error_detail.h"
#include "writing/draft_route_request.h"

#include <QUrl>

namespace corvanta {

namespace {

Json polishBodyFields(const PreparedPolishRequest& body, const QString& uri)
{
    return Json{{"url", toStd(uri)}, {"payload_bytes", body.payloadBytes}, {"sources_trimmed", body.sourcesTrimmed},
        {"canonical_trimmed", body.canonicalTrimmed}, {"compatibility", body.compatibility}, {"minimal", body.minimal}};
}

Json readableDetailOrNull(const QString& body)
{
    const std::optional<QString> detail = readableErrorDetailFromBody(body);
    return detail ? Json(toStd(*detail)) : Json();
}

} // namespace

PolishRequestBodies PolishRequestBodies::from(const PolishRequestInput& input)
{
    // Each copy changes one flag only, so the minimal body keeps the newer style fields and the
    // compatibility body keeps its sources.
    PolishRequestInput compatibility = input;
    compatibility.compatibility = true;
    PolishRequestInput minimal = input;
    minimal.minimal = true;
    return PolishRequestBodies{
        buildPolishRequestPayload(input), buildPolishRequestPayload(compatibility), buildPolishRequestPayload(minimal)};
}

Task<BackendAnswer> postPolishRequest(
    HttpClient& client, QString uri, PolishRequestBodies bodies, QString logPrefix, PolishRequestLog log)
{
    // Which body the next answer belongs to, and the prefix its failure is logged under.
    struct Attempt {
        // Points into the coroutine's own `bodies` parameter, which lives as long as the
        // coroutine, so it stays valid across the await.
        const PreparedPolishRequest* body;
        QString prefix;
    };
    Attempt attempt{&bodies.full, logPrefix};
    const auto info = [log](const QString& event, const Json& fields) {
        if (log)
            log(event, fields);
    };

    info(logPrefix + QStringLiteral(".request"), polishBodyFields(bodies.full, uri));
    DraftRouteOptions options;
    options.onAnswer = [&](const BackendAnswer& answer) {
        if (answer.status < 400)
            return;
        const Json fields = polishBodyFields(*attempt.body, uri);
        // The status sits next to the url.
        Json line{{"url", fields["url"]}, {"status_code", answer.status}};
        for (const char* key : {"payload_bytes", "sources_trimmed", "canonical_trimmed", "compatibility", "minimal"})
            line[key] = fields[key];
        line["detail"] = readableDetailOrNull(answer.text);
        info(attempt.prefix + QStringLiteral(".response_error"), line);
    };
    options.compatibleBodyAfter422 = [&](const BackendAnswer& refused) -> std::optional<QString> {
        Json fields = polishBodyFields(bodies.compatibility, uri);
        fields["detail"] = readableDetailOrNull(refused.text);
        info(logPrefix + QStringLiteral(".retry_after_422"), fields);
        // From here on a failed answer is logged as "<logPrefix>.compatibility.response_error"
        // with this body's fields. The 422 itself must have reached onAnswer before this switch to
        // be logged under the full body.
        attempt = Attempt{&bodies.compatibility, logPrefix + QStringLiteral(".compatibility")};
        return jsonCompact(bodies.compatibility.body);
    };
    options.smallerBodyAfter413 = [&]() -> std::optional<QString> {
        info(logPrefix + QStringLiteral(".retry_after_413"), polishBodyFields(bodies.minimal, uri));
        attempt = Attempt{&bodies.minimal, logPrefix + QStringLiteral(".retry_after_413")};
        return jsonCompact(bodies.minimal.body);
    };
    auto sent = postDraftRoute(client, QUrl(uri), jsonCompact(bodies.full.body), std::move(options));
    co_return co_await sent;
}

QString newerTextKeptMessage(const QString& what)
{
    return QStringLiteral("The %1 changed while it was being rewritten; your newer text was kept.").arg(what);
}

QString newerVariantTextsKeptMessage(const QStringList& platformLabels)
{
    // No labels give an empty string, one label reuses the single-text sentence, and labels "A"
    // and "B" read "The A, B variants changed".
    if (platformLabels.isEmpty())
        return {};
    if (platformLabels.size() == 1)
        return newerTextKeptMessage(QStringLiteral("%1 variant").arg(platformLabels.front()));
    return QStringLiteral("The %1 variants changed while they were being rewritten; your newer texts were kept.")
        .arg(platformLabels.join(QStringLiteral(", ")));
}

} // namespace corvanta
