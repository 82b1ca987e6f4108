// CoAP observation of the radio's resources and the layer's own client
// requests, both on the interaction list of coap_server.cpp.
#include "net/coap_observe.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kNotificationBuffer = 64;
constexpr uint64_t kObservationPauseMs = 1000;
// Applies to the layer's own client requests only; for notifications the decision to resend comes
// from COAP_CheckResponseStatus.
constexpr uint8_t kMaxRetransmissions = 2;
constexpr uint32_t kConfirmEvery = 20;

// An observation is identified by handle, token number, token length and endpoint together. The
// token bytes 05 and 05 00 both give the number 5, but with lengths 1 and 2 they name two
// different observations.
bool SameObserver(const COAP_Observer* o, const COAP_Endpoint* endpoint, uint8_t handle,
                  uint64_t token, uint8_t token_length) {
    return o->handle == handle && o->token == token && o->token_length == token_length &&
           COAP_EndpointEqual(&o->endpoint, endpoint);
}

// Returns the notification in progress for an observer, or null. There is at most one, because
// StartNotification adds none while this finds one.
COAP_Interaction* NotificationOf(const COAP_Observer* o) {
    for (COAP_Interaction* i = COAP_InteractionList(); i; i = i->next)
        if (i->role == COAP_ROLE_NOTIFY && i->observer == o) return i;
    return nullptr;
}

void FreeObserver(COAP_Observer* o) {
    COAP_FreeOptions(&o->options);
    OS_Free(o);
}

// Unlinks an observer from its resource and frees it; interactions that
// refer to it forget it.
void RemoveObserver(COAP_Resource* r, COAP_Observer* o) {
    // Walking the link pointers rather than the nodes lets the head and a middle entry be unlinked
    // the same way.
    for (COAP_Observer** at = &r->observers; *at; at = &(*at)->next) {
        if (*at == o) {
            *at = o->next;
            break;
        }
    }
    // Must happen before the observer is freed: a notification still on the list can outlive its
    // observer, and COAP_ProcessNotification tests this pointer before it uses it.
    for (COAP_Interaction* i = COAP_InteractionList(); i; i = i->next)
        if (i->observer == o) i->observer = nullptr;
    FreeObserver(o);
}

// Calls the notifier for a notification message being (re)built. False when
// the notification is not to be sent (no notifier, or it refused).
bool FillNotification(COAP_Resource* r, COAP_Observer* o, COAP_Message* m) {
    return r->notifier && r->notifier(o, m) == 0;
}

// After the notifier ran: an error code ends the observation with this
// notification; otherwise the message carries the observe counter.
void FinishNotification(COAP_Interaction* i) {
    COAP_Message* m = i->response;
    COAP_Resource* r = i->resource;
    if (m->code >= COAP_CODE_400_BAD_REQUEST) {
        COAP_RemoveObserveOption(m);
        if (i->observer) RemoveObserver(r, i->observer);
        return;
    }
    // Replaced rather than added, because a message that is being rebuilt still has the option
    // from its previous round.
    COAP_ReplaceObserveOption(m, r->observe_counter);
    // A NON notification is turned into a CON when the counter is a multiple of 20: at 40 it asks
    // for an acknowledgement, at 41 it stays NON. A notification that is already CON is left
    // alone.
    if (m->type == COAP_TYPE_NON && r->observe_counter % kConfirmEvery == 0) m->type = COAP_TYPE_CON;
}

// Builds the content of a notification again for a pending update; when
// the notifier refuses or answers an error the observation ends with it.
void RebuildNotification(COAP_Interaction* i) {
    COAP_Message* m = i->response;
    // Cleared before the notifier runs, so a change reported while the content is being built sets
    // it again and is not lost.
    i->update_pending = 0;
    i->response_acknowledged = 0;
    // The content may differ from what was sent before, and a receiver would drop a message with
    // the old id as a duplicate.
    m->message_id = COAP_NextMessageId();
    COAP_SetPayloadBytes(m, nullptr, 0);
    COAP_RemovePathOptions(m);
    // Unlike a refusal in StartNotification, which keeps the observer, a refusal here ends the
    // observation. The message already exists and still goes out, with its payload emptied and no
    // observe option.
    if (!FillNotification(i->resource, i->observer, m)) {
        COAP_RemoveObserveOption(m);
        RemoveObserver(i->resource, i->observer);
        return;
    }
    FinishNotification(i);
}

