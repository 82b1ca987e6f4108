// Replays a fuzz target's inputs without libFuzzer: each argument is a file
// or a folder of files, and every file is handed to the target once, after
// one empty input, the way a libFuzzer run over the same corpus with
// -runs=0 does. The sanitizer build of the test command links every target
// with this driver, so that the corpus regression needs no second build of
// the firmware with clang; `tools/setup.sh fuzz` still builds the real
// fuzzers. A finding aborts the process, naming the input on stderr first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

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
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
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
