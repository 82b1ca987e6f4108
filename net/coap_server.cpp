// CoAP resources, sockets, received datagrams and the interaction list.
#include "net/coap_server.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "net/coap_observe.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_random.h"

namespace {

// Kept in creation order. COAP_FindResource returns the first match, so of two resources with an
// equal path the one created earlier answers.
COAP_Resource* g_resources = nullptr;
uint32_t g_resource_count = 0;
// A slot counts as free while its alive field is 0, whatever else it holds.
COAP_Socket g_sockets[COAP_SOCKETS];
bool g_sockets_ready = false;
// Works as a round-robin queue: the step takes the head, and an interaction that is still open
// goes back to the tail.
COAP_Interaction* g_interactions = nullptr;
// Answered requests whose answer (ACK or NON) is held for repeats, in the
// order they were answered; next_retry holds the end of the hold. Kept off
// the interaction list so that the processing step never visits them.
COAP_Interaction* g_held = nullptr;
// Null exactly when g_held is null. Hold and Unhold keep the two in step.
COAP_Interaction* g_held_tail = nullptr;
uint32_t g_limit_per_endpoint = 1;
uint32_t g_limit_total = 1;
COAP_TraceHook* g_trace = nullptr;
// One buffer shared by all trace lines: longer text is cut to 159 characters, and the next Trace
// call overwrites what the hook was given.
char g_trace_line[160];

// The interaction being processed by COAP_ProcessStep: removing it from a
// callback only marks it, the step frees it when the callback returns.
COAP_Interaction* g_current = nullptr;
// Set by COAP_FreeInteraction when it is asked to free g_current; read and cleared by
// COAP_ProcessStep.
bool g_current_removed = false;

// Linger for ACK or NON messages of interactions other than role 1, such as a NON notification. It
// leaves time for a RST to arrive and be matched.
constexpr uint64_t kLingerMs = 1000;
// An answer that is not retransmitted (piggy-backed ACK or NON) is held this
// long: a client retransmits a confirmable request for at most 45 s, and a
// repeat must get the same answer rather than run the request again.
constexpr uint64_t kHoldAnswerMs = 45000;
constexpr uint64_t kPostponeMs = 30000;
constexpr uint64_t kPostponeRetryMs = 1000;
// Counts repeats after the first send, so a confirmable message goes out at most three times.
constexpr uint8_t kMaxRetransmissions = 2;
constexpr uint16_t kResponseBuffer = 64;
constexpr uint32_t kStackSendBuffer = 16;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    if (!g_trace) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_trace_line, sizeof g_trace_line, format, args);
    va_end(args);
    g_trace(g_trace_line);
}

void InitSockets() {
    if (g_sockets_ready) return;
    for (COAP_Socket& s : g_sockets) {
        std::memset(&s, 0, sizeof s);
        // Zero could be a real socket number, so a cleared slot needs the explicit "none" value.
        s.handle = COAP_NO_HANDLE;
    }
    g_sockets_ready = true;
}

bool IsHeldAnswer(const COAP_Interaction* i) {
    // A CON answer is excluded because it must stay on the interaction list, where the step
    // retransmits it until it is acknowledged or given up.
    return i->role == COAP_ROLE_SERVER && i->state == COAP_STATE_RESPONSE_SENT && i->response &&
           (i->response->type == COAP_TYPE_ACK || i->response->type == COAP_TYPE_NON);
}

void Hold(COAP_Interaction* i) {
    // The next field serves both lists, so the interaction must be off the interaction list before
    // it comes here.
    i->next = nullptr;
    // Every hold has the same length, so appending at the tail keeps the list sorted by end time.
    // ExpireHeld relies on this to stop at the first entry that is not yet due.
    i->next_retry = OS_GetTimeMs() + kHoldAnswerMs;
    if (g_held_tail) {
        g_held_tail->next = i;
    } else {
        g_held = i;
    }
    g_held_tail = i;
}

void Unhold(COAP_Interaction* i) {
    COAP_Interaction* previous = nullptr;
    for (COAP_Interaction* h = g_held; h; previous = h, h = h->next) {
        if (h != i) continue;
        if (previous) {
            previous->next = h->next;
        } else {
            g_held = h->next;
        }
        // Removing the last entry moves the tail back to its predecessor, or to null when the list
        // becomes empty.
        if (g_held_tail == h) g_held_tail = previous;
        h->next = nullptr;
        return;
    }
}

