// Text helpers of the air file's parsers (station lines and script lines).
#pragma once

#include <cstdint>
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

}  // namespace sim::airtext
