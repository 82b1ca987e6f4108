// Helpers for the path sequencer, RF control and transceiver controller
// tests: completion events recorded, the "IO_HI task" and "CP task" queues
// run by the test while virtual time passes, a started radio and objects.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "rf_support.h"
#include "system/os_msg.h"

namespace seqtest {

using namespace rftest;

inline constexpr uint32_t kHz = 403000000;  // band 6

struct Seen {
    IOTXRX_SequenceObject* object;
    uint32_t event, code;
    bool operator==(const Seen&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.object << ", " << s.event << ", " << s.code << "}";
}
inline std::vector<Seen> g_seen;
inline void Record(void* e) {
    const auto* ev = static_cast<const IOTXRX_SequenceEvent*>(e);
    g_seen.push_back({ev->object, ev->event, ev->code});
}

// Plain messages the "CP task" received (call-messages are run).
inline std::vector<uint16_t> g_cp_messages;
inline unsigned DrainCp() {
    return drvtest::TakeMessages(OS_TASK_CP, [](const OS_Message* msg) { g_cp_messages.push_back(msg->number); });
}

// Lets ms of virtual time pass while both tasks' queues are run.
inline void Settle(uint32_t ms = 60) {
    for (uint32_t t = 0; t <= ms; t += 10) {
        while (RunCalls(OS_TASK_IO_HI) + DrainCp() != 0) {
        }
        cyg_thread_delay(1);
    }
    while (RunCalls(OS_TASK_IO_HI) + DrainCp() != 0) {
    }
}

// OnRf whose body ends with the RF control module stopped (its statistics
// live in the boot's heap).
inline Result OnRadio(std::function<void()> body) {
    return OnRf([body = std::move(body)] {
        body();
        IOTXRX_Stop();
    });
}

inline void StartRadio() {
    Db0().Load();
    IOTXRX_Start();
    Settle(10);
    g_seen.clear();
    g_cp_messages.clear();
}

inline IOTXRX_SequenceObject* RxObject(uint32_t hz = kHz) {
    const IOTXRX_RxRecord rec{hz, 1, 10, 0, 0};
    IOTXRX_SequenceObject* o = IOTXRX_CreateRxObject(&rec);
    EXPECT_TRUE(IOTXRX_ApplyRxRecord(o, &rec));
    return o;
}

inline IOTXRX_SequenceObject* TxObject(uint32_t hz = kHz, uint32_t level = 5) {
    const IOTXRX_TxRecord rec{hz, 1, level};
    IOTXRX_SequenceObject* o = IOTXRX_CreateTxObject(&rec);
    EXPECT_TRUE(IOTXRX_ApplyTxRecord(o, &rec));
    return o;
}

}  // namespace seqtest