// Held answers whose hold is over are let go (the oldest come first).
void ExpireHeld() {
    const uint64_t now = OS_GetTimeMs();
    while (g_held && g_held->next_retry <= now) {
        COAP_Interaction* i = g_held;
        Unhold(i);
        COAP_FreeInteraction(i);
    }
}

// Sends an answer made here (4.04, 4.02, 5.00) to a request at once.
void AnswerAtOnce(const COAP_Message* request, uint32_t code, uint8_t handle,
                  const COAP_Endpoint* remote) {
    // No interaction is created, so nothing is held or counted against the limits. A repeat of the
    // request is simply judged and answered again.
    COAP_Message* answer = COAP_NewResponse(request, code, 0);
    COAP_SendMessage(answer, handle, remote);
    COAP_FreeMessage(&answer);
}

void Rotate(COAP_Interaction* i) {
    COAP_UnlinkInteraction(i);
    COAP_AppendInteraction(i);
}

uint64_t RetryDelay(uint8_t retransmissions) {
    // The wait doubles with each retransmission and gets up to half as much again at random: 1000
    // to 1500 ms for 0, 2000 to 3000 ms for 1, 4000 to 6000 ms for 2. The random part keeps peers
    // from repeating in lockstep.
    const uint32_t n = retransmissions > 31 ? 31 : retransmissions;
    const uint64_t lo = 1000ull << n;
    const uint64_t hi = lo + lo / 2;
    return lo + UTIL_RandomBelow(static_cast<uint32_t>(hi - lo + 1));
}

// Answer type: a CON request whose empty ACK went out gets a separate CON
// response with a new id; any other CON request the piggy-backed ACK; a NON
// request a NON.
void SetAnswerType(COAP_Interaction* i) {
    COAP_Message* rq = i->request;
    COAP_Message* rs = i->response;
    if (rq->type == COAP_TYPE_CON) {
        if (i->request_acknowledged) {
            rs->type = COAP_TYPE_CON;
            // The empty ACK already used up the request's message id, so the separate response
            // starts an exchange of its own. The client pairs it with its request by token.
            rs->message_id = COAP_NextMessageId();
        } else {
            rs->type = COAP_TYPE_ACK;
            rs->message_id = rq->message_id;
        }
    } else {
        rs->type = COAP_TYPE_NON;
    }
}

// Sends the answer of a role-1 interaction; false when the send failed.
bool SendAnswer(COAP_Interaction* i) {
    if (COAP_SendMessage(i->response, i->handle, &i->remote) != COAP_OK) return false;
    // Only a CON is retransmitted. The state changes only after a successful send; callers return
    // the negated result, so a failed send finishes the interaction.
    if (i->response->type == COAP_TYPE_CON) COAP_SetFirstRetry(i);
    i->state = COAP_STATE_RESPONSE_SENT;
    return true;
}

