// Control head link.
#include "drivers/panel_head.h"

#include "drivers/port.h"
#include "drivers/uart.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs the serial link to a control head: polls until the head identifies itself, turns its key
// bytes into messages for one registered task and repeats a two-bit command until it is
// acknowledged. A receive notification has the bytes read in the PERS task, where their upper bits
// sort them into status, key and acknowledge bytes. HEAD_Open binds the port and starts the poll
// timer, whose ticks come back through HEAD_HandleMessage. One record holds all link state; its
// command and registration outlast a close.
constexpr uint32_t kNoPortIndex = PORTMGR_NO_PORT;
constexpr uint8_t kBusyLimit = 3;
constexpr uint8_t kPollLimit = 3;
constexpr uint8_t kKeyNone = 1;
constexpr uint8_t kKeyHeld = 0;

struct Link {
    PORT_Port* port;
    uint32_t port_index;
    uint32_t task;
    uint16_t link_event;
    uint16_t key_event;
    uint8_t state;
    uint8_t polls;
    uint8_t busy;
    uint8_t key_state;
    uint8_t last_key;
    // The full value as set, though only its low two bits are sent.
    uint32_t command;
    bool awaiting;
    OS_Timer* poll_timer;
    OS_Timer* ack_timer;
};
Link g{nullptr, kNoPortIndex, OS_TASK_NONE, 0, 0, 0, 0, 0, kKeyNone, 0, 0, false, nullptr, nullptr};

bool Bound() { return g.port != nullptr && PORTMGR_IsPortFunction(HEAD_PORT_FUNCTION, g.port_index); }

void Send(uint8_t byte) {
    if (PORT_Write(g.port, &byte, 1) != 1) SYSERR_Fatal(byte, g.port_index, SYSERR_HERE());
}

void PostLinkEvent(uint8_t identified) {
    // Event number 0 or a task out of range means that nobody has registered, and the event is
    // dropped.
    if (g.link_event != 0 && g.task < OS_TASK_COUNT) OS_PostEvent(g.task, g.link_event, identified);
}

void SendKeyEvent(uint32_t key, uint32_t released) {
    if (g.key_event == 0 || g.task >= OS_TASK_COUNT) return;
    auto* m = static_cast<HEAD_KeyEvent*>(OS_Malloc(sizeof(HEAD_KeyEvent)));
    *m = HEAD_KeyEvent{sizeof(HEAD_KeyEvent), g.key_event, OS_MSG_KIND_HEAP_BUILT, key, released};
    OS_ForwardMessage(g.task, g.key_event, reinterpret_cast<OS_Message*>(m));
}

void SendCommand(uint32_t value) {
    if (!Bound()) return;
    g.awaiting = true;
    // Command 5 goes out as 0xA1, as only 5 & 3 = 1 is sent.
    Send(static_cast<uint8_t>(HEAD_BYTE_COMMAND | (value & 3)));
    OS_TimerStart(g.ack_timer, HEAD_ACK_MS);
}

void Status(uint8_t b) {
    if ((b & 0x40) != 0) {
        // Three busy answers in a row are tolerated; the fourth reports the link as not
        // identified. An answer without the busy bit restarts the count.
        if (++g.busy > kBusyLimit) PostLinkEvent(0);
        return;
    }
    g.busy = 0;
    // The type is in bits 2 to 4: status byte 0x88 carries type 2 and is accepted.
    if (((b >> 2) & 7) != HEAD_TYPE) {
        PostLinkEvent(0);
        return;
    }
    if (g.state != HEAD_LINK_IDENTIFIED) PostLinkEvent(1);
    g.state = HEAD_LINK_IDENTIFIED;
    OS_TimerStop(g.poll_timer);
    // Brings the head up to date with a command that was set before it was identified.
    SendCommand(g.command);
}

void Key(uint8_t b) {
    Send(b);  // the head's receipt
    // The receipt has gone out by now, so the head gets one even when its key is ignored.
    if (g.state != HEAD_LINK_IDENTIFIED) return;
    const uint8_t code = b & 0x0F;
    if ((b & 0x40) != 0) {
        // A new code while another key is held first releases the old key: 0xF3, 0xF5, 0xB5 give 3
        // pressed, 3 released, 5 pressed, 5 released. A repeat of the held code sends nothing.
        if (g.key_state == kKeyHeld && g.last_key != code) {
            SendKeyEvent(g.last_key, 1);
            SendKeyEvent(code, 0);
        } else if (g.key_state != kKeyHeld) {
            SendKeyEvent(code, 0);
        }
        g.key_state = kKeyHeld;
    } else {
        SendKeyEvent(code, 1);
        g.key_state = kKeyNone;
    }
    g.last_key = code;
}

