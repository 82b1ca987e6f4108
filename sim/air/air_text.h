// Text helpers of the air file's parsers (station lines and script lines).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::airtext {

// A line's words, up to a '#' comment.
std::vector<std::string> Tokens(const std::string& line);
// A decimal or 0x hexadecimal number, no sign.
bool ParseUnsigned(const std::string& text, uint64_t* out);
// A decimal number with an optional sign.
bool ParseSigned(const std::string& text, int64_t* out);
// Seconds with up to 6 decimals, not negative, into microseconds.
bool ParseSeconds(const std::string& text, int64_t* us);

// How a station parser takes one of its key=value settings.
enum class Setting { kTaken, kBadValue, kUnknownKey };
// The key=value settings after a station line's kind (tokens 1 on), each
// given to take. The first token that is not key=value, has a bad value or
// an unknown key ends it: false, with what is wrong ("'T' is not
// key=value", "bad value in 'T'", "unknown key 'K'") in *what.
bool ParseSettings(const std::vector<std::string>& tokens,
                   const std::function<Setting(const std::string& key, const std::string& value)>& take,
                   std::string* what);

}  // namespace sim::airtext
