// A whole release through radio-sim in virtual time: tools/otap/otap_release.py
// builds the package from a factory data folder and a second folder made
// from it (firmware and DSP version text v1 -> v2, two changed stretches of
// the firmware, a new store image, a database patch of the Bluetooth device
// name), the scripted server delivers it over dial-up and activates it
// (type 0). The run goes through the restarts of an activation: pending
// activation, database backup and overlay switch, the boot loader's swap,
// the replay of the database patch, and a normal start that confirms the
// trial and answers the server. Then the flash files, the serial command
// interface, progtool and a rollback are checked against the result.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sci_terminal.h"
#include "tests/sim/console_sim.h"
#include "tests/sim/host_process.h"
#include "tests/sim/run_sim.h"
#include "tests/test_paths.h"
#include "tools/otap/otap_image_lib.h"

namespace otap_activation_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRegion8 = 0x360000, kRegion9 = 0x3B0000, kNorMarker = 0x4FFFC;
constexpr uint32_t kFirmwareCopy[2] = {0x580000, 0xAC0000};
constexpr uint32_t kTrialWord = 0x180000;
constexpr const char kRtc[] = " --rtc-time 2026-01-01T00:00:00";
constexpr const char kV1[] = "QXRADIO01_1.00.00.0001";
constexpr const char kV2[] = "QXRADIO01_1.00.00.0002";

Bytes ReadAt(const fs::path& p, uint32_t offset, uint32_t n) { return simtest::ReadFileAt(p.string(), offset, n); }

uint32_t Be(const Bytes& b) {
    uint32_t v = 0;
    for (uint8_t x : b) v = v << 8 | x;
    return v;
}

uint8_t MarkerAt(const fs::path& p, uint32_t offset) {
    return otapimage::MarkerState(static_cast<uint16_t>(Be(ReadAt(p, offset, 2))));
}

// The version text of an image header at offset (from byte 10 to its zero).
std::string ImageText(const fs::path& p, uint32_t offset) {
    const Bytes b = ReadAt(p, offset, 44);
    std::string s;
    for (size_t i = 10; i < b.size() && b[i] != 0; ++i) s += static_cast<char>(b[i]);
    return s;
}

std::string Script() { return (fs::path(CODEPLUG_SOURCE_DIR).parent_path() / "otap" / "otap_release.py").string(); }
std::string BinDir() { return fs::path(RADIO_SIM_PATH).parent_path().string(); }

// radio-sim in the background with UART port index 0 on a TCP port (the
// one the system chooses, read from the run's log line); ended by its pid
// (SIGTERM) when the object goes.
class Background {
public:
    Background(const fs::path& data, const std::string& extra) {
        const std::string log = data.string() + ".log";
        const size_t from = simtest::FileSize(log);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string args = std::string(RADIO_SIM_PATH) + " --fast --data " + data.string() + kRtc +
                                     " --serial 0=tcp:0 " + extra + " >>" + log + " 2>&1";
            execl("/bin/sh", "sh", "-c", ("exec " + args).c_str(), nullptr);
            _exit(127);
        }
        port_ = simtest::AwaitPort(log, "serial port 0", pid_, from);
    }
    unsigned port() const { return port_; }
    ~Background() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

// The payload of the first 'v' frame whose payload starts with `prefix`
// (the answer of 'q3'), "" when none came.
std::string VersionFrame(sim::SciTerminal& t, const std::string& prefix) {
    for (int frames = 0; frames < 8; ++frames) {
        const std::vector<std::string> got = t.WaitFor("v");
        if (got.empty()) return "";
        char type = 0;
        std::string payload;
        if (sim::SciTerminal::Parse(got.back(), &type, &payload) && payload.rfind(prefix, 0) == 0) return payload;
    }
    return "";
}

// The firmware text that 'q3' reports in a normal start of the folder.
std::string FirmwareByQ3(const fs::path& data) {
    Background radio(data, "");
    sim::SciTerminal t;
    if (radio.port() == 0 || !t.ConnectTcp(radio.port()) || t.WaitFor("p031F").empty() || !t.Send('q', "3")) return "(no terminal)";
    return VersionFrame(t, "01");
}

