// The audio controller and the tone-pattern player.
#include "radio_hw/dsp_audioctl.h"

#include <cstring>
#include <initializer_list>

#include <cyg/kernel/kapi.h>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/cp_audio.h"
#include "drivers/audio_output.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/dsp_va_store.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"

namespace {

constexpr uint32_t kGrantMs = 100;
constexpr uint32_t kSettleMs = 10;
constexpr uint32_t kReleaseMs = 100;
constexpr uint32_t kShortReleaseMs = 60;
constexpr uint8_t kNoEvent = 12;

enum Event : uint8_t { kQueued, kGranted, kPreempted, kEnded, kNoneLeft, kSettled, kReleased, kReady, kStop,
                       kGrantTimeout, kHoldOver };

// Next state by (state, event): 0..8 a state, I ignore, X invalid.
constexpr int8_t I = -1, X = -2;
constexpr int8_t kNext[9][11] = {
    {1, X, X, X, X, I, X, 8, I, I, X},  // 0 idle
    {I, 2, X, X, X, I, I, I, 8, 7, X},  // 1 requesting
    {I, X, 7, X, X, 3, I, I, 8, I, X},  // 2 granted
    {I, X, 7, X, X, I, X, 4, 8, I, X},  // 3 checking
    {I, X, I, 4, 6, I, 7, I, 5, I, I},  // 4 playing
    {I, X, I, 4, X, I, X, I, I, I, X},  // 5 stopping
    {4, X, I, I, X, I, X, I, I, I, 8},  // 6 holding
    {I, I, X, I, I, I, 8, I, I, I, I},  // 7 flushing
    {I, X, I, I, X, I, 0, I, I, I, X},  // 8 releasing
};

struct Tone {
    const DSP_TonePattern* pattern;
    uint32_t record;
    uint32_t bit;
    bool enabled;
    bool stop;
    uint16_t amplitude;
    bool silent;  // the current step
};

struct Controller {
    UTIL_PtrArray* list;
    DSP_AudioFeatureRecord current;
    uint32_t status;
    uint8_t state, previous;
    bool running;
    uint8_t event;
    bool preempted;
    bool active;
    DSP_AudioCtlNotify* notify;
    OS_Timer* grant_timer;
    OS_Timer* settle_timer;
    OS_Timer* release_timer;
    OS_Timer* hold_timer;
    OS_Timer* silence_timer;
    uint8_t queue[16];
    uint8_t queue_head, queue_count;
    bool dispatching;
    bool tap_enabled;
};
Controller g;
Tone g_tone;

void Raise(uint8_t event);

void SendStep(uint16_t kind, uint16_t a, uint16_t b, uint16_t amplitude, uint16_t duration) {
    const uint16_t w[6] = {kind, a, b, 50, amplitude, duration};
    uint8_t step[16] = {};
    for (int i = 0; i < 6; ++i) {
        step[2 * i] = static_cast<uint8_t>(w[i] >> 8);
        step[2 * i + 1] = static_cast<uint8_t>(w[i]);
    }
    DSP_SendMsg10(step);
}
void SendSilentStep() { SendStep(0, DSP_TONE_SILENT_FREQ, DSP_TONE_SILENT_FREQ, 0, 0); }

// A player ends its record.
void EndRecord() {
    AUDOUT_SetTonePlaying(0);
    Raise(kEnded);
}

// ---- tone-pattern player
void ToneEnd() {
    g_tone.record = 0;
    g_tone.bit = 0;
    g_tone.pattern = nullptr;
    DSP_SendMsg12();
    EndRecord();
}

void ToneNext() {
    if (g_tone.pattern == nullptr) return;
    const DSP_TonePattern* p = g_tone.pattern;
    auto bits_of = [](const DSP_TonePattern& r) -> uint32_t { return r.count < 16 ? r.count : 16; };
    while (g_tone.bit >= bits_of(p[g_tone.record])) {
        if (g_tone.record >= p[0].last || g_tone.stop) {
            ToneEnd();
            return;
        }
        ++g_tone.record;
        g_tone.bit = 0;
    }
    if (g_tone.stop) {
        ToneEnd();
        return;
    }
    const DSP_TonePattern& r = p[g_tone.record];
    const uint32_t count = bits_of(r);
    const bool on = (r.bits & (0x8000u >> g_tone.bit)) != 0;
    uint32_t n = 0;
    while (g_tone.bit + n < count && ((r.bits & (0x8000u >> (g_tone.bit + n))) != 0) == on) ++n;
    g_tone.bit += n;
    g_tone.silent = !on;
    const uint16_t duration = static_cast<uint16_t>(n * r.bit_ms);
    if (on) {
        SendStep(0, r.freq_a, r.freq_b, g_tone.amplitude, duration);
    } else {
        SendStep(0, DSP_TONE_SILENT_FREQ, DSP_TONE_SILENT_FREQ, 0, duration);
    }
    AUDOUT_SetTonePlaying(1);
    DSP_SendMsg11();
}

void ToneStop() {
    if (g_tone.silent) DSP_SendMsg12();
    g_tone.stop = true;
}

// ---- players
void SilenceExpiry(void) { OS_PostCall(OS_TASK_CP, [](void*) { if (g.current.kind == DSP_AUDIO_KIND_SILENCE) EndRecord(); }); }

void PromptStatus(uint16_t, uint16_t) {
    // A store report while the prompt owns the store ends it.
    g.status = DSP_AUDIO_STATUS_STORE;
    IOAPAS_VA_Release(PromptStatus);
    EndRecord();
}

bool StartPlayer(const DSP_AudioFeatureRecord& r) {
    switch (r.kind) {
        case DSP_AUDIO_KIND_SILENCE:
            SendSilentStep();
            if (g.silence_timer == nullptr) g.silence_timer = OS_TimerCreate(SilenceExpiry);
            OS_TimerStart(g.silence_timer, r.param & 0xFFFF);
            return true;
        case DSP_AUDIO_KIND_TONES:
            if (!g_tone.enabled) return false;
            g_tone.pattern = reinterpret_cast<const DSP_TonePattern*>(static_cast<uintptr_t>(r.param));
            g_tone.record = g_tone.bit = 0;
            g_tone.stop = false;
            ToneNext();
            return true;
        case DSP_AUDIO_KIND_TAP:
            if (g.tap_enabled) DSP_SetTapSlotA(12, 5, static_cast<uint16_t>(r.param), 0x7FFF);
            return g.tap_enabled;
        case DSP_AUDIO_KIND_PROMPT: {
            const uint16_t slot = static_cast<uint16_t>(r.param);
            if (slot >= IOAPAS_VA_GetSlotCount() || !IOAPAS_VA_Claim(PromptStatus)) return false;
            uint8_t step[16] = {0, 1};
            step[12] = static_cast<uint8_t>(slot >> 8);
            step[13] = static_cast<uint8_t>(slot);
            step[14] = 0x7F;
            step[15] = 0xFF;
            DSP_SendMsg10(step);
            DSP_SendMsg11();
            return true;
        }
        default: return false;
    }
}

void StopPlayer(uint32_t kind) {
    switch (kind) {
        case DSP_AUDIO_KIND_SILENCE:
            if (g.silence_timer != nullptr) OS_TimerStop(g.silence_timer);
            EndRecord();
            break;
        case DSP_AUDIO_KIND_TONES: ToneStop(); break;
        case DSP_AUDIO_KIND_TAP:
            DSP_ClearTapSlotA();
            EndRecord();
            break;
        case DSP_AUDIO_KIND_PROMPT:
            DSP_SendMsg12();
            EndRecord();
            IOAPAS_VA_Release(PromptStatus);
            break;
        default: break;
    }
}

void InitPlayers() {
    g_tone = Tone{};
    g_tone.enabled = true;
    g_tone.amplitude = DSP_TONE_AMPLITUDE;
    g_tone.silent = true;
    g.tap_enabled = true;
}
// Each enabled player is stopped before it is disabled: the tap player's
// stop clears the DSP's tap slot A, which would otherwise stay set after the
// controller. (A controller that never started has nothing to stop.)
void DeinitPlayers() {
    ToneStop();
    g_tone.enabled = false;
    if (g.tap_enabled) StopPlayer(DSP_AUDIO_KIND_TAP);
    g.tap_enabled = false;
}

// ---- controller
void CallCompletion(const DSP_AudioFeatureRecord& r, uint32_t status) {
    if (DSP_AudioFeatureCallback* cb = r.callback.get()) cb(&status);
}

void Flush() {
    if (g.list == nullptr) return;
    for (;;) {
        cyg_scheduler_lock();
        void* item = UTIL_PtrArrayPopFirst(g.list);
        cyg_scheduler_unlock();
        if (item == nullptr) break;
        const DSP_AudioFeatureRecord r = *static_cast<DSP_AudioFeatureRecord*>(item);
        OS_Free(item);
        CallCompletion(r, DSP_AUDIO_STATUS_STOPPED);
    }
}

void StopTimers() {
    for (OS_Timer* t : {g.grant_timer, g.settle_timer, g.release_timer, g.hold_timer}) {
        if (t != nullptr) OS_TimerStop(t);
    }
}

void TimerEvent(uint8_t event) {
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, [](void* p) { Raise(*static_cast<uint8_t*>(p)); }, 1)) = event;
    OS_SendCallMsg(OS_TASK_CP);
}

