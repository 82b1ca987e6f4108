// Shared set-up of the channel context and activity tests: the default
// radio configuration (eight channels, channel c's 0x010701 value is c;
// channels 0..3 analog, 4..7 DMR), and the
// "PERS task" and "CP task" queues run by hand inside a board boot: what the
// activities post to the "CP task" is collected, answers are posted to the
// "PERS task" and its queue is run empty through its router.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_personality.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_data_mode.h"
#include "pers/pers_task.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/util_standin_log.h"
#include "tests/drivers/pers_pump.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace chtest {

inline constexpr uint16_t kLinkBase = 0;  // 0x010701 of channel c is kLinkBase + c

struct Sent {
    uint16_t number;
    std::vector<uint8_t> body;
    uint16_t U16(unsigned offset) const { return be::Get16(body.data() + offset); }
};

// The calls the stand-ins recorded, as "name(a,b) ".
inline std::string& Calls() {
    static std::string calls;
    return calls;
}
inline void RecordCall(const char* name, uint32_t a, uint32_t b) {
    Calls() += std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ") ";
}
inline void RecordStandIn(const char* name, const OS_Message*) { RecordCall(name, STANDIN_Value(0), STANDIN_Value(1)); }
inline bool Called(const char* name) { return Calls().find(name) != std::string::npos; }

// Everything posted to the "CP task" since the last call.
inline std::vector<Sent> CpSent() {
    std::vector<Sent> sent;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        sent.push_back(Sent{msg->number, std::vector<uint8_t>(b + sizeof(OS_Message), b + msg->length)});
    });
    return sent;
}

// The "PERS task" runs until its queue is empty: later turns included.
inline void RunPers() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) { drvtest::RoutePers(msg); }) != 0) {
    }
}

// One allocation and a copy, not inlined: GCC 12 at -O2 takes the growing
// insert, or the copy of an inlined empty body, for an out-of-bounds access.
[[gnu::noinline]] inline void PostToPers(uint16_t number, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> m(sizeof(OS_Message) + body.size());
    *reinterpret_cast<OS_Message*>(m.data()) =
        OS_Message{static_cast<uint16_t>(m.size()), number, OS_MSG_KIND_QUEUED};
    if (!body.empty()) std::memcpy(m.data() + sizeof(OS_Message), body.data(), body.size());
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m.data()));
}

// A data call starts (0x0C07): the channel flag is set until the state is reset.
inline void DataCallActive() {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{{12, CP_MSG_DATA_CALL_STARTED, OS_MSG_KIND_QUEUED}, {}};
    CP_DataCallStarted(&m.header);
}

// The channel activation's answers.
inline void ChannelReady() {
    PostToPers(CP_MSG_CHANNEL_READY);
    RunPers();
}
inline void StartFailure(uint32_t c) {
    std::vector<uint8_t> body(4);
    be::Put32(body.data(), c);
    PostToPers(CP_MSG_START_FAILURE, body);
    RunPers();
}

// The single 0x1800 request sent since the last look: the 0x010701 value it carries.
inline uint16_t ChannelRequested() {
    const std::vector<Sent> sent = CpSent();
    uint16_t value = 0xFFFF;
    unsigned n = 0;
    for (const Sent& s : sent) {
        if (s.number == CP_MSG_CHANNEL_REQUEST) {
            value = s.U16(0);
            ++n;
        }
    }
    EXPECT_EQ(n, 1u) << "0x1800 requests";
    return value;
}

inline uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

// Activity callbacks that log "<event><owner1> ".
inline std::string& ActLog() {
    static std::string log;
    return log;
}
inline void ActRunning(uint32_t, uint32_t w1, uint32_t) { ActLog() += "run" + std::to_string(w1) + " "; }
inline void ActFailed(uint32_t, uint32_t code, uint32_t w1, uint32_t) {
    ActLog() += "fail" + std::to_string(w1) + ":" + std::to_string(code) + " ";
}
inline void ActSuspending(uint32_t, uint32_t w1, uint32_t) { ActLog() += "susp" + std::to_string(w1) + " "; }
inline void ActResumed(uint32_t, uint32_t w1, uint32_t) { ActLog() += "res" + std::to_string(w1) + " "; }
inline void ActReleased(uint32_t, uint32_t w1, uint32_t, uint32_t c1, uint32_t c2) {
    ActLog() += "rel" + std::to_string(w1) + ":" + std::to_string(c1) + "/" + std::to_string(c2) + " ";
}
inline constexpr CP_ActivityCallbacks kLogged = {ActRunning, ActFailed, ActSuspending, ActResumed, ActReleased};

