// radio-sim --standins: the stand-ins a run called, summed over its
// processes, one line per name with its count and defining file, most
// called first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "sim/standin_report.h"
#include "tests/sim/run_sim.h"

namespace standin_report_test {

namespace {

TEST(StandinReport, SumsTheProcessesAndARunListsWhatItCalled) {
    // Two processes' logs in one file: the same name from two boots sums,
    // the lines go most called first (names in order where counts tie).
    const auto dir = std::filesystem::temp_directory_path() / ("standin-report-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "calls.txt").string();
    {
        std::ofstream f(file);
        f << "3\tX_Once\ta/standin_x.cpp\n2\tY_Twice\tb/standin_y.cpp\n"
          << "4\tX_Once\ta/standin_x.cpp\n1\tZ_Last\tc/z.cpp\n2\tA_Tie\td/standin_a.cpp\n";
    }
    EXPECT_EQ(sim::StandinReport(file),
              "radio-sim: stand-ins called: 4 names, 12 calls (count, name, file)\n"
              "         7  X_Once   a/standin_x.cpp\n"
              "         2  A_Tie    d/standin_a.cpp\n"
              "         2  Y_Twice  b/standin_y.cpp\n"
              "         1  Z_Last   c/z.cpp\n");
    EXPECT_EQ(sim::StandinReport((dir / "none.txt").string()), "radio-sim: stand-ins called: none\n");

    // A whole run: the report closes the output; each line names a stand-in
    // that its file, in this source tree, defines.
    const std::string data = (dir / "data").string();
    const simtest::Result r = simtest::RunSim("--data " + data + " --fast --seconds 20 --standins");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const size_t at = r.out.find("radio-sim: stand-ins called: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_LT(r.out.find("radio-sim: run ended after 1 boots"), at) << r.out;
    std::istringstream lines(r.out.substr(at));
    std::string line;
    std::getline(lines, line);
    const std::filesystem::path top = std::filesystem::path(RADIO_TESTS_DIR).parent_path().parent_path();
    const std::regex row(R"(^ *([0-9]+)  ([A-Za-z_][A-Za-z0-9_]*) +([^ ]+)$)");
    unsigned long long last = ~0ull;
    unsigned rows = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        const unsigned long long count = std::stoull(m[1]);
        EXPECT_GE(count, 1u) << line;
        EXPECT_LE(count, last) << line;
        last = count;
        std::ifstream source(top / m[3].str());
        ASSERT_TRUE(source.good()) << line;
        std::stringstream text;
        text << source.rdbuf();
        EXPECT_NE(text.str().find(m[2].str()), std::string::npos) << line;
        ++rows;
    }
    if (r.out.find("stand-ins called: none") == std::string::npos) {
        EXPECT_GT(rows, 0u) << r.out;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace standin_report_test
