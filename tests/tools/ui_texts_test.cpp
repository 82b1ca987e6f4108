// Every UI text and short label that the firmware asks for by a fixed id has
// words in every shipped configuration (tools/codeplug/*.cfg and the
// examples in sim/air/examples/): a missing one shows the user an "Err3"
// (text) or "Err2" (short label) placeholder and raises an error report.
//
// The ids are read from the firmware's sources: every call of a function
// whose declaration names a `text_id` parameter (a UI text, table 0x025A) or
// of a function whose name holds "ShortLabel" with a `label_id` parameter (a
// short label, table 0x0251), where that argument is a number or a named
// integer constant. Ids that come from configuration tables or are worked
// out at run time are outside this walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_paths.h"
#include "tools/codeplug/codeplug.h"

namespace ui_texts_test {

namespace {

namespace fs = std::filesystem;

const fs::path kTop = fs::path(RADIO_TESTS_DIR) / ".." / "..";

// The firmware's folders (the host's board models, simulator, tools and
// tests are not the radio's code).
bool FirmwareFolder(const std::string& name) {
    static const std::set<std::string> kNotFirmware = {"bench", "build",     "cmake", "docs",  "fuzz",
                                                       "platform", "PicoWindows-1.3", "sim", "tests", "tools"};
    return name[0] != '.' && kNotFirmware.count(name) == 0;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Source {
    std::string path;
    std::string text;  // comments blanked out
};

// The text with comments replaced by blanks (strings kept).
std::string WithoutComments(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"' || out[i] == '\'') {
            const char q = out[i];
            for (++i; i < out.size() && out[i] != q; ++i) {
                if (out[i] == '\\') ++i;
            }
        } else if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            --i;
        }
    }
    return out;
}

std::vector<Source> FirmwareSources() {
    std::vector<Source> out;
    for (const fs::directory_entry& top : fs::directory_iterator(kTop)) {
        if (!top.is_directory() || !FirmwareFolder(top.path().filename().string())) continue;
        for (const fs::directory_entry& f : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = f.path().extension().string();
            if (f.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
                out.push_back({f.path().string(), WithoutComments(ReadAll(f.path()))});
            }
        }
    }
    return out;
}

// The arguments of the call whose '(' is at `open` (split at the commas
// outside brackets); empty when the call does not close.
std::vector<std::string> Arguments(const std::string& s, size_t open) {
    std::vector<std::string> args;
    std::string arg;
    int depth = 0;
    for (size_t i = open + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const size_t start = i;
            for (++i; i < s.size() && s[i] != c; ++i) {
                if (s[i] == '\\') ++i;
            }
            arg += s.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) {
                args.push_back(arg);
                return args;
            }
            --depth;
        }
        if (c == ',' && depth == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return {};
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\n") - a + 1);
}

bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Calls fn(name, position of its '(') for every SUBSYSTEM_Name( in the text
// (an upper-case prefix and an underscore: the firmware's C-style names).
template <typename Fn>
void ForEachPrefixedCall(const std::string& s, Fn&& fn) {
    for (size_t i = 0; i < s.size();) {
        if (!IdentChar(s[i]) || (i > 0 && IdentChar(s[i - 1]))) {
            ++i;
            continue;
        }
        size_t e = i;
        while (e < s.size() && IdentChar(s[e])) ++e;
        const std::string name = s.substr(i, e - i);
        size_t open = e;
        while (open < s.size() && (s[open] == ' ' || s[open] == '\n')) ++open;
        const size_t underscore = name.find('_');
        if (open < s.size() && s[open] == '(' && std::isupper(static_cast<unsigned char>(name[0])) != 0 &&
            underscore != std::string::npos && underscore > 0 && underscore + 1 < name.size()) {
            fn(name, open);
        }
        i = e;
    }
}

enum class Table { kText, kShortLabel };

struct Lookup {
    size_t argument;  // the id's place among the arguments
    Table table;
};

// Functions that take a UI text or short label id, from their declarations.
std::map<std::string, Lookup> LookupFunctions(const std::vector<Source>& sources) {
    std::map<std::string, Lookup> out;
    for (const Source& src : sources) {
        if (src.text.find("text_id") == std::string::npos && src.text.find("label_id") == std::string::npos) continue;
        ForEachPrefixedCall(src.text, [&](const std::string& name, size_t open) {
            const std::vector<std::string> params = Arguments(src.text, open);
            for (size_t i = 0; i < params.size(); ++i) {
                // A parameter is a type and a name: "uint32_t text_id".
                const std::string p = Trim(params[i]);
                const size_t cut = p.find_last_of(" *&");
                if (cut == std::string::npos || p.find("int") == std::string::npos) continue;
                const std::string param = p.substr(cut + 1);
                if (param == "text_id") {
                    out[name] = {i, Table::kText};
                } else if (param == "label_id" && name.find("ShortLabel") != std::string::npos) {
                    out[name] = {i, Table::kShortLabel};
                }
            }
        });
    }
    return out;
}

// Integer constants by name: those of each file, and those defined once
// (or with one value) across the firmware.
struct Constants {
    std::map<std::string, std::map<std::string, uint32_t>> by_file;
    std::map<std::string, std::set<uint32_t>> all;
};

Constants IntegerConstants(const std::vector<Source>& sources) {
    Constants c;
    for (const Source& src : sources) {
        const std::string& t = src.text;
        for (size_t at = t.find("constexpr "); at != std::string::npos; at = t.find("constexpr ", at + 1)) {
            // constexpr TYPE NAME = NUMBER;
            const size_t eq = t.find('=', at);
            const size_t semi = t.find(';', at);
            if (eq == std::string::npos || semi == std::string::npos || semi < eq) continue;
            const std::string left = Trim(t.substr(at + 10, eq - at - 10));
            const size_t space = left.find_last_of(' ');
            if (space == std::string::npos) continue;
            const std::string name = left.substr(space + 1);
            std::string value = Trim(t.substr(eq + 1, semi - eq - 1));
            if (!value.empty() && (value.back() == 'u' || value.back() == 'U')) value.pop_back();
            if (name.empty() || value.empty() || !std::all_of(name.begin(), name.end(), IdentChar)) continue;
            const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
            const bool number = hex ? std::all_of(value.begin() + 2, value.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; })
                                    : std::all_of(value.begin(), value.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
            if (!number) continue;
            const uint32_t v = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
            c.by_file[src.path][name] = v;
            c.all[name].insert(v);
        }
    }
    return c;
}

// The id an argument names: a number or a constant, else none.
bool IdOf(const std::string& argument, const std::string& file, const Constants& c, uint32_t* id) {
    std::string a = Trim(argument);
    if (a.rfind("static_cast<", 0) == 0) {
        const size_t open = a.find('(');
        if (open == std::string::npos || a.back() != ')') return false;
        a = Trim(a.substr(open + 1, a.size() - open - 2));
    }
    if (!a.empty() && (a.back() == 'u' || a.back() == 'U') && std::isdigit(static_cast<unsigned char>(a[0])) != 0) a.pop_back();
    if (!a.empty() && std::all_of(a.begin(), a.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; })) {
        *id = static_cast<uint32_t>(std::stoul(a));
        return true;
    }
    if (a.empty() || std::isdigit(static_cast<unsigned char>(a[0])) != 0 || !std::all_of(a.begin(), a.end(), IdentChar)) return false;
    const auto own = c.by_file.find(file);
    if (own != c.by_file.end() && own->second.count(a) != 0) {
        *id = own->second.at(a);
        return true;
    }
    const auto any = c.all.find(a);
    if (any == c.all.end() || any->second.size() != 1) return false;
    *id = *any->second.begin();
    return true;
}

