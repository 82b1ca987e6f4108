// Voice bearer selection (see the header). "PERS task".
#include "api/nvs_select.h"

#include <cstring>

#include "api/api_bearers.h"
#include "api/api_peer_info.h"
#include "api/api_peer_lists.h"
#include "api/api_peer_voice.h"
#include "api/nvs_audio_link.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Error numbers given to SYSERR_Report. After a report the code goes on with a defined path, such
// as a shortened list or a plain return.
constexpr uint32_t kErrLocationList = 104;
constexpr uint32_t kErrAutomatic = 216;
constexpr uint32_t kErrUnknownState = 449;
constexpr uint32_t kErrNoSlot = 452;
constexpr uint32_t kErrSignalTwice = 546;
constexpr uint32_t kErrStatusTwice = 552;
constexpr uint32_t kErrReplyKind = 727;
constexpr uint32_t kErrFailureIdle = 868;
constexpr uint32_t kErrSuccessIdle = 902;

constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kSuperviseMs = 4000;
// SupervisionExpired drops an expiry that comes earlier than this after the last start. The limits
// lie 2 ms below the timer periods (998 for 1000, 3998 for 4000), so a small clock difference does
// not reject a genuine expiry.
constexpr uint64_t kSettleEarlyMs = 998;
constexpr uint64_t kSuperviseEarlyMs = 3998;
// Shared by the location list retry and the restore retry. With 30 restore retries at 2000 ms
// each, a failing restore goes on for at least 60 seconds.
constexpr uint32_t kRetryMs = 2000;
constexpr uint32_t kRestoreRetries = 30;
// Both values are non-zero, so an answer with either of them sets kFlagMembership; the flag shows
// that the membership is known, not that the bearer is joined.
constexpr uint32_t kMembershipJoined = 2;
constexpr uint32_t kMembershipLeft = 1;
// The sum of the four flags below, 1 + 2 + 4 + 8. A slot with one bit missing, such as 14, is not
// usable.
constexpr uint32_t kComplete = 15;
constexpr uint32_t kFlagAnnounced = 1, kFlagMembership = 2, kFlagStatus = 4, kFlagSignal = 8;
constexpr uint32_t kClassAutomatic = 5;
constexpr uint32_t kStatusUnknown = 4;
constexpr int16_t kNoSignalLevel = -120;
constexpr uint16_t kNoSignalQuality = 0xF0FF;
constexpr uint32_t kCpBearerProfile = 3;

// 0x1439 (68 bytes): u32 bearer at 12, name at 16, present flag at 67.
constexpr uint32_t kAnnounceBearerAt = 12, kAnnounceNameAt = 16, kAnnouncePresentAt = 67;
// 0x143A: {u32 class, u32 value} pairs from 12, u16 count at 92, completion at 96.
constexpr uint32_t kListPairsAt = 12, kListCountAt = 92, kListCompletionAt = 96, kListBytes = 100;

// A requester waiting for a result. a1 and a2 are handed back unchanged as the last two arguments
// of fn, so an answer can be addressed; a null fn means nobody waits.
struct Reply {
    uint32_t a1;
    uint32_t a2;
    NVS_ReplyFunction* fn;
};

// One network bearer, kept at index bearer - 1. Bearer 0 is the local one and has no slot. The
// flags are collected in whatever order the reports arrive, and SetFlags acts when they reach
// kComplete.
struct Slot {
    uint32_t bearer;
    char name[NVS_NAME_CHARS + 1];
    char network[NVS_NAME_CHARS + 1];
    uint32_t cls;
    uint32_t status;
    char signal[NVS_SIGNAL_TEXT_CHARS + 1];
    uint32_t membership;
    uint32_t flags;
    // Set once the COMPLETE indication has gone out and cleared with the LOST indication, so the
    // two come in pairs.
    uint8_t announced;
};

struct LocationEntry {
    uint32_t cls;
    uint32_t value;
};

typedef void MembershipAnswer(uint32_t bearer, uint32_t success, uint32_t joined);

// State numbers: 1 idle, 2 settling after a step to the next bearer, 3 asking for access, 4
// handover from the local bearer, 5 leaving the current network bearer, 6 joining the target, 7
// going to the local bearer. A usual change from bearer 1 to bearer 2 runs 1, 3, 5, 6, 1.
struct State {
    uint32_t state = 1;
    // The last bearer reached. It keeps its old value through a change until the new bearer is
    // joined.
    NVS_Selection current{0, 4};
    // Where the running change is heading. It may still be replaced in states 3 to 5, before the
    // join is requested.
    NVS_Selection target{0, 4};
    // A request that came in states 6 or 7, after the join had been sent. Complete takes it up;
    // NVS_BEARER_NONE means there is none.
    NVS_Selection pending{4, 0};
    NVS_Selection request{4, 4};
    uint8_t auto_enabled = 1;
    uint8_t list_active = 0;
    // Set after the first failed join, while the machine returns to the earlier bearer. Complete
    // then passes over the explicit requester, who has already been told of the failure.
    uint8_t fallback = 0;
    // Indexed by kind of request through StoreReply: explicit and restore share 0, automatic uses
    // 1, plain uses 2.
    Reply replies[3]{};  // A, B, C
    NVS_AccessHookFunction* hook = nullptr;
    OS_Timer* supervision = nullptr;
    // The state the timer was started for. An expiry handled in another state belongs to a
    // finished step and is ignored.
    uint32_t supervision_state = 0;
    uint64_t supervision_start = 0;
    uint8_t supervising = 0;
    // The requester of a step to the next bearer, parked during the settle time.
    Reply settle{};
    // An explicit choice to return to when a bearer of the same name becomes complete.
    NVS_SavedSelection saved{};
    // A copy of the saved name for the retries: a retry calls Select with the explicit kind, which
    // clears the saved record.
    char restore_name[NVS_NAME_CHARS + 1]{};
    uint32_t restore_retries = 0;
    OS_Timer* restore_timer = nullptr;
    Slot slots[NVS_BEARER_SLOTS]{};
    char local_name[NVS_LOCAL_NAME_CHARS + 1]{};
    // The value of kMembershipLeft: a newly announced bearer is first asked to be left, and joined
    // when it is selected.
    uint32_t default_membership = 1;
    LocationEntry list[NVS_LOCATION_ENTRIES]{};
    uint16_t list_count = 0;
    uint16_t cursor = 0;
    // Told once when the list is done with. While it is set, changes in the bearer table run the
    // automatic choice again.
    NVS_LocationCompletion* completion = nullptr;
    OS_Timer* list_timer = nullptr;
    uint8_t retry_later = 0;
    NVS_SignalListener* signal_listener = nullptr;
    NVS_StatusListener* status_listener = nullptr;
    // The one party waiting for a membership answer; RequestMembership fails a second one at once.
    MembershipAnswer* membership_answer = nullptr;
};
State g{};
// Kept outside State so that ResetAll does not remove a test's replacement.
NVS_MembershipRequestFunction* g_membership_for_test = nullptr;

