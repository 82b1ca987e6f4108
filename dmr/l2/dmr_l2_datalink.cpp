// DMR data link: the transmit queues and the machine that runs one request
// at a time through the PDU machine of its service type, the receive
// dispatch by burst type, the 20 service slots and the three single
// registrations. Only the "CP task" touches this state; every machine event
// arrives as a call-message, so a step never runs inside another.
#include "dmr/l2/dmr_l2_datalink.h"

#include <cstring>

#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {

// The PDU machine of a service type on transmit.
struct TypeMachine {
    DMR_L2StepFunction* step;
    DMR_L2InitFunction* init;
    DMR_L2EndFunction* end;
};

const TypeMachine kMachines[DMR_L2_SERVICE_TYPES] = {
    {DMR_L2VoiceStep, DMR_L2VoiceInit, nullptr},      // 0 voice
    {DMR_L2CsbkStep, DMR_L2CsbkInit, nullptr},        // 1 CSBK
    {DMR_L2MbcStep, nullptr, nullptr},                // 2 multi-block control
    {DMR_L2DataStep, nullptr, nullptr},               // 3 unified data transport
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 4
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 5
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 6 IP
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 7 defined short data
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 8 raw short data
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 9 status short data
    {DMR_L2ShortLcStep, nullptr, nullptr},            // 10 short LC
    {DMR_L2IdleStep, nullptr, nullptr},               // 11 idle pattern
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 12 response
    {DMR_L2VoiceStep, DMR_L2VoiceInit, nullptr},      // 13 voice LC
    {DMR_L2PreambleStep, nullptr, nullptr},           // 14 preamble CSBKs
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 15 SAP short data
    {nullptr, nullptr, nullptr},                      // 16 reverse channel: receive only
    {DMR_L2DataStep, DMR_L2DataInit, nullptr},        // 17 raw short data, no extension
    {DMR_L2CsbkStep, DMR_L2CsbkInit, nullptr},        // 18 unified single-block data
    {DMR_L2WakeupStep, nullptr, nullptr},             // 19 wake-up
};

// The receive handler of each burst type (type 2 is chosen per burst).
DMR_L2ReceiveHandler* const kReceivers[DMR_L2_BURST_TV + 1] = {
    DMR_L2VoiceReceive,    // 0 PI header
    DMR_L2VoiceReceive,    // 1 voice LC header
    nullptr,               // 2 terminator with LC
    DMR_L2CsbkReceive,     // 3 CSBK
    DMR_L2MbcReceive,      // 4 MBC header
    DMR_L2MbcReceive,      // 5 MBC continuation
    DMR_L2DataReceive,     // 6 data header
    DMR_L2DataReceive,     // 7 rate 1/2 data
    DMR_L2DataReceive,     // 8 rate 3/4 data
    DMR_L2IdleReceive,     // 9 idle
    DMR_L2DataReceive,     // 10 rate 1 data
    DMR_L2CsbkReceive,     // 11 unified single-block data
    DMR_L2VoiceReceive,    // 12 embedded LC
    nullptr,               // 13 short LC (the session's own path)
    nullptr,               // 14
    DMR_L2ReverseReceive,  // 15 reverse channel
    nullptr,               // 16
};

struct Queue {
    DMR_L2RequestNode* head;
    DMR_L2RequestNode* tail;
};

struct BurstTimeRegistration {
    DMR_L2BurstTime time;
    DMR_L2BurstTimeFunction* function;
};

struct DataLink {
    DMR_L2DataLinkState s;
    DMR_L2ServiceSlot slots[DMR_L2_SERVICE_TYPES];
    Queue queues[DMR_L2_PRIORITIES];
    DMR_L2Request* current;
    // Set by a cancel that reaches the running request, cleared when it
    // completes: an abort event left over from a request that already
    // finished must not abort the next one.
    bool abort_pending;
    DMR_L2VoiceLcHandler* voice_lc;
    DMR_L2DataActivity* data_activity;
    BurstTimeRegistration burst_time;
    DMR_L2ReceiveHandler* receiver;
    DMR_L2ReceiveHandler* last_receiver;  // the handler the last burst went to (tests)
    DMR_L2StepFunction* step_override[DMR_L2_SERVICE_TYPES];
};
DataLink g{};

