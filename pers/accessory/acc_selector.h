// Accessory selector and data-link inputs of the accessory connector.
//
// The selector reads up to five input lines as a position 0..31 (line i
// gives bit i); each position maps by configuration to an action (select a
// channel, report the position, or nothing), applied 200 ms after the last
// change. The data-link input (input function 4) tells whether a data device
// is attached and in which mode (reported as 0x1C88); the data-terminal link
// can force its presence.
//
// Everything runs in the "PERS task". The debounce timer's expiry posts a
// call-message to it; the data-link timer's expiry sets the reported mode and
// posts 0x1C88 from the timer context. The selector position, hold and
// pending flags change under the scheduler lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_SEL_POSITIONS = 32;
inline constexpr uint32_t PERS_SEL_LINES = 5;
inline constexpr uint32_t PERS_SEL_DEBOUNCE_MS = 200;
inline constexpr uint32_t PERS_LINK_SETTLE_MS = 500;

// Selector kinds.
inline constexpr uint32_t PERS_SEL_KIND_NONE = 0;
inline constexpr uint32_t PERS_SEL_KIND_CHANNEL = 1;
inline constexpr uint32_t PERS_SEL_KIND_REPORT = 2;

// Data-link modes (0..4); 2 is "no data device".
inline constexpr uint32_t PERS_LINK_MODE_ABSENT = 2;

inline constexpr uint16_t PERS_MSG_SELECTOR_REPORT = 0x1C0B;  // to node 6 sub-address 1
inline constexpr uint16_t PERS_MSG_SELECTOR_POSITION = 0x2810;
inline constexpr uint16_t PERS_MSG_LINK_MODE = 0x1C88;  // to node 6 sub-address 1

// Error reports.
inline constexpr uint32_t PERS_ERR_SEL_CHANNEL_POSITION = 175;
inline constexpr uint32_t PERS_ERR_LINK_PARAMETER = 191;
inline constexpr uint32_t PERS_ERR_SEL_FUNCTION = 197;
inline constexpr uint32_t PERS_ERR_SEL_APPLY_POSITION = 275;
inline constexpr uint32_t PERS_ERR_LINK_STATE = 276;
inline constexpr uint32_t PERS_ERR_LINK_PENDING = 287;
inline constexpr uint32_t PERS_ERR_SEL_KIND = 320;
// A configured position line that cannot be an input here (counts as none).
inline constexpr uint32_t PERS_ERR_SEL_LINE = 179;

struct PERS_SelectorEntry {
    uint32_t kind;   // PERS_SEL_KIND_*
    uint16_t value;  // channel or reported value
    uint16_t pad;
};
static_assert(sizeof(PERS_SelectorEntry) == 8);

extern "C" {
// ---- selector
// Reads table 0x0146, the position lines (pins 0x013900[0..4]) and the report
// flag 0x013A00; creates the debounce timer (a second creation is a fatal
// stop).
void PERS_AccSelectorInit(void);
// The position the lines give now (bit i set when line i reads 1).
uint32_t PERS_AccSelectorPosition(void);
// Handler of input functions 25..29 (below 25: error 197).
void PERS_AccSelectorChanged(uint32_t function);
// The current position's action (after the debounce delay).
void PERS_AccSelectorApply(void);
// Reads the position now and applies it.
void PERS_AccSelectorApplyNow(void);
// The channel of the current position when it is not 0 and selects one.
bool PERS_AccSelectorChannel(uint16_t* value);
// Hold (non-zero) or release; a release with a pending selection selects now.
void PERS_AccSetSelectorHold(uint8_t hold);
// Start-up selection: home entry (input function 24 active) or the
// selector's channel; false when neither selected anything.
bool PERS_AccChannelSelectApply(void);

// ---- data-link input (input function 4)
void PERS_AccLinkInit(void);
// Input-function handler: (function, active, parameter 1, parameter 2).
void PERS_AccLinkInput(uint32_t function, uint8_t active, uint16_t parameter1, uint16_t parameter2);
bool PERS_AccLinkPresent(void);
// The reported mode (0..4).
uint32_t PERS_AccLinkState(void);
// Read by the board monitor loop (plain reads).
bool PERS_AccLinkConfigured(void);
bool PERS_AccLinkLineActive(void);
// Override by the data-terminal link: present until released.
void PERS_AccLinkForce(void);
void PERS_AccLinkRelease(void);

// ---- tests
// Sets the table, the position lines and the report flag as the
// configuration would (lines are taken as they are, not assigned).
void PERS_AccSelectorConfigureForTest(const PERS_SelectorEntry* table, const uint32_t* lines, uint8_t report);
uint32_t PERS_AccSelectorCurrentForTest(void);
bool PERS_AccSelectorPendingForTest(void);
void PERS_AccSelectorResetForTest(void);
}
