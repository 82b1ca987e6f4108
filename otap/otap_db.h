// Over-the-air programming: the state word that decides whether the
// configuration databases may be used at start-up.
//
// The word lives in NOR flash, in the last sector of the over-the-air
// programming work area (region 9, sector 4), so that it can be read before
// the settings store is loaded and before the file system is mounted. The
// sector holds a log of 4-byte records from offset 0, each a big-endian u16
// value followed by its complement; the word is the value of the last valid
// record. A blank sector (or a sector without a valid record) reads 0.
// A record torn by a power cut fails its complement and is skipped; a new
// record goes to the first blank slot, and a full sector is erased first.
#pragma once

#include <cstdint>

inline constexpr uint32_t OTAP_STATE_REGION = 9;
inline constexpr uint32_t OTAP_STATE_SECTOR = 4;
inline constexpr uint32_t OTAP_STATE_RECORD_BYTES = 4;

extern "C" {
// Whether the databases may be used: state 0 yes; 1 and 63 no; 2..31 the
// state is rewritten as state >> 1 and the answer is yes unless that is 1;
// any other state yes.
bool OTAP_DatabaseUseAllowed(void);
// The current state word (0 on blank storage).
uint16_t OTAP_ReadDatabaseUseState(void);
// Records a new state word; false when the flash refused the write.
bool OTAP_WriteDatabaseUseState(uint16_t state);
}
