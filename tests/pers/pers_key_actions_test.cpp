// Function key actions on a settings boot with the trunked configuration as
// database 1 (channels 0..3 link entry 0 of kind 0, 4..7 entry 1 of kind 6).
// What reaches the "CP task" is read off its queue in order: audio requests
// (call-messages {bit, on}), the prepared 0x182E/0x182F requests and event
// 0x1854.
#include "pers/pers_key_actions.h"

#include <gtest/gtest.h>

#include "location/loc_report.h"

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/cp_app_inputs.h"
#include "callproc/cp_launch_ops.h"
#include "pers/pers_requests.h"
#include "pers/pers_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunking/trk_support.h"

namespace pers_key_actions_test {

namespace {

using perstest::Bytes;
using perstest::Numbered;
using perstest::Take;

// One item that reached the "CP task".
struct CpItem {
    char what;  // 'a' audio request, 'c' 0x182F, 'm' 0x182E, 'e' event 0x1854, 'x' other call-message
    uint32_t a, b;
    bool operator==(const CpItem&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CpItem& i) { return o << i.what << "{" << i.a << "," << i.b << "}"; }
using Items = std::vector<CpItem>;

uint32_t Native(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Items TakeCp() {
    Items out;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        switch (m->number) {
            case PERS_MSG_AUDIO_CONDITION: out.push_back({'c', Native(p + 8), Native(p + 12)}); break;
            case PERS_MSG_AUDIO_MUTE_CONDITION: out.push_back({'m', Native(p + 8), Native(p + 12)}); break;
            case PERS_EVENT_KEY_REQUEST: out.push_back({'e', p[8], 0}); break;
            default: out.push_back({'x', m->number, 0}); break;
        }
    });
    return out;
}

// Audio requests are call-messages with an 8-byte payload: they are read
// and not run (the audio requests of call processing are not set up on
// this boot); other call-messages run.
Items TakeCpWithRequests() {
    Items out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* blk = OS_QueueTake(q)) {
        auto* m = reinterpret_cast<OS_Message*>(blk + 1);
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        const uint16_t number = m->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            const auto* payload = static_cast<const uint8_t*>(call->payload.get());
            if (call->payload_size == 8) {
                out.push_back({'a', Native(payload), Native(payload + 4)});
            } else {
                auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
                fn(call->payload.get());
            }
            OS_MsgDone(q, call->function);
            continue;
        }
        switch (number) {
            case PERS_MSG_AUDIO_CONDITION: out.push_back({'c', Native(p + 8), Native(p + 12)}); break;
            case PERS_MSG_AUDIO_MUTE_CONDITION: out.push_back({'m', Native(p + 8), Native(p + 12)}); break;
            case PERS_EVENT_KEY_REQUEST: out.push_back({'e', p[8], 0}); break;
            default: out.push_back({'x', number, 0}); break;
        }
        OS_MsgDone(q, number);
    }
    return out;
}

// 0x280F: u32 action at 8, byte on at 12, u16 value at 14, u16 second value
// at 16.
Bytes KeyAction(uint32_t action, uint8_t on, uint16_t value, uint16_t second = 0) {
    Bytes m(20);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{20, PERS_MSG_KEY_ACTION, OS_MSG_KIND_QUEUED};
    be::Put32(m.data() + 8, action);
    m[12] = on;
    be::Put16(m.data() + 14, value);
    be::Put16(m.data() + 16, second);
    return m;
}
void Key(uint32_t action, uint8_t on, uint16_t value, uint16_t second = 0) {
    Bytes m = KeyAction(action, on, value, second);
    PERS_HandleKeyAction(reinterpret_cast<OS_Message*>(m.data()));
}

std::vector<std::string> g_calls;
void Note(const char* name, const OS_Message*) { g_calls.emplace_back(name); }

class KeyActions : public trktest::TrunkedDbFixture {
protected:
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        perstest::WithStore([] {
            PERS_KeyActionsResetForTest();
            PERS_LauncherResetForTest();
            CP_LaunchStandInResetForTest();
            CP_InitChannelHooks();
            CP_SetDefaultChannel(0);
            PERS_SetAppStateForTest(1);
            g_calls.clear();
            STANDIN_SetHook(Note);
            b();
            STANDIN_SetHook(nullptr);
            Take(OS_TASK_PERS);
            TakeCpWithRequests();
        });
    }
};

