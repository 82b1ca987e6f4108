// The conventional scan on the transmit side's board models: the channel
// activation and the controller are real; the CP task's scan messages go
// through the scan support's routes; notifications to the "PERS task" and
// the stand-ins' calls are logged.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_task.h"
#include "callproc/scan/cp_scan_cfg.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_meas.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_scan_timers.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "pers/pers_host.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "tests/callproc/transmit/tx_support.h"
#include "system/util_standin_log.h"

namespace scantest {

using namespace txtest;

// Scan messages seen by the CP task.
inline std::vector<uint16_t> g_scan_msgs;

inline bool IsScanMessage(uint16_t n) {
    return n == 0x1013 || n == 0x1014 || n == 0x1017 || n == 0x1018 || n == 0x1019 || n == 0x1028 ||
           n == 0x1029 || n == 0x1076 || (n >= 0x1820 && n <= 0x182D) ||
           (n >= 0x101A && n <= 0x1021 && n != 0x101E);  // the vote scan's timers
}

inline void CpScanMessage(OS_Message* msg) {
    if (IsScanMessage(msg->number)) {
        g_scan_msgs.push_back(msg->number);
        if (msg->number != 0x1019) CP_RouteOperatingMessage(msg);  // 0x1019 belongs to the receive path
        return;
    }
    CpMessage(msg);
}

inline unsigned Drain() {
    unsigned n = RunCalls(OS_TASK_IO_HI);
    n += drvtest::TakeMessages(OS_TASK_CP, CpScanMessage);
    n += drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message* msg) {
        g_pers.push_back(msg->number);
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        g_pers_bytes.emplace_back(p, p + msg->length);
    });
    while (OS_MessageBlock* b = OS_QueueTake(OS_GetTaskQueue(OS_TASK_BUSY_BEE))) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(OS_GetTaskQueue(OS_TASK_BUSY_BEE), call->function);
        OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        ++n;
    }
    return n;
}

// Lets ms of virtual time pass in 10 ms steps, running the queues.
inline void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        while (Drain() != 0) {
        }
        cyg_thread_delay(1);
    }
    while (Drain() != 0) {
    }
}

// Posts a message with a body of 16-bit values (most significant byte
// first, as the channel modules send them) to the CP task.
inline void Post(uint16_t number, std::vector<uint16_t> body = {}) {
    alignas(OS_Message) uint8_t bytes[32] = {};
    const OS_Message header{static_cast<uint16_t>(8 + 2 * body.size()), number, 0};
    std::memcpy(bytes, &header, sizeof header);
    for (size_t i = 0; i < body.size(); ++i) be::Put16(bytes + 8 + 2 * i, body[i]);
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(bytes));
}

inline CP_ScanView View() {
    CP_ScanView v{};
    CP_ScanGetViewForTest(&v);
    return v;
}

// Notifications to the "PERS task" in the 0x0C17..0x0C21 range since the
// last call, as "number:value,value" with the body's fields read most
// significant byte first: u32 words, except the u16 fields of 0x0C17 (list,
// member, start member), 0x0C1C and 0x0C20 (the member at 8; then words, and
// 0x0C20's byte at 20).
inline std::vector<std::string> Notes() {
    std::vector<std::string> out;
    for (const std::vector<uint8_t>& m : g_pers_bytes) {
        uint16_t number = 0;
        std::memcpy(&number, m.data() + 2, 2);
        if (number < 0x0C17 || number > 0x0C21) continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X", number);
        std::string s = buf;
        std::vector<uint32_t> values;
        if (number == 0x0C17) {
            for (size_t o = 8; o <= 12; o += 2) values.push_back(be::Get16(m.data() + o));
        } else if (number == 0x0C1C || number == 0x0C20) {
            values.push_back(be::Get16(m.data() + 8));
            for (size_t o = 12; o + 4 <= m.size() && o < 20; o += 4) values.push_back(be::Get32(m.data() + o));
            if (number == 0x0C20) values.push_back(m[20]);
        } else {
            for (size_t o = 8; o + 4 <= m.size(); o += 4) values.push_back(be::Get32(m.data() + o));
        }
        for (size_t i = 0; i < values.size(); ++i) s += (i == 0 ? ":" : ",") + std::to_string(values[i]);
        out.push_back(s);
    }
    g_pers.clear();
    g_pers_bytes.clear();
    return out;
}

// The radio started with the default configuration (edits to database 1
// in `db1`) and the scan support started as the CP task starts it.
inline void StartScanSide(rftest::Db0 db1 = rftest::Db0(1)) {
    boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
    // A fresh controller: the previous start's last client (the vote
    // sampler's channel record) is not released into this one.
    IOTXRX_ControllerResetForTest();
    StartTransmitSide();
    db1.Load();
    CP_ChannelActivationResetForTest();
    CP_RfTrackerResetForTest();
    CP_InitRfTracker();
    CP_MeasResetForTest();
    CP_ScanCfgResetForTest();
    CP_SamplerInit();
    STANDIN_Reset();
    CP_VoteScanClose();  // no vote scan left from an earlier start of this boot
    CP_VoteModeResetForTest();
    CP_ScanSupportResetForTest();
    CP_ScanResetForTest();
    PERS_HostResetForTest();  // the start registers the receive-hold listener anew
    CP_ScanSupportStart();
    // A vote scan the test leaves open is closed before the boot ends.
    g_at_boot_end = [] { CP_VoteScanClose(); };
    g_scan_msgs.clear();
    Wait(0);
    Notes();
}

}  // namespace scantest
