// The network voice call machine (see the header).
#include "api/nvs_call.h"

#include <cstring>

#include "api/api_bearers.h"
#include "api/api_peer_voice.h"
#include "api/nvs_control.h"
#include "api/nvs_lists.h"
#include "api/nvs_offers.h"
#include "api/nvs_queue.h"
#include "api/nvs_select.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/cp_shared_output.h"
#include "mmi/uimmi_pers_post.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_trace.h"

namespace {

// Runs one network voice call as a state machine held in g. Application requests, peer reports and
// time-outs become queued jobs, which test the state, the bearer or the call ID before they act.
// State changes go through NVS_EnterCallState: exit actions, entry actions, then the phase trace.
// A state that waits for an answer owns the queue under a job number, and DispatchReport submits
// the answer under that number. If none comes, OnOwnerTimeout builds the missing report from
// g.record, so both cases share the same jobs.
constexpr uint32_t kRec = NVS_CALL_RECORD_BYTES;
// Stands for no event, no new state and no new end reason, because 0 is a real value for all
// three.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Call kinds.
constexpr uint32_t kKindNone = 0;
constexpr uint32_t kKindOutgoing = 1;
constexpr uint32_t kKindIncoming = 2;

// Call phases (the trunking vocabulary of the state trace).
constexpr uint16_t kPhaseInactive = 0;
constexpr uint16_t kPhaseOutgoing = 1;
constexpr uint16_t kPhasePayload = 3;
constexpr uint16_t kPhaseStopped = 5;

// These limits say how long a wait may own the queue before OnOwnerTimeout steps in.
constexpr uint32_t kDialWaitMs = 3000;
constexpr uint32_t kTalkWaitMs = 2000;
constexpr uint32_t kLeaveWaitMs = 2000;
constexpr uint32_t kReleaseWaitMs = 2000;
constexpr uint32_t kPermissionWaitMs = 4500;

// A report job's data: u32 bearer, the 132-byte record, u32 end reason
// (kNone: keep the stored one).
constexpr uint32_t kReportBytes = 4 + kRec + 4;

struct State {
    uint32_t state;
    uint16_t phase;
    uint16_t phase_arg;
    // A call ID of 0 in a running call means that the peer has not numbered it yet.
    uint8_t record[kRec];
    uint32_t bearer;
    uint32_t kind;
    // Picks the closing events in EndEvents. 0 says they have been told already; 1 is the resting
    // value.
    uint32_t end_reason;
    // The state a refused talk request returns to: connected or listening.
    uint32_t saved_state;
    // Sent along with the membership answer; ClearCall leaves it alone.
    uint32_t answer_value;
    OS_Timer* hang;
};
// The values go by position, so a new field in State has to be added here and in
// NVS_CallResetForTest.
State g{0, kPhaseInactive, 0, {}, NVS_BEARER_NONE, kKindNone, 1, 0, 0, nullptr};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }

uint32_t CallId(const uint8_t* r) { return be::Get32(r + NVS_REC_CALL_ID); }
uint32_t Code(const uint8_t* r) { return be::Get32(r + NVS_REC_CODE); }
uint32_t CalledType(const uint8_t* r) { return be::Get32(r + NVS_REC_CALLED_TYPE); }
// 2 and 7 are the types NVS_MakeIdentity gives to a single unit under DMR and MPT.
bool IsUnitType(uint32_t t) { return t == 2 || t == 7; }

// The records carry bare ids, so the format is borrowed from the radio's own address.
TRK_PackedAddress OwnPair(uint32_t value) { return TRK_PackedAddress{TRK_GetOwnAddress().format, value}; }
TRK_PackedAddress OwnAddress() { return TRK_GetOwnAddress(); }

bool IsDmr() {
    const uint8_t kind = DB_GetSelectionKind();
    return kind == 0 || kind == 2;
}
bool IsMpt() { return DB_GetSelectionKind() == 1; }

const NVS_Config& Cfg() { return *NVS_GetConfig(); }

void ClearCall() {
    // With bearer and kind reset, a late report for the old call no longer passes the checks in
    // the jobs.
    g.bearer = NVS_BEARER_NONE;
    std::memset(g.record, 0, sizeof g.record);
    g.kind = kKindNone;
    g.end_reason = 1;
}

void NoAudio(uint32_t) {}

// ---- jobs and time-outs

void DispatchReport(uint32_t bearer, const uint8_t* record);
void OnOwnerTimeout(uint32_t job_id);

void Own(uint32_t job, uint32_t ms) { NVS_OwnQueue(job, ms, OnOwnerTimeout); }

void HangExpired(void*) {
    // The posted call can arrive after the set-up state was left, so the state is tested again
    // before a release is queued.
    if (g.state == NVS_CALL_SET_UP) NVS_SubmitRelease(1);
}
void HangTimer(uint32_t*) { OS_PostCall(OS_TASK_PERS, HangExpired); }

void TalkConfirmed() {
    // A confirmation that comes after the turn was stopped or refused must not start talking.
    if (g.state == NVS_CALL_TALK_GRANTED) NVS_EnterCallState(NVS_CALL_TALKING);
}

// ---- state entry

uint16_t PhaseOf(uint32_t state, uint16_t current) {
    // States not listed keep the current phase. A call that goes through dialling, set up,
    // connected, listening, releasing and idle shows the phases 1, 1, 3, 3, 3 and 0.
    switch (state) {
        case NVS_CALL_STOPPED: return kPhaseStopped;
        case NVS_CALL_IDLE: return kPhaseInactive;
        case NVS_CALL_DIALLING: return kPhaseOutgoing;
        case NVS_CALL_CONNECTED: return kPhasePayload;
        default: return current;
    }
}

