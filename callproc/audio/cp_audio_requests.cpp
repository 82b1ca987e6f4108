// Audio request words, audio profiles and DSP tap mutes (see the header).
#include "callproc/audio/cp_audio_requests.h"

#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "pers/pers_host.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

// Decides which of two DSP taps are muted, which audio mode applies and which codec outputs are
// on. Request bits are kept in a word; each evaluation compares it with the word of the last one,
// lets set bits override the profile's mute rules, and then sends both mutes and the mode. The
// init loads the profiles from database 1, and selecting a profile copies it into the working
// settings before evaluating again. Codec outputs are a separate bit set, switched on with the
// first bit and off with the last.
constexpr uint32_t kVariantParam = 0x013A01;
constexpr uint32_t kEntryParam = 0x01190B;
constexpr uint32_t kProfileParam = 0x013B01;  // fields 01..07 of table 0x3B
constexpr uint32_t kProfile3 = 3;
constexpr uint32_t kTapPointIndexMax = 30;
constexpr uint32_t kTapModeIndexMax = 5;

// Configured tap point index to DSP tap point, and tap mode index to DSP
// tap mode.
constexpr uint32_t kPointTable[kTapPointIndexMax + 1] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12,
                                                         13, 14, 15, 0,  0,  0,  18, 19, 20, 21, 22,
                                                         23, 24, 25, 26, 27, 28, 29, 30, 0};
constexpr uint32_t kModeTable[kTapModeIndexMax + 1] = {0, 1, 3, 2, 6, 7};

// The current word is what gets evaluated, last is its value at the previous evaluation, and
// persistent is what a reset of the requests falls back to.
struct State {
    CP_AudioProfile profiles[CP_AUDIO_PROFILES];
    CP_AudioSettings settings;
    uint16_t persistent, temporary, current, last;
    uint32_t codecSet;
    uint8_t codecDeferred;
    uint8_t tapPointsEnabled;
    uint8_t bootMarker;
    uint8_t temporaryOn;
    uint32_t savedProfile3Mode, savedMode;
};
State Initial() {
    State s{};
    s.settings.profileIndex = kProfile3;
    s.tapPointsEnabled = 1;
    return s;
}
State g = Initial();

bool Bit(uint16_t word, unsigned n) { return (word >> n & 1u) != 0; }

// 1 = mute. s is the state word of the PERS-hosted event services.
uint32_t Rule(uint32_t rule, bool tapB) {
    const uint32_t s = PERS_GetServiceState();
    const uint32_t r = CP_GetRfState();
    const bool profile3 = g.settings.profileIndex == kProfile3;
    switch (rule) {
        case 0: return profile3 ? 0 : 1;
        case 1: return r == 1 && s != 2 ? 1 : 0;
        case 2: return r == 1 && s != 2 && PERS_IsAudioPathAIdleOrOne() ? 1 : 0;
        case 3: return PERS_IsServiceFlagClear() ? 0 : 1;
        case 4: return profile3 ? 1 : 0;
        case 6: return r == 1 && s == 1 ? 1 : 0;
        case 7: return tapB && CP_IsAnyAudioOutputRequested() != 0 && CP_IsGrantedAudioOutput(2) == 0 ? 1 : 0;
        default: return 0;
    }
}

void RuleB() { g.settings.muteB = Rule(g.settings.profile.muteRuleB, true); }

void RuleA() {
    g.settings.muteA = g.settings.profile.tapBMode == 4 ? g.settings.muteB : Rule(g.settings.profile.muteRuleA, false);
}

// Fields 0 to 6 land on parameters 0x013B01 to 0x013B07.
uint32_t ReadProfileField(uint32_t field, uint32_t entry) { return CP_ReadAudioParam(kProfileParam + field, entry, false); }

// The table has gaps: index 9 gives point 10, index 17 gives 18, and 14 to 16 give 0. Point 0
// means no tap at start-up, and that is also the result while tap points are disabled.
uint32_t PointOf(uint32_t index) {
    if (index > kTapPointIndexMax) SYSERR_BoundsTrap();
    return g.tapPointsEnabled == 1 ? kPointTable[index] : 0;
}

