// Network call offers (see the header).
#include "api/nvs_offers.h"

#include <cstring>

#include "api/api_peer_voice.h"
#include "api/nvs_control.h"
#include "api/nvs_lists.h"
#include "api/nvs_queue.h"
#include "api/nvs_select.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

constexpr uint32_t kRec = NVS_CALL_RECORD_BYTES;
constexpr uint32_t kMaxListed = 16;

// Arbiter states of the offer client.
constexpr uint32_t kArbPending = 0;
constexpr uint32_t kArbGranted = 1;
constexpr uint32_t kArbPreempted = 2;
constexpr uint32_t kArbIdle = 3;

// The jobs, arbiter callbacks and ring timer all work on this. Present copies a listed offer to
// held; DecisionJob then drops it, answers it or asks the arbiter for it, and OnGrant hands it to
// the call machine. While held is filled, NVS_ReselectOffer returns at once, so one offer is
// decided at a time.
struct State {
    NVS_Offer* list;
    uint16_t capacity;
    uint16_t count;
    bool active;
    // A copy rather than a pointer, because Append and RemoveAt move the list entries.
    NVS_Offer held;  // empty: bearer 0
    CP_ArbiterClient client;
    bool registered;
    uint32_t arb_state;
    uint8_t ringing;
    OS_Timer* ring;
};
State g{nullptr, 0, 0, false, {}, {}, false, kArbIdle, 0, nullptr};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }

uint32_t CallId(const uint8_t* r) { return be::Get32(r + NVS_REC_CALL_ID); }
uint32_t Revision(const uint8_t* r) { return be::Get32(r + NVS_REC_REVISION); }
uint32_t Type(const uint8_t* r) { return be::Get32(r + NVS_REC_CALLED_TYPE); }
uint32_t CalledId(const uint8_t* r) { return be::Get32(r + NVS_REC_CALLED_ID); }
bool IsUnitType(uint32_t t) { return t == 2 || t == 7; }

// The same call id on two bearers makes two offers. The pointer is good until the next Append or
// RemoveAt.
NVS_Offer* Find(uint32_t bearer, uint32_t call_id) {
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.list[i].bearer == bearer && CallId(g.list[i].record) == call_id) return &g.list[i];
    }
    return nullptr;
}

void RemoveAt(uint32_t index) {
    for (uint32_t i = index + 1; i < g.count; ++i) g.list[i - 1] = g.list[i];
    --g.count;
}

// Grows a full list by two entries. When the heap has no room, the old list stays intact and the
// call is left out; the next call list that names it tries again.
bool Append(uint32_t bearer, const uint8_t* record) {
    if (g.count == g.capacity) {
        const uint16_t capacity = static_cast<uint16_t>(g.capacity + 2);
        auto* grown = static_cast<NVS_Offer*>(OS_Malloc(capacity * sizeof(NVS_Offer)));
        if (grown == nullptr) return false;
        if (g.list != nullptr) {
            std::memcpy(grown, g.list, g.count * sizeof(NVS_Offer));
            OS_Free(g.list);
        }
        g.list = grown;
        g.capacity = capacity;
    }
    NVS_Offer& o = g.list[g.count++];
    o = NVS_Offer{};
    o.state = NVS_OFFER_NEW;
    // The initial value 8 differs from the answers passed to NVS_AskOffer, so the first one is not
    // mistaken for a repeat.
    o.value = NVS_ANSWER_INITIAL;
    o.bearer = bearer;
    std::memcpy(o.record, record, kRec);
    return true;
}

bool Held() { return g.held.bearer != 0; }
void ClearHeld() { g.held = NVS_Offer{}; }

