// Replays a fuzz target's inputs without libFuzzer: each argument is a file
// or a folder of files, and every file is handed to the target once, after
// one empty input, the way a libFuzzer run over the same corpus with
// -runs=0 does. The sanitizer build of the test command links every target
// into one executable with this driver, so that the corpus regression needs
// no second build of the firmware with clang; `tools/setup.sh fuzz` still
// builds the real fuzzers. The program's name (fuzz_<target>, a link to the
// replayer) or a first argument --target=<target> picks the target. A
// finding aborts the process, naming the input on stderr first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Every target's entry points, renamed when its source was compiled.
#define FUZZ_TARGET(name)                                                   \
    extern "C" int FuzzOne_##name(const uint8_t* data, size_t size);       \
    extern "C" __attribute__((weak)) int FuzzInit_##name(int* argc, char*** argv);
#include "replay_targets.inc"
#undef FUZZ_TARGET

namespace {

struct Target {
    const char* name;
    int (*one)(const uint8_t*, size_t);
    int (*init)(int*, char***);
};

constexpr Target kTargets[] = {
#define FUZZ_TARGET(name) {#name, FuzzOne_##name, FuzzInit_##name},
#include "replay_targets.inc"
#undef FUZZ_TARGET
};

const Target* g_target = nullptr;

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_target->one(data, size); }

const Target* FindTarget(std::string_view name) {
    for (const Target& t : kTargets)
        if (name == t.name) return &t;
    return nullptr;
}

bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    // A copy of exactly the input's size, so that a read past it is caught.
    std::vector<uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view self = argv[0];
    if (const size_t slash = self.rfind('/'); slash != std::string_view::npos) self.remove_prefix(slash + 1);
    if (self.starts_with("fuzz_")) g_target = FindTarget(self.substr(5));
    if (argc > 1 && std::strncmp(argv[1], "--target=", 9) == 0) {
        g_target = FindTarget(argv[1] + 9);
        argv[1] = argv[0];  // the target's own options follow, as if it were called by name
        ++argv;
        --argc;
    }
    if (!g_target) {
        std::fprintf(stderr, "replay: name a target (fuzz_<target> or --target=<target>):");
        for (const Target& t : kTargets) std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (g_target->init) g_target->init(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-') continue;  // libFuzzer options are accepted and ignored
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& e : std::filesystem::directory_iterator(arg, ec))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.emplace_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(&empty, 0);
    size_t done = 0;
    for (const auto& f : files) {
        if (!RunFile(f)) return 1;
        ++done;
    }
    std::fprintf(stderr, "replay: %zu inputs, no finding\n", done);
    return 0;
}