// Role 1: returns true when the interaction is finished.
bool ProcessServer(COAP_Interaction* i) {
    if (!i->request || !COAP_IsRequest(i->request))
        SYSERR_Fatal(0, i->state, SYSERR_CALLER());
    // A postponed request runs through this whole branch again on each visit, including the
    // resource checks and the handler call.
    if (i->state == COAP_STATE_NEW_REQUEST || i->state == COAP_STATE_POSTPONED) {
        COAP_Message* rq = i->request;
        uint32_t refusal = 0;
        // The resource can also have become null while the request waited, because
        // COAP_RemoveResource detaches it. The client then gets 4.04.
        if (!i->resource || !i->resource->handler)
            refusal = COAP_CODE_404_NOT_FOUND;
        else if ((i->resource->options.methods & (1u << rq->code)) == 0)
            refusal = COAP_CODE_405_METHOD_NOT_ALLOWED;
        if (refusal) {
            // An earlier postponed run may have left a response here; it is released before the
            // refusal takes its place.
            COAP_FreeMessage(&i->response);
            i->response = COAP_NewResponse(rq, refusal, 0);
            SetAnswerType(i);
            return !SendAnswer(i);
        }
        // The response object survives postponed runs, so the handler is given the same one each
        // time until it is ready.
        if (!i->response) i->response = COAP_NewResponse(rq, 0, kResponseBuffer);
        const int32_t r = i->resource->handler(rq, i->response);
        if (r == COAP_HANDLER_NOT_READY) {
            if (rq->type == COAP_TYPE_CON && !i->request_acknowledged) {
                // The empty ACK stops the client from repeating while the handler is not ready. If
                // it cannot be sent, the interaction ends and a repeat from the client starts
                // afresh.
                if (COAP_SendEmptyAck(rq->message_id, i->handle, &i->remote) != COAP_OK) return true;
                i->request_acknowledged = 1;
                i->state = COAP_STATE_POSTPONED;
                i->sleep_until = OS_GetTimeMs() + kPostponeRetryMs;
                return false;
            }
            // Reached by NON requests and by CON requests already acknowledged. The handler is
            // tried again about every second until the request is older than kPostponeMs, then
            // 5.03 is sent.
            if (!COAP_MessageOlderThan(rq, kPostponeMs)) {
                i->state = COAP_STATE_POSTPONED;
                i->sleep_until = OS_GetTimeMs() + kPostponeRetryMs;
                return false;
            }
            i->response->code = COAP_CODE_503_UNAVAILABLE;
            // Drops whatever payload the handler had written, so the 5.03 goes out without partial
            // content.
            COAP_SetPayloadBytes(i->response, nullptr, 0);
        } else if (r == COAP_HANDLER_READY && i->response->code == 0) {
            i->response->code = COAP_CODE_205_CONTENT;
        } else if (r == COAP_HANDLER_FAILED && i->response->code == 0) {
            i->response->code = COAP_CODE_500_INTERNAL_ERROR;
        }
        SetAnswerType(i);
        // Must follow the code defaults above, since a handler may leave the code at 0 and mean
        // 2.05, and must precede the send of the answer it belongs to.
        if (rq->code == COAP_METHOD_GET && i->response->code == COAP_CODE_205_CONTENT)
            COAP_HandleObserveOption(i);
        return !SendAnswer(i);
    }
    if (i->state == COAP_STATE_RESPONSE_SENT) {
        // Only CON answers come back here, as ACK and NON answers move to the held list right
        // after they are sent. Acknowledged, reset and exhausted all finish the interaction.
        switch (COAP_CheckResponseStatus(i)) {
        case 1:
            return false;
        case 2:
            if (COAP_SendMessage(i->response, i->handle, &i->remote) != COAP_OK) return true;
            ++i->retry_count;
            // The count is raised first, so the wait after the first repeat is 2000 to 3000 ms and
            // after the second 4000 to 6000 ms.
            i->next_retry = OS_GetTimeMs() + RetryDelay(i->retry_count);
            Trace("- Retry %u\r\n", i->retry_count);
            return false;
        default:
            return true;
        }
    }
    SYSERR_Fatal(0, i->state, SYSERR_CALLER());
}

// The interaction whose outstanding message an ACK or RST from remote
// answers. An ACK answers only a CON, a RST a CON or NON: our own ACKs carry
// the client's message ids and are never answered.
COAP_Interaction* FindSent(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote, bool ack) {
    for (COAP_Interaction* i = g_interactions; i; i = i->next) {
        // Message ids are only unique per peer, so socket and endpoint must match as well.
        if (i->handle != handle || !COAP_EndpointEqual(&i->remote, remote)) continue;
        const COAP_Message* sent = nullptr;
        if (i->role == COAP_ROLE_CLIENT) {
            // Once a client request has left the sent state, a late ACK or RST for it no longer
            // matches.
            if (i->state == COAP_STATE_CLIENT_SENT) sent = i->request;
        } else if (i->state == COAP_STATE_RESPONSE_SENT || i->state == COAP_STATE_NOTIFY_SENT) {
            sent = i->response;
        }
        if (!sent || sent->message_id != message_id) continue;
        if (sent->type == COAP_TYPE_CON || (!ack && sent->type == COAP_TYPE_NON)) return i;
    }
    return nullptr;
}

bool HasUnknownCriticalOption(const COAP_Message* m) {
    for (const COAP_Option* o = m->options; o; o = o->next)
        if (!COAP_IsKnownOption(o->number)) return true;
    return false;
}

}  // namespace

