// The conventional DMR services' request sender: one outstanding request,
// the channel-activity admission, the wake-up sequence ahead of data, the
// data-preamble part of the layer-2 context, the send and the completion.
#include "dmr/services/dmr_svc_request.h"

#include <cstring>

#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// The preamble template handed to layer 2: a burst payload image whose
// first bytes are the preamble CSBK.
constexpr uint32_t kTemplateBytes = DMR_L2_BURST_BYTES;
constexpr uint32_t kCsbkBytes = 12;

// The fatal stop of a broken invariant.
constexpr uint32_t kFatalInvariant = 0;

// First-attempt preamble counts.
constexpr uint16_t kFirstCountDirect = 4;
constexpr uint16_t kFirstCountRepeater = 2;

// Templates of requests that layer 2 may still read: a request cancelled
// while in layer 2, or replaced by a newer one, keeps its template alive
// until layer 2 reports that request finished (or layer 2 is reopened).
constexpr unsigned kRetiredSlots = 4;
struct Retired {
    uint16_t handle;
    uint8_t* tmpl;
};

struct State {
    uint16_t handle;            // in layer 2; 0 = none
    uint32_t service_type;      // DMR_SVC_TYPE_NONE = idle
    uint8_t data_flags;
    uint32_t destination;
    UTIL_Pbuf* chain;           // held until layer 2 accepts it
    uint32_t mode;
    uint32_t priority;
    DMR_L2DataContext context;
    DMR_L2Completion* completion;
    uint16_t channel_word;
    uint32_t own_address;
    bool in_wakeup;             // the wake-up sequence runs for this request
    bool hook_installed;

    uint16_t first_count;
    uint16_t count_mode0;
    uint16_t count_mode2;
    uint32_t preamble_mode;
    uint8_t first_attempt;

    Retired retired[kRetiredSlots];
};
State g = [] {
    State s{};
    s.service_type = DMR_SVC_TYPE_NONE;
    return s;
}();

bool Pending() { return g.service_type != DMR_SVC_TYPE_NONE; }

uint8_t* TemplateOf(const DMR_L2DataContext& context) { return context.preamble_template.get(); }

// Keeps a template that layer 2 may still read for the request `handle`.
// With every slot taken the template is left unfreed rather than freed
// under layer 2's feet.
void Retire(uint16_t handle, uint8_t* tmpl) {
    if (tmpl == nullptr) return;
    for (Retired& r : g.retired) {
        if (r.tmpl == nullptr) {
            r = Retired{handle, tmpl};
            return;
        }
    }
}

void ReleaseRetired(uint16_t handle) {
    for (Retired& r : g.retired) {
        if (r.tmpl != nullptr && r.handle == handle) {
            OS_Free(r.tmpl);
            r = Retired{};
        }
    }
}

void ReleaseAllRetired() {
    for (Retired& r : g.retired) {
        OS_Free(r.tmpl);
        r = Retired{};
    }
}

// Drops the stored request's resources without calling anyone: the chain
// that layer 2 never took and the template (kept for layer 2 when the
// request is in layer 2).
void DropStored() {
    uint8_t* tmpl = TemplateOf(g.context);
    g.context.preamble_template = nullptr;
    if (g.handle != 0) {
        Retire(g.handle, tmpl);
    } else {
        OS_Free(tmpl);
    }
    UTIL_PbufFreeChain(g.chain);
    g.chain = nullptr;
    g.handle = 0;
    g.completion = nullptr;
    g.service_type = DMR_SVC_TYPE_NONE;
    g.in_wakeup = false;
}

// Completes the stored request with `status`: its resources are freed, the
// sender is idle again, then the requester hears the outcome.
void Complete(uint32_t status) {
    const uint16_t handle = g.handle;
    DMR_L2Completion* completion = g.completion;
    const uint32_t service_type = g.service_type;
    OS_Free(TemplateOf(g.context));
    g.context.preamble_template = nullptr;
    UTIL_PbufFreeChain(g.chain);
    g.chain = nullptr;
    g.completion = nullptr;
    g.handle = 0;
    g.service_type = DMR_SVC_TYPE_NONE;
    g.in_wakeup = false;
    const uint32_t address = completion != nullptr ? OS_FnToU32(completion) : 0;
    if (completion == nullptr || !UTIL_IsCodeAddress(address)) {
        SYSERR_Report(DMR_ERR_NO_COMPLETION, SYSERR_HERE(), address, 0);
        return;
    }
    completion(g.channel_word, service_type, handle, status);
}

