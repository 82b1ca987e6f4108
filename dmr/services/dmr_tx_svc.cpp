// The wake-up transmission service: attempts with a random hold-off, the
// wake-up burst through layer 2 (or the Tier III uplink sender when
// trunked), the wait for the own burst repeated on service slot 19, and the
// outcome to the client.
#include "dmr/services/dmr_tx_svc.h"

#include <cstring>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"

namespace {

constexpr uint32_t kFatalInvariant = 0;
constexpr uint32_t kCsbkBytes = 12;
constexpr uint16_t kBlockBytes = 9;
constexpr uint32_t kCancelReason = 3;

enum : uint8_t { kKindPreamble = 0, kKindBlock = 1 };

// One sequence at a time lives here, with the site settings from DMR_TxSvcInit beside it. A start
// function fills the burst and calls Send; the send's result comes back to Step, which waits for
// the answer, tries again through Attempt or ends in Finish. The burst stays stored because each
// attempt encodes it afresh.
struct State {
    uint8_t enabled;
    uint8_t trunked;
    uint32_t own_address;
    uint16_t answer_wait_ms;
    uint8_t max_attempts;
    uint16_t holdoff_range;
    uint8_t kind;
    T3_PreambleCsbk preamble;
    T3_LcVoiceFields block;
    uint16_t channel_word;
    // Layer-2 handle of the burst in flight, 0 for none. Trunked sends leave it at 0, as their
    // result arrives through DMR_TxSvcOnUplinkDone.
    uint16_t handle;
    uint8_t attempts;
    DMR_TxSvcCompletion* completion;  // null: no sequence
    OS_Timer* holdoff_timer;
    OS_Timer* answer_timer;
    // Set by Step once the answer slot is registered, so ClearSlot clears only a registration made
    // here.
    bool slot_registered;
    DMR_TxSvcRandom* random;
};
State g{};

// The one watcher of the service's events on one channel word (kept apart
// from the sequence state: a test reset of the service leaves it).
struct PeerWatch {
    DMR_PduSvcPeerFn* function;
    uint16_t peer;
};
PeerWatch g_watch{};

void TellWatcher(uint16_t channel_word, uint32_t event) {
    // The whole 16-bit channel word must match.
    if (g_watch.function == nullptr || g_watch.peer != channel_word) return;
    g_watch.function(event);
}

bool Running() { return g.completion != nullptr; }

uint32_t HoldoffCount(uint32_t range) {
    DMR_TxSvcRandom* random = g.random != nullptr ? g.random : UTIL_RandomBelow;
    return random(range);
}

void ClearSlot() {
    if (!g.slot_registered) return;
    DMR_ClearChannelEventSlot(DMR_L2_SVC_WAKEUP);
    g.slot_registered = false;
}

void DeleteTimers() {
    if (g.holdoff_timer != nullptr) OS_TimerDelete(&g.holdoff_timer);
    if (g.answer_timer != nullptr) OS_TimerDelete(&g.answer_timer);
}

// The single way to end a sequence with a result. Timers and answer slot go first, and the
// completion is taken out of the state before it is called, so the client may start a new sequence
// from inside its callback without that being wiped afterwards.
void Finish(uint32_t result) {
    DeleteTimers();
    ClearSlot();
    DMR_TxSvcCompletion* completion = g.completion;
    g.completion = nullptr;
    TellWatcher(g.channel_word, DMR_PDUSVC_EVENT_ENDED);
    if (completion != nullptr) completion(result);
}

void Attempt();

// The outcome of one send.
void Step(uint32_t status) {
    // An outcome that arrives after a cancel or a finish is dropped here.
    if (!Running()) return;
    // A burst sent is not yet success: only an answer heard before the timer expires gives
    // DMR_TXSVC_HEARD.
    if (status == DMR_L2_STATUS_DONE) {
        if (g.answer_timer == nullptr) {
            g.answer_timer = OS_TimerCreate([] {
                OS_PostCall(OS_TASK_CP, [](void*) {
                    // The expiry only posts this call, so by the time it runs the sequence may
                    // have ended, or the timer may have been deleted or started again; each of
                    // these makes the expiry stale.
                    if (!Running() || !OS_TimerIsValid(g.answer_timer) || OS_TimerIsRunning(g.answer_timer)) return;
                    // Send has already counted the attempt. With max_attempts 3, counts 1 and 2
                    // lead to another burst, and count 3 finishes with DMR_TXSVC_NO_ANSWER.
                    if (g.attempts < g.max_attempts) {
                        Attempt();
                    } else {
                        Finish(DMR_TXSVC_NO_ANSWER);
                    }
                });
            });
        }
        OS_TimerStart(g.answer_timer, g.answer_wait_ms);
        // The slot stays registered through later hold-offs and sends, so a late repeat of an
        // earlier burst still ends the sequence.
        DMR_RegisterChannelEvent(DMR_L2_SVC_WAKEUP, DMR_TxSvcAnswer);
        g.slot_registered = true;
        return;
    }
    if (g.attempts < g.max_attempts) {
        Attempt();
        return;
    }
    // A lost channel is told apart only after the last attempt; before that, NO_ACCESS is retried
    // like other failures.
    Finish(status == DMR_L2_STATUS_NO_ACCESS ? DMR_TXSVC_LEFT : DMR_TXSVC_NO_ANSWER);
}

struct L2DoneMsg {
    uint16_t handle;
    uint32_t status;
};

void L2DoneInCp(void* payload) {
    L2DoneMsg m;
    // Copying the bytes out avoids relying on the payload's alignment.
    std::memcpy(&m, payload, sizeof m);
    // A completion of a burst this service no longer waits for (cancelled,
    // or of an earlier sequence) is dropped.
    if (g.handle == 0 || m.handle != g.handle) return;
    // Cleared before Step, which may send the next burst at once and store its new handle;
    // clearing afterwards would lose that handle.
    g.handle = 0;
    Step(m.status);
}

// Layer 2's callback changes no service state itself; it carries handle and status over to the CP
// task.
void L2Done(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    void* payload = OS_AllocCallMsg(OS_TASK_CP, L2DoneInCp, sizeof(L2DoneMsg));
    const L2DoneMsg m{handle, status};
    std::memcpy(payload, &m, sizeof m);
    OS_SendCallMsg(OS_TASK_CP);
}

// Hands one burst to layer 2; a refusal is a failed attempt.
void SendToL2(uint8_t group, uint32_t destination, uint8_t* bytes, uint16_t length, uint32_t wakeup) {
    UTIL_Pbuf* chain = UTIL_PbufAlloc(bytes, length, UTIL_PBUF_OWNED);
    DMR_L2DataContext context{};
    context.wakeup = wakeup;
    const DMR_L2BurstTime zero{};
    const uint16_t handle = DMR_L2Send(g.channel_word, DMR_L2_SVC_WAKEUP, group, destination, chain, 1, &zero, 2, 1,
                                       &context, L2Done);
    // On refusal the chain is still ours to free. Step may then run the next attempt inside this
    // same call, so the return must follow: storing the 0 would overwrite a handle that attempt
    // obtained.
    if (handle == 0) {
        UTIL_PbufFreeChain(chain);
        Step(DMR_L2_STATUS_FAILED);
        return;
    }
    g.handle = handle;
}

void Send() {
    // Counted before encoding, so an encoder failure or a refusal uses up an attempt too, which
    // bounds the retries.
    ++g.attempts;
    static const uint32_t kZeroTime[2] = {0, 0};
    if (g.kind == kKindPreamble) {
        if (g.trunked != 0) {
            T3_SendUplinkPdu(g.channel_word, T3_MSG_PREAMBLE, &g.preamble, 1, 0, kZeroTime, 2,
                             DMR_TxSvcOnUplinkDone);
            return;
        }
        // The encoder works on a copy, keeping the stored preamble intact for later attempts.
        T3_PreambleCsbk fields = g.preamble;
        uint8_t* bytes = nullptr;
        if (T3_EncodePdu(T3_MSG_PREAMBLE, &fields, &bytes) == 0 || bytes == nullptr) {
            OS_Free(bytes);
            Step(DMR_L2_STATUS_FAILED);
            return;
        }
        SendToL2(g.preamble.group == 1 ? 1 : 0, g.preamble.target, bytes, kCsbkBytes, 0);
        return;
    }
    if (g.trunked != 0) {
        T3_SendUplinkPdu(g.channel_word, 46, &g.block, 1, 0, kZeroTime, 2, DMR_TxSvcOnUplinkDone);
        return;
    }
    uint8_t* bytes = nullptr;
    T3_EncodeShortPdu46(&g.block, &bytes);
    if (bytes == nullptr) {
        Step(DMR_L2_STATUS_FAILED);
        return;
    }
    // A block with flco 0 goes out as a group burst, other values as individual. The final 1 sets
    // the wake-up flag, which DMR_TxSvcAnswer expects on the answer to a block.
    SendToL2(g.block.flco == 0 ? 1 : 0, g.block.destination, bytes, kBlockBytes, 1);
}

// Every attempt after the first: a random hold-off of n x 60 ms, none for 0.
void Attempt() {
    // With a range of 8 and a random count in 0 to 7, a count of 3 waits 180 ms and the longest
    // wait is 420 ms.
    const uint32_t n = HoldoffCount(g.holdoff_range);
    if (n == 0) {
        Send();
        return;
    }
    if (g.holdoff_timer == nullptr) {
        g.holdoff_timer = OS_TimerCreate([] {
            OS_PostCall(OS_TASK_CP, [](void*) {
                // Same check for a stale expiry as on the answer timer.
                if (!Running() || !OS_TimerIsValid(g.holdoff_timer) || OS_TimerIsRunning(g.holdoff_timer)) return;
                Send();
            });
        });
    }
    OS_TimerStart(g.holdoff_timer, n * DMR_TXSVC_HOLDOFF_STEP_MS);
}

// A new sequence takes the place of one still running (whose client is not
// called): its burst in layer 2 is withdrawn first.
void Begin(uint16_t channel_word, DMR_TxSvcCompletion* completion) {
    // Must come before the handle is zeroed below, since the cancel needs it to withdraw the old
    // burst.
    if (Running()) DMR_TxSvcCancel();
    g.channel_word = channel_word;
    g.attempts = 0;
    g.handle = 0;
    g.completion = completion;
    TellWatcher(channel_word, DMR_PDUSVC_EVENT_STARTED);
}

// Returns the number of bytes copied, 0 for a null chain; freeing the chain is left to the caller.
uint32_t PayloadOf(UTIL_Pbuf* chain, uint8_t* out, uint32_t size) {
    if (chain == nullptr) return 0;
    return UTIL_PbufCopyOut(chain, out, size, 0);
}

}  // namespace

