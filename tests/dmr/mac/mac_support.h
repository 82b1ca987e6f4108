// Helpers of the MAC adapter and harness tests: the DSP model's boot, the
// queues the adapter posts to, the console texts, hand-given transceiver
// answers and DSP indications as big-endian payloads.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dmr/dmr_services.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/mac/dmr_mac_harness.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_requests.h"
#include "pers/pers_services.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rh_services.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/dsp_support.h"

namespace mactest {

// What the adapter handed to layer 2 last: the entries are counted in the
// stand-ins' call log under their names.
struct L2Input {
    uint16_t bits;
    uint32_t value;
    DMR_L2BurstTime time;
    DMR_L2Burst burst;
};
inline L2Input& LastL2Burst() {
    static L2Input last{};
    return last;
}
inline void TapL2(const char* entry, uint16_t bits, uint32_t value, const DMR_L2BurstTime* time,
                  const DMR_L2Burst* burst) {
    STANDIN_Call(entry, nullptr, bits, value);
    if (burst == nullptr) return;
    L2Input& last = LastL2Burst();
    last = L2Input{bits, value, time != nullptr ? *time : DMR_L2BurstTime{}, *burst};
}

// The air monitor of the "PERS task" as the serial command interface sees
// it: the last burst event its monitor hook got, and how many.
struct AirSeen {
    uint32_t count;
    uint32_t direction;  // the event's on flag: 1 sent
    uint32_t data_type;  // the event's index
    uint32_t length;
    uint8_t bytes[PERS_MONITOR_DATA_BYTES];
};
inline AirSeen& Air() {
    static AirSeen a;
    return a;
}
inline void OnAirEvent(const PERS_MonitorEvent* e) {
    AirSeen& a = Air();
    ++a.count;
    a.direction = e->on;
    a.data_type = e->index;
    a.length = e->length;
    std::memcpy(a.bytes, e->data, sizeof a.bytes);
}

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Result;
using dsptest::RunCalls;
using dsptest::Words;

// The queues the adapter posts to, and every module's state at rest.
inline void Fresh() {
    for (uint32_t id : {OS_TASK_IO_HI, OS_TASK_PERS}) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    DMR_MacResetForTest();
    DMR_MacTestResetForTest();
    IOTXRX_SetDmrSetupAutoAnswerForTest(0);  // the tests answer the radio set-up's steps
    LastL2Burst() = L2Input{};
    DMR_L2SetInputTapForTest(TapL2);
    Air() = AirSeen{};
    PERS_RequestsResetForTest();
    PERS_SetMonitorHook(OnAirEvent);
    // On- and off-events of every kind, as the serial command interface
    // switches them (in the "CP task").
    for (uint16_t value : {1, 2}) {
        const PERS_MonitorUpdate all{PERS_MONITOR_ALL, value, 1};
        PERS_PostMonitorUpdate(&all);
    }
    RunCalls(OS_TASK_CP);
    DMR_ServicesResetForTest();
    STANDIN_Reset();
    SYSERR_ResetForTest();
}

// The console texts of a command queued for the "PERS task", taken.
inline std::vector<std::string> Texts(uint32_t command = DMR_MAC_TRACE_COMMAND) {
    std::vector<std::string> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* reply = reinterpret_cast<SICCTM_Reply*>(b + 1);
        if (reply->header.number == SICCTM_MSG_REPLY && reply->body.command == command) {
            out.emplace_back(sidata_GetString(&reply->body.results));
        }
        OS_MsgDone(q, reply->header.number);
    }
    return out;
}

// Answers the transceiver request queued for the "IO_HI task" with the
// result word; returns its operation (~0 when none was queued).
inline uint32_t AnswerRequest(uint32_t result) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    OS_MessageBlock* b = OS_QueueTake(q);
    if (b == nullptr) return ~0u;
    auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
    IOTXRX_Request r;
    std::memcpy(&r, call->payload.get(), sizeof r);
    OS_MsgDone(q, call->function);
    const uint32_t answer[2] = {0, result};
    r.done(answer);
    return r.op;
}

// A DSP indication as the DSP sends it: big-endian u16 fields.
inline std::vector<uint8_t> Payload(std::initializer_list<uint16_t> words) { return dsptest::Be(words); }

inline void Indicate(uint32_t id, const std::vector<uint8_t>& payload) { DMR_MacTestOnDspMessage(id, payload.data()); }

}  // namespace mactest
