// The conventional DMR voice call tracker (see the header).
#include "dmr/voice/dmr_call_track.h"

#include <cstring>

#include "dmr/l2/dmr_l2_session.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_digits.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/voice/dmr_call_setup.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "pers/pers_services.h"
#include "pers/pers_host.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_pbuf.h"

namespace {

// Follows the voice call on the channel as idle, running or in hang time, apart for calls that
// concern this radio and calls of others. Received link controls enter through
// DMR_CallTrkVoiceHandler, DMR_CallTrkOnLc changes the state, and DMR_CallTrkPostEvents then acts
// on the step from old to new state. The voice transmitter reports through DMR_CallTrkTxEvent and
// DMR_CallTrkTxEnded, and the hang timer or a loss of reception leads to DMR_CallTrkEnd. All of
// them share the record g. DMR_CallTrkInit has to run before set-up requests and privacy results
// can reach the tracker.
constexpr uint32_t kAllUnits = 0xFFFFFF;  // the all-call group
constexpr uint16_t kNoChannel = 0xFFFF;
constexpr uint32_t kDirectMode = 3;
// Hang times are configured in steps of 100 ms: a value of 30 gives 3000 ms.
constexpr uint32_t kHangUnitMs = 100;
constexpr uint32_t kEmergencyPriority = 4;
constexpr uint32_t kKindPrivacyHeader = 0;
constexpr uint32_t kKindLcHeader = 1;
constexpr uint32_t kKindTerminator = 2;
constexpr uint32_t kKindEmbeddedLc = 12;
// Not an LC but a report on the reception itself; it is the one kind accepted without a buffer.
constexpr uint32_t kKindReception = 255;
constexpr uint32_t kEventCallActive = 14;
constexpr uint32_t kEventCallState = 15;
constexpr uint32_t kReportFirst = 2;  // the first report of a call addressed to this radio
constexpr uint32_t kReportOther = 0;
// A started talkback goes from pending to used when its transmission begins. The used mark makes
// DMR_CallTrkEnd do its full close even from idle.
constexpr uint8_t kTalkbackPending = 1;
constexpr uint8_t kTalkbackUsed = 2;
constexpr uint32_t kPrepareRecordBytes = 20;

// A group call takes over each new talker other than this radio. A unit call keeps the pair it
// began with, so a reply shows up as the same two addresses swapped.
struct Call {
    uint8_t group;
    uint32_t destination;
    uint32_t talker;
    uint32_t priority;
};

// A planned transmission of this radio that is not a talkback.
struct OwnTx {
    uint32_t group;
    uint32_t destination;  // 0: none
    uint32_t source;
    uint32_t emergency;    // 4 while the services' emergency flag is set
};

struct Hooks {
    DMR_CallRecordHook* call_start;
    DMR_CallRecordHook* call_update;
    DMR_TxStatusHook* tx_status;
    DMR_CallStateHook* call_state;
    DMR_TxRunningHook* tx_running;
};

struct Tracker {
    uint32_t state;
    Call call;
    OwnTx own;
    // The saved state and call mean something only while saved is 1.
    uint32_t saved_state;
    Call saved_call;
    uint8_t saved;
    uint32_t party;  // the talker of a call involving this radio, else 0
    OS_Timer* hang_timer;
    uint8_t hang_running;
    uint32_t hang_ms;
    uint8_t setup_answered;
    uint8_t talkback_mark;
    Hooks hooks;
};

Tracker g{};

const DMR_ChannelConfig* Config() { return DMR_SvcGetConfig(); }

uint32_t OwnAddress() {
    const DMR_ChannelConfig* s = Config();
    return s != nullptr ? s->ownAddress : 0;
}

// Compares the values as flags, so any two nonzero group values count as the same kind.
bool SameKind(uint8_t a, uint8_t b) { return (a != 0) == (b != 0); }

// The priority a call's service options give: emergency 4, both low bits
// 3, bit 1 2, else bit 0.
uint32_t PriorityOf(uint8_t options) {
    // The emergency bit is tested first: 0x81 gives 4, 0x03 gives 3 and 0x02 gives 2.
    if ((options & 0x80) != 0) return kEmergencyPriority;
    if ((options & 0x03) == 0x03) return 3;
    if ((options & 0x02) != 0) return 2;
    return options & 0x01;
}

uint32_t EmergencyValue() { return DMR_SvcIsEmergency() != 0 ? kEmergencyPriority : 0; }

// Each call state has its channel activity.
void SetState(uint32_t state) {
    // DMR_CallTrkInit, DMR_CallTrkStop and DMR_CallTrkClearCall write g.state directly and so
    // leave the channel activity as it was.
    g.state = state;
    switch (state) {
        case DMR_TRK_OURS:
            // Without a configuration the own address reads as 0, the same as no party; the second
            // test keeps that from counting as own talk.
            DMR_SvcSetActivity(DMR_ACT_OWN, DMR_OWNER_VOICE, OwnAddress() == g.party && g.party != 0 ? 1 : 0);
            break;
        case DMR_TRK_OTHERS: DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_VOICE, 0); break;
        case DMR_TRK_HANG_OURS: DMR_SvcSetActivity(DMR_ACT_OWN_CALL, DMR_OWNER_VOICE, 0); break;
        case DMR_TRK_HANG_OTHERS: DMR_SvcSetActivity(DMR_ACT_OTHER_CALL, DMR_OWNER_VOICE, 0); break;
        default: DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_VOICE, 0); break;
    }
}

