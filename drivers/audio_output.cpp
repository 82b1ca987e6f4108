// Audio output selection.
#include "drivers/audio_output.h"

#include "Bluetooth/bt_audio.h"
#include "callproc/core/cp_client_requests.h"
#include "drivers/accessory.h"
#include "drivers/board_ctrl.h"
#include "drivers/latch.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Chooses where audio goes (speaker, accessory or Bluetooth) and drives the latch and the DSP to
// match. The setters store an input in the shared state g; Choose turns the inputs into a mode
// and, only when the mode changes, sends the level and routing and calls Apply, which combines the
// mode with the current request. A new request goes straight to Apply once a mode is set.
// Accessory changes and test overrides are first passed to the "CP task" as call messages.
constexpr uint32_t kAccessoryState = 3;
// Level by mode x 2 + loud flag.
constexpr uint16_t kLevels[6] = {7512, 15024, 7512, 15024, 7512, 0};

struct State {
    uint32_t mode = AUDOUT_MODE_UNSET;
    uint32_t request = 0;
    uint8_t speaker_forced = 0;
    uint8_t bt_wanted = 0;
    uint8_t bt_available = 0;
    uint8_t accessory = 0;
    uint32_t accessory_chosen = 0;
    uint8_t tone_playing = 0;
    uint8_t test_hold = 0;
    uint32_t saved_request = 0;
    uint16_t override_level = 0;
    uint8_t override_set = 0;
};
State g;

void Apply() {
    // Requests run 0 to 2; a larger one is fatal here, not in AUDOUT_SetRequest, which has already
    // stored it.
    if (g.request > 2) SYSERR_Fatal(g.request, 0, SYSERR_HERE());
    if (g.mode == AUDOUT_MODE_BLUETOOTH) {
        LATCH_AudioOutputsOff();
        DSP_SendMsg142(g.request == 2 ? 1 : 3);
    } else if (g.mode <= AUDOUT_MODE_ACCESSORY) {
        const bool speaker = g.mode == AUDOUT_MODE_SPEAKER;
        if (g.request == 0) {
            LATCH_AudioOutputsOff();
        } else if (g.request == 1) {
            LATCH_AudioSelectByBoard(speaker);
        } else {
            LATCH_AudioSelect(speaker);
        }
    } else {
        SYSERR_Fatal(g.mode, 1, SYSERR_HERE());
    }
    // Only request 2 counts as audio on; request 1 still selects an output but reports off. The
    // event is posted on every pass, even when nothing changed.
    OS_PostEvent(OS_TASK_PERS, g.request == 2 ? AUDOUT_EVENT_ON : AUDOUT_EVENT_OFF, 0);
}

// Gives bit 0 of the mode's own parameter. Bluetooth, a playing tone or a database that is not
// loaded gives 0, the quiet level.
uint32_t LoudFlag(uint32_t mode) {
    if (mode == AUDOUT_MODE_BLUETOOTH || g.tone_playing) return 0;
    const uint32_t id = mode == AUDOUT_MODE_SPEAKER ? AUDOUT_LOUD_SPEAKER_PARAM : AUDOUT_LOUD_ACCESSORY_PARAM;
    if (!DB_IsLoaded(DB_IdDatabase(id))) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) & 1u;
}

// The order of the tests is the priority: forced speaker, then Bluetooth when both wanted and
// available, then accessory, with the speaker as the fallback.
void Choose() {
    uint32_t mode;
    if (g.speaker_forced) {
        g.accessory_chosen = 0;
        mode = AUDOUT_MODE_SPEAKER;
    } else if (g.bt_wanted && g.bt_available) {
        mode = AUDOUT_MODE_BLUETOOTH;
    } else if (g.accessory) {
        g.accessory_chosen = 1;
        mode = AUDOUT_MODE_ACCESSORY;
    } else {
        g.accessory_chosen = 0;
        mode = AUDOUT_MODE_SPEAKER;
    }
    // An unchanged mode sends nothing, so a new tone flag or level override is not heard until the
    // next mode change.
    if (mode == g.mode) return;
    g.mode = mode;
    const uint32_t loud = LoudFlag(mode);
    // The override replaces only a loud level. Accessory with the loud flag reads entry 1 x 2 + 1
    // = 3, 15024, or the override if set; without the flag it reads entry 2, 7512, regardless of
    // the override.
    const uint16_t level = loud && g.override_set ? g.override_level : kLevels[mode * 2 + loud];
    DSP_SendMsg88(level);
    DSP_SendMsg142(mode == AUDOUT_MODE_BLUETOOTH ? 3 : 0);
    Apply();
}

