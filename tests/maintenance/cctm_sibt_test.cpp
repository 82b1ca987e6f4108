// The signalling, logging and audio-path test commands with the DSP booted:
// each handler runs on a parsed line (or, for the reserved ids without a
// typed number, on a request built here) in the "CP task"'s place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maintenance/cctm_sibt.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "callproc/transmit/tx_machine.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_toneseq.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/sig_code_capture.h"
#include "signalling/tones/sig_sibt.h"
#include "system/be_bytes.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/radio_hw/dsp_support.h"

namespace cctm_sibt_test {

namespace {

using dsptest::Dsp;

std::string Render(const SICCTM_ReplyBody& body) {
    char text[2048] = {};
    uint16_t length = 0;
    if (body.status != SICCTM_STATUS_REPLY) {
        CONSOLE_FormatEndOfReply(body.status, &length, text);
        return std::string(text, length);
    }
    CONSOLE_RenderReply(&body, &length, text);
    return std::string(text, length);
}

std::string Answer(SICCTM_CommandHandler* handler, const SICCTM_Request& request) {
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    return Render(reply);
}

std::string Type(SICCTM_CommandHandler* handler, const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), 0u) << line;
    return Answer(handler, request);
}

std::vector<std::vector<uint16_t>> Sent(uint16_t id) {
    std::vector<std::vector<uint16_t>> out;
    for (const auto& r : Dsp().requests()) {
        if (r.id == id) out.push_back(dsptest::Words(r));
    }
    return out;
}

