// A data terminal on the MAP27 link of the whole firmware on the Tier III
// site of tools/codeplug/tier3.cfg: the far end (sim/map27_peer.h) on the
// line of UART port index 1 speaks MAP27 with the "MAP27 task" and sends the
// data-terminal application protocol's requests, in virtual time, one boot
// in a process of its own. The site of sim/air/examples/t3-site.air (its
// scripted calls left out) answers status (service kind 7), short data (4)
// and status polling (6) requests with an acknowledgement:
//   1. a status send (0x80) to unit 1002 with status 5 goes up as a C_RAND
//      of service kind 7 to 0x0003EA (options 1, one appended block);
//   2. a data message (0x81, coding byte 0x47) to 1002 as short data,
//      service kind 4 to 0x0003EA;
//   3. a short status (0x84) of kind 2 to 1002 as service kind 6 with
//      options 2 to 0x0003EA;
// each once: the radio takes the site's answer and stops its retries, and
// the terminal is told of no failure (no 0xA6 with the own address, no
// error reply 0xB4).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "sim/air/air_world.h"
#include "sim/map27_peer.h"
#include "tests/air/mpt_ways.h"
#include "tests/drivers/driver_support.h"
#include "tests/air/terminal_far_end.h"

namespace t3_terminal_scenario_test {

namespace {

using namespace mptways;
using terminalfar::Bytes;
using terminalfar::Terminal;

// The requests, by air time once the link is up (the radio registers at
// about 2.5 s).
struct Request {
    uint64_t at_ms;
    Bytes block;
};
const Request kRequests[] = {
    {5000, {0x80, 0x00, 0x03, 0xEA, 0x00, 0x05}},
    {9000, {0x81, 0x00, 0x03, 0xEA, 0x00, 0x47, 0x48, 0x49, 0x4A}},
    {13000, {0x84, 0x00, 0x03, 0xEA, 0x00, 0x02}},
};
constexpr uint64_t kEndS = 18;

// The requests in their order, each at its time.
void Script(Terminal& t, uint64_t ms) {
    while (t.step < std::size(kRequests) && ms >= kRequests[t.step].at_ms) t.far.Send(kRequests[t.step++].block);
}

std::string Tier3Config() { return Slurp(ExamplesDir() + "../../../tools/codeplug/tier3.cfg"); }

// The site of t3-site.air without its scripted calls, answering the three
// requests.
std::string SiteAir() {
    return ExampleAirUntimed("t3-site.air") + "  on rand 7 ackd=0x60\n  on rand 4 ackd=0x60\n  on rand 6 ackd=0x63\n";
}

// The site's decoded C_RANDs of the radio's requests (registration's kind
// 14 left out).
std::vector<std::string> Requests(const BootLog& record) {
    std::vector<std::string> rands;
    for (const std::string& l : record.log) {
        const size_t at = l.find("uplink C_RAND kind ");
        if (at != std::string::npos && l.find("uplink C_RAND kind 14 ") == std::string::npos) {
            rands.push_back(l.substr(at + 7));
        }
    }
    return rands;
}

void Scenario() {
    Terminal terminal;
    terminal.script = &Script;
    BootLog record;
    const plat::RunEnd end =
        terminalfar::BootWithTerminal("t3_terminal_scenario", terminal, Tier3Config(),
                                      SiteAir(), kEndS, &record);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit) << "the boot runs to its time limit: " << plat::RunEndName(end);
    EXPECT_EQ(terminal.step, std::size(kRequests)) << "the link came up and every request went";

    const std::string seen = terminalfar::Received(terminal);
    const std::string site = LogText(record);

    // Each request reaches the site once, addressed to unit 1002, with its
    // service kind and options, and is answered.
    const std::vector<std::string> expected = {
        "C_RAND kind 7 options 1 supplementary 0 target 0x0003EA source 0x0003E9",
        "C_RAND kind 4 options 0 supplementary 0 target 0x0003EA source 0x0003E9",
        "C_RAND kind 6 options 2 supplementary 0 target 0x0003EA source 0x0003E9",
    };
    EXPECT_EQ(Requests(record), expected) << site;
    for (const char* kind : {"7", "4", "6"}) {
        EXPECT_NE(site.find(std::string("answering C_RAND kind ") + kind + " with C_ACKD"), std::string::npos)
            << kind << "\n" << site;
    }