void ReadAccessory() { g.accessory = IO_AccessoryGetState(kAccessoryState) ? 1 : 0; }

void AccessoryChangedCall(void*) {
    if (g.test_hold) return;
    ReadAccessory();
    Choose();
    Choose();
    CP_ApplyClientRequestSet();
}

void AccessoryChanged(uint32_t) {
    *static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, AccessoryChangedCall, 1)) = 0;
    OS_SendCallMsg(OS_TASK_CP);
}

void BluetoothAvailable(uint8_t available) { AUDOUT_SetBluetoothAvailable(available); }

struct Override {
    uint32_t action;
    uint32_t flag_change;
};

void TestOverrideCall(void* p) {
    const Override o = *static_cast<Override*>(p);
    if (o.action != 3) g.saved_request = g.request;
    switch (o.flag_change) {
        case 0:
        case 1:
            g.accessory = static_cast<uint8_t>(o.flag_change);
            Choose();
            break;
        case 2:
        case 3: g.bt_wanted = static_cast<uint8_t>(o.flag_change - 2); break;
        case 4:
            if (o.action == 3) {
                g.test_hold = 0;
                AUDOUT_SetRequest(g.saved_request);
                return;
            }
            break;
        default: SYSERR_Fatal(o.flag_change, o.action, SYSERR_HERE());
    }
    // The hold is dropped first because AUDOUT_SetRequest only stores the request while it is set;
    // actions 0 to 2 set it again once the outputs have followed.
    g.test_hold = 0;
    switch (o.action) {
        case 0: AUDOUT_SetRequest(0); g.test_hold = 1; break;
        case 1: AUDOUT_SetRequest(2); g.test_hold = 1; break;
        case 2: AUDOUT_SetRequest(1); g.test_hold = 1; break;
        case 3: AUDOUT_SetRequest(g.saved_request); break;
        default: SYSERR_Fatal(o.action, o.flag_change, SYSERR_HERE());
    }
}

}  // namespace

extern "C" {

void AUDOUT_Init(void) {
    BOARD_InitPin5();
    BT_SetAudioAvailableCallback(BluetoothAvailable);
    IO_AccessoryRegister(kAccessoryState, AccessoryChanged);
}

void AUDOUT_SetRequest(uint32_t request) {
    g.request = request;
    if (g.test_hold) return;
    // No mode has been chosen before the first request, so the accessory input is read here
    // instead of waiting for a change callback.
    if (g.mode == AUDOUT_MODE_UNSET) {
        ReadAccessory();
        Choose();
        Choose();
    } else {
        Apply();
    }
}

void AUDOUT_SetSpeakerForced(uint8_t flag) {
    g.speaker_forced = flag;
    Choose();
}
void AUDOUT_SetBluetoothWanted(uint8_t flag) {
    g.bt_wanted = flag;
    BT_PostAudioWanted(flag);
    Choose();
}
// Availability also sets the wanted flag, so a headset that appears is chosen at once unless the
// speaker is forced, and one that goes clears both.
void AUDOUT_SetBluetoothAvailable(uint8_t flag) {
    g.bt_available = flag;
    g.bt_wanted = flag;
    Choose();
}
void AUDOUT_SetTonePlaying(uint8_t flag) { g.tone_playing = flag; }
void AUDOUT_SetLevelOverride(uint16_t value) {
    g.override_level = value;
    g.override_set = 1;
}
void IO_SetAudioBoostOverride(uint16_t scalar) { AUDOUT_SetLevelOverride(scalar); }
void AUDOUT_TestOverride(uint32_t action, uint32_t flag_change) {
    auto* o = static_cast<Override*>(OS_AllocCallMsg(OS_TASK_CP, TestOverrideCall, sizeof(Override)));
    *o = Override{action, flag_change};
    OS_SendCallMsg(OS_TASK_CP);
}
uint32_t AUDOUT_GetMode(void) { return g.mode; }
void AUDOUT_ResetForTest(void) { g = State{}; }

}  // extern "C"
