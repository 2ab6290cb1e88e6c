/*
 * Compresses a byte array into one gzip stream with a single deflate call, and throws AppException
 * if zlib cannot start or finish.
 */
#include "data/network/gzip.h"

#include "core/exception.h"

#include <zlib.h>

namespace corvanta {

QByteArray gzipCompress(const QByteArray& data, int level)
{
    z_stream stream{};
    // 16 + window bits asks zlib for the gzip header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw AppException(QStringLiteral("gzip: the compressor could not start"));
    QByteArray out;
    // deflateBound gives the largest size the result can have, so one call has room enough.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    // Ended before the result is checked, so the throw below leaks nothing.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw AppException(QStringLiteral("gzip: compression failed"));
    out.truncate(written);
    return out;
}

} // namespace corvanta
