// The voice-annunciation store test (typed 517 T) against the DSP model's
// annunciation store: the pattern is written to slot 63, read back and
// compared block by block; a damaged byte in the store is reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/cctm_record.h"
#include "radio_hw/dsp_va_store.h"
#include "tests/maintenance/cctm_test_support.h"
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

}  // namespace

}  // namespace cctm_record_test