// The audio actions 6, 7 and 8: each step's requests to the "CP task", in
// order, from a fresh state.
TEST_F(KeyActions, AudioActionsPostTheirRequests) {
    struct Step {
        uint32_t action;
        uint16_t type;
        uint8_t on;
        Items sent;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"6 by type", {{6, 0, 1, {{'a', 2, 1}}}, {6, 3, 1, {{'a', 4, 1}}}, {6, 4, 0, {{'a', 2, 0}, {'a', 4, 0}}},
                       {6, 5, 1, {}}}},
        {"7 type 1 on: the hold request only", {{7, 1, 1, {{'a', 0, 1}}}}},
        {"7 type 2 on: hold and mute condition", {{7, 2, 1, {{'a', 0, 1}, {'m', 4, 1}}}}},
        {"7 type 0", {{7, 0, 1, {{'m', 4, 1}}}, {7, 0, 0, {{'m', 4, 0}}}}},
        {"8 type 2: level request and condition", {{8, 2, 1, {{'a', 1, 1}, {'c', 3, 1}}}}},
        {"8 type 1: level request only", {{8, 1, 0, {{'a', 1, 0}}}}},
        {"8 type 0 while the level byte is set: nothing",
         {{7, 0, 1, {{'m', 4, 1}}}, {8, 0, 1, {}}, {7, 0, 0, {{'m', 4, 0}, {'c', 3, 1}}}}},
        {"8 while the hold byte is set: stored, repeated by 7 off",
         {{7, 1, 1, {{'a', 0, 1}}}, {8, 1, 1, {}}, {7, 1, 0, {{'a', 0, 0}, {'a', 1, 1}}}}},
        {"7 off without a stored level request: no repeat", {{7, 1, 0, {{'a', 0, 0}}}}},
    };
    Run([&] {
        for (const Case& c : cases) {
            PERS_KeyActionsResetForTest();
            int i = 0;
            for (const Step& s : c.steps) {
                Key(s.action, s.on, s.type);
                EXPECT_EQ(TakeCpWithRequests(), s.sent) << c.what << ", step " << i;
                ++i;
            }
        }
    });
}

// The monitor: one start per on, a stop only after a start, with the stop
// value that a 0x1C80/0x2C03 of kind 6 stored.
TEST_F(KeyActions, MonitorStartsOnceAndStopsAfterAStart) {
    Run([] {
        Key(23, 0, 0);
        EXPECT_TRUE(Take(OS_TASK_PERS).empty()) << "off without on";

        Key(23, 1, 0x0456);
        Key(23, 1, 0x0789);
        auto sent = Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        const uint8_t* p = sent[0].data();
        EXPECT_EQ(perstest::Number(sent[0]), PERS_MSG_MONITOR_START);
        ASSERT_EQ(sent[0].size(), 20u);
        EXPECT_EQ((Bytes{p[8], p[9], p[10], p[11]}), (Bytes{6, 1, 6, 1}));
        EXPECT_EQ(be::Get32(p + 12), 0x0456u);
        EXPECT_EQ(be::Get32(p + 16), 0xFFFFu);

        // The stop value: only from kind 6, and not from an event-sized one.
        Bytes other = perstest::Request(0x1C80, 8, 0, perstest::Words({0, 0x11}));
        be::Put32(other.data() + 8, 5);
        Bytes six = perstest::Request(0x1C80, 8, 0, perstest::Words({0, 0x2222}));
        be::Put32(six.data() + 8, 6);
        Bytes short_one(12);
        *reinterpret_cast<OS_Message*>(short_one.data()) = OS_Message{12, 0x2C03, OS_MSG_KIND_QUEUED};
        short_one[8] = 6;
        PERS_StoreMonitorValue(reinterpret_cast<OS_Message*>(six.data()));
        PERS_StoreMonitorValue(reinterpret_cast<OS_Message*>(other.data()));
        PERS_StoreMonitorValue(reinterpret_cast<OS_Message*>(short_one.data()));
        EXPECT_EQ(PERS_GetKeyActionState().monitor_stop_value, 0x2222u);

        Key(23, 0, 0);
        Key(23, 0, 0);
        sent = Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        p = sent[0].data();
        EXPECT_EQ(perstest::Number(sent[0]), PERS_MSG_MONITOR_STOP);
        ASSERT_EQ(sent[0].size(), 16u);
        EXPECT_EQ((Bytes{p[8], p[9], p[10], p[11]}), (Bytes{3, 1, 3, 1}));
        EXPECT_EQ(be::Get16(p + 12), 0x2222);
    });
}

// Actions 3 and 5: the value by the on byte; 0xFFFF does nothing; off a
// kind-6 channel call processing gets the channel request with the 20-byte
// record function.
TEST_F(KeyActions, ChannelSelectionOffKind6GoesToCallProcessing) {
    struct Case {
        uint32_t action;
        uint8_t on;
        uint16_t value, second;
        const char* call;  // null: nothing
        uint32_t sent_value;
    };
    const Case cases[] = {
        {3, 1, 0xFFFF, 7, nullptr, 0},
        {5, 0, 7, 0xFFFF, nullptr, 0},
        {3, 1, 9, 7, "CP_LaunchChannelRequest3", 9},
        {5, 0, 9, 7, "CP_LaunchChannelRequest5", 7},
    };
    Run([&] {
        CP_SetDefaultChannel(2);
        for (const Case& c : cases) {
            CP_LaunchStandInResetForTest();
            g_calls.clear();
            Key(c.action, c.on, c.value, c.second);
            if (c.call == nullptr) {
                EXPECT_TRUE(g_calls.empty()) << c.action << " " << g_calls.front();
                continue;
            }
            EXPECT_EQ(g_calls, std::vector<std::string>{c.call});
            const CP_LaunchLast last = CP_GetLaunchLastForTest();
            EXPECT_EQ(last.record_fn, &PERS_PostFunctionCallRecord20);
            EXPECT_EQ(last.a, 6u);
            EXPECT_EQ(last.b, 0u);
            EXPECT_EQ(last.channel, 2);
            EXPECT_EQ(last.value, c.sent_value);
            EXPECT_EQ(last.e, 16u);
        }
    });
}

