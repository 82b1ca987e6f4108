// Start-up mode selection: the boot loader's start character, the start-up
// checks, the state-0 handler with its gate, the system type decision, the
// announcement and the mode entry with its ports, as the "PERS task" runs
// them; the messages they post are taken from the queues.
#include "data_services/rds_power_limit.h"
#include "dmr/dmr_services.h"
#include "dmr/services/dmr_svc_session.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_signal_report.h"
#include "pers/pers_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal/hal_io.h>

#include "Bluetooth/bt_devmgr.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/cp_app_inputs.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "location/zones/loc_actions.h"
#include "net/portmgr.h"
#include "pers/pers_clock.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_host.h"
#include "pers/pers_task.h"
#include "pers/pers_dmr_client.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "maintenance/sicctm_reply.h"
#include "signalling/sig_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"
#include "tests/drivers/board_start.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"

namespace pers_startup_test {

namespace {

using boardstart::SetBootCode;
using perstest::Bytes;
using perstest::Number;
using perstest::Numbered;
using perstest::Take;

// ---- board and settings

struct Board {
    uint16_t dsp_status = 0;
    uint64_t unique_id = 0x1122334455667788ull;
    unsigned closed_polls = 0;  // gate polls answered "closed" before it opens
    unsigned polls = 0;
};
Board g_board;

const PERS_StartupQueries kQueries = {
    [] { return g_board.dsp_status; },
    [] { return g_board.unique_id; },
    [] { return g_board.polls++ >= g_board.closed_polls; },
};

void WriteItem(uint32_t item, const Bytes& value) {
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(item, value.data(), static_cast<uint32_t>(value.size()));
    NV_Commit(nullptr);
}

Bytes ReadItem(uint32_t item, uint32_t size) {
    Bytes b(size);
    NV_ReadItem(item, b.data(), size);
    return b;
}

Bytes Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// A run inside a storage boot, the start-up's state fresh, all queues the
// start-up posts to set up; the boot code is put back afterwards.
void RunBoot(const char* boot_code, std::function<void()> body) {
    static std::function<void()> b;
    static const char* code;
    b = std::move(body);
    code = boot_code;
    g_board.polls = 0;
    perstest::WithStore([] {
        // The OTAP entity's start goes to the "FS_CLIENT task".
        for (uint32_t t : {OS_TASK_IO_HI, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_FS_CLIENT}) perstest::InitQueue(t);
        SetBootCode(code);
        PERS_StartupResetForTest();
        PERS_SignalReportResetForTest();
        PERS_RxGateResetForTest();
        DMR_SetLevelCallback(nullptr);
        PERS_StartupSetQueriesForTest(&kQueries);
        PERS_SetAppStateForTest(0);
        PORTMGR_ResetForTest();
        FMSG_ResetForTest();
        DB_ResetAccessors();
        b();
        SIG_ShutdownResetForTest();  // the conventional start's listener
        CP_AudioArbitrationResetForTest();
        PERS_DmrClientResetForTest();
        PERS_StartupSetQueriesForTest(nullptr);
        PERS_StartupResetForTest();
        PORTMGR_ResetForTest();
        FMSG_ResetForTest();
        SetBootCode("AN--0");
    });
}

// Hands every message queued for the "PERS task" to the state-0 handler
// (while the state is 0), then again for what that posted; returns them all.
std::vector<Bytes> PumpStartup() {
    std::vector<Bytes> seen;
    for (int round = 0; round < 8; ++round) {
        const auto batch = Take(OS_TASK_PERS);
        if (batch.empty()) break;
        for (Bytes m : batch) {
            seen.push_back(m);
            if (PERS_GetAppState() == 0) PERS_HandleStartupMessage(reinterpret_cast<OS_Message*>(m.data()));
        }
    }
    return seen;
}

std::vector<uint16_t> Numbers(const std::vector<Bytes>& all) {
    std::vector<uint16_t> out;
    for (const Bytes& m : all) out.push_back(Number(m));
    return out;
}

// The function code bound to each port entry after the port manager's task
// ran the posted bindings (-1: none).
std::vector<int> Bindings() {
    Take(OS_TASK_SISCM_LOW_LATENCY);
    std::vector<int> out;
    for (uint32_t p = 0; p < PORTMGR_PORTS; ++p) {
        uint32_t f = 0;
        out.push_back(PORTMGR_GetBoundFunction(p, &f) ? static_cast<int>(f) : -1);
    }
    return out;
}

std::vector<int> Only(std::initializer_list<std::pair<uint32_t, int>> bound) {
    std::vector<int> out(PORTMGR_PORTS, -1);
    for (auto [p, f] : bound) out[p] = f;
    return out;
}

// 0x0C36 as call processing posts it: an event with its u8 at byte 8.
Bytes CpAnswer(uint8_t accepted) {
    Bytes m(12, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 12;
    h->number = PERS_MSG_CP_MODE_ANSWER;
    h->kind = OS_MSG_KIND_QUEUED;
    m[8] = accepted;
    return m;
}

void Answer(uint8_t accepted) {
    Bytes m = CpAnswer(accepted);
    PERS_HandleStartupMessage(reinterpret_cast<OS_Message*>(m.data()));
}

class PersStartup : public dbtest::DbFixture {
protected:
    // Every database of the trunked configuration with the overlay;
    // `no_selections`: table 0x016A emptied (no trunked configuration).
    void LoadConfig(const char* overlay, bool no_selections = false, int skip_db = -1) {
        codeplug::Config c = trktest::TrunkedConfig(overlay).config();
        if (no_selections) {
            c.tables[1][0x6A].entries = 0;
            c.tables[1][0x6A].cells.clear();
        }
        for (uint32_t db = 0; db < DB_COUNT; ++db) {
            if (static_cast<int>(db) == skip_db) continue;
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })))
                << "database " << db;
        }
    }
    void SetUp() override {
        DbFixture::SetUp();
        g_board = Board{};
    }
};

