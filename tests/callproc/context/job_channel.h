// The radio on a channel for tests whose code starts data transactions
// (revert operations, record transactions, typed status sends): a base
// channel activity running on the channel, the "CP task"'s channel
// activation stood in by answering each channel request 0x1800 with 0x0C10
// at once, and the FFSK message layer's link buffer the jobs send from.
// Everything else posted to the "CP task" is kept for the test to look at,
// the link's send requests 0x180A among it.
//
// Use inside one board boot: RadioOn at the start, Serve after each turn of
// the "PERS task"'s queue (true while it took something; the "PERS task"'s
// activity messages go to CP_DispatchActivityMessage), RadioOff before the
// boot ends (it frees what the boot's heap holds).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_data_tx.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace jobtest {

struct CpMessage {
    uint16_t number;
    std::vector<uint8_t> body;  // after the 8-byte header
};

inline std::vector<CpMessage>& CpLog() {
    static std::vector<CpMessage> log;
    return log;
}

// The 0x010701 values of the channel requests seen (the last one last).
inline std::vector<uint16_t>& ChannelRequests() {
    static std::vector<uint16_t> values;
    return values;
}

// While held, channel requests are seen but not answered: the activity
// (and a context waiting for it) stays starting.
inline bool& Held() {
    static bool held = false;
    return held;
}

inline void AnswerReady() {
    const OS_Message ready{sizeof(OS_Message), CP_MSG_CHANNEL_READY, OS_MSG_KIND_QUEUED};
    CP_DispatchActivityMessage(&ready);
}

// Takes the "CP task"'s queue: a channel request is answered "ready" (the
// activity awaited runs) unless held, the rest is kept. True when it took
// anything.
inline bool Serve() {
    std::vector<CpMessage> taken;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        taken.push_back(CpMessage{msg->number, std::vector<uint8_t>(b + sizeof(OS_Message), b + msg->length)});
    });
    for (const CpMessage& m : taken) {
        if (m.number == CP_MSG_CHANNEL_REQUEST) {
            ChannelRequests().push_back(be::Get16(m.body.data()));
            if (!Held()) AnswerReady();
        } else {
            CpLog().push_back(m);
        }
    }
    return !taken.empty();
}

// Fresh context and activity modules, the link buffer and a base activity
// running on the channel (without database 1 there is no channel: only the
// fresh modules).
inline void RadioOn(uint16_t channel) {
    CP_ForgetContextsForTest();  // an earlier test's boot may have left some
    CP_ForgetActivitiesForTest();
    CP_CurrentChannelResetForTest();
    FMSG_ResetForTest();
    CpLog().clear();
    ChannelRequests().clear();
    Held() = false;
    if (!DB_IsLoaded(1)) return;  // no configured channel to be on
    FMSG_Init();
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});  // the buffer's attach
    CP_Activity* a = CP_NewActivity();
    a->kind = CP_ACT_KIND_CHANNEL;
    a->level = 3;
    a->channel = channel;
    a->second_value = 0xFFFF;
    a->owner1 = 1;
    a->base = 1;
    uint32_t handle = CP_ACTIVITY_NONE;
    CP_SubmitActivity(a, &handle);
    Serve();
    // What the move to the channel told the "PERS task" (radio events,
    // indications) is not the test's: its call-messages run, the rest goes.
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) { CP_DispatchActivityMessage(m); }) != 0 ||
           Serve()) {
    }
}

inline void RadioOff() {
    CP_ResetContexts();
    CP_ResetActivities();
    FMSG_ResetForTest();
    CpLog().clear();
    ChannelRequests().clear();
    Held() = false;
}

// The link send requests kept so far.
inline std::vector<CpMessage> LinkSends() {
    std::vector<CpMessage> out;
    for (const CpMessage& m : CpLog()) {
        if (m.number == CP_MSG_LINK_SEND) out.push_back(m);
    }
    return out;
}

// The byte count of a send request and the bytes it sends from the link
// buffer.
inline uint16_t SendCount(const CpMessage& send) { return be::Get16(send.body.data() + 36 - sizeof(OS_Message)); }
inline std::string LinkText(uint32_t n) {
    std::string s;
    const uint16_t* w = FMSG_GetBuffer();
    for (uint32_t i = 0; w != nullptr && i < n; ++i) s += static_cast<char>(i % 2 == 0 ? w[i / 2] >> 8 : w[i / 2] & 0xFF);
    return s;
}

}  // namespace jobtest
