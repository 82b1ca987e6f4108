// The text forms the configuration language and the programming tool
// share: comments, quoted texts (\" \\ \n and \xHH escapes) and the
// quoting of an 8-bit field of printable characters.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace codeplug {

// Cuts a comment off (a '#' outside quotes).
inline std::string_view StripComment(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && line[i] == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

// The bytes of a quoted text (s starts and ends with '"').
inline bool ParseQuoted(std::string_view s, std::vector<uint32_t>& out, std::string& why) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        why = "a text must be one quoted string";
        return false;
    }
    s = s.substr(1, s.size() - 2);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            why = "a quote inside a text must be written \\\"";
            return false;
        }
        if (c != '\\') {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        if (++i >= s.size()) {
            why = "text ends in a backslash";
            return false;
        }
        c = s[i];
        if (c == '"' || c == '\\') {
            out.push_back(static_cast<uint8_t>(c));
        } else if (c == 'n') {
            out.push_back('\n');
        } else if (c == 'x' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<uint32_t>(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16)));
            i += 2;
        } else {
            why = "unknown escape in text";
            return false;
        }
    }
    return true;
}

inline bool Printable(const std::vector<uint32_t>& v) {
    if (v.empty()) return false;
    for (const uint32_t b : v) {
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

inline std::string Quote(const std::vector<uint32_t>& v) {
    std::string s = "\"";
    for (const uint32_t b : v) {
        if (b == '"' || b == '\\') s += '\\';
        s += static_cast<char>(b);
    }
    return s + "\"";
}

}  // namespace codeplug
