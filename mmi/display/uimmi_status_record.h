// The MMI status record: one per engine, kept by the display-mode module.
// It holds what the idle screen's pictures are chosen from: the two status
// overrides, the hold flag, the status information block of message 0x1C26,
// the stored display mode code and the mode-12 flag; the mirror of the radio
// status message 0x1CD9 (status kind, address block, the table's bytes,
// names and texts, override names, recheck timer); and the conventional
// idle notice's fields (counts, flags, texts and its two timers).
// The record lives in uimmi_display_modes.cpp; the status mirror and the
// idle notices read and write their fields through UIMMI_GetStatusRecord.
// Message bytes are copied in through the big-endian accessors of the
// messages, never by casting.
// "UIMMI_ENGINE task" (the 1 s notice tick changes only its count and
// flags, single bytes written whole).
#pragma once

#include <cstdint>

struct OS_Timer;

inline constexpr uint32_t UIMMI_STATUS_INFO_BYTES = 56;   // 0x1C26 from its byte 12
inline constexpr uint32_t UIMMI_LONG_NAME_MAX = 30;       // characters kept
inline constexpr uint32_t UIMMI_SHORT_NAME_MAX = 14;
inline constexpr uint32_t UIMMI_STATUS_TEXT_MAX = 14;     // texts A and B
inline constexpr uint32_t UIMMI_OVERRIDE_NAME_A_MAX = 14;
inline constexpr uint32_t UIMMI_OVERRIDE_NAME_B_MAX = 30;
inline constexpr uint32_t UIMMI_NOTICE_TEXT_MAX = 44;

// An address block as the MMI keeps it (the 16 bytes of the call record at
// byte 44, or the status message's words); requests carry it as a
// big-endian image: u32 a, u32 b, u16 c, u16 d, u16 e.
struct UIMMI_AddressBlock {
    uint32_t a;
    uint32_t b;
    uint16_t c;
    uint16_t d;
    uint16_t e;
    uint16_t pad;
};

struct UIMMI_StatusRecord {
    // ---- display modes
    uint8_t overrideAFlag;
    uint8_t overrideAValue;
    uint8_t overrideBFlag;
    uint8_t overrideBValue;
    uint8_t holdFlag;  // while set every dispatch sets left label 31
    // 0x1C26 bytes 12..67 as received (big-endian image): u32 status
    // information word at 0, u32 kind word at 4, status text from 18.
    uint8_t statusInfo[UIMMI_STATUS_INFO_BYTES];
    uint32_t displayModeCode;  // stored by the last dispatch
    uint8_t mode12Flag;

    // ---- radio status mirror (message 0x1CD9)
    uint32_t statusKind;  // 1..9
    UIMMI_AddressBlock address;  // u32 at 64, u32 at 68, u16 at 98, u16 at 100, 0
    uint8_t flagsByte;           // byte 81
    uint8_t secondArrows[2];     // bytes 102, 103
    uint8_t firstArrows[2];      // bytes 104, 105
    uint32_t statusWord;         // byte 108
    uint8_t byte144;
    uint8_t indicator;           // byte 145
    uint8_t notify;              // byte 146
    uint8_t byte148;
    uint8_t secondPairEnable;    // byte 149
    uint8_t byte150;
    uint8_t shortNameGate;       // byte 151
    uint8_t firstPairEnable;     // byte 152
    uint8_t enable153;
    uint8_t byte154;
    uint8_t recheck;             // byte 155
    char longName[UIMMI_LONG_NAME_MAX + 1];
    char shortName[UIMMI_SHORT_NAME_MAX + 1];
    uint8_t shortNamePresent;
    char textA[UIMMI_STATUS_TEXT_MAX + 1];
    char textB[UIMMI_STATUS_TEXT_MAX + 1];
    char overrideNameA[UIMMI_OVERRIDE_NAME_A_MAX + 1];
    uint16_t overrideValueA;
    char overrideNameB[UIMMI_OVERRIDE_NAME_B_MAX + 1];
    uint16_t overrideValueB;
    OS_Timer* recheckTimer;

    // ---- conventional idle notice
    uint8_t repeatCount;   // ticks left for a received notice (8, 3 or 0)
    uint8_t refreshFlag;   // the detail area shows the kept prompt text again
    uint8_t noticeShown;   // the conventional idle-notice flag
    uint8_t progressFlag;
    uint32_t progressText;
    uint8_t busyFlag;
    uint8_t timeFlag;
    uint16_t timeValue;    // seconds
    uint8_t noticeHold;    // the repeat count is held (the tick runs)
    char noticeText[UIMMI_NOTICE_TEXT_MAX + 1];
    OS_Timer* tickTimer;      // 1 s notice tick
    OS_Timer* progressTimer;  // 2000 ms, event 0x801F
};

extern "C" {
// The engine's one record (never null).
UIMMI_StatusRecord* UIMMI_GetStatusRecord(void);

// ---- overrides: bit 0 of flags addresses A, bit 1 B; on sets the flag to
// 1 and the value, off clears both; returns flags & 2.
uint32_t UIMMI_SetStatusOverride(uint32_t flags, uint32_t on, uint32_t value);
// 1 when A's flag is set, else bit 0 of B's flag.
uint32_t UIMMI_IsOverrideActive(void);
// 1 when A's value is non-zero, else bit 0 of B's value.
uint32_t UIMMI_GetOverrideValue(void);

// ---- status information block (0x1C26)
void UIMMI_StoreStatusInfo(const uint8_t* bytes56);
uint32_t UIMMI_StatusInfoWord(void);
uint32_t UIMMI_StatusInfoBit0(void);
uint32_t UIMMI_StatusInfoBits1to3(void);  // (word >> 1) & 7

// ---- the stored display mode code and the flags of this record
uint32_t UIMMI_GetDisplayModeCode(void);
void UIMMI_SetDisplayModeCode(uint32_t code);
void UIMMI_SetMode12Flag(uint32_t on);
uint32_t UIMMI_IsMode12FlagSet(void);
uint32_t UIMMI_IsHoldDisplaySet(void);
// The conventional idle notice is shown (the dispatcher then only paints).
uint32_t UIMMI_IsIdleNoticeShown(void);

// Tests: the record back to its start (timers deleted, all zero).
void UIMMI_StatusRecordResetForTest(void);
}
