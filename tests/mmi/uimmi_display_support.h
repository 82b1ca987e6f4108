// The MMI display tests' board: the display modules as at start, the
// "PERS task" and "UIMMI_ENGINE task" queues open (the tests take what the
// display code sends), and group-0x1C display messages built and read.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "drivers/hal_display.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_framebuffer.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/display_support.h"
#include "tests/drivers/driver_support.h"

namespace displaytest {

inline constexpr uint8_t kRemoteNode = 5;
inline constexpr uint8_t kRemoteSub = 2;

using Bytes = std::vector<uint8_t>;

inline void OpenQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// A board with the display modules reset and the two queues open.
inline drvtest::Result OnDisplay(std::function<void()> body) {
    return drvtest::OnBoard([&body] {
        drvtest::ResetDisplayState();
        OpenQueue(OS_TASK_PERS);
        OpenQueue(OS_TASK_UIMMI_ENGINE);
        SYSERR_ResetForTest();
        body();
    });
}

// The messages sent to the "PERS task" since the last call, as bytes.
inline std::vector<Bytes> SentToPers() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(b, b + m->length);
    });
    return out;
}

// The call-messages queued for the engine task, run.
inline unsigned RunEngineCalls() { return drvtest::RunCalls(OS_TASK_UIMMI_ENGINE); }

inline uint16_t Number(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

// A display message from the remote unit to this radio.
inline Bytes Incoming(uint16_t number, uint16_t length) {
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = OS_GetLocalNodeId();
    m[9] = 0;
    m[10] = kRemoteNode;
    m[11] = kRemoteSub;
    return m;
}

inline const OS_Message* AsMsg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

inline Bytes Description(uint32_t type, uint16_t width, uint16_t height, uint8_t highest, uint16_t num = 1,
                         uint16_t den = 1) {
    Bytes m = Incoming(UIMMI_MSG_DISPLAY_DESCRIPTION, UIMMI_DISPLAY_DESCRIPTION_BYTES);
    be::Put32(&m[12], type);
    be::Put16(&m[16], width);
    be::Put16(&m[18], height);
    m[20] = highest;
    be::Put16(&m[22], den);
    be::Put16(&m[24], num);
    return m;
}

inline Bytes Command(uint32_t command, uint8_t argument) {
    Bytes m = Incoming(UIMMI_MSG_DISPLAY_COMMAND, UIMMI_DISPLAY_COMMAND_BYTES);
    be::Put32(&m[12], command);
    m[16] = argument;
    return m;
}

inline Bytes Update(bool full, uint8_t count, uint8_t index, const Bytes& payload, uint16_t length_field) {
    Bytes m = Incoming(UIMMI_MSG_SCREEN_UPDATE, UIMMI_SCREEN_UPDATE_BYTES);
    m[12] = full ? 1 : 0;
    m[13] = count;
    m[14] = index;
    be::Put16(&m[16], length_field);
    const size_t n = payload.size() < UIMMI_SCREEN_UPDATE_MAX_PAYLOAD ? payload.size() : UIMMI_SCREEN_UPDATE_MAX_PAYLOAD;
    if (n != 0) std::memcpy(&m[UIMMI_SCREEN_UPDATE_PAYLOAD_AT], payload.data(), n);
    return m;
}

}  // namespace displaytest
