// Audio level and audio supply sequencing (see the header).
#include "callproc/audio/cp_audio_levels.h"

#include <algorithm>

#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/core/cp_client_requests.h"
#include "drivers/audio_power.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Works out the level sent to the DSP and steps the audio supply up and down with timers. Volume
// changes and output changes meet in CP_ApplyVolumeStep, which remembers the active outputs so
// that a later volume change can be applied to them. Supply demands 0 to 2 come from
// CP_ClassifySupplyDemand's rules and drive Sequence, as do the timer expiries. Nothing here locks
// the shared state g, so timers and posting calls hand their work to the "CP task".
constexpr uint32_t kFixedLevelParam = 0x012202;
constexpr uint32_t kAlertStepParam = 0x012209;
constexpr uint32_t kAlertStepMax = 20;
constexpr uint8_t kLevelWithoutConfig = 32;
constexpr uint16_t kOutputs01 = 0x3;   // outputs 0 and 1
constexpr uint16_t kOutput2 = 1u << 2;
constexpr uint16_t kOutput4 = 1u << 4;

// The first three values equal the demand numbers, which CP_PostSupplyDemand and
// CP_RunSupplyDemand pass on unconverted. Their check against 2 keeps callers from raising the
// timer events.
enum Event : uint32_t { kDemand0 = 0, kDemand1 = 1, kDemand2 = 2, kPowerUpDone = 3, kPowerDownDone = 4 };

struct State {
    uint8_t volume;
    uint8_t alertMinimum;
    uint8_t fixedLevel;
    uint8_t hold;
    uint8_t output2Supply;
    uint16_t activeOutputs;
    uint32_t supply;
    uint32_t target;
    OS_Timer* upTimer;
    OS_Timer* downTimer;
};
CP_VolumeStepHook* g_stepHook = nullptr;
// The tone queue's restriction of tones (1 restricted), kept in the "CP task".
uint8_t g_toneRestricted = 0;

void KeyToneLevelCall(void* payload) { CP_SetAlertMinimum(*static_cast<const uint8_t*>(payload)); }
void ToneRestrictOnCall(void*) { g_toneRestricted = 1; }
void ToneRestrictOffCall(void*) { g_toneRestricted = 0; }
State g{0, kLevelWithoutConfig, kLevelWithoutConfig, 0, 0, 0, CP_SUPPLY_OFF, CP_SUPPLY_OFF, nullptr, nullptr};

void Level(uint32_t level) { IO_SetAudioPowerLevel(level); }

// supply is the step reached, target the state last asked for. From off, demand 1 sets level 1,
// waits one step, then sets level 2. Demand 2 leaves target at off, so the supply goes to level 1,
// waits out the up step and a down step, and returns to 0 without reaching level 2.
void Sequence(uint32_t event) {
    if (g.supply > CP_SUPPLY_ON) SYSERR_Fatal(g.supply, event, SYSERR_HERE());
    switch (event) {
        case kDemand0:
            // While powering up, only the target changes; the up timer runs out first and
            // kPowerUpDone then turns the sequence round.
            g.target = CP_SUPPLY_OFF;
            if (g.supply == CP_SUPPLY_ON) {
                Level(1);
                OS_TimerStart(g.downTimer, CP_SUPPLY_STEP_MS);
                g.supply = CP_SUPPLY_POWERING_DOWN;
            }
            return;
        case kDemand1:
            g.target = CP_SUPPLY_ON;
            [[fallthrough]];
        case kDemand2:
            if (g.supply == CP_SUPPLY_OFF) {
                Level(1);
                OS_TimerStart(g.upTimer, CP_SUPPLY_STEP_MS);
                g.supply = CP_SUPPLY_POWERING_UP;
            } else if (g.supply == CP_SUPPLY_POWERING_DOWN) {
                if (event == kDemand2) {
                    // Demand 2 restarts the down step and so keeps level 1 for longer without
                    // going back to on.
                    OS_TimerStart(g.downTimer, CP_SUPPLY_STEP_MS);
                    return;
                }
                // The supply has not been cut yet, so it returns to level 2 at once without
                // another up step.
                OS_TimerStop(g.downTimer);
                Level(2);
                g.supply = CP_SUPPLY_ON;
                CP_ConfirmPendingOutputs();
            } else if (g.supply == CP_SUPPLY_ON && event == kDemand1) {
                // The supply is already up, so no timer will follow; outputs waiting for it have
                // to be confirmed here.
                CP_ConfirmPendingOutputs();
            }
            return;
        case kPowerUpDone:
            // An expiry posted before CP_InitAudioSupply set the supply to off can still arrive
            // afterwards.
            if (g.supply == CP_SUPPLY_OFF) return;
            if (g.supply != CP_SUPPLY_POWERING_UP) SYSERR_Fatal(g.supply, event, SYSERR_HERE());
            if (g.target == CP_SUPPLY_ON) {
                Level(2);
                g.supply = CP_SUPPLY_ON;
                CP_ConfirmPendingOutputs();
            } else {
                g.supply = CP_SUPPLY_POWERING_DOWN;
                OS_TimerStart(g.downTimer, CP_SUPPLY_STEP_MS);
            }
            return;
        case kPowerDownDone:
            // Stopping the timer does not recall an expiry already posted. If demand 1 has turned
            // the supply on meanwhile, the late event must not cut it.
            if (g.supply == CP_SUPPLY_POWERING_DOWN) {
                Level(0);
                g.target = CP_SUPPLY_OFF;
                g.supply = CP_SUPPLY_OFF;
            }
            return;
        default: SYSERR_Fatal(g.supply, event, SYSERR_HERE());
    }
}

