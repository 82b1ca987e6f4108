// Helpers for the modem data-link tests: a board boot with the "CP task" and
// "PERS task" queues empty and the link's modules reset, link configuration
// records built in memory, and the status messages 0x0C48 taken from the
// "PERS task" queue.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "callproc/transmit/tx_user.h"
#include "pers/datalink/mdlink_devices.h"
#include "pers/datalink/mdlink_frames.h"
#include "pers/datalink/mdlink_requests.h"
#include "signalling/codeword/sig_linkutil.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"

namespace mdltest {

using Bytes = std::vector<uint8_t>;

inline void InitQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

inline void ResetLink() {
    InitQueue(OS_TASK_CP);
    InitQueue(OS_TASK_PERS);
    MDLINK_DevicesResetForTest();
    MDLINK_FramesResetForTest();
    PERS_LinkResetForTest();
    SIG_OwnerResetForTest();
    CP_TxUserResetForTest();
    SYSERR_ResetForTest();
    STANDIN_Reset();
}

// A board boot with the link reset; the result tells a fatal stop.
inline drvtest::Result OnLink(std::function<void()> body) {
    return drvtest::OnBoard([body = std::move(body)] {
        OS_CallAfterInit();  // the delayed events' deferred runs
        ResetLink();
        body();
    });
}

inline MDLINK_LinkConfig Config(uint8_t device_class, uint16_t length = 8, uint8_t whitening = 0,
                                MDLINK_ReceiveFn* receive = nullptr) {
    MDLINK_LinkConfig c{};
    c.device_class = device_class;
    c.modem_type = 1;
    c.audio_kind = 1;
    c.sync_word = 0xB433;
    c.block_length = length;
    c.whitening = device_class == 1 ? 1 : whitening;
    c.receive = receive;
    return c;
}

struct Status {
    uint32_t status, device, slot;
    bool operator==(const Status&) const = default;
};

// The 0x0C48 messages queued for the "PERS task"; others are dropped.
inline std::vector<Status> TakeStatus() {
    std::vector<Status> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != MDLINK_MSG_STATUS) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m + 1);
        out.push_back({be::Get32(b), be::Get32(b + 4), be::Get32(b + 8)});
    });
    return out;
}

inline uint32_t Addr(const MDLINK_Device* d) { return OS_PtrToU32(d); }

inline Bytes Ring(MDLINK_Device* d) {
    Bytes b(MDLINK_RING_SIZE);
    b.resize(MDLINK_RingRead(d, b.data(), static_cast<uint32_t>(b.size())));
    return b;
}

// XORs bytes (as words, first byte high) with the whitening sequence from
// its first word; the same operation whitens and de-whitens.
inline Bytes Whiten(Bytes b) {
    const uint16_t* seq = SIG_WhiteningWords();
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const uint16_t w = static_cast<uint16_t>(((b[i] << 8) | b[i + 1]) ^ seq[i / 2]);
        b[i] = static_cast<uint8_t>(w >> 8);
        b[i + 1] = static_cast<uint8_t>(w);
    }
    return b;
}

// Runs every message queued for the "CP task" through the link's handlers.
inline unsigned PumpCp() {
    return drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) {
        switch (m->number) {
            case MDLINK_MSG_DELAYED: MDLINK_ProcessDelayed(m); break;
            case MDLINK_MSG_TURN_TIMER: MDLINK_HandleTurnTimer(m); break;
            case MDLINK_MSG_OPEN: MDLINK_HandleOpen(m); break;
            case MDLINK_MSG_SEND: MDLINK_HandleSend(m); break;
            case MDLINK_MSG_START: {
                uint32_t w;
                std::memcpy(&w, m + 1, sizeof w);
                MDLINK_HandleStart(w);
                break;
            }
            case MDLINK_MSG_CLOSE: MDLINK_HandleClose(m); break;
            case MDLINK_MSG_KEY: MDLINK_HandleKey(m); break;
            default: break;
        }
    });
}

}  // namespace mdltest