uint32_t CancelStatus(uint32_t reason) { return reason == 2 ? DMR_L2_STATUS_ABORTED : DMR_L2_STATUS_CANCELLED; }

Queue& QueueOf(uint32_t priority) {
    if (priority >= DMR_L2_PRIORITIES) SYSERR_Fatal(0, priority, SYSERR_HERE());
    return g.queues[priority];
}

void CountQueued() {
    for (uint32_t p = 0; p < DMR_L2_PRIORITIES; ++p) {
        uint32_t n = 0;
        for (DMR_L2RequestNode* node = g.queues[p].head; node != nullptr; node = node->next) ++n;
        g.s.queued[p] = n;
    }
}

// Copies the request into a new node at the tail of its priority's queue.
void Enqueue(const DMR_L2Request* request) {
    Queue& q = QueueOf(request->priority);
    auto* node = static_cast<DMR_L2RequestNode*>(OS_Malloc(sizeof(DMR_L2RequestNode)));
    std::memcpy(&node->request, request, sizeof(DMR_L2Request));
    node->next = nullptr;
    if (q.tail != nullptr) {
        q.tail->next = node;
    } else {
        q.head = node;
    }
    q.tail = node;
    CountQueued();
}

DMR_L2Request* NextByPriority() {
    for (uint32_t p = DMR_L2_PRIORITIES; p-- > 0;) {
        if (g.queues[p].head != nullptr) return &g.queues[p].head->request;
    }
    return nullptr;
}

void PostNewWorkIfWaiting() {
    if (DMR_L2HasQueuedRequests()) DMR_L2PostDataLinkEvent(DMR_L2_DL_NEW_WORK);
}

DMR_L2StepFunction* StepOf(uint32_t type) {
    if (type >= DMR_L2_SERVICE_TYPES) return nullptr;
    if (g.step_override[type] != nullptr) return g.step_override[type];
    return kMachines[type].step;
}

// Completes a request inside the machine: its completion and the type's end
// function run at once, then the request leaves its queue.
void Complete(DMR_L2Request* request, uint32_t status) {
    if (g.s.failure_reason == 8) status = DMR_L2_STATUS_NO_ACCESS;
    DMR_L2Completion* completion = request->completion.get();
    if (completion != nullptr) completion(request->channel_word, request->service_type, request->handle, status);
    if (request->service_type < DMR_L2_SERVICE_TYPES && kMachines[request->service_type].end != nullptr) {
        kMachines[request->service_type].end(request, status);
    }
    if (request == g.current) g.current = nullptr;
    DMR_L2Remove(request);
    g.s.abort_reason = 0;
    g.abort_pending = false;
}

// A failed preamble request takes every waiting request with it: none of
// them can reach the channel.
void CompleteAllNoAccess() {
    g.current = nullptr;
    for (DMR_L2Request* r = NextByPriority(); r != nullptr; r = NextByPriority()) {
        Complete(r, DMR_L2_STATUS_NO_ACCESS);
    }
    g.current = nullptr;
}

// The running request completes after an abort.
void CompleteAborted() {
    DMR_L2Request* r = g.current;
    const uint32_t status = CancelStatus(g.s.abort_reason);
    if (r != nullptr) Complete(r, status);
    g.current = nullptr;
    g.s.state = DMR_L2_DL_IDLE;
    PostNewWorkIfWaiting();
}

