// The owner of the analog signalling channel: the DSP's one data modem is
// used by one module at a time (1 the MPT1327 stack, 2 the test commands,
// 3 the FFSK codeword link, 6 analog data packets, 7 a device module of the
// "PERS task"; 0 means free). The owner's descriptor of hooks receives the
// modem's events; received words go into the owner's receive buffer.
// Runs in the "CP task"; the modem's events reach it there as call-messages.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"

inline constexpr uint32_t SIG_ERR_NO_BODY = 191;
inline constexpr uint32_t SIG_ERR_RX_OVERFLOW = 199;
inline constexpr uint32_t SIG_ERR_RX_ECHO_LONG = 574;
inline constexpr uint32_t SIG_ERR_DATA_ECHO_LONG = 616;

// The owner's receive buffer.
struct SIG_RxBuffer {
    uint16_t count;     // words delivered by the last delivery (written here)
    uint16_t capacity;  // capacity of words (set by the owner)
    OS_Ptr32<uint16_t> words;
};

typedef void SIG_OwnerHook(void);
typedef void SIG_RxWordsHook(uint16_t* words);

// The owner's descriptor: 11 words; a null hook is skipped.
struct SIG_OwnerOps {
    OS_Fn32<SIG_OwnerHook> onTxDataWanted;  // 0: the modem wants more words to send
    OS_Fn32<SIG_OwnerHook> onTxEnded;       // 1: the modem finished sending
    OS_Fn32<SIG_RxWordsHook> onRxWords;     // 2: received words are in the buffer
    OS_Ptr32<SIG_RxBuffer> rxBuffer;        // 3: the owner's receive buffer (data)
    OS_Fn32<SIG_OwnerHook> onTxReady;       // 4: the transmitter is up: start sending
    OS_Fn32<SIG_OwnerHook> onTxStop;        // 5: transmission over: leave modem transmit
    OS_Fn32<SIG_OwnerHook> spare6;          // 6: carried, never called
    OS_Fn32<SIG_OwnerHook> onRxArmed;       // 7: receive path open: modem to receive
    OS_Fn32<SIG_OwnerHook> onModemOff;      // 8: receive path closed: modem off
    OS_Fn32<SIG_OwnerHook> spare9;          // 9: carried, never called
    OS_Fn32<SIG_OwnerHook> onRxComplete;    // 10: a received block has ended
};
static_assert(sizeof(SIG_OwnerOps) == 44);

// Bodies of the DSP messages as handed to the "CP task": received modem
// words (u16 byte count, then at most 6 words) and a DSP data record (u16
// length, then at most 20 bytes), all big-endian.
inline constexpr uint32_t SIG_RX_WORDS_BODY = 14;
inline constexpr uint32_t SIG_DATA_LOG_BODY = 22;

extern "C" {
uint32_t SIG_GetChannelOwner(void);
// The owner's busy byte: set while the owner runs an exchange on the link
// (others, such as the DMR voice transmitter, then keep their own hooks
// quiet).
uint8_t SIG_IsLinkBusy(void);
void SIG_SetLinkBusy(uint8_t busy);
// 1 granted, 0 refused: id 0 is refused while free, another owner's id
// while owned; the current owner's second claim replaces its descriptor.
uint32_t SIG_ClaimChannel(uint32_t id, const SIG_OwnerOps* ops);
// Frees the channel when id is the owner; otherwise nothing.
void SIG_ReleaseChannel(uint32_t id);

// Hook callers: each calls its slot of the current descriptor when set.
void SIG_NotifyTxDataWanted(void);  // slot 0
void SIG_NotifyTxEnded(void);       // slot 1
void SIG_NotifyTxReady(void);       // slot 4
void SIG_CallOwnerHookA(void);      // slot 5
void SIG_NotifyRxArmed(void);       // slot 7
void SIG_CallOwnerHookB(void);      // slot 8
void SIG_NotifyRxComplete(void);    // slot 10

// "CP task" receivers of the DSP's received modem words and data records
// (the DSP link's handlers copy the bodies into call-messages).
void SIG_DeliverRxWords(void* body);
void SIG_EchoDspData(void* body);

void SIG_SetRxModemLoggingOff(void);
void SIG_SetRxModemLoggingOn(void);
uint8_t SIG_IsRxModemLoggingOn(void);
void SIG_SetDspDataLoggingOff(void);
void SIG_SetDspDataLoggingOn(void);

void SIG_OwnerResetForTest(void);
}
