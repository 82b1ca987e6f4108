// The vote scan's entry points and notifications.
#include "callproc/scan/cp_vote_requests.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/scan/cp_scan_note.h"
#include "callproc/scan/cp_scan_notify.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kMode = CP_VOTE_CLASS_MODE, kCheck = CP_VOTE_CLASS_CHECK, kChannel = CP_VOTE_CLASS_CHANNEL;
constexpr uint32_t kVoteMute = 8;

bool Exists() { return CP_VoteScanExists(); }
void Queue(uint32_t cls, uint32_t value) { CP_ScanQueueEventPair(cls, value); }
void Pump() { CP_VotePumpEvents(); }

// Word i of a message body (big-endian); 0 beyond the message.
uint32_t BodyWord(const void* msg, uint32_t i) {
    const auto* m = static_cast<const OS_Message*>(msg);
    // The length counts the header too, so word 2 needs sizeof(OS_Message) + 12 bytes. A null
    // message also reads as 0.
    if (m == nullptr || m->length < sizeof(OS_Message) + 4 * (i + 1)) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(m + 1) + 4 * i);
}

// The activity reports' three words: RF state, audio path state, radio mode.
void StoreReport(const void* msg) { CP_VoteModeStoreReport(BodyWord(msg, 0), BodyWord(msg, 1), BodyWord(msg, 2)); }

// The RF state listener's arguments on their way into the "CP task".
struct RfPayload {
    int16_t level;
    uint32_t source, kind, state;
};
// The payload is not read: CP_VoteOnRfState takes no arguments and has CP_VoteModeStoreCurrent
// supply the values instead.
void RfStateCall(void*) { CP_VoteOnRfState(); }

using cp_scan::Note;

}  // namespace