void Run(uint32_t event) {
    g.s.state = DMR_L2_DL_RUNNING;
    if (g.current != nullptr) {
        if (event == DMR_L2_DL_NEW_WORK) return;
    } else {
        DMR_L2Request* next = NextByPriority();
        if (next == nullptr) return;
        g.s.failure_reason = 0;
        if (next->service_type < DMR_L2_SERVICE_TYPES && kMachines[next->service_type].init != nullptr) {
            kMachines[next->service_type].init(next);
        }
        g.current = next;
    }
    if (event == DMR_L2_DL_BURST_SENT || event == DMR_L2_DL_BURST_FAILED) {
        if (!g.s.burst_outstanding) SYSERR_Report(271, SYSERR_HERE(), event, g.current->handle);
        g.s.burst_outstanding = 0;
    }
    DMR_L2Request* r = g.current;
    DMR_L2StepFunction* step = StepOf(r->service_type);
    const uint32_t result = step != nullptr ? step(r, event) : DMR_L2_STEP_FAILED;
    if (result == DMR_L2_STEP_BURST) {
        g.s.burst_outstanding = 1;
        return;
    }
    if (result == DMR_L2_STEP_WAIT) return;
    if (r->service_type == DMR_L2_SVC_PREAMBLE && result != DMR_L2_STEP_DONE) {
        CompleteAllNoAccess();
    } else {
        Complete(r, g.s.abort_reason == 2 ? DMR_L2_STATUS_ABORTED : result);
    }
    g.current = nullptr;
    PostNewWorkIfWaiting();
}

void Abort() {
    DMR_L2Request* r = g.current;
    if (r == nullptr || !g.abort_pending) return;  // the request finished before the abort arrived
    DMR_L2StepFunction* step = StepOf(r->service_type);
    const uint32_t result = step != nullptr ? step(r, DMR_L2_DL_ABORT) : DMR_L2_STEP_CANCELLED;
    if (result != DMR_L2_STEP_CANCELLED && result != DMR_L2_STEP_ABORTED) {
        SYSERR_Report(320, SYSERR_HERE(), r->service_type, result);
    }
    if (g.s.burst_outstanding) {
        g.s.state = DMR_L2_DL_ABORT_WAIT;
        return;
    }
    CompleteAborted();
}

void FinishAbort(uint32_t event) {
    if (event != DMR_L2_DL_BURST_SENT && event != DMR_L2_DL_BURST_FAILED) {
        SYSERR_Report(346, SYSERR_HERE(), event, 0);
        return;
    }
    g.s.burst_outstanding = 0;
    CompleteAborted();
}

[[noreturn]] void Fatal(uint32_t event) { SYSERR_Fatal(g.s.state, event, SYSERR_HERE()); }

void Machine(uint32_t event) {
    if (event > DMR_L2_DL_ABORT) Fatal(event);
    switch (g.s.state) {
    case DMR_L2_DL_IDLE:
        if (event == DMR_L2_DL_NEW_WORK) {
            Run(event);
        } else if (event != DMR_L2_DL_TIMER && event < DMR_L2_DL_CONTINUE) {
            Fatal(event);
        }
        break;
    case DMR_L2_DL_RUNNING:
        if (event == DMR_L2_DL_CONTINUE) break;
        if (event == DMR_L2_DL_CHANNEL_IDLE) {
            g.s.state = DMR_L2_DL_IDLE;
        } else if (event == DMR_L2_DL_ABORT) {
            Abort();
        } else {
            Run(event);
        }
        break;
    case DMR_L2_DL_ABORT_WAIT:
        if (event == DMR_L2_DL_NEW_WORK || event == DMR_L2_DL_ABORT) break;
        if (event == DMR_L2_DL_BURST_SENT || event == DMR_L2_DL_BURST_FAILED) {
            FinishAbort(event);
        } else {
            Fatal(event);
        }
        break;
    default: Fatal(event);
    }
}

bool VoiceRequestCurrent() {
    return g.current != nullptr &&
           (g.current->service_type == DMR_L2_SVC_VOICE || g.current->service_type == DMR_L2_SVC_VOICE_LC);
}

