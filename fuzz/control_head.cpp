// Bytes from the remote control head on UART port 2 (2400 bit/s): status
// answers, key bytes (each echoed back), acknowledgements and noise, read in
// the "PERS task" with its poll and acknowledgement timers running. Whatever
// the head sends must not stop the radio, and what reaches the registered
// task must be link events (0 or 1) and key events for keys 0..15, a press
// or a release.
//
// Input: steps of an op byte (low 2 bits the op, the rest n) - 0 n + 1
// bytes arrive from the input, 1 wait 10n ms, 2 the radio sets the command
// to n, 3 bytes arrive as 0, then wait 5n ms.
#include <algorithm>
#include <cstdint>

#include "board_run.h"
#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "net/portmgr.h"
#include "pers/pers_task.h"
#include "platform/board/uart.h"

namespace {

constexpr unsigned kHeadChannel = 1;  // port 2's hardware channel
constexpr uint16_t kLinkEvent = 0x805E, kKeyEvent = 0x805D;

const uint8_t* g_data;
size_t g_size;

// The "PERS task"'s queue: call-messages and the head's timer events.
void PumpPers() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
        } else {
            PERS_RouteMessage(msg);
            OS_MsgDone(q, msg->number);
        }
    }
}

// What reached the registered task.
void CheckEvents() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == kLinkEvent) {
            if (reinterpret_cast<OS_EventMessage*>(msg)->arg > 1) fuzz::Finding("a link event other than 0 or 1");
        } else if (msg->number == kKeyEvent) {
            const auto* k = reinterpret_cast<const HEAD_KeyEvent*>(msg);
            if (k->length != sizeof(HEAD_KeyEvent) || k->key > 15 || k->released > 1) {
                fuzz::Finding("a malformed key event");
            }
        } else {
            fuzz::Finding("a message other than the head's events reached the registered task");
        }
        OS_MsgDone(q, msg->number);
    }
}

void Wait(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        PumpPers();
        CheckEvents();
    }
}

void Body() {
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORTMGR_ResetForTest();
    HEAD_ResetForTest();
    const HEAD_RegisterMessage reg{16, HEAD_MSG_REGISTER, OS_MSG_KIND_QUEUED, OS_TASK_CP, kLinkEvent, kKeyEvent};
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(&reg));
    PORTMGR_BindService(2, HEAD_PORT_FUNCTION, &HEAD_SERVICE);
    PumpPers();
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        const uint8_t op = in.U8();
        const uint32_t n = op >> 2;
        switch (op & 3) {
            case 0: {
                const size_t k = std::min<size_t>(n + 1, in.left());
                plat::Board().uart.Inject(kHeadChannel, in.rest(), k);
                in.Skip(k);
                break;
            }
            case 1: Wait(10 * n); break;
            case 2: {
                struct {
                    OS_Message header;
                    uint32_t value;
                } set{{12, HEAD_MSG_SET_COMMAND, OS_MSG_KIND_QUEUED}, n};
                OS_PostMessage(OS_TASK_PERS, &set.header);
                break;
            }
            default: {
                static const uint8_t zeros[64] = {};
                plat::Board().uart.Inject(kHeadChannel, zeros, n + 1);
                Wait(5 * n);
                break;
            }
        }
        PumpPers();
        CheckEvents();
    }
    Wait(1000);  // everything on the line is read; the timers run on
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(&Body, nullptr, 0, 3600 * 1000);
    return 0;
}
