// The outgoing data transaction of kind 3: what the serial command
// interface wrote into the FFSK link's buffer (or left waiting at its port)
// goes out as the link's 0x180A request through a request slot, and the
// slot's replies reach the interface's five completion operations
// (started, failed, data waiting, finished, spare). Runs in the "PERS task".
//
// The send record (from the FFSK message layer): u16 byte count at 0, u32
// buffer address at 2, u8 transaction kind at 6, u8 transparent flag at 7,
// u16 start delay at 8 (ms), u16 hang time at 10 (ms).
#pragma once

#include <cstdint>

inline constexpr uint8_t SDM_TXN_KIND_SERIAL = 3;
inline constexpr uint8_t SDM_TXN_FRAME_MODE = 3;  // finish on the modem's end report, then read the port
inline constexpr uint32_t SDM_TXN_RECORD_BYTES = 12;

extern "C" {
// Starts the transaction for the record; false (nothing sent) for a record
// too short or of another kind.
bool SDM_StartSerialTransaction(const uint8_t* record, uint32_t length);
}