void DataLinkEventInCp(void* payload) {
    uint32_t event;
    std::memcpy(&event, payload, sizeof event);
    // The MAC's "voice ended" is posted while a voice request runs; a stop
    // that ended the request meanwhile (a quick release of the transmit
    // key) leaves it to an idle machine, which must not take it.
    if (event == DMR_L2_DL_VOICE_ENDED && !VoiceRequestCurrent()) return;
    Machine(event);
}

struct PostedCompletion {
    DMR_L2Request request;
    uint32_t status;
};

void CompletionInCp(void* payload) {
    PostedCompletion p;
    std::memcpy(&p, payload, sizeof p);
    DMR_L2Completion* completion = p.request.completion.get();
    if (completion != nullptr) completion(p.request.channel_word, p.request.service_type, p.request.handle, p.status);
}

struct PostedSlot {
    uint32_t index;
    DMR_L2SlotQuery* query;
    uint8_t flag;
};

void SlotInCp(void* payload) {
    PostedSlot p;
    std::memcpy(&p, payload, sizeof p);
    if (p.index >= DMR_L2_SERVICE_TYPES) return;
    g.slots[p.index].enabled = p.flag;
    g.slots[p.index].query = p.flag != 0 ? p.query : nullptr;
}

// Lower-MAC result of a burst (path 0) or of a voice start/stop (path 1).
void OnLowerResult(uint32_t path, uint16_t result) {
    DMR_L2Request* r = g.current;
    if (r == nullptr) return;
    const uint32_t done_event = path == 0 ? DMR_L2_DL_BURST_SENT : DMR_L2_DL_VOICE_DONE;
    const uint32_t failed_event = path == 0 ? DMR_L2_DL_BURST_FAILED : DMR_L2_DL_VOICE_FAILED;
    switch (result) {
    case 0:
        g.s.failure_reason = 0;
        DMR_L2PostDataLinkEvent(done_event);
        DMR_L2ReportEvent(r->channel_word, DMR_L2_EV_TX_STARTED, 0);
        return;
    case 1: g.s.failure_reason = 3; break;
    case 3: g.s.failure_reason = 7; break;
    case 2:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9: g.s.failure_reason = 2; break;
    case 6:
        g.s.failure_reason = 8;
        // A preamble request refused itself fails like any other burst, and
        // so does a request being cancelled: its abort waits for this result.
        if (DMR_L2PreambleCount() != 0 && !DMR_L2IsDirectMode() && r->service_type != DMR_L2_SVC_PREAMBLE &&
            !g.abort_pending) {
            // The channel was not free: send preamble CSBKs ahead of the
            // request once; a second refusal ends it.
            ++r->retry_count;
            g.s.burst_outstanding = 0;  // this result ends the burst
            if (r->retry_count == 1) {
                DMR_L2Request p{};
                p.service_type = DMR_L2_SVC_PREAMBLE;
                p.channel_word = DMR_L2GetChannelWord();
                p.payload = UTIL_PbufAllocCopy(DMR_L2PreambleTemplate(), DMR_L2_PREAMBLE_BYTES);
                p.source = DMR_L2GetOwnAddress();
                p.handle = DMR_L2NextHandle();
                p.burst_option = 1;
                p.priority = DMR_L2_PRIORITY_PREAMBLE;
                Enqueue(&p);
                g.current = nullptr;
                DMR_L2PostDataLinkEvent(DMR_L2_DL_NEW_WORK);
            } else {
                Complete(r, DMR_L2_STATUS_NO_ACCESS);
                g.current = nullptr;
                PostNewWorkIfWaiting();
            }
            return;
        }
        break;
    default: break;  // the failure event without a new reason
    }
    DMR_L2PostDataLinkEvent(failed_event);
    DMR_L2ReportEvent(r->channel_word, DMR_L2_EV_TX_FAILED, 0);
}

}  // namespace

