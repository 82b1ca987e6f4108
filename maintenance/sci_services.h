// Services of the serial command interface that other modules of the
// "PERS task" use: the simple transaction starter, the deferred action, the
// emergency option, and the FFSK link's send-length note and receive
// resume.
#pragma once

#include <cstdint>

typedef void SCI_TransactionFunction(void);
typedef void SCI_DeferredFunction(void);

inline constexpr uint32_t SCI_DEFER_MS = 20;
inline constexpr uint32_t SCI_DEFER_MODE = 2;  // the data-call mode word the deferred action runs in

extern "C" {
// Starts a data transaction of the kind on the channel for the requester
// (a, b) whose context start and end call the two functions (either may be
// null); value, flag and the ignored word are not used by the transaction.
void SCI_StartSimpleTransaction(uint8_t a, uint8_t b, uint32_t kind, uint16_t channel, uint32_t value, uint8_t flag,
                                uint32_t ignored, SCI_TransactionFunction* start, SCI_TransactionFunction* end);
// Stores the function and starts a 20 ms timer; at its expiry the function
// runs once when the data-call mode word is 2 and the radio is not on the
// air; otherwise it is dropped.
void SCI_DeferAction(SCI_DeferredFunction* function);
// Stops the deferred action's timer and drops the function.
void SCI_CancelDeferredAction(void);
// Stores the emergency profile's alarm-limit option (0x13522).
void SCI_NoteEmergency(uint8_t option);
uint8_t SCI_GetEmergencyOption(void);
// The byte count of the frame being sent over the FFSK link (told to the
// link's message layer, FMSG_SetSendLength), and the link record's sending
// state.
void SCI_NoteFrameLength(uint16_t length, uint8_t flag);
// Re-arms the FFSK link's receive path after a send (ends the sending state).
void SCI_ResumeLinkReceive(void);
bool SCI_IsLinkSending(void);
uint16_t SCI_GetNotedFrameLength(void);

// ---- tests
uint32_t SCI_GetSimpleTransactionCount(void);
void SCI_ServicesResetForTest(void);
}