void SendTalkRelease() { API_PostTalkIntent(g.bearer, CallId(g.record), true); }

// Exit actions; false when the entry actions are to be skipped.
bool ExitState(uint32_t old_state, uint32_t new_state) {
    // Entering the same state again skips the exit actions but still lets the entry actions run.
    if (old_state == new_state) return true;
    if (old_state == NVS_CALL_SET_UP) API_StopTimer(&g.hang);
    if (old_state == NVS_CALL_LISTENING) {
        CP_ReleaseAudioOutput(NoAudio);
        const TRK_PackedAddress own = OwnAddress();
        TRK_NotifyTextMessage(nullptr, 0, &own, 0, 30);
        TRK_NotifyModeRequest8(1);
    }
    if (old_state == NVS_CALL_TALKING) CP_PostVoiceAudioOn();  // indication 0x1CC6, flag 1
    // Going from granted to talking stays inside one talk turn, so the turn is given back when the
    // new state is neither of the two.
    const bool talk_turn = old_state == NVS_CALL_TALK_GRANTED || old_state == NVS_CALL_TALKING;
    const bool still_turn = new_state == NVS_CALL_TALK_GRANTED || new_state == NVS_CALL_TALKING;
    if (talk_turn && !still_turn) {
        SendTalkRelease();
        if (new_state == NVS_CALL_TALK_STOPPING) {
            Own(NVS_JOB_LEAVE_WAIT, kLeaveWaitMs);
            // The wait has just been started, and the entry actions would start it a second time.
            return false;
        }
        if (g.record[NVS_REC_IMMEDIATE] == 0) TRK_NotifyCallProgress(11);
    }
    return true;
}

// Entry actions; true when the talking state follows at once.
bool EntryActions(uint32_t state) {
    switch (state) {
        case NVS_CALL_STOPPED: ClearCall(); break;
        case NVS_CALL_IDLE:
            ClearCall();
            NVS_OfferCallEnded();
            break;
        case NVS_CALL_DIALLING:
            TRK_NotifyServiceEvent(1);
            Own(NVS_JOB_CALL_ANSWER_WAIT, kDialWaitMs);
            break;
        case NVS_CALL_SET_UP:
            // Multiplied in 32 bits: a hang_time_s of 30 gives 30000 ms.
            API_RestartTimer(&g.hang, HangTimer, 0, uint32_t{Cfg().hang_time_s} * 1000u);
            break;
        case NVS_CALL_OFFERED: TRK_NotifyServiceEvent(0); break;
        case NVS_CALL_TALK_GRANTED:
            // With talk_confirm set, talking waits for the posted TalkConfirmed; a call marked
            // immediate skips that wait. Returning true makes NVS_EnterCallState go on to talking
            // by itself.
            if (Cfg().talk_confirm != 0 && g.record[NVS_REC_IMMEDIATE] == 0) {
                UIMMI_PostToPersCallback(TalkConfirmed);
            } else {
                return true;
            }
            break;
        case NVS_CALL_TALK_REQUESTED:
            // The wait is in place before the request goes out, so an early answer already finds
            // it.
            Own(NVS_JOB_TALK_RELEASE_WAIT, kTalkWaitMs);
            API_PostTalkIntent(g.bearer, CallId(g.record), false);
            break;
        case NVS_CALL_TALK_STOPPING: Own(NVS_JOB_LEAVE_WAIT, kLeaveWaitMs); break;
        case NVS_CALL_TALKING: CP_PostVoiceAudioOff(); break;  // indication 0x1CC6, flag 0
        case NVS_CALL_RELEASING:
            API_PostLeaveCall(g.bearer, CallId(g.record));
            Own(NVS_JOB_RELEASE_WAIT, kReleaseWaitMs);
            break;
        default: break;
    }
    return false;
}

void AfterEntry(uint32_t state) {
    NVS_OnTalkPhase(state, g.bearer);
    // Stored last, so the exit and entry actions still find the old state in g.state.
    g.state = state;
    const uint16_t phase = PhaseOf(state, g.phase);
    // A change inside one phase, such as connected to listening and back, is neither announced nor
    // traced.
    if (phase == g.phase) return;
    const uint16_t old = g.phase;
    g.phase = phase;
    g.phase_arg = old;
    if (phase == kPhasePayload) {
        const uint32_t other = g.kind == kKindOutgoing ? be::Get32(g.record + NVS_REC_CALLING_ID)
                                                       : be::Get32(g.record + NVS_REC_CALLED_ID);
        if (other != 0) {
            const TRK_PackedAddress pair = OwnPair(other);
            TRK_NotifyCallerAddress(&pair, 0, 0);
        }
    }
    TRK_TraceCallState(phase, old);
}

// ---- job data

void SubmitReport(uint32_t job, NVS_JobFunction* fn, uint32_t bearer, const uint8_t* record, uint32_t reason) {
    // 140 bytes: the bearer at 0, the record at 4 and the end reason at 136, as TakeReport reads
    // them.
    uint8_t data[kReportBytes];
    be::Put32(data, bearer);
    std::memcpy(data + 4, record, kRec);
    be::Put32(data + 4 + kRec, reason);
    NVS_SubmitJob(job, fn, data, sizeof data);
}

