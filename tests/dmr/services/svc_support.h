// Helpers of the DMR service tests: layer 2 at rest over the MAC adapter and
// the DSP model, every service module at rest, a channel operating record on
// the heap whose DMR section the test edits before the session starts, the
// session started for real (DMR_SvcSessionStart) and run until it reports
// that it runs, and deliveries of received CSBKs and data to a service slot.
//
//   const Result r = OnDsp([] {
//       svctest::Fresh();
//       svctest::Channel ch;              // own 100, group 200, timeslot 1, direct mode
//       ch.cfg().answerWaitMs = 900;      // edit before the start
//       svctest::StartSession(ch);        // code 11 seen
//       svctest::DeliverCsbk(bytes, 55);  // a received CSBK from radio 55
//       ...
//       svctest::StopSession();           // code 12 seen
//   });
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_digits.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_svc_status.h"
#include "dmr/services/dmr_trunk_session.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/dmr/services/svc_channel.h"
#include "tests/radio_hw/rf_support.h"

namespace svctest {

using dsptest::Dsp;
using l2test::OnDsp;
using l2test::Result;
using l2test::RunCp;
using l2test::SentBursts;
using l2test::SentBurst;

inline constexpr uint32_t kRx = 450012500;        // channel 4's frequency (Hz)
inline constexpr uint32_t kRepeaterTx = 459912500;
inline constexpr uint16_t kChannel = 4;
inline constexpr uint32_t kOwn = 100;
inline constexpr uint32_t kGroup = 200;
inline constexpr uint16_t kChannelNumber = 0x012;
inline constexpr uint16_t kWordTs1 = DMR_L2_SLOT1 | kChannelNumber;
inline constexpr uint16_t kWordTs2 = DMR_L2_SLOT2 | kChannelNumber;
inline constexpr uint32_t kHookB = 0x5A5A0015;  // the set-up record's hook B word

// The transceiver controller's view of slot 3: 3 once the session reported
// code 11, IOTXRX_SLOT_NONE after code 12.
inline bool Running() { return IOTXRX_CurrentSlot() == 3; }

// The transceiver requests and calls queued for the "IO_HI task": requests
// are answered with `result`, other calls (the level-measurement restarts
// of the level reports) are dropped. Returns the operations answered.
inline std::vector<uint32_t> AnswerIoHi(uint32_t result = 0) {
    std::vector<uint32_t> ops;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        if (call->header.number != OS_MSG_CALL || call->payload_size != sizeof(IOTXRX_Request)) {
            OS_MsgDone(q, call->header.number);
            continue;
        }
        IOTXRX_Request r;
        std::memcpy(&r, call->payload.get(), sizeof r);
        OS_MsgDone(q, call->header.number);
        const uint32_t answer[2] = {0, result};
        r.done(answer);
        ops.push_back(r.op);
    }
    return ops;
}

// The error reports of a code seen since the last Fresh.
inline unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) ++n;
    }
    return n;
}

// Lets `ms` of virtual time pass, then runs the "CP task"'s calls (timer
// expiries post there).
inline void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    RunCp();
}

// A receiver level as the receiver gives it to its monitors.
inline void Level(int16_t level, uint32_t frequency = kRx) { IOTXRX_FullLevelReport(level, frequency, 0); }

// The section's defaults: a direct-mode channel on timeslot 1, own address
// 100, call group 200, no group list, answers wait 600 ms, wake-up on
// (only used on a repeater), one preamble in each mode, no packet data.
inline void Defaults(DMR_ChannelConfig* s) {
    svcchan::Defaults(s, {.channelWord = kWordTs1, .channelCode = 1, .own = kOwn, .group = kGroup,
                          .digitDestination = 300});
}

// A channel operating record on the checked heap, set up as call
// processing's channel activation leaves it: its head is the transceiver's
// channel set-up record, `self` points at the record, the DMR section holds
// the defaults above.
struct Channel : svcchan::Channel {
    explicit Channel(uint16_t channel = kChannel, uint32_t tx = kRx) : svcchan::Channel(channel, kRx, tx) {
        descriptor().value_c = 9;
        descriptor().hook_b = kHookB;
        Defaults(&cfg());
    }
    // A repeater channel: transmit and receive frequency differ.
    void Repeater() { descriptor().tx_frequency = kRepeaterTx; }
};

// Database 1 of the default configuration loaded; every layer-2 and
// service module at rest; the transceiver controller has
// no current slot; channel access mode 0.
inline void Fresh() {
    rftest::NoDatabases();
    rftest::Db0(1).Load();  // database 1 of the default configuration
    l2test::Fresh();
    DMR_L2SessionReset(DMR_L2_DEFAULT_TIMING);
    Dsp().SetReply(105, {.withheld = true});  // the test gives the channel-stopped indication
    for (uint32_t id : {OS_TASK_IO_HI, OS_TASK_PERS}) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    svcchan::ResetServiceModules();
    STANDIN_SetHook(nullptr);
    STANDIN_Reset();
    SYSERR_ResetForTest();
}

