// The --help answer and the unknown-option message the host tools share:
// `--help` (or `-h`) anywhere on the command line prints the tool's text
// (its usage lines, then every command and option on a line with what it
// does) on standard output and exits 0; an option the tool does not know is
// named in the message, exit 2.
#pragma once

#include <cstdio>
#include <cstring>

namespace toolhelp {

inline bool Asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

inline int Print(const char* text) {
    std::fputs(text, stdout);
    return 0;
}

// The first argument starting with "-" that is none of `known` (a
// null-terminated list; an entry "--x=" matches "--x" and "--x=..."), or
// nullptr. Arguments listed in `valued` take the next argument as their
// value, which is not looked at.
inline const char* UnknownOption(int argc, char** argv, const char* const* known, const char* const* valued) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] == '\0') continue;
        bool found = false;
        for (const char* const* k = known; *k != nullptr && !found; ++k) found = std::strcmp(a, *k) == 0;
        bool takes_value = false;
        for (const char* const* v = valued; v != nullptr && *v != nullptr && !takes_value; ++v) {
            takes_value = std::strcmp(a, *v) == 0;
        }
        if (takes_value) {
            ++i;
            continue;
        }
        if (!found) return a;
    }
    return nullptr;
}

inline int Unknown(const char* tool, const char* option) {
    std::fprintf(stderr, "%s: unknown option %s (%s --help lists them)\n", tool, option, tool);
    return 2;
}

}  // namespace toolhelp