// Table 0xF3 of database 1 (the Bluetooth device name's table) read by
// progtool in a programming-mode start ('&') of the folder.
std::string Database1ByProgtool(const fs::path& data) {
    Background radio(data, "--start-char '&'");
    if (radio.port() == 0) return "(not reachable)";
    const std::string tool = std::string(PROGTOOL_PATH) + " --connect tcp:127.0.0.1:" + std::to_string(radio.port());
    std::string info;
    // Bytes sent before the protocol is bound to the port are not read.
    for (int attempt = 0; attempt < 20 && info.find("build") == std::string::npos; ++attempt) {
        info = simtest::Capture(tool + " info 2>/dev/null");
    }
    return simtest::Capture(tool + " read 1 243 2>&1");
}

// The files of the OTAP tree ("ru/") in a test-mode start of the folder, as
// the console's file listing gives them.
std::string OtapTree(const fs::path& data) {
    simtest::ConsoleSim console(data.string());
    if (!console.connected()) return "(no console)";
    return console.Ask("591 ls ru/", "\r-");
}

// One package and one activated folder for the whole suite: the run of the
// activation is the costly part.
struct Shared {
    fs::path dir, v1, pkg, activated;
    std::string build_log, run_log;
};
Shared* g_shared = nullptr;

class OtapActivation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_shared = new Shared;
        Shared& s = *g_shared;
        s.dir = fs::temp_directory_path() / ("otap-activation-" + std::to_string(getpid()));
        fs::remove_all(s.dir);
        fs::create_directories(s.dir);
        s.v1 = s.dir / "v1";
        s.pkg = s.dir / "pkg";
        s.activated = s.dir / "a";
        const std::string cfg = std::string(CODEPLUG_SOURCE_DIR) + "/otap.cfg";
        // The factory images of a first run on otap.cfg are the old release.
        const simtest::Result first =
            simtest::RunSim("--fast --seconds 3" + std::string(kRtc) + " --data " + s.v1.string() + " --codeplug " + cfg);
        s.build_log = first.out;
        const std::string py = "python3 " + Script() + " ";
        s.build_log += simtest::Capture(py + "new-data " + s.v1.string() + " " + (s.dir / "v2").string() +
                                        " --bin " + BinDir() + " 2>&1");
        s.build_log += simtest::Capture(py + "package " + s.v1.string() + " " + (s.dir / "v2").string() + " " +
                                        s.pkg.string() + " --old-cfg " + cfg + " --bin " + BinDir() + " 2>&1");
    }
    // The whole activation on a copy of the old folder, run once for the
    // tests that start from it. Later starts run without --codeplug, which
    // would rewrite the databases and undo the release's change.
    static const Shared& Activated() {
        Shared& s = *g_shared;
        if (!fs::exists(s.activated)) {
            fs::copy(s.v1, s.activated, fs::copy_options::recursive);
            // The run also lists each boot's serial-flash operations ("ops.BOOT.sflash").
            setenv("RADIO_SIM_FLASH_OPS", (s.dir / "ops").c_str(), 1);
            s.run_log = simtest::RunSim("--fast --seconds 60" + std::string(kRtc) + " --data " +
                                        s.activated.string() + " --otap-server " + (s.pkg / "activate.otap").string())
                            .out;
            unsetenv("RADIO_SIM_FLASH_OPS");
        }
        return s;
    }
    static void TearDownTestSuite() {
        fs::remove_all(g_shared->dir);
        delete g_shared;
        g_shared = nullptr;
    }
};

size_t Find(const std::string& text, const std::string& what, size_t from = 0) { return text.find(what, from); }

