// radio-sim's key script (--key-script): lines "MS LINE", comments and
// blank lines. A refused script names its line; an accepted one gives lines
// with times that never fall, each a non-empty line without a comment or
// blanks around it, and no more lines than the text has.
//
// Input: the script's text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sim/keys.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = "/tmp/fuzz-key-script-" + std::to_string(getpid()) + ".txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(g_path, std::ios::binary | std::ios::trunc) << text;
    std::vector<sim::KeyScriptLine> lines;
    std::string error;
    const bool ok = sim::ReadKeyScript(g_path, &lines, &error);
    std::remove(g_path.c_str());
    if (!ok) {
        if (error.rfind(g_path + ":", 0) != 0) fuzz::Finding("a refused script without the line it names");
        return 0;
    }
    size_t newlines = 0;
    for (const char c : text) newlines += c == '\n' ? 1 : 0;
    if (lines.size() > newlines + 1) fuzz::Finding("more lines than the text has");
    uint64_t last = 0;
    for (const sim::KeyScriptLine& l : lines) {
        if (l.at_us < last) fuzz::Finding("a time that falls");
        last = l.at_us;
        if (l.line.empty()) fuzz::Finding("an empty key line");
        if (l.line.find('#') != std::string::npos || l.line.find('\n') != std::string::npos) {
            fuzz::Finding("a comment or a line end in a key line");
        }
        const char first = l.line.front(), end = l.line.back();
        if (first == ' ' || first == '\t' || end == ' ' || end == '\t' || end == '\r') {
            fuzz::Finding("blanks around a key line");
        }
    }
    return 0;
}
