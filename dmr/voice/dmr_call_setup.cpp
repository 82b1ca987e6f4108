// Unit-to-unit call set-up: one request of this radio at a time (UU_V_Req,
// repeated while unanswered up to the allowed attempts), the answers and
// NACKs to it, and the answers to other radios' requests.
#include "dmr/voice/dmr_call_setup.h"

#include <cstring>

#include "dmr/services/dmr_svc_request.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

// Runs one outgoing request as a small state machine: start encodes and submits the CSBK, the
// sender's completion starts the answer timer, and an answer, a NACK, a last timeout or a failed
// resend ends it through DMR_CallSetupFinish. A non-null done function is what marks a request as
// pending. Requests from other radios enter by the same CSBK function and may end this radio's own
// request. DMR_CallSetupInit has to come first, since it creates the timer that bounds the wait
// for an answer.
constexpr uint32_t kCsbkBytes = 12;
constexpr uint32_t kServiceCsbk = 1;
constexpr uint32_t kPriority = 1;
constexpr uint8_t kFlagsRequest = 10;
constexpr uint8_t kFlagsAnswer = 8;

// While done is set, in_sender and waiting tell the two phases of an attempt apart: with the
// sender, or sent and waiting for the answer.
struct Setup {
    uint32_t own_address;
    uint32_t destination;
    uint32_t priority_position;
    uint32_t answer_wait_ms;
    uint8_t attempts_allowed;
    uint8_t attempts_made;
    // Set while the answer timer runs; an expiry posted before the timer
    // was stopped finds it clear.
    uint8_t waiting;
    // The request is with the request sender, its completion to come.
    uint8_t in_sender;
    // Kept from one request to the next: ending a request stops the timer but does not delete it.
    OS_Timer* timer;
    DMR_CallSetupDone* done;  // null: idle
    DMR_CallSetupHandler* handler;
};
Setup g;

// Clears waiting before going on, so one expiry counts as one attempt and a repeat can start a
// fresh wait.
void TimerInCp(void*) {
    if (g.waiting == 0) return;
    g.waiting = 0;
    DMR_CallSetupOnTimer();
}
void TimerExpired(void) { OS_PostCall(OS_TASK_CP, TimerInCp); }

// The flag is set before the timer starts, so that even a very short wait finds it set at its
// expiry.
void StartTimer() {
    if (g.timer == nullptr) return;
    g.waiting = 1;
    OS_TimerStart(g.timer, g.answer_wait_ms);
}

void StopTimer() {
    g.waiting = 0;
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

// Carries the completion's arguments through a call-message; both ends copy it with memcpy, so the
// payload's alignment does not matter.
struct SentMsg {
    uint16_t channel_word;
    uint32_t service_type;
    uint16_t handle;
    uint32_t status;
};

void SentInCp(void* payload) {
    SentMsg m;
    std::memcpy(&m, payload, sizeof m);
    DMR_CallSetupSent(m.channel_word, m.service_type, m.handle, m.status);
}

// The request sender's completion of a request: taken up in the "CP task".
void SentPoster(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    // The payload must be filled before OS_SendCallMsg, which takes only the task and not the
    // payload, so these steps belong together in this order.
    void* payload = OS_AllocCallMsg(OS_TASK_CP, SentInCp, sizeof(SentMsg));
    const SentMsg m{channel_word, service_type, handle, status};
    std::memcpy(payload, &m, sizeof m);
    OS_SendCallMsg(OS_TASK_CP);
}

// An answer is sent once: its completion starts no wait and causes no repeat.
void AnswerSent(uint16_t, uint32_t, uint16_t, uint32_t) {}

// Service options carrying a priority position: 1..3 as they are, 4 the
// emergency bit.
uint8_t PriorityOptions(uint32_t position) {
    // Position 2 gives 0x02 and position 4 gives 0x80; 0 or a value above 4 sets no bits.
    if (position >= 1 && position <= 3) return static_cast<uint8_t>(position);
    if (position == 4) return 0x80;
    return 0;
}

// The priority a request announces in its service options.
uint32_t RequestPriority(uint8_t options) {
    // The emergency bit outranks the low bits, so 0x82 gives 4, while 0x03 gives 3. For positions
    // 0 to 4 this undoes PriorityOptions.
    if ((options & 0x80) != 0) return 4;
    if ((options & 0x03) == 0x03) return 3;
    if ((options & 0x02) != 0) return 2;
    return options & 0x01;
}

// Returns a buffer that owns the encoded block, or null after the error was reported; callers must
// give up on null.
UTIL_Pbuf* Encode(uint32_t id, void* fields, uint32_t error, uint32_t address) {
    uint8_t* block = nullptr;
    if (T3_EncodePdu(id, fields, &block) == 0) {
        OS_Free(block);
        SYSERR_Report(error, SYSERR_HERE(), id, address);
        return nullptr;
    }
    return UTIL_PbufAlloc(block, kCsbkBytes, UTIL_PBUF_OWNED);
}

}  // namespace