bool TakeReport(const void* data, uint32_t error, uint32_t* bearer, const uint8_t** record) {
    if (data == nullptr) {
        Report(error);
        return false;
    }
    // The record handed out points into data, so it is valid no longer than the job's data.
    const auto* d = static_cast<const uint8_t*>(data);
    *bearer = be::Get32(d);
    *record = d + 4;
    const uint32_t reason = be::Get32(d + 4 + kRec);
    if (reason != kNone) g.end_reason = reason;
    return true;
}

// ---- call setup (codes 2..8)

void SetupOutgoing(uint32_t bearer, const uint8_t* r) {
    // The code first picks the state the call must be in, the events and the next state; they take
    // effect at the end if the state fits. Code 5 with a nonzero state byte while dialling stores
    // the call ID, tells events 4 and 7 and goes straight to connected, without passing through
    // set up.
    const uint32_t code = Code(r);
    const uint32_t id = CallId(r);
    uint32_t expected = NVS_CALL_SET_UP;
    uint32_t result = kNone;
    uint32_t events[2] = {kNone, kNone};
    if (code >= 6 && code <= 8) {
        // Codes 6 to 8 for another call are dropped. For this one, expected keeps its first value,
        // so they act in the set-up state alone.
        if (id != CallId(g.record)) return;
        result = NVS_CALL_IDLE;
        events[0] = code == 8 ? 9 : 11;
    } else {
        // The first report while dialling gives the call its ID; an ID already stored is reported
        // and replaced. In other states a different ID belongs to a call that is not run here, and
        // that call is left.
        if (g.state == NVS_CALL_DIALLING) {
            if (CallId(g.record) != 0) Report(NVS_ERR_SECOND_CALL_ID, CallId(g.record), id);
            be::Put32(g.record + NVS_REC_CALL_ID, id);
            expected = NVS_CALL_DIALLING;
            result = NVS_CALL_SET_UP;
        } else if (id != CallId(g.record)) {
            API_PostLeaveCall(bearer, id);
            return;
        }
        const uint32_t type = CalledType(g.record);
        if (code == 2) events[0] = 2;
        if (code == 4) {
            // The listed group types give no event 3. Unit types 2 and 7 give it if the network
            // field is set, and the remaining types, such as 0 or 11, give it regardless.
            const bool group_like = type == 1 || type == 3 || type == 4 || type == 5 || type == 6 || type == 8 ||
                                    type == 9;
            if (!group_like && (!IsUnitType(type) || TRK_IsNetField94988Set() != 0)) events[0] = 3;
        }
        if (code == 5) {
            result = NVS_CALL_CONNECTED;
            events[0] = 4;
            if (r[NVS_REC_STATE] != 0) {
                events[1] = 7;
            } else {
                // With a zero state byte the call is presented before it is connected.
                // NVS_PresentCall has to leave the state at offered, or the test below ends the
                // job without events.
                g.record[NVS_REC_FLAG] = 1;
                NVS_PresentCall(bearer, g.record, 1);
                expected = NVS_CALL_OFFERED;
            }
        }
    }
    if (g.state != expected) return;
    for (uint32_t e : events) {
        if (e != kNone) TRK_NotifyServiceEvent(e);
    }
    if (result != kNone) NVS_EnterCallState(result);
}

void SetupJob(void* data, uint32_t) {
    uint32_t bearer = 0;
    const uint8_t* r = nullptr;
    if (!TakeReport(data, NVS_ERR_NO_REPORT_DATA, &bearer, &r)) return;
    if (bearer != g.bearer) return;
    const uint32_t id = CallId(r);
    switch (g.kind) {
        case kKindOutgoing: SetupOutgoing(bearer, r); break;
        case kKindIncoming:
            // An offered call is answered from here when the peer reports code 5 or the record is
            // marked immediate; the ID must match, so a report for another call cannot answer it.
            if (g.state == NVS_CALL_OFFERED && id == CallId(g.record) && r[NVS_REC_STATE] == 0 &&
                (Code(r) == 5 || r[NVS_REC_IMMEDIATE] != 0)) {
                NVS_AnswerOffer(0);
            }
            break;
        default:
            if (id != 0) API_PostLeaveCall(bearer, id);
            break;
    }
}

// ---- answer reports (codes 9..11)

void AnswerJob(void* data, uint32_t) {
    uint32_t bearer = 0;
    const uint8_t* r = nullptr;
    if (!TakeReport(data, NVS_ERR_NO_REPORT_DATA, &bearer, &r)) return;
    const uint32_t code = Code(r);
    if (code == 9) {
        // An answer confirmed under another call ID is left again, and the stored call goes on
        // waiting.
        if (CallId(r) != CallId(g.record)) {
            API_PostLeaveCall(bearer, CallId(r));
            return;
        }
        if (g.state != NVS_CALL_ANSWERING) return;
        NVS_EnterCallState(NVS_CALL_CONNECTED);
        TRK_NotifyServiceEvent(4);
        if (IsUnitType(CalledType(g.record)) && TRK_IsNetField94988Set() != 0) TRK_NotifyServiceEvent(7);
        return;
    }
    if (code == 10 || code == 11) {
        // OnOwnerTimeout produces these codes too, when 4500 ms pass without a result. Each code
        // must fit its own state, so a late one changes nothing.
        if (code == 10 && g.state == NVS_CALL_DECLINING) {
            g.end_reason = 3;
        } else if (code == 11 && g.state == NVS_CALL_ANSWERING) {
            g.end_reason = 7;
        } else {
            return;
        }
        TRK_NotifyServiceEvent(14);
        const TRK_PackedAddress own = OwnAddress();
        TRK_NotifyAddressEvent(&own, 5);
        NVS_EnterCallState(NVS_CALL_IDLE);
        return;
    }
    Report(NVS_ERR_ANSWER_CODE, code);
}

