// The audio controller against the DSP model and the audio client arbitration.
#include <gtest/gtest.h>

#include <algorithm>

#include "dsp_support.h"

namespace dsp_audioctl_test {

using namespace dsptest;

namespace {

// One outcome with the time it arrived. The tests queue records, let ticks pass with Pump and then
// judge the controller by two lists of these: g_done takes the status each record's callback
// delivers, and g_notices takes the on/off value from the notify hook, kept in the same status
// field. Time is in plat::Now() counts, so entries of both lists can be subtracted from each
// other.
struct Done {
    uint32_t status;
    uint64_t time;
};
// Completed and Notice are handed over as plain functions without a context argument, so their
// results go to file-wide lists. Start empties both.
std::vector<Done> g_done;
std::vector<Done> g_notices;
void Completed(const uint32_t* status) { g_done.push_back({*status, plat::Now()}); }
void Notice(uint32_t on) { g_notices.push_back({on, plat::Now()}); }

// Fields not given stay zero through the value initialisation. Every record carries the Completed
// callback, so g_done shows one entry for each record that ended, in the order they ended.
DSP_AudioFeatureRecord Record(uint32_t kind, uint32_t param, uint32_t hold_ms = 0, uint8_t short_release = 0) {
    DSP_AudioFeatureRecord r{};
    r.kind = kind;
    r.callback = Completed;
    r.param = param;
    r.hold_ms = hold_ms;
    r.short_release = short_release;
    return r;
}

// Calls posted for the CP task run only when RunCalls takes them, so each 10 ms tick is preceded
// by a round of calls. The round after the loop handles what the last tick posted; without it a
// test would look one step too early.
void Pump(int ticks) {
    for (int i = 0; i < ticks; ++i) {
        RunCalls(OS_TASK_CP);
        Settle(1);
    }
    RunCalls(OS_TASK_CP);
}

// Grants of a new request since the arbitration started (idle to granting).
uint32_t Grants() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < CP_AudioArbiterHistoryCount(); ++i) {
        const FsmHistoryEntry* e = CP_AudioArbiterHistoryAt(i);
        // The conditional covers the whole && expression: an entry counts only if the event and
        // the code both match.
        n += e->event == CP_AUDARB_EV_HIGHER && e->code == CP_AUDARB_GRANTING ? 1 : 0;
    }
    return n;
}

bool Requesting() { return (CP_GetAudioConditionWord() & (1u << CP_AUDIO_CONDITION_CONTROLLER)) != 0; }

// The lists are emptied before the controller starts, so no outcome of an earlier run is counted.
// The closing RunCalls handles what starting posted, before a test queues its first record.
void Start() {
    g_done.clear();
    g_notices.clear();
    DSP_AudioCtlStart();
    DSP_SetAudioCtlNotify(Notice);
    RunCalls(OS_TASK_CP);
}

TEST(AudioCtl, RecordQueuedWhileHoldingPlaysWithoutANewRequest) {
    const Result r = OnDsp([] {
        Start();
        const DSP_AudioFeatureRecord a = Record(DSP_AUDIO_KIND_SILENCE, 20, 500);
        ASSERT_EQ(DSP_QueueAudioFeatureRecords(&a, 1), 0u);
        // Six ticks are about 60 ms: enough for the short silence to end, and far inside the 500
        // ms hold.
        Pump(6);
        ASSERT_EQ(DSP_AudioCtlState(), 6u);  // holding
        EXPECT_EQ(g_done.size(), 1u);
        DSP_QueueAudioFeatureRecords(&a, 1);
        Pump(6);
        EXPECT_EQ(g_done.size(), 2u);
        EXPECT_EQ(DSP_AudioCtlState(), 6u);
        // Still the single grant of the first record: the second one was played on the output
        // already held.
        EXPECT_EQ(Grants(), 1u);
        Pump(70);  // the hold ends, the output is released
        EXPECT_EQ(DSP_AudioCtlState(), 0u);
        // One notice for on and one for off across both records, so the output was not dropped
        // between them.
        ASSERT_EQ(g_notices.size(), 2u);
        EXPECT_EQ(g_notices[1].status, 0u);
        EXPECT_FALSE(Requesting());
    });
    // A failed ASSERT inside the lambda leaves only the lambda; r.fatal tells separately whether
    // the run ended in a fatal stop.
    EXPECT_FALSE(r.fatal);
}

