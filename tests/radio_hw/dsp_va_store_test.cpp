// The voice annunciation store against the DSP model: refusals, reading in
// windows, programming in blocks, and the over-recording machine.
#include <gtest/gtest.h>

#include "dsp_support.h"

namespace dsp_va_store_test {

using namespace dsptest;

namespace {

// Results in the order the store reported them. Collect receives nothing but the result pointer,
// so the list has to live at file scope, and each test that checks it must clear it first.
std::vector<uint32_t> g_results;
void Collect(const uint32_t* result) { g_results.push_back(*result); }

// The store's DSP: 4 slots, free; status reports as the script says.
void Store(uint16_t slots = 4) {
    g_results.clear();
    Dsp().SetReply(136, {.value = {0, static_cast<uint8_t>(slots)}});
}

// Reads item i as one big-endian word, so bytes {0, 4} give 4. Item 0 of request 134 is the
// command on which the scripts below branch. The item must hold at least two bytes.
uint16_t Arg(const plat::DspModel::Request& q, unsigned i) {
    return static_cast<uint16_t>(q.items.at(i).bytes.at(0) << 8 | q.items[i].bytes[1]);
}

// Each round first sleeps one tick so that the link can deliver, then runs the calls this queued
// for the CP task. A request sent by such a call is answered in a later round at the earliest,
// hence several rounds.
void Pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        Settle(1);
        RunCalls(OS_TASK_CP);
    }
}

TEST(VaStore, PlayRefusalsAndResult) {
    const Result r = OnDsp([] {
        Store();
        Dsp().OnRequest(134, [](plat::DspModel& dsp, const plat::DspModel::Request& q) {
            // Only command 0 gets a status. The busy checks below run before Pump, while the play
            // still owns the store.
            if (Arg(q, 0) == 0) dsp.SendMessage(81, Be({0, 0}), 20000);
        });
        // Four slots are numbered 0 to 3, so 4 is the first invalid one. The refusal leaves the
        // store free for the next call.
        EXPECT_EQ(IOAPAS_VA_PlaySlot(4, Collect), IOAPAS_VA_ERROR_INVALID_SLOT_NUM);
        EXPECT_EQ(IOAPAS_VA_PlaySlot(1, Collect), IOAPAS_VA_SUCCESS);
        EXPECT_EQ(IOAPAS_VA_PlaySlot(2, Collect), IOAPAS_VA_ERROR_BUSY);
        EXPECT_EQ(IOAPAS_VA_CheckSlot(2, Collect), IOAPAS_VA_ERROR_BUSY);
        Pump();
        // Exactly one result: the refused calls must not reach Collect.
        EXPECT_EQ(g_results, (std::vector<uint32_t>{IOAPAS_VA_CB_PLAYED}));
        EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
        // Without an answer the guard ends it.
        Dsp().OnRequest(134, [](plat::DspModel&, const plat::DspModel::Request&) {});
        EXPECT_EQ(IOAPAS_VA_CheckSlot(0, Collect), IOAPAS_VA_SUCCESS);
        // 110 one-tick rounds are about 1.1 s, enough for the guard to expire. The played result
        // is still in the list, so only the last entry is checked.
        Pump(110);
        EXPECT_EQ(g_results.back(), IOAPAS_VA_CB_TIMEOUT);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(VaStore, NoSlotsRefusesTransactions) {
    const Result r = OnDsp([] {
        Store(0);
        EXPECT_EQ(IOAPAS_VA_StartRead(Collect), IOAPAS_VA_ERROR_NO_STORAGE_AVAILABLE);
        // A store without slots counts as not free, although no transaction was started.
        EXPECT_FALSE(IOAPAS_VA_IsFree());
    });
    EXPECT_FALSE(r.fatal);
}

// A 3000-byte slot in 1024-byte windows: the next window is asked for only
// once the reader has left at most 1024 bytes in the ring.
TEST(VaStore, ReadInWindows) {
    // Static, so that the lambdas can use them without captures; they are reset below because
    // statics keep their values if the test is repeated.
    static uint32_t sent;
    static std::vector<uint32_t> held_at_ask;
    sent = 0;
    held_at_ask.clear();
    const Result r = OnDsp([] {
        Store();
        Dsp().OnRequest(134, [](plat::DspModel& dsp, const plat::DspModel::Request& q) {
            const uint16_t cmd = Arg(q, 0);
            // Command 4 opens the read and brings the first window; command 5 asks for each
            // further one.
            if (cmd != 4 && cmd != 5) return;
            if (cmd == 5) {
                uint32_t count = 0;
                IOAPAS_VA_GetReadCount(2, &count);
                held_at_ask.push_back(count);
            }
            // 3000 bytes go out as windows of 1024, 1024 and 952. Each takes nine frames, the last
            // of 80, 80 and 8 bytes; these counts are even, as the rule for message 82 demands.
            const uint32_t window = std::min<uint32_t>(1024, 3000 - sent);
            for (uint32_t at = 0; at < window; at += 118) {  // the most a frame carries
                const uint32_t n = std::min<uint32_t>(118, window - at);
                std::vector<uint8_t> payload = Be({static_cast<uint16_t>(n)});
                // Each byte is its position in the slot modulo 256, so a lost, repeated or swapped
                // frame shows in the comparison below.
                for (uint32_t i = 0; i < n; ++i) payload.push_back(static_cast<uint8_t>(sent + at + i));
                dsp.SendMessage(82, payload, 100);
            }
            sent += window;
            // The larger delay places the closing status behind the data frames.
            if (sent == 3000) dsp.SendMessage(81, Be({6, 0}), 200);
        });
        ASSERT_EQ(IOAPAS_VA_OpenSlotRead(2, Collect), IOAPAS_VA_SUCCESS);
        Pump();
        std::vector<uint8_t> got;
        // From 2048 held bytes, reads of 700 leave 1348, still above the limit, then 648, which
        // allows the next request. The bound of 40 rounds ends the loop if data stops coming.
        for (int round = 0; round < 40 && got.size() < 3000; ++round) {
            uint8_t buffer[700];
            const uint16_t n = IOAPAS_VA_ReadData(2, buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + n);
            Pump(2);
        }
        ASSERT_EQ(got.size(), 3000u);
        for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i)) << i;
        EXPECT_EQ(held_at_ask.size(), 2u);
        for (uint32_t h : held_at_ask) EXPECT_LE(h, 1024u);
        EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);  // the machine went back to idle
    });
    EXPECT_FALSE(r.fatal);
}