    // The terminal is told of no failure (a request the site left
    // unanswered ends with 0xA6 and the own address, code 1) and of no
    // refusal.
    for (const auto& [ms, b] : terminal.rx) {
        EXPECT_NE(b.front(), 0xA6) << "a request reported failed at " << ms << " ms\n" << seen;
        EXPECT_NE(b.front(), 0xB4) << "a request refused at " << ms << " ms\n" << seen;
    }
}

TEST(T3TerminalScenario, StatusDataMessageAndShortStatusReachTheCalledUnit) {
    if (std::getenv("RADIO_T3_TERMINAL_SCENARIO") != nullptr) {
        Scenario();
        return;
    }
    RunAlone("RADIO_T3_TERMINAL_SCENARIO=1");
}

// ---- a data message's coding, measured on the site

// Two data messages to unit 1002 with the same three bytes "HIJ": coding
// 0xF7 (nibble 15: 8-bit text, data kind 4, all eight bits of the last byte
// used) and coding 0x47 (nibble 4: data kind 9). Each asks for short data
// with a C_RAND of service kind 4 alike (options 0, no appended blocks: the
// data do not travel in the request). The site asks for the data: a C_AHOY
// of service kind 4 from unit 1002 to the radio, after which the radio
// sends the unified data transfer it holds for the request, and the site
// acknowledges 1.5 s after the request. For 0xF7 that transfer is a UDT of
// format 4 (8-bit text) carrying the bytes; the Tier III short-data builder
// knows no data kind 9 (error report 431) and holds an empty transfer for
// 0x47 (the struct zeroed), which its encoder refuses: nothing goes up.
struct DataRequest {
    uint64_t at_ms;
    Bytes block;
};
const DataRequest kDataRequests[] = {
    {5000, {0x81, 0x00, 0x03, 0xEA, 0x00, 0xF7, 0x48, 0x49, 0x4A}},
    {10000, {0x81, 0x00, 0x03, 0xEA, 0x00, 0x47, 0x48, 0x49, 0x4A}},
};

void DataScript(Terminal& t, uint64_t ms) {
    while (t.step < std::size(kDataRequests) && ms >= kDataRequests[t.step].at_ms) {
        t.far.Send(kDataRequests[t.step++].block);
    }
}

std::string DataSiteAir() {
    return ExampleAirUntimed("t3-site.air") + "  on rand 4 ahoy\n  on rand 4 ackd=0x60 delay=1500\n";
}

void DataScenario() {
    Terminal terminal;
    terminal.script = &DataScript;
    BootLog record;
    const plat::RunEnd end =
        terminalfar::BootWithTerminal("t3_terminal_data", terminal, Tier3Config(),
                                      DataSiteAir(), 15, &record);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit) << plat::RunEndName(end);
    EXPECT_EQ(terminal.step, std::size(kDataRequests));

    const std::string site = LogText(record);
    const std::vector<std::string> expected = {
        "C_RAND kind 4 options 0 supplementary 0 target 0x0003EA source 0x0003E9",
        "C_RAND kind 4 options 0 supplementary 0 target 0x0003EA source 0x0003E9",
    };
    EXPECT_EQ(Requests(record), expected) << site;
    std::vector<std::string> transfers;
    for (const std::string& l : record.log) {
        const size_t at = l.find("uplink C_UDTHU ");
        if (at != std::string::npos) transfers.push_back(l.substr(at + 7));
    }
    ASSERT_EQ(transfers.size(), 1u) << "only the text goes up\n" << site;
    EXPECT_NE(transfers[0].find("format 4 destination 0x0003EA source 0x0003E9"), std::string::npos) << transfers[0];
    EXPECT_NE(transfers[0].find(" data 48494A"), std::string::npos) << "0xF7: the text\n" << transfers[0];
    EXPECT_EQ(drvtest::ReportsOf(431, 9), 1u) << "data kind 9 has no Tier III form";
}

TEST(T3TerminalScenario, DataMessageCodingDecidesWhatTheTransferCarries) {
    if (std::getenv("RADIO_T3_TERMINAL_DATA") != nullptr) {
        DataScenario();
        return;
    }
    RunAlone("RADIO_T3_TERMINAL_DATA=1");
}

}  // namespace

}  // namespace t3_terminal_scenario_test