TEST_F(OtapActivation, ReleaseGoesThroughItsRestartsAndIsConfirmed) {
    const Shared& s = Activated();
    ASSERT_NE(Find(s.build_log, std::string(kV1) + " -> " + kV2), std::string::npos) << s.build_log;
    const std::string& log = s.run_log;
    // Delivered, then activated: the first start restarts at once with no
    // response yet.
    const size_t activate = Find(log, "scenario: step 15: activate 0x00002000 0");
    ASSERT_NE(activate, std::string::npos) << log;
    EXPECT_EQ(Find(log, "Rx:  OTAP_ACTIVATE_RESPONSE"), Find(log, "Rx:  OTAP_ACTIVATE_RESPONSE", activate));
    const size_t end1 = Find(log, "boot 1 ended: reboot through the boot loader", activate);
    ASSERT_NE(end1, std::string::npos) << log;
    // Start 2 in state 4: backup and overlay switch, then a restart; the
    // boot loader swaps the P-Flash pair and flips the bank, and loads the
    // new store area.
    const size_t state4 = Find(log, "boot 2 [", end1);
    EXPECT_NE(Find(log, "application state 4", state4), std::string::npos);
    const size_t end2 = Find(log, "boot 2 ended: reboot through the boot loader", state4);
    ASSERT_NE(end2, std::string::npos) << log;
    const size_t swap = Find(log, "boot loader: P-Flash: loaded copy started (m8 4, m9 8, bank flipped)", end2);
    EXPECT_NE(swap, std::string::npos) << log;
    EXPECT_NE(Find(log, "boot loader: S-Flash: area 2 loaded, started (4), area 1 backup (8)", end2),
              std::string::npos);
    // Start 3 runs the new firmware from the other slot, replays the
    // database patch and restarts; start 4 is a normal one that answers.
    const size_t boot3 = Find(log, std::string("] firmware ") + kV2 + ", slot 2", end2);
    ASSERT_NE(boot3, std::string::npos) << log;
    EXPECT_NE(Find(log, "boot 3 ended: reboot through the boot loader", boot3), std::string::npos);
    const size_t normal = Find(log, "boot 4 [", boot3);
    EXPECT_NE(Find(log, "application state 1", normal), std::string::npos);
    const size_t response = Find(log, "otap-server: activate SUFI 00002000: result 0", normal);
    EXPECT_NE(response, std::string::npos) << log;
    EXPECT_NE(Find(log, "otap-server: status: active 00002000", response), std::string::npos) << log;
    EXPECT_EQ(Find(log, "error report"), std::string::npos) << log;
    EXPECT_EQ(Find(log, "boot 5"), std::string::npos) << "no further restart";

    // The flash files: region 8 holds the new DSP image, the firmware's
    // current copy (bank bit set: the second copy) the new firmware; the
    // markers say current for the new copies and backup for the old; the
    // confirming start cleared the trial word.
    const fs::path nor = s.activated / "nor.bin", sflash = s.activated / "sflash.bin";
    EXPECT_EQ(ImageText(nor, kRegion8), "QXDSP_1.00.00.0002");
    EXPECT_EQ(ImageText(nor, kRegion9), "QXDSP_1.00.00.0001");
    EXPECT_EQ(ImageText(sflash, kFirmwareCopy[1]), kV2);
    EXPECT_EQ(ReadAt(sflash, kFirmwareCopy[1], 0x2000), ReadAt(s.dir / "v2" / "sflash.bin", kFirmwareCopy[0], 0x2000));
    std::ifstream bank(s.activated / "bootbank");
    std::string bit;
    bank >> bit;
    EXPECT_EQ(bit, "1");
    EXPECT_EQ(MarkerAt(nor, kRegion8 + kNorMarker), MarkerAt(sflash, 0x100000 + 0x7FFFC));
    EXPECT_EQ(MarkerAt(nor, kRegion9 + kNorMarker), 8);
    EXPECT_EQ(MarkerAt(sflash, 0x80000 + 0x7FFFC), 8);
    EXPECT_EQ(Be(ReadAt(sflash, kTrialWord, 4)), 0u);
}

TEST_F(OtapActivation, NewFirmwareAndDatabaseAreSeenAfterTheConfirmingStart) {
    const Shared& s = Activated();
    // Checks in starts of their own, after the confirming one (a test-mode
    // or '&' start before it would count against the trial).
    const fs::path data = s.dir / "checks";
    fs::copy(s.activated, data, fs::copy_options::recursive);
    EXPECT_EQ(FirmwareByQ3(data), std::string("01") + kV2);
    const std::string table = Database1ByProgtool(data);
    // Field 5, the device name, as its character codes: "QX-OTAP-V2".
    EXPECT_NE(table.find("0.5: 81 88 45 79 84 65 80 45 86 50 0 "), std::string::npos) << table;
}