// A reader that has taken nothing yet: a ring holding exactly one window
// (1024 bytes) still asks for the next one at once.
TEST(VaStore, FullWindowHeldAsksForTheNext) {
    static uint32_t sent;
    static std::vector<uint32_t> held_at_ask;
    sent = 0;
    held_at_ask.clear();
    const Result r = OnDsp([] {
        Store();
        Dsp().OnRequest(134, [](plat::DspModel& dsp, const plat::DspModel::Request& q) {
            const uint16_t cmd = Arg(q, 0);
            if (cmd != 4 && cmd != 5) return;
            if (cmd == 5) {
                uint32_t count = 0;
                IOAPAS_VA_GetReadCount(1, &count);
                held_at_ask.push_back(count);
            }
            // 2000 bytes make windows of 1024 and 976. A third request would send nothing but
            // would still be recorded in held_at_ask.
            const uint32_t window = std::min<uint32_t>(1024, 2000 - sent);
            for (uint32_t at = 0; at < window; at += 118) {
                const uint32_t n = std::min<uint32_t>(118, window - at);
                std::vector<uint8_t> payload = Be({static_cast<uint16_t>(n)});
                payload.resize(2 + n, 0x5A);
                dsp.SendMessage(82, payload, 100);
            }
            sent += window;
        });
        ASSERT_EQ(IOAPAS_VA_OpenSlotRead(1, Collect), IOAPAS_VA_SUCCESS);
        Pump(20);
        // One request, made at exactly 1024 held bytes, shows that the limit is inclusive. With
        // 2000 held, no other follows in the remaining rounds.
        EXPECT_EQ(held_at_ask, (std::vector<uint32_t>{1024}));
        uint32_t held = 0;
        IOAPAS_VA_GetReadCount(1, &held);
        EXPECT_EQ(held, 2000u);
    });
    EXPECT_FALSE(r.fatal);
}

