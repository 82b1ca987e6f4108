// The transmitter and receiver test commands on the board models with the
// DSP booted: each handler runs on a parsed line in the "CP task"'s place;
// its answer is rendered as the console renders it, and its effects are
// read where they land (the DSP's requests, the front-end register, the
// transmit module's stop hook, the level search's final reply).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "maintenance/cctm_txrx.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_cp.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/rf_frontend.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "storage/db_image.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/support/fake_port.h"

namespace cctm_txrx_test {

namespace {

using cctmtest::Answer;
using cctmtest::Render;
using cctmtest::Type;
using dsptest::Dsp;

// The values of the DSP requests with this id since the log was cleared.
std::vector<std::vector<uint16_t>> DspRequests(uint16_t id) {
    std::vector<std::vector<uint16_t>> out;
    for (const auto& r : Dsp().requests()) {
        if (r.id == id) out.push_back(dsptest::Words(r));
    }
    return out;
}

void Drain() {
    for (uint32_t task : {OS_TASK_CP, OS_TASK_PERS, OS_TASK_IO_HI}) drvtest::TakeMessages(task, [](OS_Message*) {});
}

TEST(CctmTxrx, RefusalsAndTexts) {
    const auto r = dsptest::OnDsp([] {
        CCTM_TxrxResetForTest();
        ASSERT_FALSE(DB_IsLoaded(0));
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* answer;
        };
        const Row rows[] = {
            {&CCTM_TestFrequencies, "101 450000000 450000000 1", "{C02}\r-"},  // database 0 not loaded
            {&CCTM_TestFrequencies, "101 450000000 450000000 0", "\r-"},
            {&CCTM_TxTimingSource, "711 5", "{C02}\r-"},  // after the text part (below)
            {&CCTM_TxTimingSource, "711 0", "Selected MPU\r-"},
            {&CCTM_DataLogging, "712 3", "Enabled DSP Data Logging\r-"},
            {&CCTM_DataLogging, "712 2", "Disabled DSP Data Logging\r-"},
            {&CCTM_RadioMode, "700 1", "{C02}\r-"},
            {&CCTM_LevelSearch, "117 450000000 0", "{C02}\r-"},  // a sample count of 0
            {&CCTM_DspTestTransmit, "710 23", "{C02}\r-"},
        };
        for (const Row& row : rows) {
            const Answer a = Type(row.handler, row.line);
            EXPECT_EQ(a.own, row.answer) << row.line;
            std::vector<std::string> texts;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                if (m->number != SICCTM_MSG_REPLY) return;
                const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
                if (body.results.flavour == sidata_FLAVOUR_STRING) texts.push_back(sidata_GetString(&body.results));
            });
            const bool unsupported = std::string(row.line) == "711 5";
            EXPECT_EQ(texts, unsupported ? std::vector<std::string>{"Unsupported Input"} : std::vector<std::string>{})
                << row.line;
            Drain();
        }
        // Out of range for the console's own forms already.
        for (const char* line : {"117 49999999", "376 3001", "711 10"}) {
            SICCTM_Request request;
            EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), SICCTM_STATUS_BAD_PARAMS) << line;
        }
        // During a test transmission 101 and 117 are refused.
        CP_SetTxStateForTest(1);
        EXPECT_EQ(Type(&CCTM_TestFrequencies, "101 450000000 450000000 0").own, "{C03}\r-");
        EXPECT_EQ(Type(&CCTM_LevelSearch, "117 450000000").own, "{C03}\r-");
        CP_SetTxStateForTest(0);
        Drain();
        // The radio mode: 1 reads 0, 2 reads 1, 3 reads 3.
        CP_RadioModeRecord* mode = CP_GetRadioModeRecord();
        const uint32_t saved = mode->mode;
        for (const auto& [m, shown] : {std::pair{1u, " 0\r-"}, std::pair{2u, " 1\r-"}, std::pair{3u, " 3\r-"}}) {
            mode->mode = m;
            EXPECT_EQ(Type(&CCTM_RadioMode, "700").own, shown) << m;
        }
        mode->mode = saved;
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 118 sets the front end's tracker setting (8..20 only) for the current
// bandwidth, puts the tracker in mode 3 with the value as its alternate
// level and reconfigures it, and reads the setting back; 119 hands the
// offset pair on. 402 switches the
// front end, toggles the attenuation on a periodic timer and reports it.
TEST(CctmTxrx, TrackerSettingAndFrontEndControl) {
    const auto r = rftest::OnRf([] {
        CCTM_TxrxResetForTest();
        RFHW_FrontEndResetForTest();
        rftest::Db0(0).Load();
        rftest::Db0(1).Load();
        CP_RfTrackerResetForTest();
        CP_InitRfTracker();
        CP_SetRfTrackerKind(CP_RF_KIND_DETECTOR_A);

        for (const char* line : {"118 7", "118 21"}) EXPECT_EQ(Type(&CCTM_TrackerSetting, line).own, "{C02}\r-") << line;
        EXPECT_EQ(Type(&CCTM_TrackerSetting, "118 12").own, "\r-");
        EXPECT_EQ(CP_GetRfTrackerMode(), 3u);
        CP_RfTrackerState tracker{};
        CP_GetRfTrackerStateForTest(&tracker);
        EXPECT_EQ(tracker.config.alternate_level_flag, 1);
        EXPECT_EQ(tracker.config.alternate_level, 12u);
        // The reconfigured tracker set the squelch to the setting (kind 1:
        // a setting value), which 118 reads back.
        uint32_t kind = 0, bandwidth = 0, level = 0;
        IOTXRX_GetSquelch(&kind, &bandwidth, &level);
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(level, 12u);
        EXPECT_EQ(bandwidth, IOTXRX_GetBandwidth());
        EXPECT_EQ(Type(&CCTM_TrackerSetting, "118").own, " 12\r-");

        EXPECT_EQ(Type(&CCTM_TrackerOffsets, "119 -300 32767").own, "\r-");
        Drain();

        // The help comes as two texts of their own.
        std::vector<std::string> texts;
        auto take_texts = [&texts] {
            texts.clear();
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                if (m->number != SICCTM_MSG_REPLY) return;
                const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
                if (body.results.flavour == sidata_FLAVOUR_STRING) texts.push_back(sidata_GetString(&body.results));
            });
        };
        EXPECT_EQ(Type(&CCTM_FrontEndControl, "402").own, "\r-");
        take_texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind("FE AGC Gain Config\r0   Auto AGC Ctrl on\r", 0), 0u);
        EXPECT_EQ(texts[1].rfind("4 t Atten on switching period t5", 0), 0u);

        for (const char* line : {"402 1", "402 2", "402 6 20"}) EXPECT_EQ(Type(&CCTM_FrontEndControl, line).own, "\r-");
        EXPECT_TRUE(FE_IsAutoAgcOff());
        EXPECT_TRUE(FE_IsAttenuatorIn());
        EXPECT_EQ(FE_GetPinAgcFactor(), 20u);
        for (const char* line : {"402 4", "402 6", "402 6 65536", "402 8", "402 0 1"}) {
            EXPECT_EQ(Type(&CCTM_FrontEndControl, line).own, "{C02}\r-") << line;
        }
        EXPECT_EQ(Type(&CCTM_FrontEndControl, "402 7").own, "\r-");
        take_texts();
        EXPECT_EQ(texts, (std::vector<std::string>{"Automatic Pin Switch Control Off", "Rx Front-end Attenuation Switched In",
                                                   "Pin Switch switching status Off"}));

        // The toggle timer flips the attenuation each period until 402 5.
        EXPECT_EQ(Type(&CCTM_FrontEndControl, "402 4 50").own, "\r-");
        cyg_thread_delay(55 / OS_TICK_MS + 1);
        EXPECT_FALSE(FE_IsAttenuatorIn());
        cyg_thread_delay(50 / OS_TICK_MS);
        EXPECT_TRUE(FE_IsAttenuatorIn());
        EXPECT_EQ(Type(&CCTM_FrontEndControl, "402 0").own, "\r-");
        EXPECT_EQ(Type(&CCTM_FrontEndControl, "402 7").own, "\r-");
        take_texts();
        EXPECT_EQ(texts, (std::vector<std::string>{"Automatic PinSwitch Control On", "Rx Front-end Attenuation Switched In",
                                                   "Pin Switch switching status On"}));
        EXPECT_EQ(Type(&CCTM_FrontEndControl, "402 5").own, "\r-");
        const bool in = FE_IsAttenuatorIn();
        cyg_thread_delay(200 / OS_TICK_MS);
        EXPECT_EQ(FE_IsAttenuatorIn(), in);
        Drain();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 710 starts a DSP-modulated test transmission and installs the stop hook;
