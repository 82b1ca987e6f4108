// Stun state: a radio can be stunned (disabled), revived, and killed for
// good. The state lives in settings item 10; a full stun is mirrored in a
// record of its own in the top 4 KiB of NOR region 1, which survives a reset
// of the settings. The record counts every stun and revive in a unary
// counter of flash bits, so it never needs an erase in service. Every read of
// the state sets the programming write lock. Also here: the stun listeners
// and the radio-event listeners (callbacks through which the radio side
// announces channel, call and network events).
// Any task, not interrupt or alarm context: the radio-event list takes a
// mutex and its listeners run in the broadcasting task. The stun state's
// reads and changes are not locked.
#pragma once

#include <cstdint>

inline constexpr uint32_t SIG_STUN_ITEM = 10;
inline constexpr uint32_t SIG_STUN_REGION = 1;
// Record layout, as offsets below the region's sector size S.
inline constexpr uint32_t SIG_STUN_RECORD_BYTES = 4096;  // the counter starts at S - 4096
inline constexpr uint32_t SIG_STUN_MODE_BELOW = 4;       // the mode word at S - 4
inline constexpr uint32_t SIG_STUN_COUNTER_WORDS = 2046;
inline constexpr uint32_t SIG_STUN_MAX_CHANGES = SIG_STUN_COUNTER_WORDS * 16;  // 32736
// Mode word bit groups.
inline constexpr uint16_t SIG_STUN_MODE_VALID = 0x1620;
inline constexpr uint16_t SIG_STUN_MODE_FRESH = 0x01D5;
inline constexpr uint16_t SIG_STUN_MODE_ALIVE = 0xE80A;
inline constexpr uint32_t SIG_STUN_KILL_REBOOT_MS = 500;
inline constexpr uint32_t SIG_STUN_ERR_NO_LISTENERS = 49;

typedef void SIG_RadioEventListener(uint32_t code);
typedef void SIG_StunListener(const uint32_t* state);

// Settings item 10: {u32 state (0 not stunned, 1 stunned, 2 fully
// stunned), u32 flag}, stored big-endian.
struct SIG_StunSetting {
    uint32_t state;
    uint32_t flag;
};

extern "C" {
// ---- stun state
bool SIG_ReadStunState(uint32_t* out);
void SIG_SetStunState(uint32_t state, uint32_t flag);
bool SIG_IsStunned(void);
bool SIG_IsFullyStunned(void);
uint32_t SIG_GetStunFlag(void);
void SIG_KillRadio(void);
void SIG_AddStunListener(SIG_StunListener* fn);
void SIG_RemoveStunListener(SIG_StunListener* fn);

// ---- flash stun record
bool SIG_StunSupported(void);
bool SIG_FlashStunRecordIsStunned(void);
bool SIG_FlashStunRecordSet(bool stunned);
bool SIG_FlashStunKill(void);
uint32_t SIG_FlashStunCycles(void);
uint32_t SIG_FlashStunCyclesLeft(void);
bool SIG_StunRecordErase(void);
// target 0 stun, 1 revive, 2 kill.
bool SIG_FlashStunRecordWrite(uint32_t target);

// ---- radio events (initialised early in the "PERS task" start-up)
void SIG_InitRadioEventList(void);
// The same, as the "PERS task" start names it.
void SIG_InitRadioEventListeners(void);
uint32_t SIG_AddRadioEventListener(SIG_RadioEventListener* fn);
void SIG_RemoveRadioEventListener(SIG_RadioEventListener* fn);
void SIG_BroadcastRadioEvent(uint32_t code);
void SIG_NotifyRadioEvent(uint32_t code);  // the same as SIG_BroadcastRadioEvent
uint32_t SIG_RadioEventListenerCount(void);

void SIG_StunResetForTest(void);
}