TEST(AudioCtl, PatternF0F0PlaysFour400msSteps) {
    // 0xF0F0 has 16 bits of 100 ms each. Equal neighbouring bits join into one step, so 1111 0000
    // 1111 0000 gives tone, silence, tone, silence of 4 x 100 = 400 ms each. Static, so that the
    // lambda can use it without a capture.
    static const DSP_TonePattern pattern[1] = {{0xF0F0, 16, 0, 1000, 1200, 100, 0, 0}};
    const Result r = OnDsp([] {
        Dsp().ScriptToneGenerator();
        Start();
        // The record carries the pattern's address in a 32-bit field, so the pattern must lie
        // where its address fits in 32 bits.
        const DSP_AudioFeatureRecord a =
            Record(DSP_AUDIO_KIND_TONES, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pattern)));
        DSP_QueueAudioFeatureRecords(&a, 1);
        // 200 ticks are about 2 s, longer than the 1600 ms of the pattern.
        Pump(200);
        std::vector<std::vector<uint16_t>> steps;
        bool stopped = false;
        for (const auto& q : Dsp().requests()) {
            if (q.id == 10) steps.push_back(Words(q));
            if (q.id == 12) stopped = true;
        }
        ASSERT_EQ(steps.size(), 5u);  // the silent step at the grant, then four
        const std::vector<std::vector<uint16_t>> expected = {
            {0, 1000, 1200, 50, 9000, 400, 0, 0},
            {0, 15000, 15000, 50, 0, 400, 0, 0},
            {0, 1000, 1200, 50, 9000, 400, 0, 0},
            {0, 15000, 15000, 50, 0, 400, 0, 0},
        };
        // Offset by one to pass over the silent step sent at the grant.
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(steps[i + 1], expected[i]) << i;
        EXPECT_TRUE(stopped);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// The player reads the index of the last record from record 0 only: the
// pattern here ends after its second record, whatever that record's own
// field says.
TEST(AudioCtl, PatternEndsAtTheLastRecordGivenByRecordZero) {
    // Record 0 plays both its set bits as one step of 2 x 100 = 200 ms and names 1 as the last
    // index; record 1 adds 50 ms. The 7 in record 1 is the bait: a player that obeyed it would go
    // on to the 300/300 tones of record 2.
    static const DSP_TonePattern pattern[3] = {{0xC000, 2, 0, 1000, 1200, 100, 1, 0},
                                               {0x8000, 1, 0, 700, 800, 50, 7, 0},
                                               {0xFFFF, 16, 0, 300, 300, 10, 0, 0}};
    const Result r = OnDsp([] {
        Dsp().ScriptToneGenerator();
        Start();
        const DSP_AudioFeatureRecord a =
            Record(DSP_AUDIO_KIND_TONES, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pattern)));
        DSP_QueueAudioFeatureRecords(&a, 1);
        Pump(100);
        std::vector<std::vector<uint16_t>> steps;
        for (const auto& q : Dsp().requests()) {
            if (q.id == 10) steps.push_back(Words(q));
        }
        const std::vector<std::vector<uint16_t>> expected = {
            {0, 15000, 15000, 50, 0, 0, 0, 0},  // the silent step at the grant
            {0, 1000, 1200, 50, 9000, 200, 0, 0},
            {0, 700, 800, 50, 9000, 50, 0, 0},
        };
        // The whole list is compared, so an extra step from record 2 would fail here.
        EXPECT_EQ(steps, expected);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// The short release wins over a 500 ms hold and lets go after 60 ms; without it, a hold of 0 still
// keeps the output for 100 ms.
TEST(AudioCtl, ReleaseTimes) {
    struct Case {
        uint8_t short_release;
        uint32_t hold_ms;
        uint64_t release_ms;
    };
    for (const Case& c : {Case{1, 500, 60}, Case{0, 0, 100}}) {
        const Result r = OnDsp([&c] {
            Start();
            const DSP_AudioFeatureRecord a = Record(DSP_AUDIO_KIND_SILENCE, 20, c.hold_ms, c.short_release);
            DSP_QueueAudioFeatureRecords(&a, 1);
            // About 300 ms: enough for both expected releases, but less than the 500 ms hold. If
            // the short release were ignored, the second notice would be missing below.
            Pump(30);
            ASSERT_EQ(g_done.size(), 1u);
            ASSERT_EQ(g_notices.size(), 2u);
            // Measured from the end of the record to the off notice, not from the time of
            // queueing.
            const uint64_t ms = (g_notices[1].time - g_done[0].time) / plat::kCountsPerMs;
            EXPECT_GE(ms, c.release_ms) << int(c.short_release);
            EXPECT_LE(ms, c.release_ms + 20) << int(c.short_release);  // at the test's 10 ms steps
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(AudioCtl, StopWhileRequestingFlushesAndReleases) {
    // Static because the stop callback below has no captures; it is reset since it outlives a
    // single run of the test.
    static uint32_t stop_status;
    stop_status = 0;
    const Result r = OnDsp([] {
        // Key 14 holds the grant: its output never comes on (the output
        // machines are down), so the higher controller is not granted.
        CP_SetAudioCondition(14, 1);
        Start();
        // Neither record has begun to play when the stop comes, yet each must still get its
        // callback.
        const DSP_AudioFeatureRecord two[2] = {Record(DSP_AUDIO_KIND_SILENCE, 20), Record(DSP_AUDIO_KIND_TAP, 7)};
        DSP_QueueAudioFeatureRecords(two, 2);
        RunCalls(OS_TASK_CP);
        ASSERT_EQ(DSP_AudioCtlState(), 1u);  // requesting
        DSP_PostAudioCtlRequest([](const uint32_t* s) { stop_status = *s; });
        Pump(2);
        EXPECT_EQ(stop_status, DSP_AUDIO_STATUS_STOPPED);
        ASSERT_EQ(g_done.size(), 2u);
        EXPECT_EQ(g_done[0].status, DSP_AUDIO_STATUS_STOPPED);
        EXPECT_EQ(g_done[1].status, DSP_AUDIO_STATUS_STOPPED);
        EXPECT_EQ(DSP_AudioCtlState(), 0u);
        EXPECT_FALSE(Requesting());
        // Withdrawing the request leaves the client that holds the grant in place.
        EXPECT_EQ(CP_GetAudioArbiter()->current, 14u);
    });
    EXPECT_FALSE(r.fatal);
}

// Stopping the controller while a tap tone plays stops every player before
// disabling it: the tone player (silent, so message 12 at once), then the
// tap player, which clears tap slot A (message 31), so no later tap change
// sends slot A to the DSP again.
TEST(AudioCtl, StopClearsAPlayingTapTone) {
    const Result r = OnDsp([] {
        Start();
        const DSP_AudioFeatureRecord tap = Record(DSP_AUDIO_KIND_TAP, 7);
        DSP_QueueAudioFeatureRecords(&tap, 1);
        Pump(5);
        ASSERT_EQ(DSP_AudioCtlState(), 4u);  // playing: a tap tone ends only when stopped
        auto ids_from = [](size_t from) {
            std::vector<uint32_t> ids;
            const auto& q = Dsp().requests();
            for (size_t i = from; i < q.size(); ++i) ids.push_back(q[i].id);
            return ids;
        };
        const std::vector<uint32_t> before = ids_from(0);
        // Without this the missing slot A message at the end would prove nothing.
        EXPECT_NE(std::find(before.begin(), before.end(), 28u), before.end());  // slot A set
        // The model's request list only grows here, so its size marks where the messages caused by
        // the next call begin.
        const size_t mark = Dsp().requests().size();
        DSP_AudioCtlStop();
        EXPECT_EQ(ids_from(mark), (std::vector<uint32_t>{12, 31}));
        const size_t later = Dsp().requests().size();
        DSP_SelectAudioTap(3, 1);
        EXPECT_EQ(ids_from(later), (std::vector<uint32_t>{27}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioCtl, QueueRefusalsAndRefusedPlayers) {
    const Result r = OnDsp([] {
        const DSP_AudioFeatureRecord bad = Record(5, 0);
        // Kind 4 passes the check at queueing, unlike kind 5, and is refused only when its turn to
        // play comes.
        const DSP_AudioFeatureRecord none = Record(4, 0);
        EXPECT_EQ(DSP_QueueAudioFeatureRecords(&none, 1), 2u);  // not started
        Start();
        EXPECT_EQ(DSP_QueueAudioFeatureRecords(&none, 0), 5u);
        EXPECT_EQ(DSP_QueueAudioFeatureRecords(&bad, 1), 5u);
        const DSP_AudioFeatureRecord prompt = Record(DSP_AUDIO_KIND_PROMPT, 9);  // no such slot
        const DSP_AudioFeatureRecord two[2] = {none, prompt};
        EXPECT_EQ(DSP_QueueAudioFeatureRecords(two, 2), 0u);
        Pump(30);
        // Two entries show that the refusal of the first record does not keep the second from
        // being taken.
        ASSERT_EQ(g_done.size(), 2u);
        EXPECT_EQ(g_done[0].status, DSP_AUDIO_STATUS_REFUSED);
        EXPECT_EQ(g_done[1].status, DSP_AUDIO_STATUS_REFUSED);
        uint8_t level[12] = {};
        level[10] = 3;
        DSP_SetToneLevel(level);
        RunCalls(OS_TASK_CP);
        // 9000 >> 2 is 2250, against the 9000 in the tone steps of the pattern tests.
        EXPECT_EQ(DSP_ToneAmplitude(), 9000 >> 2);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioCtl, VoicePromptEndsOnTheDspsMessage14) {
    const Result r = OnDsp([] {
        Dsp().ScriptToneGenerator(200000);
        Dsp().ScriptStore(4, 1000);
        Start();
        const DSP_AudioFeatureRecord prompt = Record(DSP_AUDIO_KIND_PROMPT, 2);
        DSP_QueueAudioFeatureRecords(&prompt, 1);
        Pump(5);
        EXPECT_NE(IOAPAS_VA_Owner(), nullptr);  // the prompt holds the store
        // A second playback is turned away while the prompt owns the store.
        EXPECT_EQ(IOAPAS_VA_PlaySlot(1, nullptr), IOAPAS_VA_ERROR_BUSY);
        Pump(30);
        ASSERT_EQ(g_done.size(), 1u);
        EXPECT_EQ(g_done[0].status, 0u);
        EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
        std::vector<uint16_t> step;
        for (const auto& q : Dsp().requests()) {
            // Message 10 also carries tone steps, with a first word of 0; a first word of 1 picks
            // out the prompt. Its seventh word is the 2 given as the record's parameter.
            if (q.id == 10 && Words(q).at(0) == 1) step = Words(q);
        }
        EXPECT_EQ(step, (std::vector<uint16_t>{1, 0, 0, 0, 0, 0, 2, 0x7FFF}));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dsp_audioctl_test
