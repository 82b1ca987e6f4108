// The serial command interface's transparent mode: the port carries user
// data that the FFSK link sends over the air, and what the link receives is
// written to the port unchanged. Entered with the 't' command or at start
// when configured; left with a run of escape characters guarded by silence
// (a modem's escape). Everything runs in the "PERS task".
#pragma once

#include <cstdint>

struct SCI_Context;

// Transparent states.
enum : uint32_t {
    SCI_TS_COMMAND = 0,   // command mode or not attached
    SCI_TS_ATTACHING = 1,
    SCI_TS_IDLE = 2,      // FFSK link attached and idle
    SCI_TS_SENDING = 3,   // a send has been started
    SCI_TS_SENT = 4,      // the send has finished, reception re-armed
};

// Escape states.
enum : uint32_t { SCI_ESC_DATA = 0, SCI_ESC_ARMED = 1, SCI_ESC_COMPLETE = 2 };

inline constexpr uint32_t SCI_GUARD_MS = 933;
inline constexpr uint32_t SCI_ESCAPE_WAIT_MS = 1000;
inline constexpr uint32_t SCI_ESCAPE_LEAVE_MS = 2000;
inline constexpr uint16_t SCI_MSG_FFSK_SEND = 0x2836;

extern "C" {
// 't' command: payload the escape character, optionally followed by '0'.
uint32_t SCI_CmdTransparent(SCI_Context* context, uint32_t length, const char* payload);
void SCI_EnterTransparent(SCI_Context* context, uint8_t escape);
void SCI_ConnectFfsk(void);
void SCI_ArmReceive(void);
void SCI_StartTransparentSend(uint32_t n);
void SCI_OnGuardTimer(void);
// The send transaction's progress: 0 started, 1 failed, 2 data waiting,
// 3 finished, 4 spare.
void SCI_OnFfskTransaction(uint32_t which, uint32_t value);
// The link layer's receive step in transparent mode.
void SCI_TransparentReceive(SCI_Context* context);
// A new context: transparent state and escape detection start over.
void SCI_TransparentOpen(void);

uint32_t SCI_GetTransparentState(void);
// The data sends of 'a' and 's' take the FFSK link (state 1).
void SCI_SetTransparentState(uint32_t state);
uint32_t SCI_GetEscapeState(void);
uint16_t SCI_GetHeldBytes(void);
void SCI_TransparentResetForTest(void);
}