// 710 0, and the transmit module calling the hook, stop it the same way.
TEST(CctmTxrx, DspTestTransmissionAndItsStopHook) {
    const auto r = dsptest::OnDsp([] {
        CCTM_TxrxResetForTest();
        Drain();
        Dsp().ClearLog();
        EXPECT_EQ(Type(&CCTM_DspTestTransmit, "710 5").own, "\r-");
        drvtest::RunCalls(OS_TASK_CP);  // the hook reaches the transmit module
        EXPECT_NE(CCTM_TestTransmitStopHook(), nullptr);
        EXPECT_EQ(DspRequests(112), (std::vector<std::vector<uint16_t>>{{5}}));

        for (bool by_hook : {false, true}) {
            Dsp().ClearLog();
            if (by_hook) {
                CP_TxCallLinkHook();             // the module ends the transmission
                drvtest::RunCalls(OS_TASK_CP);   // the hook's posted stop
            } else {
                EXPECT_EQ(Type(&CCTM_DspTestTransmit, "710 0").own, "\r-");
            }
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_EQ(CCTM_TestTransmitStopHook(), nullptr) << by_hook;
            EXPECT_EQ(DspRequests(112), (std::vector<std::vector<uint16_t>>{{0}})) << by_hook;
            // Start again for the hook's turn.
            if (!by_hook) {
                Drain();
                EXPECT_EQ(Type(&CCTM_DspTestTransmit, "710 5").own, "\r-");
                drvtest::RunCalls(OS_TASK_CP);
            }
        }
        // After the hook's stop the module holds no hook: calling it again does nothing.
        Dsp().ClearLog();
        CP_TxCallLinkHook();
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(DspRequests(112).empty());
        Drain();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Runs a level search whose detector reads reading(level) at each level
// applied: the "IO_HI task"'s calls, the "CP task"'s messages (the search's
// own numbers handed to their steps) and the step timers in virtual time,
// until the final reply. Returns its values (best level, best average).
std::vector<uint32_t> Search(const char* line, uint32_t (*reading)(uint32_t level)) {
    const Answer a = Type(&CCTM_LevelSearch, line);
    EXPECT_EQ(a.status, SICCTM_STATUS_REPLY);
    EXPECT_EQ(a.final_part, 0);  // deferred: no prompt yet
    std::vector<uint32_t> result;
    for (int round = 0; round < 5000 && result.empty(); ++round) {
        drvtest::RunCalls(OS_TASK_IO_HI);
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
            CCTM_LevelSearchState st;
            CCTM_GetLevelSearchForTest(&st);
            switch (m->number) {
                case CCTM_MSG_COARSE_SAMPLE:
                    Dsp().rf().pair_first = static_cast<uint16_t>(reading(st.coarse_level));
                    Dsp().rf().pair_second = 0;
                    CCTM_OnCoarseSample(m);
                    break;
                case CCTM_MSG_FINE_SAMPLE:
                    Dsp().rf().pair_first = static_cast<uint16_t>(reading(st.fine_level));
                    Dsp().rf().pair_second = 0;
                    CCTM_OnFineSample(m);
                    break;
                case CCTM_MSG_COARSE_STEP: CCTM_OnCoarseStep(m); break;
                case CCTM_MSG_FINE_WINDOW: CCTM_OnFineWindow(m); break;
                case CCTM_MSG_FINE_STEP: CCTM_OnFineStep(m); break;
                default: break;
            }
        });
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            if (m->number != SICCTM_MSG_REPLY) return;
            const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
            EXPECT_EQ(body.command, CCTM_LEVEL_SEARCH_ID);
            EXPECT_EQ(body.results.flavour, sidata_FLAVOUR_INT_32U);
            for (uint32_t i = 0; i < sidata_GetInt32uCount(&body.results); ++i) {
                result.push_back(sidata_GetInt32u(&body.results, i));
            }
        });
        dsptest::Settle(1);
    }
    return result;
}

