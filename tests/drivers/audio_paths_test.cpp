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