constexpr const char* kConventional = "0x01220A = 0";

// ---- the start from the boot character and the start-up checks

TEST_F(PersStartup, StartCharacterAndChecksPickTheOutcome) {
    struct Case {
        const char* name;
        const char* boot;     // code string; [4] the start character
        int skip_db;          // a database left unloaded (-1 none)
        uint16_t dsp_status;
        uint64_t unique_id;
        std::vector<uint16_t> posted;  // to the "PERS task"
        uint32_t code;
        const char* standin;  // a neighbour's call expected (or null)
        uint32_t report;      // an error number expected (0 none)
    };
    const uint64_t id = 0x1122334455667788ull;
    const Case cases[] = {
        {"checks pass", "AN--0", -1, 0, id, {PERS_MSG_STARTUP_PASSED}, 0, nullptr, 0},
        {"DSP status bit 0", "AN--0", -1, 0x0001, id, {PERS_MSG_STARTUP_NO_MODE}, 10, nullptr, 192},
        {"other DSP bits", "AN--0", -1, 0xFFFE, id, {PERS_MSG_STARTUP_PASSED}, 0, nullptr, 0},
        {"no unique identity", "AN--0", -1, 0, 0, {PERS_MSG_STARTUP_NO_MODE}, 1, nullptr, 0},
        {"database 1 missing", "AN--0", 1, 0, id, {PERS_MSG_STARTUP_NO_MODE}, 2, nullptr, 0},
        {"database 2 missing", "AN--0", 2, 0, id, {PERS_MSG_STARTUP_NO_MODE}, 3, nullptr, 0},
        {"!", "AN--!", -1, 0x0001, id, {PERS_MSG_STARTUP_NO_MODE}, 11, nullptr, 0},
        {"&", "AN--&", -1, 0, id, {PERS_MSG_STARTUP_NO_MODE}, 12, nullptr, 0},
        {"# then ~", "AN~-#", -1, 0, id, {PERS_MSG_STARTUP_NO_MODE}, 5, nullptr, 0},
        {"# alone", "AN--#", -1, 0, id, {PERS_MSG_STARTUP_NO_MODE}, 0, nullptr, 0},
        {"$", "AN--$", -1, 0, id, {}, 0, nullptr, 0},
        {"^", "AN--^", -1, 0, id, {}, 0, "SIG_RestartContinuation", 0},
        {"% with all databases", "AN--%", -1, 0x0001, 0, {PERS_MSG_STARTUP_TEST}, 0, nullptr, 0},
        {"% with one missing", "AN--%", 3, 0, id, {PERS_MSG_STARTUP_NO_MODE}, 3, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        DbFixture::SetUp();
        LoadConfig(kConventional, false, c.skip_db);
        g_board.dsp_status = c.dsp_status;
        g_board.unique_id = c.unique_id;
        static const Case* cc;
        cc = &c;
        RunBoot(c.boot, [] {
            PERS_StartFromBootMode();
            const auto posted = Take(OS_TASK_PERS);
            EXPECT_EQ(Numbers(posted), cc->posted);
            for (const Bytes& m : posted) EXPECT_EQ(m.size(), 12u);
            EXPECT_EQ(PERS_GetStartupCode(), cc->code);
            if (cc->standin != nullptr) {
                EXPECT_EQ(STANDIN_Count(cc->standin), 1u);
            }
            if (cc->report != 0) {
                EXPECT_TRUE(perstest::Reported(cc->report));
            }
            // Passing marks the databases' start complete.
            if (!cc->posted.empty() && cc->posted[0] != PERS_MSG_STARTUP_NO_MODE) {
                EXPECT_TRUE(DB_IsReleased());
            }
        });
    }
}

// ---- whole starts through the state-0 handler

struct Outcome {
    std::vector<Bytes> pers;  // everything the start posted to the "PERS task"
    std::vector<Bytes> cp;
    std::vector<Bytes> io_hi;
    std::vector<int> ports;
    uint32_t state = 0;
    uint32_t code = 0;
};

// The start, its announcement, then call processing's answer.
Outcome StartAndAnswer(uint8_t accepted) {
    Outcome o;
    PERS_StartFromBootMode();
    o.pers = PumpStartup();
    o.cp = Take(OS_TASK_CP);
    if (PERS_GetAppState() == 0) Answer(accepted);
    for (Bytes& m : Take(OS_TASK_PERS)) o.pers.push_back(m);
    for (Bytes& m : Take(OS_TASK_CP)) o.cp.push_back(m);
    o.io_hi = Take(OS_TASK_IO_HI);
    o.ports = Bindings();
    o.state = PERS_GetAppState();
    o.code = PERS_GetStartupCode();
    return o;
}

Bytes Body(const Bytes& m, size_t from = 12) { return Bytes(m.begin() + from, m.end()); }

Bytes ModeEntered(uint32_t state, uint32_t word, uint8_t node) {
    Bytes b = perstest::Words({state, word});
    b.push_back(node);
    b.resize(12, 0);
    return b;
}

TEST_F(PersStartup, ConventionalStartAnnouncesEntersStateOneAndStartsTheModules) {
    LoadConfig(kConventional);
    RunBoot("AN--0", [] {
        BT_SetPowerLimit(0xBEEF);  // the start overwrites it with 0x012608
        const Outcome o = StartAndAnswer(1);
        // Outcome, announcement (mode code 0), mode entered.
        const auto announce = Numbered(o.pers, PERS_MSG_MODE_ANNOUNCE);
        ASSERT_EQ(announce.size(), 1u);
        EXPECT_EQ(announce[0].size(), 20u);
        // {mode code, link, stun, item-36 flag, boot flag, 1, requested-type flag};
        // no data device on the accessory connector: link mode 2; the block's
        // start character '0' sets the boot flag.
        EXPECT_EQ(Bytes(announce[0].begin() + 12, announce[0].begin() + 19),
                  Bytes({0, 2, 0, PERS_GetItem36Flag(), 1, 1, 0}));
        const auto cp_start = Numbered(o.cp, PERS_MSG_CP_START);
        ASSERT_EQ(cp_start.size(), 1u);
        EXPECT_EQ(cp_start[0].size(), 12u);
        EXPECT_EQ(cp_start[0][8], 0u);
        EXPECT_EQ(o.state, 1u);
        EXPECT_TRUE(PERS_IsConventionalMode());
        const auto entered = Numbered(o.pers, PERS_MSG_MODE_ENTERED);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(Body(entered[0]), ModeEntered(1, 7, OS_GetLocalNodeId()));
        EXPECT_EQ(ReadItem(45, 2), Be16(1));
        EXPECT_EQ(Numbers(o.io_hi), std::vector<uint16_t>{PERS_MSG_STARTUP_DONE_IO});
        // The serial command interface on its configured UART 0; nothing else.
        EXPECT_EQ(o.ports, Only({{0, PERS_PORT_SERIAL_COMMAND}}));
        // Conventional start: the FFSK message layer, the power limit, the
        // clock and CP mode starts; the start kind of a plain start.
        EXPECT_NE(FMSG_GetBuffer(), nullptr);
        EXPECT_EQ(RDS_IsPowerLimitOn(), DB_ReadParam(nullptr, 0x012608, 0, 0, 0, 0, 0) != 0);
        IOTXRX_ControllerState ctrl{};
        IOTXRX_GetControllerStateForTest(&ctrl);
        EXPECT_EQ(ctrl.cap_active != 0, RDS_IsPowerLimitOn()) << "the transmit power cap follows the limit";
        EXPECT_EQ(BT_DevMgrPowerLimit(), static_cast<uint16_t>(DB_ReadParam(nullptr, 0x012608, 0, 0, 0, 0, 0)));
        // CP mode: neither configuration 0x018E01 nor settings item 12 arms it.
        EXPECT_FALSE(PERS_IsCpModeArmed());
        EXPECT_TRUE(Numbered(o.cp, PERS_MSG_SEQ_START).empty());
        // The signal report started: the DMR services' level reports reach it.
        DMR_SvcLevelReport(-1234, 1);
        Take(OS_TASK_PERS);
        uint8_t valid = 0;
        EXPECT_EQ(PERS_SignalLevelForTest(&valid), -1234);
        EXPECT_EQ(valid, 1u);
        EXPECT_EQ(CP_GetAppInputsRecord()->start_kind, 8u);
        EXPECT_EQ(STANDIN_Count("TRKAPP_PeriodicFeatureInit"), 1u);
        // The zone actions' levels go out as output requests 0x1C9C.
        const LOC_Action level{8, 21, 0};
        LOC_RunActions(&level, 1, nullptr, nullptr);
        const auto out = Numbered(Take(OS_TASK_PERS), PERS_MSG_OUTPUT_SWITCH);
        ASSERT_EQ(out.size(), 1u);
        PERS_OutputSwitchMsg sw{};
        std::memcpy(&sw, out[0].data(), sizeof sw);
        EXPECT_EQ(sw.code, 21u);
        EXPECT_EQ(sw.on, 1);
    });
}

TEST_F(PersStartup, TrunkedStartAnnouncesEntersStateTwoAndPostsTheTrunkedStart) {
    LoadConfig("");
    RunBoot("AN--0", [] {
        const Outcome o = StartAndAnswer(1);
        EXPECT_EQ(Numbered(o.cp, PERS_MSG_CP_START_TRUNKED).size(), 1u);
        EXPECT_TRUE(Numbered(o.cp, PERS_MSG_CP_START).empty());
        const auto announce = Numbered(o.pers, PERS_MSG_MODE_ANNOUNCE);
        ASSERT_EQ(announce.size(), 1u);
        EXPECT_EQ(announce[0][12], 1u);
        EXPECT_EQ(o.state, 2u);
        const auto entered = Numbered(o.pers, PERS_MSG_MODE_ENTERED);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(Body(entered[0]), ModeEntered(2, 7, OS_GetLocalNodeId()));
        EXPECT_EQ(Numbered(o.pers, PERS_MSG_TRUNKED_START).size(), 1u);
        EXPECT_EQ(ReadItem(45, 2), Be16(2));
        EXPECT_EQ(FMSG_GetBuffer(), nullptr) << "no conventional start";
    });
}

TEST_F(PersStartup, TestModeStartBindsTheConsoleAndWakesCallProcessing) {
    LoadConfig(kConventional);
    RunBoot("AN--%", [] {
        const Outcome o = StartAndAnswer(1);
        const auto cp_start = Numbered(o.cp, PERS_MSG_CP_START_TEST);
        ASSERT_EQ(cp_start.size(), 1u);
        EXPECT_EQ(cp_start[0][8], 0u);
        const auto announce = Numbered(o.pers, PERS_MSG_MODE_ANNOUNCE);
        ASSERT_EQ(announce.size(), 1u);
        EXPECT_EQ(announce[0][12], 5u);
        EXPECT_EQ(o.state, 3u);
        const auto entered = Numbered(o.pers, PERS_MSG_MODE_ENTERED);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(Body(entered[0]), ModeEntered(3, 7, OS_GetLocalNodeId()));
        const auto wake = Numbered(o.cp, PERS_EVT_CP_TEST_MODE);
        ASSERT_EQ(wake.size(), 1u);
        EXPECT_EQ(wake[0].size(), 12u);
        EXPECT_EQ(o.ports, Only({{0, PERS_PORT_CONSOLE}}));  // the boot port of reason letter "-"
        EXPECT_EQ(STANDIN_Count("RDS_SetTestMode"), 1u);
    });
}

// No radio mode: state 4 at once with the code; the programming service on
// the boot port unless the code is 8 or 11.
TEST_F(PersStartup, NoModeEntersStateFourWithTheCode) {
    struct Case {
        const char* name;
        const char* boot;
        uint32_t code;
        std::vector<int> ports;
    };
    const Case cases[] = {
        {"!", "AN--!", 11, Only({})},
        {"&, reason letter B", "AN-B&", 12, Only({{1, PERS_PORT_PROGRAMMING}})},
        {"&, reason letter C", "AN-C&", 12, Only({{2, PERS_PORT_PROGRAMMING}})},
        {"&, other reason letter", "AN-A&", 12, Only({{0, PERS_PORT_PROGRAMMING}})},
    };
    LoadConfig(kConventional);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static const Case* cc;
        cc = &c;
        RunBoot(c.boot, [] {
            const Outcome o = StartAndAnswer(1);
            EXPECT_EQ(Numbers(o.pers), (std::vector<uint16_t>{PERS_MSG_STARTUP_NO_MODE, PERS_MSG_MODE_ANNOUNCE,
                                                             PERS_MSG_MODE_ENTERED}));
            EXPECT_EQ(o.pers[1][12], 3u);
            EXPECT_EQ(Body(o.pers[2]), ModeEntered(4, cc->code, 0));
            EXPECT_EQ(o.state, 4u);
            EXPECT_TRUE(o.cp.empty()) << "call processing is not started";
            EXPECT_EQ(Numbers(o.io_hi), std::vector<uint16_t>{PERS_MSG_STARTUP_DONE_IO});
            EXPECT_EQ(o.ports, cc->ports);
        });
    }
}