extern "C" {

// A pending request is dropped without calling its done function. The handler is kept, so it may
// be set before or after this.
void DMR_CallSetupInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t attempts) {
    g.own_address = own_address;
    g.answer_wait_ms = answer_wait_ms;
    g.attempts_allowed = attempts;
    g.attempts_made = 0;
    g.destination = 0;
    g.priority_position = 0;
    g.in_sender = 0;
    g.done = nullptr;
    // A handle the timer service no longer accepts must go before StopTimer uses it. A valid one
    // is reused, so repeated calls do not pile up timers.
    if (g.timer != nullptr && !OS_TimerIsValid(g.timer)) g.timer = nullptr;
    StopTimer();
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(TimerExpired);
}

// The session ends: the request of this radio is forgotten.
void DMR_CallSetupStop(void) {
    StopTimer();
    g.done = nullptr;
    g.in_sender = 0;
}

// Refuses while a request is pending, and refuses a null done because null means idle. When this
// returns 0, the done passed in is not called.
uint8_t DMR_CallSetupStart(uint32_t destination, uint32_t priority_position, DMR_CallSetupDone* done) {
    if (g.done != nullptr || done == nullptr) return 0;
    g.destination = destination;
    g.priority_position = priority_position;
    g.done = done;
    g.attempts_made = 0;
    // DMR_CallSetupAnswer sets the mode to none, so it is put back before a new request goes out.
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    if (DMR_CallSetupSend() == 0) {
        g.done = nullptr;
        return 0;
    }
    return 1;
}

// Serves the first request and the repeats. It does not count: attempts_made rises only when an
// attempt fails or stays unanswered.
uint8_t DMR_CallSetupSend(void) {
    T3_UuVoiceRequest f{};
    f.serviceOptions = 0;
    f.target = g.destination;
    f.source = g.own_address;
    UTIL_Pbuf* chain = Encode(T3_MSG_UU_V_REQ, &f, DMR_ERR_SETUP_ENCODE, g.destination);
    if (chain == nullptr) return 0;
    const DMR_L2DataContext context{};
    if (DMR_SvcSubmit(kServiceCsbk, kFlagsRequest, g.destination, chain, DMR_SEND_REQUEST, kPriority, &context,
                      SentPoster) == 0) {
        return 0;
    }
    // Can follow the submit because SentPoster only queues the completion for the task this code
    // runs in.
    g.in_sender = 1;
    return 1;
}

void DMR_CallSetupSent(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    if (g.done == nullptr || g.in_sender == 0) return;
    g.in_sender = 0;
    if (status == DMR_L2_STATUS_DONE) {
        StartTimer();
        return;
    }
    if (status == DMR_L2_STATUS_NO_ACCESS) {
        DMR_CallSetupFinish(DMR_SETUP_STATUS_8);
        return;
    }
    // A failed send uses up an attempt just as a timeout does. With 3 allowed, the first two
    // failures send again (1 < 3, 2 < 3) and the third ends the request.
    ++g.attempts_made;
    if (g.attempts_made < g.attempts_allowed && DMR_CallSetupSend() != 0) return;
    DMR_CallSetupFinish(DMR_SETUP_NO_ANSWER);
}

void DMR_CallSetupOnTimer(void) {
    if (g.done == nullptr) return;
    ++g.attempts_made;
    // With 2 attempts allowed, the first expiry counts 1 and sends again; the second counts 2 and
    // ends the request with no answer.
    if (g.attempts_made >= g.attempts_allowed || DMR_CallSetupSend() == 0) DMR_CallSetupFinish(DMR_SETUP_NO_ANSWER);
}