uint32_t ModeOf(uint32_t index) {
    if (index > kTapModeIndexMax) SYSERR_BoundsTrap();
    return kModeTable[index];
}

void ApplyCodec() {
    IO_CodecApplyMode2Blocks();
    g.codecDeferred = 0;
}

void PostedRequest(void* payload) {
    uint32_t v[2];
    __builtin_memcpy(v, payload, sizeof v);
    // Masking with 15 keeps the shift inside the 16-bit word, so bit number 20 acts as 4.
    const uint16_t mask = static_cast<uint16_t>(1u << (v[0] & 15));
    // Only the value 1 sets the bit; any other value clears it.
    if (v[1] == 1) {
        g.persistent |= mask;
        g.current |= mask;
    } else {
        g.persistent &= static_cast<uint16_t>(~mask);
        g.current &= static_cast<uint16_t>(~mask);
    }
    CP_EvaluateAudioRequests();
}

}  // namespace

extern "C" {

// Without database 1 (a radio started without its configuration, which
// must still come up to be programmed) the profiles stay empty: no taps,
// rule 0, audio mode 0. A failed read of a loaded database stops.
void CP_InitAudioProfiles(uint32_t checkBoot) {
    g.bootMarker = checkBoot == 0 ? 1 : (OS_GetBootArgFlag() == '%' ? 1 : 0);
    const bool configured = DB_IsLoaded(1);
    const uint32_t variant = configured ? CP_ReadAudioParam(kVariantParam, 0, false) : 0;
    // Has to come before the profile loop, because PointOf reads the flag. Variant 0 fits any
    // boot, 1 needs the boot marker and 2 needs it absent; with variant 2 and the marker set,
    // every tap point becomes 0.
    if (variant != 0 && variant != (g.bootMarker ? 1u : 2u)) g.tapPointsEnabled = 0;
    for (uint32_t p = 0; p < CP_AUDIO_PROFILES && configured; ++p) {
        // Profiles 0 to 2 look up which database entry they use; profile 3 takes entry 0.
        const uint32_t e = p < kProfile3 ? CP_ReadAudioParam(kEntryParam, p, false) : 0;
        CP_AudioProfile& pr = g.profiles[p];
        pr.audioMode = ReadProfileField(0, e);
        pr.tapAPoint = PointOf(ReadProfileField(1, e));
        pr.tapAMode = ModeOf(ReadProfileField(2, e));
        pr.muteRuleA = ReadProfileField(3, e);
        pr.tapBPoint = PointOf(ReadProfileField(4, e));
        pr.tapBMode = ModeOf(ReadProfileField(5, e));
        pr.muteRuleB = ReadProfileField(6, e);
    }
    g.settings.profileIndex = kProfile3;
    g.settings.profile = g.profiles[kProfile3];
    // Only the working copy is forced to mode 1; the profile table keeps the configured mode for a
    // later selection.
    g.settings.profile.audioMode = 1;
    CP_StoreAudioMode(1);
    g.settings.muteA = 1;
    g.settings.muteB = 0;
    const CP_AudioProfile& cur = g.settings.profile;
    if (cur.tapBPoint != 0) {
        // At start-up mode 6 is replaced, by 3 for tap B and by 0 for tap A below; selecting a
        // profile passes it unchanged.
        DSP_SetTapSlotBMode(cur.tapBPoint, cur.tapBMode == 6 ? 3 : cur.tapBMode);
        // The message carries the opposite of the mute: 1 lets the tap through.
        DSP_SendMsg33(g.settings.muteB ? 0 : 1);
    }
    if (cur.tapAPoint != 0) {
        DSP_SetTapSlotCMode(cur.tapAPoint, cur.tapAMode == 6 ? 0 : cur.tapAMode);
        DSP_SendMsg32(g.settings.muteA ? 0 : 1);
    }
    g.persistent = g.temporary = g.current = g.last = 0;
    CP_ReadAudioSettings();
    // Mute rule 2 depends on audio path A, so a change there has to trigger a new evaluation.
    PERS_SetAudioPathAChangeCallback(CP_EvaluateAudioRequests);
}

void CP_PostAudioRequest(uint32_t bit, uint32_t on) {
    const uint32_t v[2] = {bit, on};
    void* p = OS_AllocCallMsg(OS_TASK_CP, PostedRequest, sizeof v);
    __builtin_memcpy(p, v, sizeof v);
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_SetAudioRequests4And2(void) {
    constexpr uint16_t kBits = 1u << 4 | 1u << 2;
    g.temporary |= kBits;
    g.current |= kBits;
    CP_EvaluateAudioRequests();
}

void CP_ResetAudioRequests(void) {
    g.temporary = 0;
    // Bits that were only temporary now show up as released. After CP_SetAudioRequests4And2, that
    // mutes tap A and removes codec outputs 1 and 2, unless the bits are also persistent.
    g.current = g.persistent;
    CP_EvaluateAudioRequests();
}

void CP_SelectAudioProfile(uint32_t index) {
    if (index >= CP_AUDIO_PROFILES) SYSERR_BoundsTrap();
    g.settings.profileIndex = index;
    g.settings.profile = g.profiles[index];
    // Only stored here; the evaluation at the end applies it, so this must come first.
    CP_StoreAudioMode(g.profiles[index].audioMode);
    DSP_ClearAllTapSlots();
    DSP_SetTapSlotCMode(g.settings.profile.tapAPoint, g.settings.profile.tapAMode);
    DSP_SetTapSlotBMode(g.settings.profile.tapBPoint, g.settings.profile.tapBMode);
    CP_EvaluateAudioRequests();
}

uint32_t CP_GetAudioProfileIndex(void) { return g.settings.profileIndex; }

uint32_t CP_FindAudioProfile(uint32_t mode) {
    for (uint32_t i = 0; i < CP_AUDIO_PROFILES; ++i) {
        if (g.profiles[i].audioMode == mode) return i;
    }
    // Also the answer when nothing matches, so a result of 3 does not prove that profile 3 has the
    // mode.
    return kProfile3;
}

void CP_AudioControllerHook(uint32_t op, uint32_t bits) {
    if (bits != 0) CP_SwitchCodecOutputs(op, bits);
}

void CP_BeginTemporaryAudioMode(void) {
    // A second begin must not save the temporary mode over the original one.
    if (g.temporaryOn) return;
    g.temporaryOn = 1;
    g.savedProfile3Mode = g.profiles[kProfile3].audioMode;
    g.savedMode = CP_GetAudioMode();
    const uint32_t m2 = g.profiles[2].audioMode;
    // Limited to the modes CP_SetAudioMode acts on; any other value becomes 1.
    const uint32_t m = m2 == 1 || m2 == 2 || m2 == 5 || m2 == 6 ? m2 : 1;
    // Changed in the table as well, so selecting profile 3 meanwhile keeps the temporary mode.
    g.profiles[kProfile3].audioMode = m;
    CP_SetAudioMode(m);
}

void CP_EndTemporaryAudioMode(void) {
    if (!g.temporaryOn) return;
    g.temporaryOn = 0;
    g.profiles[kProfile3].audioMode = g.savedProfile3Mode;
    CP_SetAudioMode(g.savedMode);
}

void CP_EvaluateAudioRequests(void) {
    const uint16_t now = g.current;
    const uint16_t old = g.last;
    const uint16_t changed = static_cast<uint16_t>(now ^ old);
    g.last = now;
    // The rule decides only while bits 0 and 1 are both clear and unchanged. A held bit keeps its
    // forced value, and a changed one is handled below.
    if (!Bit(now, 0) && !Bit(now, 1) && !Bit(changed, 0) && !Bit(changed, 1)) RuleB();
    if (!Bit(now, 2) && !Bit(now, 3) && !Bit(changed, 2) && !Bit(changed, 3)) RuleA();
    if (changed != 0) {
        if (Bit(changed, 0)) {
            if (Bit(now, 0)) {
                g.settings.muteB = 0;
            } else if (Bit(now, 1)) {
                g.settings.muteB = 1;
            } else {
                RuleB();
            }
        }
        // Runs after bit 0, so mute wins when both are set together: a change from 0 to 3 first
        // clears muteB and then sets it.
        if (Bit(changed, 1)) {
            if (Bit(now, 1)) {
                g.settings.muteB = 1;
            } else if (Bit(now, 0)) {
                g.settings.muteB = 0;
            } else {
                RuleB();
            }
        }
        // Releasing bit 2 mutes tap A without asking the rule; the rule takes over at the next
        // evaluation, when the bit no longer counts as changed.
        if (Bit(changed, 2)) g.settings.muteA = Bit(now, 2) ? 0 : 1;
        if (Bit(changed, 3)) g.settings.muteA = Bit(now, 3) ? 1 : 0;
        if (Bit(changed, 4)) {
            if (Bit(now, 4)) {
                CP_SwitchCodecOutputs(CP_CODEC_OUTPUTS_ADD, 1);
            } else {
                // Release removes output 2 as well, although setting the bit added only output 1.
                CP_SwitchCodecOutputs(CP_CODEC_OUTPUTS_REMOVE, 1 | 2);
            }
        }
    }
    DSP_SendMsg33(g.settings.muteB ? 0 : 1);
    DSP_SendMsg32(g.settings.muteA ? 0 : 1);
    // Applies the stored mode again; this is how a mode set by CP_StoreAudioMode reaches the DSP.
    CP_SetAudioMode(CP_GetAudioMode());
}

void CP_SwitchCodecOutputs(uint32_t op, uint32_t bits) {
    const uint32_t was = g.codecSet;
    if (op == CP_CODEC_OUTPUTS_ADD) {
        g.codecSet |= bits;
        const bool new8 = (bits & 8) != 0 && (was & 8) == 0;
        if (new8) IO_CodecOutput8On();
        if (was == 0) {
            IO_CodecOutputsOn();
            // Output 16 alone powers the outputs but puts off the mode blocks. Adding 1 later
            // makes the set 17, and the deferred apply then runs.
            if (g.codecSet == 16 && !new8) {
                g.codecDeferred = 1;
                return;
            }
            ApplyCodec();
        } else if (new8 || (g.codecDeferred && g.codecSet != 16)) {
            ApplyCodec();
        }
    } else if (op == CP_CODEC_OUTPUTS_REMOVE) {
        // Removing bits that are not set does no harm: the steps below compare with the old set
        // and act only on real changes.
        g.codecSet &= ~bits;
        if ((bits & 8) != 0 && (was & 8) != 0) {
            IO_CodecOutput8Off();
            ApplyCodec();
        }
        // When 8 was the last output, the mode blocks are applied twice, once after each
        // switch-off.
        if (g.codecSet == 0 && was != 0) {
            IO_CodecOutputsOff();
            ApplyCodec();
        }
    }
}

const CP_AudioSettings* CP_GetAudioSettings(void) {
    // The mode is kept elsewhere and can change without this copy, so it is refreshed on each
    // call.
    g.settings.profile.audioMode = CP_GetAudioMode();
    return &g.settings;
}

const CP_AudioProfile* CP_GetAudioProfile(uint32_t index) {
    // An index out of range gives null here, while CP_SelectAudioProfile traps on it.
    return index < CP_AUDIO_PROFILES ? &g.profiles[index] : nullptr;
}

uint16_t CP_GetAudioRequestWord(void) { return g.current; }
uint32_t CP_GetCodecOutputSet(void) { return g.codecSet; }
void CP_AudioRequestsResetForTest(void) { g = Initial(); }

}  // extern "C"

extern "C" {
void CP_SetAudioRouteOption(uint32_t value) { STANDIN_Call("CP_SetAudioRouteOption", nullptr, value); }
void CP_ClearAudioRequest(uint32_t n) { STANDIN_Call("CP_ClearAudioRequest", nullptr, n); }
void CP_PostAudioRefresh(void) { STANDIN_Call("CP_PostAudioRefresh", nullptr); }
}
