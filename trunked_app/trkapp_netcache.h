// The trunked application's view of the current network selection's
// parameters in configuration database 1: one getter per field, each
// finding the selection's entry of its table and converting the field.
// A few values are kept after their first read and two small lookup lists
// (ident ranges of table 0x019D, prefix rows of table 0x0174) are built on
// first use; nothing is refreshed while the radio runs (a selection switch
// restarts it). Every getter stops the radio when database 1 is not loaded.
// Runs in the caller's task (mostly the "PERS task" and the "CP task").
//
// Also here: the trunking protocol of settings item 79 and the selection
// kind, which the dial grammar reads beside these parameters.
#pragma once

#include <cstdint>

// An unpacked trunked address: format, then prefix and ident (format 1)
// or the two halves of a 24-bit value (format 2).
struct TRKAPP_Address {
    uint32_t format;
    uint16_t prefix;
    uint16_t ident;
};
static_assert(sizeof(TRKAPP_Address) == 8);

// The configured emergency call target (16 bytes).
struct TRKAPP_EmergencyTarget {
    uint32_t format;
    uint16_t prefix;
    uint16_t ident;
    uint8_t group;
    uint8_t zero[7];
};
static_assert(sizeof(TRKAPP_EmergencyTarget) == 16);

// A fleet table entry of the selection, as TRKAPP_GetFleetRecord gives it.
struct TRKAPP_FleetRecord {
    uint8_t group;
    uint16_t prefix;
    uint16_t base;
    uint16_t first_member;
    uint16_t member_limit;
};

// Trunking protocols as settings item 79 keeps them; a selection's
// protocol 2 names neither.
inline constexpr uint8_t TRKAPP_PROTOCOL_TIER3 = 0;
inline constexpr uint8_t TRKAPP_PROTOCOL_MPT1327 = 1;
inline constexpr uint8_t TRKAPP_PROTOCOL_NONE = 2;

inline constexpr uint32_t TRKAPP_SETTING_PROTOCOL = 79;
inline constexpr uint32_t TRKAPP_ERR_PROTOCOL = 2301;
inline constexpr uint32_t TRKAPP_ERR_TEXT_SIZE = 1164;

