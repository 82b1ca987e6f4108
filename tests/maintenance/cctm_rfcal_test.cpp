// The RF calibration test commands on the RF models with the DSP booted:
// each handler runs on a parsed line in the "CP task"'s place; the reply
// parts it (or the calibration's completion) posts are collected from the
// "PERS task"'s queue while the "CP task"'s and "IO_HI task"'s calls run
// in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/transmit/tx_machine.h"
#include "maintenance/cctm_rfcal.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_calproc.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_vcocal.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/synth.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/radio_hw/rf_support.h"

namespace cctm_rfcal_test {

namespace {

using rftest::Dsp;

using cctmtest::Render;

struct Part {
    std::string text;
    uint8_t final_part;
};
std::vector<Part> g_parts;

// Collects the replies posted to the "PERS task"; a message 0x1022 to the
// "CP task" runs the measurement's completion.
void Collect() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
        g_parts.push_back({Render(body), body.final_part});
    });
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
        if (m->number == CCTM_MSG_MEASUREMENT_DONE) CCTM_OnMeasurementDone(m);
    });
}

std::vector<std::string> Texts() {
    std::vector<std::string> v;
    for (const Part& p : g_parts) v.push_back(p.text);
    return v;
}

// Runs the tasks' calls tick by tick until a closing part has come (or the
// limit); true when one came.
bool PumpUntilClosed(int ticks = 3000) {
    for (int i = 0; i < ticks; ++i) {
        Collect();
        for (const Part& p : g_parts) {
            if (p.final_part != 0) return true;
        }
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_IO_HI);
    }
    return false;
}

using Own = cctmtest::Answer;

// Runs the handler on the line; the parts posted ahead are in g_parts
// (emptied first).
Own Type(SICCTM_CommandHandler* handler, const char* line) {
    g_parts.clear();
    const Own own = cctmtest::Type(handler, line);
    Collect();
    return own;
}

