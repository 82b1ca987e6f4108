// The boot loader's bank marker rules, applied by the supervisor before each
// boot through the boot loader (not at a reset-entry restart).
//
// P-Flash pair: NOR regions 8 (0x360000) and 9 (0x3B0000); code in sectors
// 0-3 of each, the pair's markers m8 and m9 the big-endian 16-bit words at
// 0x4FFFC of each region (region 8's sector 4 holds only its marker). At most
// one rule per boot, the first that applies:
//   m9 = 2        swap the code of regions 8 and 9, flip the boot bank bit,
//                 m8 := 4, m9 := 8 (the old copy is the backup at once)
//   m8 = 4 or 5   m8 := 5 or 6 (one more provisional start)
//   m8 = 6        three provisional starts unaccepted: swap back, flip,
//                 m8 := 3, m9 := 10
//   m8 = 9        the release discarded: swap back, flip, m8 := 3, m9 := 9
// S-Flash pair: the markers 4 bytes before the end of store areas 1 and 2 of
// the serial flash (0x80000 and 0x100000, 0x80000 bytes each). At most one
// rule per boot: an area in state 2 goes to 4 and the other loses bit 7
// (state 8); else an area in 4 or 5 goes to 5 or 6; else one in 6 goes to 10.
//
// A marker's state is 0 when bits 9..0 are all 1, else 1 + its highest 0 bit
// there. A rising state is programmed (bits cleared); a falling one (to 3)
// has its sector erased first. Each changed flash file is written as a copy
// renamed into place, so a kill leaves the old or the new state. The boot
// bank bit belongs to the board: the supervisor keeps it in the data folder
// ("bootbank") and hands it to every boot.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace sim {

inline constexpr const char* kBootBankFileName = "bootbank";

// The marker word of a state (bits 0..state-2 cleared; 0xFFFF for 0).
uint16_t MarkerWord(uint8_t state);
uint8_t MarkerState(uint16_t word);

// Applies the rules to the flash files of the data folder; each action is one
// line "boot loader: ..." on log. False (with error) when a file cannot be
// read or replaced.
bool ApplyBootLoaderRules(const std::string& data_dir, std::ostream& log, std::string& error);
// The boot bank bit kept in the data folder (false when none is kept).
bool ReadBootBank(const std::string& data_dir);
bool WriteBootBank(const std::string& data_dir, bool bank, std::string& error);

}  // namespace sim