// Call processing refusing a trunked start: state 4 with code 2 and the
// programming service on the boot port.
TEST_F(PersStartup, RefusalInTrunkedModeFallsBackToNoMode) {
    LoadConfig("");
    RunBoot("AN--0", [] {
        const Outcome o = StartAndAnswer(0);
        EXPECT_EQ(o.state, 4u);
        EXPECT_EQ(o.code, 2u);
        EXPECT_EQ(PERS_GetRadioMode(), PERS_MODE_NONE);
        const auto entered = Numbered(o.pers, PERS_MSG_MODE_ENTERED);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(Body(entered[0]), ModeEntered(4, 2, 0));
        EXPECT_EQ(o.ports, Only({{0, PERS_PORT_PROGRAMMING}}));
        EXPECT_TRUE(Numbered(o.pers, PERS_MSG_TRUNKED_START).empty());
    });
}

// The handler waits for the gate before every message, polling every
// 100 ms; nothing is handled while it is closed.
TEST_F(PersStartup, NothingIsHandledWhileTheGateIsClosed) {
    LoadConfig(kConventional);
    g_board.closed_polls = 4;
    RunBoot("AN--!", [] {
        PERS_StartFromBootMode();
        const auto first = Take(OS_TASK_PERS);
        ASSERT_EQ(first.size(), 1u);
        Bytes m = first[0];
        static uint64_t opened_at;
        static size_t queued_while_closed;
        opened_at = 0;
        queued_while_closed = 0;
        static PERS_StartupQueries q = kQueries;
        q.gate_open = [] {
            const bool open = g_board.polls++ >= g_board.closed_polls;
            if (!open) {
                queued_while_closed += PERS_GetAppState() != 0 ? 1 : 0;
            } else if (opened_at == 0) {
                opened_at = OS_GetTimeMs();
            }
            return open;
        };
        PERS_StartupSetQueriesForTest(&q);
        const uint64_t before = OS_GetTimeMs();
        PERS_HandleStartupMessage(reinterpret_cast<OS_Message*>(m.data()));
        EXPECT_EQ(g_board.polls, 5u);
        EXPECT_EQ(queued_while_closed, 0u) << "the state changed before the gate opened";
        EXPECT_GE(opened_at - before, 390u);
        EXPECT_LE(opened_at - before, 410u);
        EXPECT_EQ(PERS_GetAppState(), 4u) << "handled once open";
    });
}

