// The periodic feature: a persistent on/off state (settings item 2) with a
// countdown. While the state is off a one-shot timer of the configured
// period (0x012615 seconds) runs and turns it on when it expires; keys,
// messages and the watch list turn it off or on, hold it or restart the
// countdown. Every change is announced as system notice 21 and, in
// conventional mode, as an event frame of the serial command interface.
// Enabled by configuration parameter 0x012613.
// "PERS task" (TRKAPP_PostKeyEvent: any task).
#pragma once

#include <cstdint>

struct OS_Message;

// Key step record: key 1 pressed, 0 released; value 0xFFFF = none.
struct TRKAPP_KeyEvent {
    uint8_t key;
    uint8_t spare;
    uint16_t value;
};
static_assert(sizeof(TRKAPP_KeyEvent) == 4);

inline constexpr uint16_t TRKAPP_MSG_FEATURE_KEY_VALUE = 0x1437;
inline constexpr uint32_t TRKAPP_NOTICE_PERIODIC_FEATURE = 21;
inline constexpr uint32_t TRKAPP_SETTING_FEATURE_STATE = 2;
// Letter of the serial command interface's event frame of a state change.
inline constexpr uint8_t TRKAPP_SCI_FEATURE_LETTER = 45;

extern "C" {
// After the operating ports are bound: reads the configuration and the
// stored state, then initialises the watch list. Database 1 must be loaded.
void TRKAPP_PeriodicFeatureInit(void);
// The requested-type flag of the start-up decision.
void TRKAPP_SetStartFlag(uint32_t flag);
// Start, and again on every configuration reload (0x1D40).
void TRKAPP_ReloadFeatureConfig(void);
// Sets the state on request; answers 0, or (state xor 1) when refused.
uint32_t TRKAPP_SetPeriodicFeatureState(uint32_t state);
// Mode 0 or 1: turns a running feature off and restarts the countdown;
// mode 2: turns it off and holds it.
void TRKAPP_SetPeriodicFeatureMode(uint32_t mode);
// 0x1C71: restarts a running countdown with the full period.
void TRKAPP_HandleFeatureEvent(OS_Message* msg);
// 0x1D60 in the PERS dispatcher (u8 +20 the hold request): a held feature
// is turned on when the byte is 0; an enabled feature is turned off and held
// when it is not.
void TRKAPP_HandlePeriodicFeatureRequest(const OS_Message* msg);
// Copies the record into a call-message that runs the key step.
void TRKAPP_PostKeyEvent(const TRKAPP_KeyEvent* event);
uint32_t TRKAPP_GetFeatureState(void);
bool TRKAPP_IsFeatureHeld(void);
bool TRKAPP_IsFeatureEnabled(void);
// The watch list's mode class.
void TRKAPP_SetFeatureMode(uint32_t mode_class);
// With a period and no countdown timer: posts the expiry step.
void TRKAPP_KickFeatureTimer(void);

// ---- tests
// Forces the held and enabled flags.
void TRKAPP_SetPeriodicFeatureForTest(bool held, bool enabled);
// What the conventional-mode query answers (null: the start-up's).
void TRKAPP_PeriodicSetConventionalForTest(bool (*query)(void));
void TRKAPP_PeriodicResetForTest(void);
}
