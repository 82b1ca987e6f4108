// Audio mode and audio settings (see the header).
#include "callproc/audio/cp_audio_mode.h"

#include <cstring>

#include "Bluetooth/bt_audio.h"
#include "drivers/audio_power.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Turns requested audio modes into a Bluetooth headset request and DSP message 122, and keeps the
// current mode. A posted request is resolved, mapped and applied in the "CP task"; storing a mode
// alone sends nothing until it is applied. The settings read puts two signed values in the shared
// state, and the feature switch later passes them on, so the read has to run before the switch is
// enabled.
constexpr uint32_t kCheckParam = 0x012206;
constexpr uint32_t kFirstValueParam = 0x012210;
constexpr uint32_t kSecondValueParam = 0x01221B;
constexpr uint32_t kMsg91Param = 0x01261D;
constexpr uint32_t kFeature01Param = 0x01261E;
constexpr uint32_t kFeature2Param = 0x01261F;
constexpr uint32_t kMsg92Param = 0x012621;
constexpr uint32_t kAccessoryInput = 3;
constexpr uint32_t kConfigDb = 1;

struct State {
    uint32_t mode;
    uint8_t switchEnable;
    int16_t first;
    int16_t second;
    uint32_t profileValue;
};
State g{};

// Request modes 1..6 to audio modes; anything else gives 1.
constexpr uint32_t kMap[7] = {1, 2, 1, 1, 6, 1, 5};

// Request 5 becomes 1, 6 or 0 here, so the map never sees a 5. With input 3 at 0 and flag 1 it
// gives 6, which maps to mode 5; with flag 0 it gives 0, which maps to mode 1.
uint32_t Resolve(uint32_t request, uint8_t flag) {
    if (request != 5) return request;
    if (IO_GetAccessoryState(kAccessoryInput) != 0) return 1;
    return flag != 0 ? 6 : 0;
}

uint32_t Map(uint32_t resolved) { return resolved < 7 ? kMap[resolved] : 1; }

void SendMsg122(uint16_t value) {
    // High byte first: value 3 goes out as 00 03.
    uint8_t be[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    if (DSP_SendMessage(122, 0, nullptr, 1, uint32_t{2}, static_cast<void*>(be), uint32_t{0}) != 0) {
        SYSERR_Fatal(122, value, SYSERR_HERE());
    }
}

void RunPostedMode(void* payload) {
    uint32_t request;
    uint8_t flag;
    // The payload is five packed bytes, the request word and then the flag, so both are copied out
    // rather than read through a struct.
    std::memcpy(&request, payload, sizeof request);
    std::memcpy(&flag, static_cast<uint8_t*>(payload) + sizeof request, 1);
    // Resolved when the message runs, so the accessory input counts as it is then, not as it was
    // at posting.
    const uint32_t resolved = Resolve(request, flag);
    const uint32_t mapped = Map(resolved);
    if (mapped != 5) IO_SetHeadsetAudioRequest(0);
    if (resolved == 0 || resolved == 1 || resolved == 2 || resolved == 4 || resolved == 6) {
        CP_SetAudioMode(mapped);
    } else {
        SYSERR_Report(CP_ERR_AUDIO_MODE_REFUSED, SYSERR_HERE(), request, flag);
    }
}

}  // namespace

extern "C" {

void CP_SetAudioMode(uint32_t mode) {
    g.mode = mode;
    uint8_t headset;
    uint16_t value;
    switch (mode) {
        case 1: headset = 0, value = 0; break;
        case 2: headset = 0, value = 1; break;
        case 5: headset = 1, value = 2; break;
        case 6: headset = 0, value = 3; break;
        default: return;
    }
    BT_PostSecondAudioRequest(headset);
    SendMsg122(value);
}

uint32_t CP_GetAudioMode(void) { return g.mode; }
void CP_StoreAudioMode(uint32_t mode) { g.mode = mode; }

uint32_t CP_MapAudioMode(uint32_t request, uint8_t flag) { return Map(Resolve(request, flag)); }

void CP_PostAudioMode(uint32_t request, uint8_t flag) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, RunPostedMode, sizeof request + 1));
    std::memcpy(p, &request, sizeof request);
    p[sizeof request] = flag;
    OS_SendCallMsg(OS_TASK_CP);
}

uint32_t CP_ReadAudioParam(uint32_t id, uint32_t entry, bool signExtend) {
    uint16_t v = 0;
    if (DB_ReadArray(nullptr, id, entry, 1, 1, &v, 0) != 1) SYSERR_Fatal(id, entry, SYSERR_HERE());
    // 0xFFFF comes back as 0xFFFFFFFF when sign-extended and as 0x0000FFFF otherwise.
    return signExtend ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)}) : v;
}

void CP_ReadAudioSettings(void) {
    // The first read below drops its value but still matters: a missing entry is a fatal stop.
    if (!DB_IsLoaded(kConfigDb)) return;
    (void)CP_ReadAudioParam(kCheckParam, 0, false);
    g.first = static_cast<int16_t>(CP_ReadAudioParam(kFirstValueParam, 0, true));
    g.second = static_cast<int16_t>(CP_ReadAudioParam(kSecondValueParam, 0, true));
    DSP_SendMsg91(CP_ReadAudioParam(kMsg91Param, 0, false) != 0 ? 1 : 0);
    // Inverted against message 91: here a parameter of 0 sends 1.
    DSP_SendMsg92(CP_ReadAudioParam(kMsg92Param, 0, false) == 0 ? 1 : 0);
}

void CP_SetAudioFeatureSwitch(uint8_t enable) {
    g.switchEnable = enable;
    // Disabling sends zeros but keeps the stored pair, so enabling again needs no new database
    // read.
    DSP_PostMsg89Setting(enable, enable != 0 ? g.first : int16_t{0}, enable != 0 ? g.second : int16_t{0});
}

uint32_t CP_IsAudioFeatureEnabled(uint32_t kind) {
    // Checked before the kind, so even an unknown kind stops without database 1.
    if (!DB_IsLoaded(kConfigDb)) SYSERR_Fatal(kind, 0, SYSERR_HERE());
    // Only the exact value 1 enables; 2 counts as off.
    if (kind == 0 || kind == 1) return CP_ReadAudioParam(kFeature01Param, 0, false) == 1 ? 1 : 0;
    if (kind == 2) return CP_ReadAudioParam(kFeature2Param, 0, false) == 1 ? 1 : 0;
    return 0;
}

void CP_SetAudioProfileValue(uint32_t value) { g.profileValue = value; }
uint32_t CP_GetAudioProfileValue(void) { return g.profileValue; }
uint8_t CP_GetAudioFeatureSwitch(void) { return g.switchEnable; }
void CP_AudioModeResetForTest(void) { g = State{}; }

}  // extern "C"