TEST(CctmRfcal, RefusalsAndTexts) {
    const auto r = rftest::OnRf([] {
        CCTM_RfcalResetForTest();
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
            std::vector<std::string> ahead;
        };
        const Row rows[] = {
            {&CCTM_TcxoVerify, "300", "{C02}\r-", {"Verify TCXO cal\r300 RxOffset\r300 RxOffset TxOffset\r"}},
            {&CCTM_VcxoCal, "301 0 10", "{C03}\r-", {"Cal failed: not supported\r"}},
            {&CCTM_VcxoCal, "301 1", " 0\r 0\r 0\r 0\r-", {}},
            {&CCTM_Unsupported299, "299 5", "{C03}\r-", {"Unsupported command for this platform.\r"}},
            {&CCTM_CalCurve5, "388 1 2 3 4 5 6 7 8", "{C02}\r-", {}},
            {&CCTM_Control11Low, "507 171", "\r-", {}},
            {&CCTM_Control11Low, "507", " 171\r-", {}},
            {&CCTM_LoopVoltage, "379 1506", "\r-", {}},  // 8-bit counts: 1506 mV is 128 exactly
            {&CCTM_LoopVoltage, "379", " 1506\r-", {}},
        };
        for (const Row& row : rows) {
            EXPECT_EQ(Type(row.handler, row.line).own, row.own) << row.line;
            EXPECT_EQ(Texts(), row.ahead) << row.line;
        }
        EXPECT_EQ(FPGA_ReadStatusField(4, 1, 13), 1u);  // 379 set the override bit
        EXPECT_EQ(Type(&CCTM_ReleaseLoopVoltage, "382").own, "\r-");
        EXPECT_EQ(FPGA_ReadStatusField(4, 1, 13), 0u);

        // During a test transmission the calibrations and the offset setting are refused.
        CP_SetTxStateForTest(1);
        for (auto [handler, line] : {std::pair{&CCTM_TcxoCal, "297 430000000"}, std::pair{&CCTM_TxVcoDevCal, "298 430000000"},
                                     std::pair{&CCTM_TcxoVerify, "300 100"}, std::pair{&CCTM_FrequencyOffsets, "371 10 20"},
                                     std::pair{&CCTM_VcxoCal, "301 0 10"}}) {
            EXPECT_EQ(Type(handler, line).own, "{C03}\r-") << line;
            EXPECT_TRUE(g_parts.empty()) << line;
        }
        CP_SetTxStateForTest(0);
        // 371 sets both offsets and re-tunes; without values it reads them.
        EXPECT_EQ(Type(&CCTM_FrequencyOffsets, "371 -120 340").own, "\r-");
        EXPECT_EQ(Type(&CCTM_FrequencyOffsets, "371").own, " -120\r 340\r-");
        // Control register 11's offset correction (bits 16-23) is the TX
        // offset's, as at start; the RX offset set first does not keep it.
        EXPECT_EQ(FPGA_ReadStatusField(11, 8, 16), static_cast<uint32_t>(SYNTH_OffsetCorrection(340)) & 0xFF);
        EXPECT_NE(FPGA_ReadStatusField(11, 8, 16), static_cast<uint32_t>(SYNTH_OffsetCorrection(-120)) & 0xFF);
        drvtest::RunCalls(OS_TASK_CP);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 508: the VCXO text and four zeros come first, then whether settings item
// 29 holds VCO values, then the eight values (its default when unset).
TEST(CctmRfcal, StoredCalibrationValues) {
    const auto r = rftest::OnRf([] {
        uint8_t now[2 * CCTM_VCO_VALUES];
        const bool stored = NV_ReadItem(CCTM_VCO_CAL_ITEM, now, sizeof now);
        std::string values;
        for (uint32_t i = 0; i < CCTM_VCO_VALUES; ++i) values += " " + std::to_string(be::Get16(now + 2 * i)) + "\r";
        const Own own = Type(&CCTM_StoredCalValues, "508");
        EXPECT_EQ(Texts(), (std::vector<std::string>{"vcxo values: NOT VALID\r", " 0\r 0\r 0\r 0\r",
                                                     stored ? "vco values: VALID\r" : "vco values: NOT VALID\r"}));
        EXPECT_EQ(own.own, values + "-");
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 302: "302 1" reads the values in use; a calibration holds the trims until
// its completion, answers the eight values and a sanity verdict (passed:
// the values take effect), or a failure text and "{C03}"; a running test
// transmission refuses it.
TEST(CctmRfcal, VcoCalibration) {
    const auto r = rftest::OnRf([] {
        CCTM_RfcalResetForTest();
        IOTXRX_VcoCalResetForTest();
        auto run = [](const char* line) {
            const Own own = Type(&CCTM_VcoCal, line);
            EXPECT_EQ(own.status, SICCTM_STATUS_REPLY) << line;
            EXPECT_EQ(own.final_part, 0) << line;
            EXPECT_EQ(FPGA_TuningWordsFree(), 0u) << line;  // trims locked while it runs
            for (int i = 0; i < 10; ++i) {
                drvtest::RunCalls(OS_TASK_IO_HI);
                drvtest::RunCalls(OS_TASK_CP);
            }
            Collect();
            EXPECT_EQ(FPGA_TuningWordsFree(), 1u) << line;  // released before the closing reply
            return Texts();
        };
        rftest::Db0(0).Set(0x002B05, {100, 200, 300, 400, 500, 600, 700, 800}).Load();
        plat::Fpga().SetFlags(5, 1u << 4);  // the synthesiser in lock
        EXPECT_EQ(run("302 0 40"),
                  (std::vector<std::string>{" 100\r 200\r 300\r 400\r 500\r 600\r 700\r 800\r",
                                            "passed sanity check. Cal'd values put into effect\r-"}));
        EXPECT_EQ(Type(&CCTM_VcoCal, "302 1").own, " 100\r 200\r 300\r 400\r 500\r 600\r 700\r 800\r-");

        // A band value of 0 fails the sanity check: the values in use stay.
        rftest::Db0(0).Set(0x002B05, {9, 9, 9, 0, 9, 9, 9, 9}).Load();
        EXPECT_EQ(run("302 0 40"), (std::vector<std::string>{" 9\r 9\r 9\r 0\r 9\r 9\r 9\r 9\r",
                                                             "failed sanity check. Cal'd values not in effect\r-"}));
        EXPECT_EQ(Type(&CCTM_VcoCal, "302 1").own, " 100\r 200\r 300\r 400\r 500\r 600\r 700\r 800\r-");

        // Out of lock: a lock error.
        plat::Fpga().ClearFlags(5, 1u << 4);
        EXPECT_EQ(run("302 0 40"), (std::vector<std::string>{"Cal failed: lock error\r", "{C03}\r-"}));
        plat::Fpga().SetFlags(5, 1u << 4);

        // Fewer band points than the nine the bands need: a database error.
        rftest::Db0(0).Short(0x002B03, 0, {403000000, 450000000}).Load();
        EXPECT_EQ(run("302 0 40"), (std::vector<std::string>{"Cal failed: database error\r", "{C03}\r-"}));

        CP_SetTxStateForTest(1);
        EXPECT_EQ(Type(&CCTM_VcoCal, "302 0 40").own, "{C03}\r-");
        CP_SetTxStateForTest(0);
        EXPECT_EQ(FPGA_TuningWordsFree(), 1u);
        SICCTM_Request request;
        EXPECT_EQ(CONSOLE_ParseCommandLine("302 0 256", &request), SICCTM_STATUS_BAD_PARAMS);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 298: the value goes ahead, then the result's text and "{C03}"; a second
// 298 while the calibration runs is refused instead of stopping the radio.
TEST(CctmRfcal, DeviationCalibrationOutcomes) {
    const auto r = rftest::OnRf([] {
        CCTM_RfcalResetForTest();
        RFCAL_CalProcResetForTest();
        IOTXRX_Start();
        // Gain above the limit: result 1 at once.
        FPGA_WriteStatusField(4, 8, 14, 171);
        Own own = Type(&CCTM_TxVcoDevCal, "298 430000000");
        EXPECT_EQ(own.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(own.final_part, 0);
        ASSERT_TRUE(PumpUntilClosed());
        ASSERT_EQ(g_parts.size(), 3u);
        EXPECT_EQ(g_parts[1].text, "IOTXRX_TX_VCO_DEV_CAL_RSSI_TOO_LOW_ERROR\r");
        EXPECT_EQ(g_parts[2].text, "{C03}\r-");

        // The synthesiser out of lock while measuring: result 2.
        FPGA_WriteStatusField(4, 8, 14, 0);
        plat::Fpga().ClearFlags(5, 1u << 4);
        own = Type(&CCTM_TxVcoDevCal, "298 430000000");
        EXPECT_EQ(own.final_part, 0);
        EXPECT_TRUE(RFCAL_DevCalBusy());
        EXPECT_EQ(Type(&CCTM_TxVcoDevCal, "298 430000000").own, "{C03}\r-");  // while it runs
        g_parts.clear();
        ASSERT_TRUE(PumpUntilClosed());
        std::vector<std::string> texts = Texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1], "IOTXRX_TX_VCO_DEV_CAL_LOCK_CHECK_FAIL_ERROR\r");
        EXPECT_EQ(texts[2], "{C03}\r-");
        plat::Fpga().SetFlags(5, 1u << 4);
        for (int i = 0; i < 100; ++i) {
            cyg_thread_delay(1);
            drvtest::RunCalls(OS_TASK_CP);
            drvtest::RunCalls(OS_TASK_IO_HI);
        }
        Collect();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 313: 50 readings of the loop voltage 10 ms apart, then message 0x1022
// runs the completion: the mean in millivolts and the reference minus the
// DSP level; an invalid DSP level answers "{C03}". 387 averages request 130.
TEST(CctmRfcal, Measurements) {
    const auto r = rftest::OnRf([] {
        CCTM_RfcalResetForTest();
        ASSERT_EQ(FPGA_SetAnalogControl(6, 85), 0u);
        Dsp().rf().level = 40;
        for (uint16_t status : {uint16_t{0}, uint16_t{1}}) {
            Dsp().rf().level_status = status;
            const Own own = Type(&CCTM_LoopMeasurement, "313 100");
            EXPECT_EQ(own.final_part, 0);
            ASSERT_TRUE(PumpUntilClosed());
            const std::string want = status == 0 ? " " + std::to_string(IOTXRX_CountsToMillivolts(6, 85)) + "\r 60\r-" : "{C03}\r-";
            EXPECT_EQ(Texts(), std::vector<std::string>{want}) << status;
        }
        // Without a recorded completion 0x1022 is a fatal stop; not reached here.

        Dsp().rf().value130 = static_cast<uint16_t>(-7);
        EXPECT_EQ(Type(&CCTM_DspLevelAverage, "387").final_part, 0);
        ASSERT_TRUE(PumpUntilClosed());
        EXPECT_EQ(Texts(), std::vector<std::string>{" -7\r-"});
        EXPECT_EQ(Dsp().CountRequests(130), CCTM_MEASUREMENT_SAMPLES);

        Dsp().rf().pair_first = 3;
        Dsp().rf().pair_second = 1;
        EXPECT_EQ(Type(&CCTM_DetectorAverage, "378").own, " " + std::to_string((1u << 16) | 3u) + "\r-");
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 372 sets one front-end trim (B stores nothing and reads 0) and reads all
// three; 406 reads and sets the tuning word and the raw fine word. While the
// tuning words are held for a calibration every set is refused.
TEST(CctmRfcal, FrontEndTrims) {
    const auto r = rftest::OnRf([] {
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
        };
        const Row rows[] = {
            {&CCTM_FrontEndTrims, "372 3 500", "\r-"},
            {&CCTM_FrontEndTrims, "372 2 9", "\r-"},
            {&CCTM_TrimWords, "406 1 123456", "\r-"},
            {&CCTM_TrimWords, "406 2 77", "\r-"},
            {&CCTM_TrimWords, "406 1", " 123456\r-"},
            {&CCTM_TrimWords, "406", " 123456\r 77\r-"},
            {&CCTM_TrimWords, "406 3", "{C02}\r-"},
        };
        for (const Row& row : rows) EXPECT_EQ(Type(row.handler, row.line).own, row.own) << row.line;
        // A (the raw 77 in Hz), then B and C.
        const std::string trims = Type(&CCTM_FrontEndTrims, "372").own;
        const std::string tail = "\r 0\r 500\r-";
        EXPECT_TRUE(trims.size() > tail.size() && trims.compare(trims.size() - tail.size(), tail.size(), tail) == 0)
            << trims;

        FPGA_HoldTuningWords();
        const Row held[] = {{&CCTM_FrontEndTrims, "372 1 10", ""}, {&CCTM_FrontEndTrims, "372 3 1", ""},
                            {&CCTM_TrimWords, "406 2 5", ""}};
        for (const Row& row : held) EXPECT_EQ(Type(row.handler, row.line).status, SICCTM_STATUS_REFUSED) << row.line;
        FPGA_ReleaseTuningWords();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cctm_rfcal_test
