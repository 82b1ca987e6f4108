// otap-diff OLD NEW PATCH: writes a BZDIFF40 patch that turns OLD into NEW.
// OLD is what the flash area holds from the component's offset on
// (`otap-image extract` copies it out of a data folder). The patch is
// checked by the reference applier before it is written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/tool_help.h"
#include "tools/otap/otap_diff.h"

namespace {

// An empty file is a success with no bytes. Reaching the end of the file is normal, so only bad(),
// a real read error, counts as a failure.
bool ReadFile(const char* path, otapdiff::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

constexpr char kHelp[] =
    "usage: otap-diff OLD NEW PATCH\n"
    "Writes a BZDIFF40 patch that turns OLD (what the flash area holds from the component's offset on,\n"
    "as otap-image extract copies it) into NEW; the patch is checked by the reference applier first.\n"
    "  OLD                  the old bytes\n"
    "  NEW                  the new bytes\n"
    "  PATCH                the patch file to write\n"
    "  --help, -h           this text\n";

int main(int argc, char** argv) {
    // Help comes before the other checks, so it works with any number of arguments.
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--help", "-h", nullptr};
    // Both lists end with a null pointer; this one holds nothing else because no option takes a
    // value.
    static const char* const kValued[] = {nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("otap-diff", bad);
    // The program name and three paths make four. Usage errors return 2, failures of the work
    // itself return 1.
    if (argc != 4) {
        std::fprintf(stderr, "usage: otap-diff OLD NEW PATCH\n");
        return 2;
    }
    otapdiff::Bytes old, neu, patch;
    if (!ReadFile(argv[1], old) || !ReadFile(argv[2], neu)) {
        // The condition above does not tell which file failed, so OLD is read once more to name
        // the right one.
        std::fprintf(stderr, "otap-diff: cannot read %s\n", ReadFile(argv[1], old) ? argv[2] : argv[1]);
        return 1;
    }
    std::string error;
    if (!otapdiff::MakePatch(old, neu, patch, error)) {
        std::fprintf(stderr, "otap-diff: %s\n", error.c_str());
        return 1;
    }
    // Opened only now because trunc empties an existing file: when no patch can be made, the old
    // PATCH stays as it was.
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
    // Covers a failed open as well, since writing to a stream that did not open leaves it in the
    // failed state.
    if (!out) {
        std::fprintf(stderr, "otap-diff: cannot write %s\n", argv[3]);
        return 1;
    }
    const otapdiff::Stats s = otapdiff::Summarise(patch);
    // The casts match %llu, as uint64_t need not be unsigned long long on every platform.
    std::printf("%s: %zu bytes (%llu triples, %llu difference, %llu extra bytes) for %zu new bytes\n", argv[3],
                patch.size(), static_cast<unsigned long long>(s.triples),
                static_cast<unsigned long long>(s.differenceBytes), static_cast<unsigned long long>(s.extraBytes),
                neu.size());
    return 0;
}
