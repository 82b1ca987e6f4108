// DMR layer-2 operations: the wrappers, the open that picks the table, and
// implementation A's own operations (open, close, voice start and stop,
// send); its other operations belong to the session, the data link and the
// PDU machines.
#include "dmr/l2/dmr_l2_ops.h"

#include <cstring>

#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_link.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac.h"
#include "net/dialup.h"
#include "radio_hw/rh_services.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {

// Error reports of implementation A's voice operations.
constexpr uint32_t kErrVoiceRunning = 97;   // voice start while a voice transmission runs
constexpr uint32_t kErrNoVoice = 210;       // voice stop without a voice transmission

// The fatal stop of a wrapper called before any open (its info names the slot).
constexpr uint32_t kFatalNotOpen = 0;

// The length of the LC and PI header blocks of a voice start.
constexpr uint16_t kVoiceBlockBytes = 12;

struct State {
    DMR_L2Ops ram;          // the RAM copy every wrapper calls through
    uint32_t own_address;
    uint32_t mode;
    int16_t timing[8];      // the open's copy of the caller's block
    DMR_L2CloseDone* close_done;  // implementation A's close, until it finishes
    DMR_L2OwnerListener* owner_listener;
};
State g{};

// The RAM copy's operation of a slot; a slot still null (no open yet) stops
// the radio naming the slot rather than jumping through null.
template <typename Fn>
Fn* Slot(const OS_Fn32<Fn>& op, uint32_t slot) {
    if (!op) SYSERR_Fatal(kFatalNotOpen, slot, SYSERR_HERE());
    return op.get();
}

// The caller's count as a request keeps it: 0 -> 1, 1 -> 2, else 0.
uint16_t MapBurstCount(uint32_t count) {
    switch (count) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
    }
}

// The chain padded with zero bytes to a whole block (a longer one stays as it
// is); null stays null. Returns the chain.
UTIL_Pbuf* PadToBlock(UTIL_Pbuf* chain) {
    if (chain == nullptr) return nullptr;
    const uint16_t length = UTIL_PbufLength(chain);
    if (length >= kVoiceBlockBytes) return chain;
    static constexpr uint8_t kZeros[kVoiceBlockBytes] = {};
    UTIL_Pbuf* pad = UTIL_PbufAllocCopy(kZeros, static_cast<uint16_t>(kVoiceBlockBytes - length));
    if (pad != nullptr && UTIL_PbufConcat(chain, pad) == nullptr) UTIL_PbufFreeChain(pad);
    return chain;
}

// The first chain followed by the second (either may be null).
UTIL_Pbuf* Append(UTIL_Pbuf* first, UTIL_Pbuf* second) {
    if (first == nullptr) return second;
    if (second != nullptr && UTIL_PbufConcat(first, second) == nullptr) UTIL_PbufFreeChain(second);
    return first;
}

// ---- implementation A's own operations

uint32_t OpenA(uint32_t mode, const int16_t* timing) {
    DMR_L2SessionReset(timing);
    DMR_L2VoiceReset(mode);
    DMR_L2DataReceiversReset();
    DMR_L2DataTxReset();
    DMR_L2DataLinkReset();
    DMR_L2ControlReset();
    g.mode = mode;
    if (timing != g.timing) std::memcpy(g.timing, timing, sizeof g.timing);
    DMR_MacSetTimingBlock(g.timing);
    g.close_done = nullptr;
    return 0;
}

// The close's last step, a call-message of its own: the session has
// stopped (or never ran); every part of layer 2 goes back to rest and the
// caller learns it with 0.
void CloseFinishInCp(void*) {
    DMR_L2DataLinkClose();
    DMR_L2VoiceReset(g.mode);
    DMR_L2DataReceiversReset();
    DMR_L2DataTxReset();
    DMR_L2ControlReset();
    DMR_L2CloseDone* done = g.close_done;
    g.close_done = nullptr;
    if (done != nullptr) done(0);
}

// Called by the session once it has stopped; may run inside the session's
// own event report, so the rest is posted.
void SessionClosed(uint32_t) { OS_PostCall(OS_TASK_CP, CloseFinishInCp); }

void CloseA(DMR_L2CloseDone* done) {
    g.close_done = done;
    DMR_L2SessionClose(SessionClosed);
}