extern "C" {

void COAP_SetTraceHook(COAP_TraceHook* hook) { g_trace = hook; }

COAP_Resource* COAP_CreateResource(const char* path, const char* description,
                                   const COAP_ResourceOptions* options, COAP_Handler* handler,
                                   COAP_Notifier* notifier, uint32_t interval) {
    auto* r = static_cast<COAP_Resource*>(OS_Calloc(1, sizeof(COAP_Resource)));
    // A missing or unusable path is fatal rather than reported, so callers get no null result to
    // handle.
    if (!path || COAP_AddUriPath(&r->path, path) != COAP_OK)
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    if (description && *description) {
        const size_t n = std::strlen(description) + 1;
        r->description = static_cast<char*>(OS_Malloc(static_cast<uint32_t>(n)));
        std::memcpy(r->description, description, n);
    }
    // Without options the methods mask stays 0, and each request to the resource is refused with
    // 4.05.
    if (options) r->options = *options;
    r->handler = handler;
    r->notifier = notifier;
    r->interval = interval;
    COAP_Resource** at = &g_resources;
    while (*at) at = &(*at)->next;
    *at = r;
    ++g_resource_count;
    return r;
}

int32_t COAP_RemoveResource(COAP_Resource** handle) {
    if (!handle || !*handle) return COAP_OK;
    COAP_Resource* r = *handle;
    // Comes before the detaching below: the notifications it starts refer to this resource and its
    // observers, and the second loop clears those pointers before the memory goes.
    COAP_NotifyObservers(r);
    // A held answer is already complete. It can still be repeated to its client without the
    // resource.
    for (COAP_Interaction* i = g_held; i; i = i->next)
        if (i->resource == r) i->resource = nullptr;
    for (COAP_Interaction* i = g_interactions; i; i = i->next) {
        if (i->resource == r) {
            i->resource = nullptr;
            i->observer = nullptr;
        }
    }
    // Frees the observers, so it has to wait until no interaction points to one and must run
    // before the resource itself is freed.
    COAP_ForgetResourceObservers(r);
    for (COAP_Resource** at = &g_resources; *at; at = &(*at)->next) {
        if (*at == r) {
            *at = r->next;
            --g_resource_count;
            break;
        }
    }
    COAP_FreeOptions(&r->path);
    OS_Free(r->description);
    OS_Free(r);
    *handle = nullptr;
    return COAP_OK;
}

COAP_Resource* COAP_FindResource(COAP_Resource* start, const COAP_Option* list) {
    // The search includes start itself. To look for a further match pass the next resource, but
    // not a null one: null begins again at the head.
    for (COAP_Resource* r = start ? start : g_resources; r; r = r->next)
        if (COAP_UriPathEqual(r->path, list)) return r;
    return nullptr;
}

COAP_Resource* COAP_ResourceList(void) { return g_resources; }

COAP_Socket* COAP_NewSocket(void) {
    InitSockets();
    for (COAP_Socket& s : g_sockets) {
        // The slot is not marked as taken here. Until the owner sets alive, the next call returns
        // the same slot, and COAP_FindSocket does not see it.
        if (!s.alive) {
            s.receive = COAP_HandleIncomingPacket;
            return &s;
        }
    }
    return nullptr;
}

COAP_Socket* COAP_FindSocket(uint8_t handle) {
    InitSockets();
    for (COAP_Socket& s : g_sockets)
        if (s.alive && s.handle == handle) return &s;
    return nullptr;
}

int32_t COAP_SetLimits(uint32_t per_endpoint, uint32_t total) {
    // A limit of 0 could never be satisfied by the room check in COAP_StartServerInteraction. On
    // error both old limits stay.
    if (per_endpoint == 0 || total == 0) return COAP_ERR_ARGUMENT;
    g_limit_per_endpoint = per_endpoint;
    g_limit_total = total;
    return COAP_OK;
}

uint32_t COAP_LimitPerEndpoint(void) { return g_limit_per_endpoint; }
uint32_t COAP_LimitTotal(void) { return g_limit_total; }

bool COAP_EndpointEqual(const COAP_Endpoint* a, const COAP_Endpoint* b) {
    if (!a || !b || a->kind != b->kind || a->port != b->port) return false;
    // For IPv4 only the first 4 bytes count, so leftovers in the other 12 do not make equal
    // endpoints differ.
    return std::memcmp(a->address, b->address, a->kind == COAP_ENDPOINT_IPV4 ? 4 : 16) == 0;
}

int32_t COAP_SendMessage(COAP_Message* message, uint8_t handle, const COAP_Endpoint* remote) {
    if (!message) return COAP_ERR_NO_MESSAGE;
    if (!remote) return COAP_SEND_NO_ROUTE;
    COAP_Socket* s = COAP_FindSocket(handle);
    if (!s || !s->transmit) return COAP_SEND_NO_ROUTE;
    uint8_t small[kStackSendBuffer];
    const uint32_t size = COAP_EstimateSize(message);
    // COAP_SerializeMessage is given no buffer size, so the estimate must never be smaller than
    // what it writes.
    uint8_t* buffer = size <= kStackSendBuffer ? small : static_cast<uint8_t*>(OS_Malloc(size));
    COAP_Packet packet{};
    // The packet points into a buffer that is gone when this function returns; a transmit entry
    // that queues the packet must copy the bytes.
    packet.data = buffer;
    packet.length = static_cast<uint16_t>(COAP_SerializeMessage(message, buffer));
    packet.source = s->local;
    packet.destination = *remote;
    const bool sent = s->transmit(handle, &packet);
    if (buffer != small) OS_Free(buffer);
    if (!sent) return COAP_SEND_REFUSED;
    // Stamped only when the message really went out, and stamped anew at each repeat.
    message->time_stamp = OS_GetTimeMs();
    return COAP_OK;
}

int32_t COAP_SendEmpty(uint32_t type, uint32_t code, uint16_t message_id, uint64_t token,
                       uint8_t handle, const COAP_Endpoint* remote) {
    // Lives on the stack with no options or payload, so there is nothing to free.
    COAP_Message m{};
    m.type = type;
    m.code = code;
    m.message_id = message_id;
    m.token = token;
    m.token_length = COAP_TokenLength(token);
    return COAP_SendMessage(&m, handle, remote);
}

int32_t COAP_SendEmptyAck(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote) {
    return COAP_SendEmpty(COAP_TYPE_ACK, COAP_CODE_EMPTY, message_id, 0, handle, remote);
}

int32_t COAP_SendReset(uint16_t message_id, uint8_t handle, const COAP_Endpoint* remote) {
    return COAP_SendEmpty(COAP_TYPE_RST, COAP_CODE_EMPTY, message_id, 0, handle, remote);
}

int32_t COAP_StartServerInteraction(COAP_Message* request, COAP_Resource* resource, uint8_t handle,
                                    const COAP_Endpoint* remote, const uint8_t* link) {
    // On any result but COAP_OK the request still belongs to the caller. On COAP_OK the new
    // interaction owns it.
    if (!COAP_IsRequest(request) || !remote) return COAP_ERR_ARGUMENT;
    // Done first so that answers whose hold is over neither match as repeats nor take up room.
    ExpireHeld();
    uint32_t same_endpoint = 0;
    uint32_t total = 0;
    // Both lists are searched for a repeat and counted together. Only role-1 interactions count,
    // so notifications and client requests use none of this room.
    for (COAP_Interaction* list : {g_interactions, g_held}) {
        for (COAP_Interaction* i = list; i; i = i->next) {
            if (i->role != COAP_ROLE_SERVER) continue;
            const bool same = COAP_EndpointEqual(&i->remote, remote);
            if (same && i->handle == handle && i->request &&
                i->request->message_id == request->message_id) {
                // A repeat: the client missed our answer or is impatient.
                if (list == g_held) {
                    // The end of the hold stays where it was: repeats do not prolong it.
                    COAP_SendMessage(i->response, i->handle, &i->remote);
                } else if (i->request->type == COAP_TYPE_CON && i->request_acknowledged) {
                    // A repeat of a request not yet acknowledged gets nothing here, as its first
                    // answer is still to come from the processing step.
                    COAP_SendEmptyAck(request->message_id, handle, remote);
                }
                return COAP_START_DUPLICATE;
            }
            total++;
            if (same) same_endpoint++;
        }
    }
    // With both limits 1 and a held answer for endpoint A, a request from B finds total = 1. A's
    // answer is freed, total drops to 0 and B is accepted; a later repeat from A would run its
    // handler again.
    while (same_endpoint >= g_limit_per_endpoint || total >= g_limit_total) {
        // The oldest held answer gives way (of this endpoint when that is
        // what is full); without one there is no room.
        const bool endpoint_full = same_endpoint >= g_limit_per_endpoint;
        COAP_Interaction* oldest = g_held;
        while (oldest && endpoint_full && !COAP_EndpointEqual(&oldest->remote, remote)) oldest = oldest->next;
        if (!oldest) return COAP_START_NO_ROOM;
        // When only the total is full, the oldest answer may belong to any endpoint, so this count
        // drops only on a match.
        if (COAP_EndpointEqual(&oldest->remote, remote)) --same_endpoint;
        --total;
        Unhold(oldest);
        COAP_FreeInteraction(oldest);
    }
    auto* i = static_cast<COAP_Interaction*>(OS_Calloc(1, sizeof(COAP_Interaction)));
    i->role = COAP_ROLE_SERVER;
    i->state = COAP_STATE_NEW_REQUEST;
    i->resource = resource;
    i->request = request;
    i->remote = *remote;
    i->handle = handle;
    // A null link leaves the field zero; otherwise the caller must supply all 12 bytes.
    if (link) std::memcpy(i->link, link, sizeof i->link);
    COAP_AppendInteraction(i);
    return COAP_OK;
}

void COAP_HandleIncomingPacket(uint8_t handle, const COAP_Packet* packet) {
    if (!packet) return;
    COAP_Message* m = nullptr;
    const int32_t parsed = COAP_ParseDatagram(packet->data, packet->length, &m);
    Trace("- Parse result %d\r\n", parsed);
    if (parsed != COAP_OK) {
        // A malformed confirmable message is rejected with a RST of its
        // message id (RFC 7252 4.2); anything else malformed is dropped.
        if (parsed == COAP_PARSE_MESSAGE_FORMAT_ERROR && ((packet->data[0] >> 4) & 3) == COAP_TYPE_CON) {
            // The type is in bits 4 and 5 of the first byte: 0x40 >> 4 is 4, and 4 & 3 is 0, a
            // CON. The id is big-endian, so bytes 0x12 0x34 give 0x1234.
            COAP_SendReset(static_cast<uint16_t>(packet->data[2] << 8 | packet->data[3]), handle, &packet->source);
        }
        return;
    }
    const COAP_Endpoint* remote = &packet->source;
    const bool request = COAP_IsRequest(m);
    // Set when an interaction takes over the message. Every branch that leaves it false has the
    // message freed at the end.
    bool kept = false;

    // Class 0 beyond DELETE: a request with a method the radio does not
    // know (FETCH, PATCH, iPATCH, ...). No resource allows it, so it is
    // answered 4.05, piggy-backed for a CON (RFC 7252 5.8); it is not a
    // response to be matched against our own requests.
    const bool unknown_method = m->code > COAP_METHOD_DELETE && (m->code >> 5) == 0;

    // The branch order matters, as each one relies on the cases before it being gone. For
    // unknown_method, code 5 (0.05) gives 5 >> 5 = 0 and counts, while 69 (2.05) gives 2 and is a
    // response.
    if ((m->type == COAP_TYPE_ACK && (request || unknown_method)) || (m->type == COAP_TYPE_RST && m->code != 0)) {
        // malformed: dropped
    } else if (m->type == COAP_TYPE_CON && m->code == COAP_CODE_EMPTY) {
        // An empty CON is the CoAP ping; the RST is its expected reply.
        COAP_SendReset(m->message_id, handle, remote);
    } else if (unknown_method) {
        AnswerAtOnce(m, COAP_CODE_405_METHOD_NOT_ALLOWED, handle, remote);
    } else if (COAP_Resource* r = request ? COAP_FindResource(nullptr, m->options) : nullptr;
               request && (!r || !r->handler)) {
        // Checked before the options, so a request for a missing resource gets 4.04 even if it
        // also carries an unknown option.
        AnswerAtOnce(m, COAP_CODE_404_NOT_FOUND, handle, remote);
    } else if (HasUnknownCriticalOption(m)) {
        // Only a CON gets a reply: 4.02 for a request, RST for a response. Other types are dropped
        // silently.
        if (m->type == COAP_TYPE_CON && request)
            AnswerAtOnce(m, COAP_CODE_402_BAD_OPTION, handle, remote);
        else if (m->type == COAP_TYPE_CON)
            COAP_SendReset(m->message_id, handle, remote);
    } else if (m->type == COAP_TYPE_ACK) {
        if (COAP_Interaction* i = FindSent(m->message_id, handle, remote, true)) {
            if (i->role == COAP_ROLE_CLIENT) {
                i->request_acknowledged = 1;
                // An empty ACK, or one with a foreign token, only marks the request as
                // acknowledged; the response itself is then still awaited.
                if (m->code != COAP_CODE_EMPTY && COAP_TokenEqual(m, i->request)) {
                    COAP_FreeMessage(&i->response);
                    i->response = m;
                    i->state = COAP_STATE_CLIENT_RESPONSE;
                    kept = true;
                }
            } else {
                // Only a flag is set. The interaction is finished at its next visit by the
                // processing step.
                i->response_acknowledged = 1;
            }
        }
    } else if (m->type == COAP_TYPE_RST) {
        if (COAP_Interaction* i = FindSent(m->message_id, handle, remote, false)) {
            if (i->role == COAP_ROLE_CLIENT)
                i->request_acknowledged = 2;
            else
                i->response_acknowledged = 2;
        }
    } else if (request) {
        // The resource found in the condition above is still in scope, and cannot be null for a
        // request that got this far.
        const int32_t started = COAP_StartServerInteraction(m, r, handle, remote, packet->link);
        if (started == COAP_OK) {
            kept = true;
        } else if (started == COAP_START_NO_ROOM && m->type == COAP_TYPE_CON) {
            // A NON without room is dropped in silence, and a duplicate has already been dealt
            // with.
            AnswerAtOnce(m, COAP_CODE_500_INTERNAL_ERROR, handle, remote);
        }
    } else {
        // A separate response or a notification for one of our requests.
        COAP_Interaction* found = nullptr;
        for (COAP_Interaction* i = g_interactions; i; i = i->next) {
            // Matched by token, because the server chose the message id itself. A request already
            // holding a response also matches, so later notifications reach it.
            if (i->role == COAP_ROLE_CLIENT && i->handle == handle &&
                (i->state == COAP_STATE_CLIENT_SENT || i->state == COAP_STATE_CLIENT_RESPONSE) &&
                COAP_TokenEqual(m, i->request) && COAP_EndpointEqual(&i->remote, remote)) {
                found = i;
                break;
            }
        }
        if (found) {
            if (m->type == COAP_TYPE_CON) COAP_SendEmptyAck(m->message_id, handle, remote);
            // A response not yet processed is replaced: the newest one wins.
            COAP_FreeMessage(&found->response);
            found->response = m;
            found->state = COAP_STATE_CLIENT_RESPONSE;
            // Ends any sleep, so the step handles the response at its next visit instead of
            // rotating past it.
            found->sleep_until = 0;
            kept = true;
        } else {
            // Tells the sender that nobody here wants this message; a server that sent it as a
            // notification then drops the observation (RFC 7641).
            COAP_SendReset(m->message_id, handle, remote);
        }
    }
    if (!kept) COAP_FreeMessage(&m);
}

int32_t COAP_CheckResponseStatus(COAP_Interaction* i) {
    COAP_Message* rs = i->response;
    if (!rs) return COAP_ERR_ARGUMENT;
    // Tested before the type, since a reset ends a NON exchange as well as a CON one.
    if (i->response_acknowledged == 2) return 3;
    switch (rs->type) {
    case COAP_TYPE_ACK:
    case COAP_TYPE_NON: {
        const uint64_t hold = i->role == COAP_ROLE_SERVER ? kHoldAnswerMs : kLingerMs;
        return COAP_MessageOlderThan(rs, hold) ? 0 : 1;
    }
    case COAP_TYPE_CON:
        if (i->response_acknowledged == 1) return 0;
        if (OS_GetTimeMs() < i->next_retry) return 1;
        // With two repeats allowed, a silent peer is given up after waits of 1 to 1.5 s, 2 to 3 s
        // and 4 to 6 s, that is 7 to 10.5 s after the first send.
        return i->retry_count < kMaxRetransmissions ? 2 : 4;
    default:
        return COAP_ERR_ARGUMENT;
    }
}

void COAP_SetFirstRetry(COAP_Interaction* i) {
    i->retry_count = 0;
    i->next_retry = OS_GetTimeMs() + RetryDelay(0);
}

uint64_t COAP_RetryDelayMs(uint8_t retransmissions) { return RetryDelay(retransmissions); }

COAP_Interaction* COAP_InteractionList(void) { return g_interactions; }

uint32_t COAP_HeldAnswers(void) {
    uint32_t n = 0;
    for (COAP_Interaction* i = g_held; i; i = i->next) ++n;
    return n;
}

void COAP_AppendInteraction(COAP_Interaction* interaction) {
    interaction->next = nullptr;
    COAP_Interaction** at = &g_interactions;
    while (*at) at = &(*at)->next;
    *at = interaction;
}

void COAP_UnlinkInteraction(COAP_Interaction* interaction) {
    // Does nothing when the interaction is not on the list, so unlinking twice is harmless.
    for (COAP_Interaction** at = &g_interactions; *at; at = &(*at)->next) {
        if (*at == interaction) {
            *at = interaction->next;
            interaction->next = nullptr;
            return;
        }
    }
}

void COAP_FreeInteraction(COAP_Interaction* interaction) {
    if (!interaction) return;
    // Freeing is put off while the step still uses the interaction. This function does not unlink,
    // so for any other one the caller must have done that first.
    if (interaction == g_current) {
        g_current_removed = true;
        return;
    }
    // Only the two messages are owned; the resource and observer are merely referred to.
    COAP_FreeMessage(&interaction->request);
    COAP_FreeMessage(&interaction->response);
    OS_Free(interaction);
}

bool COAP_WorkPending(void) {
    // Postponed and sent interactions are not reported, as they wait for time to pass or for a
    // reply. The owner must keep calling the step for them even when this returns false.
    for (COAP_Interaction* i = g_interactions; i; i = i->next) {
        if (i->state == COAP_STATE_NEW_REQUEST || i->state == COAP_STATE_NOTIFY_READY ||
            i->state == COAP_STATE_CLIENT_READY || i->state == COAP_STATE_CLIENT_RESPONSE)
            return true;
    }
    return false;
}

void COAP_ProcessStep(void) {
    ExpireHeld();
    COAP_CheckNotificationIntervals();
    COAP_Interaction* i = g_interactions;
    if (!i) return;
    // Each call handles only the head. A sleeping one just moves to the tail, so a call may do no
    // visible work while others get their turn.
    if (i->sleep_until > OS_GetTimeMs()) {
        Rotate(i);
        return;
    }
    i->sleep_until = 0;
    g_current = i;
    g_current_removed = false;
    bool finished = false;
    switch (i->role) {
    case COAP_ROLE_SERVER:
        finished = ProcessServer(i);
        break;
    case COAP_ROLE_NOTIFY:
        finished = COAP_ProcessNotification(i);
        break;
    case COAP_ROLE_CLIENT:
        finished = COAP_ProcessClientRequest(i);
        break;
    default:
        SYSERR_Fatal(0, i->role, SYSERR_CALLER());
    }
    // Must be cleared before the free below, which would otherwise only set the mark again and
    // leak the interaction.
    g_current = nullptr;
    // Unlinked by search, not by taking the head, because a callback may have changed the list or
    // already removed this interaction.
    COAP_UnlinkInteraction(i);
    if (finished || g_current_removed) {
        COAP_FreeInteraction(i);
    } else if (IsHeldAnswer(i)) {
        Hold(i);
    } else {
        COAP_AppendInteraction(i);
    }
    g_current_removed = false;
}

void COAP_ResetForTest(void) {
    // Only forget: the resources, interactions and held answers live in the
    // heap of the boot that made them, which a later boot in the same
    // process has started afresh and no longer holds them.
    g_resources = nullptr;
    g_resource_count = 0;
    g_interactions = nullptr;
    g_held = nullptr;
    g_held_tail = nullptr;
    // Without this InitSockets would return at once and leave the old sockets in place.
    g_sockets_ready = false;
    InitSockets();
    g_limit_per_endpoint = 1;
    g_limit_total = 1;
    g_trace = nullptr;
    g_current = nullptr;
    g_current_removed = false;
    COAP_ResetCountersForTest();
}

}  // extern "C"
