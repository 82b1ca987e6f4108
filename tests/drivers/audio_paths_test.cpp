// The two-path audio signalling module.
#include <gtest/gtest.h>

#include "drivers/audio_services.h"
#include "radio_hw/dsp_support.h"

namespace audio_paths_test {

using namespace dsptest;

namespace {

std::vector<std::string> g_calls;
void ListenerLate(uint32_t v) { g_calls.push_back("late " + std::to_string(v)); }
void ListenerEarly(uint32_t v) { g_calls.push_back("early " + std::to_string(v)); }
void Change() { g_calls.push_back("change"); }

std::vector<uint8_t> ConfigA(uint32_t mode, uint32_t code = 0) {
    std::vector<uint8_t> c(PERS_AUDIO_PATH_CONFIG_BYTES, 0);
    c[3] = static_cast<uint8_t>(mode);
    c[8] = static_cast<uint8_t>(code >> 24);
    c[9] = static_cast<uint8_t>(code >> 16);
    c[10] = static_cast<uint8_t>(code >> 8);
    c[11] = static_cast<uint8_t>(code);
    return c;
}

TEST(AudioPaths, Codewords) {
    EXPECT_EQ(PERS_AudioPathCodeword(0x023), 0x5B6823u);
    EXPECT_EQ(PERS_AudioPathCodeword(0x223), 0x5B6823u);
}

TEST(AudioPaths, StoppingPathANotifiesBySource) {
    struct Case {
        uint32_t source;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {0, {"early 2", "late 2", "change", "early 0", "late 0"}},
        {1, {"change", "early 0", "late 0"}},
        {2, {"early 2", "late 2", "change", "early 0", "late 0"}},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            PERS_AddAudioPathAListener(ListenerLate, 1);
            PERS_AddAudioPathAListener(ListenerEarly, 0);
            PERS_SetAudioPathAChangeCallback(Change);
            std::vector<uint8_t> record(56, 0);
            const std::vector<uint8_t> a = ConfigA(2, 0x023);
            std::copy(a.begin(), a.end(), record.begin() + 4);
            if (c.source == 1) record[45] = 1;
            if (c.source == 2) record[44] = 1;
            PERS_ConfigureAudioPathsFromRecord(record.data());
            IO_AudioApplyClientRequests();  // client 2 active
            PERS_StartAudioPathA();
            uint8_t config[20];
            PERS_GetAudioPathAConfig(config);
            EXPECT_EQ(config[9] << 16 | config[10] << 8 | config[11], 0x5B6823);
            g_calls.clear();
            PERS_StopAudioPathA();
            EXPECT_EQ(g_calls, c.calls) << "source " << c.source;
        });
        EXPECT_FALSE(r.fatal) << c.source;
    }
}

// The channel record chooses path A's source and requested value: byte 45
// (source 1, value from the word at 52) before byte 44 (source 2, the word at
// 48); a word of 1 asks for 1, anything else for 2. Source 1 is reported at
// the start only; source 2 at the stop too.
TEST(AudioPaths, RecordChoosesSourceAndValue) {
    struct Case {
        uint8_t b44, b45;
        uint8_t w48, w52;
        std::vector<std::string> start, stop;
    };
    const std::vector<Case> cases = {
        {0, 1, 0, 1, {"early 1"}, {"change", "early 0"}},
        {0, 1, 0, 5, {"early 2"}, {"change", "early 0"}},
        {1, 0, 1, 0, {"early 1"}, {"early 2", "change", "early 0"}},
        {1, 0, 0, 0, {"early 2"}, {"early 2", "change", "early 0"}},
        {1, 1, 1, 3, {"early 2"}, {"change", "early 0"}},
        {0, 0, 1, 1, {}, {"early 2", "change", "early 0"}},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            PERS_AddAudioPathAListener(ListenerEarly, 0);
            PERS_SetAudioPathAChangeCallback(Change);
            std::vector<uint8_t> record(56, 0);
            const std::vector<uint8_t> a = ConfigA(2, 0x023);
            std::copy(a.begin(), a.end(), record.begin() + 4);
            record[44] = c.b44;
            record[45] = c.b45;
            record[51] = c.w48;
            record[55] = c.w52;
            PERS_ConfigureAudioPathsFromRecord(record.data());
            IO_AudioApplyClientRequests();
            g_calls.clear();
            PERS_StartAudioPathA();
            EXPECT_EQ(g_calls, c.start) << int{c.b44} << int{c.b45} << int{c.w48} << int{c.w52};
            g_calls.clear();
            PERS_StopAudioPathA();
            EXPECT_EQ(g_calls, c.stop) << int{c.b44} << int{c.b45} << int{c.w48} << int{c.w52};
        });
        EXPECT_FALSE(r.fatal);
    }
}