// The call flags of a presented call, rebuilt from the record.
uint16_t CallFlags(const uint8_t* r) {
    uint16_t flags = 0;
    const uint32_t cls = NVS_CallClass(Type(r), CalledId(r));
    if (cls >= 2 && cls <= 4) flags = r[NVS_REC_BROADCAST] != 0 ? 0x140 : 0x40;
    if (Type(r) == 8) flags |= 0x80;
    if (r[NVS_REC_EMERGENCY] != 0) flags |= 0x2000;
    if (r[NVS_REC_FLAG] != 0) flags |= 0x20;
    // Priorities above 3 count as 3. A group call with broadcast, emergency and priority 2 gives
    // 0x140 | 0x2000 | 2 = 0x2142.
    flags = static_cast<uint16_t>(flags | (r[NVS_REC_PRIORITY] > 3 ? 3 : r[NVS_REC_PRIORITY]));
    return flags;
}

// A call block of the offered call: the called identity as a call
// descriptor (first word 1, the id in the third).
void CallBlock(const uint8_t* r, uint8_t* block) {
    std::memset(block, 0, TRK_CALL_BLOCK_BYTES);
    be::Put32(block, 1);
    be::Put32(block + 4, Type(r));
    be::Put32(block + 8, CalledId(r));
}

TRK_PackedAddress Pair(uint32_t value) { return TRK_PackedAddress{TRK_GetOwnAddress().format, value}; }

// ---- answers of the peer

void AnswerReply(uint32_t bearer, uint32_t value, const uint8_t* record) {
    if (record == nullptr || !g.active) return;
    NVS_Offer* o = Find(bearer, CallId(record));
    // The reply has to match the revision last asked about; a late reply to an older revision must
    // not settle the newer question.
    if (o == nullptr || o->state != NVS_OFFER_ASKED || o->asked_revision != value) return;
    const uint32_t code = be::Get32(record + NVS_REC_CODE);
    // Either outcome keeps NVS_AskOffer from sending the same answer again for this revision.
    o->state = code == 2 || code == 10 ? NVS_OFFER_CONFIRMED : NVS_OFFER_OTHER;
}

// ---- the call list (job 13)

