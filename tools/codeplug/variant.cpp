/*
 * Builds a variant's text by laying an overlay's lines over a base text. Both texts are cut into
 * lines, and each assignment or table line is reduced to a Key saying which cells it sets;
 * comparing keys decides whether an overlay line replaces a base line, is appended, or is an
 * error. The values themselves are not interpreted here. RegenerateVariants does the file reading
 * and walks the overlays depth first, so that a base which is itself a variant is generated before
 * the text that needs it. Errors are gathered as messages.
 */
#include "tools/codeplug/variant.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace codeplug {
namespace {

// A final newline does not yield an extra empty line: "a\n" gives one line, "a\n\n" gives "a" and
// "". One '\r' before each newline is dropped, so CRLF and LF texts compare equal line by line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

// The result is a view into the caller's storage, so the text passed in must outlive it.
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsBlank(std::string_view line) { return TrimLeft(line).empty(); }
bool IsComment(std::string_view line) { return !TrimLeft(line).empty() && TrimLeft(line).front() == '#'; }
bool IsNote(std::string_view line) { return TrimLeft(line).substr(0, 2) == "##"; }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads `0x` and exactly n hex digits.
std::optional<uint32_t> HexId(std::string_view& s, size_t n) {
    if (s.size() < 2 + n || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[2 + i];
        if (!IsHex(c)) return std::nullopt;
        // Setting bit 0x20 turns 'A'..'F' into 'a'..'f', so one subtraction serves both cases: 'B'
        // becomes 'b', which gives 1 + 10 = 11.
        v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    s.remove_prefix(2 + n);
    // One more hex digit means the id is longer than n, so 0x12345 is refused as a 4-digit id
    // instead of being read as 0x1234 with a stray 5. By then s has already moved past the digits,
    // so a caller must not go on parsing it after a failure.
    if (!s.empty() && IsHex(s.front())) return std::nullopt;
    return v;
}

// A decimal or 0x hex entry number.
std::optional<uint32_t> Number(std::string_view& s) {
    s = TrimLeft(s);
    size_t used = 0;
    uint64_t v = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        used = 2;
        // The bound on v ends the loop as soon as the value passes 32 bits. One more digit on a
        // value within the bound still fits in 64 bits, so v cannot wrap round and slip past the
        // range check below.
        while (used < s.size() && IsHex(s[used]) && v <= 0xFFFFFFFFu) {
            const char c = s[used++];
            v = v << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (used == 2) return std::nullopt;
    } else {
        while (used < s.size() && s[used] >= '0' && s[used] <= '9' && v <= 0xFFFFFFFFu) {
            v = v * 10 + static_cast<uint64_t>(s[used++] - '0');
        }
        if (used == 0) return std::nullopt;
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    s.remove_prefix(used);
    return static_cast<uint32_t>(v);
}

// What a line assigns: a parameter's entries, or a table's entry count.
struct Key {
    bool table = false;
    uint32_t id = 0;  // parameter id, or database and table
    // Both ends are inclusive. They stay 0 for a table line and for a parameter written without
    // brackets, so `0x012345 =` and `0x012345[0] =` name the same cell.
    uint32_t first = 0, last = 0;
};

// Reads only as far as needed to tell which cells a line sets: up to '=' for a parameter, up to
// "entries" for a table. For example, `0x012345[2..5] = ...` gives id 0x012345, first 2, last 5.
// Comments, blank lines and malformed assignments all give nullopt, and the caller has to tell
// them apart.
std::optional<Key> KeyOf(std::string_view line) {
    std::string_view s = TrimLeft(line);
    Key k;
    if (s.substr(0, 5) == "table") {
        s = TrimLeft(s.substr(5));
        const auto id = HexId(s, 4);
        if (!id || TrimLeft(s).substr(0, 7) != "entries") return std::nullopt;
        k.table = true;
        k.id = *id;
        return k;
    }
    const auto id = HexId(s, 6);
    if (!id) return std::nullopt;
    k.id = *id;
    s = TrimLeft(s);
    if (!s.empty() && s.front() == '[') {
        s.remove_prefix(1);
        const auto first = Number(s);
        if (!first) return std::nullopt;
        k.first = k.last = *first;
        s = TrimLeft(s);
        if (s.substr(0, 2) == "..") {
            s.remove_prefix(2);
            const auto last = Number(s);
            // A reversed range is refused, since Overlap relies on first <= last.
            if (!last || *last < *first) return std::nullopt;
            k.last = *last;
            s = TrimLeft(s);
        }
        if (s.empty() || s.front() != ']') return std::nullopt;
        s = TrimLeft(s.substr(1));
    }
    if (s.empty() || s.front() != '=') return std::nullopt;
    return k;
}

bool SameCells(const Key& a, const Key& b) {
    return a.table == b.table && a.id == b.id && (a.table || (a.first == b.first && a.last == b.last));
}

// Two closed ranges meet when each starts no later than the other ends: [2..5] and [5..8] share
// entry 5, while [2..4] and [5..8] fail because 5 <= 4 is false. Equal cells overlap too, so
// callers that treat equality differently test SameCells first.
bool Overlap(const Key& a, const Key& b) {
    return a.table == b.table && a.id == b.id && (a.table || (a.first <= b.last && b.first <= a.last));
}

std::string Describe(const Key& k) {
    // The longest form is a 6-digit id with two 10-digit entry numbers, 32 characters and the
    // terminator, so nothing is cut off.
    char buf[48];
    if (k.table) {
        std::snprintf(buf, sizeof buf, "table 0x%04X", k.id);
    } else if (k.first == k.last) {
        std::snprintf(buf, sizeof buf, "0x%06X[%u]", k.id, k.first);
    } else {
        std::snprintf(buf, sizeof buf, "0x%06X[%u..%u]", k.id, k.first, k.last);
    }
    return buf;
}

}  // namespace

bool OverlayBaseName(std::string_view overlay, std::string& base, std::string& error) {
    int found = 0;
    for (const std::string& line : SplitLines(overlay)) {
        std::string_view s = TrimRight(TrimLeft(line));
        // The blank after "base" keeps a longer word such as "baseline" from matching. As s is
        // already trimmed, passing this test also means that a name follows.
        if (s.size() <= 4 || s.substr(0, 4) != "base" || (s[4] != ' ' && s[4] != '\t')) continue;
        ++found;
        base = std::string(TrimLeft(s.substr(4)));
    }
    if (found == 1 && !base.empty()) return true;
    error = found == 0 ? "no 'base FILE' line" : "more than one 'base' line";
    return false;
}

bool GenerateVariant(std::string_view base, std::string_view overlay, std::string_view base_name,
                     std::string_view overlay_name, std::string& out, std::vector<std::string>& errors) {
    // The caller's vector may already hold messages; only those added during this call make it
    // fail.
    const size_t errors_before = errors.size();
    const std::vector<std::string> base_lines = SplitLines(base);
    const std::vector<std::string> lines = SplitLines(overlay);
    auto error = [&](size_t i, const std::string& text) {
        errors.push_back("overlay line " + std::to_string(i + 1) + ": " + text);
    };

    // The base's assignments by line.
    std::vector<std::pair<size_t, Key>> base_keys;
    for (size_t i = 0; i < base_lines.size(); ++i) {
        if (const auto k = KeyOf(base_lines[i])) base_keys.emplace_back(i, *k);
    }
    // Comment lines have no key, so a replaced line never falls inside the header skipped here.
    size_t base_header = 0;
    while (base_header < base_lines.size() && IsComment(base_lines[base_header])) ++base_header;

    std::vector<std::string> header;
    std::map<size_t, std::string> replaced;  // base line -> overlay line
    std::vector<std::string> appended;
    std::vector<std::pair<size_t, Key>> own;  // the overlay's assignments
    bool seen_base = false;
    bool in_header = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Notes are dropped before the header test, so a note among the leading comments does not
        // end the header.
        if (IsNote(line)) continue;
        if (in_header && IsComment(line)) {
            header.push_back(line);
            continue;
        }
        in_header = false;
        const std::string_view t = TrimLeft(line);
        if (t.substr(0, 4) == "base" && (t.size() == 4 || t[4] == ' ' || t[4] == '\t')) {
            if (seen_base) error(i, "a second 'base' line");
            // A blank line or a comment after the header has already gone into appended, so it
            // counts as an earlier line: apart from notes, `base` has to follow the header
            // directly.
            if (!appended.empty() || !replaced.empty()) error(i, "'base' must come before the overlay's lines");
            seen_base = true;
            continue;
        }
        const auto key = KeyOf(line);
        if (!key) {
            if (IsComment(line) || IsBlank(line)) {
                appended.push_back(line);
            } else {
                error(i, "neither an assignment, a table line, a comment nor 'base': " + line);
            }
            continue;
        }
        for (const auto& [j, k] : own) {
            if (Overlap(k, *key)) error(i, Describe(*key) + " overlaps overlay line " + std::to_string(j + 1));
        }
        // Recorded even when it overlapped, so that later lines are checked against it as well and
        // one pass reports every clash.
        own.emplace_back(i, *key);
        std::optional<size_t> same;
        for (const auto& [j, k] : base_keys) {
            if (SameCells(k, *key)) {
                same = j;
            } else if (Overlap(k, *key)) {
                // With a base line for [0..7], an overlay line for [3] can neither replace it
                // whole nor be appended without setting entry 3 twice, so the overlay has to
                // restate [0..7].
                error(i, Describe(*key) + " overlaps base line " + std::to_string(j + 1) + " (" + Describe(k) +
                             "): restate that line's entries");
            }
        }
        if (!same) {
            appended.push_back(line);
        } else if (TrimRight(base_lines[*same]) == TrimRight(line)) {
            error(i, "the same as base line " + std::to_string(*same + 1) + ": an overlay holds only differences");
        } else {
            replaced[*same] = line;
        }
    }
    if (!seen_base) errors.push_back("overlay: no 'base FILE' line");
    if (errors.size() != errors_before) return false;

    while (!appended.empty() && IsBlank(appended.front())) appended.erase(appended.begin());
    while (!appended.empty() && IsBlank(appended.back())) appended.pop_back();

    std::ostringstream text;
    for (const std::string& h : header) text << h << "\n";
    // Each line of the notice starts with '#', so when this text later serves as a base, the
    // notice is skipped together with the header and does not pile up along a chain.
    text << "#\n# Generated by `codeplug variant` from " << base_name << " and " << overlay_name
         << ":\n# edit those, never this text.\n";
    size_t end = base_lines.size();
    while (end > base_header && IsBlank(base_lines[end - 1])) --end;
    for (size_t i = base_header; i < end; ++i) {
        const auto r = replaced.find(i);
        text << (r == replaced.end() ? base_lines[i] : r->second) << "\n";
    }
    if (!appended.empty()) {
        text << "\n";
        for (const std::string& a : appended) text << a << "\n";
    }
    out = text.str();
    return true;
}

// "a/b.overlay" gives "a/b.cfg"; a path without the suffix keeps its whole name, so "a/b" gives
// "a/b.cfg" as well.
std::string VariantPathOf(const std::string& overlay_path) {
    std::string p = overlay_path;
    if (p.size() >= kOverlaySuffix.size() &&
        std::string_view(p).substr(p.size() - kOverlaySuffix.size()) == kOverlaySuffix) {
        p.resize(p.size() - kOverlaySuffix.size());
    }
    return p + ".cfg";
}

std::vector<VariantRun> RegenerateVariants(const std::vector<std::string>& overlay_paths) {
    namespace fs = std::filesystem;
    // Gives different spellings of one path the same map key, such as "a/../b.cfg" and "b.cfg".
    // The weak form also accepts a variant file that does not exist yet; if it fails, the path is
    // normalized by its text alone.
    auto canonical = [](const fs::path& p) {
        std::error_code ec;
        const fs::path c = fs::weakly_canonical(p, ec);
        return ec ? p.lexically_normal().string() : c.string();
    };
    auto read = [](const std::string& path, std::string& text) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    };