// Starts the session on the channel for real and runs it up: the layer-2
// session tunes (answered), a quiet level arrives (the channel is free),
// the DSP's channel start is answered and its first channel-state report
// given. Expects the session's code 11.
inline void StartSession(Channel& ch, int16_t level = -1250) {
    DMR_SvcSessionStart(ch.setup());
    RunCp();
    DMR_MacTuneDone(0, 0);
    Level(level);
    RunCp();
    AnswerIoHi(0);  // the channel start
    RunCp();
    mactest::Indicate(60, mactest::Payload({0, 2, 1, 5, 0}));
    RunCp();
    AnswerIoHi(0);
    RunCp();
    EXPECT_TRUE(Running()) << "the session did not report code 11";
}

// Stops the session as the transceiver controller does and runs layer 2 to
// its end (channel stopped, released). Expects code 12.
inline void StopSession() {
    DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
    RunCp();
    mactest::Indicate(65, mactest::Payload({0}));
    RunCp();
    AnswerIoHi(0);
    RunCp();
    AnswerIoHi(0);
    RunCp();
    EXPECT_FALSE(Running()) << "the session did not report code 12";
}

// Hands a received CSBK (12 bytes) to service slot 1 as layer 2 does.
inline uint8_t DeliverCsbk(const std::vector<uint8_t>& bytes, uint32_t source = 0, uint32_t destination = kOwn,
                           uint16_t channel_word = kWordTs1) {
    uint8_t answer = 0;
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
    DMR_SvcCsbkReceived(DMR_L2_SVC_CSBK, 0, source, destination, chain, channel_word, nullptr, nullptr, &answer);
    return answer;
}

// Hands a CSBK built from a field struct (T3_EncodePdu) to service slot 1.
template <typename Fields>
inline uint8_t DeliverPdu(uint32_t id, Fields fields, uint32_t source = 0, uint32_t destination = kOwn) {
    uint8_t* buffer = nullptr;
    EXPECT_EQ(T3_EncodePdu(id, &fields, &buffer), 1u) << "message " << id << " does not encode";
    if (buffer == nullptr) return 0;
    std::vector<uint8_t> bytes(buffer, buffer + 12);
    OS_Free(buffer);
    return DeliverCsbk(bytes, source, destination);
}

// Hands a received delivery to a service slot through layer 2's slot table
// (DMR_L2Deliver, as a received burst would; nothing without a handler).
// Returns the answer flag the handler left.
inline uint8_t DeliverToSlot(uint32_t service_type, const std::vector<uint8_t>& bytes, uint8_t flags = 0,
                             uint32_t source = 55, uint32_t destination = kOwn, uint16_t channel_word = kWordTs1,
                             const DMR_L2DataContext* context = nullptr) {
    uint8_t answer = 0;
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
    DMR_L2Deliver(service_type, flags, source, destination, chain, channel_word, nullptr, context, &answer);
    return answer;
}

// A short LC activity update (5 bytes as layer 2 delivers it): opcode 1, the
// activity codes of timeslot 1 and 2.
inline std::vector<uint8_t> ActivityUpdate(uint8_t ts1, uint8_t ts2) {
    return {0x01, static_cast<uint8_t>(ts1 << 4 | (ts2 & 0x0F)), 0, 0, 0};
}

// A layer-2 session event as layer 2 reports it.
inline void L2Event(uint32_t bits, int16_t level = DMR_L2_NO_LEVEL) {
    DMR_SvcLayer2Event(DMR_SvcGetChannelWord(), 1, bits, level, 0xF0FF, 0xB0FF, 0, 0);
}

// The stand-in recorders' calls (name and first two values), in order,
// from RecordCalls on.
struct Call {
    std::string name;
    uint32_t a;
    uint32_t b;
    bool operator==(const Call&) const = default;
};
inline std::vector<Call>& Calls() {
    static std::vector<Call> v;
    return v;
}
inline void RecordCalls() {
    Calls().clear();
    STANDIN_SetHook([](const char* name, const OS_Message*) {
        Calls().push_back({name, STANDIN_Value(0), STANDIN_Value(1)});
    });
}
// The recorded calls of one name.
inline std::vector<Call> CallsOf(const std::string& name) {
    std::vector<Call> out;
    for (const Call& c : Calls()) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}
// The position of the first call of a name (-1 when none).
inline int PositionOf(const std::string& name) {
    for (size_t i = 0; i < Calls().size(); ++i) {
        if (Calls()[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The stun state (settings item) set on or off; the settings are loaded
// with a transaction left open, so that nothing is written out (there is no
// volume here); NV_ResetForTest ends it.
inline void Stun(bool on) {
    if (!NV_IsLoaded()) {
        NV_Load();
        ASSERT_TRUE(NV_Begin());
    }
    uint8_t b[8] = {};
    be::Put32(b, on ? 1 : 0);
    NV_WriteItem(SIG_STUN_ITEM, b, sizeof b);
    ASSERT_EQ(SIG_IsStunned(), on);
}

}  // namespace svctest