// ---- the system type decision

TEST_F(PersStartup, DecisionFromTheRequestedTypeAndTheLastMode) {
    struct Case {
        const char* name;
        const char* overlay;
        bool no_selections;
        int item49;  // -1: never written
        int item45;
        uint32_t type;
        uint32_t start_kind;
        uint32_t flag;
        uint32_t report;
    };
    const Case cases[] = {
        {"requested 7, last trunked", "", false, 7, 2, 9, 11, 1, 0},
        {"requested 7, last conventional", "", false, 7, 1, 9, 10, 1, 0},
        {"requested 7 without trunked configuration", "", true, 7, 2, 0, 11, 1, 0},
        {"requested 3", "", false, 3, -1, 1, 9, 1, 0},
        {"requested 4", "", false, 4, 2, 2, 9, 1, 0},
        {"requested 6, last trunked", "", false, 6, 2, 0, 9, 1, 0},
        {"requested 8 (no type of its own)", "", false, 8, 2, 0, 8, 1, 0},
        {"requested 5", "", false, 5, -1, 4, 11, 1, 0},  // last mode from 0x01220A = 1: trunked
        {"requested 255", kConventional, false, 255, -1, 0, 8, 1, 1451},
        {"none, default trunked", "", false, -1, -1, 3, 8, 0, 0},
        {"none, default conventional", kConventional, false, -1, -1, 0, 8, 0, 0},
        {"none, last mode source, last trunked", "0x01220A = 0\n0x012218 = 1", false, 0, 2, 3, 8, 0, 0},
        {"none, last mode source, last conventional", "0x012218 = 1", false, 0, 1, 0, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        DbFixture::SetUp();
        LoadConfig(c.overlay, c.no_selections);
        static const Case* cc;
        cc = &c;
        RunBoot("AN--0", [] {
            if (cc->item49 >= 0) WriteItem(49, Be16(static_cast<uint16_t>(cc->item49)));
            if (cc->item45 >= 0) WriteItem(45, Be16(static_cast<uint16_t>(cc->item45)));
            CP_AppInputsResetForTest();
            EXPECT_EQ(PERS_DecideSystemType(), cc->type);
            EXPECT_EQ(CP_GetAppInputsRecord()->start_kind, cc->start_kind);
            CP_AppInputsResetForTest();
            EXPECT_EQ(PERS_GetRequestedTypeFlag(), cc->flag);
            EXPECT_EQ(PERS_GetRequestedType(), static_cast<uint16_t>(cc->item49 < 0 ? 0 : cc->item49));
            EXPECT_EQ(ReadItem(49, 2), Be16(0)) << "consumed";
            if (cc->report != 0) {
                EXPECT_TRUE(perstest::Reported(cc->report));
            }
            // Decided once: a changed request no longer counts.
            WriteItem(49, Be16(6));
            EXPECT_EQ(PERS_DecideSystemType(), cc->type);
            EXPECT_EQ(CP_GetAppInputsRecord()->start_kind, 0u) << "reported once";
        });
    }
}

// Without a requested type and with 0x019103 = 0, the configured selection
// (counted from 1, 0 none) becomes the current one.
TEST_F(PersStartup, DecisionStoresTheConfiguredSelection) {
    const struct {
        const char* overlay;
        uint8_t selection;
    } cases[] = {
        {"0x019103 = 0\n0x012219 = 1", 0},
        {"0x019103 = 1\n0x012219 = 1", 1},  // the stored selection kept
        {"0x019103 = 0\n0x012219 = 9", 1},  // names no selection
        {"0x019103 = 0\n0x012219 = 0", 1},  // none configured
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overlay);
        TearDown();
        DbFixture::SetUp();
        LoadConfig(c.overlay);
        static uint8_t selection;
        RunBoot("AN--0", [] {
            // The selection's settings item in a plain store.
            static uint8_t item54;
            static const DB_AccessorServices services = {
                nullptr,
                [] { return true; },
                [] {},
                [](uint32_t item, uint8_t* data, uint32_t) {
                    if (item == DB_SETTING_SELECTION) *data = item54;
                    return item == DB_SETTING_SELECTION;
                },
                [](uint32_t item, const uint8_t* data, uint32_t) {
                    if (item == DB_SETTING_SELECTION) item54 = *data;
                },
            };
            DB_SetAccessorServices(&services);
            DB_StoreSelection(1);
            PERS_DecideSystemType();
            selection = DB_GetSelection();
            DB_SetAccessorServices(nullptr);
        });
        EXPECT_EQ(selection, c.selection);
    }
}