void StartTxA(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count, DMR_L2Completion* completion,
              uint32_t user) {
    (void)user;
    const uint16_t channel_word = DMR_L2GetChannelWord();
    if (DMR_L2VoiceState() != 0) {
        // Already on the air: the caller's wish is met; nothing is queued.
        SYSERR_Report(kErrVoiceRunning, SYSERR_HERE(), DMR_L2VoiceState(), headers);
        UTIL_PbufFreeChain(lc);
        UTIL_PbufFreeChain(pi);
        if (completion != nullptr) completion(channel_word, DMR_L2_SVC_VOICE, 0, DMR_L2_STATUS_DONE);
        return;
    }
    if (IOTXRX_IsTransmitBlocked() != 0) {
        UTIL_PbufFreeChain(lc);
        UTIL_PbufFreeChain(pi);
        if (completion != nullptr) completion(channel_word, DMR_L2_SVC_VOICE, 0, DMR_L2_STATUS_FAILED);
        return;
    }
    DMR_L2LcQueueClear();
    DMR_L2Request request{};
    DMR_L2BuildVoiceRequest(headers, lc, pi, burst_count, completion, &request);
    if (DMR_L2Submit(&request) != 0) {
        UTIL_PbufFreeChain(request.payload.get());
        if (completion != nullptr) completion(channel_word, DMR_L2_SVC_VOICE, request.handle, DMR_L2_STATUS_FAILED);
    }
}

void StopTxA(DMR_L2Completion* completion, uint32_t user) {
    (void)user;
    if (DMR_L2VoiceState() != 0) {
        DMR_L2VoiceSetStopCompletion(completion);
        // A transmission already ending (the DSP stopping its voice, or the
        // terminator with the MAC) takes the stop as made: the completion
        // hears the terminator's result. A second stop event would end the
        // request while its terminator is still out.
        const uint32_t state = DMR_L2VoiceState();
        if (state != DMR_L2_VOICE_STOPPING && state != DMR_L2_VOICE_TERMINATOR) {
            DMR_L2PostDataLinkEvent(DMR_L2_DL_STOP_VOICE);
        }
        return;
    }
    SYSERR_Report(kErrNoVoice, SYSERR_HERE(), 0, 0);
    if (completion != nullptr) completion(DMR_L2GetChannelWord(), DMR_L2_SVC_VOICE, 0, DMR_L2_STATUS_FAILED);
}

uint16_t SendA(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
               UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
               uint32_t priority_selector, const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    // Outside a transmit-capable session nothing is built: the handle
    // counter stays where it is and the caller keeps the chain.
    if (!DMR_L2SessionCanTransmit()) return 0;
    DMR_L2Request request{};
    DMR_L2BuildSendRequest(channel_word, service_type, data_flags, destination, payload, burst_option, time, count,
                           priority_selector, context, completion, &request);
    return DMR_L2Submit(&request) == 0 ? request.handle : 0;
}

const DMR_L2Ops kImplementationA = {
    OpenA,
    CloseA,
    DMR_L2SessionConfigure,
    DMR_L2SessionEnd,
    DMR_L2SessionAddTimeslot,
    DMR_L2SessionRemoveTimeslot,
    StartTxA,
    StopTxA,
    SendA,
    DMR_L2Cancel,
    DMR_L2LcQueueAdd,
    DMR_L2LcQueueClear,
    DMR_L2PreambleConfigure,
    DMR_L2EmbeddedLcSet,
};

const DMR_L2Ops kImplementationB = {
    DMR_L2LinkOpen,
    DMR_L2LinkClose,
    DMR_L2LinkConfigure,
    DMR_L2LinkEndSession,
    DMR_L2LinkAddTimeslot,
    DMR_L2LinkRemoveTimeslot,
    DMR_L2LinkStartTx,
    DMR_L2LinkStopTx,
    DMR_L2LinkSend,
    DMR_L2LinkControl,
    DMR_L2LinkQueueLc,
    DMR_L2LinkClearLcQueue,
    DMR_L2LinkSetPreamble,
    DMR_L2LinkSetEmbeddedLc,
};

}  // namespace

extern "C" {

void DMR_L2BuildSendRequest(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                            UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                            uint32_t priority_selector, const DMR_L2DataContext* context,
                            DMR_L2Completion* completion, DMR_L2Request* out) {
    DMR_L2Request r{};
    r.service_type = service_type;
    r.channel_word = channel_word;
    r.payload = payload;
    r.source = g.own_address;
    r.destination = destination;
    r.data_flags = data_flags;
    if (context != nullptr) r.context = *context;
    r.response_class = 1;
    r.handle = DMR_L2NextHandle();
    r.burst_option = burst_option;
    if (time != nullptr) r.burst_time = *time;
    r.priority = priority_selector == 1 ? DMR_L2_PRIORITY_HIGH : DMR_L2_PRIORITY_NORMAL;
    r.burst_count = MapBurstCount(count);
    r.non_urgent = priority_selector == 1 ? 0 : 1;
    r.completion = completion;
    *out = r;
}

void DMR_L2BuildVoiceRequest(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count,
                             DMR_L2Completion* completion, DMR_L2Request* out) {
    DMR_L2Request r{};
    r.service_type = DMR_L2_SVC_VOICE;
    r.channel_word = DMR_L2GetChannelWord();
    r.lc_flag = 1;
    r.lc_present = lc != nullptr ? 1 : 0;
    r.lc_value = headers;
    r.payload = Append(PadToBlock(lc), PadToBlock(pi));
    r.source = g.own_address;
    r.handle = DMR_L2NextHandle();
    r.burst_option = 1;
    r.priority = DMR_L2_PRIORITY_HIGH;
    r.burst_count = MapBurstCount(burst_count);
    r.non_urgent = 0;
    r.completion = completion;
    *out = r;
}

uint32_t DMR_L2Open(uint32_t own_address, uint32_t mode, const int16_t timing[8]) {
    g.ram = DIALUP_ReadConfigFlag18C00() == 0 ? kImplementationA : kImplementationB;
    g.own_address = own_address;
    g.mode = mode;
    std::memcpy(g.timing, timing != nullptr ? timing : DMR_L2_DEFAULT_TIMING, sizeof g.timing);
    return Slot(g.ram.open, 0)(mode, g.timing);
}

void DMR_L2Close(DMR_L2CloseDone* done, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    Slot(g.ram.close, 1)(done);
}

void* DMR_L2Configure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1, uint8_t byte2,
                      uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code, uint32_t link_type,
                      uint8_t radio_value, DMR_L2EventCallback* callback) {
    return Slot(g.ram.configure, 2)(value1, value2, value3, value4, byte1, byte2, channel_word, channel_mode,
                                 channel_code, link_type, radio_value, callback);
}