void EnterState(uint32_t state);
void Select(uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply, bool settled);
bool TryCandidate();

// Needs room for chars + 1 bytes in out. Longer text is cut off and a null input gives an empty
// string, so out is terminated in each case.
void CopyText(char* out, const char* in, uint32_t chars) {
    uint32_t n = 0;
    if (in != nullptr) {
        while (n < chars && in[n] != '\0') ++n;
        std::memcpy(out, in, n);
    }
    out[n] = '\0';
}

Slot* SlotOf(uint32_t bearer) {
    return bearer >= 1 && bearer <= NVS_BEARER_SLOTS ? &g.slots[bearer - 1] : nullptr;
}

// The local bearer 0 needs no reports and counts as usable in any state; a network bearer needs
// all four flags, and a number without a slot is not usable.
bool Usable(uint32_t bearer) {
    if (bearer == 0) return true;
    const Slot* s = SlotOf(bearer);
    return s != nullptr && s->flags == kComplete;
}

// Configuration flag 0x01821A of the selected entry (clear while the
// configuration is not loaded).
bool SelectionAllows() { return DB_IsLoaded(1) && DB_GetFlag01821AForSelection() != 0; }

bool AutomaticAvailable() { return g.auto_enabled != 0 || g.list_active != 0; }

// ---- messages

void Indicate(uint32_t event, uint32_t value, uint32_t bearer, uint32_t kind, uint32_t node = 0, uint32_t sub = 0) {
    // The body follows the message header: addresses first, then big-endian words. The array
    // starts zeroed, so a bearer without a slot is sent with an empty name and class 0.
    uint8_t m[NVS_INDICATION_BYTES] = {};
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = NVS_INDICATION_BYTES;
    h->number = NVS_MSG_BEARER_INDICATION;
    h->kind = OS_MSG_KIND_QUEUED;
    uint8_t* b = m + sizeof(OS_Message);
    b[0] = static_cast<uint8_t>(node);
    b[1] = static_cast<uint8_t>(sub);
    b[2] = OS_GetLocalNodeId();
    b[3] = OS_GetLocalSubAddress();
    be::Put32(b + 4, event);
    be::Put32(b + 8, value);
    be::Put32(b + 12, bearer);
    be::Put32(b + 16, kind);
    const char* name = "";
    uint32_t cls = 0;
    if (bearer == 0) {
        name = g.local_name;
        // The class of the local bearer; BearerForClass turns class 1 back into bearer 0.
        cls = 1;
    } else if (const Slot* s = SlotOf(bearer)) {
        name = s->network;
        cls = s->cls;
    }
    const size_t n = strnlen(name, NVS_NAME_CHARS);
    std::memcpy(b + 20, name, n);
    // The name is copied without a terminator, so its length is sent separately: "ABC" gives 3.
    b[71] = static_cast<uint8_t>(n);
    be::Put32(b + 72, cls);
    OS_PostMessage(OS_TASK_PERS, h);
}