void ListJob(void* data, uint32_t) {
    // The data holds bearer, count and records, as CallListReport packs them. The list is complete
    // for its bearer: offers it no longer names are removed, while those of other bearers stay
    // untouched.
    if (data == nullptr || !g.active) return;
    const auto* d = static_cast<const uint8_t*>(data);
    const uint32_t bearer = be::Get32(d);
    const uint32_t count = be::Get32(d + 4);
    const uint8_t* records = d + 8;
    // Runs backwards because RemoveAt shifts later entries down; a forward loop would skip the one
    // after a removal.
    for (uint32_t i = g.count; i-- > 0;) {
        NVS_Offer& o = g.list[i];
        if (o.bearer != bearer) continue;
        const uint8_t* found = nullptr;
        for (uint32_t k = 0; k < count && found == nullptr; ++k) {
            if (CallId(records + k * kRec) == CallId(o.record)) found = records + k * kRec;
        }
        if (found == nullptr) {
            RemoveAt(i);
            continue;
        }
        std::memcpy(o.record, found, kRec);
        // A revision other than the one last asked about cancels the earlier answer or handled
        // mark, so the offer competes afresh.
        if (Revision(found) != o.asked_revision) {
            o.state = NVS_OFFER_NEW;
            o.value = NVS_ANSWER_INITIAL;
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* r = records + k * kRec;
        // Find also sees entries appended earlier in this loop, so a call named twice gets one
        // offer.
        if (CallId(r) != 0 && Find(bearer, CallId(r)) == nullptr) Append(bearer, r);
    }
    NVS_ReselectOffer();
}

// ---- priority and presentation

uint32_t Priority(const NVS_Offer& o, bool in_call, const uint8_t* current) {
    // The result 0 means the offer is not presented. With no call running, a unit call to the own
    // id with priority 2 gives 257 + 2 = 259 and beats a group call with the same priority, which
    // gives 3. Emergencies give 515 for unit calls and 514 for classes 3 and 4.
    const uint8_t* r = o.record;
    const uint32_t cls = NVS_CallClass(Type(r), CalledId(r));
    const bool emergency = r[NVS_REC_EMERGENCY] != 0;
    const uint32_t p = r[NVS_REC_PRIORITY] & 3u;
    if (cls == 1) {
        if (CalledId(r) != TRK_GetOwnAddress().value) return 0;
        return emergency ? 515 : 257 + p;
    }
    if (cls != 3 && cls != 4) return 0;
    if (!in_call) return emergency ? 514 : p + 1;
    // An emergency breaks into a running call that is not one itself, provided TRK_IsNetFlag84Set
    // agrees. Otherwise it is weighed like an ordinary call by the lines below.
    if (emergency && current[NVS_REC_EMERGENCY] == 0 && TRK_IsNetFlag84Set() != 0) return 514;
    // From here on class 4 is left: it can displace a unit call with 513 if TRK_IsNetFlag96273Set
    // agrees, never another class 4 call, and other calls with p + 1.
    if (cls == 3) return 0;
    const uint32_t current_class = NVS_CallClass(Type(current), CalledId(current));
    if (current_class == 1) return TRK_IsNetFlag96273Set() != 0 ? 513 : 0;
    if (current_class == 4) return 0;
    return p + 1;
}

void DecisionJob(void*, uint32_t);

// Fills held and leaves the verdict to DecisionJob, which runs later from the job queue. The index
// has to come from the list as it stands now.
void Present(uint32_t index) {
    g.held = g.list[index];
    if (NVS_IsRunningCall()) {
        const bool unit = NVS_CallClass(Type(g.held.record), CalledId(g.held.record)) == 1;
        const bool emergency = g.held.record[NVS_REC_EMERGENCY] != 0;
        // During a call, a unit call is answered busy unless it is an emergency and
        // TRK_IsNetFlag84Set holds. The busy value stays in the list entry, so the reselect passes
        // over it and the mutual recursion runs out of candidates.
        if (unit && (!emergency || TRK_IsNetFlag84Set() == 0)) {
            NVS_AnswerHeldOffer(NVS_ANSWER_BUSY);
            NVS_ReselectOffer();
            return;
        }
        NVS_SubmitRelease(4);
    }
    // The mark keeps later passes from choosing this offer again; ListJob removes it when a call
    // list brings a revision other than asked_revision.
    g.list[index].state = NVS_OFFER_HANDLED;
    g.list[index].value = NVS_ANSWER_ACCEPT;
    NVS_SubmitJob(NVS_JOB_OFFER_EXPIRY, DecisionJob, nullptr, 0);
}

// Results: 0 asks the arbiter, 1 declines, 4 drops the offer without an answer, and 5 sends answer
// 6 after the application has been notified.
uint32_t Decide(const uint8_t* r) {
    const uint32_t t = Type(r);
    uint32_t result = 4;
    if (t == 2 || t == 7 || t == 11) {
        if (SIG_IsStunned() || TRK_IsOptionA1Set()) {
            result = 1;
        } else if (!TRK_IsCallModeOne() || r[NVS_REC_FLAG] != 0 || r[NVS_REC_IMMEDIATE] != 0) {
            // Outside call mode one, or with the flag or immediate byte set in the record, the
            // call goes on to the arbiter without looking at option B0.
            result = 0;
        } else if (TRK_IsOptionB0Set()) {
            result = 1;
        } else {
            uint8_t block[TRK_CALL_BLOCK_BYTES];
            CallBlock(r, block);
            const TRK_PackedAddress pair = Pair(be::Get32(r + NVS_REC_CALLING_ID));
            TRK_NotifyCallInfo(0, 0, block, CallFlags(r), &pair);
            result = 5;
        }
    } else if (t == 1 || t == 3 || t == 4 || t == 5 || t == 6 || t == 8) {
        result = SIG_IsStunned() || TRK_IsOptionA1Set() ? 1 : 0;
    }
    // The client carries one request at a time, so while one is pending or granted the verdict
    // becomes 4 whatever was found above.
    if (g.arb_state == kArbPending || g.arb_state == kArbGranted) result = 4;
    return result;
}

void DecisionJob(void*, uint32_t) {
    if (!Held()) return;
    const uint8_t* r = g.held.record;
    const uint32_t result = Decide(r);
    const bool offer_flag = NVS_GetConfig()->offer_flag != 0;
    const bool immediate = r[NVS_REC_IMMEDIATE] != 0;
    // Without offer_flag in the configuration, an immediate call is declined whatever Decide
    // returned.
    if (!offer_flag && immediate) {
        NVS_AnswerHeldOffer(NVS_ANSWER_DECLINE);
        NVS_ReselectOffer();
        return;
    }
    switch (result) {
        case 1: NVS_AnswerHeldOffer(NVS_ANSWER_DECLINE); break;
        // The peer gets no answer here. The list entry keeps its handled mark, so the reselect
        // below turns to the other offers.
        case 4: ClearHeld(); break;
        case 5: NVS_AnswerHeldOffer(6); break;
        case 2:
        case 3: Report(NVS_ERR_DECISION, result); return;
        default:
            // Set before the request, so OnGrant and OnWait see a pending state even if they are
            // called from inside it. The offer stays held meanwhile, which keeps NVS_ReselectOffer
            // from picking another.
            g.arb_state = kArbPending;
            CP_ArbiterRequest(&g.client, offer_flag && immediate ? NVS_OFFER_PRIORITY_IMMEDIATE : NVS_OFFER_PRIORITY);
            return;
    }
    NVS_ReselectOffer();
}

// ---- ringing

void RingExpiryJob(void*, uint32_t) {
    // The call may have been answered or withdrawn while this job was queued; both clear ringing.
    if (!NVS_IsCallOffered() || g.ringing == 0) return;
    API_StopTimer(&g.ring);
    g.ringing = 0;
    NVS_RequestTalkPermission(NVS_ReportMissedOffer() == 1 ? 6 : 5);
}
// RingTimer posts to the PERS task and this step then queues a job, so the expiry takes its turn
// among the other jobs and waits while the queue is owned.
void RingExpired(void*) { NVS_SubmitJob(NVS_JOB_OFFER_EXPIRY, RingExpiryJob, nullptr, 0); }
void RingTimer(uint32_t*) { OS_PostCall(OS_TASK_PERS, RingExpired); }

// ---- arbiter callbacks

void OnGrant(uint32_t*) {
    // A grant that no longer belongs to a pending, held offer is given back at once, so the client
    // does not keep it without a call.
    if (g.arb_state != kArbPending || !Held()) {
        CP_ArbiterRelease(&g.client);
        return;
    }
    g.arb_state = kArbGranted;
    const NVS_Offer offer = g.held;
    const uint32_t ringing_kind = NVS_PresentCall(offer.bearer, offer.record, 0);
    NVS_SetAnswerValue(Revision(offer.record));
    NVS_CallOffered(offer.record, offer.bearer);
    // Kind 1 rings: the peer is told and the timer runs, for example 20000 ms for a setting of 20.
    // Other kinds are accepted at once. NVS_AnswerOffer does nothing unless a call is offered, so
    // NVS_CallOffered has to come first.
    if (ringing_kind == 1) {
        NVS_AskOffer(offer.bearer, offer.record, NVS_ANSWER_RINGING);
        API_RestartTimer(&g.ring, RingTimer, 0, uint32_t{TRK_GetNetByte33TimerSecs()} * 1000u);
        g.ringing = 1;
    } else {
        NVS_AnswerOffer(0);
    }
    // Cleared once the call machine has the call; doing it earlier would let a reselect choose
    // another offer in between.
    ClearHeld();
    NVS_ReselectOffer();
}

void OnPreempt(uint32_t*) {
    // The client is not released here. NVS_OfferCallEnded does that when the call has ended, and
    // it accepts the preempted state for this reason.
    if (g.arb_state == kArbGranted) NVS_SubmitRelease(2);
    g.arb_state = kArbPreempted;
}

void OnWait(uint32_t*) {
    // An offer is not left waiting for the arbiter: it is declined, the request is released, and
    // the remaining offers get their chance.
    if (g.arb_state == kArbPending) NVS_AnswerHeldOffer(NVS_ANSWER_DECLINE);
    g.arb_state = kArbIdle;
    CP_ArbiterRelease(&g.client);
    NVS_ReselectOffer();
}

void AnswerJob(void* data, uint32_t) {
    if (data == nullptr) return;
    NVS_AnswerOffer(be::Get32(static_cast<const uint8_t*>(data)));
}

void CallListReport(uint32_t bearer, uint8_t* records, uint32_t count) {
    // Calls beyond the first 16 are not passed on, so to ListJob they look like calls that are no
    // longer running.
    if (count > kMaxListed) count = kMaxListed;
    const uint32_t size = 8 + count * kRec;
    auto* data = static_cast<uint8_t*>(OS_Malloc(size));
    if (data != nullptr) {
        be::Put32(data, bearer);
        be::Put32(data + 4, count);
        if (count > 0) std::memcpy(data + 8, records, count * kRec);
        // NVS_SubmitJob makes its own copy, so this buffer is freed whether or not the job was
        // accepted. The records belong to this function and are freed even if the list goes
        // unused.
        if (g.active) NVS_SubmitJob(NVS_JOB_OFFER_UPDATE, ListJob, data, static_cast<uint16_t>(size));
        OS_Free(data);
    }
    if (records != nullptr) OS_Free(records);
}

}  // namespace

