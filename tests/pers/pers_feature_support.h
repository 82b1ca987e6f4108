// Helpers for the feature switchboard and clock service tests: a storage
// boot with the settings loaded and the "PERS task" and "CP task" queues
// set up (no task threads), requests built as the senders build them, and
// the queued messages taken as byte images while call-messages run.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "Bluetooth/bt_devmgr.h"
#include "location/loc_report.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/nv_support.h"

namespace perstest {

using Bytes = std::vector<uint8_t>;

inline void InitQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// One storage boot: the settings loaded, both queues empty, no reports.
inline void WithStore(std::function<void()> body) {
    static std::function<void()> g;
    g = std::move(body);
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        while (NV_GetNesting() > 0) NV_Commit(nullptr);
        InitQueue(OS_TASK_PERS);
        InitQueue(OS_TASK_CP);
        SYSERR_ResetForTest();
        STANDIN_Reset();
        // The Bluetooth device manager and the position report forget the
        // timers and state of an earlier boot.
        BT_DevMgrPowerOnForTest();
        LOC_ReportPowerOnForTest();
        g();
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u) << spine::Crash().code;
}

// A request of the 0x1C00 family: the header, the address block {node,
// sub-address, own node, own sub-address} and the body bytes.
inline Bytes Request(uint16_t number, uint8_t node, uint8_t sub_address, const Bytes& body) {
    Bytes m(12 + body.size());
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    m[8] = node;
    m[9] = sub_address;
    m[10] = 8;
    m[11] = 0;
    std::copy(body.begin(), body.end(), m.begin() + 12);
    return m;
}

// Big-endian u32 fields then optional trailing bytes.
inline Bytes Words(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> bytes = {}) {
    Bytes b;
    for (uint32_t w : words) {
        uint8_t x[4];
        be::Put32(x, w);
        b.insert(b.end(), x, x + 4);
    }
    b.insert(b.end(), bytes);
    return b;
}

inline const OS_Message* Msg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }
inline uint16_t Number(const Bytes& m) { return Msg(m)->number; }

// Every message queued for the task, as byte images; call-messages run
// (and whatever they queue is taken too).
inline std::vector<Bytes> Take(uint32_t task) {
    std::vector<Bytes> out;
    while (drvtest::TakeMessages(task, [&](OS_Message* m) {
               const auto* p = reinterpret_cast<const uint8_t*>(m);
               out.emplace_back(p, p + m->length);
           }) != 0) {
    }
    return out;
}

inline std::vector<Bytes> Numbered(const std::vector<Bytes>& all, uint16_t number) {
    std::vector<Bytes> out;
    for (const Bytes& m : all) {
        if (Number(m) == number) out.push_back(m);
    }
    return out;
}

inline bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

}  // namespace perstest