extern "C" {

// ---- transmit queue

uint32_t DMR_L2Submit(const DMR_L2Request* request) {
    if (request == nullptr || !DMR_L2SessionCanTransmit()) return DMR_L2_STATUS_FAILED;
    if (request->priority >= DMR_L2_PRIORITIES) {
        SYSERR_Report(66, SYSERR_HERE(), request->priority, request->handle);
        return DMR_L2_STATUS_FAILED;
    }
    const bool was_empty = !DMR_L2HasQueuedRequests();
    Enqueue(request);
    if (was_empty) DMR_L2PostSessionEvent(DMR_L2_SE_REQUESTS_WAITING);
    DMR_L2PostDataLinkEvent(DMR_L2_DL_NEW_WORK);
    return DMR_L2_STATUS_DONE;
}

uint32_t DMR_L2Remove(const DMR_L2Request* request) {
    if (request == nullptr) {
        SYSERR_Report(108, SYSERR_HERE(), 0, 0);
        return DMR_L2_STATUS_FAILED;
    }
    if (request->priority >= DMR_L2_PRIORITIES) {
        SYSERR_Report(109, SYSERR_HERE(), request->priority, request->handle);
        return DMR_L2_STATUS_FAILED;
    }
    Queue& q = g.queues[request->priority];
    const uint16_t handle = request->handle;
    DMR_L2RequestNode* previous = nullptr;
    DMR_L2RequestNode* node = q.head;
    while (node != nullptr && node->request.handle != handle) {
        previous = node;
        node = node->next;
    }
    if (node == nullptr) return DMR_L2_STATUS_FAILED;
    DMR_L2RequestNode* next = node->next;
    if (previous != nullptr) {
        previous->next = next;
    } else {
        q.head = next;
    }
    if (q.tail == node) q.tail = previous;
    if (g.current == &node->request) g.current = nullptr;
    UTIL_PbufFreeChain(node->request.payload);
    OS_Free(node);
    CountQueued();
    if (!DMR_L2HasQueuedRequests()) DMR_L2PostSessionEvent(DMR_L2_SE_QUEUE_EMPTY);
    return DMR_L2_STATUS_DONE;
}

DMR_L2Request* DMR_L2FindByHandle(uint16_t handle) {
    for (const Queue& q : g.queues) {
        for (DMR_L2RequestNode* node = q.head; node != nullptr; node = node->next) {
            if (node->request.handle == handle) return &node->request;
        }
    }
    return nullptr;
}

void DMR_L2ForEachRequest(DMR_L2RequestVisitor* visit, void* argument) {
    for (const Queue& q : g.queues) {
        for (DMR_L2RequestNode* node = q.head; node != nullptr;) {
            DMR_L2RequestNode* next = node->next;  // the visitor may remove the node
            visit(&node->request, argument);
            node = next;
        }
    }
}

bool DMR_L2HasQueuedRequests(void) {
    for (const Queue& q : g.queues) {
        if (q.head != nullptr) return true;
    }
    return false;
}

DMR_L2Request* DMR_L2CurrentRequest(void) {
    return g.current;
}

uint16_t DMR_L2NextHandle(void) {
    g.s.handle_counter = g.s.handle_counter == 0xFFFF ? 1 : static_cast<uint16_t>(g.s.handle_counter + 1);
    return g.s.handle_counter;
}

uint32_t DMR_L2Cancel(uint16_t handle, uint32_t reason) {
    const uint32_t status = CancelStatus(reason);
    if (handle == 0) {
        for (uint32_t p = 0; p < DMR_L2_PRIORITIES; ++p) {
            for (DMR_L2RequestNode* node = g.queues[p].head; node != nullptr;) {
                DMR_L2RequestNode* next = node->next;
                if (&node->request != g.current) DMR_L2CompletePosted(&node->request, status);
                node = next;
            }
        }
    } else {
        DMR_L2Request* r = DMR_L2FindByHandle(handle);
        if (r == nullptr) return DMR_L2_STATUS_FAILED;
        if (r != g.current) {
            DMR_L2CompletePosted(r, status);
            return DMR_L2_STATUS_DONE;
        }
    }
    if (g.current != nullptr) {
        g.s.abort_reason = reason;
        g.abort_pending = true;
        DMR_L2PostDataLinkEvent(DMR_L2_DL_ABORT);
    }
    return DMR_L2_STATUS_DONE;
}

void DMR_L2PostDataLinkEvent(uint32_t event) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, DataLinkEventInCp, sizeof event);
    std::memcpy(payload, &event, sizeof event);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_L2CompletePosted(DMR_L2Request* request, uint32_t status) {
    PostedCompletion p{};
    std::memcpy(&p.request, request, sizeof(DMR_L2Request));
    p.status = status;
    void* payload = OS_AllocCallMsg(OS_TASK_CP, CompletionInCp, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    OS_SendCallMsg(OS_TASK_CP);
    DMR_L2Remove(request);
}

// ---- lower MAC

void DMR_L2OnTxResult(uint16_t bits, uint16_t result) {
    DMR_L2TapInput("DMR_L2OnTxResult", bits, result, nullptr, nullptr);
    OnLowerResult(0, result);
}

void DMR_L2OnVoiceResult(uint16_t bits, uint16_t result) {
    DMR_L2TapInput("DMR_L2OnVoiceResult", bits, result, nullptr, nullptr);
    OnLowerResult(1, result);
}

void DMR_L2OnVoiceEnded(uint16_t bits) {
    DMR_L2TapInput("DMR_L2OnVoiceEnded", bits, 0, nullptr, nullptr);
    // Only a running voice request waits for it: a voice transmission
    // started past layer 2 (the MAC test tools) ends without an event,
    // which the idle machine could not take, and a late "ended" of a
    // cancelled one must not reach the next request's machine.
    if (VoiceRequestCurrent()) DMR_L2PostDataLinkEvent(DMR_L2_DL_VOICE_ENDED);
}

void DMR_L2OnChannelIdle(uint16_t channel_word) {
    DMR_L2TapInput("DMR_L2OnChannelIdle", channel_word, 0, nullptr, nullptr);
    DMR_L2ReportEvent(channel_word, DMR_L2_EV_CHANNEL_IDLE, 0);
    if (!DMR_L2HasQueuedRequests()) DMR_L2PostDataLinkEvent(DMR_L2_DL_CHANNEL_IDLE);
}

// ---- receive

void DMR_L2ReceiveBurst(uint16_t channel_word, const DMR_L2BurstTime* time, DMR_L2Burst* burst) {
    if (burst == nullptr || burst->type > DMR_L2_BURST_TV) return;
    if (burst->type == DMR_L2_BURST_TC) {
        // A terminator ends the reception in progress; alone, its LC tells
        // a data terminator from a voice one.
        if (g.receiver == nullptr) {
            g.receiver = (burst->payload[0] & 0x3F) == 0x30 ? DMR_L2DataReceive : DMR_L2VoiceReceive;
        }
    } else {
        g.receiver = kReceivers[burst->type];
    }
    if (burst->type == DMR_L2_BURST_LC || burst->type == DMR_L2_BURST_CK) DMR_L2WakeupCheck(burst, channel_word, time);
    g.last_receiver = g.receiver;
    if (g.receiver != nullptr && g.receiver(burst, channel_word, time) == 0) g.receiver = nullptr;
}

void DMR_L2Deliver(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                   uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context,
                   uint8_t* answer) {
    uint8_t flag = 0;
    if (answer == nullptr) answer = &flag;
    *answer = 0;
    if (g.s.slot_count == 0) {
        SYSERR_Report(291, SYSERR_HERE(), service_type, 0);
        UTIL_PbufFreeChain(chain);
        return;
    }
    if (service_type >= DMR_L2_SERVICE_TYPES) {
        SYSERR_Report(292, SYSERR_HERE(), service_type, 0);
        UTIL_PbufFreeChain(chain);
        return;
    }
    DMR_L2ServiceHandler* handler = g.slots[service_type].handler.get();
    if (handler == nullptr) {
        UTIL_PbufFreeChain(chain);
        return;
    }
    const DMR_L2BurstTime t = time != nullptr ? *time : DMR_L2BurstTime{};
    const DMR_L2DataContext c = context != nullptr ? *context : DMR_L2DataContext{};
    handler(service_type, data_flags, source, destination, chain, channel_word, &t, &c, answer);
}

DMR_L2ReceiveHandler* DMR_L2GetReceiveHandler(void) {
    return g.receiver;
}

// ---- service slots

void DMR_RegisterChannelEvent(uint32_t service_type, DMR_L2ServiceHandler* handler) {
    const uint32_t handler_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler));
    if (service_type >= g.s.slot_count) {
        SYSERR_Report(134, SYSERR_HERE(), service_type, handler_address);
        return;
    }
    if (service_type >= DMR_L2_SERVICE_TYPES) SYSERR_Fatal(0, service_type, SYSERR_HERE());
    DMR_L2ServiceSlot& slot = g.slots[service_type];
    if (slot.handler && slot.handler.get() != handler) {
        SYSERR_Report(140, SYSERR_HERE(), service_type,
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot.handler.get())));
    }
    slot.handler = handler;
}