TEST(CctmSibt, LoggingCommands) {
    const auto r = dsptest::OnDsp([] {
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
            uint16_t dsp_id;
            std::vector<std::vector<uint16_t>> sent;
        };
        const Row rows[] = {
            {&CCTM_ModemLogging, "704 3", "{C02}\r-", 82, {}},  // the console accepts 0..6
            {&CCTM_ModemLogging, "704 5", "\r-", 82, {{1}}},
            {&CCTM_ModemLogging, "704 6", "\r-", 82, {{2}}},
            {&CCTM_ModemLogging, "704 0", "\r-", 82, {{0}}},
            {&CCTM_DspLogging83, "706 3", "\r-", 83, {{3}}},
        };
        for (const Row& row : rows) {
            Dsp().ClearLog();
            EXPECT_EQ(Type(row.handler, row.line), row.own) << row.line;
            EXPECT_EQ(Sent(row.dsp_id), row.sent) << row.line;
            for (uint32_t task : {OS_TASK_CP, OS_TASK_IO_HI, OS_TASK_PERS}) drvtest::TakeMessages(task, [](OS_Message*) {});
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

uint16_t Field(uint32_t offset) { return be::Get16(SIG_GetSibtConfig() + offset); }

// 361 and 362 edit the SIBT record in place (values cut to 16 bits, the
// mixing frequency kept in Hz x 10) and show what is stored; the DSP hears
// the decoder settings only when selector 99 applies the record.
TEST(CctmSibt, EncoderAndDecoderSettings) {
    const auto r = dsptest::OnDsp([] {
        IO_AudioRequestClient(10);  // the decoder's audio client: applying sends its record
        IO_AudioApplyClientRequests();
        cctmtest::Parts();
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
        };
        const Row rows[] = {
            {&CCTM_SibtEncoder, "361 1 70000", "\r-"},
            {&CCTM_SibtEncoder, "361 1", "Frequency. 4464\r-"},
            {&CCTM_SibtEncoder, "361 3 25", "\r-"},
            {&CCTM_SibtEncoder, "361 3", "Lead In Delay. 25\r-"},
            {&CCTM_SibtEncoder, "361 4", "{C02}\r-"},
            {&CCTM_SibtDecoder, "362 1 500", "\r-"},
            {&CCTM_SibtDecoder, "362 1", "Mixing Frequency. 500\r-"},
            {&CCTM_SibtDecoder, "362 5 40 90", "\r-"},
            {&CCTM_SibtDecoder, "362 5", "Confidence time tone, gap. 40 90\r-"},
            {&CCTM_SibtDecoder, "362 5 40", "{C02}\r-"},
            {&CCTM_SibtDecoder, "362 99 1", "{C02}\r-"},
            {&CCTM_SibtDecoder, "362 7", "{C02}\r-"},
        };
        Dsp().ClearLog();
        for (const Row& row : rows) EXPECT_EQ(cctmtest::Type(row.handler, row.line).own, row.own) << row.line;
        EXPECT_EQ(Field(CCTM_SIBT_ENC_FREQUENCY), 4464);
        EXPECT_EQ(Field(CCTM_SIBT_DEC_MIXING), 5000);
        EXPECT_EQ(Dsp().CountRequests(64), 0u);  // stored, not applied
        EXPECT_EQ(cctmtest::Type(&CCTM_SibtDecoder, "362 99").own, "\r-");
        const auto decoder = Sent(64);
        ASSERT_EQ(decoder.size(), 1u);
        ASSERT_GE(decoder[0].size(), 3u);
        EXPECT_EQ(decoder[0][0], 40);
        EXPECT_EQ(decoder[0][1], 90);
        EXPECT_EQ(decoder[0][2], 500);  // the mixing frequency in Hz

        // Without parameters: the help texts, the last in the own reply.
        cctmtest::Parts();
        EXPECT_EQ(cctmtest::Type(&CCTM_SibtEncoder, "361").own, "361 99 Set up SIBT Encoder\r-");
        const auto parts = cctmtest::Parts();
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].rfind("SIBT Encoder Configuration\r361 1 Frequency - Hz*10", 0), 0u) << parts[0];
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 360 asks the test-transmit machine for the burst and leaves the exchange
// open; refused during a test transmission.
TEST(CctmSibt, TestBurst) {
    const auto r = dsptest::OnDsp([] {
        CP_SetTxStateForTest(1);
        EXPECT_EQ(cctmtest::Type(&CCTM_SibtTestBurst, "360").own, "{C03}\r-");
        CP_SetTxStateForTest(0);
        const cctmtest::Answer a = cctmtest::Type(&CCTM_SibtTestBurst, "360");
        EXPECT_EQ(a.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(a.final_part, 0);
        // One call queued for the "CP task" (the test key), taken unrun.
        uint32_t calls = 0;
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            if (msg->number == OS_MSG_CALL) {
                ++calls;
                OS_MsgDone(q, reinterpret_cast<OS_CallMessage*>(msg)->function);
            } else {
                OS_MsgDone(q, msg->number);
            }
        }
        EXPECT_EQ(calls, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A request built here for what the console would not pass.
SICCTM_Request Built(uint32_t command, uint32_t flavour) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    sidata_Init(&request.params, flavour);
    return request;
}

// The tone-sequence commands run only in signalling mode 1 (tone
// sequences); 510 and 502 still set the player's periods when refused,
// 502 before its range check; 510 hands the timing to the decoder (DSP
// request 62); 504 takes only R, S, C and '-' (either case).
TEST(CctmSibt, ToneSequenceCommands) {
    const auto r = dsptest::OnDsp([] {
        CCTM_ToneSeqResetForTest();
        const uint32_t before = SIG_GetType();
        uint32_t digit = 0, pause = 0;
        SIG_SetType(SIG_TYPE_FFSK);
        EXPECT_EQ(cctmtest::Type(&CCTM_SequenceTiming, "510 30 40").own, "{C03}\r-");
        CCTM_ToneSeqPeriodsForTest(&digit, &pause);
        EXPECT_EQ(digit, 30u);
        EXPECT_EQ(pause, 40u);
        EXPECT_EQ(cctmtest::Type(&CCTM_ToneSequence, "502 50 60 123").own, "{C03}\r-");

        SIG_SetType(SIG_TYPE_TONE_SEQUENCE);
        Dsp().ClearLog();
        EXPECT_EQ(cctmtest::Type(&CCTM_SequenceTiming, "510 25 45").own, "\r-");
        EXPECT_EQ(Sent(62), (std::vector<std::vector<uint16_t>>{{25, 45}}));
        SICCTM_Request low = Built(CCTM_TONESEQ_ID, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S);
        sidata_SetFirst(&low.params, 10);
        sidata_SetSecond(&low.params, 70);
        sidata_SetText(&low.params, "12", 2);
        EXPECT_EQ(Answer(&CCTM_ToneSequence, low), "{C02}\r-");
        CCTM_ToneSeqPeriodsForTest(&digit, &pause);
        EXPECT_EQ(digit, 10u);  // stored before the check
        EXPECT_EQ(pause, 70u);
        const cctmtest::Answer started = cctmtest::Type(&CCTM_ToneSequence, "502 50 60 1");
        EXPECT_EQ(started.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(started.final_part, 0);  // the player closes the exchange
        CCTM_ToneSeqResetForTest();

        EXPECT_EQ(cctmtest::Type(&CCTM_CodeSequence, "504 Rs-C").own, "\r-");
        SICCTM_Request bad = Built(175, sidata_FLAVOUR_STRING);
        uint32_t length = 0;
        sidata_SetString(&bad.params, "RQ-", &length);
        EXPECT_EQ(Answer(&CCTM_CodeSequence, bad), "{C02}\r-");
        SIG_SetType(before);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 370 switches path A's report.
TEST(CctmSibt, PathAReportSwitch) {
    const auto r = dsptest::OnDsp([] {
        EXPECT_EQ(cctmtest::Type(&CCTM_PathAReport, "370 1").own, "\r-");
        EXPECT_EQ(PERS_IsAudioPathAReportOn(), 1u);
        EXPECT_EQ(cctmtest::Type(&CCTM_PathAReport, "370 0").own, "\r-");
        EXPECT_EQ(PERS_IsAudioPathAReportOn(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 308 and 309 switch the codec's audio processing settings (SE, TH and ME
// change nothing; AF is the row's switches together) and write the codec's
// blocks; 346 and 347 set and undo the audio test switch.
TEST(CctmSibt, AudioSwitches) {
    const auto r = dsptest::OnDsp([] {
        IO_AudioResetForTest();
        IO_CodecEnterMode1();
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            uint8_t switches;  // afterwards
            size_t writes;     // block writes: one per switch set
        };
        const Row rows[] = {
            {&CCTM_AudioSwitchesA, "308 DE 1", IO_AUDIO_SWITCH_DE, 1},
            {&CCTM_AudioSwitchesA, "308 SE 1", IO_AUDIO_SWITCH_DE, 0},
            {&CCTM_AudioSwitchesA, "308 AF 1", IO_AUDIO_SWITCH_DE | IO_AUDIO_SWITCH_RH | IO_AUDIO_SWITCH_EX, 3},
            {&CCTM_AudioSwitchesA, "308 rh 0", IO_AUDIO_SWITCH_DE | IO_AUDIO_SWITCH_EX, 1},
            {&CCTM_AudioSwitchesB, "309 TH 1", IO_AUDIO_SWITCH_DE | IO_AUDIO_SWITCH_EX, 0},
            {&CCTM_AudioSwitchesB, "309 AF 1",
             IO_AUDIO_SWITCH_DE | IO_AUDIO_SWITCH_EX | IO_AUDIO_SWITCH_PE | IO_AUDIO_SWITCH_CO, 2},
            {&CCTM_AudioSwitchesB, "309 PE 0", IO_AUDIO_SWITCH_DE | IO_AUDIO_SWITCH_EX | IO_AUDIO_SWITCH_CO, 1},
            {&CCTM_AudioSwitchesA, "308 AF 0", IO_AUDIO_SWITCH_CO, 3},
        };
        for (const Row& row : rows) {
            Dsp().ClearLog();
            EXPECT_EQ(Type(row.handler, row.line), "\r-") << row.line;
            EXPECT_EQ(IO_AudioProcessingSwitches(), row.switches) << row.line;
            EXPECT_EQ(Sent(25).size(), row.writes) << row.line;
        }
        EXPECT_EQ(Type(&CCTM_AudioTestSwitchOn, "346"), "\r-");
        EXPECT_TRUE(IO_AudioTestSwitchIsOn());
        EXPECT_EQ(Type(&CCTM_AudioTestSwitchOff, "347"), "\r-");
        EXPECT_FALSE(IO_AudioTestSwitchIsOn());
        // Image bytes outside the switches' own are left alone.
        EXPECT_EQ(IO_AudioProcessingSwitches() & 0x80, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 357 arms a capture of 1..13 codes (its timer created on first use) and
// 0 stops it and deletes the timer; anything else is "{C02}".
TEST(CctmSibt, CodeCapture) {
    const auto r = drvtest::OnBoard([] {
        SIG_CodeCaptureResetForTest();
        EXPECT_EQ(Type(&CCTM_CodeCapture, "357 5"), "\r-");
        EXPECT_EQ(SIG_GetCodeCapture(), 5u);
        EXPECT_TRUE(SIG_CodeCaptureHasTimer());
        EXPECT_EQ(Type(&CCTM_CodeCapture, "357 13"), "\r-");
        EXPECT_EQ(SIG_GetCodeCapture(), 13u);
        EXPECT_EQ(Type(&CCTM_CodeCapture, "357 0"), "\r-");
        EXPECT_EQ(SIG_GetCodeCapture(), 0u);
        EXPECT_FALSE(SIG_CodeCaptureHasTimer());
        SICCTM_Request big = Built(118, sidata_FLAVOUR_INT_32S);
        sidata_AddInt32s(&big.params, 14);
        EXPECT_EQ(Answer(&CCTM_CodeCapture, big), "{C02}\r-");
        EXPECT_EQ(Answer(&CCTM_CodeCapture, Built(118, sidata_FLAVOUR_NONE)), "{C02}\r-");
        EXPECT_EQ(SIG_GetCodeCapture(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 366/367 run path B with the transmit-test routing only during a test
// transmission, 368/369 path A with the receive-test routing only outside
// one; 0 stops the path. A path whose audio client is not active is
// refused rather than started.
TEST(CctmSibt, AudioTestPaths) {
    const auto r = dsptest::OnDsp([] {
        IO_AudioResetForTest();
        CP_SetTxStateForTest(0);
        EXPECT_EQ(Type(&CCTM_PathBTest1, "366 1 1000 2 3 4"), "{C02}\r-");  // no test transmission
        EXPECT_EQ(Type(&CCTM_PathBTest1, "366 0"), "\r-");

        CP_SetTxStateForTest(1);
        EXPECT_EQ(Type(&CCTM_PathATest1, "368 1 1000 2 3"), "{C02}\r-");  // a test transmission runs
        // Path B's tone client not active: refused, the path left off.
        EXPECT_EQ(Type(&CCTM_PathBTest1, "366 1 1000 2 3 4"), "{C03}\r-");
        EXPECT_EQ(PERS_GetAudioPathBMode(), 0u);

        IO_AudioRequestClient(1);
        IO_AudioApplyTxOffClientRequests();
        Dsp().ClearLog();
        EXPECT_EQ(Type(&CCTM_PathBTest2, "367 1 1000 70000 3 4"), "\r-");
        EXPECT_EQ(IO_AudioTestRouting(), IO_TEST_ROUTING_B2);
        uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES];
        PERS_GetAudioPathBConfig(image);
        EXPECT_EQ(be::Get32(image), 1u);
        EXPECT_EQ(be::Get16(image + 4), 1000);
        EXPECT_EQ(be::Get16(image + 6), 70000 & 0xFFFF);  // cut to 16 bits
        EXPECT_EQ(be::Get16(image + 8), 3);
        EXPECT_EQ(be::Get16(image + 10), 4);
        EXPECT_EQ(Sent(50).size(), 1u);  // path B's tone started
        EXPECT_EQ(Type(&CCTM_PathBTest2, "367 0"), "\r-");
        EXPECT_EQ(PERS_GetAudioPathBMode(), 0u);
        EXPECT_EQ(Sent(52).size(), 1u);  // and stopped

        CP_SetTxStateForTest(0);
        IO_AudioRequestClient(0);
        IO_AudioApplyClientRequests();
        Dsp().ClearLog();
        EXPECT_EQ(Type(&CCTM_PathATest2, "369 1 1200 5 300"), "\r-");
        EXPECT_EQ(IO_AudioTestRouting() & (IO_TEST_ROUTING_A1 | IO_TEST_ROUTING_A2), IO_TEST_ROUTING_A2);
        uint8_t a[PERS_AUDIO_PATH_CONFIG_BYTES];
        PERS_GetAudioPathAConfig(a);
        EXPECT_EQ(be::Get32(a), 1u);
        EXPECT_EQ(be::Get32(a + 8), 1200u);
        EXPECT_EQ(be::Get16(a + 12), 5);
        EXPECT_EQ(a[14], 300 & 0xFF);  // cut to 8 bits
        EXPECT_FALSE(Sent(46).empty());  // path A's tone started
        EXPECT_EQ(Type(&CCTM_PathATest2, "369 0"), "\r-");
        EXPECT_EQ(IO_AudioTestRouting() & IO_TEST_ROUTING_A2, 0);
        EXPECT_EQ(PERS_GetAudioPathAMode(), 0u);
        for (const char* line : {"368 2", "368 0 1"}) {
            SICCTM_Request request;
            const uint32_t parsed = CONSOLE_ParseCommandLine(line, &request);
            if (parsed == 0) {
                EXPECT_EQ(Answer(&CCTM_PathATest1, request), "{C02}\r-") << line;
            }
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The reserved ids answer like the table's not-implemented answer; a
// foreign id is reported and answered all the same.
TEST(CctmSibt, ReservedIdsAnswerNotImplemented) {
    const auto r = drvtest::OnBoard([] {
        for (uint32_t id : {20u, 117u, 124u, 125u, 126u}) {
            SICCTM_Request request;
            std::memset(&request, 0, sizeof request);
            request.command = id;
            sidata_Init(&request.params, sidata_FLAVOUR_INT_32S);
            sidata_AddInt32s(&request.params, 7);
            EXPECT_EQ(Answer(&CCTM_Reserved, request), "Command Not Implemented; Parameters: 7 \r-") << id;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cctm_sibt_test