extern "C" {

// ---- starts

void CP_VoteStart(uint16_t group) {
    CP_VoteModeStart(group);
    Queue(kChannel, 25);
    Pump();
}

// Differs from CP_VoteStart in one step: the hold rules are suspended where the other start queues
// channel event 25.
void CP_VoteStartAtReturn(uint16_t group) {
    CP_VoteModeStart(group);
    CP_VoteHoldSuspend();
    Pump();
}

// ---- requests

void CP_VoteRequestStopWith(CP_VoteStopCallback* callback) {
    // Stored before the existence check because both ways to the end use it: without a scan the
    // notification follows at once, otherwise the pump sends it after the close.
    CP_VoteSetStopCallback(callback);
    if (!Exists()) {
        CP_VoteScanNotifyEnd();
        return;
    }
    // Mode values are the CP_VMODE_EV_ numbers minus 1, so 1 is CP_VMODE_EV_STOP (2). In the same
    // way 0 pauses, 3 resumes and 4 is the user's selection.
    Queue(kMode, 1);
    Pump();
}

void CP_VoteRequestStop(void) { CP_VoteRequestStopWith(nullptr); }

void CP_VoteRequestPause(const void* /*msg*/) {
    if (!Exists()) return;
    Queue(kMode, 0);
    Pump();
}

void CP_VoteRequestResume(const void* /*msg*/) {
    if (!Exists()) return;
    Queue(kMode, 3);
    Pump();
}

void CP_VoteOnUserSelect(uint16_t member) {
    if (!Exists()) return;
    // Queued ahead of the forced channel, so the mode machine gets its event before any that
    // CP_VoteChannelForce may add to the ring.
    Queue(kMode, 4);
    CP_VoteChannelForce(member);
    Pump();
}

void CP_VoteOnUserChannel(uint16_t member) {
    if (!Exists()) return;
    Queue(kChannel, 24);
    CP_VoteChannelForce(member);
    CP_VoteHoldOnUserChannel();
    Pump();
}

void CP_VoteRequestReturn(const void* /*msg*/) {
    if (!Exists()) return;
    CP_VoteHoldSuspend();
    Pump();
}

void CP_VoteReleaseHold(const void* /*msg*/) {
    if (!Exists()) return;
    CP_VoteHoldReleaseRequest();
    Pump();
}

void CP_VoteHoldRelease(const void* /*msg*/) {
    if (!Exists()) return;
    CP_VoteHoldUserRelease(1);
    Pump();
}

void CP_VoteOnTransmit(void) {
    if (!Exists()) return;
    // Takes the same path as CP_VoteHoldRelease, with 0 in place of 1 to tell the hold rules which
    // of the two asked.
    CP_VoteHoldUserRelease(0);
    Pump();
}

void CP_VoteRequestDelete(const void* /*msg*/) {
    if (!Exists()) {
        // Input 6 goes out as reason 1, so the requester gets an answer even though no scan
        // exists.
        CP_VoteNotifyExcludeRefused(6);
        return;
    }
    // 0 means excluded; other results are refusals. The answer is sent before the pump runs, so it
    // precedes whatever the machines send in reaction to the exclusion.
    const uint32_t result = CP_VoteExcludeCurrent();
    if (result == 0) {
        CP_VoteNotifyExcluded();
    } else {
        CP_VoteNotifyExcludeRefused(result);
    }
    Pump();
}

// ---- reports

void CP_VoteOnTuned(const void* /*msg*/) {
    if (!Exists()) return;
    CP_VotePendingFromTuned();
    // The channel machine gets the report ahead of the check machine. A follow-up stored by its
    // action is delivered between the two, since the pump empties that slot before it takes the
    // next ring entry.
    Queue(kChannel, 30);
    Queue(kCheck, 9);
    Pump();
}

void CP_VoteOnReactivate(const void* msg) {
    if (!Exists()) return;
    // A non-zero word is the controller's refusal (its registered hook holds
    // the radio): reported and taken as a failed tune like a busy answer, so
    // the machines retry instead of stopping the radio.
    const uint32_t word = BodyWord(msg, 0);
    // A message too short to hold the word reads as 0 and is not reported. Both events are queued
    // in either case.
    if (word != 0) SYSERR_Report(CP_ERR_VOTE_TUNE_REFUSED, SYSERR_HERE(), word, 0);
    Queue(kChannel, 31);
    Queue(kCheck, 10);
    Pump();
}

void CP_VoteOnActivity(const void* msg) {
    if (!Exists()) return;
    // The three words are stored before the pump runs, because the machines' actions can read them
    // back only through the mode queries.
    StoreReport(msg);
    Queue(kChannel, 32);
    Queue(kCheck, 11);
    Pump();
    // Told only after the pump, when both machines have already acted on this report.
    CP_VoteHoldOnActivity();
}

void CP_VoteOnNoActivity(const void* msg) {
    if (!Exists()) return;
    StoreReport(msg);
    Queue(kChannel, 33);
    Queue(kCheck, 12);
    Pump();
    CP_VoteHoldOnActivity();
}

void CP_VoteRfStateListener(int16_t level, uint32_t source, uint32_t kind, uint32_t state) {
    // The listener may run outside the "CP task", so it touches no scan state itself; even the
    // existence check is left to CP_VoteOnRfState.
    auto* p = static_cast<RfPayload*>(OS_AllocCallMsg(OS_TASK_CP, RfStateCall, sizeof(RfPayload)));
    *p = RfPayload{level, source, kind, state};
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_VoteOnRfState(void) {
    if (!Exists()) return;
    CP_VoteModeStoreCurrent();
    Queue(kCheck, 14);
    Pump();
}

// Same steps as CP_VoteOnRfState but with check event 15 instead of 14. The result is 0 whether or
// not a scan exists.
uint32_t CP_VoteOnRfTracker(uint32_t /*value*/) {
    if (!Exists()) return 0;
    CP_VoteModeStoreCurrent();
    Queue(kCheck, 15);
    Pump();
    return 0;
}

// ---- timers

void CP_VoteOnTimer101A(const OS_Message* /*msg*/) {
    if (!Exists()) return;
    Queue(kCheck, 21);
    Pump();
}

void CP_VoteOnTimer101D(const OS_Message* /*msg*/) {
    if (!Exists()) return;
    Queue(kCheck, 23);
    Pump();
}

void CP_VoteOnChannelTimer(const OS_Message* /*msg*/) {
    if (!Exists()) return;
    Queue(kChannel, 34);
    Pump();
}

void CP_VoteTimerPost(uint32_t* number) {
    // A header without a body: the length is just sizeof(OS_Message), so BodyWord would give 0 for
    // each word. The number is cut to 16 bits, which holds event numbers such as 0x101C.
    const OS_Message m{sizeof(OS_Message), static_cast<uint16_t>(*number), OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &m);
}

// ---- audio

void CP_VoteAudioHold(uint8_t on) { CP_SetAudioMuteCondition(kVoteMute, on != 0 ? 1 : 0); }

// ---- notifications

void CP_VoteNotifyStarted(uint16_t group, uint16_t member) { CP_ScanNotifyStart(group, member, member); }
void CP_VoteNotifyStartFailed(uint32_t group) { CP_ScanNotifyStartFailed(group, 0); }
void CP_VoteNotifyEnded(uint32_t group) { CP_ScanNotifyWord(CP_MSG_VOTE_ENDED, group); }
void CP_VoteNotifyPaused(uint32_t group) { CP_ScanNotifyWord(CP_MSG_VOTE_PAUSED, group); }
void CP_VoteNotifyResumed(uint32_t group) { CP_ScanNotifyWord(CP_MSG_VOTE_RESUMED, group); }
void CP_VoteNotifyExcluded(void) { CP_ScanNotifyBare(CP_MSG_VOTE_EXCLUDED); }

void CP_VoteNotifyExcludeRefused(uint32_t input) {
    // Results without a case of their own go out as 9: an input of 3 gives 9, while 5 (hold rules
    // block) gives 3.
    uint32_t reason = 9;
    switch (input) {
        case 1: reason = 4; break;
        case 2: reason = 0; break;
        case 5: reason = 3; break;
        case 6: reason = 1; break;
        default: break;
    }
    CP_ScanNotifyDeleteRefused(reason);
}

void CP_VoteNotifyHolding(uint16_t member) {
    // In DMR operation the flag says whether the RF state tracker reports 1.
    const uint8_t flag = CP_GetRadioModeRecord()->mode != 3 || CP_GetRfState() == 1 ? 1 : 0;
    // The flag is 0 in just one case, radio mode 3 with an RF state other than 1; in any other
    // mode it is 1 whatever the RF state.
    Note(CP_MSG_VOTE_HOLDING, 24).U16(8, member).U8(20, flag).Post();
}

void CP_VoteNotifyReleased(void) { CP_ScanNotifyBare(CP_MSG_VOTE_RELEASED); }
void CP_VoteNotifyCurrent(uint16_t member) { Note(CP_MSG_VOTE_CURRENT, 10).U16(8, member).Post(); }
void CP_VoteNotifyListChanged(void) { CP_ScanNotifyBare(CP_MSG_VOTE_LIST_CHANGED); }

}  // extern "C"