void DMR_ClearChannelEventSlot(uint32_t service_type) {
    if (service_type >= g.s.slot_count) SYSERR_Report(155, SYSERR_HERE(), service_type, 0);
    if (service_type < DMR_L2_SERVICE_TYPES) g.slots[service_type].handler = nullptr;
}

void DMR_PostChannelEventSlot(uint32_t index, uint8_t flag, DMR_L2SlotQuery* query) {
    PostedSlot p{index, query, flag};
    void* payload = OS_AllocCallMsg(OS_TASK_CP, SlotInCp, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    OS_SendCallMsg(OS_TASK_CP);
}

uint8_t DMR_L2GetSlotFlag(uint32_t index) {
    return index < DMR_L2_SERVICE_TYPES ? g.slots[index].enabled : 0;
}

uint8_t DMR_L2AskSlot(uint32_t service_type, uint32_t argument) {
    if (service_type != DMR_L2_SVC_IP && service_type != DMR_L2_SVC_STATUS_SHORT &&
        service_type != DMR_L2_SVC_RAW_SHORT_NOEXT) {
        return 0;
    }
    DMR_L2SlotQuery* query = g.slots[service_type].query.get();
    return query != nullptr ? query(argument) : 0;
}

bool DMR_L2IsSlotRegistered(uint32_t service_type) {
    return g.s.slot_count == DMR_L2_SERVICE_TYPES && service_type < DMR_L2_SERVICE_TYPES &&
           static_cast<bool>(g.slots[service_type].handler);
}

bool DMR_L2ServiceTableReady(void) {
    return g.s.slot_count == DMR_L2_SERVICE_TYPES;
}

namespace {
const uint32_t kTier3Types[] = {DMR_L2_SVC_CSBK,     DMR_L2_SVC_MBC,      DMR_L2_SVC_UDT,    DMR_L2_SVC_USBD,
                                DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_VOICE_LC, DMR_L2_SVC_REVERSE};
}

void DMR_L2RegisterTier3Handler(DMR_L2ServiceHandler* handler) {
    for (uint32_t type : kTier3Types) DMR_RegisterChannelEvent(type, handler);
}

void DMR_L2ClearTier3Handler(void) {
    for (uint32_t type : kTier3Types) DMR_ClearChannelEventSlot(type);
}

// ---- single registrations

void DMR_L2SetVoiceLcHandler(DMR_L2VoiceLcHandler* handler) {
    if (g.s.slot_count == 0) SYSERR_Report(225, SYSERR_HERE(), 0, 0);
    if (g.voice_lc != nullptr && g.voice_lc != handler) {
        SYSERR_Report(231, SYSERR_HERE(), g.s.slot_count,
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g.voice_lc)));
    }
    g.voice_lc = handler;
}