// ---- talk reports (codes 16..18)

void BackToSaved() {
    // A request still waiting is refused with mode request 2; a granted or running turn is given
    // back by ExitState instead.
    if (g.state == NVS_CALL_TALK_REQUESTED) TRK_NotifyModeRequest(2);
    NVS_EnterCallState(g.saved_state);
}

void TalkReportJob(void* data, uint32_t) {
    uint32_t bearer = 0;
    const uint8_t* r = nullptr;
    if (!TakeReport(data, NVS_ERR_NO_REPORT_DATA, &bearer, &r)) return;
    if (bearer != g.bearer || g.kind == kKindNone) return;
    switch (Code(r)) {
        case 16:
            // A grant is taken when a request is waiting. In granted or talking it is a repeat and
            // is ignored; in the other states the turn is handed back at once.
            if (g.state == NVS_CALL_TALK_REQUESTED) {
                NVS_EnterCallState(NVS_CALL_TALK_GRANTED);
            } else if (g.state != NVS_CALL_TALK_GRANTED && g.state != NVS_CALL_TALKING) {
                API_PostTalkIntent(bearer, CallId(g.record), true);
            }
            return;
        case 17:
            // Code 17 also stands for a request that got no answer within 2000 ms.
            if (g.state == NVS_CALL_TALK_GRANTED || g.state == NVS_CALL_TALK_REQUESTED ||
                g.state == NVS_CALL_TALKING) {
                BackToSaved();
            }
            return;
        case 18:
            if (g.state == NVS_CALL_TALK_STOPPING) NVS_EnterCallState(NVS_CALL_CONNECTED);
            return;
        default: Report(NVS_ERR_TALK_CODE, Code(r)); return;
    }
}

// ---- talker text (codes 19, 20)

void TalkerJob(void* data, uint32_t) {
    uint32_t bearer = 0;
    const uint8_t* r = nullptr;
    if (!TakeReport(data, NVS_ERR_NO_REPORT_DATA, &bearer, &r)) return;
    if (bearer != g.bearer || g.kind == kKindNone || CallId(r) != CallId(g.record)) return;
    const uint32_t code = Code(r);
    if (code == 20) {
        // Leaving the listening state releases the audio output and clears the talker text through
        // ExitState.
        if (g.state == NVS_CALL_LISTENING) NVS_EnterCallState(NVS_CALL_CONNECTED);
        return;
    }
    if (code != 19) {
        Report(NVS_ERR_TALKER_CODE, code);
        return;
    }
    const uint32_t calling_type = be::Get32(r + NVS_REC_CALLING_TYPE);
    const uint32_t calling_id = be::Get32(r + NVS_REC_CALLING_ID);
    const bool unit = IsUnitType(calling_type);
    if (unit && calling_id == TRK_GetOwnAddress().value) return;  // the radio's own talk turn
    switch (g.state) {
        case NVS_CALL_STOPPED:
        case NVS_CALL_IDLE: return;
        case NVS_CALL_DIALLING:
        case NVS_CALL_ANSWERING:
        case NVS_CALL_DECLINING:
        case NVS_CALL_TALK_REQUESTED:
        case NVS_CALL_TALK_STOPPING:
        case NVS_CALL_RELEASING: Report(NVS_ERR_TALKER_STATE, g.state); return;
        case NVS_CALL_SET_UP:
            // Speech has come before the report that connects the call, so event 4, which
            // SetupOutgoing tells with code 5, is told here.
            Report(NVS_ERR_TALKER_UNANNOUNCED, g.state);
            TRK_NotifyServiceEvent(4);
            break;
        default: break;
    }
    TRK_NotifyModeRequest8(0);
    // Requested before the state is entered. When one talker follows another the state stays at
    // listening and no exit actions run, so the new request is not released again.
    CP_RequestAudioOutput(2, NoAudio);
    const uint8_t* text = r + NVS_REC_TEXT;
    // The field's size bounds the count, so a text that fills it without a terminator is not read
    // past its end.
    uint32_t length = 0;
    while (length < NVS_REC_TEXT_BYTES && text[length] != 0) ++length;
    if (unit) {
        // Emergency, broadcast and priority 3 together give 0x2000 + 0x140 + 3 = 0x2143. A caller
        // that is not a unit gets no flags.
        uint16_t flags = 0;
        if (r[NVS_REC_EMERGENCY] != 0) flags |= 0x2000;
        if (r[NVS_REC_BROADCAST] != 0) flags |= 0x140;
        flags = static_cast<uint16_t>(flags + (r[NVS_REC_PRIORITY] & 3u));
        const TRK_PackedAddress pair = OwnPair(calling_id);
        TRK_NotifyTextMessage(text, length, &pair, flags, 4);
    } else {
        const TRK_PackedAddress pair = OwnPair(calling_id);
        TRK_NotifyTextMessage(text, length, &pair, 0, 30);
    }
    NVS_EnterCallState(NVS_CALL_LISTENING);
}

// ---- ending reports (codes 1, 12..15, 21, 22)

