// The radio's OTAP entity and the scripted OTAP server in one process, in
// virtual time: the whole firmware with tools/codeplug/otap.cfg, the server
// behind its dial-up computer (sim::PppPeer) on UART port index 1's line and
// the host's IP side (sim::IpHost), so every datagram crosses the radio's
// PPP, IP and socket layers. Besides what the server hears and answers, the
// radio's OTAP event log ("ru/l/system", its level set to the normal events)
// is read back at the end: the bearer up, "UDP bearer 192.0.2.1:4000
// connected", the registration and its response, and after the computer
// hangs up the registration stopped and "UDP bearer closed".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "otap/otap_log.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "sim/otap/otap_server_link.h"
#include "sim/provision.h"
#include "storage/fs_api.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tests/run_alone.h"

namespace otap_scenario_test {

namespace {

namespace fs = std::filesystem;
constexpr const char* kStage = "OTAP_SCENARIO_STAGE";
constexpr const char* kDir = "OTAP_SCENARIO_DIR";

// The inner runs' results, kept in the data folder for the outer check.
struct Shared {
    sim::OtapServerLink* link = nullptr;
    std::string event_log;
    bool level_set = false;
    bool log_read = false;
    std::string file_name;   // a file whose bytes are read with the log
    std::string file_bytes;
    bool file_found = false;
};
Shared g;

void SetLevelInFsClient(void*) { OTAP_SetLogLevel(1); }

void ReadEventLogInFsClient(void*) {
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, "ru/l/system") == 0) {
        const uint32_t size = FS_Size(h);
        std::string text(size, '\0');
        if (size != 0 && FS_Read(h, 0, size, text.data()) == 0) g.event_log = text;
        FS_Close(&h);
    }
    if (!g.file_name.empty() && FS_Open(&h, g.file_name.c_str()) == 0) {
        const uint32_t size = FS_Size(h);
        std::string bytes(size, '\0');
        g.file_found = size == 0 || FS_Read(h, 0, size, bytes.data()) == 0;
        g.file_bytes = bytes;
        FS_Close(&h);
    }
    g.log_read = true;
    plat::RequestStop();
}

// Above every task, once a tick: the log level as soon as the "FS_CLIENT
// task" runs, the event log once the scenario is done.
void Watch(cyg_addrword_t) {
    for (;;) {
        cyg_thread_delay(1);
        const OS_TaskControl* fs_client = OS_GetTaskControl(OS_TASK_FS_CLIENT);
        if (fs_client == nullptr || fs_client->task_id == OS_TASK_UNSET) continue;
        if (!g.level_set) {
            g.level_set = true;
            OS_PostCall(OS_TASK_FS_CLIENT, &SetLevelInFsClient);
        }
        if (g.link != nullptr && g.link->server().scenario_done()) {
            g.link = nullptr;
            OS_PostCall(OS_TASK_FS_CLIENT, &ReadEventLogInFsClient);
        }
    }
}

