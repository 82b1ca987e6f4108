// The analog signalling switchboard: where 0x1809 goes by signalling type
// (and kind 10 always to SIBT, with the channel's SIBT values), the send
// record's fields, the PERS tone module's call report 0x0C37, the stop and
// start steps on a channel change, the digit collector (with the limit held
// to the 13-digit store) and the fatal dispatches.
#include "signalling/ffsk/sig_switchboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_patterns.h"
#include "drivers/audio_paths.h"
#include "pers/pers_tone_module.h"
#include "system/util_standin_log.h"
#include "signalling/tx_recorder.h"
#include "signalling/tones/sig_sibt.h"
#include "signalling/tones/toneseq.h"
#include "drivers/driver_support.h"
#include "radio_hw/dsp_support.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace sig_switchboard_test {

namespace {

using drvtest::OnBoard;

std::string g_trace;
SIG_SendRecord g_record;
std::vector<std::vector<uint8_t>> g_deliveries;

void Record(const char* name, const OS_Message*) {
    g_trace += name;
    g_trace += ' ';
}

void Fresh() {
    SIG_SwitchboardResetForTest();
    TONESEQ_ResetForTest();
    txrec::Install();
    STANDIN_SetHook(Record);
    g_trace.clear();
    g_deliveries.clear();
}

void Done() {
    txrec::Remove();
    STANDIN_SetHook(nullptr);
}

// A 0x1809 request: value 77, tag 2, flags words at 12 and 32, kind.
void Send1809(uint32_t kind, uint32_t w12 = 2, uint32_t w32 = 0) {
    uint8_t m[40] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, SIG_MSG_SEND, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, 77);
    be::Put32(m + 12, w12);
    be::Put32(m + 16, kind);
    be::Put16(m + 20, 0x1234);
    be::Put32(m + 24, 0xA1A2A3A4);
    be::Put32(m + 28, 0xB1B2B3B4);
    be::Put32(m + 32, w32);
    be::Put32(m + 36, 0xC1C2C3C4);
    SIG_SendRequest(reinterpret_cast<OS_Message*>(m));
}

// (A tone-sequence channel's sends reach the real tone-sequence sender, which
// answers through the transmit control itself: see the tone-sequence tests.)
TEST(SigSwitchboard, SendGoesWhereTheTypeSays) {
    struct Case {
        uint32_t type;
        const char* trace;
        const char* tx;
    };
    const Case cases[] = {
        {SIG_TYPE_FFSK, "", "reject:0,77,2,0,0,0,1024 "},
        {SIG_TYPE_PERS_TONE, "", "reject:0,77,2,0,0,0,1024 "},
        // Kind 3 is a configured digit array: none without a configuration (0x80000).
        {SIG_TYPE_DTMF, "", "reject:0,77,2,3,0,0,524288 "},
        // Kind 3 is no data-packet send: the packet module refuses it (0x800).
        {SIG_TYPE_DATA_PACKET, "", "reject:0,77,2,14,0,0,2048 "},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            SIG_SetType(c.type);
            Send1809(3);
            EXPECT_EQ(g_trace, c.trace) << c.type;
            EXPECT_EQ(txrec::Take(), c.tx) << c.type;
            // Kind 10 is a SIBT send on every channel type.
            g_trace.clear();
            Send1809(SIG_SEND_KIND_SIBT, 1u << 22 | 1u << 23 | 2, 1u << 9);
            EXPECT_EQ(g_trace, "") << c.type;
            EXPECT_EQ(txrec::Take(), "request ") << c.type;
            const CP_TxRequestRecord& g_request = txrec::S().last;
            EXPECT_EQ(g_request.request_kind, 77u);
            EXPECT_EQ(g_request.record_type, 2u);
            EXPECT_EQ(g_request.activity_kind, 7u);
            EXPECT_EQ(g_request.key_flag, 1);
            EXPECT_EQ(g_request.report_tag, 1);
            EXPECT_EQ(g_request.route_flag, 0);
            Done();
        });
        EXPECT_FALSE(r.fatal) << c.type;
    }
}