// The address event and service event a final report tells, by end reason.
void EndEvents(uint32_t reason, uint32_t* address_event, uint32_t* service_event) {
    // Reason 0 tells nothing, because EndingJob told the events when it began the release.
    // NVS_CallAbort sets 2, which gives address event 1 and service event 14; reason 1 takes the
    // default, 5 and 10.
    switch (reason) {
        case 0: *address_event = kNone; *service_event = kNone; return;
        case 2: *address_event = 1; *service_event = 14; return;
        case 3: *address_event = 5; *service_event = 14; return;
        case 4: *address_event = 5; *service_event = 15; return;
        case 5: *address_event = 3; *service_event = 14; return;
        case 6: *address_event = 2; *service_event = 14; return;
        default: *address_event = 5; *service_event = 10; return;
    }
}

void FinishToIdle(uint32_t address_event, uint32_t service_event) {
    switch (g.state) {
        // The call has already ended, so a further report must not tell its events again.
        case NVS_CALL_STOPPED:
        case NVS_CALL_IDLE: return;
        case NVS_CALL_OFFERED: NVS_WithdrawOffer(); break;
        case NVS_CALL_LISTENING: TRK_NotifyModeRequest8(1); break;
        case NVS_CALL_TALK_REQUESTED:
        case NVS_CALL_TALK_STOPPING: Report(NVS_ERR_ENDING_STATE, g.state); break;
        default: break;
    }
    if (address_event != kNone) {
        const TRK_PackedAddress own = OwnAddress();
        TRK_NotifyAddressEvent(&own, address_event);
    }
    if (service_event != kNone) TRK_NotifyServiceEvent(service_event);
    NVS_EnterCallState(NVS_CALL_IDLE);
}

void EndingJob(void* data, uint32_t) {
    uint32_t bearer = 0;
    const uint8_t* r = nullptr;
    if (!TakeReport(data, NVS_ERR_NO_REPORT_DATA, &bearer, &r)) return;
    const uint32_t own_id = CallId(g.record);
    // As long as no ID is stored, a report with any ID is accepted, so a dial can end before the
    // peer numbers the call.
    if (bearer != g.bearer || g.kind == kKindNone || (own_id != 0 && CallId(r) != own_id)) return;
    const uint32_t code = Code(r);
    switch (code) {
        case 1:
        case 12:
        case 13:
        case 14:
        case 15: {
            const uint32_t event = (code == 13 || code == 14) ? 22 : 8;
            // A numbered call has to be left at the peer, so it passes through releasing and code
            // 22 finishes it. For code 13, events 6 and 22 go out here, and the reason 0 keeps
            // code 22 from telling any more. A call without an ID has nothing to leave and goes to
            // idle at once.
            if (own_id != 0 && g.state != NVS_CALL_RELEASING) {
                const TRK_PackedAddress own = OwnAddress();
                TRK_NotifyAddressEvent(&own, 6);
                TRK_NotifyServiceEvent(event);
                NVS_EnterCallState(NVS_CALL_RELEASING);
                g.end_reason = 0;
            } else {
                FinishToIdle(6, event);
            }
            return;
        }
        case 22:
            if (g.state != NVS_CALL_RELEASING) return;  // the machine stays
            [[fallthrough]];
        case 21: {
            uint32_t address_event = kNone, service_event = kNone;
            EndEvents(g.end_reason, &address_event, &service_event);
            FinishToIdle(address_event, service_event);
            return;
        }
        default: Report(NVS_ERR_ENDING_CODE, code); return;
    }
}

// ---- release (job 2) and talk (job 5) and dial (job 1)

void ReleaseJob(void* data, uint32_t) {
    if (data == nullptr) {
        Report(NVS_ERR_NO_RELEASE_DATA);
        return;
    }
    NVS_ReleaseCall(be::Get32(static_cast<const uint8_t*>(data)));
}

void TalkJob(void* data, uint32_t) {
    if (data == nullptr) {
        Report(NVS_ERR_NO_TALK_DATA);
        return;
    }
    NVS_TalkRequest(be::Get32(static_cast<const uint8_t*>(data)));
}

void DialJob(void* data, uint32_t) {
    if (data == nullptr) {
        Report(NVS_ERR_NO_DIAL_DATA);
        return;
    }
    NVS_DialCall(static_cast<const uint8_t*>(data));
}

void SubmitWord(uint32_t job, NVS_JobFunction* fn, uint32_t value) {
    uint8_t data[4];
    // Stored big-endian, as ReleaseJob and TalkJob read it back.
    be::Put32(data, value);
    NVS_SubmitJob(job, fn, data, sizeof data);
}

// A job that only frees the queue: a time-out that no longer matches the
// call's state.
void FreeJob(void*, uint32_t) {}

// ---- report dispatch

