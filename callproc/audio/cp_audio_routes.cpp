// Audio routes, voice users and the signalling mute (see the header).
#include "callproc/audio/cp_audio_routes.h"

#include <cstring>

#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "drivers/audio_power.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kRouteAKey = 12;
// The same number as CP_VOICE_A_KEY, so route B, data audio and voice user A raise and drop one
// and the same audio condition.
constexpr uint32_t kRouteBKey = 14;
constexpr uint32_t kKey3 = 3;
constexpr uint32_t kSignallingMuteKey = 7;

// A request takes a slot from kNoUser to kRequested, and the arbitration's posted steps set the
// next three states. An accepted end request returns the slot to kNoUser, so a released user still
// holds its slot and a different callback is refused.
enum UserState : uint32_t { kNoUser = 0, kRequested = 1, kGranted = 2, kActive = 3, kReleased = 4 };

// A slot is free while callback is null. The callback pointer is also the user's identity:
// requests and ends are matched by comparing it.
struct VoiceUser {
    CP_VoiceUserCallback* callback;
    uint32_t state;
    // For user B this is the audio mode that ApplyB sets. For user A it is only stored, compared
    // and handed out.
    uint32_t parameter;
};

struct State {
    CP_AudioRouteBlock routes;
    VoiceUser a;
    // While set, the grant and active steps of user A enter codec mode 2, and release and end
    // leave it. Changing the flag does not itself switch the codec.
    uint8_t aCodecFollow;
    // Last value given to CP_SetVoiceUserACodecMode2, kept so that a repeated on or off does not
    // run the codec sequence again.
    uint8_t aCodecMode2;
    VoiceUser b;
    uint8_t muteHeld;
    uint8_t windowArmed;
    OS_Timer* windowTimer;
    OS_Timer* eventTimer;
};
State g = {{}, {nullptr, kNoUser, CP_VOICE_A_DEFAULT_PARAM}, 0, 0, {}, 0, 0, nullptr, nullptr};
uint32_t g_output_routing = 1;

// Error reports of the two users: null callback, slot taken, bad state, end
// refused.
struct UserErrors {
    uint32_t nullCallback, taken, badState, badEnd;
};
constexpr UserErrors kErrA{293, 300, 321, 360};
constexpr UserErrors kErrB{156, 163, 177, 221};

// ---- posting helpers
void PostPlain(OS_CallFunction* fn) { OS_PostCall(OS_TASK_CP, fn); }

struct UserJob {
    uint32_t parameter;
    CP_VoiceUserCallback* callback;
};

void PostUserJob(OS_CallFunction* fn, uint32_t parameter, CP_VoiceUserCallback* callback) {
    const UserJob j{parameter, callback};
    // The job must be copied in before OS_SendCallMsg, because the "CP task" may run fn as soon as
    // the message is sent.
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof j);
    std::memcpy(p, &j, sizeof j);
    OS_SendCallMsg(OS_TASK_CP);
}

UserJob TakeUserJob(void* payload) {
    UserJob j;
    std::memcpy(&j, payload, sizeof j);
    return j;
}

void PostU32(OS_CallFunction* fn, uint32_t value) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