TEST(SigSwitchboard, SendRecordFields) {
    const auto r = OnBoard([] {
        Fresh();
        SIG_SetExternalSender([](const SIG_SendRecord* rec) { g_record = *rec; });
        SIG_SetType(SIG_TYPE_EXTERNAL);
        // Word at 32: bytes a = 0x81, b = 0x42; bits 15, 13, 12 and 9..11 = 5.
        const uint32_t w32 = 0x8142u << 16 | 1u << 15 | 1u << 13 | 1u << 12 | 5u << 9;
        Send1809(4, 1u << 22 | 2, w32);
        EXPECT_EQ(g_record.kind, 4u);
        EXPECT_EQ(g_record.value, 77u);
        EXPECT_EQ(g_record.a, 0x81);
        EXPECT_EQ(g_record.b, 0x42);
        EXPECT_EQ(g_record.number, 0x1234);
        EXPECT_EQ(g_record.word1, 0xA1A2A3A4u);
        EXPECT_EQ(g_record.word2, 0xB1B2B3B4u);
        EXPECT_EQ(g_record.word3, 0xC1C2C3C4u);
        // 15 <- 15, 14 <- 13, 13 <- 14 (clear), 11 <- bit 22 of the word at 12, 10 <- 12, 7..9 <- 9..11.
        EXPECT_EQ(g_record.flags, 1u << 15 | 1u << 14 | 1u << 11 | 1u << 10 | 5u << 7);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

void EndSeen(uint32_t, uint32_t) {}

// A SIBT send (kind 10) takes its start delay (u16 at 16) and hang time
// (u16 at 18) from the channel's SIBT configuration: no start delay when
// the send asks for none (bit 14 of the word at 32), a hang time only in
// transmit mode 1 (bits 9..11 of the word at 32). The mode reaches the SIBT
// sender: mode 2 sends for 150 ms, the plain mode for the configured
// duration (0 here, so it ends at once).
TEST(SigSwitchboard, SibtSendTakesTheChannelsSibtConfiguration) {
    struct Case {
        uint32_t mode;
        bool no_delay;
        uint16_t start_delay, hang_time;
    };
    const Case cases[] = {
        {1, false, 300, 500},
        {1, true, 0, 500},
        {0, false, 300, 0},
        {2, false, 300, 0},
        {2, true, 0, 0},
    };
    // With the DSP running: the SIBT sender's record goes out to it.
    const auto r = dsptest::OnDsp([&] {
        Fresh();
        SIG_SibtResetForTest();
        uint8_t config[SIG_SIBT_CONFIG_BYTES] = {1};
        be::Put16(config + 16, 300);
        be::Put16(config + 18, 500);
        SIG_SetSibtConfig(config);
        SIG_SetType(SIG_TYPE_FFSK);
        for (const Case& c : cases) {
            Send1809(SIG_SEND_KIND_SIBT, 2, c.mode << 9 | (c.no_delay ? 1u << 14 : 0));
            EXPECT_EQ(txrec::Take(), "request ") << c.mode;
            const CP_TxRequestRecord& req = txrec::S().last;
            EXPECT_EQ(req.start_delay, c.start_delay) << c.mode << c.no_delay;
            EXPECT_EQ(req.hang_time, c.hang_time) << c.mode << c.no_delay;
            SIG_SibtPrepareTx(EndSeen, 0, 0);
            EXPECT_EQ(SIG_SibtStartTx(), c.mode == 2) << c.mode;
            SIG_SibtEndTx();
        }
        Done();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The PERS tone module's event, forwarded as 0x0C37 while a channel entry
// is current: the report kind at 20 follows the event.
TEST(SigSwitchboard, PersToneEventForwardsTheCallReport) {
    struct Case {
        uint32_t a;
        uint8_t kind;
    };
    const Case cases[] = {{1, 2}, {2, 3}, {0, 1}, {7, 1}};
    const auto r = OnBoard([&] {
        Fresh();
        std::vector<std::vector<uint8_t>> sent;
        auto take = [&] {
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                const auto* b = reinterpret_cast<const uint8_t*>(m);
                sent.emplace_back(b, b + m->length);
            });
        };
        SIG_OnPersToneEvent(1);  // no current entry: nothing
        take();
        EXPECT_TRUE(sent.empty());
        SIG_SetCurrentEntry(1, 0x0123);
        const uint32_t channel = CP_GetActiveChannel();
        for (const Case& c : cases) {
            sent.clear();
            SIG_OnPersToneEvent(c.a);
            take();
            ASSERT_EQ(sent.size(), 1u) << c.a;
            const std::vector<uint8_t>& m = sent[0];
            ASSERT_EQ(m.size(), 72u);
            const auto* h = reinterpret_cast<const OS_Message*>(m.data());
            EXPECT_EQ(h->length, 72u);
            EXPECT_EQ(h->number, SIG_MSG_PERS_TONE_EVENT);
            std::vector<uint8_t> want(72, 0);
            be::Put32(&want[8], channel);
            be::Put16(&want[12], 0x0123);
            want[19] = 2;
            want[23] = c.kind;
            want[71] = 1;
            for (size_t i = 8; i < 72; ++i) EXPECT_EQ(m[i], want[i]) << "a " << c.a << " byte " << i;
        }
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

uint32_t DecoderIndex() {
    TONESEQ_DecoderInfo i{};
    TONESEQ_GetDecoderInfoForTest(&i);
    return i.index;
}

// The tone-sequence module is opened once (a second open would stop the
// radio) and closed when the channel leaves it; a change between two
// tone-sequence channels starts the decoder afresh on the new entry.
TEST(SigSwitchboard, ChannelChangesStopAndStartTheModules) {
    const auto r = OnBoard([] {
        Fresh();
        SIG_SetCurrentEntry(1, 5);
        struct Step {
            uint32_t type;
            bool tone_callbacks;  // the type-3 module holds the switchboard's callbacks
            enum { kNotLooked, kFresh, kClosed } decoder;
        };
        const Step steps[] = {
            {1, false, Step::kFresh},
            // 1 to 1: the module stays open, the digit held before the change is dropped.
            {1, false, Step::kFresh},
            {2, false, Step::kClosed},  // the DTMF sender's record B is taken
            {2, false, Step::kNotLooked},
            {3, true, Step::kNotLooked},
            {4, false, Step::kNotLooked},
            {0, false, Step::kNotLooked},  // the data-packet module's stop does nothing
            {7, false, Step::kNotLooked},
            {1, false, Step::kFresh},  // opened again after the close
        };
        PERS_ToneModuleResetForTest();
        uint16_t digit = 1;  // a new digit each time: a repeated one would not advance
        for (const Step& s : steps) {
            g_trace.clear();
            SIG_SetType(s.type);
            SIG_StopPreviousModule();
            SIG_StartCurrentModule(0);
            EXPECT_EQ(g_trace, "") << s.type;
            const PERS_ToneModuleState* tone = PERS_ToneModuleGetState();
            EXPECT_EQ(tone->event == SIG_OnPersToneEvent, s.tone_callbacks) << s.type;
            EXPECT_EQ(tone->audio_check == PERS_IsAudioPathAIdleOrOne, s.tone_callbacks) << s.type;
            EXPECT_EQ(tone->scan_hold == SIG_ScanHold, s.tone_callbacks) << s.type;
            EXPECT_EQ(CP_GetPatternRecord(CP_PATTERN_B) != nullptr, s.type == SIG_TYPE_DTMF) << s.type;
            if (s.decoder == Step::kNotLooked) continue;
            const uint32_t before = DecoderIndex();
            TONESEQ_OnDigit(digit++);
            if (s.decoder == Step::kFresh) {
                EXPECT_EQ(before, 0u) << s.type;
                EXPECT_EQ(DecoderIndex(), 1u) << s.type;
            } else {
                EXPECT_EQ(DecoderIndex(), before) << s.type;  // a closed decoder ignores digits
            }
        }
        uint16_t entry = 0;
        EXPECT_EQ(SIG_GetCurrentEntry(&entry), 1);
        EXPECT_EQ(entry, 5);
        SIG_SetCurrentEntry(0, 5);
        EXPECT_EQ(SIG_GetCurrentEntry(&entry), 0);
        EXPECT_EQ(entry, SIG_ENTRY_NONE);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

void Hook(const SIG_DigitDelivery* d) { g_deliveries.emplace_back(d->digits, d->digits + d->count); }

// Lets virtual time run past the collector's timer and serves its call.
void RunTimer() {
    OS_SleepMs(50);
    drvtest::RunCalls(OS_TASK_CP);
}

TEST(SigSwitchboard, DigitCollector) {
    const auto r = OnBoard([] {
        Fresh();
        SYSERR_ResetForTest();
        SIG_SetDigitHook(Hook);
        SIG_SetDigitLimit(3);
        for (uint8_t d : {1, 2, 3}) SIG_OnDecodedDigit(d);
        EXPECT_TRUE(g_deliveries.empty());
        SIG_OnDecodedDigit(4);  // past the limit: delivered with it
        ASSERT_EQ(g_deliveries.size(), 1u);
        EXPECT_EQ(g_deliveries[0], (std::vector<uint8_t>{1, 2, 3, 4}));

        for (uint8_t d : {5, 6, 7}) SIG_OnDecodedDigit(d);
        RunTimer();  // no fourth digit: the timer delivers
        ASSERT_EQ(g_deliveries.size(), 2u);
        EXPECT_EQ(g_deliveries[1], (std::vector<uint8_t>{5, 6, 7}));
        EXPECT_FALSE(drvtest::Reported(134));  // the expiry's call-message is well formed
        RunTimer();
        EXPECT_EQ(g_deliveries.size(), 2u);

        SIG_OnDecodedDigit(8);
        SIG_OnDigitEnd();  // the end of the sequence appends the end code
        ASSERT_EQ(g_deliveries.size(), 3u);
        EXPECT_EQ(g_deliveries[2], (std::vector<uint8_t>{8, SIG_DIGIT_END}));

        SIG_SetDigitLimit(0);  // off: digits are ignored
        SIG_OnDecodedDigit(9);
        SIG_OnDigitEnd();
        RunTimer();
        EXPECT_EQ(g_deliveries.size(), 3u);
        SIG_SetDigitHook(nullptr);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

// A limit above what the store holds: the digits go out once 13 are held,
// and an end code after 12 still fits.
TEST(SigSwitchboard, DigitLimitAboveTheStoreDeliversAtThirteen) {
    const auto r = OnBoard([] {
        Fresh();
        SIG_SetDigitHook(Hook);
        SIG_SetDigitLimit(20);
        for (uint8_t d = 1; d <= 12; ++d) SIG_OnDecodedDigit(d);
        EXPECT_TRUE(g_deliveries.empty());
        SIG_OnDecodedDigit(13);
        ASSERT_EQ(g_deliveries.size(), 1u);
        EXPECT_EQ(g_deliveries[0].size(), 13u);
        EXPECT_EQ(g_deliveries[0].back(), 13);

        for (uint8_t d = 1; d <= 12; ++d) SIG_OnDecodedDigit(d);
        SIG_OnDigitEnd();
        ASSERT_EQ(g_deliveries.size(), 2u);
        EXPECT_EQ(g_deliveries[1].size(), 13u);
        EXPECT_EQ(g_deliveries[1].back(), SIG_DIGIT_END);
        SIG_SetDigitLimit(0);
        SIG_SetDigitHook(nullptr);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SigSwitchboard, FatalDispatches) {
    struct Case {
        const char* what;
        void (*run)();
    };
    const Case cases[] = {
        {"send without signalling", [] { Send1809(3); }},
        {"external type without a sender",
         [] {
             SIG_SetType(SIG_TYPE_EXTERNAL);
             Send1809(3);
         }},
        {"type 5",
         [] {
             SIG_SetType(SIG_TYPE_INVALID);
             SIG_CheckType();
         }},
        {"tone sequences without an entry",
         [] {
             SIG_SetType(SIG_TYPE_TONE_SEQUENCE);
             SIG_StartCurrentModule(0);
         }},
        {"type above 7",
         [] {
             SIG_SetType(9);
             SIG_RequestSignallingAudio();
         }},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            c.run();
            Done();
        });
        EXPECT_TRUE(r.fatal) << c.what;
    }
}

TEST(SigSwitchboard, MonitorForcedOnOnce) {
    const auto r = OnBoard([] {
        Fresh();
        std::vector<uint16_t> events;
        SIG_MonitorOn();  // no current entry: nothing
        SIG_MonitorForceOn();
        SIG_MonitorForceOn();
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { events.push_back(m->number); });
        EXPECT_EQ(events, std::vector<uint16_t>{SIG_EVT_MONITOR_ON});
        EXPECT_EQ(SIG_GetMonitorFlag(), 1);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

// The posted form runs in the "CP task" as a call-message without payload
// (a payload of size 0 is a malformed call-message, error 134).
TEST(SigSwitchboard, PostedMonitorRequestIsAWellFormedCall) {
    const auto r = OnBoard([] {
        Fresh();
        SYSERR_ResetForTest();
        SIG_PostMonitorForceOn();
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_FALSE(drvtest::Reported(134));
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sig_switchboard_test
