// radio-sim in test mode with UART port index 0 on a TCP socket: the test
// console answers typed lines (ended by a carriage return) on that socket
// with its trailers and the prompt "\r-"; nothing typed is echoed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/sim/console_sim.h"

namespace radio_sim_console_test {

namespace {

using simtest::ConsoleSim;

TEST(RadioSimConsole, LinesOnTheBootPortAnswerWithTrailersAndThePrompt) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("radio_sim_console_" + std::to_string(getpid())))
                                .string();
    std::filesystem::remove_all(dir);
    {
        ConsoleSim sim(dir);
        ASSERT_TRUE(sim.connected());
        struct Row {
            std::string typed;
            std::string answer;
        };
        const Row rows[] = {
            {"\r", "\r-"},                                            // an empty line: the prompt only
            {"93\r", " 4711001\r-"},                                  // one signed value
            {"96\r", "QXRADIO01_1.00.00.0001\r-"},                    // the firmware version text
            {"12345\r", "{C01}\r-"},                                  // no such typed number
            {"abc\r", "{C01}\r-"},                                    // not a command number
            {"11 4\r", "{C02}\r-"},                                   // a known number, no form fits
            {"*12\r", "{C03}\r-"},                                    // 400 12: no channel 12 in zone 1
            {std::string(361, '7') + "\r", "{C03}\r-"},               // over 360 characters
            {"x\b\b\r", "\r-"},                                       // rubbed out: an empty line
            {"32\r", "{C03}\r-"},  // the path test: nothing answers it while operating, closed after 5 s
            {"93\r", " 4711001\r-"},                                 // and the console goes on
            {"343\r",                                                  // the GPS row's option text
             "343 <option>\r \r"
             "0   Switch GPS com port to original application. \r"
             "1   Switch GPS com port to CCTM console. \r"
             "2   Switch GPS com port to CCTM console with ublox only. \r \r-"},
        };
        for (const Row& row : rows) EXPECT_EQ(sim.Ask(row.typed), row.answer) << "typed: " << row.typed;
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

}  // namespace

}  // namespace radio_sim_console_test
