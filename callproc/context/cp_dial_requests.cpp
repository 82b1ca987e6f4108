// DTMF keypad and dial requests of the "PERS task" (see the header).
#include "callproc/context/cp_dial_requests.h"

#include <cstring>

#include "data_services/rds_channel.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/dial/sig_dial_caps.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint8_t kUiNode = 4, kUiSubAddress = 2;
constexpr uint32_t kStatusRefused = 5;
constexpr uint32_t kHopBytes = 20;
constexpr uint32_t kToneSenderParameters[6] = {221, 16, 1, 1, 0, 1};

// RDS_StartDial's kinds.
constexpr uint32_t kDialIndividual = 1, kDialGroup = 2, kDialStatus = 3;

struct KeyEvent {
    uint8_t digit;
    uint32_t kind;
};

// A requester waiting for a dial's completion.
struct Waiting {
    uint8_t node, sub_address;
    uint32_t kind;
    uint32_t result;  // 1 or 2: the answer's first word
};

// Keypad, dial and location requests each have their own slot here, so the completion of one never
// answers the requester of another.
struct State {
    CP_KeypadState k;
    KeyEvent ring[CP_KEYPAD_RING];
    CP_KeypadRequest* callback;
    Waiting keypad;
    Waiting dial;
    CP_DialCompletion* location_done;
};
State g{};

// ---- messages to the "CP task"

void SendDigit(uint8_t digit) {
    struct {
        OS_Message header;
        uint8_t digit;
        uint8_t pad[3];
    } m{};
    m.header = OS_Message{sizeof m, DTMF_MSG_DIGIT, OS_MSG_KIND_QUEUED};
    m.digit = digit;
    OS_PostMessage(OS_TASK_CP, &m.header);
    // CP_DtmfSenderFinished reads this to tell a key that is still held from one already released,
    // so each digit or end sent must update it.
    g.k.last_sent = CP_KEYPAD_SENT_DIGIT;
}

void SendHeader(uint16_t number) {
    const OS_Message m{sizeof(OS_Message), number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &m);
}

void SendEnd() {
    SendHeader(DTMF_MSG_END);
    g.k.last_sent = CP_KEYPAD_SENT_END;
}

// ---- the ring

void Queue(uint8_t digit, uint32_t kind) {
    // The two indices are equal both when the ring is empty and when it is full; only pending
    // tells these apart. A full ring drops the new event and keeps the older ones in order.
    if (g.k.pending == CP_KEYPAD_RING) {
        SYSERR_Report(CP_ERR_KEYPAD_RING_FULL, SYSERR_HERE(), digit, kind);
        return;
    }
    g.ring[g.k.write_index] = KeyEvent{digit, kind};
    g.k.write_index = static_cast<uint8_t>((g.k.write_index + 1) % CP_KEYPAD_RING);
    g.k.pending++;
}

void ClearRing() {
    g.k.write_index = g.k.read_index = 0;
    g.k.pending = 0;
}

// ---- thread hops: a data services' completion goes to the "PERS task"
// as a call-message and is answered there.

struct Hop {
    uint32_t result;
    uint8_t pad[kHopBytes - sizeof(uint32_t)];
};
static_assert(sizeof(Hop) == kHopBytes);

void PostHop(OS_CallFunction* fn, uint32_t result) {
    Hop h{};
    h.result = result;
    // The payload is filled in between allocation and sending, so the "PERS task" never sees a
    // call-message without its result.
    std::memcpy(OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof h), &h, sizeof h);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t HopResult(const void* payload) {
    Hop h;
    // Copied out rather than cast, so the payload needs no particular alignment.
    std::memcpy(&h, payload, sizeof h);
    return h.result;
}

void Answer(const Waiting& w, uint32_t result) { PERS_ReplyToRequester(w.node, w.sub_address, w.result, result, w.kind); }