TEST_F(OtapActivation, RollbackRestoresTheOldReleaseAndRefusesItsActivation) {
    const Shared& s = Activated();
    const fs::path data = s.dir / "rollback";
    fs::copy(s.activated, data, fs::copy_options::recursive);
    fs::remove(data / "otap-server.step");  // a scenario of its own
    const fs::path scenario = s.dir / "rollback.otap";
    std::ofstream(scenario) << "register yes\n"
                               "wait-for REGISTER_COMMAND 30\n"
                               "wait 1\n"
                               "rollback 0x2000\n"
                               "wait-for ROLLBACK_RESPONSE 120\n"
                               "wait 1\n"
                               "rollback 0x2000\n"
                               "wait-for ROLLBACK_RESPONSE 30\n"
                               "activate 0x2000 0\n"
                               "wait-for ACTIVATE_RESPONSE 30\n"
                               "say end\n";
    const std::string log = simtest::RunSim("--fast --seconds 40" + std::string(kRtc) + " --data " + data.string() +
                                            " --otap-server " + scenario.string())
                                .out;
    // The rollback restarts through the sequencer; the boot loader takes the
    // old copies back, and the old firmware answers once registered again.
    const size_t back = log.find("boot loader: P-Flash: copy discarded, back to the backup copy");
    ASSERT_NE(back, std::string::npos) << log;
    EXPECT_NE(log.find(std::string("] firmware ") + kV1 + ", slot 1", back), std::string::npos);
    const size_t first = log.find("otap-server: rollback SUFI 00002000: result 0", back);
    ASSERT_NE(first, std::string::npos) << log;
    // Again: "already rolled back", the stored status once more; the
    // release cannot be activated again (code 7).
    const size_t again = log.find("otap-server: rollback SUFI 00002000: result 0", first + 1);
    EXPECT_NE(again, std::string::npos) << log;
    EXPECT_NE(log.find("otap-server: activate SUFI 00002000: result 7", first), std::string::npos) << log;
    EXPECT_NE(log.find("otap-server: scenario: end"), std::string::npos) << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;

    const fs::path nor = data / "nor.bin", sflash = data / "sflash.bin";
    EXPECT_EQ(ImageText(nor, kRegion8), "QXDSP_1.00.00.0001");
    EXPECT_EQ(ImageText(sflash, kFirmwareCopy[0]), kV1);
    std::ifstream bank(data / "bootbank");
    std::string bit;
    bank >> bit;
    EXPECT_EQ(bit, "0");
    // Database 1 as before the release: the old device name "QX4700".
    const std::string table = Database1ByProgtool(data);
    EXPECT_NE(table.find("0.5: 81 88 52 55 48 48 0 "), std::string::npos) << table;
    // The rollback deleted the update files: the database backups, the
    // completed files and the transfer files; the update record stays.
    const std::string tree = OtapTree(data);
    EXPECT_NE(tree.find("ru/u/record"), std::string::npos) << tree;
    for (const char* gone : {"ru/b/", "ru/c/", "ru/t/"}) EXPECT_EQ(tree.find(gone), std::string::npos) << tree;
}


TEST_F(OtapActivation, ThreeStartsCutBeforeTheEntityRollTheReleaseBack) {
    const Shared& s = *g_shared;
    ASSERT_TRUE(fs::exists(s.pkg / "activate.otap")) << s.build_log;
    const fs::path data = s.dir / "trial";
    fs::copy(s.v1, data, fs::copy_options::recursive);
    const std::string server = " --data " + data.string() + " --otap-server " + (s.pkg / "activate.otap").string();
    // The activation up to the start that replays the patch and arms the
    // trial word with its final step (0x1F).
    const std::string switched = simtest::RunSim("--fast --seconds 60 --boots 3" + std::string(kRtc) + server).out;
    ASSERT_NE(switched.find("radio-sim: stopped after 3 boots"), std::string::npos) << switched;
    EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), 0x1Fu);
    // Power cuts in three starts: at the 4th flash operation of the boot,
    // the first after the trial word's count and long before the entity
    // starts. Each start counts one bit off.
    for (const uint32_t word : {0x0Fu, 0x07u, 0x03u}) {
        const simtest::Result cut = simtest::RunSim("--fast --seconds 3 --power-cut-at 1:4" + std::string(kRtc) + server);
        EXPECT_NE(cut.exit_code, 0) << "killed by the cut";
        EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), word);
    }
    // The fourth start rolls back: the old firmware and DSP image, and the
    // server hears status 6 once the radio has registered again.
    const std::string log = simtest::RunSim("--fast --seconds 20" + std::string(kRtc) + server).out;
    const size_t back = log.find("boot loader: P-Flash: copy discarded, back to the backup copy");
    ASSERT_NE(back, std::string::npos) << log;
    EXPECT_NE(log.find(std::string("] firmware ") + kV1 + ", slot 1", back), std::string::npos) << log;
    EXPECT_NE(log.find("otap-server: activate SUFI 00002000: result 6", back), std::string::npos) << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
    EXPECT_EQ(ImageText(data / "nor.bin", kRegion8), "QXDSP_1.00.00.0001");
    EXPECT_EQ(ImageText(data / "sflash.bin", kFirmwareCopy[0]), kV1);
}


