// Over-the-air programming file reception (the receiving engine).
//
// The server announces a file with PUT_FILE_COMMANDs (SUFI, block size,
// number of blocks, manifest flag) and broadcasts its blocks. One receive
// transfer per file (at most 10) writes each block at its place in
// "ru/t/%08X.prt" (one data write in flight, 10 slots for blocks waiting),
// keeps its progress in the map file "ru/t/%08X.map" (one map write in
// flight) so that a restart resumes, answers a PUT_FILE_COMMAND with R set
// and a new Ns by a hole list after a random delay within the server's
// window, checks the finished file's header and data CRC in 128-byte steps,
// moves it to "ru/t/%08X.dat" and reports Done, or Abort with a reason. A
// PUT_FILE_COMMAND refused before any transfer exists is answered by the one
// pending refusal. "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "otap/otap_blockmap.h"
#include "otap/otap_datagram.h"

inline constexpr uint32_t OTAP_RX_MAX_TRANSFERS = 10;
inline constexpr uint32_t OTAP_RX_WRITE_SLOTS = 10;
inline constexpr uint32_t OTAP_RX_RETRY_MS = 500;
inline constexpr uint32_t OTAP_RX_CHECK_STEP_BYTES = 128;
inline constexpr uint32_t OTAP_RX_MIN_FILE_BYTES = 18;

// Receive transfer states.
inline constexpr uint8_t OTAP_RX_RECEIVING = 0;
inline constexpr uint8_t OTAP_RX_COMPLETE = 1;
inline constexpr uint8_t OTAP_RX_ABORTING = 2;

// Transfer event codes of the receiving side.
inline constexpr uint32_t OTAP_EVENT_RX_NEW = 10;
inline constexpr uint32_t OTAP_EVENT_RX_BLOCK = 11;
inline constexpr uint32_t OTAP_EVENT_RX_PUT_FILE = 12;
inline constexpr uint32_t OTAP_EVENT_RX_HOLES_SENT = 13;
inline constexpr uint32_t OTAP_EVENT_RX_DONE_SENT = 14;
inline constexpr uint32_t OTAP_EVENT_RX_ABORT_SENT = 15;
inline constexpr uint32_t OTAP_EVENT_RX_IN_PLACE = 16;
inline constexpr uint32_t OTAP_EVENT_RX_ENDED_COMPLETE = 17;
inline constexpr uint32_t OTAP_EVENT_RX_ENDED_OTHERWISE = 18;

// Error reports.
inline constexpr uint32_t OTAP_ERR_RX_LIST_EMPTY = 541;
inline constexpr uint32_t OTAP_ERR_RX_REFUSAL_NO_TIMER = 890;

extern "C" {
// A PUT_FILE_COMMAND the entity admitted (accept as it decided) or any
// broadcast-format datagram while registered (accept true).
void OTAP_TransferEngine(const OTAP_AddressKey* source, const OTAP_Buffer* buffer, bool accept);
// Whether a receive transfer exists for the file.
bool OTAP_IsReceiving(uint32_t sufi);
// Ends every receive transfer and the pending refusal.
void OTAP_RxEndAll(void);

// Inspection (tests): the number of transfers, a transfer's state
// (0xFF none), whether a refusal is pending.
uint32_t OTAP_RxTransferCount(void);
uint8_t OTAP_RxTransferState(uint32_t sufi);
bool OTAP_RxRefusalPending(void);
// Forgets every transfer as a power-on does (nothing is freed).
void OTAP_RxResetForTest(void);
}
