// Key lines sent faster than a tap lasts: radio-sim plays them one after the
// other, each tap released before the next key goes down. Overlapping taps
// reached the head link as "second key pressed, first released under it",
// and the key after them was lost (the head reports one key at a time).
// The lines come from a key script, so the run is the same on every machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace key_lines_test {
namespace {

namespace fs = std::filesystem;

// The MMI's presses in the boot log, in order ("key K press": head key K - 1).
std::vector<int> Presses(const std::string& log) {
    std::vector<int> keys;
    static const std::regex press(R"(\] key (\d+) press)");
    for (std::sregex_iterator it(log.begin(), log.end(), press), end; it != end; ++it) {
        keys.push_back(std::stoi((*it)[1]));
    }
    return keys;
}

TEST(KeyLines, TapsSentBackToBackAreTypedOneAfterAnother) {
    const fs::path dir = fs::temp_directory_path() / ("key-lines-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Four bursts of three head keys; the second and third key of each come
    // while the first is still held (a tap lasts 100 ms). The bursts are a
    // second apart, past each burst's last release.
    const std::string script = (dir / "keys.txt").string();
    std::ofstream(script) << "8000 1\n8090 2\n8105 3\n"   // third key while the second is held
                             "9000 4\n9095 5\n9150 6\n"   // third key after the first's release
                             "10000 7\n10099 8\n10101 9\n"   // second and third a few ms apart
                             "11000 3\n11000 0\n11000 0\n";  // one key twice after another, sent at once
    const simtest::Result r = simtest::RunSim("--fast --seconds 12 --data " + (dir / "data").string() +
                                              " --key-script " + script);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(Presses(r.out), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 4, 1, 1})) << r.out;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace key_lines_test