// On a kind-6 channel without list rows the selection fails and the radio
// event {7, 26, 0} goes out.
TEST_F(KeyActions, FailedListSelectionSendsTheRadioEvent) {
    Run([] {
        CP_SetDefaultChannel(4);
        Key(3, 1, 2);
        const auto events = Numbered(Take(OS_TASK_PERS), PERS_MSG_RADIO_EVENT);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(be::Get32(events[0].data() + 12), 7u);
        EXPECT_EQ(be::Get32(events[0].data() + 16), 26u);
        EXPECT_TRUE(g_calls.empty());
    });
}

// Action 37: 0x1CCA, event 0x1854 to the "CP task", and bit 0 of the
// key-request mask; call processing hears only the changes between an
// empty and a non-empty mask.
TEST_F(KeyActions, KeyLineAndKeyRequestMask) {
    Run([] {
        const uint8_t node = OS_GetLocalNodeId();
        Key(37, 1, 0);
        const auto sent = Numbered(Take(OS_TASK_PERS), PERS_MSG_KEY_LINE);
        ASSERT_EQ(sent.size(), 1u);
        const uint8_t* p = sent[0].data();
        ASSERT_EQ(sent[0].size(), 20u);
        EXPECT_EQ((Bytes{p[8], p[9], p[10], p[11]}), (Bytes{node, 2, node, 2}));
        EXPECT_EQ(be::Get32(p + 12), 0u);
        EXPECT_EQ(p[16], 1);
        const CP_AppInputsRecord* cp = CP_GetAppInputsRecord();
        const uint32_t posts = cp->posts_taken;
        EXPECT_EQ(TakeCp(), (Items{{'e', 1, 0}}));
        EXPECT_EQ(cp->posts_taken, posts + 1);
        EXPECT_EQ(cp->key_request_active, 1);

        PERS_SetKeyRequestBit1(1);   // mask 3: no change to report
        Key(37, 0, 0);               // mask 2
        TakeCp();
        EXPECT_EQ(cp->posts_taken, posts + 1);
        EXPECT_EQ(cp->key_request_active, 1);
        PERS_SetKeyRequestBit1(0);   // mask 0
        TakeCp();
        EXPECT_EQ(cp->posts_taken, posts + 2);
        EXPECT_EQ(cp->key_request_active, 0);
        EXPECT_EQ(PERS_GetKeyActionState().key_mask, 0);
    });
}

// 0x1C08 sets the request-accepted flag and passes its byte 12 on to the
// "CP task".
TEST_F(KeyActions, RequestAcceptedSetsTheFlag) {
    Run([] {
        EXPECT_FALSE(PERS_IsRequestAccepted());
        CP_AppInputsResetForTest();
        Bytes m = perstest::Request(PERS_MSG_REQUEST_ACCEPTED, 8, 0, {0x5A, 0, 0, 0});
        PERS_HandleRequestAccepted(reinterpret_cast<OS_Message*>(m.data()));
        EXPECT_TRUE(PERS_IsRequestAccepted());
        EXPECT_EQ(CP_GetAppInputsRecord()->audio_flags[1], 0) << "taken in the CP task";
        TakeCp();
        EXPECT_EQ(CP_GetAppInputsRecord()->posts_taken, 1u);
        EXPECT_EQ(CP_GetAppInputsRecord()->audio_flags[1], 0x5A);
    });
}

// Action 34 starts and stops the position link of the current channel;
// unknown actions are reported.
TEST_F(KeyActions, PositionLinkAndUnknownActions) {
    Run([] {
        CP_SetDefaultChannel(3);
        LOC_ReportResetForTest();
        GPSLINK_Stop(3);  // the position report off
        ASSERT_EQ(LOC_ReportState(), LOC_REPORT_OFF);
        Key(34, 1, 0);  // armed again (no interval configured: no report starts)
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_IDLE);
        Key(34, 0, 0);
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_OFF);
        LOC_ReportResetForTest();
        for (uint32_t action : {0u, 4u, 36u, 1000u}) {
            SYSERR_ResetForTest();
            Key(action, 1, 1);
            EXPECT_TRUE(perstest::Reported(PERS_ERR_KEY_ACTION)) << action;
        }
    });
}

}  // namespace

}  // namespace pers_key_actions_test
