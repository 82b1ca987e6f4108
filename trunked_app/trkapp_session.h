// The trunked-mode application's voice-session queries, its resume hook and
// its options hook, as the trunking core's pending-request manager uses
// them, and the pre-empt indication the manager sends through it.
//
// Least forms until the application's session handling lands: the session
// queries and the options hook answer test-settable values and record each
// call in the stand-in call log (system/util_standin_log.h); the resume hook
// is kept and run as the application will run it. The owner-priority query
// and the pre-empt indication are the application's own.
// "PERS task".
#pragma once

#include <cstdint>

// Error report: a null resume hook, or a second one while one is registered.
inline constexpr uint32_t TRKAPP_ERR_RESUME_HOOK = 608;

// The pre-empt indication: a 16-byte request to the "PERS task"
// {header, own node and sub-address as destination and source, u8 value,
// 3 reserved bytes}.
inline constexpr uint16_t TRKAPP_MSG_PREEMPT_INDICATION = 0x1D3B;

extern "C" {
// Called by the application with a flag when it becomes free.
typedef void TRKAPP_ResumeHook(uint8_t flag);

// Registers the one resume hook; a null function or a second registration
// is reported (608) and changes nothing.
void TRKAPP_RegisterResumeHook(TRKAPP_ResumeHook* hook);
// Removes the resume hook (nothing registered: nothing happens).
void TRKAPP_RemoveResumeHook(void);
// The application has become free: runs the resume hook, when one is
// registered, with the flag.
void TRKAPP_RunResumeHook(uint8_t flag);

// 1 after calling the options hook of the trunked options record, 0 when
// the record has none.
uint8_t TRKAPP_RunOptionsHook(void);
// True when no voice session runs on the application's current
// voice-session unit.
bool TRKAPP_IsSessionIdle(void);
// The busy byte of that unit.
uint8_t TRKAPP_IsSessionBusyFlag(void);

// True when the arbiter's current owner priority lies in 1..16.
bool TRKAPP_IsOwnerPriorityBelow17(void);
// Sends the pre-empt indication (0x1D3B) when the value differs from the
// last one sent (0 at start).
void TRKAPP_SendPreemptIndication(uint8_t value);

// ---- tests
// Answers of the least forms (defaults: options hook 0, session idle,
// busy byte 0).
void TRKAPP_SetOptionsHookAnswerForTest(uint8_t answer);
void TRKAPP_SetSessionIdleForTest(bool idle);
void TRKAPP_SetSessionBusyFlagForTest(uint8_t busy);
TRKAPP_ResumeHook* TRKAPP_ResumeHookForTest(void);
// Forgets the hook, the answers and the last pre-empt value.
void TRKAPP_SessionResetForTest(void);
}
