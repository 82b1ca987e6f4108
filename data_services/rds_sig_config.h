// Typed getters of a channel entry's data-signalling settings in
// configuration database 1: the signalling profile row (the entry's
// 0x11525 names a key of table 0x143), the linked record's permissions and
// modes, and the digit characters of the tone-sequence signalling. Every
// getter stops fatally when database 1 is not loaded.
#pragma once

#include <cstdint>

extern "C" {
bool RDS_FindSignallingRow(uint16_t entry, uint16_t* row);
bool RDS_ReadFlag14303(uint16_t entry);
bool RDS_ReadFlag14306(uint16_t entry);
bool RDS_ProfileCheck14301(uint16_t entry);
uint32_t RDS_ProfileMode14304(uint16_t entry);  // 1 or 2
uint8_t RDS_ProfileValue14305(uint16_t entry);
bool RDS_ReadPermissionForType(uint16_t entry);
uint32_t RDS_LinkedMode14005(uint16_t entry);  // 1 or 2
bool RDS_ReadFlag11D13(uint16_t entry);
uint32_t RDS_ChannelCheck10518(uint16_t entry);
// 0..9 "0".."9", 10..15 "A".."F", 16 "-", 17 "G", 18 "V", 19 "Q", 20 "X";
// other codes 0.
char RDS_DigitChar(uint32_t code);
char RDS_ReadDigitField(uint32_t field, uint16_t key, char fallback);
char RDS_EntryDigitChar(uint16_t entry);
}
