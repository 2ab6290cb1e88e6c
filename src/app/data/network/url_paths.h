#pragma once

#include <QString>

namespace corvanta {

// The base URL with every trailing "/" removed; route paths are appended to it as text.
QString stripTrailingSlashes(const QString& baseUrl);

// A value (an id, a platform key) percent-encoded as exactly one path segment: "/", "?",
// "#", "%" and everything outside the unreserved characters are escaped.
QString encodePathSegment(const QString& value);

} // namespace corvanta