void SetCurrent(const NVS_Selection& sel) {
    // Compared before current is overwritten. A change of kind alone is stored without a message
    // to the CP task.
    const bool changed = sel.bearer != g.current.bearer;
    g.current = sel;
    if (!changed) return;
    struct {
        OS_Message header;
        uint32_t profile;
        uint32_t bearer;
    } m{};
    // The length field is taken from sizeof m, so padding or a changed header would alter the
    // message sent: 8 bytes of header and two words give 16.
    static_assert(sizeof m == 16);
    m.header = OS_Message{sizeof m, NVS_MSG_CP_BEARER, OS_MSG_KIND_QUEUED};
    m.profile = kCpBearerProfile;
    m.bearer = sel.bearer;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// ---- replies

void Tell(NVS_ReplyFunction* fn, uint32_t result, NVS_Selection sel, uint32_t a1, uint32_t a2) {
    // sel is a copy, so the pointer stays good if the callback starts another selection and
    // changes g.target, but it ends with the call and must not be kept.
    if (fn != nullptr) fn(result, &sel, a1, a2);
}

void TellRecord(uint32_t index, uint32_t result, const NVS_Selection& sel, bool keep = false) {
    // The record is emptied before the callback runs. A callback that selects again may store a
    // new reply here, and clearing afterwards would lose it. With keep the record stays in place.
    const Reply r = g.replies[index];
    if (!keep) g.replies[index] = Reply{};
    Tell(r.fn, result, sel, r.a1, r.a2);
}

// A newer request of the same kind takes the place of the earlier one, whose function is then not
// called.
void StoreReply(uint32_t kind, uint32_t node, uint32_t sub, NVS_ReplyFunction* fn) {
    uint32_t index;
    switch (kind) {
        case NVS_KIND_EXPLICIT:
        case NVS_KIND_RESTORE: index = 0; break;
        case NVS_KIND_AUTOMATIC: index = 1; break;
        case NVS_KIND_PLAIN: index = 2; break;
        default: SYSERR_Report(kErrReplyKind, SYSERR_CALLER(), kind, 0); return;
    }
    g.replies[index] = Reply{node, sub, fn};
}

void TellHook(uint32_t type, uint32_t kind);

// ---- supervision

void SupervisionExpired(void*);
// The timer callback just posts, so the state is changed on the PERS task alone. A posted expiry
// can therefore be handled after the timer was stopped or restarted, which SupervisionExpired has
// to detect.
void SupervisionFired() { OS_PostCall(OS_TASK_PERS, &SupervisionExpired); }

void StartSupervision(uint32_t ms) {
    if (g.supervision == nullptr) g.supervision = OS_TimerCreate(&SupervisionFired);
    // State and start time are noted so that SupervisionExpired can tell this run of the timer
    // from an earlier one.
    g.supervision_state = g.state;
    g.supervision_start = OS_GetTimeMs();
    g.supervising = 1;
    OS_TimerStart(g.supervision, ms);
}

void StopSupervision() {
    // Stopping the timer does not recall an expiry already posted; the cleared mark makes
    // SupervisionExpired drop it.
    g.supervising = 0;
    if (g.supervision != nullptr) OS_TimerStop(g.supervision);
}

// ---- peer membership

void RequestMembership(uint32_t bearer, uint32_t state, MembershipAnswer* answer);

// A failed peer selection is passed on with membership state 0, whatever kind holds.
void OnPeerSelection(uint32_t peer, uint32_t result, uint32_t kind) {
    NVS_OnMembershipAnswer(peer, result != 0 ? 1 : 0, result != 0 ? kind : 0);
}

void RequestMembership(uint32_t bearer, uint32_t state, MembershipAnswer* answer) {
    if (answer != nullptr) {
        // One answer can be awaited at a time. A second caller gets its failure before this
        // function returns and no request is sent. A null answer means that nobody waits, so the
        // request is sent without taking the place.
        if (g.membership_answer != nullptr) {
            answer(bearer, 0, 0);
            return;
        }
        g.membership_answer = answer;
    }
    if (g_membership_for_test != nullptr) {
        g_membership_for_test(bearer, state);
        return;
    }
    API_PeerSelectBearer(bearer, state, &OnPeerSelection);
}

// ---- completion

void Complete(uint32_t result, NVS_Selection sel) {
    // sel arrives by value because callers pass g.target, which is overwritten below.
    const bool success = result == NVS_RESULT_SELECTED || result == NVS_RESULT_ALREADY;
    if (success) {
        // The audio link follows the bearer reached: open for a network bearer, closed for any
        // other. A failed change leaves it as it is.
        if (sel.bearer >= 1 && sel.bearer <= NVS_BEARER_SLOTS) {
            NVS_PostOpenAudioLink();
        } else {
            NVS_PostCloseAudioLink();
        }
    }
    if (success && g.fallback == 0) {
        // A later request was stored during the join. The machine goes on to it without passing
        // state 1, so access is not released and need not be acquired again. Example: bearer 2 is
        // joined while 3 is pending, so current becomes 2, state 5 leaves it and state 6 joins 3.
        // The replies wait for the final outcome.
        if (g.pending.bearer != NVS_BEARER_NONE && Usable(g.pending.bearer)) {
            SetCurrent(sel);
            g.target = g.pending;
            g.pending = NVS_Selection{NVS_BEARER_NONE, 0};
            EnterState(g.current.bearer != 0 ? 5 : 4);
            return;
        }
        // The bearer lost a flag while it was being joined, so the change goes on to the local
        // bearer. Bearer 0 is usable in any state, so this branch cannot repeat.
        if (!Usable(sel.bearer)) {
            SetCurrent(sel);
            g.target = NVS_Selection{0, sel.kind};
            EnterState(g.current.bearer != 0 ? 5 : 4);
            return;
        }
        TellRecord(0, result, sel);
    } else if (!success && g.fallback == 0) {
        TellRecord(0, result, sel);
    }
    // These callbacks run while g.current still holds the earlier selection; they must take the
    // new one from their argument.
    TellRecord(1, result, sel);
    TellRecord(2, result, sel);
    // Must come before EnterState(1), which releases the access with the kind of the current
    // selection.
    if (success) SetCurrent(sel);
    g.fallback = 0;
    g.pending = NVS_Selection{NVS_BEARER_NONE, 0};
    EnterState(1);
}

// Moves the machine on once the awaited answer or the time-out of a step is in. EnterState may
// answer at once and run further steps before it returns, so nothing may follow it here.
void Continue(bool ok) {
    if (!ok && g.state == 5) ok = true;  // a failed leave does not stop the change
    if (ok) {
        switch (g.state) {
            // A network bearer has to be left first; from the local bearer a handover is asked for
            // instead.
            case 3: EnterState(g.current.bearer != 0 ? 5 : 4); return;
            case 4:
            case 5:
                if (g.target.bearer > NVS_BEARER_SLOTS) g.target.bearer = g.current.bearer;
                // The target is read here and not earlier, since Update may have changed it in
                // state 4 or 5. If bearer 2 was replaced by 0 during the leave, the machine goes
                // to state 7 and never joins 2.
                EnterState(g.target.bearer == 0 ? 7 : 6);
                return;
            case 6:
            case 7: Complete(NVS_RESULT_SELECTED, g.target); return;
            default: SYSERR_Report(kErrSuccessIdle, SYSERR_CALLER(), g.state, 0); return;
        }
    }
    switch (g.state) {
        // Access was refused before anything was changed, so there is no bearer to go back to.
        case 3: Complete(NVS_RESULT_NOT_PERMITTED, g.target); return;
        case 4: Complete(NVS_RESULT_HANDOVER_FAILED, g.target); return;
        case 6:
        case 7:
            // The old bearer may already have been left, so it must be joined again. Example for a
            // change from 1 to 2: the join of 2 fails, the explicit requester is told and 1 is
            // tried; if that fails too, the target becomes the local bearer 0.
            if (g.fallback == 0) {
                g.fallback = 1;
                TellRecord(0, NVS_RESULT_JOIN_FAILED, g.target, true);
                g.target.bearer = g.current.bearer;
            } else {
                g.target.bearer = 0;
            }
            EnterState(g.target.bearer == 0 ? 7 : 6);
            return;
        default: SYSERR_Report(kErrFailureIdle, SYSERR_CALLER(), g.state, 0); return;
    }
}

void AccessAnswer(uint32_t type, uint32_t ok) {
    // Each access state awaits its own type of answer. A late answer, one of another type, or one
    // in a state that asks the hook nothing is ignored and leaves the supervision running.
    const uint32_t awaited = g.state == 3 ? NVS_ACCESS_ACQUIRE
                             : g.state == 4 ? NVS_ACCESS_HANDOVER
                             : g.state == 7 ? NVS_ACCESS_TO_LOCAL
                                            : 0;
    if (awaited == 0 || type != awaited) return;
    StopSupervision();
    Continue(ok != 0);
}

void MachineMembership(uint32_t, uint32_t success, uint32_t joined) {
    if (g.state == 5) {
        // A successful answer that shows the wrong membership is not the end of this step: state 5
        // waits for left and state 6 for joined. The supervision keeps running. Failures pass on
        // to Continue.
        if (success != 0 && joined != 0) return;
    } else if (g.state == 6) {
        if (success != 0 && joined == 0) return;
    } else {
        return;
    }
    StopSupervision();
    Continue(success != 0);
}

void SupervisionExpired(void*) {
    // Three checks drop an outdated expiry: supervision stopped, state changed, or timer restarted
    // in the same state. In the last case an old expiry handled 10 ms after the restart has
    // elapsed 10, far below 3998.
    if (g.supervising == 0 || g.state != g.supervision_state) return;
    const uint64_t elapsed = OS_GetTimeMs() - g.supervision_start;
    if (elapsed < (g.supervision_state == 2 ? kSettleEarlyMs : kSuperviseEarlyMs)) return;
    g.supervising = 0;
    switch (g.supervision_state) {
        case 2: {
            // Taken out before Select, which finds state 2 and empties g.settle. State 2 also
            // makes Select mark the request as settled, so the STARTED indication is not repeated.
            const Reply settle = g.settle;
            g.settle = Reply{};
            Select(g.target.kind, g.target.bearer, settle.a1, settle.a2, settle.fn, false);
            return;
        }
        case 3:
        case 4:
        case 7: Continue(false); return;
        case 5:
        case 6: Continue(false); return;
        default: return;
    }
}

void TellHook(uint32_t type, uint32_t kind) {
    if (g.hook != nullptr) g.hook(type, kind, &AccessAnswer);
}

// Each step starts its supervision before it asks the hook or the peer. The answer may come within
// that call, and a timer started afterwards would run on into a later state.
void EnterState(uint32_t state) {
    g.state = state;
    switch (state) {
        case 1:
            StopSupervision();
            TellHook(NVS_ACCESS_RELEASE, g.current.kind);
            return;
        case 2: StartSupervision(kSettleMs); return;
        case 3:
            // An automatic selection may wait for access without a time limit. An explicit request
            // can still take over in this state.
            if (g.target.kind != NVS_KIND_AUTOMATIC) {
                StartSupervision(kSuperviseMs);
            } else {
                StopSupervision();
            }
            // Without a hook nobody can grant access, so the step is answered as refused at once
            // instead of waiting for the time-out.
            if (g.hook == nullptr) {
                AccessAnswer(NVS_ACCESS_ACQUIRE, 0);
                return;
            }
            TellHook(NVS_ACCESS_ACQUIRE, g.target.kind);
            return;
        case 4:
            StartSupervision(kSuperviseMs);
            if (g.hook == nullptr) {
                AccessAnswer(NVS_ACCESS_HANDOVER, 0);
                return;
            }
            TellHook(NVS_ACCESS_HANDOVER, g.target.kind);
            return;
        case 5:
            StartSupervision(kSuperviseMs);
            // The bearer to leave is the current one, while state 6 asks for the target; current
            // keeps its value until Complete.
            RequestMembership(g.current.bearer, kMembershipLeft, &MachineMembership);
            return;
        case 6:
            StartSupervision(kSuperviseMs);
            RequestMembership(g.target.bearer, kMembershipJoined, &MachineMembership);
            return;
        case 7:
            StartSupervision(kSuperviseMs);
            if (g.hook == nullptr) {
                AccessAnswer(NVS_ACCESS_TO_LOCAL, 0);
                return;
            }
            TellHook(NVS_ACCESS_TO_LOCAL, g.target.kind);
            return;
        default: return;
    }
}

// ---- requests

void ClearSaved() {
    g.saved = NVS_SavedSelection{};
    // Zero would name the local bearer, so an empty record is marked with NVS_BEARER_NONE.
    g.saved.bearer = NVS_BEARER_NONE;
}

void NewSelection(uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply,
                  bool settled);

// The result names what is in the way. AutomaticReply ends its list for BUSY_EXPLICIT and keeps it
// for BUSY_OTHER.
void Refuse(uint32_t node, uint32_t sub, NVS_ReplyFunction* reply) {
    Tell(reply, g.target.kind == NVS_KIND_EXPLICIT ? NVS_RESULT_BUSY_EXPLICIT : NVS_RESULT_BUSY_OTHER,
         NVS_Selection{NVS_BEARER_NONE, 0}, node, sub);
}

void Update(NVS_Selection* record, uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub,
            NVS_ReplyFunction* reply) {
    // Numbers above the slots are no bearers that can be joined, so they are not written into a
    // target or pending record.
    if (bearer > NVS_BEARER_SLOTS) {
        NewSelection(kind, bearer, node, sub, reply, false);
        return;
    }
    *record = NVS_Selection{bearer, kind};
    StoreReply(kind, node, sub, reply);
    if (kind == NVS_KIND_EXPLICIT) Indicate(NVS_EVENT_STARTED, 1, record->bearer, record->kind);
}

void AutomaticReply(uint32_t result, const NVS_Selection* selection, uint32_t, uint32_t);

void NewSelection(uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply,
                  bool settled) {
    // The automatic choice is no bearer to change to. The kind becomes plain first, because
    // FindAutomaticBearer and NVS_SelectAutomatic refuse while the current kind is explicit.
    if (bearer == NVS_BEARER_AUTOMATIC) {
        if (!AutomaticAvailable()) return;
        g.current.kind = NVS_KIND_PLAIN;
        Tell(reply, NVS_RESULT_SELECTED, NVS_Selection{NVS_BEARER_AUTOMATIC, NVS_KIND_PLAIN}, node, sub);
        TellHook(NVS_ACCESS_REFRESH, g.current.kind);
        ClearSaved();
        // A request of automatic kind came from the list itself. Trying the candidate again would
        // find the same entry (class 6 gives NVS_BEARER_AUTOMATIC) and call back here without end.
        // When no candidate exists and the current bearer is not usable, the local one is
        // requested.
        if (kind != NVS_KIND_AUTOMATIC && !TryCandidate() && !Usable(g.current.bearer)) {
            NVS_RequestBearer(0, 0, 0);
        }
        return;
    }
    // No steps are needed: the kind is taken over and the hook is told to refresh.
    if (bearer == g.current.bearer) {
        g.current.kind = kind;
        Tell(reply, NVS_RESULT_ALREADY, NVS_Selection{bearer, kind}, node, sub);
        TellHook(NVS_ACCESS_REFRESH, kind);
        return;
    }
    // A stunned terminal may go to the local bearer but to no network bearer.
    if (bearer != 0 && SIG_IsStunned()) {
        Tell(reply, NVS_RESULT_NOT_PERMITTED, NVS_Selection{NVS_BEARER_NONE, 0}, node, sub);
        return;
    }
    // Checked before the reply is stored, so that a request that cannot start leaves no record
    // behind.
    if (g.hook == nullptr) {
        Tell(reply, NVS_RESULT_NOT_RUNNING, NVS_Selection{NVS_BEARER_NONE, 0}, node, sub);
        return;
    }
    g.target = NVS_Selection{bearer, kind};
    StoreReply(kind, node, sub, reply);
    // NVS_SelectNextBearer has already sent STARTED for a settled request.
    if (kind == NVS_KIND_EXPLICIT && !settled) Indicate(NVS_EVENT_STARTED, 1, bearer, kind);
    EnterState(3);
}

void Select(uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply, bool settled) {
    // Restoring is treated as an explicit choice from here on, except that it keeps the saved
    // record. A request of another kind makes the saved choice obsolete.
    if (kind == NVS_KIND_RESTORE) {
        kind = NVS_KIND_EXPLICIT;
    } else {
        ClearSaved();
    }
    if (!SelectionAllows()) {
        Tell(reply, NVS_RESULT_NOT_PERMITTED, NVS_Selection{bearer, kind}, node, sub);
    }
    switch (g.state) {
        case 1: NewSelection(kind, bearer, node, sub, reply, settled); return;
        case 2:
            StopSupervision();
            g.settle = Reply{};
            // Set directly and not through EnterState, which would tell the hook to release an
            // access that was not yet acquired. The parked requester is dropped in favour of the
            // new request.
            g.state = 1;
            NewSelection(kind, bearer, node, sub, reply, true);
            return;
        case 3:
            // Access is still being asked for. A request of the same kind, explicit or automatic,
            // replaces the target. An explicit one over an automatic one starts state 3 again, so
            // the hook is asked with the new kind and the time limit applies. Other combinations
            // are refused.
            if (g.target.kind == NVS_KIND_EXPLICIT && kind == NVS_KIND_EXPLICIT) {
                Update(&g.target, kind, bearer, node, sub, reply);
            } else if (g.target.kind == NVS_KIND_AUTOMATIC && kind == NVS_KIND_EXPLICIT) {
                NewSelection(kind, bearer, node, sub, reply, settled);
            } else if (g.target.kind == NVS_KIND_AUTOMATIC && kind == NVS_KIND_AUTOMATIC) {
                Update(&g.target, kind, bearer, node, sub, reply);
            } else {
                Refuse(node, sub, reply);
            }
            return;
        case 4:
        case 5:
            // The target has not been joined yet, so it can still be exchanged while the current
            // step goes on.
            if (g.target.kind == NVS_KIND_PLAIN) {
                Refuse(node, sub, reply);
            } else {
                Update(&g.target, kind, bearer, node, sub, reply);
            }
            return;
        case 6:
        case 7:
            if (g.target.kind == NVS_KIND_PLAIN) {
                Refuse(node, sub, reply);
            } else {
                // The join or the move to the local bearer is already requested for the target, so
                // the new wish waits in pending.
                Update(&g.pending, kind, bearer, node, sub, reply);
            }
            return;
        default: SYSERR_Report(kErrUnknownState, SYSERR_CALLER(), g.state, kind); return;
    }
}

// ---- automatic selection

uint32_t FirstComplete(uint32_t cls) {
    // Slots are searched in ascending order, so the lowest bearer number wins when several have
    // the class.
    for (const Slot& s : g.slots) {
        if (s.flags == kComplete && s.cls == cls) return s.bearer;
    }
    return NVS_BEARER_NONE;
}

uint32_t BearerForClass(uint32_t cls) {
    // A complete bearer of class 5 comes before the class asked for. With bearer 2 complete in
    // class 5, class 1 gives 2; without it, class 1 gives the local bearer 0, class 3 the first
    // complete bearer of class 3, and class 7 none.
    const uint32_t automatic = FirstComplete(kClassAutomatic);
    if (automatic != NVS_BEARER_NONE) {
        if (cls == 6) return g.auto_enabled != 0 ? NVS_BEARER_AUTOMATIC : automatic;
        return automatic;
    }
    if (cls == 1) return 0;
    if (cls == 0 || cls > 6) return NVS_BEARER_NONE;
    if (cls == 6) return g.auto_enabled != 0 ? NVS_BEARER_AUTOMATIC : NVS_BEARER_NONE;
    return FirstComplete(cls);
}

uint32_t FindAutomaticBearer() {
    // An explicit choice is not overridden by the list.
    if (!SelectionAllows() || g.current.kind == NVS_KIND_EXPLICIT) return NVS_BEARER_NONE;
    // The cursor stays on the entry found, so a retry tries that entry again; entries without a
    // bearer are skipped.
    while (g.cursor < g.list_count) {
        const uint32_t b = BearerForClass(g.list[g.cursor].cls);
        if (b != NVS_BEARER_NONE) return b;
        ++g.cursor;
    }
    return NVS_BEARER_NONE;
}

void FinishList() {
    NVS_LocationCompletion* done = g.completion;
    // Cleared before the call, so a completion runs once even if it leads to another list. The
    // entries themselves stay for Deselect to search again.
    g.completion = nullptr;
    if (g.list_timer != nullptr) OS_TimerStop(g.list_timer);
    if (done != nullptr) done();
}

// The candidate at the cursor is selected; false when none remains.
bool TryCandidate() {
    const uint32_t b = FindAutomaticBearer();
    if (b == NVS_BEARER_NONE) {
        FinishList();
        return false;
    }
    // The reply may arrive within this call. True means that a candidate was requested, not that
    // it was reached.
    NVS_SelectAutomatic(b, 0, 0, &AutomaticReply);
    return true;
}

void RetryCandidate(void*) { TryCandidate(); }
void RetryFired() { OS_PostCall(OS_TASK_PERS, &RetryCandidate); }

void AutomaticReply(uint32_t result, const NVS_Selection* selection, uint32_t, uint32_t) {
    // After a BUSY_OTHER reply the next reply moves on to the following entry, whatever its
    // result.
    if (g.retry_later != 0) {
        g.retry_later = 0;
        ++g.cursor;
        TryCandidate();
        return;
    }
    switch (result) {
        case NVS_RESULT_SELECTED:
        case NVS_RESULT_ALREADY:
            Indicate(NVS_EVENT_SELECTED, 1, selection->bearer, selection->kind);
            FinishList();
            return;
        case 0:
        case NVS_RESULT_NO_OTHER:
        case NVS_RESULT_NOT_USABLE:
            // FindAutomaticBearer offers usable bearers or the automatic choice, so these results
            // are unexpected; they are reported and end the list.
            SYSERR_Report(kErrAutomatic, SYSERR_CALLER(), result, selection->bearer);
            FinishList();
            return;
        case NVS_RESULT_BUSY_EXPLICIT: FinishList(); return;
        // Another selection is running. The list stays open and no timer is started.
        case NVS_RESULT_BUSY_OTHER: g.retry_later = 1; return;
        default:
            // Other failures may pass, so the same entry is tried again after kRetryMs.
            if (g.list_timer == nullptr) g.list_timer = OS_TimerCreate(&RetryFired);
            OS_TimerStart(g.list_timer, kRetryMs);
            return;
    }
}

// The automatic choice is re-run from the start of the list when something
// it depends on changed.
void RerunAutomatic() {
    // Nothing is re-run once the list has been finished, even though its entries are still stored.
    if (g.list_count == 0 || g.completion == nullptr) return;
    g.cursor = 0;
    TryCandidate();
}

// ---- restore

void RestoreReply(uint32_t result, const NVS_Selection* selection, uint32_t node, uint32_t sub);

void RestoreRetry(void*) {
    // Searched by name, since the same bearer may have returned under another number. Without a
    // match nothing is requested and no further retry is started.
    for (const Slot& s : g.slots) {
        if (s.flags == kComplete && std::strcmp(s.name, g.restore_name) == 0) {
            Select(NVS_KIND_EXPLICIT, s.bearer, 0, 0, &RestoreReply, false);
            return;
        }
    }
}
void RestoreFired() { OS_PostCall(OS_TASK_PERS, &RestoreRetry); }

void RestoreReply(uint32_t result, const NVS_Selection* selection, uint32_t node, uint32_t sub) {
    // The requester hears the first success or the failure after 30 retries; failures in between
    // just start the timer again.
    if (result == NVS_RESULT_SELECTED || result == NVS_RESULT_ALREADY || g.restore_retries >= kRestoreRetries) {
        ClearSaved();
        g.restore_retries = 0;
        NVS_ReplyToRequester(result, selection, node, sub);
        return;
    }
    ++g.restore_retries;
    if (g.restore_timer == nullptr) g.restore_timer = OS_TimerCreate(&RestoreFired);
    OS_TimerStart(g.restore_timer, kRetryMs);
}

// ---- bearer table

void SetFlags(Slot* s, uint32_t flags) {
    const uint32_t old = s->flags;
    s->flags = flags;
    if (flags == kComplete && s->announced == 0) {
        // announced stays 0, so a later report that finds all flags set gets another try at the
        // indication.
        if (SIG_IsStunned()) return;
        Indicate(NVS_EVENT_COMPLETE, 1, s->bearer, NVS_BEARER_NONE);
        s->announced = 1;
        RerunAutomatic();
        // The saved choice is recognised by name and restored under the number the bearer has now.
        if (g.saved.kind == NVS_KIND_EXPLICIT && std::strcmp(g.saved.bearer_name, s->name) == 0) {
            CopyText(g.restore_name, g.saved.bearer_name, NVS_NAME_CHARS);
            g.restore_retries = 0;
            Select(NVS_KIND_RESTORE, s->bearer, 0, 0, &RestoreReply, false);
        }
    } else if (s->announced != 0 && flags != kComplete && old == kComplete) {
        // Sent before the fields are cleared, because Indicate reads the network name and class
        // from the slot. Clearing announced allows a new COMPLETE later. Withdrawing the
        // announcement, for example, takes the flags from 15 to 14.
        Indicate(NVS_EVENT_LOST, 1, s->bearer, NVS_BEARER_NONE);
        s->name[0] = '\0';
        s->network[0] = '\0';
        s->cls = 0;
        s->status = 0;
        s->announced = 0;
    }
}

void Observe(uint32_t bearer, bool on) {
    API_PeerSetNetworkInfoWatch(bearer, on);
    API_PeerSetRadioInfoWatch(bearer, on);
    API_PostSubscriptionObservation(bearer, on);
    API_PostTalkObservation(bearer, on);
    API_PostSessionListObservation(bearer, on);
}

void Deselect(uint32_t bearer) {
    if (g.current.bearer != bearer) return;
    // Saved before the kind is overwritten below, since only an explicit choice is to be kept.
    if (g.current.kind == NVS_KIND_EXPLICIT) NVS_CurrentAsSaved(&g.saved);
    // A change under way is left to finish; Complete checks whether its bearer is still usable.
    if (g.state != 1) return;
    g.current.kind = NVS_KIND_PLAIN;
    if (g.list_count != 0) {
        g.cursor = 0;
        const uint32_t b = FindAutomaticBearer();
        if (b != NVS_BEARER_NONE) {
            NVS_SelectAutomatic(b, 0, 0, &AutomaticReply);
            return;
        }
    }
    // The restore kind passes by the ClearSaved in Select, so with bearer 0 the saved record
    // survives.
    Select(NVS_KIND_RESTORE, AutomaticAvailable() ? NVS_BEARER_AUTOMATIC : 0, 0, 0, &NVS_ReplyToRequester, false);
}

// ---- peer layer reports

void OnNetworkInfo(uint32_t bearer, uint32_t valid, uint32_t kind, uint32_t value, const char* name) {
    // The argument order differs: the report's kind becomes the status and its value becomes the
    // bearer class.
    NVS_OnBearerStatus(bearer, valid, kind, name, value, 0);
}

void OnRadioInfo(uint32_t bearer, uint32_t valid, int32_t strength, uint32_t level, uint32_t quality,
                 uint8_t active, char* text) {
    NVS_OnBearerSignal(bearer, valid, static_cast<int16_t>(strength), text, static_cast<uint16_t>(level),
                       static_cast<uint16_t>(quality), active);
    // The text belongs to this function. It is freed after the signal handler has copied it into
    // the slot, and also when the report is not valid.
    OS_Free(text);
}

// Every variable initial (timers of an earlier boot are forgotten).
void ResetAll() {
    g = State{};
    // SlotOf and NVS_IsBearerUsable rely on slot i holding bearer i + 1, which the zeroed state
    // does not give.
    for (uint32_t i = 0; i < NVS_BEARER_SLOTS; ++i) g.slots[i].bearer = i + 1;
    ClearSaved();
}

}  // namespace