void DMR_L2EndSession(void* session) { Slot(g.ram.end_session, 3)(session); }
void DMR_L2AddTimeslot(uint16_t bits) { Slot(g.ram.add_timeslot, 4)(bits); }
void DMR_L2RemoveTimeslot(uint16_t bits) { Slot(g.ram.remove_timeslot, 5)(bits); }

void DMR_L2StartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count, DMR_L2Completion* completion,
                   uint32_t user) {
    Slot(g.ram.start_tx, 6)(headers, lc, pi, burst_count, completion, user);
}

void DMR_L2StopTx(DMR_L2Completion* completion, uint32_t user) { Slot(g.ram.stop_tx, 7)(completion, user); }

uint16_t DMR_L2Send(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                    UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                    uint32_t priority_selector, const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    return Slot(g.ram.send, 8)(channel_word, service_type, data_flags, destination, payload, burst_option, time, count,
                            priority_selector, context, completion);
}

uint32_t DMR_L2Control(uint16_t handle, uint32_t reason) { return Slot(g.ram.control, 9)(handle, reason); }
void DMR_L2QueueLc(const void* first, const void* second) { Slot(g.ram.queue_lc, 10)(first, second); }
void DMR_L2QueueEmbeddedLc(const DMR_L2EmbeddedLc* first, const DMR_L2EmbeddedLc* second) {
    if (first == nullptr) return;
    // The LC queue reads whole records: kind, the LC bytes at 4, the rest
    // (checksum included) filled in by the queue.
    uint8_t records[2][DMR_L2_LC_RECORD_BYTES] = {};
    const DMR_L2EmbeddedLc* lcs[2] = {first, second};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t kind = lcs[i] != nullptr ? lcs[i]->kind : DMR_L2_LC_KIND_NONE;
        std::memcpy(records[i], &kind, sizeof kind);
        if (lcs[i] != nullptr) std::memcpy(records[i] + 4, lcs[i]->lc, sizeof lcs[i]->lc);
    }
    DMR_L2QueueLc(records[0], records[1]);
}
void DMR_L2ClearLcQueue(void) { Slot(g.ram.clear_lc_queue, 11)(); }
void DMR_L2SetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms) {
    Slot(g.ram.set_preamble, 12)(csbk, count, gap_ms);
}
void DMR_L2SetEmbeddedLc(const void* records, uint32_t count) { Slot(g.ram.set_embedded, 13)(records, count); }

uint32_t DMR_L2GetOwnAddress(void) { return g.own_address; }

uint32_t DMR_L2SessionMode(void) {
    switch (DMR_L2GetReceptionState()) {
    case 1:
    case 3:
    case 4: return 2;
    case 2: return 1;
    default: return 0;
    }
}

void DMR_L2SetOwnerListener(DMR_L2OwnerListener* listener) { g.owner_listener = listener; }
void DMR_L2ClearOwnerListener(void) { g.owner_listener = nullptr; }
void DMR_L2NotifyOwner(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t value) {
    if (g.owner_listener != nullptr) g.owner_listener(event, ownerSlot, ownerAddress, value);
}

const DMR_L2Ops* DMR_L2ImplementationA(void) { return &kImplementationA; }
const DMR_L2Ops* DMR_L2ImplementationB(void) { return &kImplementationB; }
const DMR_L2Ops* DMR_L2CurrentOps(void) { return &g.ram; }
uint32_t DMR_L2GetOpenMode(void) { return g.mode; }

void DMR_L2OpsResetForTest(void) { g = State{}; }
}
