#pragma once

// What a synchronised value means, as opposed to how one side wrote it. Two devices, the
// backend and this device's own pull may give one value in several forms: null for an empty
// text, spaces a repository trims around a title, the members of a JSON object in another
// order, a date in another ISO form, 3 for 3.0. Every comparison of row versions in the sync
// engine (its own pushes coming back, the three-way merge of a pulled row, the disputed
// fields of a conflict card) goes through these, so all of them agree on what differs.

#include "core/instant.h"
#include "core/json.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// A date as the wire or any other ISO form writes it; none for a text of no date.
std::optional<Instant> readSyncDate(const std::string& text);

// Appends to `out` a form of `value` (the value of payload key `key`) that is the same for
// every value of the same meaning and different for values of different meaning.
void appendSyncValueMeaning(const std::string& key, const Json& value, std::string& out);

// A large value as a row's base keeps it: a digest of its meaning, which tells whether a value
// changed, and for a text where a later text departs from it, but not the text. Compared with a
// value, it means the same only as a value of that digest.
Json syncValueDigest(const std::string& key, const Json& value);
bool isSyncValueDigest(const Json& value);
// The digest of a text value from its UTF-8 bytes, as syncValueDigest gives it.
Json syncTextDigest(const std::string& key, std::string_view text);

// Whether two values of payload key `key` mean the same.
bool sameSyncValueMeaning(const std::string& key, const Json& a, const Json& b);

// Whether text `other` already holds the change that turned `base` into `changed`: `other` is
// `changed` with text added outside the part that change touched (the other device typed on
// after reading it). Texts are compared as they are; a change of nothing is held by any text.
bool syncTextHoldsChange(const QString& base, const QString& changed, const QString& other);

// The same for two values of payload key `key`: the same meaning, or texts as above (a base
// kept as a digest still tells where `changed` departs from it; a digest of the other two holds
// no text to look into).
bool syncValueHoldsChange(const std::string& key, const Json& base, const Json& changed, const Json& other);

} // namespace corvanta