TEST(CctmTxrx, LevelSearchFindsTheBestLevelInItsFineWindow) {
    const auto r = dsptest::OnDsp([] {
        struct Row {
            const char* line;
            uint32_t (*reading)(uint32_t);
            uint8_t window_start, window_end;
            std::vector<uint32_t> result;
        };
        const Row rows[] = {
            // A peak at 0: the coarse best is 0, the fine window 0..10.
            {"117 450000000 1 1", [](uint32_t l) { return 1000 - l; }, 0, 10, {0, 1000}},
            // A peak at 252: the coarse best is 250, the window 240..255.
            {"117 450000000 2 3", [](uint32_t l) { return 1000 - (l > 252 ? l - 252 : 252 - l); }, 240, 255, {252, 1000}},
            // Equal means: the first level keeps the best, at each pass.
            {"117 450000000", [](uint32_t) { return 700u; }, 0, 10, {0, 700}},
        };
        for (const Row& row : rows) {
            CCTM_TxrxResetForTest();
            Drain();
            EXPECT_EQ(Search(row.line, row.reading), row.result) << row.line;
            CCTM_LevelSearchState st;
            CCTM_GetLevelSearchForTest(&st);
            EXPECT_EQ(st.window_start, row.window_start) << row.line;
            EXPECT_EQ(st.window_end, row.window_end) << row.line;
        }
        Drain();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 376 with mode 2 answers the level the transmit sequence holds, not the
// millivolts typed; mode 3 stores the typed level there.
TEST(CctmTxrx, FrontEndLevelOfTheSequence) {
    const auto r = dsptest::OnDsp([] {
        CCTM_TxrxResetForTest();
        if (IOTXRX_GetTxSequence() == nullptr) GTEST_SKIP() << "no transmit sequence on this start";
        EXPECT_EQ(Type(&CCTM_FrontEndLevel, "376 1000 3").own, "\r-");
        const uint32_t stored = IOTXRX_GetSequenceLevel(IOTXRX_GetTxSequence());
        EXPECT_EQ(stored, IOTXRX_MillivoltsToCounts(4, 1000));
        const std::string shown = " " + std::to_string(IOTXRX_CountsToMillivolts(4, stored)) + "\r-";
        EXPECT_EQ(Type(&CCTM_FrontEndLevel, "376 500 2").own, shown);
        Drain();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(CctmTxrx, MillivoltConversionRounds) {
    struct Row {
        uint32_t curve, mv, counts;
    };
    const Row rows[] = {{4, 0, 0}, {4, 3000, 255}, {4, 1000, 85}, {4, 6, 1}, {4, 5, 0}, {3, 3000, 1023}, {7, 1500, 512}};
    for (const Row& row : rows) {
        EXPECT_EQ(IOTXRX_MillivoltsToCounts(row.curve, row.mv), row.counts) << row.curve << " " << row.mv;
    }
    EXPECT_EQ(IOTXRX_CountsToMillivolts(4, 85), 1000u);
    EXPECT_EQ(IOTXRX_CountsToMillivolts(10, 1023), 3000u);
}

// A DSP data-log record (message 73 as call processing passes it on) goes
// to the console port as 15 bytes, whatever 712 set; without a console
// port nothing happens.
TEST(CctmTxrx, DataLogRecordIsWrittenRaw) {
    const auto r = drvtest::OnBoard([] {
        const uint8_t record[16] = {0x12, 0x34, 0xAB, 0xCD, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0xFF, 0xFE};
        const fakeport::Bytes expected = {0xEE, 0xEE, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0xFF, 0xFE, 0xCD};
        fakeport::FakePort port;
        fakeport::InitFake(&port, 0);
        CONSOLE_SetPortForTest(&port.header);
        SIG_SetDspDataLoggingOff();
        SICCTM_OnDsp73(record);
        EXPECT_EQ(port.written, expected);
        CONSOLE_SetPortForTest(nullptr);
        SICCTM_OnDsp73(record);  // no port: nothing, no stop
        EXPECT_EQ(port.written.size(), expected.size());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cctm_txrx_test
