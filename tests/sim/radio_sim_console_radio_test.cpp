// radio-sim in test mode: the console commands that drive the transmitter
// and receiver, the board's lines and converters, the channel and scan-list
// selection, the RF calibration, synthesiser, DSP and RF hardware commands,
// typed on the boot port's TCP end as a terminal would (lines ended by CR).
// One radio for all of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/sim/console_sim.h"

namespace radio_sim_console_radio_test {

namespace {

using simtest::ConsoleSim;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(RadioSimConsoleRadio, TransmitterBoardAndChannelCommands) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("radio_sim_console_radio_" + std::to_string(getpid())))
                                .string();
    std::filesystem::remove_all(dir);
    {
        ConsoleSim sim(dir);
        ASSERT_TRUE(sim.connected());
        struct Row {
            std::string typed;
            std::string answer;
        };
        const Row exact[] = {
            {"\r", "\r-"},
            // transmitter and receiver
            {"711 5\r", "Unsupported Input\r{C02}\r-"},
            {"711 0\r", "Selected MPU\r-"},
            {"712 3\r", "Enabled DSP Data Logging\r-"},
            {"712 2\r", "Disabled DSP Data Logging\r-"},
            {"700 1\r", "{C02}\r-"},
            {"101 450000000 450000000 0\r", "\r-"},
            {"101 450000000 450000000 2\r", "{C02}\r-"},
            // lines and board (no line of the default board table is wired)
            {"399 3\r", "{C02}\r-"},
            {"399 3 1 1\r", "Digital I/O 3 NOT assigned as an OUTPUT\r-"},
            {"396 3 0 1\r", "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped\r-"},
            {"306 7\r", "\r-"},
            {"45\r", "Unsupported command for this platform.\r-"},
            {"44 120\r", "\r-"},
            {"44\r", " 120\r-"},
            {"40\r", "SICCTM_CMD_ID_LOW_VOLTAGE_SHUTDOWN_OVERRIDE\r0 - Enable low voltage Shutdown\r"
                     "1 - Override low voltage Shutdown\r \r-"},
            {"40 2\r", "{C02}\r-"},
            // channels: the zone key starts at 1; the default channels are in zone 2
            {"404\r", "1\r\r-"},
            {"405\r", "ID(1) SCAN\rID(2) VOTE\r\r-"},
            {"400 1\r", "{C03}\r-"},
            {"404 2\r", "\r-"},
            {"404\r", "2\r\r-"},
            {"400 1\r", "\r-"},                      // closed on call processing's outcome
            {"400 99\r", "{C03}\r-"},
            {"405 9\r", "{C03}\r-"},                 // no list with that id
            {"405 1\r", "\r-"},                      // the scan test starts
            {"33\r", "Cannot Tx while Group Active\r-"},
            // Stops it and is answered on the selection's outcome: typed while
            // the scan is still stopping, the selection is refused ("{C03}":
            // the transceiver answers busy), so it is typed again until the
            // stopped scan lets it through.
            {"400 1\r", "answered"},
            // calibration, synthesiser, DSP and RF hardware
            {"300\r", "Verify TCXO cal\r300 RxOffset\r300 RxOffset TxOffset\r{C02}\r-"},
            {"301 0 10\r", "Cal failed: not supported\r{C03}\r-"},
            {"388 1 2 3 4 5 6 7 8\r", "{C02}\r-"},
            {"407 x\r", "{C02}\r-"},
            // The help: one line a part, none run into another.
            {"407 ?\r",
             "   *** SICCTM_CMD_ID_OVERRIDE_SYNTH_REF_OFFSET ***\r"
             "   Force an override for, or read the reference of\r"
             "   the offset the main synth requests when setting\r"
             "   a VCO frequency. Rx/Tx can have different offsets\r"
             "   set by the Frac N Spurs removal algorithm when\r"
             "   no override has been set. Setting an override\r"
             "   still applies to both Rx/Tx channels, disabling\r"
             "   Frac N Spurs removal algorithm while in effect.\r"
             " \r"
             "   -407 ?        - Show help text\r"
             "   -407          - Read the current offset values\r"
             "                   returns Tx followed by Rx\r"
             "   -407 <number> - Force override and set offset\r"
             "                   to <number> \r"
             "                 - A new frequency request is\r"
             "                   required to use this value\r"
             "                   (101 or select channel) \r"
             "   -407 R        - Release the override\r"
             " \r-"},
            {"407 1000\r", "\r-"},
            {"101 450000000 450000000 0\r", "\r-"},
            {"407\r", " 1000\r 1000\r-"},        // the offsets of the last tuning
            {"407 r\r", "Override Released\r-"},
            {"333 R 4 0\r", "{C02}\r-"},
            {"389 1\r", "{C03}\r-"},
            {"330 205 1000\r", "\r-"},
            {"330 205\r", " 1000\r-"},
            {"330 106 10\r", "{C02}\r-"},
            {"49 2\r", "{C02}\r-"},
            {"296 500\r", "{C01}\r-"},              // the factory board is variant 1 (RF class 2)
            {"137\r", "DSP response timeout.\r-"},
            {"321 99\r", "{C02}\r-"},
            {"704 3\r", "{C02}\r-"},
        };
        for (const Row& row : exact) {
            const std::string got = sim.Ask(row.typed);
            if (row.answer == "answered") {
                std::string last = got;
                for (int again = 0; again < 20 && last == "{C03}\r-"; ++again) last = sim.Ask(row.typed);
                EXPECT_EQ(last, "\r-") << "typed: " << row.typed << " first answer " << got;
            } else {
                EXPECT_EQ(got, row.answer) << "typed: " << row.typed;
            }
        }

        // The receiver's last signal strength: one signed value.
        const std::string rssi = sim.Ask("63\r");
        EXPECT_TRUE(StartsWith(rssi, " ")) << rssi;
        EXPECT_EQ(std::count(rssi.begin(), rssi.end(), '\r'), 1) << rssi;
        // 376 with mode 2: the level the transmit sequence holds, not the 500 typed.
        EXPECT_NE(sim.Ask("376 500 2\r"), " 500\r-");
        // 46: two values from 100 readings of channel 2.
        const std::string adc = sim.Ask("46\r");
        EXPECT_EQ(std::count(adc.begin(), adc.end(), '\r'), 2) << adc;
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".log");
}

}  // namespace

}  // namespace radio_sim_console_radio_test