extern "C" {
// ---- flags and values of the selection's trunked profile (table 0x0182):
// the permission flags answer 1 when the field is 0 (barred)
uint8_t TRKAPP_GetCfg018200(void);
uint8_t TRKAPP_GetCfg018202(void);
uint8_t TRKAPP_GetCfg018203(void);
uint8_t TRKAPP_GetCfg018204(void);
uint8_t TRKAPP_GetCfg018205(void);
uint8_t TRKAPP_GetCfg018206(void);
uint8_t TRKAPP_GetCfg018207(void);
uint8_t TRKAPP_GetCfg018208(void);
uint8_t TRKAPP_GetCfg018209(void);
uint8_t TRKAPP_GetCfg01820A(void);
uint8_t TRKAPP_GetCfg01820B(void);
uint8_t TRKAPP_GetCfg01820C(void);
uint8_t TRKAPP_GetCfg01820D(void);
uint8_t TRKAPP_GetCfg01820E(void);  // 1 when the field is non-zero
uint8_t TRKAPP_GetCfg018201(void);
uint8_t TRKAPP_GetCfg018211(void);
uint8_t TRKAPP_GetCfg018217Is1(void);
uint8_t TRKAPP_GetCfg018218(void);
uint8_t TRKAPP_GetCfg018219(void);

// ---- table 0x016C
uint8_t TRKAPP_GetCfg016C05(void);

// ---- table 0x017D
uint8_t TRKAPP_GetCfg017D00(void);
uint8_t TRKAPP_GetCfg017D0D(void);
uint8_t TRKAPP_GetCfg017D0E(void);
uint8_t TRKAPP_GetCfg017D0F(void);
uint8_t TRKAPP_GetCfg017D14(void);
uint16_t TRKAPP_GetCfg017D15(void);
uint16_t TRKAPP_GetCfg017D16(void);
uint8_t TRKAPP_GetCfg017D18(void);
uint8_t TRKAPP_GetCfg01A701(void);
uint8_t TRKAPP_GetCfg01A702(void);
uint8_t TRKAPP_GetCfg01A703(void);
uint8_t TRKAPP_GetCfg01A704(void);
uint8_t TRKAPP_GetCfg01A707(void);

// ---- table 0x0173 (the network)
uint8_t TRKAPP_GetCfg01730D(void);
uint16_t TRKAPP_GetCfg01730F(void);
uint16_t TRKAPP_GetCfg017311(void);
uint8_t TRKAPP_GetCfg017312(void);
uint8_t TRKAPP_GetCfg017304Is0(void);
uint8_t TRKAPP_GetCfg017307Is0(void);
uint16_t TRKAPP_GetCfg017309(void);
uint8_t TRKAPP_GetCfg017308(void);
uint8_t TRKAPP_GetCfg01731CIs1(void);
uint8_t TRKAPP_GetCfg01731CIs2(void);

// ---- table 0x0178 (ident limits)
uint16_t TRKAPP_GetCfg017803(void);
uint16_t TRKAPP_GetCfg017804(void);
uint16_t TRKAPP_GetCfg017805(void);
uint16_t TRKAPP_GetCfg017806(void);

// ---- table 0x0181
uint8_t TRKAPP_GetCfg018101(void);
uint8_t TRKAPP_GetCfg018102(void);
uint8_t TRKAPP_GetCfg018103(void);
uint8_t TRKAPP_GetCfg018104(void);
uint8_t TRKAPP_GetCfg018105(void);
uint8_t TRKAPP_GetCfg018106(void);
uint8_t TRKAPP_GetCfg01810A(void);
uint16_t TRKAPP_GetCfg017310(void);

// ---- row 0 and the caller's row
uint16_t TRKAPP_GetCfg012207(void);
uint8_t TRKAPP_GetCfg012215Is1(void);
uint8_t TRKAPP_GetCfg010923(void);
uint8_t TRKAPP_GetCfg010924(void);
uint8_t TRKAPP_GetCfg010926(void);
uint8_t TRKAPP_GetCfg01190C(uint32_t row);
uint8_t TRKAPP_GetCfg011902(uint32_t row);
uint8_t TRKAPP_GetCfg01830B(uint8_t flag);
uint8_t TRKAPP_GetCfg01830C(uint8_t flag);
uint8_t TRKAPP_GetCfg01830D(uint8_t flag);
uint16_t TRKAPP_GetOptionMask(void);

// ---- entries of the selection
uint16_t TRKAPP_Find017DEntry(void);
uint16_t TRKAPP_Find0178Entry(void);
uint16_t TRKAPP_Find0181Entry(void);

// ---- addresses and numbering
uint8_t TRKAPP_GetAddressPlan(void);
uint8_t TRKAPP_GetAddressFormat(void);
TRKAPP_Address TRKAPP_GetOwnAddress(void);
TRKAPP_Address TRKAPP_GetDispatcherAddress(void);
TRKAPP_EmergencyTarget TRKAPP_GetEmergencyTarget(void);
TRKAPP_Address TRKAPP_GetKind6Destination(void);
uint16_t TRKAPP_GetOwnGroupFleet(void);
uint16_t TRKAPP_GetOwnIndividualFleet(void);

// ---- texts: the length written (terminated)
uint32_t TRKAPP_GetShortCodeText(char* buffer);  // at least 4 bytes
uint32_t TRKAPP_GetCfgText017322(char* buffer, uint32_t n);
uint32_t TRKAPP_GetCfgText018109(char* buffer);  // at least 32 bytes
uint32_t TRKAPP_GetCfgText017319(char* buffer, uint32_t n);
bool TRKAPP_GetCfgText017319Checked(char* out, uint32_t n);

// ---- lookup lists and tables
bool TRKAPP_FindRangeRow019D(uint16_t value, uint16_t* row);
bool TRKAPP_FindPrefixRange(uint16_t prefix, uint8_t* block_count, uint8_t* group_blocks);
bool TRKAPP_IsPrefixListed(uint16_t prefix);
uint8_t TRKAPP_GetPrefixBlockCount(uint16_t prefix);
uint8_t TRKAPP_GetPrefixGroupBlocks(uint16_t prefix);
bool TRKAPP_GetFleetRecord(TRKAPP_FleetRecord* out, uint32_t n);
uint32_t TRKAPP_GetFleetIndexNumber(const TRKAPP_Address* address);
bool TRKAPP_FindStatusCode0187(uint32_t value, uint16_t* code, uint8_t* flag);

// ---- selection kind (the stored protocol, settings item 79, is
// TRKAPP_GetStoredProtocol / TRKAPP_StoreProtocol in trkapp_config_access.h)
// 0, 1 or 2 from the selection (any other value is a fatal stop).
uint8_t TRKAPP_GetSelectionKind(void);
uint16_t TRKAPP_GetSelectionIndex(void);

// ---- tests: forgets the kept values and lists (their heap belongs to the
// boot that built them)
void TRKAPP_NetCacheResetForTest(void);
}