void StartWatch() {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(1, &Watch, 0, "otap scenario watch", stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

plat::RunEnd Boot(const fs::path& data, uint64_t seconds, std::unique_ptr<sim::OtapServerLink>* link,
                  const std::vector<sim::OtapServer::Step>* steps) {
    EXPECT_TRUE(plat::SetUpBoard(data.string().c_str()));
    plat::BootConfig config;
    config.quiet = true;
    config.reset_entry = OS_ResetEntry;
    config.user_start = [&] {
        cyg_user_start();
        if (steps != nullptr) {
            *link = std::make_unique<sim::OtapServerLink>(*steps, data.string(), 1, nullptr);
            g.link = link->get();
            StartWatch();
        }
    };
    config.run_until = plat::UsToCounts(seconds * 1000000);
    const plat::RunEnd end = plat::RunKernel(config);
    link->reset();
    return end;
}

std::string Slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The wanted texts in the order the lines of text hold them.
std::vector<std::string> Ordered(const std::string& text, const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        for (const std::string& w : wanted) {
            if (l.find(w) != std::string::npos) out.push_back(w);
        }
    }
    return out;
}

TEST(OtapScenario, RegistersOverDialUpAndStopsWhenTheComputerHangsUp) {
    const char* stage = std::getenv(kStage);
    if (stage == nullptr) {
        const fs::path dir = fs::temp_directory_path() / ("otap-scenario-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Each boot in a process of its own: every module as at power-on.
        // The first boot provisions a new data folder; the scenario runs in
        // the second.
        testrun::RunAlone(std::string(kStage) + "=1 " + kDir + "=" + dir.string());
        testrun::RunAlone(std::string(kStage) + "=2 " + kDir + "=" + dir.string());
        const std::string log = Slurp(dir / "event.log");
        const std::string server = Slurp(dir / "data" / sim::kOtapServerLogFile);
        EXPECT_EQ(Ordered(log, {"Bearer c0000201 is up using profile 0 metric 15",
                                "Bearer c0000201 is active using profile 0", "UDP bearer 192.0.2.1:4000 connected",
                                "Starting registration of entity 00000123 with server at 192.0.2.2:4000",
                                "Registration response from server at 192.0.2.2:4000",
                                "Registration stopped for server at 192.0.2.2:4000", "UDP bearer closed"}),
                  (std::vector<std::string>{"Bearer c0000201 is up using profile 0 metric 15",
                                            "Bearer c0000201 is active using profile 0",
                                            "UDP bearer 192.0.2.1:4000 connected",
                                            "Starting registration of entity 00000123 with server at 192.0.2.2:4000",
                                            "Registration response from server at 192.0.2.2:4000",
                                            "Registration stopped for server at 192.0.2.2:4000", "UDP bearer closed"}))
            << log;
        // The server's side: its answer, the status query answered with T 0.
        EXPECT_EQ(Ordered(server.substr(server.find("link up")),
                          {"Rx:  OTAP_REGISTER_COMMAND", "Tx:  OTAP_REGISTER_RESPONSE Ns=1 T=000123 - 0 s",
                           "Tx:  OTAP_QUERY_STATUS_COMMAND Ns=2 T=000123 - 0 s",
                           "Rx:  OTAP_QUERY_STATUS_RESPONSE Ns=0 T=000000 - 0 s", "link down"}),
                  (std::vector<std::string>{"Rx:  OTAP_REGISTER_COMMAND",
                                            "Tx:  OTAP_REGISTER_RESPONSE Ns=1 T=000123 - 0 s",
                                            "Tx:  OTAP_QUERY_STATUS_COMMAND Ns=2 T=000123 - 0 s",
                                            "Rx:  OTAP_QUERY_STATUS_RESPONSE Ns=0 T=000000 - 0 s", "link down"}))
            << server;
        fs::remove_all(dir);
        return;
    }
    const fs::path dir = std::getenv(kDir);
    const fs::path data = dir / "data";
    std::unique_ptr<sim::OtapServerLink> link;
    if (std::string(stage) == "1") {
        const std::string cfg = std::string(CODEPLUG_SOURCE_DIR) + "/otap.cfg";
        std::ostringstream out, err;
        ASSERT_EQ(sim::RunProvision({data.string(), cfg}, out, err), sim::kProvisionOk) << err.str();
        EXPECT_EQ(Boot(data, 5, &link, nullptr), plat::RunEnd::kTimeLimit);
        return;
    }
    std::vector<sim::OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(sim::OtapServer::ParseScenario("register yes\n"
                                               "wait-for REGISTER_COMMAND 12\n"
                                               "wait 1\n"
                                               "query-status\n"
                                               "wait-for QUERY_STATUS_RESPONSE 5\n"
                                               "hangup\n"
                                               "wait 5\n",
                                               &steps, &error))
        << error;
    // Ends when the event log has been read after the scenario.
    EXPECT_EQ(Boot(data, 60, &link, &steps), plat::RunEnd::kStopped);
    EXPECT_TRUE(g.log_read);
    std::ofstream(dir / "event.log") << g.event_log;
}

// The switch trial word in the data folder's serial flash (0x180000).
uint32_t TrialWord(const fs::path& data) {
    std::ifstream f(data / "sflash.bin", std::ios::binary);
    f.seekg(0x180000);
    uint8_t b[4] = {};
    f.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void SetTrialWord(const fs::path& data, uint32_t w) {
    std::fstream f(data / "sflash.bin", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0x180000);
    const char b[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
    f.write(b, 4);
}

// A 40 KiB manifest sent over the PPP link with 5 % of its blocks lost: the
// radio's hole lists ask for them again, it checks the file and puts it in
// place as "ru/t/00001000.dat", Done. The first run is cut (a power cut)
// after the radio has saved its map once; the restarted run's transfer
// resumes from the map (its first hole list asks only for the blocks lost
// before the cut). Then the server fetches the file back: the same bytes.
TEST(OtapScenario, FileSentOverPppResumedAfterAPowerCutAndFetchedBack) {
    const char* stage = std::getenv(kStage);
    const std::string scenario =
        "register yes\n"
        "wait-for REGISTER_COMMAND 30\n"
        "times 60 10\n"
        "send-file 0x1000 40960 manifest block 165 window 1 gap 20 loss 5 seed 7\n"
        "wait 2\n"
        "fetch-file 0x1000\n"
        "wait 2\n";
    if (stage == nullptr) {
        const fs::path dir = fs::temp_directory_path() / ("otap-file-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* s : {"1", "2", "3"}) testrun::RunAlone(std::string(kStage) + "=" + s + " " + kDir + "=" + dir.string());
        const std::string server = Slurp(dir / "data" / sim::kOtapServerLogFile);
        const size_t restart = server.find("continuing the scenario after step 3");
        ASSERT_NE(restart, std::string::npos) << server;
        const std::string before = server.substr(0, restart);
        const std::string after = server.substr(restart);
        // Before the cut: lost blocks, the radio's first hole list, no Done.
        EXPECT_NE(before.find("scenario: block "), std::string::npos);
        const size_t firstHoles = before.find("Rx:  HoleList sufi=00001000 (");
        ASSERT_NE(firstHoles, std::string::npos) << before;
        EXPECT_EQ(before.find("delivered"), std::string::npos);
        // After: the first hole list is the saved one, not the whole file.
        const size_t resumed = after.find("Rx:  HoleList sufi=00001000 (");
        ASSERT_NE(resumed, std::string::npos) << after;
        EXPECT_EQ(after.find("Rx:  HoleList sufi=00001000 (0,"), std::string::npos) << after;
        EXPECT_NE(after.find("scenario: file 00001000 delivered"), std::string::npos) << after;
        EXPECT_NE(after.find("scenario: fetched 00001000: 40978 bytes, equal to the file sent"), std::string::npos)
            << after;
        const std::string log = Slurp(dir / "event.log");
        EXPECT_NE(log.find("Received 00001000"), std::string::npos) << log;
        EXPECT_EQ(Slurp(dir / "file.size"), "40978");
        EXPECT_EQ(TrialWord(dir / "data"), 0x07u) << "two starts since 0x1F";
        fs::remove_all(dir);
        return;
    }
    const fs::path dir = std::getenv(kDir);
    const fs::path data = dir / "data";
    std::unique_ptr<sim::OtapServerLink> link;
    std::vector<sim::OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(sim::OtapServer::ParseScenario(scenario, &steps, &error)) << error;
    if (std::string(stage) == "1") {
        const std::string cfg = std::string(CODEPLUG_SOURCE_DIR) + "/otap.cfg";
        std::ostringstream out, err;
        ASSERT_EQ(sim::RunProvision({data.string(), cfg}, out, err), sim::kProvisionOk) << err.str();
        EXPECT_EQ(Boot(data, 5, &link, nullptr), plat::RunEnd::kTimeLimit);
        return;
    }
    if (std::string(stage) == "2") {
        // The switch trial word: idle after the provisioning and a start; a
        // running trial (0x1F) set here is stepped once by each start that
        // follows and kept across them.
        EXPECT_EQ(TrialWord(data), 0xFFFFFFFFu);
        SetTrialWord(data, 0x1F);
        // Cut after the radio's first answer (its map saved), before the end.
        EXPECT_EQ(Boot(data, 9, &link, &steps), plat::RunEnd::kTimeLimit);
        return;
    }
    g.file_name = "ru/t/00001000.dat";
    EXPECT_EQ(Boot(data, 60, &link, &steps), plat::RunEnd::kStopped);
    EXPECT_TRUE(g.log_read);
    EXPECT_TRUE(g.file_found);
    std::ofstream(dir / "event.log") << g.event_log;
    std::ofstream(dir / "file.size") << g.file_bytes.size();
}

// The shared-channel rules over PPP: once registered over dial-up, the
// radio's bearer is reported down and up again with the packet-data
// bearer's record {1, 200, 4800, 3, 0}; the radio registers again on it,
// takes a file, and sends it back when the server fetches it: the
// announcements with R clear while blocks are missing and with R once every
// block has gone, blocks of at most 165 bytes (172-byte datagrams) paced by
// the 4800 bit/s air time.
TEST(OtapScenario, SharedChannelRulesRunOverPpp) {
    const char* stage = std::getenv(kStage);
    const std::string scenario =
        "register yes\n"
        "wait-for REGISTER_COMMAND 30\n"
        "wait 1\n"
        "shared-channel\n"
        "wait-for REGISTER_COMMAND 30\n"
        "times 60 10\n"
        "send-file 0x1000 4000 manifest block 165 window 2 gap 50 loss 5 seed 3\n"
        "wait 2\n"
        "fetch-file 0x1000\n"
        "wait 2\n";
    if (stage == nullptr) {
        const fs::path dir = fs::temp_directory_path() / ("otap-shared-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* s : {"1", "2"}) testrun::RunAlone(std::string(kStage) + "=" + s + " " + kDir + "=" + dir.string());
        const std::string log = Slurp(dir / "event.log");
        EXPECT_NE(log.find("Bearer c0000201 is up using profile 0 metric 3"), std::string::npos) << log;
        const std::string server = Slurp(dir / "data" / sim::kOtapServerLogFile);
        // Registered again on the shared channel's bearer.
        EXPECT_EQ(Count(server, "Rx:  OTAP_REGISTER_COMMAND"), 2u) << server;
        EXPECT_NE(server.find("scenario: file 00001000 delivered"), std::string::npos) << server;
        EXPECT_NE(server.find("scenario: fetched 00001000: 4018 bytes, equal to the file sent"), std::string::npos)
            << server;
        // The radio's side of the fetch: its announcements and blocks, with
        // the virtual time of each.
        const size_t fetch = server.find("fetch-file");
        ASSERT_NE(fetch, std::string::npos) << server;
        std::istringstream in(server.substr(fetch));
        std::vector<std::string> puts;
        std::vector<long> block_ms;
        for (std::string l; std::getline(in, l);) {
            long ms = 0;
            unsigned boot = 0;
            if (std::sscanf(l.c_str(), "boot %u %ld ms", &boot, &ms) != 2) continue;
            if (l.find("Rx:  OTAP_PUT_FILE_COMMAND") != std::string::npos) puts.push_back(l);
            const size_t data = l.find("Rx:  Data[");
            if (data != std::string::npos) {
                block_ms.push_back(ms);
                EXPECT_LE(std::stoul(l.substr(data + 10)), 165u) << l;
            }
        }
        ASSERT_GE(puts.size(), 2u) << server;
        EXPECT_EQ(puts.front().find(" R "), std::string::npos) << puts.front();  // blocks missing: R clear
        EXPECT_NE(puts.back().find(" R "), std::string::npos) << puts.back();    // every block gone: R
        // 4018 bytes: 25 blocks, each datagram's air time apart.
        ASSERT_GE(block_ms.size(), 25u) << server;
        for (size_t i = 1; i < block_ms.size(); ++i) EXPECT_GE(block_ms[i] - block_ms[i - 1], 280) << i;
        fs::remove_all(dir);
        return;
    }
    const fs::path dir = std::getenv(kDir);
    const fs::path data = dir / "data";
    std::unique_ptr<sim::OtapServerLink> link;
    std::vector<sim::OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(sim::OtapServer::ParseScenario(scenario, &steps, &error)) << error;
    if (std::string(stage) == "1") {
        const std::string cfg = std::string(CODEPLUG_SOURCE_DIR) + "/otap.cfg";
        std::ostringstream out, err;
        ASSERT_EQ(sim::RunProvision({data.string(), cfg}, out, err), sim::kProvisionOk) << err.str();
        EXPECT_EQ(Boot(data, 5, &link, nullptr), plat::RunEnd::kTimeLimit);
        return;
    }
    EXPECT_EQ(Boot(data, 120, &link, &steps), plat::RunEnd::kStopped);
    EXPECT_TRUE(g.log_read);
    std::ofstream(dir / "event.log") << g.event_log;
}

}  // namespace

}  // namespace otap_scenario_test