TEST_F(OtapActivation, CutDuringTheReplayRollsBackWithStatus3) {
    const Shared& s = *g_shared;
    ASSERT_TRUE(fs::exists(s.pkg / "activate.otap")) << s.build_log;
    const fs::path data = s.dir / "replay-cut";
    fs::copy(s.v1, data, fs::copy_options::recursive);
    const std::string server = " --data " + data.string() + " --otap-server " + (s.pkg / "activate.otap").string();
    // Boot 3 (the new firmware's first start) accepts the overlay and arms
    // the trial word in its flash operations 2696 to 2702, replays the
    // database patch in about 1600 more, and starts the trial with the
    // word's next step once the new databases are on flash, at about 4840:
    // the cut falls in the middle of the replay.
    const simtest::Result cut = simtest::RunSim("--fast --seconds 60 --power-cut-at 3:3500" + std::string(kRtc) + server);
    ASSERT_NE(cut.out.find("] firmware QXRADIO01_1.00.00.0002, slot 2"), std::string::npos) << cut.out;
    EXPECT_NE(cut.exit_code, 0) << "killed by the cut";
    EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), 0x3Fu) << "armed, the replay not finished";
    // The following starts restore the databases from their backup and roll
    // the release back; the server hears status 3.
    const std::string log = simtest::RunSim("--fast --seconds 30" + std::string(kRtc) + server).out;
    const size_t back = log.find("boot loader: P-Flash: copy discarded, back to the backup copy");
    ASSERT_NE(back, std::string::npos) << log;
    EXPECT_NE(log.find(std::string("] firmware ") + kV1 + ", slot 1", back), std::string::npos) << log;
    EXPECT_NE(log.find("otap-server: activate SUFI 00002000: result 3", back), std::string::npos) << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
    EXPECT_EQ(ImageText(data / "nor.bin", kRegion8), "QXDSP_1.00.00.0001");
    EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), 0u);
    const std::string table = Database1ByProgtool(data);
    EXPECT_NE(table.find("0.5: 81 88 52 55 48 48 0 "), std::string::npos) << table;
}


// The operation number of the last program of the trial word in a boot's
// list of serial-flash operations ("OP P 0x180000" lines), 0 when none.
uint32_t LastTrialProgram(const fs::path& list) {
    std::ifstream in(list);
    uint32_t op = 0, last = 0;
    std::string kind, address;
    while (in >> op >> kind >> address) {
        if (kind == "P" && std::stoul(address, nullptr, 16) == kTrialWord) last = op;
    }
    return last;
}