// The DSP's failure statuses while a slot is read: status 2 with value 2 is
// the DSP refusing the read (11), any other status 1 or 2 is unexpected (14).
TEST(VaStore, ReadFailureStatuses) {
    struct Case {
        uint16_t code, value;
        uint32_t result;
    };
    for (const Case& c : {Case{2, 2, IOAPAS_VA_CB_READ_REFUSED}, Case{2, 1, IOAPAS_VA_CB_UNEXPECTED},
                          Case{1, 2, IOAPAS_VA_CB_UNEXPECTED}}) {
        static Case now;
        now = c;
        const Result r = OnDsp([] {
            Store();
            Dsp().OnRequest(134, [](plat::DspModel& dsp, const plat::DspModel::Request& q) {
                // The status comes in place of data, right after the open command.
                if (Arg(q, 0) == 4) dsp.SendMessage(81, Be({now.code, now.value}), 100);
            });
            ASSERT_EQ(IOAPAS_VA_OpenSlotRead(1, Collect), IOAPAS_VA_SUCCESS);
            Pump(5);
            EXPECT_EQ(g_results, (std::vector<uint32_t>{now.result})) << now.code << "/" << now.value;
            EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
        });
        EXPECT_FALSE(r.fatal);
    }
}

// Lists the block sizes sent in log order, so a test can check both the splitting and that the end
// command comes last.
std::vector<uint32_t> Pieces() {
    std::vector<uint32_t> v;
    for (const auto& q : Dsp().requests()) {
        if (q.id == 135) v.push_back(q.items.at(1).size);
        if (q.id == 134 && Arg(q, 0) == 2) v.push_back(0);  // the end command
    }
    return v;
}

TEST(VaStore, Programming) {
    struct Case {
        uint32_t length;
        std::vector<uint32_t> pieces;  // 0 = the end command
    };
    // Data is cut at 256 bytes, and each 256 goes out as 86 + 86 + 84. So 300 leaves a piece of
    // 44, while the odd length 45 is padded to 46.
    const std::vector<Case> cases = {{300, {86, 86, 84, 44, 0}}, {45, {46, 0}}};
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            g_results.clear();
            Dsp().ScriptStore(4, 3000);
            std::vector<uint8_t> data(c.length, 0x5A);
            ASSERT_EQ(IOAPAS_VA_BeginSlotWrite(3, data.data(), c.length, Collect), IOAPAS_VA_SUCCESS);
            Pump();
            EXPECT_EQ(IOAPAS_VA_EndSlotWrite(3), IOAPAS_VA_SUCCESS);
            Pump();
            EXPECT_EQ(Pieces(), c.pieces) << c.length;
            EXPECT_EQ(g_results, (std::vector<uint32_t>{IOAPAS_VA_CB_PROGRAMMED})) << c.length;
            if (c.length == 45) {
                const auto& log = Dsp().requests();
                for (const auto& q : log) {
                    if (q.id == 135) {
                        // The data is all 0x5A, so a final 0xFF can only be the padding byte.
                        EXPECT_EQ(q.items[1].bytes.back(), 0xFF);
                    }
                }
            }
            EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
        });
        EXPECT_FALSE(r.fatal) << c.length;
    }
}

