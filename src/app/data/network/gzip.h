#pragma once

#include <QByteArray>

namespace corvanta {

// The bytes in a gzip container (RFC 1952) at the given zlib level; Qt's own compressor
// writes the zlib container, which a "content-encoding: gzip" peer does not accept.
QByteArray gzipCompress(const QByteArray& data, int level = 6);

} // namespace corvanta
