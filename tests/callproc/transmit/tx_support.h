// The transmit side on the board models: the "CP task" and "IO_HI task"
// queues run by the test (0x1000, the session's messages and 0x105C go where
// the CP task sends them), the calls into modules not built yet and the
// PERS messages logged, and a test radio user whose run carries both
// frequencies.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "callproc/cp_audio.h"
#include "callproc/cp_radio_services.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "drivers/audio_services.h"
#include "drivers/hal_display.h"
#include "radio_hw/rf_seq_support.h"
#include "radio_hw/rh_services.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/packets/sig_packets.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace txtest {

using namespace seqtest;

inline std::vector<std::string> g_calls;     // stand-in calls, "name" or "name:arg"
inline std::vector<uint16_t> g_cp;           // plain messages the CP task handled
inline std::vector<uint16_t> g_pers;         // messages to the "PERS task"
inline std::vector<std::vector<uint8_t>> g_pers_bytes;
inline std::vector<std::string> g_req;  // a requester's registry reports

inline void StubSeen(const char* name, const OS_Message*) {
    const uint32_t arg = STANDIN_Value(0);
    g_calls.push_back(arg == 0 ? std::string(name) : std::string(name) + ":" + std::to_string(arg));
}

inline void CpMessage(OS_Message* msg) {
    g_cp.push_back(msg->number);
    if (msg->number == CP_TXM_MSG_STEP) CP_HandleTxGate(msg);
    if (msg->number >= CP_TX_MSG_START_DUE && msg->number <= CP_TX_MSG_PATH_B_STOP) CP_TxSessionOnMessage(msg);
}

// Reports seen (the radio-mode record's foreign-task report 49 left out:
// the tests run outside the "CP task").
struct Seen {
    uint32_t code, aux1, aux2;
};
inline std::vector<Seen> g_reports;
inline void ReportSeen(const SYSERR_EarlyReport* r) {
    if (r->code != CP_ERR_RADIO_MODE_FOREIGN) g_reports.push_back({r->code, r->aux1, r->aux2});
}
inline size_t Reports(uint32_t code) {
    size_t n = 0;
    for (const Seen& r : g_reports) n += r.code == code ? 1 : 0;
    return n;
}

// With io_hi false the "IO_HI task" is held: no sequence completes.
inline bool g_io_hi = true;

inline unsigned DrainTx() {
    unsigned n = g_io_hi ? RunCalls(OS_TASK_IO_HI) : 0;
    n += drvtest::TakeMessages(OS_TASK_CP, CpMessage);
    n += drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message* msg) {
        g_pers.push_back(msg->number);
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        g_pers_bytes.emplace_back(p, p + msg->length);
    });
    return n;
}

// Lets ms of virtual time pass in 10 ms steps, running the queues.
inline void Pass(uint32_t ms, bool io_hi = true) {
    g_io_hi = io_hi;
    for (uint32_t t = 0; t < ms; t += 10) {
        while (DrainTx() != 0) {
        }
        cyg_thread_delay(1);
    }
    while (DrainTx() != 0) {
    }
    g_io_hi = true;
}

inline bool Called(const std::string& name) {
    for (const std::string& c : g_calls) {
        if (c == name) return true;
    }
    return false;
}

inline size_t Count(const std::vector<uint16_t>& v, uint16_t n) {
    size_t k = 0;
    for (uint16_t x : v) k += x == n ? 1 : 0;
    return k;
}

inline CP_TxMachineInfo Machine() {
    CP_TxMachineInfo m{};
    CP_TxGetMachineInfoForTest(&m);
    return m;
}

inline CP_TxSessionInfo Session() {
    CP_TxSessionInfo s{};
    CP_TxGetSessionInfoForTest(&s);
    return s;
}

// ---- the test radio user

inline std::vector<std::string> g_user;  // the user's calls and its own step operations
inline CP_TxOperatingRecord g_record;
inline uint8_t g_stop_answer = 1;
inline IOTXRX_ClientDone* g_done = nullptr;

template <unsigned N>
void OwnStep() {
    g_user.push_back("step" + std::to_string(N));
}
inline const CP_TxUserOps kOwnSteps{{OwnStep<0>, OwnStep<1>, OwnStep<2>, OwnStep<3>, OwnStep<4>, OwnStep<5>, OwnStep<6>}};

inline uint8_t UserQuery(uint32_t) { return 0; }
inline CP_TxOperatingRecord* UserCreate() {
    g_user.push_back("create");
    return &g_record;
}
inline void UserStarted(CP_TxOperatingRecord*) { g_user.push_back("started"); }
inline void UserClosed(CP_TxOperatingRecord*) { g_user.push_back("closed"); }
inline uint8_t UserStop(CP_TxOperatingRecord*, IOTXRX_ClientDone* done) {
    g_user.push_back("stop");
    g_done = done;
    return g_stop_answer;
}
inline void UserReleased(CP_TxOperatingRecord*) { g_user.push_back("released"); }
inline const CP_RadioUserOps kUser{UserQuery, UserCreate, UserStarted, UserClosed, UserStop, UserReleased};