extern "C" {

void DMR_TxSvcInit(uint8_t enable, uint8_t trunked, uint32_t own_address, uint16_t answer_wait_ms,
                   uint8_t max_attempts, uint16_t holdoff_range) {
    g.enabled = enable;
    g.trunked = trunked;
    g.own_address = own_address;
    g.answer_wait_ms = answer_wait_ms;
    g.max_attempts = max_attempts;
    g.holdoff_range = holdoff_range;
    // A sequence still running is forgotten without calling its client; timer calls already posted
    // then stop at their Running check.
    g.completion = nullptr;
    g.handle = 0;
}

void DMR_TxSvcStop(void) {
    DeleteTimers();
    ClearSlot();
    g.enabled = 0;
    g.handle = 0;
}

void DMR_StartPduService(uint8_t retry, uint8_t trunked, uint32_t ownAddress, uint16_t retryTime, uint8_t attempts,
                         uint16_t holdoffRange) {
    // The retry flag becomes the enable flag, and retryTime the wait for an answer.
    DMR_TxSvcInit(retry, trunked, ownAddress, retryTime, attempts, holdoffRange);
}

void DMR_StopPduService(uint32_t) { DMR_TxSvcStop(); }

// The start functions do not test this flag themselves.
uint8_t DMR_TxSvcEnabled(void) { return g.enabled; }

uint8_t DMR_TxSvcBusy(void) { return Running() ? 1 : 0; }

void DMR_TxSvcStartPreamble(uint16_t channel_word, uint8_t group, uint32_t destination,
                            DMR_TxSvcCompletion* completion) {
    Begin(channel_word, completion);
    g.preamble = T3_PreambleCsbk{};
    g.preamble.group = group;
    g.preamble.dataFollows = 1;
    g.preamble.blocksToFollow = 0;
    g.preamble.source = g.own_address;
    g.preamble.target = destination;
    g.kind = kKindPreamble;
    // The first burst goes out directly, with no hold-off.
    Send();
}

void DMR_TxSvcStartBlock(uint16_t channel_word, const T3_LcVoiceFields* block, DMR_TxSvcCompletion* completion) {
    Begin(channel_word, completion);
    g.kind = kKindBlock;
    // The block is copied, so the caller's need not outlive the call; null sends an all-zero
    // block.
    g.block = block != nullptr ? *block : T3_LcVoiceFields{};
    Send();
}

void DMR_TxSvcCancel(void) {
    if (g.handle != 0) {
        const uint16_t handle = g.handle;
        // Cleared first, so a completion still reported for the withdrawn burst finds no match in
        // L2DoneInCp.
        g.handle = 0;
        DMR_L2Control(handle, kCancelReason);
    }
    DeleteTimers();
    ClearSlot();
    g.completion = nullptr;
}

void DMR_TxSvcOnUplinkDone(uint32_t* status) {
    if (status == nullptr) SYSERR_Fatal(kFatalInvariant, 0, SYSERR_HERE());
    Step(*status == 1 ? DMR_L2_STATUS_DONE : DMR_L2_STATUS_FAILED);
}

void DMR_TxSvcAnswer(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                     UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                     const DMR_L2DataContext* context, uint8_t* answer) {
    (void)service_type;
    (void)data_flags;
    (void)source;
    (void)destination;
    (void)channel_word;
    (void)time;
    if (answer != nullptr) *answer = 1;
    // A block sequence accepts only bursts with the wake-up flag, a preamble sequence only those
    // without; a null context counts as without. A mismatch is freed and the wait goes on.
    const bool wakeup_flag = context != nullptr && context->wakeup != 0;
    if (!Running() || wakeup_flag != (g.kind == kKindBlock)) {
        UTIL_PbufFreeChain(chain);
        return;
    }
    if (g.kind == kKindPreamble) {
        uint8_t buffer[kCsbkBytes] = {};
        const uint32_t n = PayloadOf(chain, buffer, sizeof buffer);
        UTIL_PbufFreeChain(chain);
        // An empty or undecodable preamble burst leaves the sequence waiting, whereas an empty
        // answer to a block ends it as DMR_TXSVC_OTHER.
        if (n == 0) return;
        T3_DecodedPdu* pdu = nullptr;
        const uint32_t roles = g.trunked != 0 ? T3_ROLE_PAYLOAD : T3_ROLE_CONVENTIONAL;
        if (!T3_DecodePdu(buffer, roles, T3_CLASS_BLOCK, &pdu) || pdu == nullptr) return;
        const bool preamble = pdu->messageId == T3_MSG_PREAMBLE;
        const bool own = pdu->sourceCheck == 1;
        // Both results are read out before the record is freed, and Finish comes last because the
        // client may start anew from it.
        T3_FreeDecodedPdu(pdu);
        if (preamble) Finish(own ? DMR_TXSVC_HEARD : DMR_TXSVC_OTHER);
        return;
    }
    uint8_t buffer[kCsbkBytes] = {};
    const uint32_t n = PayloadOf(chain, buffer, sizeof buffer);
    UTIL_PbufFreeChain(chain);
    if (n == 0) {
        Finish(DMR_TXSVC_OTHER);
        return;
    }
    T3_DecodedPdu* pdu = nullptr;
    if (!T3_DecodePduSet7(buffer, &pdu) || pdu == nullptr) return;
    // Only a voice LC names a talker; other LCs (talker alias, position)
    // are no answer.
    const uint32_t id = pdu->messageId;
    const bool voice = id == T3_LC_GROUP_VOICE || id == T3_LC_UNIT_VOICE || id == T3_LC_GROUP_VOICE_FID10 ||
                       id == T3_LC_UNIT_VOICE_FID10;
    const bool own = pdu->sourceCheck == 1;
    T3_FreeDecodedPdu(pdu);
    if (!voice) return;
    Finish(own ? DMR_TXSVC_HEARD : DMR_TXSVC_OTHER);
}

void DMR_TxSvcSetRandom(DMR_TxSvcRandom* random) { g.random = random; }

void DMR_TxSvcGetStateForTest(DMR_TxSvcState* out) {
    *out = DMR_TxSvcState{};
    out->enabled = g.enabled;
    out->trunked = g.trunked;
    out->own_address = g.own_address;
    out->answer_wait_ms = g.answer_wait_ms;
    out->max_attempts = g.max_attempts;
    out->holdoff_range = g.holdoff_range;
    out->kind = g.kind;
    out->channel_word = g.channel_word;
    out->handle = g.handle;
    out->attempts = g.attempts;
    out->running = Running() ? 1 : 0;
}

// Forgets everything without deleting the timers: they may belong to an
// earlier boot.
void DMR_PduSvcWatchPeer(DMR_PduSvcPeerFn* function, uint16_t peer) { g_watch = PeerWatch{function, peer}; }

void DMR_PduSvcUnwatchPeer(void) { g_watch = PeerWatch{}; }

void DMR_TxSvcResetForTest(void) {
    // An installed random source is dropped too, so hold-offs return to UTIL_RandomBelow.
    g = State{};
}
}
