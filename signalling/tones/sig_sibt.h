// SIBT: the single in-band tone of analog channels. On transmission one
// tone is sent for a configured time (transmit activity kind 7); on
// reception the DSP's tone present/absent reports are debounced into a
// detection with a hold time and a 100 ms dropout tolerance, and the start
// and end of a detected tone go to the "PERS task" as message 0x0C40. The
// channel's 28-byte configuration record is big-endian. Runs in the "CP task".
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint32_t SIG_SIBT_CONFIG_BYTES = 28;
inline constexpr uint16_t SIG_SIBT_MSG = 0x0C40;
inline constexpr uint16_t SIG_SIBT_EVT_HOLD_TIMER = 0x1052;
inline constexpr uint16_t SIG_SIBT_EVT_TX_TIMER = 0x1053;
inline constexpr uint32_t SIG_SIBT_DROPOUT_MS = 100;
inline constexpr uint32_t SIG_SIBT_TX_KIND = 7;
inline constexpr uint32_t SIG_SIBT_FATAL = 2180;

// 0x0C40 events.
inline constexpr uint32_t SIG_SIBT_DETECTED = 0;
inline constexpr uint32_t SIG_SIBT_ENDED = 1;
inline constexpr uint32_t SIG_SIBT_RESET = 2;

typedef void SIG_SibtEndCallback(uint32_t kind, uint32_t now);

extern "C" {
// Fills the 28-byte record of a channel entry (the SIBT entry comes from
// configuration 0x11537 of `network`); posts PERS-hosted event 7.
void SIG_SibtLoadConfig(uint16_t channel, uint16_t network, uint8_t* config);
void SIG_SetSibtConfig(const uint8_t* config);
const uint8_t* SIG_GetSibtConfig(void);
// Stores one 16-bit field (big-endian, at a byte offset of the record) of
// the current record without applying it; the test commands edit the record
// this way and apply it with SIG_SetSibtConfig.
void SIG_SibtStoreConfigField(uint32_t offset, uint16_t value);
void SIG_SibtSetChannel(uint32_t value, const uint8_t* config);
uint8_t SIG_SibtGetEnable(void);
uint8_t SIG_SibtGetRxPath(void);
void SIG_SibtOnMessage183C(const OS_Message* msg);  // receive-path byte from byte 8
void SIG_SibtSetTxMode(uint32_t mode);

// ---- transmission (transmit activity kind 7)
void SIG_SibtPrepareTx(SIG_SibtEndCallback* end, uint8_t have_entry, uint16_t entry);
bool SIG_SibtStartTx(void);
void SIG_SibtEndTx(void);
void SIG_SibtStopTx(uint32_t quiet);

// ---- reception
void SIG_SibtOnTonePresent(void);
void SIG_SibtOnToneAbsent(void);
void SIG_SibtOnHoldTimer(void);
void SIG_SibtOpenRx(void);
void SIG_SibtRequestRx(void);
void SIG_SibtCloseRx(void);
void TONESEQ_PostStateEvent(void);
// Audio clients 10 and 11 became active: send the decoder record (then
// start the decoder) and the transmit record.
void SIG_SibtOnClient10Active(void);
void SIG_SibtOnClient11Active(void);

// Test view.
uint32_t SIG_SibtGetState(void);
uint8_t SIG_SibtTxRunning(void);  // the transmit timer exists
void SIG_SibtResetForTest(void);
}