uint32_t TakeU32(void* payload) {
    uint32_t v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

void Call(const VoiceUser& u, int32_t code) {
    if (u.callback != nullptr) u.callback(code);
}

// ---- voice-audio notification
void SendVoiceAudio(uint8_t on) {
    auto* msg = static_cast<uint8_t*>(OS_Malloc(20));
    std::memset(msg, 0, 20);
    *reinterpret_cast<OS_Message*>(msg) = OS_Message{20, CP_MSG_VOICE_AUDIO, OS_MSG_KIND_HEAP_BUILT};
    const uint8_t node = OS_GetLocalNodeId();
    msg[8] = node;   // destination node, sub-address 0
    msg[10] = node;  // source node, sub-address 0
    msg[16] = on;
    OS_ForwardMessage(OS_TASK_PERS, CP_MSG_VOICE_AUDIO, reinterpret_cast<OS_Message*>(msg));
}
void VoiceAudioOn(void*) { SendVoiceAudio(1); }
void VoiceAudioOff(void*) { SendVoiceAudio(0); }

// ---- voice user A (key 14)
void GrantA(void*) {
    g.a.state = kGranted;
    Call(g.a, CP_VOICE_GRANTED);
    if (g.aCodecFollow) CP_SetVoiceUserACodecMode2(1);
}
void ActiveA(void*) {
    g.a.state = kActive;
    Call(g.a, CP_VOICE_ACTIVE);
    if (g.aCodecFollow) CP_SetVoiceUserACodecMode2(1);
}
void ReleaseA(void*) {
    // With follow on, the codec leaves mode 2 before the arbitration is told that A is done, so
    // A's restore does not disturb the next client.
    if (g.aCodecFollow) CP_SetVoiceUserACodecMode2(0);
    CP_PostAudioClientDone(CP_VOICE_A_KEY);
    g.a.state = kReleased;
    Call(g.a, CP_VOICE_RELEASED);
}

// ---- voice user B (key 1)
void ApplyB() {
    // Mode 1 also tells the "PERS task" that voice audio is on. That notice is posted, so it goes
    // out after the present step, when the mode is already set.
    if (g.b.parameter == 1) CP_PostVoiceAudioOn();
    CP_SetAudioMode(g.b.parameter);
}
void GrantB(void*) {
    ApplyB();
    DSP_SendMsg123(3);
    g.b.state = kGranted;
    Call(g.b, CP_VOICE_GRANTED);
}
void ActiveB(void*) {
    g.b.state = kActive;
    Call(g.b, CP_VOICE_ACTIVE);
}
void ReleaseB(void*) {
    DSP_SendMsg123(0);
    CP_PostAudioClientDone(CP_VOICE_B_KEY);
    g.b.state = kReleased;
    Call(g.b, CP_VOICE_RELEASED);
}

// The arbitration's callbacks post the steps to the "CP task".
const CP_AudioClientOps kOpsA{[](uint32_t) { PostPlain(ReleaseA); }, [](uint32_t) { PostPlain(GrantA); },
                               [](uint32_t) { PostPlain(ActiveA); }};
const CP_AudioClientOps kOpsB{[](uint32_t) { PostPlain(ReleaseB); }, [](uint32_t) { PostPlain(GrantB); },
                               [](uint32_t) { PostPlain(ActiveB); }};

// Steps 1 to 3 of a request, common to both users; true when the request is
// done with.
bool RequestStart(VoiceUser& u, const UserErrors& err, uint32_t key, const CP_AudioClientOps& ops,
                  const UserJob& j) {
    if (j.callback == nullptr) {
        SYSERR_Report(err.nullCallback, SYSERR_HERE(), key, 0);
        return true;
    }
    // Nothing is granted here: the grant arrives later as a step posted by the arbitration's
    // callbacks, which are registered before the condition goes up.
    if (u.callback == nullptr) {
        u.callback = j.callback;
        u.state = kRequested;
        u.parameter = j.parameter;
        CP_RegisterAudioClient(key, &ops);
        CP_SetAudioCondition(key, 1);
        return true;
    }
    if (u.callback != j.callback) {
        SYSERR_Report(err.taken, SYSERR_HERE(), key, 0);
        j.callback(CP_VOICE_REFUSED);
        return true;
    }
    return false;
}

void RequestA(void* payload) {
    const UserJob j = TakeUserJob(payload);
    if (RequestStart(g.a, kErrA, CP_VOICE_A_KEY, kOpsA, j)) return;
    // A changed parameter is told to a user past kRequested as a release followed by its present
    // state. For example an active user with parameter 12 that asks again with 5 gets
    // CP_VOICE_RELEASED and then CP_VOICE_ACTIVE, while g.a.state stays kActive. A user already in
    // kReleased gets the release alone.
    if (j.parameter != g.a.parameter && g.a.state != kRequested) Call(g.a, CP_VOICE_RELEASED);
    g.a.parameter = j.parameter;
    switch (g.a.state) {
        case kRequested: break;
        case kGranted: Call(g.a, CP_VOICE_GRANTED); break;
        case kActive: Call(g.a, CP_VOICE_ACTIVE); break;
        case kReleased: break;
        default: SYSERR_Report(kErrA.badState, SYSERR_HERE(), g.a.state, 0); break;
    }
}

void RequestB(void* payload) {
    const UserJob j = TakeUserJob(payload);
    if (RequestStart(g.b, kErrB, CP_VOICE_B_KEY, kOpsB, j)) return;
    // Unlike user A, a granted or active user has its audio mode set again even if the parameter
    // is the same. In kRequested it is only stored, and GrantB applies it later.
    g.b.parameter = j.parameter;
    switch (g.b.state) {
        case kRequested: break;
        case kGranted:
            ApplyB();
            Call(g.b, CP_VOICE_GRANTED);
            break;
        case kActive:
            ApplyB();
            Call(g.b, CP_VOICE_ACTIVE);
            break;
        case kReleased: Call(g.b, CP_VOICE_RELEASED); break;
        default: SYSERR_Report(kErrB.badState, SYSERR_HERE(), g.b.state, 0); break;
    }
}

// True when the end request is for the current user.
bool EndStart(const VoiceUser& u, const UserErrors& err, CP_VoiceUserCallback* callback) {
    // An end with no user in the slot is reported; an end from someone else is refused and leaves
    // the user's slot as it was.
    if (callback == nullptr || u.callback == nullptr) {
        SYSERR_Report(err.badEnd, SYSERR_HERE(), 0, 0);
        return false;
    }
    if (callback != u.callback) {
        callback(CP_VOICE_REFUSED_END);
        return false;
    }
    return true;
}

void EndA(void* payload) {
    const UserJob j = TakeUserJob(payload);
    if (!EndStart(g.a, kErrA, j.callback)) return;
    if (g.aCodecFollow) CP_SetVoiceUserACodecMode2(0);
    CP_SetAudioCondition(CP_VOICE_A_KEY, 0);
    CP_UnregisterAudioClient(CP_VOICE_A_KEY);
    // The callback runs while the slot is still filled, so CP_IsVoiceUserA still says yes inside
    // it. A new request posted from there runs after this job, when the slot is free again.
    Call(g.a, CP_VOICE_ENDED);
    g.a = VoiceUser{nullptr, kNoUser, CP_VOICE_A_DEFAULT_PARAM};
}

void EndB(void* payload) {
    const UserJob j = TakeUserJob(payload);
    if (!EndStart(g.b, kErrB, j.callback)) return;
    DSP_SendMsg123(0);
    CP_SetAudioCondition(CP_VOICE_B_KEY, 0);
    Call(g.b, CP_VOICE_ENDED);
    CP_UnregisterAudioClient(CP_VOICE_B_KEY);
    g.b = VoiceUser{nullptr, kNoUser, g.b.parameter};
}

// ---- key 3
void Key3(void* payload) {
    const uint32_t value = TakeU32(payload);
    // 0 switches the request on and 1 switches it off; other values do nothing. The off branch
    // drops the condition and the power override but sets no audio mode itself.
    if (value == 0) {
        CP_SetAudioCondition(kKey3, 1);
        CP_SetAudioMode(2);
        IO_SetAudioPowerOverride(1);
        DSP_SendMsg123(119);
        DSP_SendMsg123(1);
    } else if (value == 1) {
        CP_SetAudioCondition(kKey3, 0);
        IO_SetAudioPowerOverride(0);
        DSP_SendMsg123(0);
    }
}

void DataAudioOn(void* payload) {
    // Raises route B's condition without touching routeBOn, so CP_LeaveAudioRouteB does not undo
    // data audio unless route B was entered as well; DataAudioOff does.
    CP_SetAudioCondition(kRouteBKey, 1);
    CP_SetAudioMode(TakeU32(payload));
    DSP_SendMsg33(1);
    IO_CodecApplyCurrentMode();
}

void DataAudioOff(void*) {
    IO_CodecClearFixedLevel();
    IO_CodecApplyCurrentMode();
    CP_SetAudioCondition(kRouteBKey, 0);
}

void WindowExpired() {
    // Timer callback: the state belongs to the "CP task", so the cancel is posted there instead of
    // being done here.
    PostPlain([](void*) { CP_CancelSignallingMuteWindow(); });
}

}  // namespace