// The arbiter's callbacks (release, grant, active) arrive as call-messages:
// the arbiter calls them in the middle of its own step.
void ArbiterEvent(uint8_t event) {
    if (event == kPreempted) g.preempted = true;
    if (event == kGranted) {
        g.active = true;
        g.preempted = false;
    }
    Raise(event);
}

void PostArbiterEvent(uint8_t event) {
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, [](void* p) { ArbiterEvent(*static_cast<uint8_t*>(p)); }, 1)) =
        event;
    OS_SendCallMsg(OS_TASK_CP);
}

void Enter(uint8_t state) {
    switch (state) {
        case 0:
            CP_AudioControllerHook(1, 8);
            IO_CodecSourceAOff();
            IO_CodecApplyCurrentMode();
            if (g.active && g.notify != nullptr) g.notify(0);
            g.active = false;
            if (g.list != nullptr && UTIL_PtrArrayCount(g.list) != 0) {
                Raise(kQueued);
            } else {
                StopTimers();
            }
            break;
        case 1: {
            const CP_AudioClientOps ops = {[](uint32_t) { PostArbiterEvent(kPreempted); },
                                           [](uint32_t) { PostArbiterEvent(kGranted); },
                                           [](uint32_t) { PostArbiterEvent(kReady); }};
            CP_RegisterAudioClient(CP_AUDIO_CLIENT_CONTROLLER, &ops);
            if (g.grant_timer == nullptr) {
                g.grant_timer = OS_TimerCreate([] { TimerEvent(kGrantTimeout); });
                g.settle_timer = OS_TimerCreate([] { TimerEvent(kSettled); });
                g.release_timer = OS_TimerCreate([] { TimerEvent(kReleased); });
                g.hold_timer = OS_TimerCreate([] { TimerEvent(kHoldOver); });
            }
            CP_SetAudioCondition(CP_AUDIO_CONDITION_CONTROLLER, 1);
            OS_TimerStart(g.grant_timer, kGrantMs);
            break;
        }
        case 2:
            if (g.notify != nullptr) g.notify(1);
            StopTimers();
            CP_AudioControllerHook(0, 8);
            SendSilentStep();
            IO_CodecSourceA();
            IO_CodecApplyCurrentMode();
            g.current = DSP_AudioFeatureRecord{};
            g.current.kind = DSP_AUDIO_KIND_NONE;
            g.status = 0;
            OS_TimerStart(g.settle_timer, kSettleMs);
            break;
        case 3:
            if (CP_AudioOutputFree() || CP_ContextSlotInState2(0)) Raise(kReady);
            break;
        case 4: {
            StopTimers();
            if (g.current.kind != DSP_AUDIO_KIND_NONE) CallCompletion(g.current, g.status);
            if (g.preempted) {
                Raise(kReleased);
                break;
            }
            cyg_scheduler_lock();
            void* item = UTIL_PtrArrayPopFirst(g.list);
            cyg_scheduler_unlock();
            if (item == nullptr) {
                const uint32_t hold = g.current.hold_ms;
                const uint8_t short_release = g.current.short_release;
                g.current = DSP_AudioFeatureRecord{};
                g.current.kind = DSP_AUDIO_KIND_NONE;
                g.current.hold_ms = hold;  // the last record's hold and release
                g.current.short_release = short_release;
                Raise(kNoneLeft);
                break;
            }
            g.current = *static_cast<DSP_AudioFeatureRecord*>(item);
            OS_Free(item);
            g.status = 0;
            if (!StartPlayer(g.current)) {
                g.status = DSP_AUDIO_STATUS_REFUSED;
                Raise(kEnded);
            }
            break;
        }
        case 5:
            g.status = DSP_AUDIO_STATUS_STOPPED;
            StopPlayer(g.current.kind);
            break;
        case 6:
            if (!g.current.short_release && g.current.hold_ms != 0) {
                OS_TimerStart(g.hold_timer, g.current.hold_ms);
            } else {
                Raise(kHoldOver);
            }
            break;
        case 7:
            Flush();
            Raise(kReleased);
            break;
        case 8:
            StopTimers();
            if (g.preempted) {
                CP_PostAudioClientDone(CP_AUDIO_CLIENT_CONTROLLER);
                g.preempted = false;
            }
            CP_SetAudioCondition(CP_AUDIO_CONDITION_CONTROLLER, 0);
            CP_ReleaseAudioClient(CP_AUDIO_CLIENT_CONTROLLER);
            if (g.active) {
                OS_TimerStart(g.release_timer, g.current.short_release ? kShortReleaseMs : kReleaseMs);
            } else {
                Raise(kReleased);
            }
            break;
        default: break;
    }
}

