/*
 * Turns each logging call into one Line and appends it to a single vector, so a test can check
 * what was logged and how the kinds follow one another. One struct serves all four kinds: a method
 * fills in the fields its kind has and leaves the rest at their defaults, so kind tells which
 * fields carry meaning. The counting and listing helpers read the same vector.
 */
#pragma once

#include "core/exception.h"
#include "data/network/network_log_sink.h"

#include <mutex>
#include <vector>

namespace corvanta::testing {

// Keeps the HTTP client's lines in memory, in call order.
class RecordingNetworkLog final : public NetworkLogSink {
public:
    struct Line {
        QString kind; // "request", "response", "info", "exception"
        QString message; // the event of an info line, the source of an exception line
        QString method;
        QString url;
        // Stays at -1 on lines that are not requests, which keeps "no size" apart from a body of 0
        // bytes.
        std::int64_t bodyBytes = -1;
        int statusCode = 0;
        std::int64_t elapsedMs = -1;
        // Empty on the other kinds, and also on a response that was logged without a size.
        std::optional<std::int64_t> responseBytes;
        QString error;
        Json fields;
    };

    void request(const QString& method, const QString& url, std::int64_t bodyBytes) override
    {
        Line l;
        l.kind = QStringLiteral("request");
        l.method = method;
        l.url = url;
        l.bodyBytes = bodyBytes;
        lines.push_back(l);
    }
    void response(const QString& method, const QString& url, int statusCode, std::int64_t elapsedMs,
        std::optional<std::int64_t> responseBytes) override
    {
        Line l;
        l.kind = QStringLiteral("response");
        l.method = method;
        l.url = url;
        l.statusCode = statusCode;
        l.elapsedMs = elapsedMs;
        l.responseBytes = responseBytes;
        lines.push_back(l);
    }
    void info(const QString& message, const Json& fields) override
    {
        Line l;
        l.kind = QStringLiteral("info");
        l.message = message;
        l.fields = fields;
        lines.push_back(l);
    }
    void exception(std::exception_ptr error, const QString& source, const Json& fields) override
    {
        Line l;
        l.kind = QStringLiteral("exception");
        l.message = source;
        // The exception is turned into text at once, so the line keeps no reference to the
        // exception object.
        l.error = describeException(error);
        l.fields = fields;
        lines.push_back(l);
    }

    // Compares the whole kind text, case included; a kind that was never logged gives 0.
    int countOf(const QString& kind) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l.kind == kind ? 1 : 0;
        return n;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const auto& l : lines)
            out << l.kind;
        return out;
    }

    std::vector<Line> lines;
};

} // namespace corvanta::testing