void PostEvent(uint32_t event) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, [](void* payload) {
        uint32_t e;
        __builtin_memcpy(&e, payload, sizeof e);
        Sequence(e);
    }, sizeof event));
    __builtin_memcpy(p, &event, sizeof event);
    OS_SendCallMsg(OS_TASK_CP);
}

void UpExpired() { PostEvent(kPowerUpDone); }
void DownExpired() { PostEvent(kPowerDownDone); }

// round (step x 12.75); a step above 20 gives the loudest minimum rather
// than wrapping around in the byte.
uint8_t AlertFromStep(uint32_t step) { return static_cast<uint8_t>(std::min<uint32_t>((step * 1275 + 50) / 100, 255)); }

}  // namespace

extern "C" {

void CP_InitAudioLevels(uint8_t volume) {
    if (DB_IsLoaded(1)) {
        g.fixedLevel = static_cast<uint8_t>(CP_ReadAudioParam(kFixedLevelParam, 0, false));
        const uint32_t step = CP_ReadAudioParam(kAlertStepParam, 0, false);
        // An excessive step is only reported; start-up goes on with the capped level. Within the
        // range, step 10 gives 128 and step 20 gives 255.
        if (step > kAlertStepMax) SYSERR_Report(CP_ERR_ALERT_STEP_RANGE, SYSERR_HERE(), step, 0);
        g.alertMinimum = AlertFromStep(step);
    } else {
        g.fixedLevel = g.alertMinimum = kLevelWithoutConfig;
    }
    DSP_SendMsg121(0);
    g.volume = volume;
    g.hold = 0;
}

void CP_SetAudioRequestByte(uint8_t value) { CP_SetAudioVolume(value); }

void CP_SetAudioVolume(uint8_t volume) {
    // Stored first, because CP_ApplyVolumeStep computes the DSP level from it.
    g.volume = volume;
    CP_ApplyClientRequestSet();
    CP_ApplyVolumeStep(g.activeOutputs);
}

void CP_HandleVolumeRequest(uint8_t volume, uint8_t /*unused*/, uint32_t kind) {
    // Kind 2 lifts the hold before the volume is applied, kind 1 sets it afterwards. So 40 with
    // kind 1 is applied and held, 60 with kind 0 leaves 40, and 80 with kind 2 is applied. Direct
    // calls of CP_SetAudioVolume are not held back.
    if (kind == 2) g.hold = 0;
    CP_SetAudioVolume(g.hold ? g.volume : volume);
    if (kind == 1) g.hold = 1;
}

// Nothing is sent here; the new floor counts from the next level calculation.
void CP_SetAlertMinimum(uint8_t level) { g.alertMinimum = level; }

// The key tone's level is the floor of the alert outputs' level: the next key
// tone (outputs 0 and 1) sounds at least this loud.
void CP_SetKeyToneLevel(uint8_t level) {
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, KeyToneLevelCall, 1)) = level;
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_PostToneRestrictOn(void) { OS_PostCall(OS_TASK_CP, ToneRestrictOnCall); }
void CP_PostToneRestrictOff(void) { OS_PostCall(OS_TASK_CP, ToneRestrictOffCall); }
uint8_t CP_GetToneRestriction(void) { return g_toneRestricted; }

