#pragma once

#include "core/task.h"
#include "data/network/http_headers.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

namespace corvanta {

// A streamed answer: status and headers are there as soon as the head has arrived; the
// body is read afterwards. Reading it fails when no byte arrives for the idle time-out (a
// stalled peer must not hold a caller for good), when it grows beyond its fault cap
// (kMaxBodyBytes unless the client was given another), or past a caller's overall deadline.
// Copies share the one answer.
class HttpResponse {
public:
    // Far above any page the backend sends; a body beyond it is a fault, not data.
    static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;
    // How much of the body the network layer takes in ahead of the reader.
    static constexpr qint64 kReadAheadBytes = 1024 * 1024;
    // A block from this size up is a mapping of its own with glibc, however far its heap
    // threshold has risen after earlier frees (32 MB at most), unless the heap happens to hold
    // that much free room: it grows by being remapped, not copied, and goes back to the system
    // when freed. Only the part written is in memory.
    static constexpr qint64 kOwnMappingBytes = 32LL * 1024 * 1024 + 64 * 1024;

    HttpResponse() = default;
    // Takes over a reply whose head has arrived (it is deleted with the last copy).
    // `idleTimeout` bounds each wait for more of the body; zero or less waits without limit.
    // `maxBodyBytes` is the size beyond which the answer is a fault; `truncateAt`, when set, is
    // what a caller wants at most: the body stops there and the rest is not read. `deadline`,
    // with `deadlineSpan` its length for the message, ends the read however live the peer is.
    static HttpResponse adopt(QNetworkReply* reply, std::chrono::milliseconds idleTimeout = {},
        qint64 maxBodyBytes = kMaxBodyBytes, std::optional<qint64> truncateAt = std::nullopt,
        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
        std::chrono::milliseconds deadlineSpan = {});

    bool isNull() const { return !d; }
    int statusCode() const;
    const HttpHeaders& headers() const;
    // The declared Content-Length; nullopt when there is none or it is negative.
    std::optional<std::int64_t> contentLength() const;
    QString contentType() const;
    // Where the answer came from (after redirects).
    QUrl url() const;

    // The whole body, or its first `truncateAt` bytes when the request set that cap (the rest is
    // not read and the connection is given up); throws HttpTransportException when the
    // connection broke off, HttpTimeoutException when it stalled or ran past the deadline,
    // HttpBodyTooLargeException beyond the fault cap.
    Task<QByteArray> body() const;
    // True once body() stopped at the cap with more to come.
    bool bodyTruncated() const;
    // How much of the body has arrived and waits to be read: about kReadAheadBytes at most.
    qint64 bytesWaiting() const;
    // The body as text by its declared charset (see decodeHttpText).
    Task<QString> text() const;
    // Gives up the body and releases the connection.
    void discard() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

// The room a body of unknown length is given when `needed` bytes no longer fit in `capacity`,
// never beyond `limit` unless needed: a small body doubles; one that outgrows the read-ahead
// moves once into a block of its own mapping (kOwnMappingBytes), which then grows without a
// copy. Growing by doubling on the heap would copy a large body at each step and leave the
// freed blocks with the allocator.
qint64 grownBodyCapacity(qint64 capacity, qint64 needed, qint64 limit);

// What went wrong with a reply, for the log: Qt's text with the error's name and code, so that a
// bare "Unknown error" still says what happened.
QString describeReplyError(const QNetworkReply& reply);
// A size as the caps are told: "64 MB", "64 KB" or "<n> bytes".
QString describeByteSize(qint64 bytes);

// UTF-8 for application/json without a charset; the declared charset when it is a known one
// (UTF-8, US-ASCII, Latin-1 and their aliases); Latin-1 otherwise. Throws FormatException
// when the bytes do not decode.
QString decodeHttpText(const QByteArray& bytes, const QString& contentType);
// Whether decodeHttpText reads these bytes as UTF-8.
bool decodesAsUtf8(const QString& contentType);

} // namespace corvanta