void DMR_L2ClearVoiceLcHandler(void) {
    if (g.s.slot_count == 0) SYSERR_Report(245, SYSERR_HERE(), 0, 0);
    g.voice_lc = nullptr;
}

void DMR_L2CallVoiceLcHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t burst_type) {
    if (g.voice_lc == nullptr) {
        UTIL_PbufFreeChain(chain);
        return;
    }
    g.voice_lc(kind, chain, channel_word, burst_type);
}

void DMR_L2SetDataActivityCallback(DMR_L2DataActivity* callback) {
    g.data_activity = callback;
}

void DMR_L2ClearDataActivityCallback(void) {
    g.data_activity = nullptr;
}

void DMR_L2CallDataActivity(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination,
                            uint32_t flag, uint16_t channel_word) {
    if (g.data_activity != nullptr) g.data_activity(state, service_type, source, destination, flag, channel_word);
}

void DMR_L2SetBurstTimeCallback(const DMR_L2BurstTime* time, DMR_L2BurstTimeFunction* function) {
    g.burst_time.time = time != nullptr ? *time : DMR_L2BurstTime{};
    g.burst_time.function = function;
}

void DMR_L2ClearBurstTimeCallback(void) {
    g.burst_time = BurstTimeRegistration{};
}

void DMR_L2CheckBurstTime(void) {
    DMR_L2BurstTimeFunction* function = g.burst_time.function;
    if (function == nullptr) return;
    const uint16_t wanted = DMR_MacBurstNumber(&g.burst_time.time);
    const uint16_t difference = static_cast<uint16_t>(wanted - DMR_MacGetState()->reference);
    if (difference >= 1 && difference <= 10) return;
    // The registration ends before the call, so the function may register again.
    g.burst_time = BurstTimeRegistration{};
    function(difference == 0 ? 0 : 1);
}