// ---- operating ports

TEST_F(PersStartup, OperatingPortsFollowTheStateAndTheConfiguration) {
    struct Case {
        const char* name;
        const char* overlay;
        std::vector<int> ports;
    };
    const Case cases[] = {
        {"conventional: serial command interface", "0x01220A = 0\n0x010922 = 1\n0x010910 = 1",
         Only({{1, PERS_PORT_SERIAL_COMMAND}})},
        {"trunked, SCI port = MAP27 port", "0x010922 = 1\n0x010910 = 1\n0x010923 = 1\n0x010924 = 1",
         Only({{1, PERS_PORT_MAP27}})},
        {"trunked, SCI and MAP27 apart", "0x010922 = 1\n0x010910 = 1\n0x010923 = 1\n0x010924 = 2",
         Only({{1, PERS_PORT_SERIAL_COMMAND}, {2, PERS_PORT_MAP27}})},
        {"GPS enabled takes port 2", "0x01220A = 0\n0x010922 = 0\n0x014516 = 1", Only({{2, PERS_PORT_GPS}})},
        {"serial stream", "0x01220A = 0\n0x010922 = 0\n0x01EC02 = 1\n0x01EC00 = 5",
         Only({{5, PERS_PORT_SERIAL_STREAM}})},
        // The external link takes the dial-up port's selection with the
        // serial stream off; in the conventional start it is not bound.
        {"trunked external link, no serial stream",
         "0x010922 = 0\n0x010923 = 0\n0x018C00 = 1\n0x01EC02 = 0\n0x01EC00 = 2", Only({{2, PERS_PORT_DIALUP}})},
        {"conventional: no external link", "0x01220A = 0\n0x010922 = 0\n0x018C00 = 1\n0x01EC02 = 0\n0x01EC00 = 2",
         Only({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        DbFixture::SetUp();
        LoadConfig(c.overlay);
        static const Case* cc;
        cc = &c;
        RunBoot("AN--0", [] {
            const Outcome o = StartAndAnswer(1);
            EXPECT_TRUE(o.state == 1 || o.state == 2);
            EXPECT_EQ(o.ports, cc->ports);
        });
    }
}

// Item 47 set: the reset reason item 48 follows the serial-command port.
TEST_F(PersStartup, ResetReasonFollowsTheSerialCommandPortWithItem47) {
    LoadConfig("0x01220A = 0\n0x010922 = 1\n0x010910 = 2");
    RunBoot("AN--0", [] {
        WriteItem(47, {1});
        StartAndAnswer(1);
        EXPECT_EQ(ReadItem(48, 4), perstest::Words({2}));
    });
}

// ---- the test digit reporter and the monitor state

TEST_F(PersStartup, DigitsBecomeAnUnsolicitedReply) {
    LoadConfig(kConventional);
    RunBoot("AN--%", [] {
        StartAndAnswer(1);
        Take(OS_TASK_CP);  // the reporter's registration reaches the switchboard
        Take(OS_TASK_PERS);
        // Digits the switchboard's collector delivers: five at its limit,
        // then one alone when the digit timer ends the string.
        SIG_SetDigitLimit(4);
        for (uint8_t d : {0, 9, 10, 15, 16}) SIG_OnDecodedDigit(d);
        SIG_OnDecodedDigit(17);
        SIG_OnDigitTimer();
        const auto replies = Numbered(Take(OS_TASK_PERS), 0x2400);
        ASSERT_EQ(replies.size(), 2u);
        const auto* body0 = reinterpret_cast<const SICCTM_ReplyBody*>(replies[0].data() + 8);
        const auto* body1 = reinterpret_cast<const SICCTM_ReplyBody*>(replies[1].data() + 8);
        EXPECT_STREQ(sidata_GetString(&body0->results), "09AF-");
        EXPECT_STREQ(sidata_GetString(&body1->results), "?");
    });
}

TEST_F(PersStartup, MonitorStateMessageIsAddressedToTheOutputNode) {
    LoadConfig(kConventional);
    RunBoot("AN--0", [] {
        PERS_PostState2C09(1);
        const auto all = Take(OS_TASK_PERS);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(Number(all[0]), PERS_MSG_MONITOR_STATE);
        EXPECT_EQ(Body(all[0], 8), Bytes({4, 2, 0, 0, 0, 0, 0, 1}));
    });
}

}  // namespace

}  // namespace pers_startup_test
