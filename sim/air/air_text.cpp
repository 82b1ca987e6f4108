/*
 * Splits air file text into words, numbers and key=value settings, and walks the lines of one
 * station. ParseStationLines cuts each line with Tokens, passes the first non-empty one to
 * ParseSettings and the later ones to the caller's script function. The callbacks hold what was
 * parsed; nothing here is kept between calls. The first fault ends the walk.
 */
#include "sim/air/air_text.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace sim::airtext {

bool ParseUnsigned(const std::string& text, uint64_t* out) {
    // strtoull takes a sign and wraps "-1" to the largest value, so signs are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    // The base is chosen here, not by strtoull's base 0, so "010" is 10 and not octal 8.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // errno catches overflow, *end trailing characters; *out is written only on success.
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    *out = v;
    return true;
}

bool ParseSigned(const std::string& text, int64_t* out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Without digits end stays at the start, so "-" fails on *end; only empty text needs its own
    // test.
    if (text.empty() || errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

bool ParseSeconds(const std::string& text, int64_t* us) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    uint64_t w = 0, f = 0;
    // Refuses "" and ".", while "5." and ".5" pass with the absent part as 0.
    if (whole.empty() && frac.empty()) return false;
    // The digit test keeps out hexadecimal, which ParseUnsigned would take.
    if (!whole.empty() && (whole.find_first_not_of("0123456789") != std::string::npos || !ParseUnsigned(whole, &w)))
        return false;
    if (frac.size() > 6 || frac.find_first_not_of("0123456789") != std::string::npos) return false;
    // Keeps the microseconds near 10^15 at most, well inside int64_t.
    if (w > 1000000000) return false;
    // Pads on the right to whole microseconds: "1.5" gives "500000", so 1500000 us.
    frac.resize(6, '0');
    if (!ParseUnsigned(frac, &f)) return false;
    *us = static_cast<int64_t>(w * 1000000 + f);
    return true;
}

std::vector<std::string> Tokens(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

bool ParseSettings(const std::vector<std::string>& tokens,
                   const std::function<Setting(const std::string& key, const std::string& value)>& take,
                   std::string* what) {
    for (size_t i = 1; i < tokens.size(); ++i) {
        const size_t eq = tokens[i].find('=');
        // The first '=' splits the token, so a value may be empty or hold further '=' signs.
        if (eq == std::string::npos || eq == 0) {
            *what = "'" + tokens[i] + "' is not key=value";
            return false;
        }
        const std::string key = tokens[i].substr(0, eq);
        switch (take(key, tokens[i].substr(eq + 1))) {
            case Setting::kTaken: break;
            case Setting::kBadValue: *what = "bad value in '" + tokens[i] + "'"; return false;
            case Setting::kUnknownKey: *what = "unknown key '" + key + "'"; return false;
        }
    }
    return true;
}

bool ParseStationLines(
    const std::vector<AirFileLine>& lines, const std::string& kind, const char* article,
    const std::function<Setting(const std::string& key, const std::string& value)>& take,
    const std::function<std::string()>& finish,
    const std::function<std::string(const std::vector<std::string>& tokens, const AirFileLine& line)>& script,
    std::string* error) {
    bool have_station = false;
    for (const AirFileLine& line : lines) {
        const std::vector<std::string> t = Tokens(line.text);
        if (t.empty()) continue;
        std::string what;
        if (have_station) {
            what = script(t, line);
        } else if (t[0] != kind) {
            what = std::string("not ") + article + " " + kind + " station line";
        } else {
            have_station = true;
            // finish runs only once every setting was taken; otherwise what already names the
            // fault.
            if (ParseSettings(t, take, &what)) what = finish();
        }
        if (!what.empty()) {
            *error = "line " + std::to_string(line.number) + ": " + what + ": " + line.text;
            return false;
        }
    }
    return true;
}

}  // namespace sim::airtext