// The first-activation callback runs at the first non-zero value after a
// configuration, not for a 0; setting the same one twice is allowed.
unsigned g_first;
void First() { ++g_first; }
TEST(AudioPaths, FirstActivationCallbackAndQueries) {
    const Result r = OnDsp([] {
        g_first = 0;
        PERS_SetAudioPathAFirstCallback(First);
        PERS_SetAudioPathAFirstCallback(First);
        std::vector<uint8_t> record(56, 0);
        std::vector<uint8_t> a = ConfigA(2, 0x023);
        std::copy(a.begin(), a.end(), record.begin() + 4);
        record[45] = 1;
        record[55] = 1;
        PERS_ConfigureAudioPathsFromRecord(record.data());
        IO_AudioApplyClientRequests();
        PERS_StartAudioPathA();  // source 1, value 1
        EXPECT_EQ(g_first, 1u);
        // Option byte 5 clear: never "value one"; option byte 4 clear: the
        // gate is open.
        EXPECT_FALSE(PERS_IsAudioPathAValueOne());
        EXPECT_EQ(PERS_AudioPathAGate(0), 1u);
        PERS_ConfigureAudioPathA(a.data());  // configured again: a first value may come again
        PERS_StopAudioPathA();               // source 1: only a 0 is notified
        EXPECT_EQ(g_first, 1u);

        // Options set: "value one" while active with value 1; the gate is the
        // gate flag while active, else the option byte.
        a[4] = 7;
        a[5] = 1;
        PERS_ConfigureAudioPathA(a.data());
        PERS_StartAudioPathAWithValue();
        EXPECT_TRUE(PERS_IsAudioPathAValueOne());
        PERS_UpdateAudioPathAGate();  // idle or one: 1
        EXPECT_EQ(PERS_AudioPathAGate(0), 1u);
        PERS_StartAudioPathAMode2();  // value 2
        PERS_UpdateAudioPathAGate();
        EXPECT_EQ(PERS_AudioPathAGate(0), 0u);
        std::vector<uint8_t> none = ConfigA(0);
        none[4] = 7;
        PERS_ConfigureAudioPathA(none.data());  // mode 0 keeps the options, not active
        EXPECT_EQ(PERS_AudioPathAGate(0), 7u);
    });
    EXPECT_FALSE(r.fatal);
}

// Path B's configuration swaps its client (a tone releases the code's
// client 3); a start of type 2 answers 1, of type 3 answers 0.
TEST(AudioPaths, PathBClientsAndStartTypes) {
    const Result r = OnDsp([] {
        std::vector<uint8_t> b(20, 0);
        b[3] = 2;
        PERS_ConfigureAudioPathB(b.data());
        b[3] = 1;
        PERS_ConfigureAudioPathB(b.data());
        IO_AudioApplyTxOffClientRequests();
        EXPECT_TRUE(IO_AudioIsClientActive(1));
        EXPECT_FALSE(IO_AudioIsClientActive(3));
        EXPECT_EQ(PERS_StartAudioPath(2), 1u);
        EXPECT_EQ(PERS_StartAudioPath(3), 0u);
        EXPECT_TRUE(IO_CodecImageByte(63) & 0x80);
        EXPECT_TRUE(IO_CodecImageByte(69) & 0x80);
        EXPECT_FALSE(IO_CodecImageByte(64) & 0x80);
    });
    EXPECT_FALSE(r.fatal);
}