void Handle(uint8_t event) {
    if (!g.running || event > kHoldOver) return;
    g.event = event;
    const int8_t next = kNext[g.state][event];
    if (next == X) {
        SYSERR_Report(304, SYSERR_HERE(), g.state, event);
    } else if (next >= 0) {
        g.previous = g.state;
        g.state = static_cast<uint8_t>(next);
        Enter(g.state);
    }
    g.event = kNoEvent;
}

// Events raised while one is handled wait their turn.
void Raise(uint8_t event) {
    if (g.queue_count < sizeof g.queue) {
        g.queue[(g.queue_head + g.queue_count) % sizeof g.queue] = event;
        ++g.queue_count;
    }
    if (g.dispatching) return;
    g.dispatching = true;
    while (g.queue_count != 0) {
        const uint8_t e = g.queue[g.queue_head];
        g.queue_head = static_cast<uint8_t>((g.queue_head + 1) % sizeof g.queue);
        --g.queue_count;
        Handle(e);
    }
    g.dispatching = false;
}

void RaiseCall(void* p) { Raise(*static_cast<uint8_t*>(p)); }

void StopRequestCall(void* p) {
    Flush();
    Raise(kStop);
    if (DSP_AudioFeatureCallback* cb = *static_cast<DSP_AudioFeatureCallback**>(p)) {
        const uint32_t status = DSP_AUDIO_STATUS_STOPPED;
        cb(&status);
    }
}

}  // namespace