void NVS_EncodeSavedSelection(const NVS_SavedSelection* in, uint8_t* image) {
    // Fixed big-endian layout: bearer at 0, kind at 4, names at 8 and 60, class at 112. Clearing
    // first pads short names with zeros, so equal selections give equal images.
    std::memset(image, 0, NVS_SAVED_SELECTION_BYTES);
    be::Put32(image, in->bearer);
    be::Put32(image + 4, in->kind);
    std::memcpy(image + 8, in->bearer_name, strnlen(in->bearer_name, NVS_NAME_CHARS));
    std::memcpy(image + 60, in->network_name, strnlen(in->network_name, NVS_NAME_CHARS));
    be::Put32(image + 112, in->bearer_class);
}

void NVS_DecodeSavedSelection(const uint8_t* image, NVS_SavedSelection* out) {
    *out = NVS_SavedSelection{};
    out->bearer = be::Get32(image);
    out->kind = be::Get32(image + 4);
    // The record was cleared above, so the byte after a name of full length stays zero and
    // terminates it.
    std::memcpy(out->bearer_name, image + 8, NVS_NAME_CHARS);
    std::memcpy(out->network_name, image + 60, NVS_NAME_CHARS);
    out->bearer_class = be::Get32(image + 112);
}

extern "C" {

void NVS_Init(void) {
    // Must come first: the reports registered next write into the slots, and a later reset would
    // wipe what they stored.
    ResetAll();
    API_SetNetworkInfoReport(&OnNetworkInfo);
    API_SetRadioInfoReport(&OnRadioInfo);
    API_PostVoiceClientStart();
}

void NVS_SelectBearer(uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply) {
    Select(kind, bearer, node, sub, reply, false);
}

void NVS_RequestBearer(uint32_t bearer, uint32_t node, uint32_t sub) {
    if (bearer > NVS_BEARER_SLOTS) bearer = NVS_BEARER_NONE;
    // A plain request does not replace an explicit or automatic selection; it is answered as not
    // permitted, just like one for a bearer that is not usable.
    if (g.auto_enabled != 0 && g.current.kind == NVS_KIND_PLAIN && Usable(bearer)) {
        Select(NVS_KIND_PLAIN, bearer, node, sub, &NVS_ReplyToRequester, false);
        return;
    }
    const NVS_Selection sel{bearer, NVS_KIND_PLAIN};
    NVS_ReplyToRequester(NVS_RESULT_NOT_PERMITTED, &sel, node, sub);
}

void NVS_RequestBearerExplicit(uint32_t bearer, uint32_t node, uint32_t sub) {
    Select(NVS_KIND_EXPLICIT, bearer, node, sub, &NVS_ReplyToRequester, false);
}

void NVS_SelectNextBearer(uint32_t node, uint32_t sub) {
    uint32_t taken;
    // An automatic selection still waiting for access is taken over as an explicit choice of the
    // same bearer.
    if (g.state == 3 && g.target.kind == NVS_KIND_AUTOMATIC) {
        taken = g.target.bearer;
    } else if (g.state == 1 && (g.current.kind == NVS_KIND_AUTOMATIC || g.current.kind == NVS_KIND_PLAIN ||
                                g.current.bearer == NVS_BEARER_AUTOMATIC)) {
        // From an automatic or plain selection the first step goes to the local bearer.
        taken = 0;
    } else {
        // During a change the search starts from the target, so repeated calls step on and do not
        // return the same bearer.
        uint32_t start = g.state == 1 ? g.current.bearer : g.target.bearer;
        if (start == NVS_BEARER_AUTOMATIC) start = 0;
        taken = AutomaticAvailable() ? NVS_BEARER_AUTOMATIC : 0;
        // Takes the next higher usable bearer, or the current one. On bearer 1 with 2 incomplete
        // and 3 complete, 3 is taken. With none above, the round starts again at the automatic
        // choice, or at the local bearer when that is unavailable.
        for (uint32_t b = start + 1; b <= NVS_BEARER_SLOTS; ++b) {
            if (Usable(b) || b == g.current.bearer) {
                taken = b;
                break;
            }
        }
        // For example on the local bearer with no usable network bearer and no automatic choice.
        if (taken == start) {
            const NVS_Selection sel{taken, NVS_KIND_EXPLICIT};
            NVS_ReplyToRequester(NVS_RESULT_NO_OTHER, &sel, node, sub);
            return;
        }
    }
    // Each further step restarts the settle time and replaces the target, so only the last one is
    // carried out. Steps at 0, 400 and 800 ms lead to one selection at about 1800 ms.
    if (g.state == 1 || g.state == 2) {
        g.target = NVS_Selection{taken, NVS_KIND_EXPLICIT};
        g.settle = Reply{node, sub, &NVS_ReplyToRequester};
        EnterState(2);
        Indicate(NVS_EVENT_STARTED, 1, taken, NVS_KIND_EXPLICIT);
        return;
    }
    Select(NVS_KIND_EXPLICIT, taken, node, sub, &NVS_ReplyToRequester, false);
}

void NVS_SelectAutomatic(uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply) {
    if (g.current.kind == NVS_KIND_EXPLICIT) {
        Tell(reply, NVS_RESULT_NOT_PERMITTED, NVS_Selection{bearer, NVS_KIND_AUTOMATIC}, node, sub);
        return;
    }
    // The automatic choice has no slot and so is not usable by the table, yet it is a valid
    // request here.
    if (!Usable(bearer) && bearer != NVS_BEARER_AUTOMATIC) {
        Tell(reply, NVS_RESULT_NOT_USABLE, NVS_Selection{bearer, NVS_KIND_AUTOMATIC}, node, sub);
        return;
    }
    Select(NVS_KIND_AUTOMATIC, bearer, node, sub, reply, false);
}

void NVS_ReplyToRequester(uint32_t result, const NVS_Selection* selection, uint32_t node, uint32_t sub) {
    if (result == NVS_RESULT_SELECTED || result == NVS_RESULT_ALREADY) {
        Indicate(NVS_EVENT_SELECTED, 1, selection->bearer, selection->kind, node, sub);
    } else {
        // A failure carries the result code in the value field, where success carries 1.
        Indicate(NVS_EVENT_FAILED, result, selection->bearer, selection->kind, node, sub);
    }
}

// During a change this is still the earlier bearer.
uint32_t API_GetCurrentSessionUnit(void) { return g.current.bearer; }
uint32_t NVS_GetCurrentKind(void) { return g.current.kind; }
NVS_Selection NVS_GetCurrentSelection(void) { return g.current; }
bool NVS_IsCurrentBearer(uint32_t bearer) { return g.current.bearer == bearer; }
bool NVS_IsNetworkBearerCurrent(uint32_t bearer) {
    return bearer >= 1 && bearer <= NVS_BEARER_SLOTS && g.current.bearer == bearer;
}
bool NVS_IsAutomaticEnabled(void) { return g.auto_enabled != 0; }
bool NVS_IsBearerUsable(uint32_t bearer) {
    if (bearer >= 1 && bearer <= NVS_BEARER_SLOTS && g.slots[bearer - 1].bearer != bearer) {
        SYSERR_Report(kErrNoSlot, SYSERR_CALLER(), bearer, 0);
        return false;
    }
    return Usable(bearer);
}
uint32_t NVS_GetSelectionState(void) { return g.state; }

bool NVS_GetBearerStatus(uint32_t bearer, uint32_t* status) {
    const Slot* s = SlotOf(bearer);
    // *status is left untouched for the local bearer and for numbers without a slot.
    if (s == nullptr) return false;
    *status = s->status;
    return true;
}

void NVS_CurrentAsSaved(NVS_SavedSelection* out) {
    *out = NVS_SavedSelection{};
    out->bearer = g.current.bearer;
    out->kind = g.current.kind;
    // A current selection that is neither local nor in a slot keeps the empty names of the cleared
    // record.
    if (g.current.bearer == 0) {
        CopyText(out->bearer_name, g.local_name, NVS_LOCAL_NAME_CHARS);
        CopyText(out->network_name, g.local_name, NVS_LOCAL_NAME_CHARS);
        out->bearer_class = 1;
    } else if (const Slot* s = SlotOf(g.current.bearer)) {
        CopyText(out->bearer_name, s->name, NVS_NAME_CHARS);
        CopyText(out->network_name, s->network, NVS_NAME_CHARS);
        out->bearer_class = s->cls;
    }
}

void NVS_SetAccessHook(NVS_AccessHookFunction* hook, uint8_t automatic_enabled, const NVS_SavedSelection* saved) {
    // A null hook ends here: later requests for another bearer are answered as not running, while
    // the selection and the bearer table stay.
    g.hook = hook;
    if (hook == nullptr) return;
    g.auto_enabled = automatic_enabled != 0 ? 1 : 0;
    if (saved != nullptr && saved->kind == NVS_KIND_EXPLICIT) {
        g.saved = *saved;
        // Marked explicit before the bearer has returned, so that the location list does not
        // choose another one meanwhile. SetFlags restores the choice when a bearer of the saved
        // name is complete.
        g.current.kind = NVS_KIND_EXPLICIT;
    }
    if (g.auto_enabled != 0) Indicate(NVS_EVENT_AUTO_AVAILABLE, 1, NVS_BEARER_NONE, g.current.kind);
}

void NVS_SetSignalListener(NVS_SignalListener* listener) {
    // A second registration is reported but still takes effect.
    if (g.signal_listener != nullptr) SYSERR_Report(kErrSignalTwice, SYSERR_CALLER(), 0, 0);
    g.signal_listener = listener;
}

void NVS_SetStatusListener(NVS_StatusListener* listener) {
    if (g.status_listener != nullptr) SYSERR_Report(kErrStatusTwice, SYSERR_CALLER(), 0, 0);
    g.status_listener = listener;
}

void NVS_SetLocalBearerName(const char* name) {
    CopyText(g.local_name, name, NVS_LOCAL_NAME_CHARS);
    Indicate(NVS_EVENT_COMPLETE, 1, 0, NVS_BEARER_NONE);
}

void NVS_OnBearerAnnounced(OS_Message* msg) {
    // The present flag at offset 67 is the last byte read, so 68 bytes are enough.
    if (msg == nullptr || msg->length < kAnnouncePresentAt + 1) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t bearer = be::Get32(m + kAnnounceBearerAt);
    Slot* s = SlotOf(bearer);
    if (s == nullptr) return;
    if (m[kAnnouncePresentAt] != 0) {
        // Read before the slot is wiped. A bearer announced again is asked for the membership it
        // had; a new one gets the default.
        const bool had_state = (s->flags & kFlagAnnounced) != 0 || s->announced != 0;
        const uint32_t membership = had_state && s->membership != 0 ? s->membership : g.default_membership;
        const bool was_announced = s->announced != 0;
        *s = Slot{};
        s->bearer = bearer;
        // The slot is already empty, so this indication carries no name. It closes the earlier
        // COMPLETE before the bearer becomes complete again.
        if (was_announced) Indicate(NVS_EVENT_LOST, 1, bearer, NVS_BEARER_NONE);
        char name[NVS_NAME_CHARS + 1] = {};
        std::memcpy(name, m + kAnnounceNameAt, kAnnouncePresentAt - kAnnounceNameAt);
        CopyText(s->name, name, NVS_NAME_CHARS);
        // Collection starts again at flag 1. Membership, status and signal reports add 2, 4 and 8,
        // and the last of them makes the bearer usable.
        SetFlags(s, kFlagAnnounced);
        RequestMembership(bearer, membership, nullptr);
        Observe(bearer, true);
        return;
    }
    // Comes before Deselect, so that the search for a replacement no longer finds this bearer
    // complete.
    SetFlags(s, s->flags & ~kFlagAnnounced);
    if (g.signal_listener != nullptr) g.signal_listener(bearer, 0, kNoSignalLevel, "", 0, kNoSignalQuality, 0);
    s->status = kStatusUnknown;
    s->network[0] = '\0';
    if (g.status_listener != nullptr) g.status_listener(bearer, s->status, "", s->cls, 0);
    Deselect(bearer);
    Observe(bearer, false);
}

void NVS_OnLocationList(OS_Message* msg) {
    if (msg == nullptr || msg->length < kListBytes) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    uint32_t count = be::Get16(m + kListCountAt);
    if (count > NVS_LOCATION_ENTRIES) {
        SYSERR_Report(kErrLocationList, SYSERR_CALLER(), count, 0);
        // Ten pairs of 8 bytes fill the space from offset 12 up to the count at 92; entries beyond
        // the table are dropped.
        count = NVS_LOCATION_ENTRIES;
    }
    // A list still waiting is done with: its sender's queue must not wait.
    FinishList();
    for (uint32_t i = 0; i < count; ++i) {
        g.list[i].cls = be::Get32(m + kListPairsAt + i * 8);
        g.list[i].value = be::Get32(m + kListPairsAt + i * 8 + 4);
    }
    g.list_count = static_cast<uint16_t>(count);
    g.cursor = 0;
    g.retry_later = 0;
    const uint32_t address = be::Get32(m + kListCompletionAt);
    // Stored before TryCandidate, which may finish the list at once and has to find it. The
    // message carries the function as a 32-bit address, with 0 for none.
    g.completion = address != 0 ? OS_U32ToPtr<NVS_LocationCompletion>(address) : nullptr;
    TryCandidate();
}

void NVS_SetLocationListActive(uint8_t on) { g.list_active = on != 0 ? 1 : 0; }

void NVS_OnBearerStatus(uint32_t bearer, uint32_t valid, uint32_t status, const char* network_name,
                        uint32_t bearer_class, uint32_t pass) {
    Slot* s = SlotOf(bearer);
    if (s == nullptr) return;
    if (valid != 0) {
        // Worked out before the slot is overwritten. A null name counts as an empty one.
        const bool changed =
            std::strncmp(s->network, network_name != nullptr ? network_name : "", NVS_NAME_CHARS) != 0 ||
            s->cls != bearer_class;
        CopyText(s->network, network_name, NVS_NAME_CHARS);
        s->cls = bearer_class;
        s->status = status;
        // A new name or class may fit another list entry, so it is indicated and the automatic
        // choice runs again. A bearer not yet announced is left to SetFlags below, which sends its
        // first COMPLETE.
        if (changed && s->announced != 0) {
            Indicate(g.current.bearer == bearer ? NVS_EVENT_SELECTED : NVS_EVENT_COMPLETE, 1, bearer,
                     g.current.bearer == bearer ? g.current.kind : NVS_BEARER_NONE);
            RerunAutomatic();
        }
        SetFlags(s, s->flags | kFlagStatus);
    } else {
        // The name, class and flags stay, so an invalid report does not make the bearer unusable.
        s->status = kStatusUnknown;
    }
    if (g.status_listener != nullptr) g.status_listener(bearer, s->status, s->network, s->cls, pass);
}

void NVS_OnBearerSignal(uint32_t bearer, uint32_t valid, int16_t level, const char* text, uint16_t value,
                        uint16_t quality, uint8_t out_of_coverage) {
    Slot* s = SlotOf(bearer);
    if (s == nullptr) return;
    if (valid != 0) {
        CopyText(s->signal, text, NVS_SIGNAL_TEXT_CHARS);
        // The flag records that a signal was reported once; an invalid report later does not clear
        // it.
        SetFlags(s, s->flags | kFlagSignal);
    }
    if (g.signal_listener == nullptr) return;
    if (valid != 0) {
        g.signal_listener(bearer, 1, level, s->signal, value, quality, out_of_coverage);
    } else {
        g.signal_listener(bearer, 0, kNoSignalLevel, "", 0, kNoSignalQuality, out_of_coverage);
    }
}

void NVS_OnMembershipAnswer(uint32_t bearer, uint32_t success, uint32_t state) {
    // A failed answer leaves the known membership and its flag as they were. The flags are updated
    // before the waiting party is told, because Complete checks them.
    if (Slot* s = SlotOf(bearer); s != nullptr && success != 0) {
        s->membership = state;
        SetFlags(s, state != 0 ? (s->flags | kFlagMembership) : (s->flags & ~kFlagMembership));
    }
    MembershipAnswer* answer = g.membership_answer;
    // Emptied before the call: leaving a bearer in state 5 leads straight to the join request of
    // state 6, which would fail at once if this place were still taken.
    g.membership_answer = nullptr;
    if (answer != nullptr) answer(bearer, success, state == kMembershipJoined ? 1 : 0);
}

void NVS_SetMembershipRequestForTest(NVS_MembershipRequestFunction* fn) { g_membership_for_test = fn; }
// Limited to 0 to 3 and written directly, so the CP task gets no message.
void API_SetCurrentSessionUnitForTest(uint32_t unit) { g.current.bearer = unit & 3; }
uint32_t NVS_GetSlotFlags(uint32_t bearer) {
    const Slot* s = SlotOf(bearer);
    return s != nullptr ? s->flags : 0;
}
void NVS_SelectResetForTest(void) { ResetAll(); }
}
