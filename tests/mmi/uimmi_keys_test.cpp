// Keys and key events: panel key lines to key events (fitted keys, the
// display flip, the key-23 guard), key groups and masks, injected key codes,
// the key illumination request and the external keypad on port 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/board_irq.h"
#include "drivers/lcd_fb.h"
#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "mmi/uimmi_illumination.h"
#include "net/portmgr.h"
#include "tests/mmi/keys_support.h"

namespace uimmi_keys_test {

namespace {

using keystest::AsMsg;
using keystest::Bytes;
using keystest::OnKeys;
using keystest::Peer;
using keystest::SentKey;
using keystest::SentKeys;

uint16_t NumberOf(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

Bytes Masks(uint16_t group2, uint16_t group1, uint16_t group0) {
    Bytes m(UIMMI_KEY_MASKS_SIZE, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{UIMMI_KEY_MASKS_SIZE, UIMMI_MSG_KEY_MASKS, OS_MSG_KIND_QUEUED};
    be::Put16(m.data() + UIMMI_KEY_MASK_GROUP2_AT, group2);
    be::Put16(m.data() + UIMMI_KEY_MASK_GROUP1_AT, group1);
    be::Put16(m.data() + UIMMI_KEY_MASK_GROUP0_AT, group0);
    return m;
}

Bytes IllumRequest(uint8_t command, uint8_t argument) {
    Bytes m(UIMMI_KEY_ILLUM_SIZE, 0);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{UIMMI_KEY_ILLUM_SIZE, UIMMI_MSG_KEY_ILLUM, OS_MSG_KIND_QUEUED};
    m[UIMMI_KEY_ILLUM_COMMAND_AT] = command;
    m[UIMMI_KEY_ILLUM_ARGUMENT_AT] = argument;
    return m;
}

OS_EventMessage LinkEvent(uint8_t arg) {
    return OS_EventMessage{OS_Message{sizeof(OS_EventMessage), UIMMI_MSG_HEAD_LINK, OS_MSG_KIND_QUEUED}, arg, {}};
}

// Every key with a group maps to it and back; keys without one, and pairs in
// no table, give nothing.
TEST(Keys, GroupsAndBitsRoundTrip) {
    for (uint32_t key = 1; key < UIMMI_KEY_NUMBERS; ++key) {
        uint32_t group = 9, bit = 9;
        ASSERT_EQ(UIMMI_KeyToGroupBit(key, &group, &bit), 1u) << key;
        EXPECT_EQ(UIMMI_GroupBitToKey(bit, group), key);
    }
    for (uint32_t key : {0u, 30u, 255u}) {
        uint32_t group = 9, bit = 9;
        EXPECT_EQ(UIMMI_KeyToGroupBit(key, &group, &bit), 0u) << key;
        EXPECT_EQ(group, 1u);
        EXPECT_EQ(bit, 0u);
    }
    struct Pair {
        uint32_t bit, group, key;
    };
    const Pair pairs[] = {{0x0200, 1, 1}, {0x0400, 1, 11}, {0x0200, 0, 28}, {0x0020, 2, 22},
                          {0x0040, 2, 0}, {0x0003, 2, 0},  {0x1000, 1, 0},  {0x0001, 3, 0}, {0, 1, 0}};
    for (const Pair& p : pairs) EXPECT_EQ(UIMMI_GroupBitToKey(p.bit, p.group), p.key) << p.bit << "/" << p.group;
}

// Line changes reach the "PERS task" as key events: only fitted keys, the
// navigation keys following the display flip and the latch.
TEST(Keys, PanelLinesBecomeKeyEvents) {
    struct Change {
        uint32_t line;
        bool pressed;
    };
    struct Case {
        const char* name;
        uint32_t flip, latch;
        std::vector<Change> changes;
        std::vector<SentKey> sent;
        uint8_t latch_after;
    };
    const Case cases[] = {
        {"unfitted keys and key 0", 0, 0, {{0, true}, {24, true}, {25, true}, {28, false}, {29, true}}, {}, 0},
        {"no flip", 0, 0, {{13, true}, {13, false}, {5, true}}, {{13, true}, {13, false}, {5, true}}, 0},
        {"flip and latch: swapped",
         1,
         1,
         {{13, true}, {13, false}, {15, true}, {16, false}, {5, true}},
         {{14, true}, {14, false}, {16, true}, {15, false}, {5, true}},
         1},
        {"flip, latch clear: key 14 takes the flip over",
         1,
         0,
         {{13, true}, {14, true}, {14, false}, {13, true}},
         {{13, true}, {14, true}, {13, false}, {14, true}},
         1},
        {"latch without flip: releases plain, key 13 clears it",
         0,
         1,
         {{15, true}, {14, false}, {13, true}, {13, false}, {15, true}},
         {{15, true}, {14, false}, {14, true}, {13, false}, {15, true}},
         0},
    };
    for (const Case& c : cases) {
        std::vector<SentKey> sent;
        uint8_t latch = 9;
        const auto r = OnKeys([&] {
            Peer peer;
            peer.copy_back = false;
            HAL_SetDisplayFlip(c.flip);
            UIMMI_SetKeyFlipLatch(c.latch);
            for (const auto& ch : c.changes) UIMMI_KeyPanelCallback(ch.line, ch.pressed ? 0 : 1);
            peer.Serve();
            sent = SentKeys(peer.TakeSent());
            latch = UIMMI_GetKeyFlipLatch();
        });
        EXPECT_FALSE(r.fatal) << c.name;
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(latch, c.latch_after) << c.name;
    }
}

// Key 23: a second press within 400 ms of an accepted one is delivered at
// the 400 ms mark if still held; a press and release inside are both dropped.
TEST(Keys, Key23GuardHoldsBackFastPresses) {
    struct Step {
        uint32_t at_ms;
        bool pressed;
    };
    struct Sent {
        bool pressed;
        uint64_t at_ms;
    };
    struct Case {
        std::vector<Step> steps;
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {{{0, true}, {100, false}, {200, true}, {600, false}}, {{true, 0}, {false, 100}, {true, 400}, {false, 600}}},
        {{{0, true}, {100, false}, {200, true}, {300, false}, {700, true}}, {{true, 0}, {false, 100}, {true, 700}}},
    };
    for (const Case& c : cases) {
        std::vector<Sent> got;
        const auto r = OnKeys([&] {
            Peer peer;
            peer.copy_back = false;
            size_t next = 0;
            for (uint32_t t = 0; t <= 1000; t += 10) {
                while (next < c.steps.size() && c.steps[next].at_ms == t) {
                    UIMMI_KeyPanelCallback(23, c.steps[next].pressed ? 0 : 1);
                    ++next;
                }
                peer.Serve();
                for (const SentKey& k : SentKeys(peer.TakeSent())) {
                    EXPECT_EQ(k.key, 23u);
                    got.push_back(Sent{k.pressed, peer.Now()});
                }
                OS_SleepMs(10);
            }
        });
        EXPECT_FALSE(r.fatal);
        ASSERT_EQ(got.size(), c.sent.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].pressed, c.sent[i].pressed) << i;
            EXPECT_GE(got[i].at_ms, c.sent[i].at_ms) << i;
            EXPECT_LE(got[i].at_ms, c.sent[i].at_ms + 20) << i;
        }
    }
}

// The fitted keys of this board (1..23, 26, 27) in the capability answer;
// a key-mask message claims the keys it names; the external keypad's
// announcement reports the keypad block.
TEST(Keys, KeyMasks) {
    const auto r = OnKeys([] {
        Peer peer;
        peer.copy_back = false;
        for (uint32_t key = 0; key < UIMMI_KEY_NUMBERS; ++key) {
            const bool fitted = (key >= 1 && key <= 23) || key == 26 || key == 27;
            EXPECT_EQ(UIMMI_KeyFlags(key), fitted ? UIMMI_KEY_FLAG_FITTED : 0u) << key;
        }
        UIMMI_RequestKeyMasks();
        UIMMI_ReportFittedKeys(nullptr);
        const OS_EventMessage lost = LinkEvent(0), identified = LinkEvent(1);
        UIMMI_ReportKeypadMask(&lost.header);
        UIMMI_ReportKeypadMask(&identified.header);
        peer.Serve();
        const std::vector<Bytes> sent = peer.TakeSent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(NumberOf(sent[0]), UIMMI_MSG_KEY_CAPS_QUERY);
        EXPECT_EQ(sent[0].size(), UIMMI_KEY_CAPS_QUERY_SIZE);
        struct Want {
            uint16_t g2, g1, g0;
        };
        const Want want[] = {{0x003F, 0x0FFF, 0x019F}, {0, 0x0FFF, 0}};
        for (int i = 0; i < 2; ++i) {
            const Bytes& m = sent[1 + i];
            ASSERT_EQ(NumberOf(m), UIMMI_MSG_KEY_MASKS);
            ASSERT_EQ(m.size(), UIMMI_KEY_MASKS_SIZE);
            EXPECT_EQ(be::Get16(m.data() + UIMMI_KEY_MASK_GROUP2_AT), want[i].g2) << i;
            EXPECT_EQ(be::Get16(m.data() + UIMMI_KEY_MASK_GROUP1_AT), want[i].g1) << i;
            EXPECT_EQ(be::Get16(m.data() + UIMMI_KEY_MASK_GROUP0_AT), want[i].g0) << i;
            EXPECT_EQ(m[UIMMI_KEY_MASK_LEVEL_AT], 3) << i;
            EXPECT_EQ(m[8], OS_GetLocalNodeId());
            EXPECT_EQ(m[10], OS_GetLocalNodeId());
        }

        EXPECT_EQ(UIMMI_IsKey20Present(), 1u);
        EXPECT_EQ(UIMMI_IsKeySlot10Active(), 1u);
        const Bytes masks = Masks(0, 0, 0x0600);
        UIMMI_ApplyKeyEnableMasks(AsMsg(masks));
        EXPECT_EQ(UIMMI_KeyFlags(28), UIMMI_KEY_FLAG_CLAIMED);
        EXPECT_EQ(UIMMI_KeyFlags(29), UIMMI_KEY_FLAG_CLAIMED);
        EXPECT_EQ(UIMMI_KeyFlags(27), UIMMI_KEY_FLAG_FITTED);
        EXPECT_EQ(UIMMI_KeyFlags(1), UIMMI_KEY_FLAG_FITTED);
    });
    EXPECT_FALSE(r.fatal);
}

// A board without fitted keys answers the capability query with nothing.
TEST(Keys, NothingFittedAnswersZeroMasks) {
    const auto r = OnKeys([] {
        Peer peer;
        peer.copy_back = false;
        // the flags as a board without keys leaves them: start without the list
        UIMMI_KeysResetForTest();
        UIMMI_ReportFittedKeys(nullptr);
        peer.Serve();
        const std::vector<Bytes> sent = peer.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get16(sent[0].data() + UIMMI_KEY_MASK_GROUP1_AT), 0);
        EXPECT_EQ(sent[0][UIMMI_KEY_MASK_LEVEL_AT], 0);
        EXPECT_EQ(UIMMI_IsKeySlot10Active(), 0u);
        UIMMI_SetExternalKeypad();
        EXPECT_EQ(UIMMI_IsKeySlot10Active(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The external keypad's codes 0..15 are keys 1..16; 16 and above are
// ignored. Each goes out as a key event and comes back through the copy.
TEST(Keys, InjectedCodes) {
    struct Case {
        uint32_t code;
        uint32_t released;
        std::vector<SentKey> sent;
    };
    const Case cases[] = {{0, 0, {{1, true}}}, {15, 1, {{16, false}}}, {16, 0, {}}, {0xFFFFFFFF, 0, {}}};
    for (const Case& c : cases) {
        std::vector<SentKey> sent;
        const auto r = OnKeys([&] {
            Peer peer;
            peer.copy_back = false;
            const HEAD_KeyEvent e{sizeof(HEAD_KeyEvent), UIMMI_MSG_HEAD_KEY, OS_MSG_KIND_QUEUED, c.code, c.released};
            UIMMI_HandleHeadEvent(reinterpret_cast<const OS_Message*>(&e));
            peer.Serve();
            sent = SentKeys(peer.TakeSent());
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(sent, c.sent) << c.code;
    }
}

// In engine state 11 key events go straight to the engine; otherwise through
// the "PERS task" and back as its copy (source: the node the copy names).
TEST(Keys, KeyEventsGoThroughThePersTaskExceptInState11) {
    for (const uint32_t state : {UIMMI_ENGINE_OPERATIONAL, UIMMI_ENGINE_ERROR_DISPLAY}) {
        std::vector<keystest::Action> actions;
        size_t to_pers = 0;
        const auto r = OnKeys([&] {
            Peer peer;
            UIMMI_SetEngineStateForTest(state);
            UIMMI_PostKeyEvent(24, 1, 0);
            UIMMI_PostKeyEvent(24, 0, 0);
            UIMMI_PostKeyEvent(0, 1, 0);  // no group: dropped
            peer.Serve();
            to_pers = peer.TakeSent().size();
            actions = peer.TakeActions();
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(to_pers, state == UIMMI_ENGINE_ERROR_DISPLAY ? 0u : 2u) << state;
        ASSERT_EQ(actions.size(), 2u) << state;
        EXPECT_EQ(actions[0], (keystest::Action{24, UIMMI_ACTION_PRESS, 0, 0}));
        EXPECT_EQ(actions[1], (keystest::Action{24, UIMMI_ACTION_RELEASE, 0, 0}));
    }
}

// The key illumination request: command 1 sets the keypad level; (0, 0)
// attaches the external keypad once, registering the engine for its events
// and binding port 2; (0, 1) (the GPS receiver has the port) attaches nothing.
TEST(Keys, KeyIllumRequestAttachesTheKeypadOnce) {
    struct Case {
        std::vector<uint8_t> arguments;  // of command 0
        unsigned registered;
    };
    const Case cases[] = {{{0, 0}, 1}, {{1}, 0}, {{1, 0}, 1}};
    for (const Case& c : cases) {
        unsigned registered = 0;
        bool bound = false;
        const auto r = OnKeys([&] {
            HAL_InitBoardInterrupts();
            UART_InitAll();
            PORTMGR_ResetForTest();
            HEAD_ResetForTest();
            keystest::OpenQueue(OS_TASK_SISCM_LOW_LATENCY);
            Peer peer;
            peer.copy_back = false;
            for (uint8_t a : c.arguments) {
                const Bytes m = IllumRequest(0, a);
                UIMMI_HandleKeyIllumRequest(AsMsg(m));
            }
            peer.Serve();
            drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
            for (const Bytes& m : peer.TakeSent()) registered += NumberOf(m) == HEAD_MSG_REGISTER ? 1 : 0;
            bound = PORTMGR_IsPortFunction(HEAD_PORT_FUNCTION, UIMMI_HEAD_UART_PORT);
            PORTMGR_ResetForTest();
            HEAD_ResetForTest();
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(registered, c.registered) << c.arguments.size();
        EXPECT_EQ(bound, c.registered != 0) << c.arguments.size();
    }
}

// Posted and handled: the request reaches the "PERS task" as 0x1CA6 and,
// back as its copy, command 1 sets the keypad illumination level.
TEST(Keys, KeyIllumLevelThroughThePersTask) {
    const auto r = OnKeys([] {
        Peer peer;
        UIMMI_IlluminationResetForTest();
        UIMMI_PostKeyIllumRequest(1, 2);
        peer.copy_back = false;
        peer.Serve();
        const std::vector<Bytes> sent = peer.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), UIMMI_KEY_ILLUM_SIZE);
        EXPECT_EQ(sent[0][UIMMI_KEY_ILLUM_COMMAND_AT], 1);
        EXPECT_EQ(sent[0][UIMMI_KEY_ILLUM_ARGUMENT_AT], 2);
        UIMMI_HandleKeyIllumRequest(AsMsg(sent[0]));
        EXPECT_EQ(UIMMI_GetKeypadLevel(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace uimmi_keys_test
