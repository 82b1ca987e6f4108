// The client modules' observation pattern and requests with a body.
#include "api/api_observe.h"

#include <cstdio>
#include <cstring>

#include "api/api_bearers.h"
#include "net/coap_message.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Every timer of the pattern has a renewal entry: the owner's timer handle,
// its renewal and argument. The timer carries the entry's index and a
// generation, so that an expiry posted before the entry was reused or
// dropped does nothing.
constexpr uint32_t kEntries = 64;
constexpr uint32_t kIndexBits = 6;
static_assert((1u << kIndexBits) == kEntries);

// An entry is free when owner is null. It is keyed by the address of the owner's handle, so the
// handle must stay in place until its renewal is stopped.
struct Entry {
    OS_Timer** owner;
    API_RenewFunction* renew;
    uint32_t arg;
    uint32_t generation;
};
Entry g_entries[kEntries];
uint32_t g_generation = 0;

// Generation above, index in the low six bits: generation 3 at index 5 gives 3 * 64 + 5 = 197, and
// 197 & 63 leads back to 5.
uint32_t WordOf(uint32_t index) { return (g_entries[index].generation << kIndexBits) | index; }

void OnRenewal(void* payload) {
    uint32_t word = 0;
    std::memcpy(&word, payload, sizeof word);
    const uint32_t index = word & (kEntries - 1);
    Entry& e = g_entries[index];
    // A dropped entry has no owner and a reused one has a newer generation, so either way an old
    // expiry ends here.
    if (e.owner == nullptr || WordOf(index) != word || e.renew == nullptr) return;
    e.renew(e.arg);
}

// Passes a copy of the word to the "PERS task", so the renewal itself runs there and not in the
// timer's context.
void RenewalExpired(uint32_t* word) {
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, OnRenewal, sizeof(uint32_t));
    std::memcpy(copy, word, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

int32_t FindEntry(OS_Timer** owner) {
    for (uint32_t i = 0; i < kEntries; ++i) {
        if (g_entries[i].owner == owner) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

extern "C" {

void API_RestartRenewal(OS_Timer** timer, uint32_t ms, API_RenewFunction* renew, uint32_t arg) {
    int32_t at = FindEntry(timer);
    if (at < 0 || !OS_TimerIsValid(*timer)) {
        // A null owner finds the first free entry. With all 64 taken, the error is reported and no
        // renewal is scheduled.
        if (at < 0) at = FindEntry(nullptr);
        if (at < 0) {
            SYSERR_Report(1, SYSERR_CALLER(), kEntries, 0);
            return;
        }
        API_StopTimer(timer);
        *timer = nullptr;
        Entry& e = g_entries[at];
        e.owner = timer;
        // Masked to the 26 bits left above the index, so that the stored value survives the shift
        // in WordOf.
        e.generation = (++g_generation) & ((1u << (32 - kIndexBits)) - 1);
    }
    g_entries[at].renew = renew;
    g_entries[at].arg = arg;
    API_RestartTimer(timer, RenewalExpired, WordOf(static_cast<uint32_t>(at)), ms);
}

void API_StopRenewal(OS_Timer** timer) {
    const int32_t at = FindEntry(timer);
    // Cleared before the timer is stopped. The global generation counter is not set back, so a
    // later user of the entry gets a different word.
    if (at >= 0) g_entries[at] = Entry{};
    API_StopTimer(timer);
    *timer = nullptr;
}

bool API_ObserveRenewingToken(const API_PeerEndpoint* endpoint, uint64_t* token, OS_Timer** timer, uint32_t user,
                              API_ResultCallback* callback, API_RenewFunction* renew, uint32_t arg) {
    const bool sent = API_PeerObserve(endpoint, API_OBSERVE_TIMEOUT_S, token, user, callback);
    if (!sent) SYSERR_Report(2, SYSERR_CALLER(), user, 0);
    // Armed after a failed send too, with the retry interval. A false return therefore still
    // leaves a further attempt scheduled, and the caller need not start one.
    API_RestartRenewal(timer, sent ? API_OBSERVE_RENEW_MS : API_OBSERVE_RETRY_MS, renew, arg);
    return sent;
}

bool API_ObserveRenewing(const API_PeerEndpoint* endpoint, API_Observation* observation, uint32_t user,
                         API_ResultCallback* callback, API_RenewFunction* renew, uint32_t arg) {
    return API_ObserveRenewingToken(endpoint, &observation->token, &observation->timer, user, callback, renew, arg);
}

void API_EndObservation(API_Observation* observation) {
    // Token 0 stands for no request, so there is nothing to cancel.
    if (observation->token != 0) API_CancelRequest(observation->token);
    observation->token = 0;
    API_StopRenewal(&observation->timer);
}

bool API_EndpointBelow(const API_PeerEndpoint* endpoint, const char* suffix, API_PeerEndpoint* out) {
    char area[API_PEER_PATH_AREA];
    const int n = std::snprintf(area, sizeof area, "%s/%s", endpoint->path, suffix);
    *out = *endpoint;
    // snprintf returns the full length even when it cuts the text, so a path that is too long is
    // noticed here. The caller then gets the address and port with an empty path.
    if (n < 0 || static_cast<size_t>(n) >= sizeof out->path) {
        out->path[0] = '\0';
        return false;
    }
    // The path was built in a separate buffer, so out may be the same object as endpoint. The
    // extra byte is the terminator.
    std::memcpy(out->path, area, static_cast<size_t>(n) + 1);
    return true;
}

bool API_PeerSendBody(const API_PeerEndpoint* endpoint, uint32_t method, const API_EncodedPayload* payload,
                      uint32_t user, API_ResultCallback* callback) {
    // The request's length field has 16 bits; 65536 would turn into 0.
    if (payload->length > 0xFFFF) return false;
    API_Request r{};
    r.path = endpoint->path;
    r.address = endpoint->address;
    r.port = endpoint->port;
    r.payload = payload->data;
    r.length = static_cast<uint16_t>(payload->length);
    r.user = user;
    r.timeout = API_PEER_REQUEST_TIMEOUT_S;
    r.callback = callback;
    // Every method other than PUT is sent as a POST.
    return method == COAP_METHOD_PUT ? API_SendPut(&r) : API_SendPost(&r);
}

void API_ObserveResetForTest(void) {
    // Timers are not stopped; their expiries find no owner and do nothing.
    for (Entry& e : g_entries) e = Entry{};
}

}  // extern "C"