// Layer 2's completion of a request. A completion of a request this sender
// no longer tracks (cancelled or replaced) only releases its template.
void L2Done(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    if (g.handle != 0 && handle == g.handle) {
        Complete(status);
        return;
    }
    ReleaseRetired(handle);
}

void SendNow() {
    DMR_SvcBuildPreamble(g.service_type, g.data_flags, g.own_address, g.destination, &g.context,
                         g.service_type == DMR_L2_SVC_CSBK ? 1 : 0);
    const DMR_L2BurstTime zero{};
    const uint16_t handle = DMR_L2Send(g.channel_word, g.service_type, g.data_flags, g.destination, g.chain, 1, &zero,
                                       2, g.priority, &g.context, L2Done);
    if (handle == 0) {
        // Layer 2 refused: the chain is still ours and goes with the completion.
        Complete(DMR_L2_STATUS_FAILED);
        return;
    }
    g.handle = handle;
    g.chain = nullptr;
}

// The wake-up sequence's outcome for the stored request.
void WakeupDone(uint32_t status) {
    if (!g.in_wakeup) return;
    g.in_wakeup = false;
    if (status != 0) {
        Complete(status);
        return;
    }
    SendNow();
}

bool NeedsWakeup(uint32_t service_type, uint32_t mode) {
    if (DMR_TxSvcEnabled() == 0 || mode == DMR_SEND_ANSWER) return false;
    return service_type < 32 && ((DMR_WAKEUP_SERVICES >> service_type) & 1u) != 0;
}

}  // namespace