extern "C" {

// ---- routes
void CP_SelectAudioRouteA(void) {
    // A blocked route is not even noted as requested.
    if (g.routes.routeABlocked) return;
    g.routes.routeARequested = 1;
    // Route B must be left first: its leave restores the codec route and would otherwise undo the
    // route 0 selected below.
    if (g.routes.routeBOn) CP_LeaveAudioRouteB();
    g.routes.routeAOn = 1;
    CP_SetAudioCondition(kRouteAKey, 1);
    IO_CodecSelectRoute(0);
    IO_CodecApplyCurrentMode();
}

// Sets the flag alone, without the block check, the condition or the codec. A later
// CP_LeaveAudioRouteA still runs its full sequence because it looks at this flag.
void CP_MarkAudioRouteA(void) { g.routes.routeAOn = 1; }
uint8_t CP_IsAudioRouteAOn(void) { return g.routes.routeAOn; }

// The flag would enter route B where a transmit-control query agrees and
// the route-B enable is set; nothing in this radio sets that enable.
void CP_LeaveAudioRouteA(uint8_t /*flag*/) {
    // The request is dropped even when the route is off; the rest is skipped then, so a second
    // leave does not restore the codec twice.
    g.routes.routeARequested = 0;
    if (!g.routes.routeAOn) return;
    g.routes.routeAOn = 0;
    CP_SetAudioCondition(kRouteAKey, 0);
    IO_CodecRestoreRoute();
    IO_CodecApplyCurrentMode();
}

void CP_EnterAudioRouteB(void) {
    if (g.routes.routeBOn) return;
    g.routes.routeBOn = 1;
    IO_CodecEnterMode2();
    CP_SetAudioCondition(kRouteBKey, 1);
    IO_CodecSelectRoute(1);
    IO_CodecApplyCurrentMode();
}

void CP_LeaveAudioRouteB(void) {
    if (!g.routes.routeBOn) return;
    g.routes.routeBOn = 0;
    IO_CodecApplyMode2Blocks();
    CP_SetAudioCondition(kRouteBKey, 0);
    IO_CodecClearFixedLevel();
    IO_CodecRestoreRoute();
    IO_CodecApplyCurrentMode();
}

void CP_SetOutputRoutingMode(uint32_t mode) {
    switch (mode) {
        case 1: DSP_SendMsg122Reset(); break;
        case 2: DSP_SendMsg122Mode1(); break;
        case 5: DSP_SendMsg122Mode2(); break;
        case 6: DSP_SendMsg122Mode3(); break;
        // After mode 5, a call with 3 leaves the DSP alone and 5 is still reported.
        default: return;
    }
    g_output_routing = mode;
}

uint32_t CP_GetOutputRoutingMode(void) { return g_output_routing; }

void CP_PostLeaveAudioRouteB(void) {
    PostPlain([](void*) { CP_LeaveAudioRouteB(); });
}
void CP_PostBlockAudioRouteA(void) {
    PostPlain([](void*) { g.routes.routeABlocked = 1; });
}
void CP_PostUnblockAudioRouteA(void) {
    PostPlain([](void*) { g.routes.routeABlocked = 0; });
}

// Route B is entered only with its enable set, which nothing in this radio
// sets: the try never switches.
void CP_PostTryAudioRouteB(void) {
    PostPlain([](void*) {
        if (g.routes.routeBEnable) CP_EnterAudioRouteB();
    });
}

const CP_AudioRouteBlock* CP_GetAudioRouteBlock(void) { return &g.routes; }

// ---- voice user A
void CP_PostVoiceUserARequest(uint32_t parameter, CP_VoiceUserCallback* callback) {
    PostUserJob(RequestA, parameter, callback);
}
void CP_PostVoiceUserAEnd(CP_VoiceUserCallback* callback) { PostUserJob(EndA, 0, callback); }
void CP_PostVoiceUserACodecFollow(uint8_t follow) {
    PostU32([](void* p) { g.aCodecFollow = static_cast<uint8_t>(TakeU32(p)); }, follow);
}
void CP_PostVoiceUserACodecMode2(uint8_t on) {
    PostU32([](void* p) { CP_SetVoiceUserACodecMode2(static_cast<uint8_t>(TakeU32(p))); }, on);
}

void CP_SetVoiceUserACodecMode2(uint8_t on) {
    if (on && !g.aCodecMode2) {
        IO_CodecEnterMode2();
        IO_CodecSelectRoute(1);
        IO_CodecApplyCurrentMode();
    } else if (!on && g.aCodecMode2) {
        IO_CodecApplyMode2Blocks();
        IO_CodecClearFixedLevel();
        IO_CodecRestoreRoute();
        IO_CodecApplyCurrentMode();
    }
    g.aCodecMode2 = on;
}

uint8_t CP_IsVoiceUserA(CP_VoiceUserCallback* callback) {
    return g.a.callback != nullptr && g.a.callback == callback ? 1 : 0;
}
uint32_t CP_GetVoiceUserAParameter(void) { return g.a.callback != nullptr ? g.a.parameter : CP_VOICE_A_DEFAULT_PARAM; }
uint32_t CP_GetVoiceUserAState(void) { return g.a.state; }
void CP_PostDataAudioOn(uint32_t mode) { PostU32(DataAudioOn, mode); }
void CP_PostDataAudioOff(void) { PostPlain(DataAudioOff); }

// ---- voice user B
void CP_PostVoiceUserBRequest(uint32_t parameter, CP_VoiceUserCallback* callback) {
    PostUserJob(RequestB, parameter, callback);
}
void CP_PostVoiceUserBEnd(CP_VoiceUserCallback* callback) { PostUserJob(EndB, 0, callback); }
uint32_t CP_GetVoiceUserBState(void) { return g.b.state; }

// ---- key 3 and the voice-audio notification
void CP_PostKey3Audio(uint32_t value) { PostU32(Key3, value); }
void CP_PostVoiceAudioOn(void) { PostPlain(VoiceAudioOn); }
void CP_PostVoiceAudioOff(void) { PostPlain(VoiceAudioOff); }

// ---- signalling mute
void CP_HoldSignallingMute(void) {
    // Holds do not count: however many are made, one release lifts the mute.
    if (g.muteHeld) return;
    g.muteHeld = 1;
    CP_SetAudioMuteCondition(kSignallingMuteKey, 1);
}

void CP_ReleaseSignallingMute(void) {
    if (!g.muteHeld) return;
    g.muteHeld = 0;
    CP_SetAudioMuteCondition(kSignallingMuteKey, 0);
}

void CP_ArmSignallingMuteWindow(uint32_t ms) {
    g.windowArmed = 1;
    // 0 ms starts no timer, so the window lasts until it is cancelled or a mute uses it up. A
    // timer still running from an earlier call is left alone and closes the window when it
    // expires.
    if (ms == 0) return;
    if (g.windowTimer == nullptr) g.windowTimer = OS_TimerCreateCall(WindowExpired);
    OS_TimerStart(g.windowTimer, ms);
}

// A window armed without a timer closes as well: otherwise, once armed
// with 0 ms, it would stay armed for good and every later tone decode
// would mute.
void CP_CancelSignallingMuteWindow(void) {
    if (g.windowTimer != nullptr) OS_TimerDelete(&g.windowTimer);
    g.windowArmed = 0;
}

void CP_MuteIfWindowArmed(void) {
    // One arming gives at most one mute. The window is closed once the mute is held, and the mute
    // then stays until CP_ReleaseSignallingMute.
    if (!g.windowArmed) return;
    CP_HoldSignallingMute();
    CP_CancelSignallingMuteWindow();
}

void CP_StartEventTimer(uint32_t ms) {
    // 0 ms neither starts a timer nor stops a running one; CP_StopEventTimer does that. On expiry
    // the "CP task" gets CP_EVT_SIGNALLING_TIMER.
    if (ms == 0) return;
    if (g.eventTimer == nullptr) g.eventTimer = OS_TimerCreateEventForTask(CP_EVT_SIGNALLING_TIMER, OS_TASK_CP);
    OS_TimerStart(g.eventTimer, ms);
}

void CP_StopEventTimer(void) {
    if (g.eventTimer != nullptr) OS_TimerDelete(&g.eventTimer);
}

uint8_t CP_IsSignallingMuteHeld(void) { return g.muteHeld; }
uint8_t CP_IsSignallingMuteWindowArmed(void) { return g.windowArmed; }

// Forgets the timers without deleting them: a test boot starts a new heap.
void CP_AudioRoutesResetForTest(void) {
    g = State{{}, {nullptr, kNoUser, CP_VOICE_A_DEFAULT_PARAM}, 0, 0, {}, 0, 0, nullptr, nullptr};
    g_output_routing = 1;
}

}  // extern "C"