bool InHang() { return g.state == DMR_TRK_HANG_OURS || g.state == DMR_TRK_HANG_OTHERS; }
bool InOwnCall() { return g.state == DMR_TRK_OURS || g.state == DMR_TRK_HANG_OURS; }

void ClearOwn() { g.own = OwnTx{}; }

// ---- the hang timer: its expiry posts to the "CP task"; the running flag
// makes an expiry that was already posted when the timer was stopped or
// restarted harmless.

void HangExpiredInCp(void*) { DMR_CallTrkOnHangTimer(); }
void HangExpired(void) { OS_PostCall(OS_TASK_CP, HangExpiredInCp); }

// Creates the timer on demand, because DeleteHang may have removed it since the last call.
// Starting again replaces the time: 5 units give 500 ms from now.
void StartHang(uint32_t units) {
    if (g.hang_timer == nullptr) g.hang_timer = OS_TimerCreate(HangExpired);
    g.hang_ms = units * kHangUnitMs;
    g.hang_running = 1;
    OS_TimerStart(g.hang_timer, g.hang_ms);
}

void StopHang() {
    g.hang_running = 0;
    if (g.hang_timer != nullptr) OS_TimerStop(g.hang_timer);
}

void DeleteHang() {
    g.hang_running = 0;
    if (g.hang_timer != nullptr) OS_TimerDelete(&g.hang_timer);
}

// The flag alone is not enough: it stays set between the expiry and its handling in the CP task.
bool HangTimerRunning() { return g.hang_timer != nullptr && g.hang_running != 0 && OS_TimerIsRunning(g.hang_timer); }

// ---- the client's hooks

DMR_CallRecord Record(uint8_t group, uint32_t address, uint32_t priority) {
    // Without a channel record the hook is still called, with channel 0xFFFF.
    const CP_ChannelOperatingRecord* r = DMR_SvcGetChannelRecord();
    return DMR_CallRecord{r != nullptr ? r->channel : kNoChannel, group, address, priority};
}

// The record lives on the stack, so a hook must copy what it wants to keep.
void CallStart(uint8_t group, uint32_t address, uint32_t priority) {
    if (g.hooks.call_start == nullptr) return;
    const DMR_CallRecord rec = Record(group, address, priority);
    g.hooks.call_start(&rec);
}

void CallUpdate(uint8_t group, uint32_t address, uint32_t priority) {
    if (g.hooks.call_update == nullptr) return;
    const DMR_CallRecord rec = Record(group, address, priority);
    g.hooks.call_update(&rec);
}

// The pairs in use are 1,0 for a failed transmission, 0,1 for an ended call, and 0,0 for a plan
// that ran out or a call displaced by another.
void TxStatus(uint8_t failed, uint8_t ended) {
    if (g.hooks.tx_status == nullptr) return;
    const DMR_TxStatus st{failed, ended};
    g.hooks.tx_status(&st);
}

void CallStateChanged() {
    if (g.hooks.call_state != nullptr) g.hooks.call_state();
}

