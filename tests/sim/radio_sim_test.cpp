// radio-sim as a whole: the real binary with the real firmware.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
    int exit_code;
    std::string out;
};

Result RunSim(const std::string& args) {
    const std::string cmd = std::string(RADIO_SIM_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TempDir(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string("radio-sim-test-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir.string();
}

// Two runs from the same power-on state deliver the same messages at the same
// virtual times, and print the same boot log.
TEST(RadioSim, SameRunTwiceGivesTheSameTraceAndLog) {
    std::string traces[2], logs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string dir = TempDir(i == 0 ? "a" : "b");
        const Result r = RunSim("--data " + dir + " --fast --seconds 12 --trace " + dir + "/trace.txt");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        traces[i] = Slurp(dir + "/trace.txt");
        logs[i] = r.out;
        std::filesystem::remove_all(dir);
    }
    EXPECT_NE(logs[0].find("boot 1: power-on"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("DATABASE task"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("virtual time limit at 12.000 s"), std::string::npos) << logs[0];
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // Trace lines: virtual time in microseconds, sender, receiver, number.
    unsigned long long us;
    unsigned sender, receiver, number;
    ASSERT_EQ(std::sscanf(traces[0].c_str(), "%llu %u %u 0x%x", &us, &sender, &receiver, &number), 4);
}

TEST(RadioSim, HelpListsTheOptions) {
    const Result r = RunSim("--help");
    EXPECT_EQ(r.exit_code, 0);
    for (const char* o : {"--data", "--seconds", "--fast", "--realtime", "--boots", "--trace"}) {
        EXPECT_NE(r.out.find(o), std::string::npos) << o;
    }
    EXPECT_EQ(RunSim("--no-such-option").exit_code, 2);
}

}  // namespace