// The two starts that choose the pending value: the listeners hear it and
// the path reads it back while started (the configured record asked for 1).
TEST(AudioPaths, StartsWithAChosenValue) {
    struct Case {
        const char* name;
        void (*start)(void);
        uint32_t value;
    };
    const Case cases[] = {{"with value", PERS_StartAudioPathAWithValue, 1},
                          {"mode 2", PERS_StartAudioPathAMode2, 2}};
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            PERS_AddAudioPathAListener(ListenerEarly, 0);
            std::vector<uint8_t> record(56, 0);
            const std::vector<uint8_t> a = ConfigA(2, 0x023);
            std::copy(a.begin(), a.end(), record.begin() + 4);
            record[45] = 1;
            record[55] = 1;  // source 1 with requested value 1
            PERS_ConfigureAudioPathsFromRecord(record.data());
            IO_AudioApplyClientRequests();
            Dsp().ClearLog();
            g_calls.clear();
            c.start();
            ASSERT_FALSE(Dsp().requests().empty()) << c.name;
            EXPECT_EQ(Dsp().requests()[0].id, 48) << c.name;  // the code path started
            EXPECT_EQ(g_calls, std::vector<std::string>{"early " + std::to_string(c.value)}) << c.name;
            EXPECT_EQ(PERS_GetAudioPathAValue(), c.value) << c.name;
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

TEST(AudioPaths, StartAndEventsThroughTheDsp) {
    const Result r = OnDsp([] {
        PERS_AddAudioPathAListener(ListenerEarly, 0);
        PERS_ConfigureAudioPathA(ConfigA(1).data());
        IO_AudioApplyClientRequests();
        Dsp().ClearLog();
        EXPECT_EQ(PERS_StartAudioPath(1), 0u);
        ASSERT_FALSE(Dsp().requests().empty());
        EXPECT_EQ(Dsp().requests()[0].id, 46);
        g_calls.clear();
        Dsp().SendMessage(6, Be({1}));  // call processing feeds path A from message 6
        Settle();
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"early 1"}));
        EXPECT_EQ(PERS_GetAudioPathAValue(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioPaths, Failures) {
    const Result third = OnDsp([] {
        PERS_AddAudioPathAListener(ListenerEarly, 0);
        PERS_AddAudioPathAListener(ListenerLate, 0);
        PERS_AddAudioPathAListener(ListenerEarly, 1);  // present: nothing
        PERS_AddAudioPathAListener([](uint32_t) {}, 0);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(third.fatal);
    const Result start_b = OnDsp([] {
        std::vector<uint8_t> b(20, 0);
        b[3] = 1;
        PERS_ConfigureAudioPathB(b.data());  // client 1 requested, not applied
        PERS_StartAudioPathB(nullptr);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(start_b.fatal);
    // With the abort flag set, stopping path B whose client is gone is quiet.
    const Result aborted = OnDsp([] {
        std::vector<uint8_t> b(20, 0);
        b[3] = 2;
        PERS_ConfigureAudioPathB(b.data());
        PERS_StopAllAudioPaths();
    });
    EXPECT_FALSE(aborted.fatal);
}

// The transmit side's path B: its mode is path B's mode, and a transmission
// handed to it starts path B in that mode at the DSP (message 50 for a tone,
// 51 for a code); a path without a mode sends nothing.
TEST(AudioPaths, TransmitSideStartsPathB) {
    struct Case {
        uint8_t mode;
        std::vector<uint16_t> sent;
    } const cases[] = {{0, {}}, {1, {50}}, {2, {51}}};
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            std::vector<uint8_t> b(20, 0);
            b[3] = c.mode;
            PERS_ConfigureAudioPathB(b.data());
            IO_AudioApplyTxOffClientRequests();
            EXPECT_EQ(AUDIO_PathBMode(), c.mode);
            Dsp().ClearLog();
            AUDIO_PathBStartTx([](uint32_t) {});
            std::vector<uint16_t> ids;
            for (const auto& q : Dsp().requests()) ids.push_back(q.id);
            EXPECT_EQ(ids, c.sent) << int{c.mode};
        });
        EXPECT_FALSE(r.fatal) << int{c.mode};
    }
}

}  // namespace

}  // namespace audio_paths_test