// The call report 0x0C37: only with a channel record, and a report with
// flag 0 never for this radio's own talk.
void Report(bool first, uint32_t source, uint32_t destination, uint8_t group, uint32_t priority) {
    if (DMR_SvcGetChannelRecord() == nullptr) return;
    if (!first && source == OwnAddress()) return;
    // The all-call address is tested before the group flag: 0xFFFFFF gives 3, another group 2 and
    // a unit call 1.
    const uint32_t kind = destination == kAllUnits ? 3 : group != 0 ? 2 : 1;
    DMR_SvcPostCallIndication(first ? kReportFirst : kReportOther, kind, priority == kEmergencyPriority ? 2 : 0,
                              source, destination);
}

// A talkback planned by a test command: u32 destination in bytes 4-7, the
// answered flag at byte 8.
void PrepareInCp(void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    DMR_CallTrkPrepareTalkback(be::Get32(b + 4), b[8]);
}

// The terminator of an all-call heard without its call (the source not one
// of ours): dropped whole, the tracker changes nothing for it.
bool StrayAllCallEnd(uint8_t group, uint32_t source, uint32_t destination, uint32_t kind) {
    return group != 0 && destination == kAllUnits && kind == kKindTerminator && !DMR_CallTrkIsOurs(group, source);
}

// An LC heard from idle: a new call (with a channel record only).
void NewCall(uint8_t end, uint32_t source, uint32_t destination, uint8_t group, uint32_t priority) {
    // Runs with the state already idle, which is where it stays when there is no configuration.
    const DMR_ChannelConfig* s = Config();
    if (s == nullptr) return;
    const bool from_us = DMR_CallTrkIsOurs(group, source);
    const bool to_us = DMR_CallTrkIsOurs(group, destination);
    // The priority is not stored here; the closing step of DMR_CallTrkOnLc does that.
    g.call.group = group;
    g.call.destination = destination;
    g.call.talker = source;
    if (destination == s->digitDestination && DMR_DigitIsWaiting() != 0) DMR_DigitEnd();
    if (from_us) {
        CallStart(group, destination, priority);
        // A call from this radio enters in hang whatever end says, and so draws no active-call
        // event.
        SetState(DMR_TRK_HANG_OURS);
    } else if (to_us) {
        // A call first heard by its terminator goes straight to hang.
        SetState(end != 0 ? DMR_TRK_HANG_OURS : DMR_TRK_OURS);
        // Reached when this radio talks in one of its groups: from_us then compared the source
        // with group addresses and did not match. Own talk gets the start hook instead of the
        // reports.
        if (source == s->ownAddress) {
            CallStart(group, destination, priority);
        } else {
            Report(true, source, destination, group, priority);
            // A group call gets both reports, first the one for a new call and then the one that
            // later talkers get as well.
            if (group != 0) Report(false, source, destination, 1, priority);
        }
    } else {
        SetState(end != 0 ? DMR_TRK_HANG_OTHERS : DMR_TRK_OTHERS);
    }
}

}  // namespace