extern "C" {

void DSP_AudioCtlStart(void) {
    if (g.list == nullptr) g.list = UTIL_PtrArrayCreate(4);
    IO_CodecApplyCurrentMode();
    InitPlayers();
    g.state = g.previous = 0;
    g.event = kNoEvent;
    g.current.kind = DSP_AUDIO_KIND_NONE;
    g.running = true;
}

void DSP_AudioCtlStop(void) {
    g.running = false;
    if (g.list != nullptr) {
        while (void* item = UTIL_PtrArrayPopFirst(g.list)) OS_Free(item);
        UTIL_PtrArrayDestroy(g.list);
        g.list = nullptr;
    }
    DeinitPlayers();
}

uint32_t DSP_QueueAudioFeatureRecords(const DSP_AudioFeatureRecord* records, uint32_t count) {
    if (count == 0 || records == nullptr) return 5;
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].kind > 4) return 5;
    }
    if (g.list == nullptr) return 2;
    cyg_scheduler_lock();
    for (uint32_t i = 0; i < count; ++i) {
        if (g.list == nullptr) {
            SYSERR_Report(579, SYSERR_HERE(), i, 0);
            break;
        }
        auto* copy = static_cast<DSP_AudioFeatureRecord*>(OS_Malloc(sizeof(DSP_AudioFeatureRecord)));
        *copy = records[i];
        UTIL_PtrArrayAdd(g.list, copy);
    }
    cyg_scheduler_unlock();
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, RaiseCall, 1)) = kQueued;
    OS_SendCallMsg(OS_TASK_CP);
    return 0;
}

void DSP_PostAudioCtlRequest(DSP_AudioFeatureCallback* callback) {
    *static_cast<DSP_AudioFeatureCallback**>(OS_AllocCallMsg(OS_TASK_CP, StopRequestCall, sizeof callback)) = callback;
    OS_SendCallMsg(OS_TASK_CP);
}

void DSP_SetAudioCtlNotify(DSP_AudioCtlNotify* callback) {
    *static_cast<DSP_AudioCtlNotify**>(OS_AllocCallMsg(OS_TASK_CP, [](void* p) {
        g.notify = *static_cast<DSP_AudioCtlNotify**>(p);
    }, sizeof callback)) = callback;
    OS_SendCallMsg(OS_TASK_CP);
}

void DSP_SetToneLevel(const uint8_t* settings12) {
    std::memcpy(OS_AllocCallMsg(OS_TASK_CP, [](void* p) {
        uint8_t level = static_cast<uint8_t*>(p)[10];
        if (level > 5) level = 5;
        g_tone.amplitude = static_cast<uint16_t>(DSP_TONE_AMPLITUDE >> (5 - level));
    }, 12), settings12, 12);
    OS_SendCallMsg(OS_TASK_CP);
}

void DSP_ResetToneLevel(void) { g_tone.amplitude = DSP_TONE_AMPLITUDE; }
void DSP_TonePlayNextStep(void) { ToneNext(); }

void DSP_AudioCtlOnDspMessage13(void*) { DSP_TonePlayNextStep(); }

void DSP_AudioCtlOnDspMessage14(void*) {
    if (g.current.kind != DSP_AUDIO_KIND_PROMPT || IOAPAS_VA_Owner() != PromptStatus) return;
    IOAPAS_VA_Release(PromptStatus);
    EndRecord();
}

uint32_t DSP_AudioCtlState(void) { return g.state; }
uint16_t DSP_ToneAmplitude(void) { return g_tone.amplitude; }
void DSP_AudioCtlResetForTest(void) {
    g = Controller{};
    g_tone = Tone{};
}

}  // extern "C"