// An operating record for an analog run on kHz, both ways.
inline void SetRecord(uint32_t kind = 0) {
    g_record = CP_TxOperatingRecord{};
    IOTXRX_ModeDescriptor& d = g_record.descriptor;
    d.kind = kind;
    d.bandwidth = 1;
    d.rx_frequency = kHz;
    d.tx_present = 1;
    d.tx_frequency = kHz;
    d.power_level = 5;
    g_record.gain = 21;
    g_record.alt_gain = 22;
    g_record.audio_value = 23;
    g_record.audio_flag_1 = 1;
    g_record.audio_flag_2 = 1;
    g_record.rx_mode = 1;
    g_record.audio_option = 24;
    g_record.route_option = 25;
    g_record.pers_key = 26;
    g_record.own_ops = &kOwnSteps;
}

// The radio started, the controller idle with the listener in slot 0 and
// the transmitter machine in its idle state 4.
inline void StartTransmitSide() {
    StartRadio();
    rftest::Db0(1).Load();  // the RF state tracker reads its configuration when a run starts
    CP_TxSessionResetForTest();
    CP_TxMachineResetForTest();
    CP_TxUserResetForTest();
    CP_TxListenerResetForTest();
    CP_TxAccessResetForTest();
    RH_ServicesResetForTest();
    CP_RadioModeResetForTest();
    CP_PatternsResetForTest();  // records of an earlier boot's heap
    DTMF_ResetForTest();
    SIG_DataPacketResetForTest();  // the data packets' counts start from none
    SIG_SetCurrentEntry(0, 0);
    PERS_AudioPathsReset();
    CP_SetCpState(CP_STATE_OPERATING);
    g_calls.clear();
    g_cp.clear();
    g_pers.clear();
    g_pers_bytes.clear();
    g_user.clear();
    g_stop_answer = 1;
    g_done = nullptr;
    STANDIN_SetHook(StubSeen);
    g_reports.clear();
    SYSERR_SetReportSink(ReportSeen);
    IOTXRX_InitController();
    CP_TxListenerInit();
    Pass(0);
}

// StartTransmitSide, then a run of the test radio user made active.
inline void StartRun(uint32_t kind = 0) {
    StartTransmitSide();
    SetRecord(kind);
    ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
    Pass(100);
    ASSERT_EQ(IOTXRX_ModeActive(), 1);
    g_calls.clear();
    g_cp.clear();
    g_pers.clear();
    g_pers_bytes.clear();
    g_user.clear();
    g_req.clear();
}

// Set by a start whose records outlive the body (the scan side's vote
// scan): run by OnTx at the end of the same boot, so that the records go
// back to the heap they came from. The next boot starts a new heap, where
// freeing them would be a fault.
inline void (*g_at_boot_end)() = nullptr;

inline Result OnTx(std::function<void()> body) {
    g_at_boot_end = nullptr;
    return OnRadio([body = std::move(body)] {
        body();
        if (void (*at_end)() = g_at_boot_end) {
            g_at_boot_end = nullptr;
            at_end();
        }
        STANDIN_SetHook(nullptr);
        SYSERR_SetReportSink(nullptr);
    });
}

// ---- requesters

inline void ReqResult(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t mask) {
    g_req.push_back("result" + std::to_string(slot) + ":" + std::to_string(mask));
}
inline void ReqStarted(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t) {
    g_req.push_back("started" + std::to_string(slot));
}
inline void ReqDone(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t) {
    g_req.push_back("done" + std::to_string(slot));
}
inline void ReqCancel(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t) {
    g_req.push_back("cancel" + std::to_string(slot));
}
inline const CP_TxCompletionOps kReqOps{ReqResult, ReqStarted, ReqDone, ReqCancel, nullptr};

// Requests the transmitter for an activity of `kind` on record 2 (or the
// record the kind belongs to); answers the slot.
inline uint8_t Request(uint32_t kind, uint16_t start_delay = 0, uint16_t hang = 0, uint32_t type = 2) {
    CP_TxRequestRecord q{};
    CP_TxInitRequest(&q);
    q.request_kind = 8;
    q.slot = CP_TxAllocSlot(40, &kReqOps);
    q.record_type = type;
    q.activity_kind = kind;
    q.start_delay = start_delay;
    q.hang_time = hang;
    q.key_flag = 1;
    CP_TxRequest(&q, nullptr, 0);
    return q.slot;
}

}  // namespace txtest