// Starts a notification unless one is already running for this observer. With mark_update, changes
// that arrive meanwhile collapse into one flag: three changes during one transmission cause a
// single rebuild with the latest state. The interval check passes false, since the running
// notification already serves its purpose.
void StartNotification(COAP_Resource* r, COAP_Observer* o, bool mark_update) {
    if (COAP_Interaction* running = NotificationOf(o)) {
        if (mark_update) running->update_pending = 1;
        return;
    }
    COAP_Message* m = COAP_NewMessage(COAP_TYPE_CON, COAP_CODE_205_CONTENT, COAP_NextMessageId(),
                                      nullptr, 0, kNotificationBuffer, o->token);
    // COAP_NewMessage derives the shortest length from the number, so a token received as 05 00
    // would go out as 05. Restoring the received length keeps the client's token intact.
    m->token_length = o->token_length;
    if (!FillNotification(r, o, m)) {
        COAP_FreeMessage(&m);
        // Not asked again before the next interval.
        o->last_notified = OS_GetTimeMs();
        return;
    }
    auto* i = static_cast<COAP_Interaction*>(OS_Calloc(1, sizeof(COAP_Interaction)));
    i->role = COAP_ROLE_NOTIFY;
    i->state = COAP_STATE_NOTIFY_READY;
    i->resource = r;
    i->observer = o;
    // The address and handle are copied so that the message can still be sent after the observer
    // has been removed.
    i->remote = o->endpoint;
    i->handle = o->handle;
    i->response = m;
    FinishNotification(i);
    COAP_AppendInteraction(i);
}

// Hands the result to the callback, with null meaning that the request ended without a response.
// The callback is stored twice when the request is created; a difference means the record was
// overwritten, and that is reported as fatal before the pointer is called. A null callback is
// allowed.
void Deliver(COAP_Interaction* i, COAP_Message* response) {
    if (i->callback != i->callback_check) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    if (i->callback) i->callback(response, &i->remote);
}

// Sends the message again as it stands, with the same message id. The count goes up before the
// delay is computed, so the wait belongs to the new attempt. When sending fails, count and time
// stay unchanged and the callers end the interaction.
bool Resend(COAP_Interaction* i, COAP_Message* m) {
    if (COAP_SendMessage(m, i->handle, &i->remote) != COAP_OK) return false;
    ++i->retry_count;
    i->next_retry = OS_GetTimeMs() + COAP_RetryDelayMs(i->retry_count);
    return true;
}

}  // namespace