extern "C" {

// Leaves the hang timer, the client's hooks and a saved call untouched.
void DMR_CallTrkInit(void) {
    g.state = DMR_TRK_IDLE;
    g.call = Call{};
    ClearOwn();
    g.party = 0;
    g.setup_answered = 0;
    g.talkback_mark = 0;
    DMR_CallSetupSetHandler(DMR_CallTrkOnSetupRequest);
    DMR_SetPrivacyNotify(DMR_CallTrkOnPrivacy);
}

// Unlike DMR_CallTrkInit this removes the hang timer. No hook is called and the registered
// callbacks stay in place.
void DMR_CallTrkStop(void) {
    DeleteHang();
    g.state = DMR_TRK_IDLE;
    g.call = Call{};
    ClearOwn();
    g.party = 0;
    g.setup_answered = 0;
    g.talkback_mark = 0;
}

// Words 3, 4 and 6 are not used. The five hooks are replaced together, while a null array keeps
// the old ones.
void DMR_CallTrkSetClientHooks(const uint32_t words[8]) {
    if (words == nullptr) return;
    g.hooks.call_start = OS_U32ToPtr<DMR_CallRecordHook>(words[0]);
    g.hooks.call_update = OS_U32ToPtr<DMR_CallRecordHook>(words[1]);
    g.hooks.tx_status = OS_U32ToPtr<DMR_TxStatusHook>(words[2]);
    g.hooks.call_state = OS_U32ToPtr<DMR_CallStateHook>(words[5]);
    g.hooks.tx_running = OS_U32ToPtr<DMR_TxRunningHook>(words[7]);
}

// Takes over the chain and frees it on both ways out, so the caller must not touch it afterwards.
// A stunned radio tracks nothing.
void DMR_CallTrkVoiceHandler(uint32_t end, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t kind) {
    (void)channel_word;
    if (SIG_IsStunned() || (chain == nullptr && kind != kKindReception)) {
        UTIL_PbufFreeChain(chain);
        return;
    }
    switch (kind) {
        case kKindPrivacyHeader: {
            uint8_t bytes[T3_PRIVACY_HEADER_BYTES] = {};
            T3_DecodedPdu* pdu = nullptr;
            if (UTIL_PbufCopyOut(chain, bytes, sizeof bytes, 0) == sizeof bytes &&
                T3_DecodePrivacyHeader(bytes, &pdu) != 0 && pdu != nullptr) {
                const auto* h = static_cast<const T3_PrivacyHeaderInfo*>(pdu->fields);
                DMR_PrivacyStartRx(static_cast<uint16_t>(h->keyId), h->keyType, h->iv);
                // A header of the other kind, or for an address that is neither party, belongs to
                // a different call, so the tracked one is dropped. The talker is accepted as
                // destination because a reply in a unit call goes to it.
                if ((h->group != 0) != (g.call.group != 0)) {
                    SetState(DMR_TRK_IDLE);
                } else if (h->destination != g.call.destination && h->destination != g.call.talker) {
                    SetState(DMR_TRK_IDLE);
                }
            }
            // Freed outside the test above, so a decode that left a PDU but did not pass every
            // check does not leak it.
            if (pdu != nullptr) T3_FreeDecodedPdu(pdu);
            break;
        }
        case kKindLcHeader:
        case kKindTerminator:
        case kKindEmbeddedLc: {
            uint8_t bytes[T3_LC_BYTES] = {};
            T3_DecodedPdu* pdu = nullptr;
            if (UTIL_PbufCopyOut(chain, bytes, sizeof bytes, 0) == sizeof bytes && T3_DecodePduSet7(bytes, &pdu) &&
                pdu != nullptr) {
                const uint32_t id = pdu->messageId;
                // Other LC messages are decoded and released without touching the call.
                if (id == T3_LC_GROUP_VOICE || id == T3_LC_UNIT_VOICE || id == T3_LC_GROUP_VOICE_FID10 ||
                    id == T3_LC_UNIT_VOICE_FID10) {
                    const T3_LcVoiceFields f = *static_cast<const T3_LcVoiceFields*>(pdu->fields);
                    const uint8_t group = f.flco == 0 ? 1 : 0;
                    // DMR_CallTrkOnLc overwrites g.state, and DMR_CallTrkPostEvents needs the old
                    // value to see whether a call began or ended.
                    const uint32_t prev = g.state;
                    DMR_CallTrkOnLc(end != 0 ? 1 : 0, f.source, f.destination, group, PriorityOf(f.serviceOptions),
                                    kind);
                    DMR_CallTrkPostEvents(prev, g.state, f.destination, group);
                }
            }
            if (pdu != nullptr) T3_FreeDecodedPdu(pdu);
            break;
        }
        case kKindReception:
            if (end == 1) {
                // This report brings no LC, so the tracked call's own data stand in for its
                // terminator. They are copied first because g.call may change on the way.
                const Call c = g.call;
                const uint32_t prev = g.state;
                DMR_CallTrkOnLc(1, c.talker, c.destination, c.group, c.priority, kKindReception);
                DMR_CallTrkPostEvents(prev, g.state, c.destination, c.group);
            }
            break;
        default: break;
    }
    UTIL_PbufFreeChain(chain);
}

// Decides whether an LC continues the tracked call or displaces it. Paths that reach the closing
// step refresh party and priority; a stray all-call terminator returns before it.
void DMR_CallTrkOnLc(uint8_t end, uint32_t source, uint32_t destination, uint8_t group, uint32_t priority,
                     uint32_t kind) {
    const DMR_ChannelConfig* s = Config();
    if (g.state == DMR_TRK_HANG_OURS && end != 0) {
        // the call's end heard again: only the closing step
    } else if (g.state == DMR_TRK_OURS || g.state == DMR_TRK_HANG_OURS) {
        // For a unit call from 100 to 200, 100 to 200 is the same call, 200 to 100 is a reply, and
        // 300 to 200 displaces it. For a group call, another source to the same group is a new
        // talker.
        const bool same = source == g.call.talker && destination == g.call.destination && SameKind(group, g.call.group);
        const bool new_talker = group != 0 && g.call.group != 0 && destination == g.call.destination &&
                                source != g.call.talker;
        const bool reply = group == 0 && g.call.group == 0 && source == g.call.destination &&
                           destination == g.call.talker;
        if (!same && !new_talker && !reply) {
            // The old call is closed before the new one is judged, so the tracker stays idle if
            // the LC turns out to be a stray terminator.
            SetState(DMR_TRK_IDLE);
            TxStatus(0, 0);
            CallStateChanged();
            if (StrayAllCallEnd(group, source, destination, kind)) return;
            NewCall(end, source, destination, group, priority);
        } else {
            if (new_talker) {
                // This radio's own LC neither becomes the talker nor is reported.
                if (source != OwnAddress()) {
                    g.call.talker = source;
                    Report(false, source, destination, group, priority);
                }
            } else if (end == 0 && (reply || g.state == DMR_TRK_HANG_OURS)) {
                // Reports when talk resumes out of hang or the other party replies; repeated LCs
                // of the stored talker in a running call stay silent.
                Report(false, source, destination, group, priority);
            }
            SetState(end != 0 ? DMR_TRK_HANG_OURS : DMR_TRK_OURS);
            if (g.state != DMR_TRK_OURS) CallStateChanged();
        }
    } else if (g.state == DMR_TRK_OTHERS || g.state == DMR_TRK_HANG_OTHERS) {
        // The source is not compared: a call of others goes on with any talker while its kind and
        // destination stay the same.
        if (!SameKind(group, g.call.group) || destination != g.call.destination) {
            SetState(DMR_TRK_IDLE);
            if (StrayAllCallEnd(group, source, destination, kind)) return;
            NewCall(end, source, destination, group, priority);
        } else {
            SetState(end != 0 ? DMR_TRK_HANG_OTHERS : DMR_TRK_OTHERS);
        }
    } else {
        if (s == nullptr || StrayAllCallEnd(group, source, destination, kind)) return;
        NewCall(end, source, destination, group, priority);
    }
    // Closing step.
    g.party = g.state == DMR_TRK_OURS ? g.call.talker : 0;
    g.call.priority = priority;
    // The over has ended, so receive privacy stops here; the next privacy header starts it again
    // with its own key and IV.
    if (g.state == DMR_TRK_HANG_OURS) DMR_PrivacyStop(DMR_PRIV_RX);
}

// Must follow DMR_CallTrkOnLc and be given the state from before it. Starting and ending work is
// tied to the change of state, since LCs repeat during a call.
void DMR_CallTrkPostEvents(uint32_t prev_state, uint32_t new_state, uint32_t destination, uint8_t group) {
    if (new_state == DMR_TRK_OURS) {
        if (prev_state != DMR_TRK_OURS) {
            // Talk has resumed, so the hang time of the previous over must not run on.
            StopHang();
            const bool privacy_on = DMR_GetServiceFlag() != 0 && DMR_GetPrivacySetting() != 0;
            // With privacy on and option 9 off the active event is held back; DMR_CallTrkOnPrivacy
            // posts an event once the privacy result is known.
            if (!(privacy_on && DMR_GetPrivacyOption9() == 0)) {
                PERS_PostEvent(kEventCallActive, 4, destination, group);
            }
        }
        return;
    }
    // Only the step into hang counts. A repeated terminator would otherwise start the hang time
    // over again.
    if ((new_state == DMR_TRK_HANG_OURS || new_state == DMR_TRK_HANG_OTHERS) && prev_state != DMR_TRK_HANG_OURS &&
        prev_state != DMR_TRK_HANG_OTHERS) {
        DMR_CallTrkTxEnded(0);
    }
    // new_state is the state the LC led to; DMR_CallTrkTxEnded may meanwhile have taken g.state on
    // to idle.
    if (PERS_GetAppRecord() != nullptr) PERS_PostEvent(kEventCallState, new_state * 4, destination, group);
}

// Nothing is ours without a configuration. 0xFFFFFF is the all-call only as a group; as a unit
// address it is compared with the own address like any other.
bool DMR_CallTrkIsOurs(uint8_t group, uint32_t address) {
    const DMR_ChannelConfig* s = Config();
    if (s == nullptr) return false;
    if (group == 0) return address == s->ownAddress;
    return address == kAllUnits || address == s->defaultGroup || DMR_SvcInGroupList(address, s);
}

// ---- for the voice transmitter

uint8_t DMR_CallTrkTalkback(uint32_t* destination, uint8_t* group) {
    // Looks for a target in a fixed order: emergency, own call or its hang, then a planned
    // transmission. With none it returns 0 and writes neither output; either pointer may be null.
    uint32_t d = 0;
    uint8_t grp = 0;
    const DMR_ChannelConfig* s = Config();
    if (DMR_SvcIsEmergency() != 0 && s != nullptr) {
        // An emergency always talks to the default group.
        g.own = OwnTx{1, s->defaultGroup, s->ownAddress, kEmergencyPriority};
        d = s->defaultGroup;
        grp = 1;
    } else if (InOwnCall()) {
        // An all-call is not talked back to, not even when a plan exists.
        if (g.call.destination == kAllUnits) return 0;
        if (g.call.group != 0) {
            d = g.call.destination;
            grp = 1;
        } else {
            // In a unit call from 100 to 200, radio 200 answers the talker 100, while radio 100
            // calls its destination 200 again.
            d = g.call.talker == OwnAddress() ? g.call.destination : g.call.talker;
        }
    } else if (g.own.destination != 0) {
        d = g.own.destination;
        grp = g.own.group != 0 ? 1 : 0;
    } else {
        return 0;
    }
    if (destination != nullptr) *destination = d;
    if (group != nullptr) *group = grp;
    return 1;
}

void DMR_CallTrkOwnTxRecord(uint32_t source, uint32_t destination, uint8_t group) {
    // During a call the call itself gives the target, so a record is taken only while idle.
    // DMR_CallTrkTxEvent turns it into the tracked call when the transmission starts.
    if (g.state != DMR_TRK_IDLE || destination == 0) return;
    g.own = OwnTx{group, destination, source, EmergencyValue()};
}

void DMR_CallTrkClearOwnTx(void) { ClearOwn(); }

// Drops the call silently: no hook is called, the channel activity stays, and so do party and the
// talkback mark.
void DMR_CallTrkClearCall(void) {
    g.state = DMR_TRK_IDLE;
    g.call = Call{};
    ClearOwn();
    DeleteHang();
}

// Type 0 is a transmission that started; another type reports a failure if flag is set. In both
// cases the plan is used up.
void DMR_CallTrkTxEvent(uint32_t type, uint8_t flag) {
    if (type == 0) {
        StopHang();
        if (InOwnCall()) {
            // When this radio answers a unit call that the other side began, the hook gets the
            // talker's address, the one being answered; otherwise it gets the call's destination.
            const bool to_destination = g.call.group != 0 || DMR_SvcGetChannelRecord() == nullptr ||
                                        g.call.talker == OwnAddress();
            CallUpdate(g.call.group, to_destination ? g.call.destination : g.call.talker, g.call.priority);
        } else {
            // Without a plan the call record keeps its present contents, and the hook below is
            // given those.
            if (g.own.destination != 0) {
                g.call.group = g.own.group != 0 ? 1 : 0;
                g.call.destination = g.own.destination;
                g.call.talker = g.own.source;
                g.call.priority = g.own.emergency;
            }
            SetState(DMR_TRK_OURS);
            CallStart(g.call.group, g.call.destination, g.call.priority);
        }
        if (g.talkback_mark == kTalkbackPending) g.talkback_mark = kTalkbackUsed;
    } else if (flag != 0) {
        TxStatus(1, 0);
    }
    ClearOwn();
}

void DMR_CallTrkTxEnded(uint8_t force) {
    const DMR_ChannelConfig* s = Config();
    if (g.state == DMR_TRK_IDLE || s == nullptr) return;
    // Without force this acts in direct mode only; DMR_CallTrkTxEndedIfIdle forces it in the other
    // modes too.
    if (s->channelMode != kDirectMode && force == 0) return;
    // An all-call gets no hang time and ends at once.
    if (g.call.destination != kAllUnits && DMR_L2IsDirectOrState2()) {
        SetState(InOwnCall() ? DMR_TRK_HANG_OURS : DMR_TRK_HANG_OTHERS);
        // A forced end lets a hang that is already running finish its time. Otherwise the time
        // starts anew, from callOption2 for a group and callOption1 for a unit call; a value of 40
        // gives 4000 ms.
        if (!(HangTimerRunning() && force != 0)) StartHang(g.call.group != 0 ? s->callOption2 : s->callOption1);
    } else {
        DMR_CallTrkEnd(1);
    }
}

void DMR_CallTrkTxEndedIfIdle(void) {
    // While the transmitter is busy the over is still going out and must not be put into hang.
    if (DMR_VoiceTxIsBusy() == 0) DMR_CallTrkTxEnded(1);
}

uint32_t DMR_CallTrkGetTalker(void) { return g.call.talker; }
uint8_t DMR_CallTrkGetGroup(void) { return g.call.group; }
uint32_t DMR_CallTrkGetDestination(void) { return g.call.destination; }
uint32_t DMR_CallTrkGetParty(void) { return g.party; }
uint8_t DMR_CallTrkSetupAnswered(void) { return g.setup_answered; }
// Hang time does not count as being in a call here, nor does a call of others.
uint8_t DMR_CallTrkInCall(void) { return g.state == DMR_TRK_OURS ? 1 : 0; }
uint8_t DMR_CallTrkInHang(void) { return g.state == DMR_TRK_HANG_OURS ? 1 : 0; }
uint32_t DMR_CallTrkGetState(void) { return g.state; }

void DMR_CallTrkCallTxRunningHook(void) {
    if (g.hooks.tx_running != nullptr) g.hooks.tx_running();
}

void DMR_CallTrkStopHangInCall(void) {
    // While idle the timer belongs to a planned talkback and has to keep running.
    if (g.state != DMR_TRK_IDLE) StopHang();
}

void DMR_CallTrkDeleteHangUnlessSaved(void) {
    // DMR_CallTrkSaveRestore does not save the hang timer with the call, so the timer is kept
    // while a call is set aside.
    if (g.saved == 0) DeleteHang();
}

// ---- talkback requests

void DMR_CallTrkPrepareTalkback(uint32_t destination, uint8_t answered) {
    const DMR_ChannelConfig* s = Config();
    if (s == nullptr) return;
    if (destination == 0) {
        ClearOwn();
        // While idle the hang timer runs only for a planned talkback: the
        // plan dropped, its time stops too (left running, its expiry would
        // end a later plan or transmission record instead).
        if (g.state == DMR_TRK_IDLE) StopHang();
        return;
    }
    // A call in progress already gives the talkback its target, so no plan is taken.
    if (g.state != DMR_TRK_IDLE) return;
    g.own = OwnTx{0, destination, s->ownAddress, EmergencyValue()};
    // The plan is a unit call and lasts only this long; DMR_CallTrkOnHangTimer drops it when the
    // time is up.
    StartHang(s->callOption1);
    g.setup_answered = answered;
}

// The record must have 20 readable bytes. They are copied, so the caller may reuse it at once.
void DMR_CallTrkPostPrepare(const uint8_t* record) {
    if (record == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_CP, PrepareInCp, kPrepareRecordBytes);
    std::memcpy(p, record, kPrepareRecordBytes);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_CallTrkStartTalkback(uint32_t destination) {
    DMR_CallTrkPrepareTalkback(destination, 0);
    g.talkback_mark = kTalkbackPending;
}

// Zero saves and any other value restores. There is one place to save to: a second save replaces
// the first, and each save can be restored once. The planned transmission is not part of it.
void DMR_CallTrkSaveRestore(uint32_t restore) {
    if (restore == 0) {
        g.saved_state = g.state;
        g.saved_call = g.call;
        g.saved = 1;
        return;
    }
    if (g.saved == 0) return;
    g.saved = 0;
    g.call = g.saved_call;
    // Goes through SetState so that the channel activity matches the restored call again.
    SetState(g.saved_state);
}

void DMR_CallTrkEnd(uint8_t notify) {
    // Has to come before the state changes, as receive privacy is stopped here only for a call
    // still running.
    if (g.state == DMR_TRK_OURS) DMR_PrivacyStop(DMR_PRIV_RX);
    // With nothing to close, or while the transmitter prepares, only the timer goes and the state
    // and marks stay as they are. Here notify decides whether the client hears of it; the full
    // close below reports in any case.
    if ((g.state == DMR_TRK_IDLE && g.talkback_mark != kTalkbackUsed) || DMR_VoiceTxIsPreparing() != 0) {
        DeleteHang();
        if (notify != 0) TxStatus(0, 1);
        return;
    }
    SetState(DMR_TRK_IDLE);
    g.talkback_mark = 0;
    g.setup_answered = 0;
    DeleteHang();
    TxStatus(0, 1);
}

void DMR_CallTrkEndNotify(void) { DMR_CallTrkEnd(1); }

void DMR_CallTrkOnHangTimer(void) {
    if (g.hang_running == 0 || g.hang_timer == nullptr || !OS_TimerIsValid(g.hang_timer)) return;
    g.hang_running = 0;
    // A hang without a plan simply ends the call. A plan that ran out is first reported with 0,0.
    // Idle without a plan needs nothing.
    if (InHang() && g.own.destination == 0) {
        ClearOwn();
        DMR_CallTrkEnd(0);
    } else if (g.own.destination != 0) {
        TxStatus(0, 0);
        ClearOwn();
        DMR_CallTrkEnd(0);
    }
}

void DMR_CallTrkOnPrivacy(uint32_t direction, uint32_t accepted, uint32_t z1, uint32_t z2, uint32_t z3,
                          uint32_t z4) {
    (void)z1;
    (void)z2;
    (void)z3;
    (void)z4;
    if (g.state == DMR_TRK_OURS) {
        // Direction 1 with accepted 0 is the one failing pair: it gets the state event here and
        // key_ok 0 below, while other results get the active event.
        if (direction == 1 && accepted == 0) {
            PERS_PostEvent(kEventCallState, g.state * 4, g.call.destination, g.call.group);
        } else {
            PERS_PostEvent(kEventCallActive, 4, g.call.destination, g.call.group);
        }
    }
    if (direction == 0) DMR_AnnounceClearCall(0);
    const uint8_t on = DMR_GetServiceFlag() != 0 && DMR_GetPrivacySetting() != 0 ? 1 : 0;
    const uint8_t key_ok = direction == 1 && accepted == 0 ? 0 : 1;
    DMR_PostPrivacyState(on, DMR_PrivacyKeyMissing(), key_ok, 0);
}

void DMR_CallTrkOnSetupRequest(uint32_t event, uint32_t requester, uint32_t priority) {
    (void)requester;
    (void)priority;
    // An accepted incoming request voids the answered mark left by an earlier talkback.
    if (event == DMR_SETUP_EV_INCOMING) g.setup_answered = 0;
}

// ---- the session's queries

uint32_t DMR_CallTrkLevel(int16_t level) { return static_cast<uint32_t>(static_cast<int32_t>(level)); }

uint32_t DMR_CallTrkOnLost(void) {
    // A call still running when the reception is lost ends here; a hang
    // keeps running (the next call may continue it).
    if (g.state == DMR_TRK_OURS || g.state == DMR_TRK_OTHERS) DMR_CallTrkEnd(0);
    return 0;
}

// ---- tests

void DMR_CallTrkGetStateForTest(DMR_CallTrkStateForTest* out) {
    out->state = g.state;
    out->group = g.call.group;
    out->destination = g.call.destination;
    out->talker = g.call.talker;
    out->priority = g.call.priority;
    out->own_group = g.own.group;
    out->own_destination = g.own.destination;
    out->own_source = g.own.source;
    out->own_emergency = g.own.emergency;
    out->party = g.party;
    out->hang_running = HangTimerRunning() ? 1 : 0;
    // Given as 0 unless the timer really runs, although g.hang_ms keeps its last value.
    out->hang_ms = out->hang_running != 0 ? g.hang_ms : 0;
    out->setup_answered = g.setup_answered;
    out->talkback_mark = g.talkback_mark;
    out->saved = g.saved;
}

// Tests: the timer is forgotten, not deleted (it may belong to an earlier
// run of the timer service); the client's hooks go too.
void DMR_CallTrkResetForTest(void) { g = Tracker{}; }
}
