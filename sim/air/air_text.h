// Text helpers of the air file's parsers (station lines and script lines).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// One line of an air file with its number (1-based).
struct AirFileLine {
    int number = 0;
    std::string text;
};

}  // namespace sim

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

// A station's lines: the first non-empty one is its station line, which must
// start with kind ("not <article> <kind> station line" otherwise); its
// settings go to take, then finish says what is missing or wrong ("" when
// nothing). Every later non-empty line is a script line for script, which
// says what is wrong with it ("" when it took it). The first fault ends it:
// false, with "line N: what: text" in *error.
bool ParseStationLines(
    const std::vector<AirFileLine>& lines, const std::string& kind, const char* article,
    const std::function<Setting(const std::string& key, const std::string& value)>& take,
    const std::function<std::string()>& finish,
    const std::function<std::string(const std::vector<std::string>& tokens, const AirFileLine& line)>& script,
    std::string* error);

}  // namespace sim::airtext
