// The voice-annunciation store test (typed 517 T) against the DSP model's
// annunciation store: the pattern is written to slot 63, read back and
// compared block by block; a damaged byte in the store is reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/cctm_record.h"
#include "radio_hw/dsp_va_store.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/radio_hw/dsp_support.h"

namespace cctm_record_test {

namespace {

using dsptest::Dsp;

constexpr uint32_t kDamagedAt = 120;  // in the third 50-byte block

// Takes one message of the "PERS task": a call-message (a store event) is
// run, a reply rendered into texts unless empty.
void TakeOnePersMessage(std::vector<std::string>* texts) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    OS_MessageBlock* b = OS_QueueTake(q);
    if (b == nullptr) return;
    auto* msg = reinterpret_cast<OS_Message*>(b + 1);
    if (msg->number == OS_MSG_CALL) {
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
        fn(call->payload.get());
        OS_MsgDone(q, call->function);
        return;
    }
    if (msg->number == SICCTM_MSG_REPLY) {
        const std::string text = cctmtest::Render(reinterpret_cast<SICCTM_Reply*>(msg)->body);
        if (!text.empty()) texts->push_back(text);
    }
    OS_MsgDone(q, msg->number);
}

// Starts "517 T" and runs the store ("CP task") and the test's events
// ("PERS task", one a tick, so the DSP's answers come between them) until
// the test ends (a final reply) or reports its success; the texts it wrote.
// Here the tasks do not preempt each other, so the replay of the slot after
// the read-back finds the reader still owning the store and ends the test
// with that refusal; on the radio the "CP task" ends the read first.
std::vector<std::string> RunStoreTest(bool damage) {
    Dsp().ScriptStore(64, 1000);
    const cctmtest::Answer own = cctmtest::Type(&CCTM_VoiceStore, "517 T");
    EXPECT_EQ(own.status, SICCTM_STATUS_REPLY);
    EXPECT_EQ(own.final_part, 0) << "answered when the test ends";
    std::vector<std::string> texts;
    bool damaged = false;
    for (int round = 0; round < 3000; ++round) {
        drvtest::RunCalls(OS_TASK_CP);
        TakeOnePersMessage(&texts);
        if (!texts.empty() && (texts.back() == "Test Command Successful\r" || texts.back().back() == '-')) break;
        std::vector<uint8_t>* slot = Dsp().StoredSlot(CCTM_VA_TEST_SLOT);
        if (damage && !damaged && slot != nullptr) {
            (*slot)[kDamagedAt] ^= 0xFF;
            damaged = true;
        }
        dsptest::Settle(1);
    }
    return texts;
}

TEST(CctmVoiceStore, PatternWrittenToSlot63IsReadBackAndCompared) {
    for (bool damage : {false, true}) {
        const dsptest::Result r = dsptest::OnDsp([damage] {
            std::vector<std::string> texts = RunStoreTest(damage);
            ASSERT_FALSE(texts.empty());
            texts.pop_back();  // the end (see above)
            std::vector<std::string> expected;
            if (damage) expected.push_back("Read slot failed - Compare Error\r");
            EXPECT_EQ(texts, expected) << damage;
            EXPECT_EQ(Dsp().CountRequests(134), 4u) << "play, program, end, read";
            const std::vector<uint8_t>* slot = Dsp().StoredSlot(CCTM_VA_TEST_SLOT);
            ASSERT_NE(slot, nullptr);
            ASSERT_EQ(slot->size(), CCTM_VA_PATTERN_BYTES);
            for (uint32_t i = 0; i < CCTM_VA_PATTERN_BYTES; ++i) {
                const uint8_t want = CCTM_VoicePatternByte(i) ^ (damage && i == kDamagedAt ? 0xFF : 0);
                ASSERT_EQ((*slot)[i], want) << i;
            }
        });
        EXPECT_FALSE(r.fatal) << damage << " " << r.code;
    }
}

// The store test as on the radio: the "CP task" (priority 12) and the
// "PERS task" (priority 16) on threads of their own, so a call posted to the
// "CP task" runs before the "PERS task" goes on. The read-back's end then
// frees the store before the slot is played again, the pattern is
// programmed, its end checks the slot and the test ends with the check's
// answer (the events before the check would otherwise start a fresh round).
std::vector<std::string> g_texts;
bool g_final;
bool g_damage;  // a byte of the slot is to be damaged once it is written

void CpLoop(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        }
        OS_FreeMessage(q, m);
    }
}

void PersLoop(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        std::vector<uint8_t>* slot = Dsp().StoredSlot(CCTM_VA_TEST_SLOT);
        if (g_damage && slot != nullptr && slot->size() == CCTM_VA_PATTERN_BYTES) {
            (*slot)[kDamagedAt] ^= 0xFF;
            g_damage = false;
        }
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else if (m->number == SICCTM_MSG_REPLY) {
            const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
            const std::string text = cctmtest::Render(body);
            if (!text.empty()) g_texts.push_back(text);
            if (body.final_part != 0) g_final = true;
        }
        OS_FreeMessage(q, m);
    }
}

// A byte damaged in the store once the slot is written is reported by the
// read-back; the test still goes on to program and check the slot.
TEST(CctmVoiceStore, OnTaskThreadsTheTestProgramsTheSlotItReadBack) {
    for (bool damage : {false, true}) {
        const dsptest::Result r = dsptest::OnDsp([damage] {
            g_texts.clear();
            g_final = false;
            g_damage = damage;
            Dsp().ScriptStore(64, 1000);
            mpttest::StartTaskThread(&CpLoop, OS_TASK_CP, 1, 12);
            mpttest::StartTaskThread(&PersLoop, OS_TASK_PERS, 2, 16);
            const cctmtest::Answer own = cctmtest::Type(&CCTM_VoiceStore, "517 T");
            EXPECT_EQ(own.status, SICCTM_STATUS_REPLY);
            EXPECT_EQ(own.final_part, 0);
            for (int round = 0; round < 3000 && !g_final; ++round) dsptest::Settle(1);
            EXPECT_TRUE(g_final) << "the test ended";
            std::vector<std::string> expected;
            if (damage) expected.push_back("Read slot failed - Compare Error\r");
            for (const char* t : {"Test Command Successful\r", "Slot verification passed\r", "\r-"}) expected.push_back(t);
            EXPECT_EQ(g_texts, expected) << damage;
            EXPECT_EQ(Dsp().CountRequests(134), 7u) << "read mode, play, program, read, play, program mode, check";
            const std::vector<uint8_t>* slot = Dsp().StoredSlot(CCTM_VA_TEST_SLOT);
            ASSERT_NE(slot, nullptr);
            ASSERT_EQ(slot->size(), CCTM_VA_PATTERN_BYTES);
            for (uint32_t i = 0; i < CCTM_VA_PATTERN_BYTES; ++i) {
                const uint8_t want = CCTM_VoicePatternByte(i) ^ (damage && i == kDamagedAt ? 0xFF : 0);
                ASSERT_EQ((*slot)[i], want) << i;
            }
        });
        EXPECT_FALSE(r.fatal) << damage << " " << r.code;
    }
}

}  // namespace

}  // namespace cctm_record_test