extern "C" {

// The counter advances once per call, not per observer, so all notifications started by one change
// carry the same observe value.
int32_t COAP_NotifyObservers(COAP_Resource* resource) {
    if (!resource) return COAP_ERR_ARGUMENT;
    ++resource->observe_counter;
    // The next observer is taken before each start: a notification that
    // ends its observation frees only its own observer.
    COAP_Observer* next = nullptr;
    for (COAP_Observer* o = resource->observers; o; o = next) {
        next = o->next;
        StartNotification(resource, o, true);
    }
    return COAP_OK;
}

void COAP_CheckNotificationIntervals(void) {
    const uint64_t now = OS_GetTimeMs();
    for (COAP_Resource* r = COAP_ResourceList(); r; r = r->next) {
        if (r->interval == 0) continue;
        // The interval is in seconds and is widened before the multiplication, so that large
        // values do not overflow 32 bits.
        const uint64_t interval = static_cast<uint64_t>(r->interval) * 1000;
        COAP_Observer* next = nullptr;
        for (COAP_Observer* o = r->observers; o; o = next) {
            next = o->next;
            // The first test keeps the unsigned subtraction from wrapping. The interval must be
            // exceeded: with 10 seconds, an observer is due at 10001 ms, not at 10000.
            if (now > o->last_notified && now - o->last_notified > interval)
                StartNotification(r, o, false);
        }
    }
}

// Registers (0) or cancels (1) the observation asked for by a request; other values change
// nothing. Besides the observer list it adjusts only the observe option of the response, if there
// is one, which tells the client whether it is registered.
int32_t COAP_HandleObserveOption(COAP_Interaction* interaction) {
    if (!interaction || !interaction->resource || !interaction->request) return COAP_ERR_ARGUMENT;
    COAP_Resource* r = interaction->resource;
    COAP_Message* rq = interaction->request;
    COAP_Message* answer = interaction->response;
    if (!r->notifier) return COAP_ERR_NOT_FOUND;
    uint32_t value = 0;
    // A missing or overlong observe option is no error here; the request is then handled as a
    // plain one.
    if (COAP_GetObserveValue(rq, &value) != COAP_OK) return COAP_OK;
    const COAP_Endpoint* endpoint = &interaction->remote;
    if (value == 0) {
        // A registration with a token this client already uses replaces
        // that observation; the replaced one does not count.
        uint32_t same = 0;
        uint32_t total = 0;
        COAP_Observer* next = nullptr;
        for (COAP_Observer* o = r->observers; o; o = next) {
            next = o->next;
            if (SameObserver(o, endpoint, interaction->handle, rq->token, rq->token_length)) {
                if (COAP_Interaction* n = NotificationOf(o)) COAP_RemoveInteraction(n);
                RemoveObserver(r, o);
                continue;
            }
            ++total;
            if (COAP_EndpointEqual(&o->endpoint, endpoint)) ++same;
        }
        // One limit counts this client's other observations of the resource, the second those of
        // all clients. Over a limit the result is still COAP_OK: the client gets its normal
        // response, and the absent observe option shows that no observation exists.
        if (same >= COAP_LimitPerEndpoint() || total >= COAP_LimitTotal()) {
            if (answer) COAP_RemoveObserveOption(answer);
            return COAP_OK;
        }
        auto* o = static_cast<COAP_Observer*>(OS_Calloc(1, sizeof(COAP_Observer)));
        o->endpoint = *endpoint;
        o->handle = interaction->handle;
        o->token = rq->token;
        o->token_length = rq->token_length;
        // The observer needs its own copy of the request's options, because it lives on after the
        // request and is what later notifier calls receive.
        for (const COAP_Option* opt = rq->options; opt; opt = opt->next)
            COAP_AddOption(&o->options, opt->number, opt->value, opt->length);
        // The registration counts as a notification, so the first interval runs from here.
        o->last_notified = OS_GetTimeMs();
        COAP_Observer** at = &r->observers;
        while (*at) at = &(*at)->next;
        *at = o;
        if (answer) COAP_ReplaceObserveOption(answer, 0);
        return COAP_OK;
    }
    if (value == 1) {
        COAP_Observer* next = nullptr;
        for (COAP_Observer* o = r->observers; o; o = next) {
            next = o->next;
            if (SameObserver(o, endpoint, interaction->handle, rq->token, rq->token_length)) {
                if (COAP_Interaction* n = NotificationOf(o)) COAP_RemoveInteraction(n);
                RemoveObserver(r, o);
            }
        }
        if (answer) COAP_RemoveObserveOption(answer);
    }
    return COAP_OK;
}

// Takes the head again on each pass, as RemoveObserver unlinks it. Notifications under way stay on
// the list without an observer. The resource must not be null.
void COAP_ForgetResourceObservers(COAP_Resource* resource) {
    while (COAP_Observer* o = resource->observers) RemoveObserver(resource, o);
}

// Advances one notification by a step. True means the interaction is finished, false that it must
// be processed again later.
bool COAP_ProcessNotification(COAP_Interaction* i) {
    if (!i->response) SYSERR_Fatal(0, i->state, SYSERR_CALLER());
    COAP_Message* m = i->response;
    if (i->state == COAP_STATE_NOTIFY_READY) {
        if (!i->resource) {
            // The resource is gone: a final 4.04 without content.
            m->code = COAP_CODE_404_NOT_FOUND;
            COAP_SetPayloadBytes(m, nullptr, 0);
            COAP_RemoveObserveOption(m);
        }
        if (COAP_SendMessage(m, i->handle, &i->remote) != COAP_OK) return true;
        // Only a CON expects an acknowledgement, so only it gets a retry time.
        if (m->type == COAP_TYPE_CON) COAP_SetFirstRetry(i);
        i->state = COAP_STATE_NOTIFY_SENT;
        return false;
    }
    if (i->state != COAP_STATE_NOTIFY_SENT) SYSERR_Fatal(0, i->state, SYSERR_CALLER());
    switch (COAP_CheckResponseStatus(i)) {
    case 0:
        if (i->observer) i->observer->last_notified = OS_GetTimeMs();
        if (i->update_pending && i->resource && i->observer) {
            // The rebuilt message counts as a new one and starts with a full set of retries.
            i->retry_count = 0;
            i->state = COAP_STATE_NOTIFY_READY;
            // Built as a fresh notification: CON unless the notifier says NON.
            m->type = COAP_TYPE_CON;
            RebuildNotification(i);
            return false;
        }
        return true;
    case 1:
        return false;
    case 2:
        // A resend that is due carries the newest content instead of the outdated one. The type is
        // restored because the rebuild may change it in the middle of a retry sequence, and the
        // retry count runs on.
        if (i->update_pending && i->resource && i->observer) {
            const uint32_t type = m->type;
            RebuildNotification(i);
            m->type = type;
        }
        return !Resend(i, m);
    case 3:
    case 4:
        // The client rejected the notification or could not be reached, so the observation ends
        // too. The default case below drops only this notification.
        if (i->observer && i->resource) RemoveObserver(i->resource, i->observer);
        return true;
    default:
        return true;
    }
}

// Only prepares the interaction, so the timeout can still be changed before
// COAP_QueueClientRequest puts it on the list. The request is kept by pointer, not copied, while
// the remote endpoint is copied. On a null result the request remains the caller's.
COAP_Interaction* COAP_StartClientRequest(COAP_Message* request, uint8_t handle,
                                          const COAP_Endpoint* remote,
                                          COAP_ResponseCallback* callback) {
    if (!COAP_IsRequest(request) || !remote) return nullptr;
    auto* i = static_cast<COAP_Interaction*>(OS_Calloc(1, sizeof(COAP_Interaction)));
    i->role = COAP_ROLE_CLIENT;
    i->state = COAP_STATE_CLIENT_READY;
    i->request = request;
    i->remote = *remote;
    i->handle = handle;
    i->response_timeout = COAP_CLIENT_TIMEOUT_MS;
    i->callback = callback;
    i->callback_check = callback;
    return i;
}

void COAP_SetResponseTimeout(COAP_Interaction* interaction, uint32_t seconds) {
    if (interaction) interaction->response_timeout = seconds * 1000;
}

void COAP_QueueClientRequest(COAP_Interaction* interaction) {
    if (!interaction) return;
    // The response timeout is measured from this stamp.
    interaction->request->time_stamp = OS_GetTimeMs();
    COAP_AppendInteraction(interaction);
}

COAP_Interaction* COAP_FindClientInteraction(uint64_t token) {
    for (COAP_Interaction* i = COAP_InteractionList(); i; i = i->next)
        if (i->role == COAP_ROLE_CLIENT && i->request && i->request->token == token) return i;
    return nullptr;
}

void COAP_RemoveInteraction(COAP_Interaction* interaction) {
    if (!interaction) return;
    COAP_UnlinkInteraction(interaction);
    COAP_FreeInteraction(interaction);
}

bool COAP_IsObserving(const COAP_Interaction* interaction) {
    if (!interaction || !interaction->request || interaction->request->code != COAP_METHOD_GET)
        return false;
    // Only a GET with an observe value of 0, a registration, counts; without the option the lookup
    // fails and the result is false.
    uint32_t value = 1;
    return COAP_GetObserveValue(interaction->request, &value) == COAP_OK && value == 0;
}

// Runs the state machine of a client request: ready, sent, response, and back to sent while an
// observation goes on. True means the interaction is finished.
bool COAP_ProcessClientRequest(COAP_Interaction* i) {
    COAP_Message* rq = i->request;
    if (!rq || !COAP_IsRequest(rq)) SYSERR_Fatal(0, i->state, SYSERR_CALLER());
    switch (i->state) {
    case COAP_STATE_CLIENT_READY:
        if (COAP_SendMessage(rq, i->handle, &i->remote) != COAP_OK) {
            Deliver(i, nullptr);
            return true;
        }
        if (rq->type == COAP_TYPE_CON) COAP_SetFirstRetry(i);
        i->state = COAP_STATE_CLIENT_SENT;
        return false;
    case COAP_STATE_CLIENT_SENT:
        if (i->request_acknowledged == 2) {
            Deliver(i, nullptr);
            return true;
        }
        if (rq->type == COAP_TYPE_NON) return COAP_MessageOlderThan(rq, i->response_timeout);
        // The request has arrived but its response comes separately, so resending stops and only
        // the response timeout still applies.
        if (i->request_acknowledged == 1) {
            if (!COAP_MessageOlderThan(rq, i->response_timeout)) return false;
            Deliver(i, nullptr);
            return true;
        }
        if (OS_GetTimeMs() < i->next_retry) return false;
        // At retry counts 0 and 1 the request is sent again; at 2 it is given up, and earlier if
        // the response timeout has passed or sending fails.
        if (i->retry_count >= kMaxRetransmissions || COAP_MessageOlderThan(rq, i->response_timeout) ||
            !Resend(i, rq)) {
            Deliver(i, nullptr);
            return true;
        }
        return false;
    case COAP_STATE_CLIENT_RESPONSE: {
        COAP_Message* rs = i->response;
        if (!rs || rs->code <= 64) {
            // Empty or 2.00 and below: nothing to deliver, keep waiting.
            COAP_FreeMessage(&i->response);
            i->state = COAP_STATE_CLIENT_SENT;
            return false;
        }
        Deliver(i, rs);
        if (rq->code == COAP_METHOD_GET && COAP_HasObserve(rs->options) &&
            rs->code < COAP_CODE_400_BAD_REQUEST) {
            // The observation stays open for further notifications. As a NON the request is not
            // sent again in the sent state, and the new time stamp restarts the response timeout
            // with each notification.
            rq->type = COAP_TYPE_NON;
            rq->time_stamp = OS_GetTimeMs();
            // The response is valid only during the callback, which must copy whatever it wants to
            // keep.
            COAP_FreeMessage(&i->response);
            i->sleep_until = OS_GetTimeMs() + kObservationPauseMs;
            i->state = COAP_STATE_CLIENT_SENT;
            return false;
        }
        return true;
    }
    default:
        SYSERR_Fatal(0, i->state, SYSERR_CALLER());
    }
}

}  // extern "C"