// ---- lifecycle

void DMR_L2DataLinkReset(void) {
    if (g.s.slot_count != 0) SYSERR_Report(88, SYSERR_HERE(), g.s.slot_count, 0);
    g.s.slot_count = 0;
    for (DMR_L2ServiceSlot& slot : g.slots) slot = DMR_L2ServiceSlot{};
    g.s.slot_count = DMR_L2_SERVICE_TYPES;
    g.voice_lc = nullptr;
    g.data_activity = nullptr;
    g.burst_time = BurstTimeRegistration{};
    // The machine starts idle; requests still queued run on the next event.
    g.s.state = DMR_L2_DL_IDLE;
    g.current = nullptr;
    g.s.burst_outstanding = 0;
    g.s.abort_reason = 0;
    g.s.failure_reason = 0;
    g.abort_pending = false;
    g.receiver = nullptr;
}

void DMR_L2DataLinkClose(void) {
    for (DMR_L2ServiceSlot& slot : g.slots) slot = DMR_L2ServiceSlot{};
    g.s.slot_count = 0;
    g.voice_lc = nullptr;
    g.data_activity = nullptr;
    g.burst_time = BurstTimeRegistration{};
}

const DMR_L2DataLinkState* DMR_L2GetDataLinkState(void) {
    return &g.s;
}

void DMR_L2DataLinkResetForTest(void) {
    // The heap of a test boot is new each time: queued nodes are dropped,
    // not freed.
    g = DataLink{};
    g.s.handle_counter = 1;
}

DMR_L2ReceiveHandler* DMR_L2LastReceiverForTest(void) { return g.last_receiver; }

void DMR_L2SetStepForTest(uint32_t service_type, DMR_L2StepFunction* step) {
    if (service_type < DMR_L2_SERVICE_TYPES) g.step_override[service_type] = step;
}

}