// More data and the end of data written before the DSP has confirmed the
// begin command: nothing is lost, the end command follows the last bytes
// and the store is released.
TEST(VaStore, EndBeforeTheBeginIsConfirmed) {
    const Result r = OnDsp([] {
        g_results.clear();
        Dsp().ScriptStore(4, 3000);
        std::vector<uint8_t> data(300, 0x5A);
        ASSERT_EQ(IOAPAS_VA_BeginSlotWrite(3, data.data(), 300, Collect), IOAPAS_VA_SUCCESS);
        // No Pump since the begin, so its confirmation has not been handled yet; the 50 bytes must
        // still be taken in full.
        EXPECT_EQ(IOAPAS_VA_WriteData(3, data.data(), 50), 50u);
        EXPECT_EQ(IOAPAS_VA_EndSlotWrite(3), IOAPAS_VA_SUCCESS);
        Pump(6);
        // 300 + 50 bytes are sent as one stream: 86 + 86 + 84 fill the first 256, and the
        // remaining 94 go as 86 + 8.
        EXPECT_EQ(Pieces(), (std::vector<uint32_t>{86, 86, 84, 86, 8, 0}));
        EXPECT_EQ(g_results, (std::vector<uint32_t>{IOAPAS_VA_CB_PROGRAMMED}));
        EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(VaStore, ProgrammingRefusedAndOverrun) {
    const Result r = OnDsp([] {
        Store();
        Dsp().OnRequest(134, [](plat::DspModel& dsp, const plat::DspModel::Request& q) {
            if (Arg(q, 0) == 1) dsp.SendMessage(81, Be({9, 0}), 100);
        });
        std::vector<uint8_t> data(2000, 1);
        // Too much data is refused by the call itself, without a callback and without taking the
        // store. The 10 bytes below are accepted, and the DSP's refusal then arrives through
        // Collect.
        EXPECT_EQ(IOAPAS_VA_BeginSlotWrite(0, data.data(), 2000, Collect), IOAPAS_VA_ERROR_DATA_OVER_RUN);
        EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
        EXPECT_EQ(IOAPAS_VA_BeginSlotWrite(0, data.data(), 10, Collect), IOAPAS_VA_SUCCESS);
        Pump();
        EXPECT_EQ(g_results, (std::vector<uint32_t>{IOAPAS_VA_CB_PROGRAM_REFUSED}));
        EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(OverRecord, PlayNeedsAvailabilityAndInvalidEventsAreReported) {
    const Result r = OnDsp([] {
        DSP_OverRecordStart();
        EXPECT_EQ(DSP_OverRecordSupported(), 1u);
        EXPECT_EQ(DSP_OverRecordTimeAvailable(), 0u);
        DSP_OverRecordPlay();
        Pump(1);
        EXPECT_EQ(DSP_OverRecordState(), 0u);  // message 102 said 0
        Dsp().SetReply(102, {.value = {0, 2}});
        // The reply word 2 comes back as 100, so the value is scaled, not passed through.
        EXPECT_EQ(DSP_OverRecordTimeAvailable(), 100u);
        DSP_OverRecordPlay();
        // Only the queued calls run here, without a sleep, so the state is seen before the DSP
        // reports anything.
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(DSP_OverRecordState(), 3u);  // starting play
        Dsp().SendMessage(83, Be({0}));
        Pump(1);
        EXPECT_EQ(DSP_OverRecordState(), 4u);  // playing
        Dsp().SendMessage(83, Be({0}));        // invalid while playing
        Pump(1);
        EXPECT_TRUE(Reported(213));
        DSP_OverRecordStop();
        // Several rounds, as the stop must be handled before its time-out can run out.
        Pump(3);
        EXPECT_EQ(DSP_OverRecordState(), 0u);  // stopping, then the 10 ms time-out
        int32_t a = -1, b = -1;
        // Two holders share one recording: releasing the first leaves state 2, and only the second
        // release returns the machine to 0.
        DSP_OverRecordAcquire(&a);
        DSP_OverRecordAcquire(&b);
        Pump(1);
        EXPECT_EQ(DSP_OverRecordState(), 2u);  // recording
        DSP_OverRecordRelease(&a);
        Pump(1);
        EXPECT_EQ(DSP_OverRecordState(), 2u);
        DSP_OverRecordRelease(&b);
        Pump(1);
        EXPECT_EQ(DSP_OverRecordState(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dsp_va_store_test