void Byte(uint8_t b) {
    if ((b & 0x80) == 0) return;
    switch ((b >> 4) & 3) {
        case 3: Key(b); break;
        case 2:
            if (g.state != HEAD_LINK_IDENTIFIED) break;
            // The acknowledge timer is not stopped; its expiry does nothing while this is false.
            g.awaiting = false;
            if ((b & 3) != (g.command & 3)) SendCommand(g.command);  // only two bits travel
            break;
        default: Status(b); break;
    }
}

void ReaderInPers(void* payload) { HEAD_ReadPort(*static_cast<const uint32_t*>(payload)); }

// Receive notification (serial receive context): the reading is done in the
// "PERS task".
void RxReady(uint32_t port_id) {
    *static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, &ReaderInPers, sizeof(uint32_t))) = port_id;
    OS_SendCallMsg(OS_TASK_PERS);
}

void PollTick() {
    if (!Bound()) return;
    if (g.state == HEAD_LINK_POLLING) {
        // The first tick clears the count and polls, the next three poll again, and the fifth
        // reports the link as not identified without polling.
        if (++g.polls > kPollLimit) {
            PostLinkEvent(0);
            return;
        }
    } else {
        g.polls = 0;
    }
    g.state = HEAD_LINK_POLLING;
    Send(HEAD_BYTE_POLL);
}

uint32_t Body32(const OS_Message* msg, uint32_t offset) {
    uint32_t v;
    __builtin_memcpy(&v, reinterpret_cast<const uint8_t*>(msg) + offset, sizeof v);
    return v;
}

}  // namespace

const PORTMGR_ServiceRecord HEAD_SERVICE = {&HEAD_Open, &HEAD_Close};

extern "C" {

uint32_t HEAD_Open(PORT_Port* port) {
    g.key_state = kKeyNone;
    if (g.poll_timer == nullptr) g.poll_timer = OS_TimerCreateEventForTask(HEAD_EV_POLL, OS_TASK_PERS);
    if (g.ack_timer == nullptr) g.ack_timer = OS_TimerCreateEventForTask(HEAD_EV_ACK_TIMEOUT, OS_TASK_PERS);
    OS_TimerStartPeriodic(g.poll_timer, HEAD_POLL_MS);
    PORT_Settings s;
    // Read first, so that only the baud rate changes.
    PORT_GetSettings(port, &s);
    s.baud_code = PORT_BAUD_2400;
    PORT_SetSettings(port, &s);
    g.port = port;
    g.port_index = PORT_GetId(port);
    PORTMGR_CheckPortIndex(g.port_index);
    g.state = HEAD_LINK_START;
    g.polls = 0;
    g.busy = 0;
    // Armed last, because HEAD_ReadPort drops a notification while the port and its index are not
    // set.
    PORT_NotifyRxAvailable(port, 1, 0, &RxReady);
    return 0;
}

void HEAD_Close(PORT_Port* /*port*/) {
    if (g.poll_timer != nullptr) OS_TimerStop(g.poll_timer);
    if (g.ack_timer != nullptr) OS_TimerStop(g.ack_timer);
    g.port = nullptr;
    g.port_index = kNoPortIndex;
}

void HEAD_ReadPort(uint32_t port_id) {
    // A queued call can arrive after the port was closed or given another function.
    if (g.port == nullptr || port_id != g.port_index || !PORTMGR_IsPortFunction(HEAD_PORT_FUNCTION, port_id)) {
        return;
    }
    uint8_t buf[PORT_RX_NOTIFY_MAX];
    const uint16_t n = PORT_Read(g.port, buf, sizeof buf);
    for (uint16_t i = 0; i < n && g.port != nullptr; ++i) Byte(buf[i]);
    if (g.port != nullptr) PORT_NotifyRxAvailable(g.port, 1, 0, &RxReady);
}

void HEAD_HandleMessage(const OS_Message* msg) {
    switch (msg->number) {
        case HEAD_EV_POLL: PollTick(); break;
        case HEAD_EV_ACK_TIMEOUT:
            // Repeats the command every HEAD_ACK_MS, without a limit, while the port is bound and
            // no acknowledgement has come.
            if (g.awaiting) SendCommand(g.command);
            break;
        case HEAD_MSG_SET_COMMAND:
            // Stored even when no port is bound; Status then sends it on identification.
            g.command = Body32(msg, 8);
            SendCommand(g.command);
            break;
        case HEAD_MSG_REGISTER: {
            const auto* r = reinterpret_cast<const HEAD_RegisterMessage*>(msg);
            // A new registration replaces the previous one, so one task at a time gets the events.
            g.task = r->task;
            g.link_event = r->link_event;
            g.key_event = r->key_event;
            break;
        }
        default: break;
    }
}

uint8_t HEAD_GetLinkState(void) { return g.state; }
uint32_t HEAD_GetCommand(void) { return g.command; }
bool HEAD_IsAwaitingAck(void) { return g.awaiting; }

void HEAD_ResetForTest(void) {
    g = Link{nullptr, kNoPortIndex, OS_TASK_NONE, 0, 0, 0, 0, 0, kKeyNone, 0, 0, false, nullptr, nullptr};
}

}  // extern "C"