void KeypadDoneCall(void* payload) {
    // The completion returns 0 when the keypad is already idle, so a session that was ended
    // earlier, or a second completion, sends no answer.
    if (CP_DtmfCompletion(g.k.kind) == 1) Answer(g.keypad, HopResult(payload));
}
void DialDoneCall(void* payload) { Answer(g.dial, HopResult(payload)); }
void LocationDoneCall(void* payload) {
    CP_DialCompletion* done = g.location_done;
    // Cleared before the call, so the callback may start another location dial without its new
    // registration being wiped, and a repeated completion finds nothing to call.
    g.location_done = nullptr;
    if (done != nullptr) done(HopResult(payload));
}

void KeypadDone(uint32_t result) { PostHop(KeypadDoneCall, result); }
void DialDone(uint32_t result) { PostHop(DialDoneCall, result); }
void LocationDone(uint32_t result) { PostHop(LocationDoneCall, result); }

// The data services' notice as the keypad state notice.
void Notice(uint32_t node, uint32_t sub_address, uint32_t value) {
    CP_NotifyKeypadState(static_cast<uint8_t>(node), static_cast<uint8_t>(sub_address), 0, value, 0);
}

// Starts a data services' dial for a waiting requester; a refused start is
// answered at once (nobody would answer it later).
void StartDial(const Waiting& w, uint32_t dial_kind, const char* number, uint32_t option, uint32_t count,
               uint32_t flags) {
    // Stored before the start, so that a completion finds its requester however soon it comes.
    g.dial = w;
    if (!RDS_StartDial(dial_kind, w.node, w.sub_address, number, option, count, flags, Notice, DialDone)) {
        Answer(w, kStatusRefused);
    }
}

}  // namespace