struct Asked {
    std::map<uint32_t, std::string> texts;   // id -> a place that asks for it
    std::map<uint32_t, std::string> shorts;
};

Asked IdsTheFirmwareAsksFor() {
    const std::vector<Source> sources = FirmwareSources();
    const std::map<std::string, Lookup> functions = LookupFunctions(sources);
    const Constants constants = IntegerConstants(sources);
    Asked asked;
    for (const Source& src : sources) {
        ForEachPrefixedCall(src.text, [&](const std::string& name, size_t open) {
            const auto f = functions.find(name);
            if (f == functions.end()) return;
            const std::vector<std::string> args = Arguments(src.text, open);
            uint32_t id = 0;
            if (f->second.argument >= args.size() || !IdOf(args[f->second.argument], src.path, constants, &id)) return;
            if (id == 0) return;  // 0: no text
            const auto line = std::count(src.text.begin(), src.text.begin() + static_cast<std::ptrdiff_t>(open), '\n') + 1;
            const std::string where = fs::relative(src.path, kTop).string() + ":" + std::to_string(line);
            (f->second.table == Table::kText ? asked.texts : asked.shorts).emplace(id, where);
        });
    }
    return asked;
}

std::vector<fs::path> ShippedConfigurations() {
    std::vector<fs::path> out;
    for (const fs::path& folder : {kTop / "tools" / "codeplug", kTop / "sim" / "air" / "examples"}) {
        for (const fs::directory_entry& f : fs::directory_iterator(folder)) {
            if (f.path().extension() == ".cfg") out.push_back(f.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// True when entry `id` of the text field `field` holds a non-empty text.
bool HasWords(const codeplug::Config& config, uint32_t field, uint32_t id) {
    if (id >= config.Entries(field >> 16, (field >> 8) & 0xFF)) return false;
    const std::vector<uint32_t>* cell = config.Cell(field, id);
    return cell != nullptr && !cell->empty() && (*cell)[0] != 0;
}

TEST(UiTexts, EveryTextAndShortLabelTheFirmwareAsksForHasWordsInEveryShippedConfiguration) {
    const Asked asked = IdsTheFirmwareAsksFor();
    // The walk finds the lookups (a broken scan would find none and pass).
    ASSERT_GT(asked.texts.size(), 100u);
    ASSERT_GT(asked.shorts.size(), 2u);
    EXPECT_EQ(asked.texts.count(179), 1u) << "the list screen's refusal notice";
    const std::vector<fs::path> configurations = ShippedConfigurations();
    ASSERT_GE(configurations.size(), 20u);
    for (const fs::path& path : configurations) {
        codeplug::Config config;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(ReadAll(path), codeplug::BuiltInSchema(), config, errors))
            << path << ": " << (errors.empty() ? "" : errors[0]);
        std::string missing;
        for (const auto& [id, where] : asked.texts) {
            if (!HasWords(config, 0x025A00, id)) missing += "\n  text " + std::to_string(id) + " (" + where + ")";
        }
        for (const auto& [id, where] : asked.shorts) {
            if (!HasWords(config, 0x025100, id)) missing += "\n  short label " + std::to_string(id) + " (" + where + ")";
        }
        EXPECT_TRUE(missing.empty()) << fs::relative(path, kTop).string() << " lacks" << missing;
    }
}

}  // namespace

}  // namespace ui_texts_test