extern "C" {

uint32_t NVS_CallClass(uint32_t type, uint32_t id) {
    switch (type) {
        case 2:
        case 7: return 1;
        case 1:
        case 6: {
            uint32_t status = 0;
            // A group for which the status lookup fails gets class 2, which Priority rates 0.
            // Status 1 gives class 4, the group class that can displace a running call without
            // being an emergency.
            if (!NVS_GroupMemberStatus(id, &status)) return 2;
            return status == 1 ? 4 : 3;
        }
        case 3:
        case 4:
        case 5:
        case 8: return 3;
        default: return 0;
    }
}

void NVS_OnCallList(uint32_t bearer, uint8_t* records, uint32_t count) { CallListReport(bearer, records, count); }

void NVS_AskOffer(uint32_t bearer, const uint8_t* record, uint32_t value) {
    const uint32_t revision = Revision(record);
    NVS_Offer* o = Find(bearer, CallId(record));
    const uint64_t now = OS_GetTimeMs();
    // Suppresses repeats of the same answer for the same revision. Asked at 10000 ms, a repeat at
    // 11500 is dropped, while one at 12000 is sent if no reply has come. A new value or revision
    // is sent at once.
    if (o != nullptr && o->asked_revision == revision && o->value == value) {
        if (o->state == NVS_OFFER_CONFIRMED || o->state == NVS_OFFER_OTHER || o->state == NVS_OFFER_HANDLED) return;
        if (o->state == NVS_OFFER_ASKED && now - o->asked_ms < NVS_OFFER_ASK_RETRY_MS) return;
    }
    // Sent even when the offer is not listed, as can happen when a call list removed it while it
    // was held; there is then no entry to note the question in.
    API_PostMembershipAnswer(bearer, CallId(record), revision, value, AnswerReply);
    if (o != nullptr) {
        o->state = NVS_OFFER_ASKED;
        o->value = value;
        o->asked_revision = revision;
        o->asked_ms = now;
    }
}

void NVS_ReselectOffer(void) {
    if (!g.active || NVS_IsSuspended() || Held()) return;
    uint8_t current[kRec];
    uint32_t current_bearer = NVS_BEARER_NONE;
    const bool in_call = NVS_GetCall(&current_bearer, current);
    const uint32_t current_id = CallId(current);
    const uint32_t bearer_now = API_GetCurrentSessionUnit();
    uint32_t best = 0;
    int32_t candidate = -1;
    for (uint32_t i = 0; i < g.count; ++i) {
        NVS_Offer& o = g.list[i];
        const uint32_t code = be::Get32(o.record + NVS_REC_CODE);
        if (o.record[NVS_REC_STATE] != 0 || (code != 2 && code != 4 && code != 5) || o.state == NVS_OFFER_HANDLED) {
            continue;
        }
        // The running call is in the peer's list too and must not compete with itself.
        if (in_call && CallId(o.record) == current_id) {
            o.state = NVS_OFFER_HANDLED;
            o.value = NVS_ANSWER_ACCEPT;
            continue;
        }
        // These answers stand for the revision they were given for. Asking again resends them if
        // the reply is overdue and does nothing once it has come.
        if (o.value == 2 || o.value == 3 || o.value == 6) {
            NVS_AskOffer(o.bearer, o.record, o.value);
            continue;
        }
        // This answer is not among the lasting ones above, so the offer is weighed again in a
        // later pass if the current bearer has changed to its own.
        if (o.bearer != bearer_now) {
            NVS_AskOffer(o.bearer, o.record, NVS_ANSWER_NOT_HERE);
            continue;
        }
        const uint32_t p = Priority(o, in_call, current);
        // Strictly greater, so the earlier entry wins a tie and an offer with priority 0 is never
        // a candidate.
        if (p > best) {
            best = p;
            candidate = static_cast<int32_t>(i);
        }
        if (p == 0 && code != 2) NVS_AskOffer(o.bearer, o.record, NVS_ANSWER_NOT_HERE);
    }
    // Done after the loop, because Present can call back into this function, which works through
    // the same list.
    if (candidate >= 0) Present(static_cast<uint32_t>(candidate));
}

void NVS_AnswerHeldOffer(uint32_t value) {
    if (!Held()) return;
    // The copy keeps the record valid for the question after held has been emptied.
    const NVS_Offer held = g.held;
    ClearHeld();
    NVS_AskOffer(held.bearer, held.record, value);
}

bool NVS_IsOfferHeld(void) { return Held(); }

uint32_t NVS_OpAnswerOffer(const void* arg) {
    if (arg == nullptr) return 0;
    // The trunked-mode application passes its answer as one byte.
    const uint32_t value = *static_cast<const uint8_t*>(arg);
    uint8_t data[4];
    // AnswerJob reads this word back in the same byte order. A local array is enough because the
    // queue copies it.
    be::Put32(data, value);
    NVS_SubmitJob(NVS_JOB_OFFER_ANSWER, AnswerJob, data, sizeof data);
    return 0;
}

void NVS_AnswerOffer(uint32_t answer) {
    if (!NVS_IsCallOffered()) return;
    API_StopTimer(&g.ring);
    g.ringing = 0;
    // Translates the application's answer to the peer's values: 0 gives 1, 2 gives 5, 5 gives 6,
    // and an unlisted one such as 7 keeps this decline.
    uint32_t mapped = NVS_ANSWER_DECLINE;
    switch (answer) {
        case 0: mapped = NVS_ANSWER_ACCEPT; break;
        case 1: mapped = NVS_ANSWER_DECLINE; break;
        case 2: mapped = 5; break;
        case 3: mapped = NVS_ANSWER_BUSY; break;
        case 4:
            Report(NVS_ERR_ANSWER_4, answer);
            mapped = NVS_ANSWER_DECLINE;
            break;
        case 5: mapped = 6; break;
        default: break;
    }
    NVS_RequestTalkPermission(mapped);
}

uint32_t NVS_PresentCall(uint32_t bearer, const uint8_t* record, uint32_t flag) {
    (void)bearer;
    const uint32_t type = Type(record);
    // Bit 0 of the kind tells OnGrant to ring, so 1 rings and 2 is accepted at once. Types 2 and 7
    // depend on TRK_IsNetField94988Set, and type 11 rings in any case.
    uint32_t kind = 2;
    uint32_t address = 0;
    switch (type) {
        case 1:
        case 6: address = CalledId(record); break;
        case 2:
        case 7: kind = TRK_IsNetField94988Set() != 0 ? 1 : 2; break;
        case 11: kind = 1; break;
        case 3: address = 0xFFFFFD; break;
        case 4: address = 0xFFFFFE; break;
        case 5: address = 0xFFFFFF; break;
        default: break;
    }
    uint8_t descriptor[TRK_CALL_DESCRIPTOR_BYTES] = {};
    be::Put32(descriptor, 1);
    be::Put32(descriptor + 8, be::Get32(record + NVS_REC_CALLING_ID));
    const TRK_PackedAddress pair = Pair(address);
    TRK_NotifyIncomingCall(0, 0, descriptor, &pair, CallFlags(record), static_cast<uint8_t>(kind),
                           static_cast<uint8_t>(flag));
    return kind & 1u;
}

uint32_t NVS_ReportMissedOffer(void) {
    uint8_t record[kRec];
    uint32_t bearer = 0;
    NVS_GetCall(&bearer, record);
    uint8_t block[TRK_CALL_BLOCK_BYTES];
    CallBlock(record, block);
    const TRK_PackedAddress pair = Pair(be::Get32(record + NVS_REC_CALLING_ID));
    // For a call between two units the result picks the answer RingExpiryJob sends: 1 leads to 6
    // and 0 to 5. Calls of other types are reported with different codes and give 0.
    if (IsUnitType(Type(record)) && IsUnitType(be::Get32(record + NVS_REC_CALLING_TYPE))) {
        TRK_NotifyCallInfo(0, 0, block, CallFlags(record), &pair);
        return !TRK_IsCallModeTwo() && !TRK_IsOptionB0Set() ? 1 : 0;
    }
    TRK_NotifyCallInfo(2, 3, block, 0, &pair);
    return 0;
}

void NVS_OfferCallEnded(void) {
    // A pending request is left alone, since it belongs to the next offer and not to the call that
    // has just ended.
    if (g.arb_state != kArbGranted && g.arb_state != kArbPreempted) return;
    CP_ArbiterRelease(&g.client);
    g.arb_state = kArbIdle;
    NVS_ReselectOffer();
}

void NVS_WithdrawOffer(void) {
    // Stops the ringing alone; the arbiter client is kept until NVS_OfferCallEnded.
    API_StopTimer(&g.ring);
    g.ringing = 0;
}

void NVS_OffersStart(void) {
    // A repeated start reuses the buffer. If the allocation fails, capacity is 0 and Append tries
    // again by growing from 0 to 2.
    if (g.list == nullptr) {
        g.list = static_cast<NVS_Offer*>(OS_Malloc(2 * sizeof(NVS_Offer)));
        g.capacity = g.list != nullptr ? 2 : 0;
    }
    g.count = 0;
    g.active = true;
    API_SetCallListReport(CallListReport);
}

void NVS_OffersStop(void) {
    API_SetCallListReport(nullptr);
    g.count = 0;
    if (g.list != nullptr) OS_Free(g.list);
    g.list = nullptr;
    g.capacity = 0;
    // ListJob, AnswerReply and NVS_ReselectOffer check this flag, so a job or reply still under
    // way finds it false and returns.
    g.active = false;
}

void NVS_OfferClientRegister(void) {
    if (g.registered) return;
    CP_ArbiterRegister(&g.client, OnGrant, OnPreempt, OnWait, 0);
    g.registered = true;
}

void NVS_OfferClientUnregister(void) {
    if (g.registered) CP_ArbiterUnregister(&g.client, nullptr);
    g.registered = false;
    g.arb_state = kArbIdle;
    // Without a client the held offer could not be granted, and it would go on blocking
    // NVS_ReselectOffer.
    ClearHeld();
}

uint32_t NVS_OfferCount(void) { return g.count; }
bool NVS_GetOffer(uint32_t index, NVS_Offer* out) {
    if (index >= g.count) return false;
    *out = g.list[index];
    return true;
}
// Copies even when nothing is held; the copy then has bearer 0 and the result is false.
bool NVS_GetHeldOffer(NVS_Offer* out) {
    *out = g.held;
    return Held();
}
uint32_t NVS_OfferArbiterState(void) { return g.arb_state; }

void NVS_OffersResetForTest(void) {
    // Stopped first, because the assignment below forgets the timer handle.
    API_StopTimer(&g.ring);
    if (g.list != nullptr) OS_Free(g.list);
    g = State{nullptr, 0, 0, false, {}, {}, false, kArbIdle, 0, nullptr};
}
}
