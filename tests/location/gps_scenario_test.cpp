// The GPS receiver on the whole system: gps.cfg provisioned, the receiver
// model on port 2's channel walking a track. The radio powers the receiver
// up, sends its set-up (CFG-NAV5, CFG-NAVX5, CFG-GNSS) and a MON-HW poll at
// its first data, then AID-INI; the fixes reach the snapshot, the calendar
// clock follows them, a position client hears them and the position
// display gets 0x1C75; closing the port saves the last position (item 24).
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <plat/hooks.h>

#include "location/gps/gps_aiding.h"
#include "location/gps/gps_clients.h"
#include "location/gps/gps_driver.h"
#include "location/gps/gps_ubx.h"
#include "pers/pers_position_display.h"
#include "platform/board/board_devices.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/storage/fs_support.h"
#include "tools/codeplug/codeplug.h"

namespace gps_scenario_test {

namespace {

using plat::Board;

constexpr int64_t kGpsUtc = 1773144000;   // 2026-03-10 12:00:00 UTC, the receiver's time
constexpr int64_t kChipTime = 1735689600;  // 2025-01-01 00:00:00, the clock chip before the fix

struct Seen {
    unsigned power_ons = 0;
    unsigned mon_hw_polls = 0;
    std::string nav5, navx5, gnss, aid_ini;
    std::string talker;
    bool fix = false;
    GPS_SignedPosition position{};
    int64_t chip_time = 0;
    int64_t gps_time = 0;
    std::atomic<unsigned> notices{0};
    bool item24 = false;
    GPS_SignedPosition saved{};
};
Seen g_seen;

void OnNotice(const GPS_ClientNotice*) { ++g_seen.notices; }

void InPers(OS_CallFunction* fn) {
    OS_AllocCallMsg(OS_TASK_PERS, fn, 0);
    OS_SendCallMsg(OS_TASK_PERS);
}

std::string Payload(uint8_t cls, uint8_t id) {
    for (const auto& f : Board().gps.frames()) {
        if (f.cls == cls && f.id == id && !f.payload.empty()) return f.payload;
    }
    return "";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GpsScenario, TrackThroughTheWholeSystem) {
    // gps.cfg on a fresh flash.
    fstest::FreshDevice();
    static codeplug::Config config;
    std::vector<std::string> errors;
    ASSERT_TRUE(codeplug::CompileConfig(Slurp(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/gps.cfg"),
                                        config, errors))
        << errors[0];
    static std::string error;
    static bool written = false;
    ASSERT_EQ(codeplug::RunStoragePass([] {
                  written = true;
                  for (uint32_t db = 0; db < 4 && written; ++db) {
                      written = codeplug::WriteDatabase(db, codeplug::BuiltInSchema(), config, error);
                  }
              }),
              plat::RunEnd::kStopped);
    ASSERT_TRUE(written) << error;

    const std::string trace = (std::filesystem::temp_directory_path() /
                               ("gps-scenario-trace-" + std::to_string(::getpid()) + ".txt")).string();
    std::filesystem::remove(trace);
    plat::SetTraceFile(trace.c_str());
    fstest::g_body = [] {
        GPS_AddPositionClient(&OnNotice, 0x0001, 0);
        InPers([](void*) { PERS_PositionDisplaySet(1); });
        cyg_thread_delay(4000);  // 40 s
        auto& gps = Board().gps;
        g_seen.power_ons = gps.power_ons();
        g_seen.mon_hw_polls = gps.CountFrames(0x0A, 0x09);
        g_seen.nav5 = Payload(0x06, 0x24);
        g_seen.navx5 = Payload(0x06, 0x23);
        g_seen.gnss = Payload(0x06, 0x3E);
        g_seen.aid_ini = gps.aid_ini();
        g_seen.talker = gps.talker();
        GPS_Position p{};
        g_seen.fix = GPS_GetPosition(&p);
        GPS_PositionToSigned(&p, &g_seen.position);
        g_seen.chip_time = Board().rtc.Time();
        g_seen.gps_time = gps.UtcNow();
        InPers([](void*) { GPS_PortClose(GPS_GetServicePort()); });
        cyg_thread_delay(100);
        g_seen.item24 = GPS_ReadStoredPosition(&g_seen.saved);
    };
    const plat::RunEnd end = spine::Boot(
        [] {
            // The receiver walks north from the first fix on.
            plat::GpsScenario s;
            s.kind = plat::GpsScenario::kTrack;
            s.track = {{0, 51.5, -0.12, 30}, {600, 51.51, -0.12, 30}};
            Board().gps.SetScenario(s);
            Board().gps.SetUtc(kGpsUtc);
            Board().rtc.SetTime(kChipTime);
            Board().gps.Attach();
            cyg_user_start();
            spine::SpawnThread(&fstest::SystemBodyEntry, 30);
        },
        120000);
    plat::SetTraceFile(nullptr);
    Board().gps.Detach();
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);

    // Power cycle and set-up at the first data.
    EXPECT_EQ(g_seen.power_ons, 1u);
    ASSERT_EQ(g_seen.nav5.size(), 36u);
    EXPECT_EQ(g_seen.nav5.substr(0, 4), std::string("\x10\x00\x00\x03", 4));
    EXPECT_EQ(g_seen.nav5.substr(14, 2), std::string("\x78\x00", 2));
    EXPECT_EQ(g_seen.nav5.substr(18, 2), std::string("\x3C\x00", 2));
    ASSERT_EQ(g_seen.navx5.size(), 40u);
    EXPECT_EQ(static_cast<uint8_t>(g_seen.navx5[12]), 15u);
    EXPECT_EQ(g_seen.gnss.size(), 36u);
    EXPECT_EQ(g_seen.talker, "GP");
    EXPECT_GE(g_seen.mon_hw_polls, 1u);
    ASSERT_EQ(g_seen.aid_ini.size(), 48u);
    EXPECT_NE(static_cast<uint8_t>(g_seen.aid_ini[44]) & 0x20, 0u);

    // Fixes, clock, clients, position display.
    EXPECT_TRUE(g_seen.fix);
    EXPECT_NEAR(g_seen.position.latitude / 1e7, 51.5, 0.002);
    EXPECT_NEAR(g_seen.position.longitude / 1e7, -0.12, 0.0001);
    EXPECT_LE(std::llabs(g_seen.chip_time - g_seen.gps_time), 3) << "the calendar clock follows the fix";
    EXPECT_GT(g_seen.notices.load(), 10u);
    bool display = false;
    std::istringstream lines(Slurp(trace));
    std::string line;
    while (std::getline(lines, line)) display = display || line.find(" 0x1C75") != std::string::npos;
    EXPECT_TRUE(display) << "0x1C75 to the position display";
    std::filesystem::remove(trace);

    // The port closed: the last position saved.
    ASSERT_TRUE(g_seen.item24);
    EXPECT_NEAR(g_seen.saved.latitude / 1e7, 51.5, 0.002);
    EXPECT_NEAR(g_seen.saved.longitude / 1e7, -0.12, 0.0001);
    EXPECT_NE(g_seen.saved.accuracy, -1);
}

}  // namespace

}  // namespace gps_scenario_test
