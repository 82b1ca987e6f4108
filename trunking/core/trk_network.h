// The trunking network record: the parameters of the one network the radio
// uses at a time, loaded from the configuration (database 1) when the
// application selects a network; every trunking part reads them only
// through the getters here.
//
// Loading and most readers run in the "CP task"; the MPT1327 layer calls
// getters from the "MPT task". The record is replaced in place without a
// lock, so a network is loaded before the protocols start.
//
// Until the first load every value getter reports its error and answers its
// default (1 for the 95002, 100864, 95017 and 94997 getters, 0 otherwise);
// the serial number and site code getters stop fatally instead.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "storage/db_image.h"

// Three configuration bytes of the error check's set-up (TRK_GetNetTriple*).
struct TRK_NetTriple {
    uint8_t first;
    uint8_t second;
    uint8_t third;
};

// One configured hunt candidate of the network (table 0x016D).
struct TRK_NetCandidateRow {
    uint16_t channel;  // field 0x016D00
    uint8_t flag;      // field 0x016D01
};

extern "C" {
// ---- loading and the current network

// The load, in the "CP task" at the application's network selection: sets
// the current network, builds the channel table, fills the record (every
// value of an earlier load is replaced) and re-initialises the site list.
// Fatal when database 1 is not loaded, the index is not a configured
// selection or the network has no rows where it needs them.
void TRK_LoadNetworkRecord(uint32_t index);
// The current network index (4 until set); both stop fatally while the
// index is not a configured selection.
void TRK_SetCurrentNetwork(uint32_t index);
uint32_t TRK_GetCurrentNetwork(void);
// The row of key_field's table whose key is the current network, plus
// offset; 0xFFFF when none or past the network's rows.
uint16_t TRK_FindNetworkFieldRow(DB_ParamId key_field, uint32_t offset);
// The number of rows of key_field's table whose key is the current network.
uint16_t TRK_CountNetworkFieldRows(DB_ParamId key_field);

// ---- the record (error code when no record is loaded in brackets)

// {address format, own address}; checks the network index first (fatal
// when invalid); {0, 0xFFFFFFFF} without a record (612).
TRK_PackedAddress TRK_GetOwnAddress(void);
uint32_t TRK_GetAddressFormat(void);            // 1 or 2 (653)
uint8_t TRK_GetNetField92445(void);             // 1 while the service override is set (663)
uint16_t TRK_GetNetField92446(void);            // x10 (675)
uint16_t TRK_GetNetField92447(void);            // x10 (684)
uint16_t TRK_GetNetField92448(void);            // x10 (693)
uint16_t TRK_GetNetField92449(void);            // x10 (702)
uint8_t TRK_GetNetField92453(void);             // hunt restart time, s (719)
uint8_t TRK_GetNetField92439Secs(void);         // protocol time, s (727)
uint8_t TRK_GetNetField92440(void);             // (735)
uint8_t TRK_GetSystemCheckTimeoutSecs(void);    // (743)
uint8_t TRK_IsNetField94988Set(void);           // 1 when field 0x01730C is 0 (751)
uint8_t TRK_IsBackgroundHuntEnabled(void);      // the override byte while set (759)
uint16_t TRK_GetBackgroundHuntIntervalSecs(void);  // 15 while the override is set (1110)
uint16_t TRK_GetNetField92444(void);            // 40 while the override is set (770)
uint8_t TRK_IsNetField93187Set(void);           // field 0x016C03 non-zero (781)
uint16_t TRK_GetNetField93188(void);            // x10 (789)
uint8_t TRK_IsNetField93187Two(void);           // field 0x016C03 equals 2 (825)
uint8_t TRK_GetNetField93190(void);             // (833)
uint8_t TRK_GetNetField92437(void);             // (876)
uint8_t TRK_GetNetField97538(void);             // (884)
uint8_t TRK_GetNetField97537(void);             // (892)
uint8_t TRK_IsNetField93185Clear(void);         // (900)
uint32_t TRK_GetNetField94990(void);            // (908)
uint8_t TRK_CountNetRows93442(void);            // rows of table 0x016D (916)
uint8_t TRK_IsNetField98827Clear(void);         // (976)
uint8_t TRK_IsNetField93191Set(void);           // (1000)
uint8_t TRK_IsNetField93194Set(void);           // deregister at stop (1008)
int16_t TRK_GetNetField92452(void);             // signed x10 (1016)
int16_t TRK_GetNetField92455(void);             // signed x10 (1024)
int16_t TRK_GetNetField92451(void);             // signed x10 (1032)
uint32_t TRK_GetRadioSerial(void);              // fatal without a record
// The six site-code bytes into out; fatal without a record.
void TRK_GetNetSiteCode(uint8_t out[6]);
uint8_t TRK_IsNetField97552Set(void);           // (1070)
uint8_t TRK_IsNetField97549Set(void);           // (1078)
uint8_t TRK_IsNetField97550Set(void);           // (1086)
uint8_t TRK_GetNetField98834(void);             // (1307)
uint8_t TRK_IsNetField97559Set(void);           // (1490)
uint8_t TRK_IsNetField95002Set(void);           // (1499, default 1)
uint8_t TRK_IsNetField100864Set(void);          // (1531, default 1)
uint8_t TRK_IsNetField93952Set(void);           // (1543)
uint8_t TRK_IsNetField93959Set(void);           // (1549)
uint16_t TRK_GetNetField93953(void);            // (1555)
uint16_t TRK_GetNetField93954(void);            // (1561)
uint16_t TRK_GetNetField93955(void);            // (1567)
uint16_t TRK_GetNetField93956(void);            // (1573)
uint16_t TRK_GetNetField93957(void);            // (1579)
uint32_t TRK_GetNetField93196(void);            // (1585)
uint8_t TRK_IsNetField93197Set(void);           // persistent site list (1591)
uint8_t TRK_IsNetField93198Set(void);           // (1597)
uint8_t TRK_IsNetField95016One(void);           // (1604)
uint32_t TRK_GetNetField95016(void);            // (1610)
// While the mode override byte (trk_state) is set: 1 when it is 2, else 2;
// otherwise the record's value (1617, default 1).
uint32_t TRK_GetNetField94997(void);
uint8_t TRK_IsNetField95017Set(void);           // (1636, default 1)
// The 16-bit option mask (fields 0x018C01..0x018C10); without a record it
// is computed from the configuration (fatal when database 1 is not loaded),
// without a report.
uint32_t TRK_GetNetOptionFlags(void);

// ---- writers

// Overwrite the halfwords from a received broadcast (fatal without a record).
void TRK_SetNetField93188(uint16_t value);
void TRK_SetNetField92452(int16_t value);
// Read them again from the configuration (fatal without a record).
void TRK_ReloadNetField93188(void);
void TRK_ReloadNetField92452(void);
// With option bit 7: an address at or above the configured one with the
// same two low bits becomes the own address; the restore puts the
// configured address back. Nothing (and no report) without a record.
void TRK_SetOwnAddressValue(uint32_t address);
void TRK_RestoreOwnAddress(void);

// ---- the service override (set while the control channel is excluded)

void TRK_SetNetOverride(void);
void TRK_ClearNetOverride(void);

// ---- direct configuration readers (fatal when database 1 is not loaded or
// the current network has no row). Not cached, except the repeat count: it
// is kept per network until a loaded database changes.

uint8_t TRK_GetNetRepeatCount(uint32_t n);  // field 0x016908 for n = 1, else 0x016907
TRK_NetTriple TRK_GetNetTriple92419(uint32_t flag);
TRK_NetTriple TRK_GetNetTriple92421(uint32_t flag);
// Row i of the network's table 0x016D (fatal past the end).
TRK_NetCandidateRow TRK_GetNetRow93442(uint32_t i);
uint32_t TRK_GetNetField93192(void);  // re-hunt setting
uint8_t TRK_IsNetField98567Set(void);
uint8_t TRK_IsNetFlag98831Set(void);
uint8_t TRK_IsNetFlag96273Set(void);
// Whether GPS is available (the location service's answer).
uint8_t TRK_IsGpsAvailable(void);

// ---- the record's fields under the names the DMR protocol layers use
// (each the getter named in the comment, with its error and default)

uint32_t TRK_GetRadioSerialNumber(void);   // TRK_GetRadioSerial (fatal without a record)
int16_t TRK_GetNetWord26(void);            // TRK_GetNetField92451
uint8_t TRK_GetNetByte33TimerSecs(void);   // TRK_GetNetField92439Secs
uint8_t TRK_GetNetByte48(void);            // TRK_GetNetField92437: the hang time, s
uint32_t TRK_GetNetWord52(void);           // TRK_GetNetField94990
uint8_t TRK_IsNetFlag57Set(void);          // TRK_IsNetField98827Clear
uint8_t TRK_IsNetFlag58Set(void);          // TRK_IsNetField93191Set
uint8_t TRK_GetNetByte60(void);            // TRK_GetNetField98834
uint8_t TRK_IsNetFlag62Set(void);          // TRK_IsNetField97549Set
uint8_t TRK_GetNetByte78(void);            // TRK_IsNetField97559Set
uint8_t TRK_IsNetFlag84Set(void);          // TRK_IsNetField95002Set
uint8_t TRK_IsNetFlag85Set(void);          // TRK_IsNetField100864Set
uint32_t TRK_GetNetMode108(void);          // TRK_GetNetField95016
uint8_t TRK_IsNetMode108One(void);         // TRK_IsNetField95016One
uint32_t TRK_GetNetMode112(void);          // TRK_GetNetField94997
uint8_t TRK_IsNetFlag116Set(void);         // TRK_IsNetField95017Set
// The repeat count protocol operation 6 multiplies for a repeated response
// (TRK_GetNetRepeatCount: fatal without database 1 or the network's row).
uint8_t TRK_GetResponseCount(uint32_t n);

// Test aid: back to the start state (index 4, no record, override clear).
// The record is dropped, not freed: a test's kernel boot may have reset the
// heap it came from.
void TRK_ForgetNetworkForTest(void);
}