void CP_SetOutput2SupplyFlag(uint8_t flag) {
    // CP_ClassifySupplyDemand reads this flag, so the request set is applied again after a change.
    g.output2Supply = flag != 0 ? 1 : 0;
    CP_ApplyClientRequestSet();
}

uint8_t CP_GetOutput2SupplyFlag(void) { return g.output2Supply; }

uint8_t CP_GetOutputsLevel(uint16_t outputs) {
    if (IO_CodecIsFixedLevel()) return g.fixedLevel;
    if (outputs == 0) return 0;
    // One level serves the whole set, so output 0 or 1 raises it for the others too. With volume
    // 20 and minimum 38, outputs 0x5 give 38 and outputs 0x4 give 20.
    if ((outputs & kOutputs01) != 0) return std::max(g.volume, g.alertMinimum);
    return g.volume;
}

uint8_t CP_IsOutputsLevelLow(uint16_t outputs) {
    // A level equal to the limit counts as low.
    return CP_GetOutputsLevel(outputs) <= IO_GetAudioLevelLimit() ? 1 : 0;
}

void CP_ApplyVolumeStep(uint16_t outputs) {
    if (g_stepHook != nullptr) g_stepHook(outputs);
    g.activeOutputs = outputs;
    // No outputs must mean level 0 even with a fixed-level codec, for which CP_GetOutputsLevel
    // would return the fixed level.
    DSP_SendMsg121(outputs == 0 ? 0 : CP_GetOutputsLevel(outputs));
    CP_EvaluateAudioRequests();
}

uint32_t CP_ClassifySupplyDemand(const CP_CombinedRequestSet* set) {
    // The order decides: force-off beats force-on, and both beat the outputs. The tests for
    // outputs 2 and 4 match only when that output is alone; any mix is judged by its level.
    if (set->forceOff) return 0;
    if (set->forceOn) return 1;
    if (set->outputs == 0) return 0;
    if (set->outputs == kOutput2 && !g.output2Supply) return 0;
    if (set->outputs == kOutput4) return 2;
    return CP_IsOutputsLevelLow(set->outputs) ? 0 : 1;
}

void CP_PostSupplyDemand(uint32_t demand) {
    if (demand > 2) SYSERR_Fatal(demand, g.supply, SYSERR_HERE());
    PostEvent(demand);
}

// Demand 1 of the client request sets runs at once as well, so the supply
// starts powering up before the posted event arrives.
void CP_RunSupplyDemand(uint32_t demand) {
    if (demand > 2) SYSERR_Fatal(demand, g.supply, SYSERR_HERE());
    // Runs in the caller's context, so the caller has to be in the "CP task".
    Sequence(demand);
}

void CP_InitAudioSupply(void) {
    g.supply = CP_SUPPLY_OFF;
    g.target = CP_SUPPLY_OFF;
    // Timers are created once and reused if the supply is initialised again; stopping them ends a
    // step still under way.
    if (g.upTimer == nullptr) g.upTimer = OS_TimerCreateCall(UpExpired);
    if (g.downTimer == nullptr) g.downTimer = OS_TimerCreateCall(DownExpired);
    OS_TimerStop(g.upTimer);
    OS_TimerStop(g.downTimer);
    Level(0);
}

uint8_t CP_GetAudioVolume(void) { return g.volume; }
uint8_t CP_GetAlertMinimum(void) { return g.alertMinimum; }
uint8_t CP_GetFixedLevel(void) { return g.fixedLevel; }
uint32_t CP_GetSupplyState(void) { return g.supply; }
void CP_SetVolumeStepHookForTest(CP_VolumeStepHook* hook) { g_stepHook = hook; }

// Forgets the timers without deleting them: a test boot starts a new heap.
void CP_AudioLevelsResetForTest(void) {
    g_toneRestricted = 0;
    g = State{0, kLevelWithoutConfig, kLevelWithoutConfig, 0, 0, 0, CP_SUPPLY_OFF, CP_SUPPLY_OFF, nullptr, nullptr};
}

}  // extern "C"
