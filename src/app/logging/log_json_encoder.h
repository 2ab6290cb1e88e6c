#pragma once

#include "core/json.h"

#include <QString>
#include <string>

namespace corvanta {

// The log's JSON text: compact, keys in their order, non-ASCII written as it is, control
// characters escaped, unpaired surrogates as \udxxx, doubles in their shortest round-trip form.
//
// Texts inside a Json are UTF-8, which cannot hold an unpaired surrogate; toWtf8() stores one as
// its three-byte pattern (ED A0..BF xx), which the encoder recognises and escapes. Any other
// invalid byte sequence is written as U+FFFD.
class LogJsonEncoder {
public:
    static std::string encode(const Json& value);
    static void encodeTo(const Json& value, std::string& out);
    // The same with two blanks of indent per level and ": " after keys.
    static std::string encodePretty(const Json& value);

    static std::string toWtf8(const QString& text);
    // Shortest decimal form that reads back to the same double; integral values keep ".0",
    // exponents are used below 1e-6 and from 1e21 on. Non-finite values have no JSON form: "null".
    static std::string formatDouble(double value);
};

} // namespace corvanta
