// Over-the-air programming file sending (the sending engine).
//
// The server fetches a file of "ru/t/" ("ru/t/%08X.dat") with a
// GET_FILE_COMMAND. The radio announces it with PUT_FILE_COMMANDs and sends
// its blocks (the bearer's largest data datagram each) to the server's file
// address, one per transmit-queue cycle; the server answers with hole lists
// (those blocks are sent again), Done or Abort. One file at a time; a
// response time-out or a bad file aborts (up to 11 Abort controls 100 ms
// apart). "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "otap/otap_datagram.h"

inline constexpr uint32_t OTAP_TX_PACING_MS = 100;
inline constexpr uint32_t OTAP_TX_RESPONSE_EXTRA_MS = 2000;
inline constexpr uint32_t OTAP_TX_MAX_ABORTS = 10;

// Send transfer states.
inline constexpr uint8_t OTAP_TX_SENDING = 0;
inline constexpr uint8_t OTAP_TX_DONE = 1;
inline constexpr uint8_t OTAP_TX_ABORTING = 2;

// Transfer event codes of the sending side.
inline constexpr uint32_t OTAP_EVENT_TX_STARTED = 0;
inline constexpr uint32_t OTAP_EVENT_TX_BLOCK = 1;
inline constexpr uint32_t OTAP_EVENT_TX_PUT_FILE = 2;
inline constexpr uint32_t OTAP_EVENT_TX_ABORT_SENT = 3;
inline constexpr uint32_t OTAP_EVENT_TX_HOLES = 4;
inline constexpr uint32_t OTAP_EVENT_TX_ABORT_RECEIVED = 5;
inline constexpr uint32_t OTAP_EVENT_TX_DONE_RECEIVED = 6;
inline constexpr uint32_t OTAP_EVENT_TX_ENDED_DONE = 7;
inline constexpr uint32_t OTAP_EVENT_TX_ENDED_OTHERWISE = 8;

// Error reports.
inline constexpr uint32_t OTAP_ERR_TX_STATE = 673;

extern "C" {
// A GET_FILE_COMMAND, or any broadcast-format datagram while registered.
void OTAP_SendEngine(const OTAP_AddressKey* source, const OTAP_Buffer* buffer);
bool OTAP_IsSending(uint32_t sufi);
void OTAP_TxEndAll(void);
// The sender; run as a posted call.
void OTAP_TxRun(void);
// The response window in seconds of the file being sent (sufi): 300 x
// (m + 1) x A / (1000 x P), at least 1; m the missing blocks on a
// shared-channel bearer (else 0), A the air time of a largest datagram in
// ms, P the profile's response-spread parameter (0 counts as 1). 0 when
// no such transfer exists.
uint32_t OTAP_TxWindow(uint32_t sufi);

// Inspection (tests): a transfer's state (0xFF none) and block geometry.
uint8_t OTAP_TxTransferState(uint32_t sufi);
uint32_t OTAP_TxTransferBlocks(uint32_t sufi);
uint16_t OTAP_TxTransferBlockSize(uint32_t sufi);
// Forgets every transfer as a power-on does (nothing is freed).
void OTAP_TxResetForTest(void);
}