extern "C" {

void DMR_SvcInitRequests(uint32_t own_address, uint16_t channel_word) {
    // Layer 2 was opened afresh for this session: nothing of an earlier
    // session's requests is still read there.
    if (Pending()) {
        g.handle = 0;
        DropStored();
    }
    ReleaseAllRetired();
    g.own_address = own_address;
    g.channel_word = channel_word;
    if (!g.hook_installed) {
        DMR_SvcAddActivityHook(DMR_SvcCancelOnActivity);
        g.hook_installed = true;
    }
    g.handle = 0;
    g.service_type = DMR_SVC_TYPE_NONE;
}

void DMR_SvcStopRequests(void) {
    // A request still stored (waiting for its wake-up sequence, or for
    // layer 2) goes with the session: its payload is freed here.
    DropStored();
    g.own_address = 0;
    if (g.hook_installed) {
        DMR_SvcRemoveActivityHook(DMR_SvcCancelOnActivity);
        g.hook_installed = false;
    }
}

uint8_t DMR_SvcSubmit(uint32_t service_type, uint8_t data_flags, uint32_t destination, UTIL_Pbuf* payload,
                      uint32_t mode, uint32_t priority, const DMR_L2DataContext* context,
                      DMR_L2Completion* completion) {
    if (DMR_SvcMayTransmit(mode) == 0) {
        UTIL_PbufFreeChain(payload);
        return 0;
    }
    if (g.chain != nullptr) {
        SYSERR_Report(DMR_ERR_CHAIN_HELD, SYSERR_HERE(), g.service_type, UTIL_PbufLength(g.chain));
    }
    // The newer request takes the sender's place; the earlier one's
    // completion is not called. A wake-up sequence of the earlier request
    // would otherwise later send the newer one a second time.
    if (g.in_wakeup) DMR_TxSvcCancel();
    DropStored();

    g.service_type = service_type;
    g.data_flags = data_flags;
    g.destination = destination;
    g.chain = payload;
    g.mode = mode;
    g.priority = priority;
    g.context = DMR_L2DataContext{};
    if (context != nullptr) std::memcpy(&g.context, context, sizeof g.context);
    g.completion = completion;

    if (NeedsWakeup(service_type, mode)) {
        g.in_wakeup = true;
        DMR_TxSvcStartPreamble(g.channel_word, data_flags & DMR_L2_FLAG_GROUP, destination, WakeupDone);
        return 1;
    }
    SendNow();
    return 1;
}

void DMR_SvcSetPreambleCounts(uint8_t direct, uint16_t count_mode0, uint16_t count_mode2) {
    g.first_count = direct != 0 ? kFirstCountDirect : kFirstCountRepeater;
    g.count_mode0 = count_mode0;
    g.count_mode2 = count_mode2;
    g.first_attempt = 1;
}

void DMR_SvcClearPreambleCounts(void) {
    g.first_count = 0;
    g.count_mode0 = 0;
    g.count_mode2 = 0;
    g.first_attempt = 1;
}

void DMR_SvcSetPreambleMode(uint32_t mode) {
    g.preamble_mode = mode;
    g.first_attempt = 1;
}

uint8_t DMR_SvcMayTransmit(uint32_t mode) {
    if (mode == DMR_SEND_ANSWER) return 1;
    const DMR_SvcActivity* a = DMR_SvcGetActivity();
    if (a == nullptr) return 1;
    switch (a->state) {
    case DMR_ACT_IDLE:
    case DMR_ACT_IDLE_BURST:
    case DMR_ACT_OWN_CALL: return 1;
    case DMR_ACT_OWN: return a->flag != 0 ? 1 : 0;
    default: return 0;
    }
}

void DMR_SvcBuildPreamble(uint32_t service_type, uint8_t data_flags, uint32_t own_address, uint32_t destination,
                          DMR_L2DataContext* context, uint8_t is_csbk) {
    (void)service_type;
    if (TemplateOf(*context) != nullptr) SYSERR_Fatal(kFatalInvariant, 0, SYSERR_HERE());
    if (g.preamble_mode == DMR_PREAMBLE_NONE) {
        context->preamble_first = 0;
        context->preamble_count = 0;
        context->preamble_base = 0;
        context->preamble_template = nullptr;
        g.first_attempt = 0;
        return;
    }
    const bool confirmed = (data_flags & DMR_L2_FLAG_CONFIRMED) != 0;
    context->preamble_first = static_cast<uint8_t>(g.first_attempt != 0 && confirmed ? g.first_count : 0);
    context->preamble_count =
        static_cast<uint8_t>(g.preamble_mode == DMR_PREAMBLE_MODE2 ? g.count_mode2 : g.count_mode0);
    context->preamble_base = is_csbk != 0 ? 1 : 0;
    g.first_attempt = 0;
    if (g.count_mode0 == 0) return;

    T3_PreambleCsbk fields{};
    fields.group = (data_flags & DMR_L2_FLAG_GROUP) != 0 ? 1 : 0;
    fields.dataFollows = is_csbk != 0 ? 0 : 1;
    fields.blocksToFollow = 0;
    fields.target = destination;
    fields.source = own_address;
    uint8_t* block = nullptr;
    if (T3_EncodePdu(T3_MSG_PREAMBLE, &fields, &block) == 0) {
        OS_Free(block);
        SYSERR_Report(DMR_ERR_PREAMBLE_ENCODE, SYSERR_HERE(), destination, own_address);
        return;
    }
    if (block == nullptr) {
        SYSERR_Report(DMR_ERR_PREAMBLE_EMPTY, SYSERR_HERE(), destination, own_address);
        return;
    }
    auto* tmpl = static_cast<uint8_t*>(OS_Calloc(1, kTemplateBytes));
    std::memcpy(tmpl, block, kCsbkBytes);
    OS_Free(block);
    context->preamble_template = tmpl;
}

void DMR_SvcCancelOnActivity(void) {
    if (!Pending() || DMR_SvcMayTransmit(g.mode) != 0) return;
    if (g.in_wakeup) {
        g.in_wakeup = false;
        DMR_TxSvcCancel();
    } else if (g.handle != 0) {
        // Forget the handle first: layer 2's own completion of the cancelled
        // request must not complete it a second time. Layer 2 may still read
        // the template until it reports the request finished.
        const uint16_t handle = g.handle;
        g.handle = 0;
        Retire(handle, TemplateOf(g.context));
        g.context.preamble_template = nullptr;
        DMR_L2Control(handle, 3);
    }
    Complete(DMR_SVC_STATUS_BUSY);
}

uint8_t DMR_SvcRequestPending(void) { return Pending() ? 1 : 0; }

uint8_t DMR_SvcRequestPendingFor(DMR_L2Completion* completion) {
    return Pending() && completion != nullptr && g.completion == completion ? 1 : 0;
}

void DMR_SvcGetRequestStateForTest(DMR_SvcRequestState* out) {
    *out = DMR_SvcRequestState{};
    out->handle = g.handle;
    out->service_type = g.service_type;
    out->data_flags = g.data_flags;
    out->destination = g.destination;
    out->mode = g.mode;
    out->priority = g.priority;
    out->channel_word = g.channel_word;
    out->own_address = g.own_address;
    out->first_count = g.first_count;
    out->count_mode0 = g.count_mode0;
    out->count_mode2 = g.count_mode2;
    out->preamble_mode = g.preamble_mode;
    out->first_attempt = g.first_attempt;
}

// Forgets everything without freeing: what the state still points at may
// belong to the heap of an earlier boot.
void DMR_SvcRequestResetForTest(void) {
    g = State{};
    g.service_type = DMR_SVC_TYPE_NONE;
}
}
