/*
 * Turns lines of rule text into Rule records and tests a parsed configuration against them,
 * gathering messages about what is broken. Loading resolves ids and tables against a schema, and
 * checking dereferences the looked-up fields without a null test, so both steps need the same
 * schema. The loader fills params, tables and numbers in argument order and the checker reads them
 * by position, so the two branches of a kind must change together. CompileConfig joins the steps:
 * it parses a text, then checks it with the embedded rules, which are loaded once and kept for the
 * process.
 */
#include "tools/codeplug/rules.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace codeplug {
namespace {

// Reads decimal or 0x-prefixed hexadecimal with an optional leading minus, so "-0x10" gives -16.
// The base is passed explicitly, which makes "012" twelve and not an octal ten. out is written
// only on success.
bool Num(const std::string& s, int64_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const bool neg = s[0] == '-';
    const std::string body = neg ? s.substr(1) : s;
    const int base = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X') ? 16 : 10;
    const unsigned long long v = std::strtoull(body.c_str(), &end, base);
    // The whole body must be consumed, so "12a" fails. A lone "-" leaves an empty body, where
    // strtoull stops at the terminator straight away; only the empty test rejects that case.
    if (*end != '\0' || body.empty()) return false;
    out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// "0xDDTTFF" or "0xDDTTFF[E]".
bool Param(const std::string& s, ParamRef& out) {
    std::string idpart = s;
    // Without a bracket the reference covers every entry, so an old value in out must not survive.
    out.entry = -1;
    const size_t b = s.find('[');
    if (b != std::string::npos) {
        if (s.back() != ']') return false;
        int64_t e = 0;
        // In "0x012218[0]" the bracket is at 8 and the length is 11, so one character from
        // position 9 is parsed. The test for a closing bracket above keeps the computed length
        // from dropping below zero.
        if (!Num(s.substr(b + 1, s.size() - b - 2), e) || e < 0) return false;
        out.entry = e;
        idpart = s.substr(0, b);
    }
    int64_t v = 0;
    if (idpart.size() != 8 || !Num(idpart, v)) return false;
    // The id packs three bytes that users take apart by shifting: 0x012218 is database 1, table
    // 0x22, field 0x18.
    out.id = static_cast<uint32_t>(v);
    return true;
}

// The result equals a field id of that table shifted right by 8 (0x012218 gives 0x0122). LoadRules
// relies on this when it tests whether a field belongs to a table.
bool Table(const std::string& s, uint32_t& out) {
    int64_t v = 0;
    if (s.size() != 6 || !Num(s, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Every element of a field in one entry (a fixed field padded with zeros),
// signed fields as signed values.
std::vector<int64_t> Elements(const Config& c, const FieldLayout& f, uint32_t id, uint32_t entry) {
    std::vector<int64_t> out;
    const std::vector<uint32_t>* v = c.Cell(id, entry);
    // A prefixed field has as many elements as are stored, and none when there is no cell. A fixed
    // field has its full count even without a cell, so callers must test the entry count
    // themselves to tell an absent entry from one of zeros.
    const size_t n = f.prefix ? (v ? v->size() : 0) : f.count;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t raw = v != nullptr && i < v->size() ? (*v)[i] : 0;
        int64_t x = raw;
        // Sign extension by hand: with width 8, raw 0xFF has bit 7 set and becomes 255 - 256 = -1.
        // The subtraction is done in 64 bits, so width 32 works as well.
        if (f.is_signed && f.width < 64 && (raw >> (f.width - 1)) & 1) x -= int64_t{1} << f.width;
        out.push_back(x);
    }
    return out;
}

}  // namespace

// Stops at the first bad line with a message in error; out then still holds the rules read before
// it. A text without rule lines succeeds and gives an empty list.
bool LoadRules(std::string_view tsv, const Schema& schema, std::vector<Rule>& out, std::string& error) {
    out.clear();
    size_t pos = 0;
    uint32_t line_no = 0;
    bool header = false;
    while (pos < tsv.size()) {
        size_t end = tsv.find('\n', pos);
        if (end == std::string_view::npos) end = tsv.size();
        std::string line(tsv.substr(pos, end - pos));
        pos = end + 1;
        // Counts physical lines, comments and blanks included, so that messages match what an
        // editor shows.
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!header) {
            // The first line that is neither blank nor a comment is taken as the column titles and
            // skipped whatever it says, so a text without titles would lose its first rule.
            header = true;
            continue;
        }
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
        Rule r;
        r.line = line_no;
        r.kind = line.substr(0, t1);
        // Only the cell between the first and second tab is arguments; what follows the second tab
        // is the note and is ignored. A line with no tab is a kind without arguments.
        const std::string args = t1 == std::string::npos ? "" : line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
        std::vector<std::string> words;
        {
            std::istringstream in(args);
            std::string w;
            while (in >> w) words.push_back(w);
        }
        auto bad = [&](const std::string& why) {
            error = "rules line " + std::to_string(line_no) + ": " + why;
            return false;
        };
        // Built before the condition and the optional endings are cut off below, so messages show
        // the rule as it was written.
        r.text = r.kind;
        for (const std::string& w : words) r.text += " " + w;
        // A trailing condition.
        if (words.size() >= 2 && words[words.size() - 2] == "if") {
            const std::string& cond = words.back();
            const size_t eq = cond.find('=');
            ParamRef p;
            if (eq == std::string::npos || !Param(cond.substr(0, eq), p) || !Num(cond.substr(eq + 1), r.if_value) ||
                schema.FindField(p.id) == nullptr) {
                return bad("bad condition '" + cond + "'");
            }
            // The condition is stored apart from params, so the positions that CheckRules reads
            // are the same with and without it.
            r.conditional = true;
            r.if_id = p.id;
            // Drops "if" and the condition so that the argument counts below see only the
            // arguments of the kind. It has to come last here, because cond refers to the final
            // word.
            words.resize(words.size() - 2);
        }
        // Appends to r.params only when the id exists and is a real field, not a filler. On
        // failure it sets error; a branch that then calls bad again replaces this message with its
        // usage line, while one that returns false keeps it.
        auto param = [&](const std::string& w) {
            ParamRef p;
            if (!Param(w, p)) return bad("'" + w + "' is not a parameter id");
            const FieldLayout* f = schema.FindField(p.id);
            if (f == nullptr || f->filler) return bad(IdText(p.id) + " is not in the schema");
            r.params.push_back(p);
            return true;
        };
        auto table = [&](const std::string& w) {
            uint32_t t = 0;
            if (!Table(w, t)) return bad("'" + w + "' is not a table (0xDDTT)");
            if (schema.FindTable(t >> 8, t & 0xFF) == nullptr) return bad("table " + w + " is not in the schema");
            r.tables.push_back(t);
            return true;
        };
        auto number = [&](const std::string& w) {
            int64_t v = 0;
            if (!Num(w, v)) return bad("'" + w + "' is not a number");
            // Numbers are appended in the order the branches call this, which is the order
            // CheckRules indexes: for range, numbers[0] is MIN and numbers[1] is MAX.
            r.numbers.push_back(v);
            return true;
        };
        size_t n = words.size();
        if (r.kind == "sorted") {
            if (n < 3 || !table(words[0]) || !number(words[1])) return bad("sorted TABLE FIRST KEY [KEY ...]");
            for (size_t i = 2; i < n; ++i) {
                if (!param(words[i])) return false;
                // KEY fields must share the table, since the checker reads all of them at the same
                // entry number.
                if ((r.params.back().id >> 8) != r.tables[0]) return bad(words[i] + " is not a field of " + words[0]);
            }
        } else if (r.kind == "range") {
            if (n != 3 || !param(words[0]) || !number(words[1]) || !number(words[2])) return bad("range ID MIN MAX");
        } else if (r.kind == "oneof") {
            if (n < 2 || !param(words[0])) return bad("oneof ID V1 V2 ...");
            for (size_t i = 1; i < n; ++i) {
                if (!number(words[i])) return false;
            }
        } else if (r.kind == "noneof") {
            if (n < 2 || !param(words[0])) return bad("noneof ID V1 V2 ...");
            for (size_t i = 1; i < n; ++i) {
                if (!number(words[i])) return false;
            }
        } else if (r.kind == "chain") {
            // An optional "avoid V": no counted step may land on entry V.
            if (n >= 5 && words[n - 2] == "avoid") {
                if (!number(words[n - 1])) return bad("chain FIRST NEXT COUNT [avoid V]");
                // The ending is taken off so that the plain form is left: "A B C avoid 0" has five
                // words and goes on as three. V is then the only number of the rule, and an empty
                // numbers list means nothing is avoided.
                n -= 2;
            }
            if (n != 3 || !param(words[0]) || !param(words[1]) || !param(words[2])) {
                return bad("chain FIRST NEXT COUNT [avoid V]");
            }
            // The checker uses one entry number for all three fields and takes the entry count
            // from FIRST's table alone.
            if ((r.params[1].id >> 8) != (r.params[0].id >> 8) || (r.params[2].id >> 8) != (r.params[0].id >> 8)) {
                return bad("the fields of a chain rule are of one table");
            }
        } else if (r.kind == "elements") {
            if ((n != 2 && n != 3) || !param(words[0]) || !number(words[1]) || (n == 3 && !number(words[2]))) {
                return bad("elements ID MIN [MAX]");
            }
        } else if (r.kind == "same-count") {
            if (n < 2) return bad("same-count ID ID [ID ...]");
            for (const std::string& w : words) {
                if (!param(w)) return false;
            }
        } else if (r.kind == "entries") {
            if ((n != 2 && n != 3) || !table(words[0]) || !number(words[1]) || (n == 3 && !number(words[2]))) {
                return bad("entries TABLE MIN [MAX]");
            }
        } else if (r.kind == "same-entries") {
            if (n < 2) return bad("same-entries TABLE TABLE [TABLE ...]");
            for (const std::string& w : words) {
                if (!table(w)) return false;
            }
        } else if (r.kind == "index") {
            if ((n != 2 && n != 3) || !param(words[0]) || !table(words[1]) || (n == 3 && !number(words[2]))) {
                return bad("index ID TABLE [NONE]");
            }
        } else if (r.kind == "nondecreasing") {
            if (n != 1 || !param(words[0])) return bad("nondecreasing ID");
        } else if (r.kind == "ring") {
            // An optional "free V": an entry whose NEXT is V is a free entry on no ring.
            if (n >= 3 && words[n - 2] == "free") {
                if (!number(words[n - 1])) return bad("ring NEXT [PREV] [free V]");
                // Works as in chain: V becomes the only number, so an empty numbers list means
                // that no entry counts as free. What is left is NEXT, or NEXT and PREV.
                n -= 2;
            }
            if ((n != 1 && n != 2) || !param(words[0]) || (n == 2 && !param(words[1]))) {
                return bad("ring NEXT [PREV] [free V]");
            }
            if (n == 2 && (r.params[1].id >> 8) != (r.params[0].id >> 8)) {
                return bad(words[1] + " is not a field of the table of " + words[0]);
            }
        } else if (r.kind == "span") {
            if (n != 3 || !param(words[0]) || !param(words[1]) || !table(words[2])) {
                return bad("span FIRST COUNT TABLE");
            }
            if ((r.params[1].id >> 8) != (r.params[0].id >> 8)) return bad("FIRST and COUNT are fields of one table");
        } else if (r.kind == "range-by") {
            if (n < 3 || !param(words[0]) || !param(words[1])) return bad("range-by ID KEY V=MIN..MAX ... [*=MIN..MAX]");
            if ((r.params[1].id >> 8) != (r.params[0].id >> 8)) return bad("ID and KEY are fields of one table");
            // Triples {V, MIN, MAX}; V = INT64_MIN stands for '*'.
            for (size_t i = 2; i < n; ++i) {
                const std::string& w = words[i];
                const size_t eq = w.find('=');
                const size_t dots = w.find("..");
                int64_t v = 0, lo = 0, hi = 0;
                // In "3=-1..10" the '=' is at 1 and the dots at 4, so MIN is the two characters
                // from 2 and MAX starts at 6. Dots before the '=' are refused first, as the length
                // of MIN would otherwise wrap around.
                if (eq == std::string::npos || dots == std::string::npos || dots < eq ||
                    !(w.substr(0, eq) == "*" || Num(w.substr(0, eq), v)) || !Num(w.substr(eq + 1, dots - eq - 1), lo) ||
                    !Num(w.substr(dots + 2), hi)) {
                    return bad("'" + w + "' is not V=MIN..MAX");
                }
                // INT64_MIN can mark '*' because an element comes from a 32-bit raw value and
                // cannot be that small. Each word adds exactly three numbers, which the stride in
                // CheckRules depends on.
                r.numbers.push_back(w.substr(0, eq) == "*" ? INT64_MIN : v);
                r.numbers.push_back(lo);
                r.numbers.push_back(hi);
            }
        } else {
            return bad("unknown kind '" + r.kind + "'");
        }
        out.push_back(std::move(r));
    }
    return true;
}

// Goes on after a broken rule, so one run reports problems from all the rules. An empty result
// means that every rule that applied was kept. The rules must come from LoadRules, which
// guarantees the argument counts and known ids used here without tests.
std::vector<std::string> CheckRules(const Config& c, const Schema& schema, const std::vector<Rule>& rules) {
    std::vector<std::string> errors;
    for (const Rule& r : rules) {
        const std::string where = "broken rule (rules.tsv line " + std::to_string(r.line) + ": " + r.text + "): ";
        if (r.conditional) {
            const FieldLayout* f = schema.FindField(r.if_id);
            const std::vector<int64_t> v = Elements(c, *f, r.if_id, 0);
            // The entry count is tested because a fixed field of a missing entry reads as zeros:
            // without it, a condition "=0" would hold for an empty table.
            if (c.Entries(r.if_id >> 16, (r.if_id >> 8) & 0xFF) == 0 || v.empty() || v[0] != r.if_value) continue;
        }
        // The entries a parameter rule looks at.
        auto entries_of = [&](const ParamRef& p) {
            std::vector<uint32_t> es;
            const uint32_t count = c.Entries(p.id >> 16, (p.id >> 8) & 0xFF);
            if (p.entry >= 0) {
                // A named entry beyond the table is itself an error. The list then stays empty, so
                // the rule's own loop adds nothing more for it.
                if (p.entry < count) es.push_back(static_cast<uint32_t>(p.entry));
                else errors.push_back(where + "the table has no entry " + std::to_string(p.entry));
            } else {
                for (uint32_t e = 0; e < count; ++e) es.push_back(e);
            }
            return es;
        };
        auto cell = [](uint32_t id, uint32_t e) { return IdText(id) + "[" + std::to_string(e) + "]"; };
        if (r.kind == "sorted") {
            const uint32_t t = r.tables[0];
            const uint32_t count = c.Entries(t >> 8, t & 0xFF);
            std::vector<std::vector<int64_t>> prev;
            // A negative FIRST starts at entry 0, and a FIRST past the end checks nothing. prev is
            // empty for the first entry looked at, which therefore has nothing to compare with.
            for (uint32_t e = static_cast<uint32_t>(std::max<int64_t>(r.numbers[0], 0)); e < count; ++e) {
                std::vector<std::vector<int64_t>> key;
                for (const ParamRef& p : r.params) {
                    const FieldLayout& f = *schema.FindField(p.id);
                    std::vector<int64_t> v = Elements(c, f, p.id, e);
                    if (f.count == 1 && f.prefix == 0) v.resize(1);
                    key.push_back(std::move(v));
                }
                if (!prev.empty()) {
                    // Byte arrays compare byte by byte, then the shorter first.
                    auto less = [](const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
                        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
                            if (a[i] != b[i]) return a[i] < b[i];
                        }
                        return a.size() < b.size();
                    };
                    bool out_of_order = false;
                    // Compares key tuples with the earlier KEY deciding first. After (2,5), the
                    // key (2,3) ties on 2 and fails on 3, while (3,1) passes at once because 3 is
                    // above 2. Equal tuples pass, so duplicates are allowed.
                    for (size_t k = 0; k < key.size(); ++k) {
                        if (less(key[k], prev[k])) {
                            out_of_order = true;
                            break;
                        }
                        if (less(prev[k], key[k])) break;
                    }
                    if (out_of_order) {
                        errors.push_back(where + "entry " + std::to_string(e) + " sorts before entry " +
                                         std::to_string(e - 1));
                    }
                }
                // Each entry is compared with its neighbour and not with the largest so far: keys
                // 1, 5, 3, 4 give one message, for the 3.
                prev = std::move(key);
            }
        } else if (r.kind == "range" || r.kind == "oneof" || r.kind == "noneof" || r.kind == "index" ||
                   r.kind == "nondecreasing" || r.kind == "elements") {
            const ParamRef& p = r.params[0];
            const FieldLayout& f = *schema.FindField(p.id);
            for (const uint32_t e : entries_of(p)) {
                const std::vector<int64_t> v = Elements(c, f, p.id, e);
                if (r.kind == "elements") {
                    // With MIN alone the count must be exactly MIN. The entries rule differs:
                    // there a missing MAX leaves the count without an upper limit.
                    const int64_t most = r.numbers.size() == 2 ? r.numbers[1] : r.numbers[0];
                    if (static_cast<int64_t>(v.size()) < r.numbers[0] || static_cast<int64_t>(v.size()) > most) {
                        errors.push_back(where + cell(p.id, e) + " holds " + std::to_string(v.size()) + " elements");
                    }
                    continue;
                }
                for (size_t i = 0; i < v.size(); ++i) {
                    const int64_t x = v[i];
                    bool ok = true;
                    if (r.kind == "range") {
                        ok = x >= r.numbers[0] && x <= r.numbers[1];
                    } else if (r.kind == "oneof") {
                        ok = false;
                        for (const int64_t n : r.numbers) ok = ok || x == n;
                    } else if (r.kind == "noneof") {
                        for (const int64_t n : r.numbers) ok = ok && x != n;
                    } else if (r.kind == "index") {
                        const uint32_t t = r.tables[0];
                        // NONE is accepted before the table is looked at, so it may lie outside
                        // the entry numbers. Otherwise x must be below the entry count: with 10
                        // entries, 9 passes and 10 fails.
                        ok = (r.numbers.size() == 1 && x == r.numbers[0]) ||
                             (x >= 0 && x < c.Entries(t >> 8, t & 0xFF));
                    } else {
                        // The first element has no predecessor and passes; equal neighbours pass
                        // too.
                        ok = i == 0 || x >= v[i - 1];
                    }
                    if (!ok) {
                        errors.push_back(where + cell(p.id, e) + " element " + std::to_string(i) + " is " +
                                         std::to_string(x));
                        // One message per entry is enough, so the remaining elements are left out
                        // and the next entry follows.
                        break;
                    }
                }
            }
        } else if (r.kind == "same-count") {
            // Every entry of every field (or the named entries) holds as
            // many elements as the first.
            int64_t first = -1;
            for (const ParamRef& p : r.params) {
                const FieldLayout& f = *schema.FindField(p.id);
                for (const uint32_t e : entries_of(p)) {
                    const int64_t n = static_cast<int64_t>(Elements(c, f, p.id, e).size());
                    // The first entry seen, of whichever field, sets the count for all that
                    // follow. Fields whose tables have no entries add nothing to the comparison.
                    if (first < 0) first = n;
                    if (n != first) {
                        errors.push_back(where + cell(p.id, e) + " holds " + std::to_string(n) + " elements, not " +
                                         std::to_string(first));
                        // Leaves only the entry loop, so a later field of the rule can still give
                        // its own message.
                        break;
                    }
                }
            }
        } else if (r.kind == "ring") {
            // Every entry lies on a closed ring of next links (a single
            // entry linking to itself is one), and the back links agree.
            const ParamRef& next = r.params[0];
            const uint32_t count = c.Entries(next.id >> 16, (next.id >> 8) & 0xFF);
            const FieldLayout& f = *schema.FindField(next.id);
            auto link = [&](uint32_t e) {
                const std::vector<int64_t> v = Elements(c, f, next.id, e);
                // An entry without a link gives -1, which the walk below treats as leaving the
                // table.
                return v.empty() ? int64_t{-1} : v[0];
            };
            for (uint32_t e = 0; e < count; ++e) {
                if (!r.numbers.empty() && link(e) == r.numbers[0]) continue;  // a free entry
                int64_t at = e;
                uint32_t steps = 0;
                do {
                    // The loop condition checks at before it is followed again, so link is only
                    // asked for entries of the table. A closed ring needs at most count steps; the
                    // step limit ends walks caught in a loop that misses e, such as 0 to 1 to 2 to
                    // 1.
                    at = link(static_cast<uint32_t>(at));
                    ++steps;
                } while (at >= 0 && at < count && at != e && steps <= count);
                if (at != e) {
                    errors.push_back(where + "the ring from entry " + std::to_string(e) +
                                     (at < 0 || at >= count ? " leaves the table (" + std::to_string(at) + ")"
                                                            : std::string(" does not come back")));
                    // Ends the whole rule after one message, because a single bad link can spoil
                    // the walks of many entries.
                    break;
                }
                if (r.params.size() == 2) {
                    const FieldLayout& pf = *schema.FindField(r.params[1].id);
                    // The ring has closed at this point, so link(e) is known to be an entry of the
                    // table. Its PREV must name e; for an entry linked to itself, that is the
                    // entry's own number.
                    const std::vector<int64_t> back = Elements(c, pf, r.params[1].id, static_cast<uint32_t>(link(e)));
                    if (back.empty() || back[0] != e) {
                        errors.push_back(where + cell(r.params[1].id, static_cast<uint32_t>(link(e))) +
                                         " does not link back to entry " + std::to_string(e));
                        break;
                    }
                }
            }
        } else if (r.kind == "chain") {
            // From each entry's FIRST link, COUNT steps along the NEXT links:
            // every entry reached lies in the table and is not the avoided one.
            const uint32_t count = c.Entries(r.params[0].id >> 16, (r.params[0].id >> 8) & 0xFF);
            auto value = [&](const ParamRef& p, int64_t e) {
                const std::vector<int64_t> v = Elements(c, *schema.FindField(p.id), p.id, static_cast<uint32_t>(e));
                return v.empty() ? int64_t{0} : v[0];
            };
            for (uint32_t e = 0; e < count; ++e) {
                const int64_t steps = value(r.params[2], e);
                int64_t at = value(r.params[0], e);
                for (int64_t i = 0; i < steps; ++i) {
                    // Each entry is tested before its NEXT is read, which keeps the lookup inside
                    // the table. With COUNT 2, the FIRST link and one NEXT link are tested; the
                    // link after those is read but not judged, so it may hold anything. COUNT 0
                    // tests nothing.
                    if (at < 0 || at >= count || (!r.numbers.empty() && at == r.numbers[0])) {
                        errors.push_back(where + "step " + std::to_string(i) + " from entry " + std::to_string(e) +
                                         " reaches entry " + std::to_string(at));
                        break;
                    }
                    at = value(r.params[1], at);
                }
            }
        } else if (r.kind == "span") {
            const uint32_t t = r.tables[0];
            const int64_t size = c.Entries(t >> 8, t & 0xFF);
            auto value = [&](const ParamRef& p, uint32_t e) {
                const std::vector<int64_t> v = Elements(c, *schema.FindField(p.id), p.id, e);
                return v.empty() ? int64_t{0} : v[0];
            };
            for (const uint32_t e : entries_of(r.params[0])) {
                const int64_t first = value(r.params[0], e);
                const int64_t count = value(r.params[1], e);
                // Both values are 64-bit, so the sum of two 32-bit fields cannot wrap. With 10
                // entries, 8 + 2 passes and 8 + 3 fails. A count of 0 passes whatever FIRST holds.
                if (count != 0 && (first < 0 || first + count > size)) {
                    errors.push_back(where + "entry " + std::to_string(e) + ": " + std::to_string(first) + " + " +
                                     std::to_string(count) + " passes the " + std::to_string(size) + " entries");
                }
            }
        } else if (r.kind == "range-by") {
            const FieldLayout& f = *schema.FindField(r.params[0].id);
            const FieldLayout& kf = *schema.FindField(r.params[1].id);
            for (const uint32_t e : entries_of(r.params[0])) {
                const std::vector<int64_t> key = Elements(c, kf, r.params[1].id, e);
                const int64_t k = key.empty() ? 0 : key[0];
                const int64_t* bounds = nullptr;
                // Walks the {V, MIN, MAX} triples and leaves bounds pointing at MIN, with MAX
                // right after it. The first V equal to the key wins.
                for (size_t i = 0; i + 2 < r.numbers.size() && bounds == nullptr; i += 3) {
                    if (r.numbers[i] == k) bounds = &r.numbers[i + 1];
                }
                // A second pass, so '*' applies only when no V matched, wherever it stands in the
                // rule. With "*=0..99 1=0..9", key 1 gets 0..9 and key 7 gets 0..99.
                for (size_t i = 0; i + 2 < r.numbers.size() && bounds == nullptr; i += 3) {
                    if (r.numbers[i] == INT64_MIN) bounds = &r.numbers[i + 1];
                }
                if (bounds == nullptr) continue;
                for (const int64_t x : Elements(c, f, r.params[0].id, e)) {
                    if (x < bounds[0] || x > bounds[1]) {
                        errors.push_back(where + cell(r.params[0].id, e) + " is " + std::to_string(x) + " with " +
                                         cell(r.params[1].id, e) + " " + std::to_string(k));
                        break;
                    }
                }
            }
        } else if (r.kind == "entries") {
            const uint32_t t = r.tables[0];
            const int64_t n = c.Entries(t >> 8, t & 0xFF);
            // Both limits are inclusive, and the upper one is tested only when MAX was given.
            if (n < r.numbers[0] || (r.numbers.size() == 2 && n > r.numbers[1])) {
                errors.push_back(where + "the table has " + std::to_string(n) + " entries");
            }
        } else if (r.kind == "same-entries") {
            const uint32_t n0 = c.Entries(r.tables[0] >> 8, r.tables[0] & 0xFF);
            for (const uint32_t t : r.tables) {
                if (c.Entries(t >> 8, t & 0xFF) != n0) {
                    char b[96];
                    std::snprintf(b, sizeof b, "table 0x%04X has %u entries, table 0x%04X %u", r.tables[0], n0, t,
                                  c.Entries(t >> 8, t & 0xFF));
                    errors.push_back(where + b);
                    // One message is enough: the first table that differs from the first argument
                    // is named and the rest are skipped.
                    break;
                }
            }
        }
    }
    return errors;
}

// Loaded on the first call and shared afterwards; the initialisation of a static local runs once
// even with several threads. The built-in schema is loaded first, as an argument.
const std::vector<Rule>& BuiltInRules() {
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> r;
        std::string error;
        if (!LoadRules(EmbeddedRulesText(), BuiltInSchema(), r, error)) {
            std::fprintf(stderr, "built-in rules: %s\n", error.c_str());
            // Rules that do not load would leave nothing to check a configuration with, so the
            // program stops instead of going on with an empty or partial list.
            std::abort();
        }
        return r;
    }();
    return rules;
}

// A false return comes with errors from either the parser or the rules, not both: the rules run
// only on a text that parsed.
bool CompileConfig(std::string_view text, Config& out, std::vector<std::string>& errors) {
    if (!ParseConfig(text, BuiltInSchema(), out, errors)) return false;
    errors = CheckRules(out, BuiltInSchema(), BuiltInRules());
    if (!errors.empty()) {
        // The text parsed, so out is filled by now; emptying it keeps a caller from using a
        // configuration that breaks a rule.
        out = Config{};
        return false;
    }
    return true;
}

}  // namespace codeplug