// A cut right after the replay start's final step has started the trial
// (the word at 0x1F) and before its update record is saved: the record
// still says database update under way. The new databases are on flash by
// then, so the next start (pending activation, the trial's first count)
// writes the final record and the one after it confirms the release: the
// new release whole in two starts, not a restart in each of the trial's
// starts and a rollback of the complete update.
TEST_F(OtapActivation, CutBetweenTheTrialStartAndTheFinalSaveKeepsTheRelease) {
    const Shared& s = Activated();
    const uint32_t start = LastTrialProgram(s.dir / "ops.3.sflash");
    ASSERT_GT(start, 2702u) << "the reference run's trial start in boot 3";
    const fs::path data = s.dir / "final-cut";
    fs::copy(s.v1, data, fs::copy_options::recursive);
    const std::string server = " --data " + data.string() + " --otap-server " + (s.pkg / "activate.otap").string();
    const std::string at = " --power-cut-at 3:" + std::to_string(start + 1);
    const simtest::Result cut = simtest::RunSim("--fast --seconds 60" + at + std::string(kRtc) + server);
    ASSERT_NE(cut.out.find("] firmware QXRADIO01_1.00.00.0002, slot 2"), std::string::npos) << cut.out;
    EXPECT_NE(cut.exit_code, 0) << "killed by the cut";
    EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), 0x1Fu) << "the trial started";

    const std::string log = simtest::RunSim("--fast --seconds 40" + std::string(kRtc) + server).out;
    const size_t boot2 = log.find("boot 2 [");
    ASSERT_NE(boot2, std::string::npos) << log;
    EXPECT_NE(log.substr(0, boot2).find("application state 4"), std::string::npos) << "still pending: " << log;
    EXPECT_NE(log.find("application state 1", boot2), std::string::npos) << log;
    EXPECT_NE(log.find("otap-server: activate SUFI 00002000: result 0", boot2), std::string::npos) << log;
    EXPECT_EQ(log.find("boot 3"), std::string::npos) << "two starts: " << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
    EXPECT_EQ(log.find("boot loader: P-Flash: copy discarded"), std::string::npos) << log;
    // One release whole: the new firmware, DSP image and databases, the
    // trial confirmed.
    EXPECT_EQ(ImageText(data / "nor.bin", kRegion8), "QXDSP_1.00.00.0002");
    EXPECT_EQ(ImageText(data / "sflash.bin", kFirmwareCopy[1]), kV2);
    EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), 0u);
    const std::string table = Database1ByProgtool(data);
    EXPECT_NE(table.find("0.5: 81 88 45 79 84 65 80 45 86 50 0 "), std::string::npos) << table;
}

// Cuts at the flash operations of boot 3 that arm the trial (the erase and
// the program of the trial word, operations 2700 and 2701) and save resume
// point 2 (2702): whatever the cut, the following starts end with one
// release whole, the old or the new, and the server gets its answer.
class OtapArmCut : public OtapActivation, public ::testing::WithParamInterface<unsigned> {};

TEST_P(OtapArmCut, EndsWithOneReleaseWholeAndAnAnswer) {
    const Shared& s = *g_shared;
    ASSERT_TRUE(fs::exists(s.pkg / "activate.otap")) << s.build_log;
    const fs::path data = s.dir / ("arm-cut-" + std::to_string(GetParam()));
    fs::copy(s.v1, data, fs::copy_options::recursive);
    const std::string server = " --data " + data.string() + " --otap-server " + (s.pkg / "activate.otap").string();
    const std::string at = " --power-cut-at 3:" + std::to_string(GetParam());
    const simtest::Result cut = simtest::RunSim("--fast --seconds 60" + at + std::string(kRtc) + server);
    ASSERT_NE(cut.out.find("] firmware QXRADIO01_1.00.00.0002, slot 2"), std::string::npos) << cut.out;
    EXPECT_NE(cut.exit_code, 0) << "killed by the cut";
    const std::string log = simtest::RunSim("--fast --seconds 40" + std::string(kRtc) + server).out;
    const bool kept = log.find("otap-server: activate SUFI 00002000: result 0") != std::string::npos;
    const bool back = log.find("otap-server: activate SUFI 00002000: result 3") != std::string::npos;
    EXPECT_TRUE(kept != back) << log;
    EXPECT_EQ(log.find("error report"), std::string::npos) << log;
    std::ifstream bank(data / "bootbank");
    std::string bit;
    bank >> bit;
    const bool v2 = bit == "1";
    EXPECT_EQ(v2, kept) << log;
    EXPECT_EQ(ImageText(data / "nor.bin", kRegion8), v2 ? "QXDSP_1.00.00.0002" : "QXDSP_1.00.00.0001");
    EXPECT_EQ(ImageText(data / "sflash.bin", kFirmwareCopy[v2 ? 1 : 0]), v2 ? kV2 : kV1);
    EXPECT_EQ(Be(ReadAt(data / "sflash.bin", kTrialWord, 4)), 0u);
    EXPECT_EQ(log.find("boot 12"), std::string::npos) << "no restart loop";
}

INSTANTIATE_TEST_SUITE_P(TrialArm, OtapArmCut, ::testing::Values(2700u, 2701u, 2702u));

}  // namespace

}  // namespace otap_activation_test