void DispatchReport(uint32_t bearer, const uint8_t* record) {
    // Maps a report code to the job function and the job number it is queued under. An answer to a
    // wait goes under the number that owns the queue, which also ends the wait; the other reports
    // use the plain numbers 8, 10 and 15. Codes not listed are dropped.
    if (g.state == NVS_CALL_STOPPED) return;
    const uint32_t code = Code(record);
    const uint32_t owner = NVS_GetQueueOwner();
    if (code >= 2 && code <= 5) {
        SubmitReport(owner == NVS_JOB_CALL_ANSWER_WAIT ? NVS_JOB_CALL_ANSWER_WAIT : 10, SetupJob, bearer, record, kNone);
    } else if (code >= 6 && code <= 8) {
        SubmitReport(10, SetupJob, bearer, record, kNone);
    } else if (code >= 9 && code <= 11) {
        SubmitReport(NVS_JOB_TALK_PERMISSION_WAIT, AnswerJob, bearer, record, kNone);
    } else if (code == 16 || code == 17) {
        SubmitReport(NVS_JOB_TALK_RELEASE_WAIT, TalkReportJob, bearer, record, kNone);
    } else if (code == 18) {
        SubmitReport(NVS_JOB_LEAVE_WAIT, TalkReportJob, bearer, record, kNone);
    } else if (code == 19 || code == 20) {
        SubmitReport(8, TalkerJob, bearer, record, kNone);
    } else if (code == 22) {
        SubmitReport(NVS_JOB_RELEASE_WAIT, EndingJob, bearer, record, kNone);
    } else if (code == 21) {
        // While a dial awaits its answer, code 21 is dropped, and the ending codes further down
        // count with a call ID of 0 alone, as in the time-out report for a dial not yet numbered.
        if (owner == NVS_JOB_CALL_ANSWER_WAIT) return;
        if (owner == NVS_JOB_RELEASE_WAIT) {
            // A release under way keeps the reason it was started with; otherwise the reason
            // becomes 1.
            SubmitReport(NVS_JOB_RELEASE_WAIT, EndingJob, bearer, record, kNone);
        } else {
            SubmitReport(15, EndingJob, bearer, record, 1);
        }
    } else if (code == 1 || (code >= 12 && code <= 15)) {
        if (owner == NVS_JOB_CALL_ANSWER_WAIT) {
            if (CallId(record) == 0) SubmitReport(NVS_JOB_CALL_ANSWER_WAIT, EndingJob, bearer, record, 1);
        } else if (owner == NVS_JOB_RELEASE_WAIT) {
            SubmitReport(NVS_JOB_RELEASE_WAIT, EndingJob, bearer, record, 1);
        } else {
            SubmitReport(15, EndingJob, bearer, record, 1);
        }
    }
}

void OnOwnerTimeout(uint32_t job_id) {
    // Chooses the code that would have ended the wait. A dial without an answer for 3000 ms yields
    // 12; its call ID is still 0, so EndingJob goes straight to idle with address event 6 and
    // service event 8.
    uint32_t code = 0;
    if (g.state == NVS_CALL_DIALLING && job_id == NVS_JOB_CALL_ANSWER_WAIT) code = 12;
    if (g.state == NVS_CALL_ANSWERING && job_id == NVS_JOB_TALK_PERMISSION_WAIT) code = 11;
    if (g.state == NVS_CALL_DECLINING && job_id == NVS_JOB_TALK_PERMISSION_WAIT) code = 10;
    if (g.state == NVS_CALL_TALK_REQUESTED && job_id == NVS_JOB_TALK_RELEASE_WAIT) code = 17;
    if (g.state == NVS_CALL_TALK_STOPPING && job_id == NVS_JOB_LEAVE_WAIT) {
        NVS_ClearCoverageMode();
        code = 18;
    }
    if (g.state == NVS_CALL_RELEASING && job_id == NVS_JOB_RELEASE_WAIT) code = 22;
    if (code == 0) {
        // The wait no longer fits the state, but its number still owns the queue, so an empty job
        // goes in under that number.
        NVS_SubmitJob(job_id, FreeJob, nullptr, 0);
        return;
    }
    uint8_t record[kRec];
    // The copy brings the call's own ID along, so the made-up report passes the same checks as one
    // from the peer.
    std::memcpy(record, g.record, kRec);
    be::Put32(record + NVS_REC_CODE, code);
    DispatchReport(g.bearer, record);
}

// The peer's report reaches the "PERS task" as a call-message.
void RunReport(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    DispatchReport(be::Get32(p), p + 4);
}

void MembershipResult(uint32_t bearer, uint32_t, const uint8_t* record) {
    // A result without a record is dropped, which leaves the answer to a later report or to the
    // permission time-out.
    if (record != nullptr) NVS_OnCallReport(bearer, record);
}

}  // namespace