    struct Item {
        VariantRun run;
        std::string overlay_text;
        std::string base_path;  // canonical
        int state = 0;          // 0 new, 1 generating, 2 done
    };
    std::vector<Item> items;
    std::map<std::string, size_t> by_variant;  // canonical variant path -> item
    for (const std::string& path : overlay_paths) {
        Item it;
        it.run.overlay_path = path;
        it.run.variant_path = VariantPathOf(path);
        // An unreadable overlay still becomes an item, so it appears in the result and overlays
        // built on its variant fail too, instead of falling back to the variant file on disk.
        if (!read(path, it.overlay_text)) it.run.errors.push_back("cannot read the overlay");
        by_variant[canonical(it.run.variant_path)] = items.size();
        items.push_back(std::move(it));
    }

    std::vector<VariantRun> done;
    // Depth-first walk over the items, with state marking where each one stands. The reference
    // into items stays valid through the recursion because the vector no longer grows once the
    // walk starts.
    std::function<void(size_t)> generate = [&](size_t n) {
        Item& it = items[n];
        if (it.state == 2) return;
        if (it.state == 1) {
            // Reached only through recursion, while the item is still being generated further up.
            // With A based on B's variant and B on A's, the message lands on A, B then fails
            // because its base has errors, and A fails in turn; each is still listed once.
            it.run.errors.push_back("its base is generated from it (a cycle of overlays)");
            return;
        }
        it.state = 1;
        std::string base_name;
        std::string error;
        std::string base_text;
        if (it.run.errors.empty() && !OverlayBaseName(it.overlay_text, base_name, error)) {
            it.run.errors.push_back(error);
        }
        if (it.run.errors.empty()) {
            // The name is taken relative to the overlay's folder: "a/x.overlay" with base
            // "../b.cfg" gives "a/../b.cfg".
            const fs::path base_path = fs::path(it.run.overlay_path).parent_path() / base_name;
            const auto dep = by_variant.find(canonical(base_path));
            if (dep != by_variant.end() && dep->second != n) {
                generate(dep->second);
                const Item& d = items[dep->second];
                if (!d.run.errors.empty()) {
                    it.run.errors.push_back("its base " + base_name + " could not be generated");
                } else {
                    base_text = d.run.text;
                }
            } else if (dep != by_variant.end() || !read(base_path.string(), base_text)) {
                it.run.errors.push_back("cannot read the base " + base_path.string());
            }
        }
        if (it.run.errors.empty()) {
            GenerateVariant(base_text, it.overlay_text, fs::path(base_name).filename().string(),
                            fs::path(it.run.overlay_path).filename().string(), it.run.text, it.run.errors);
        }
        it.state = 2;
        // Stored as a copy, because later overlays may still take their base text from the item.
        // Bases finish inside the recursion and so come before the overlays that need them.
        done.push_back(it.run);
    };
    for (size_t n = 0; n < items.size(); ++n) generate(n);
    return done;
}

}  // namespace codeplug