extern "C" {

// ---- keypad

void CP_InitDtmfKeypad(CP_KeypadRequest* callback) {
    // Zeroing the indices and the pending count empties the ring; its old entries need no
    // clearing. Waiting dials are left alone.
    g.k = CP_KeypadState{};
    g.callback = callback;
}

void CP_HandleKeypadMessage(const OS_Message* msg) {
    if (be::Get32(reinterpret_cast<const uint8_t*>(msg) + CP_KEYPAD_AT_END) == 0) {
        CP_DtmfKeyDown(msg);
    } else {
        CP_DtmfKeyUp(msg);
    }
}

void CP_DtmfKeyDown(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // The requester and its parameters are taken from every key press, whatever the state. The
    // running session still answers whoever started it, because CP_RequestDtmfSender keeps its own
    // copy in g.keypad.
    g.k.node = b[8];
    g.k.sub_address = b[9];
    g.k.kind = b[CP_KEYPAD_AT_KIND];
    g.k.channel_word = be::Get16(b + CP_KEYPAD_AT_CHANNEL);
    g.k.option = static_cast<uint8_t>(be::Get32(b + CP_KEYPAD_AT_OPTION));
    const uint8_t digit = b[CP_KEYPAD_AT_DIGIT];
    switch (g.k.state) {
        case CP_KEYPAD_IDLE:
            // Queued before the start, so the digit is already in the ring if the grant comes from
            // within the request callback.
            Queue(digit, CP_KEY_EVENT_DIGIT);
            CP_StartDtmfSending();
            return;
        case CP_KEYPAD_REQUESTING:
        case CP_KEYPAD_STOPPING: Queue(digit, CP_KEY_EVENT_DIGIT); return;
        // The ring can be bypassed without overtaking older keys: CP_DtmfGranted empties it on
        // entering this state, and nothing is queued while the state lasts.
        case CP_KEYPAD_SENDING: SendDigit(digit); return;
        default: SYSERR_Report(CP_ERR_KEYPAD_DOWN, SYSERR_HERE(), g.k.state, digit);
    }
}

void CP_DtmfKeyUp(const OS_Message* /*msg*/) {
    switch (g.k.state) {
        case CP_KEYPAD_IDLE:
        case CP_KEYPAD_REQUESTING:
        // The release is queued behind its digit, so a key pressed and released before the grant
        // is still sent as digit, then end.
        case CP_KEYPAD_STOPPING: Queue(0, CP_KEY_EVENT_END); return;
        case CP_KEYPAD_SENDING: SendEnd(); return;
        default: SYSERR_Report(CP_ERR_KEYPAD_UP, SYSERR_HERE(), g.k.state, 0);
    }
}

void CP_StartDtmfSending(void) {
    if (g.k.state == CP_KEYPAD_IDLE) {
        // Set before the callback runs, because a callback such as CP_RequestDtmfSender can be
        // refused and call CP_DtmfDone at once. Setting it afterwards would overwrite the idle
        // state and leave the keypad waiting for a grant that never comes.
        g.k.state = CP_KEYPAD_REQUESTING;
        if (g.callback == nullptr) SYSERR_Fatal(CP_ERR_KEYPAD_START, 0, SYSERR_HERE());
        g.callback();
        return;
    }
    if (g.k.state <= CP_KEYPAD_STOPPING) SYSERR_Report(CP_ERR_KEYPAD_START, SYSERR_HERE(), g.k.state, 0);
}

void CP_DtmfGranted(void) {
    if (g.k.state == CP_KEYPAD_REQUESTING) {
        g.k.state = CP_KEYPAD_SENDING;
        // Replays the waiting events in the order they were queued. For example, digit 5, end,
        // digit 7 leaves last_sent at "digit", so the sender is treated as still having a held
        // key.
        while (g.k.pending != 0) {
            const KeyEvent e = g.ring[g.k.read_index];
            g.k.read_index = static_cast<uint8_t>((g.k.read_index + 1) % CP_KEYPAD_RING);
            g.k.pending--;
            if (e.kind == CP_KEY_EVENT_DIGIT) {
                SendDigit(e.digit);
            } else {
                SendEnd();
            }
        }
        return;
    }
    // A grant while already sending is ignored silently; only one that arrives when idle or
    // stopping is reported.
    if (g.k.state == CP_KEYPAD_IDLE || g.k.state == CP_KEYPAD_STOPPING) {
        SYSERR_Report(CP_ERR_KEYPAD_GRANT, SYSERR_HERE(), g.k.state, 0);
    }
}

void CP_DtmfStopping(void) {
    // The range tests on the state rely on the order idle, requesting, sending, stopping; a new
    // state must be placed with them in mind.
    if (g.k.state < CP_KEYPAD_SENDING) {
        SYSERR_Report(CP_ERR_KEYPAD_STOPPING, SYSERR_HERE(), g.k.state, 0);
        return;
    }
    if (g.k.state == CP_KEYPAD_SENDING) g.k.state = CP_KEYPAD_STOPPING;
}

void CP_DtmfStopRequested(void) {
    // Unlike CP_DtmfStopping, this also accepts a request that has not been granted yet. From here
    // on, new keys are queued until CP_DtmfDone decides whether to drop them or start again with
    // them.
    if (g.k.state >= CP_KEYPAD_REQUESTING && g.k.state <= CP_KEYPAD_STOPPING) g.k.state = CP_KEYPAD_STOPPING;
}

void CP_DtmfDone(uint8_t clear_ring) {
    // Must come before the restart below, since CP_StartDtmfSending only makes a request from
    // idle.
    g.k.state = CP_KEYPAD_IDLE;
    if (clear_ring != 0) {
        ClearRing();
    } else if (g.k.pending != 0) {
        CP_StartDtmfSending();
    }
}

void CP_DtmfSenderFinished(const OS_Message* /*msg*/) {
    if (g.k.last_sent == CP_KEYPAD_SENT_DIGIT) return;  // the key is still held
    if (g.k.state == CP_KEYPAD_REQUESTING || g.k.state == CP_KEYPAD_SENDING) g.k.state = CP_KEYPAD_STOPPING;
    // Sent whatever the state, once the last thing sent was not a digit.
    SendHeader(DTMF_MSG_ABORT);
}

uint32_t CP_DtmfCompletion(uint32_t /*kind*/) {
    // Ends the digit sequence before the state is reset; SendEnd leaves the state unchanged, so
    // the test below still sees the session as running.
    if (g.k.state == CP_KEYPAD_REQUESTING || g.k.state == CP_KEYPAD_SENDING) SendEnd();
    if (g.k.state < CP_KEYPAD_REQUESTING || g.k.state > CP_KEYPAD_STOPPING) return 0;
    CP_DtmfDone(1);
    return 1;
}

void CP_RequestDtmfSender(void) {
    // A snapshot of the requester, as later key presses overwrite the fields in g.k. The 1 is the
    // first word of the answer.
    g.keypad = Waiting{g.k.node, g.k.sub_address, g.k.kind, 1};
    switch (g.k.kind) {
        case 1:
            if (!RDS_StartKeypadSender(g.k.node, g.k.sub_address, g.k.channel_word, Notice, KeypadDone)) {
                // The ring has to be cleared here: keeping the events would make CP_DtmfDone start
                // again at once, and a sender that keeps refusing would recurse without end.
                CP_DtmfDone(1);  // nothing will grant or finish it
            }
            return;
        case 2:
            if (!SIG_StartToneSender(g.k.option, g.k.channel_word, kToneSenderParameters)) CP_DtmfDone(1);
            return;
        default:
            SYSERR_Report(CP_ERR_KEYPAD_KIND, SYSERR_HERE(), g.k.kind, 0);
            CP_DtmfDone(1);
    }
}

void CP_NotifyKeypadState(uint8_t a, uint8_t b, uint8_t c, uint32_t d, uint16_t e) {
    uint8_t m[CP_KEYPAD_NOTICE_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{CP_KEYPAD_NOTICE_BYTES, CP_MSG_KEYPAD_NOTICE, OS_MSG_KIND_QUEUED};
    m[8] = kUiNode;
    m[9] = kUiSubAddress;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    m[12] = a;
    m[13] = b;
    m[14] = c;
    be::Put32(m + 16, d);
    m[20] = 16;
    be::Put16(m + 22, e);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// ---- dial requests

void CP_HandleDialRequest(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t kind = be::Get32(b + SIG_DIAL_AT_METHOD);
    const Waiting w{b[SIG_DIAL_AT_NODE], b[SIG_DIAL_AT_NODE + 1], kind, kind};
    if (kind != 1 && kind != 2) {
        // The first word is fixed at 1 here, because w.result holds the unsupported kind, which is
        // neither 1 nor 2.
        PERS_ReplyToRequester(w.node, w.sub_address, 1, kStatusRefused, kind);
        return;
    }
    char number[SIG_DIAL_TEXT_MAX + 1] = {};
    // An overlong length is cut rather than refused. The buffer is zeroed and one byte larger than
    // the maximum, so the text stays terminated, and the count passed on includes that terminator.
    const uint32_t length = b[SIG_DIAL_AT_LENGTH] > SIG_DIAL_TEXT_MAX ? SIG_DIAL_TEXT_MAX : b[SIG_DIAL_AT_LENGTH];
    std::memcpy(number, b + SIG_DIAL_AT_TEXT, length);
    StartDial(w, kind == 1 ? kDialIndividual : kDialGroup, number, b[SIG_DIAL_AT_OPTION], length + 1,
              b[SIG_DIAL_AT_ARGUMENT]);
}

void CP_HandleDialByKind(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t kind = be::Get32(b + 12);
    const uint32_t count = be::Get32(b + 16);
    const uint8_t option = b[20];
    // Kinds 0 and 1 answer with first word 1, kinds 2 and 3 with 2, and unknown kinds with 0. Kind
    // 3, for example, answers with 2 and starts a status dial with option 2.
    const uint32_t cls = kind <= 1 ? 1 : kind <= 3 ? 2 : 0;
    const Waiting w{b[8], b[9], kind, cls};
    // The count is checked against its maximum first, so the sum that follows cannot wrap: a count
    // of 0xFFFFFFFF is refused before it is added to the offset.
    if (count > CP_DIAL_DIGITS_MAX || CP_DIAL_BY_KIND_AT_DIGITS + count > msg->length || kind > 3) {
        PERS_ReplyToRequester(w.node, w.sub_address, cls, kStatusRefused, kind);
        return;
    }
    char digits[CP_DIAL_DIGITS_MAX + 1] = {};
    std::memcpy(digits, b + CP_DIAL_BY_KIND_AT_DIGITS, count);
    switch (kind) {
        case 0: StartDial(w, kDialIndividual, digits, option, count, 0); return;
        case 1: StartDial(w, kDialGroup, digits, option, count, 0); return;
        // Both status kinds ignore the request's option byte; the kind alone chooses 0 or 2.
        case 2: StartDial(w, kDialStatus, digits, 0, count, 0); return;
        default: StartDial(w, kDialStatus, digits, 2, count, 0); return;
    }
}

uint32_t CP_StartLocationDial(uint8_t node, uint8_t sub_address, const char* number, uint32_t option,
                              uint32_t kind, CP_DialCompletion* completion) {
    if (kind != 1 && kind != 2) return 0;
    g.location_done = completion;
    // A null number counts as 0 digits. The start is given one more for the terminator, so "1234"
    // passes 5 and null passes 1.
    const uint32_t count = number == nullptr ? 0 : static_cast<uint32_t>(strnlen(number, CP_DIAL_DIGITS_MAX));
    if (!RDS_StartDial(kind == 1 ? kDialIndividual : kDialGroup, node, sub_address, number, option, count + 1, 0,
                       Notice, LocationDone)) {
        // A refused start returns 0 and never calls the completion; the caller must handle that
        // case itself.
        g.location_done = nullptr;
        return 0;
    }
    return 1;
}

void CP_DispatchDialRequest(const OS_Message* msg) {
    // Each request is read at fixed offsets: a shorter one is not served.
    const uint32_t need = msg->number == CP_MSG_KEYPAD          ? CP_KEYPAD_MSG_BYTES
                          : msg->number == SIG_MSG_DIAL         ? SIG_DIAL_MSG_BYTES
                          : msg->number == CP_MSG_DIAL_BY_KIND  ? CP_DIAL_BY_KIND_AT_DIGITS
                          : msg->number == SIG_MSG_CAPS_REPLY   ? 24
                          : msg->number == SIG_MSG_CAPS_UPDATE  ? 24
                                                                : 0;
    // Too short a message is dropped without an answer. Numbers with no minimum pass with 0, which
    // suits the sequence-done event because its handler reads nothing from the message.
    if (msg->length < need) return;
    switch (msg->number) {
        case CP_MSG_KEYPAD: CP_HandleKeypadMessage(msg); return;
        case DTMF_EVT_SEQUENCE_DONE: CP_DtmfSenderFinished(msg); return;
        case SIG_MSG_DIAL: CP_HandleDialRequest(msg); return;
        case CP_MSG_DIAL_BY_KIND: CP_HandleDialByKind(msg); return;
        case SIG_MSG_CAPS_REPLY: SIG_HandleCapsReply(msg); return;
        case SIG_MSG_CAPS_UPDATE: SIG_HandleCapsUpdate(msg); return;
        default: return;
    }
}

// Points at the live state, not a copy, so the values change as later messages are handled.
const CP_KeypadState* CP_GetKeypadState(void) { return &g.k; }

// This also removes the request callback, so CP_InitDtmfKeypad must run again before a key press,
// or the start is a fatal stop.
void CP_DialRequestsResetForTest(void) { g = State{}; }

}  // extern "C"