void DMR_CallSetupOnCsbk(const T3_DecodedPdu* pdu, uint32_t owner) {
    (void)owner;
    if (pdu == nullptr || pdu->fields == nullptr) {
        SYSERR_Report(DMR_ERR_SETUP_NO_FIELDS, SYSERR_HERE(), pdu != nullptr ? pdu->messageId : 0, 0);
        return;
    }
    switch (pdu->messageId) {
        case T3_MSG_NACK_RSP:
            if (g.done == nullptr) return;
            StopTimer();
            DMR_CallSetupFinish(DMR_SETUP_REFUSED);
            return;
        case T3_MSG_UU_ANS_RSP: {
            if (g.done == nullptr) return;
            const auto* a = static_cast<const T3_UuAnswerResponse*>(pdu->fields);
            StopTimer();
            // Only code 0x20 is a go-ahead; a deny and every other code end the request as
            // refused.
            DMR_CallSetupFinish(a->answerResponse == DMR_CALLSETUP_PROCEED ? DMR_SETUP_PROCEED : DMR_SETUP_REFUSED);
            return;
        }
        case T3_MSG_UU_V_REQ: {
            const auto* r = static_cast<const T3_UuVoiceRequest*>(pdu->fields);
            if (g.handler == nullptr) {
                DMR_CallSetupAnswer(r->target, r->source, DMR_CALLSETUP_DENY);
                return;
            }
            const uint32_t priority = RequestPriority(r->serviceOptions);
            // The other radio wins only with a strictly higher priority: against an own position
            // of 2, an incoming 2 is denied and an incoming 3 accepted.
            if (g.done != nullptr && priority <= g.priority_position) {
                DMR_CallSetupAnswer(r->target, r->source, DMR_CALLSETUP_DENY);
                return;
            }
            DMR_CallSetupAnswer(r->target, r->source, DMR_CALLSETUP_PROCEED);
            g.handler(DMR_SETUP_EV_INCOMING, r->source, priority);
            // Tested only now because the handler may itself have ended the request.
            if (g.done != nullptr) {
                StopTimer();
                DMR_CallSetupFinish(DMR_SETUP_REFUSED);
            }
            return;
        }
        default: return;
    }
}

// Null is allowed and makes incoming requests be denied.
void DMR_CallSetupSetHandler(DMR_CallSetupHandler* function) { g.handler = function; }

void DMR_CallSetupAnswer(uint32_t request_target, uint32_t requester, uint8_t code) {
    T3_UuAnswerResponse f{};
    f.serviceOptions = PriorityOptions(g.priority_position);
    f.answerResponse = code;
    f.target = requester;
    f.source = request_target;
    UTIL_Pbuf* chain = Encode(T3_MSG_UU_ANS_RSP, &f, DMR_ERR_SETUP_ANSWER_ENCODE, requester);
    if (chain == nullptr) return;
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
    // The sender keeps one request: an answer takes the place of this
    // radio's own request still waiting there, whose completion then never
    // comes. That request went out as far as it will; its answer is awaited.
    const bool replaces_request = g.done != nullptr && g.in_sender != 0 && DMR_SvcRequestPending() != 0;
    const DMR_L2DataContext context{};
    if (DMR_SvcSubmit(kServiceCsbk, kFlagsAnswer, requester, chain, DMR_SEND_ANSWER, kPriority, &context,
                      AnswerSent) == 0) {
        return;
    }
    // Acted on only once the answer was accepted; the own request then waits as if its completion
    // had reported success.
    if (replaces_request) {
        g.in_sender = 0;
        StartTimer();
    }
}

// State is cleared before the callback, so done may start the next request from inside. Its
// arguments are copied at the call and do not change with that. Without a pending request this
// only stops the timer.
void DMR_CallSetupFinish(uint32_t result) {
    DMR_CallSetupDone* done = g.done;
    g.done = nullptr;
    g.in_sender = 0;
    StopTimer();
    if (done != nullptr) done(result, g.destination, g.priority_position);
}

uint8_t DMR_CallSetupPending(void) { return g.done != nullptr ? 1 : 0; }

void DMR_CallSetupGetStateForTest(DMR_CallSetupState* out) {
    out->own_address = g.own_address;
    out->destination = g.destination;
    out->priority_position = g.priority_position;
    out->answer_wait_ms = g.answer_wait_ms;
    out->attempts_allowed = g.attempts_allowed;
    out->attempts_made = g.attempts_made;
    out->timer_running = g.waiting;
    out->done = g.done;
    out->handler = g.handler;
}

// Forgets the timer without deleting it; the next DMR_CallSetupInit creates another.
void DMR_CallSetupResetForTest(void) { g = Setup{}; }
}