extern "C" {

// Builds {type, id} from an address descriptor and the dial flags. The descriptor's first word
// must be 1; otherwise both stay 0, and NVS_DialCall refuses the call. Under DMR a group id of
// 0xFFFFFF gives type 5 and keeps the id, the all-call flag gives type 5 with id 0, and an
// ordinary group id gives type 1.
void NVS_MakeIdentity(uint8_t* identity, const uint8_t* descriptor, uint16_t flags) {
    std::memset(identity, 0, NVS_IDENTITY_BYTES);
    uint32_t type = 0;
    uint32_t id = 0;
    if (be::Get32(descriptor) == 1) {
        const uint32_t descriptor_id = be::Get32(descriptor + 8);
        if (IsDmr()) {
            if ((flags & NVS_FLAG_ALL_CALL) != 0) {
                type = 5;
            } else if ((flags & NVS_FLAG_GROUP) == 0) {
                type = 2;
                id = descriptor_id;
            } else {
                id = descriptor_id;
                switch (descriptor_id) {
                    case 0xFFFFFD: type = 3; break;
                    case 0xFFFFFE: type = 4; break;
                    case 0xFFFFFF: type = 5; break;
                    default: type = 1; break;
                }
            }
        } else if (IsMpt()) {
            // The all-call flag is tested first, so it wins over the group flag and the id stays
            // 0.
            if ((flags & NVS_FLAG_ALL_CALL) != 0) {
                type = 8;
            } else {
                type = (flags & NVS_FLAG_GROUP) != 0 ? 6 : 7;
                id = descriptor_id;
            }
        }
    }
    be::Put32(identity, type);
    be::Put32(identity + 4, id);
}

uint32_t NVS_OpCall(const void* arg) {
    if (g.state == NVS_CALL_STOPPED || arg == nullptr) return 0;
    // arg must hold NVS_CALL_REQUEST_BYTES. NVS_DialCall tests the state again, since it can
    // change before the job runs.
    NVS_SubmitJob(NVS_JOB_CALL_REQUEST, DialJob, arg, NVS_CALL_REQUEST_BYTES);
    return 0;
}

uint32_t NVS_OpTalk(const void* arg) {
    if (arg == nullptr) return 0;
    uint32_t value = 0;
    std::memcpy(&value, arg, sizeof value);  // the application's native word
    SubmitWord(NVS_JOB_TALK_REQUEST, TalkJob, value);
    return 0;
}

// Goes through the queue instead of calling NVS_ReleaseCall, so a release from the hang timer runs
// as a job like the peer's reports.
void NVS_SubmitRelease(uint32_t reason) { SubmitWord(NVS_JOB_CALL_RELEASE, ReleaseJob, reason); }

void NVS_DialCall(const uint8_t* request) {
    if (g.state == NVS_CALL_STOPPED) return;
    // Each refusal has its own signal: a call end for a call in progress, event 8 when suspended,
    // 16 without a bearer of status 3 and 22 for an address without a type. g stays untouched
    // until all tests have passed.
    if (g.state != NVS_CALL_IDLE) {
        TRK_PostCallEndToApp();
        return;
    }
    if (NVS_IsSuspended()) {
        TRK_NotifyServiceEvent(8);
        return;
    }
    const uint32_t bearer = API_GetCurrentSessionUnit();
    uint32_t status = 0;
    if (!NVS_GetBearerStatus(bearer, &status) || status != 3) {
        TRK_NotifyServiceEvent(16);
        return;
    }
    const uint16_t flags = be::Get16(request + NVS_DESCRIPTOR_BYTES);
    uint8_t identity[NVS_IDENTITY_BYTES];
    NVS_MakeIdentity(identity, request, flags);
    if (be::Get32(identity) == 0) {
        TRK_NotifyServiceEvent(22);
        return;
    }
    uint8_t r[kRec]{};
    // One copy fills both the called type and the called id, which needs the two side by side in
    // the record.
    std::memcpy(r + NVS_REC_CALLED_TYPE, identity, 8);
    be::Put32(r + NVS_REC_CALLING_TYPE, IsDmr() ? 2 : (IsMpt() ? 7 : 0));
    be::Put32(r + NVS_REC_CALLING_ID, TRK_GetOwnAddress().value);
    r[NVS_REC_STATE] = 1;
    r[NVS_REC_EMERGENCY] = (flags & NVS_FLAG_EMERGENCY) != 0 ? 1 : 0;
    // Set when both flags are present; the broadcast flag without the group flag gives 0.
    r[NVS_REC_BROADCAST] = (flags & (NVS_FLAG_GROUP | NVS_FLAG_BROADCAST)) == (NVS_FLAG_GROUP | NVS_FLAG_BROADCAST);
    r[NVS_REC_PRIORITY] = static_cast<uint8_t>(flags & NVS_FLAG_PRIORITY);
    std::memcpy(g.record, r, kRec);
    g.kind = kKindOutgoing;
    g.bearer = bearer;
    // Record, kind and bearer are stored by now, and entering the state starts the answer wait
    // before the dial is posted.
    NVS_EnterCallState(NVS_CALL_DIALLING);
    API_PostDial(bearer, g.record);
}

void NVS_TalkRequest(uint32_t value) {
    if (value == 0) {
        // A broadcast whose state byte is 0 refuses the talk request; one dialled here has state
        // byte 1 and passes.
        const bool refused_kind = g.record[NVS_REC_STATE] == 0 && g.record[NVS_REC_BROADCAST] != 0;
        if (!NVS_IsSuspended() && !refused_kind) {
            if (g.state == NVS_CALL_CONNECTED) {
                g.saved_state = NVS_CALL_CONNECTED;
                NVS_EnterCallState(NVS_CALL_TALK_REQUESTED);
                return;
            }
            if (g.state == NVS_CALL_LISTENING && NVS_TalkOverAllowed(g.record)) {
                // Talking over someone returns to listening if the request is refused, not to
                // connected.
                g.saved_state = NVS_CALL_LISTENING;
                NVS_EnterCallState(NVS_CALL_TALK_REQUESTED);
                return;
            }
        }
        TRK_NotifyModeRequest(2);
        return;
    }
    // 1 ends the turn and is ignored outside one; values above 1 are answered like a refused
    // request.
    if (value == 1) {
        if (g.state == NVS_CALL_TALK_GRANTED || g.state == NVS_CALL_TALKING) {
            NVS_EnterCallState(NVS_CALL_TALK_STOPPING);
        }
        return;
    }
    TRK_NotifyModeRequest(2);
}

void NVS_ReleaseCall(uint32_t value) {
    switch (g.state) {
        case NVS_CALL_STOPPED:
        case NVS_CALL_IDLE: return;
        case NVS_CALL_SET_UP:
            // Reason 2 becomes 1 while the call is not yet connected, so the closing events are 5
            // and 10 instead of 1 and 14.
            if (value == 2) value = 1;
            break;
        case NVS_CALL_OFFERED: NVS_AnswerOffer(1); return;
        case NVS_CALL_CONNECTED:
        case NVS_CALL_LISTENING: break;
        case NVS_CALL_TALK_GRANTED:
        case NVS_CALL_TALKING:
            // The turn has to end before the call can be left, so the work is split into two jobs.
            // The first stops talking; the second comes back to this function with the same value
            // and, with the turn ended, finds the connected state.
            SubmitWord(NVS_JOB_CALL_END_1, TalkJob, 1);
            SubmitWord(NVS_JOB_CALL_END_2, ReleaseJob, value);
            return;
        // The state is reported, yet the release still goes ahead below.
        default: Report(NVS_ERR_RELEASE_STATE, value, g.state); break;
    }
    g.end_reason = value;
    NVS_EnterCallState(NVS_CALL_RELEASING);
}

void NVS_EnterCallState(uint32_t state) {
    // A false result from ExitState skips the entry actions. Granted is stored by AfterEntry
    // before talking is entered, so the second pass sees a step inside one turn and does not give
    // it back. Entering talking returns false, which ends the recursion.
    const bool talking_follows = ExitState(g.state, state) && EntryActions(state);
    AfterEntry(state);
    if (talking_follows) NVS_EnterCallState(NVS_CALL_TALKING);
}

void NVS_CallStart(void) {
    // The stopped state is left before reports are switched on, because DispatchReport drops them
    // while stopped; NVS_CallStopReports takes the reverse order.
    NVS_EnterCallState(NVS_CALL_IDLE);
    API_SetVoiceResultReport(NVS_OnCallReport);
}

void NVS_CallStopReports(void) {
    API_SetVoiceResultReport(nullptr);
    NVS_EnterCallState(NVS_CALL_STOPPED);
}

void NVS_CallAbort(void) {
    // Relies on the numbering of the states: those without a call must not be above idle.
    // NVS_IsRunningCall needs the same order.
    if (g.state <= NVS_CALL_IDLE) return;
    g.end_reason = 2;
    NVS_EnterCallState(NVS_CALL_RELEASING);
}

void NVS_CallStopTalking(void) {
    if (g.state == NVS_CALL_TALK_GRANTED || g.state == NVS_CALL_TALKING) {
        NVS_EnterCallState(NVS_CALL_TALK_STOPPING);
    }
}

void NVS_CallOffered(const uint8_t* record, uint32_t bearer) {
    g.kind = kKindIncoming;
    std::memcpy(g.record, record, kRec);
    g.bearer = bearer;
    NVS_EnterCallState(NVS_CALL_OFFERED);
}

void NVS_RequestTalkPermission(uint32_t answer) {
    API_PostMembershipAnswer(g.bearer, CallId(g.record), g.answer_value, answer, MembershipResult);
    Own(NVS_JOB_TALK_PERMISSION_WAIT, kPermissionWaitMs);
    // 1 leads to answering, other values to declining; OnOwnerTimeout tells code 11 from code 10
    // by that state.
    NVS_EnterCallState(answer == 1 ? NVS_CALL_ANSWERING : NVS_CALL_DECLINING);
}

bool NVS_IsCallOffered(void) { return g.state == NVS_CALL_OFFERED; }
// True in the stopped state; in NVS_CALL_IDLE the result is false.
bool NVS_IsIdle(void) { return g.state == NVS_CALL_STOPPED; }
bool NVS_IsRunningCall(void) { return g.state > NVS_CALL_IDLE; }

bool NVS_GetCall(uint32_t* bearer, uint8_t* record) {
    // Either pointer may be null, and the outputs are filled even when the result is false. False
    // means that no call ID is stored, which includes a call still being dialled.
    if (bearer != nullptr) *bearer = g.bearer;
    if (record != nullptr) std::memcpy(record, g.record, kRec);
    return CallId(g.record) != 0;
}

bool NVS_TalkOverAllowed(const uint8_t* record) {
    if (CallId(record) == 0) return false;
    const NVS_Config& c = Cfg();
    // Emergency is decided first, whatever the called type.
    if (record[NVS_REC_EMERGENCY] != 0) return c.talk_over_emergency != 0;
    const uint32_t type = CalledType(record);
    switch (type) {
        case 2:
        case 7: return c.talk_over_unit != 0;
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8: return c.talk_over_group != 0;
        case 11: return c.talk_over_type11 != 0;
        case 0: return false;
        // A type outside the list, such as 9, is reported and refused, while type 0 is refused
        // without a report.
        default: Report(NVS_ERR_TALK_OVER_TYPE, type); return false;
    }
}

uint32_t NVS_GetCallState(void) { return g.state; }
uint32_t NVS_GetCallKind(void) { return g.kind; }
uint32_t NVS_GetEndReason(void) { return g.end_reason; }

// NVS_RequestTalkPermission sends this value, so it has to be set before that call.
void NVS_SetAnswerValue(uint32_t value) { g.answer_value = value; }

// Packs bearer and record into a 136-byte message, so the report is handled in the "PERS task" and
// the caller's record is not needed after the return.
void NVS_OnCallReport(uint32_t bearer, const uint8_t* record) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, RunReport, 4 + kRec));
    be::Put32(p, bearer);
    std::memcpy(p + 4, record, kRec);
    OS_SendCallMsg(OS_TASK_PERS);
}

void NVS_CallResetForTest(void) {
    // Stopped first, because the assignment below would lose the timer pointer.
    API_StopTimer(&g.hang);
    g = State{0, kPhaseInactive, 0, {}, NVS_BEARER_NONE, kKindNone, 1, 0, 0, nullptr};
}
}