// Submits a kind-0 activity (a base one stands for the radio's channel, as
// a channel operation submits it).
inline uint32_t Submit(uint16_t channel, uint32_t level, uint32_t owner1, bool base, bool no_queue = false,
                       uint32_t* result = nullptr) {
    CP_Activity* a = CP_NewActivity();
    a->kind = CP_ACT_KIND_CHANNEL;
    a->level = level;
    a->channel = channel;
    a->second_value = 0xFFFF;
    a->owner1 = owner1;
    a->owner2 = 0;
    a->base = base ? 1 : 0;
    a->no_queue = no_queue ? 1 : 0;
    a->callbacks = &kLogged;
    uint32_t handle = CP_ACTIVITY_NONE;
    const uint32_t r = CP_SubmitActivity(a, &handle);
    if (result != nullptr) *result = r;
    return handle;
}

// A base activity on the channel, started and answered: the radio is on it.
inline uint32_t RunningBase(uint16_t channel, uint32_t owner1 = 1) {
    const uint32_t h = Submit(channel, 3, owner1, true);
    EXPECT_EQ(ChannelRequested(), kLinkBase + channel);
    ChannelReady();
    EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
    return h;
}

// Every channel module as at start, and nothing queued for either task.
inline void Begin() {
    // The application state as at power-on (the router then serves as a
    // conventional radio): an earlier test's power-down leaves "shutdown",
    // whose router holds the call-processing messages back.
    PERS_SetAppStateForTest(PERS_APP_STARTUP);
    SIG_StunResetForTest();  // a list of an earlier boot lives in that boot's heap
    SIG_InitRadioEventList();  // as the "PERS task" init: channel changes broadcast radio events
    CP_ResetContexts();
    CP_ResetActivities();
    RDS_ResetChannelLeastForms();
    RDS_DataModeResetForTest();  // as at PERS start: no channel entered, no timer of an earlier boot
    CP_ChannelRequestsResetForTest();  // its timer belongs to an earlier boot
    CP_CurrentChannelResetForTest();
    CP_ListChangeReset();
    CP_PersonalityResetForTest();
    CP_ResetDataCallState();
    Calls().clear();
    ActLog().clear();
    STANDIN_SetHook(RecordStandIn);
    RunPers();
    CpSent();
}

inline void End() {
    CP_ResetContexts();
    CP_ResetActivities();
    STANDIN_SetHook(nullptr);
    CP_ResetDataCallState();
}

// The default configuration's database 1 with edits: Set(id, entry, values)
// and the entry count of a table.
class ConfigEdit {
public:
    ConfigEdit() {
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config_, errors)) {
            ADD_FAILURE() << "default configuration: " << (errors.empty() ? "" : errors[0]);
        }
    }
    ConfigEdit& Set(uint32_t id, uint32_t entry, std::vector<uint32_t> values) {
        config_.tables[1][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = std::move(values);
        return *this;
    }
    ConfigEdit& Entries(uint32_t table, uint32_t n) {
        config_.tables[1][table].entries = n;
        return *this;
    }
    std::vector<uint8_t> Build() const {
        return codeplug::ConfigDatabaseImage(config_, 1, [](uint32_t, uint32_t) { return false; });
    }

private:
    codeplug::Config config_;
};

class ChannelFixture : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        ConfigEdit c;
        Edit(c);
        ASSERT_TRUE(Load(1, c.Build()));
    }
    // Channel 2 asks for the scan request 0x1822, the others for 0x1823.
    virtual void Edit(ConfigEdit& c) { c.Entries(0x10, 8).Set(0x011003, 2, {1}); }
};

}  // namespace chtest
