// The MPT1327 personality: the MPT1327/MPT1343 parameters of the network the
// radio works on (sync words, preamble lengths, timers, retry counts,
// system-code field widths, the radio category and option flags).
//
// MPT_LoadPersonality reads them from the radio configuration (database 1)
// at the start of the stack, for the personality index of the start block;
// every other module of the stack reads them only through the getters below.
// The configuration holds one row (or several, for the lists) per network in
// each table; the network is selected through the trunking core
// (TRK_SetCurrentNetwork) and its rows found with TRK_FindNetworkFieldRow /
// TRK_CountNetworkFieldRows. The rows of each group:
//   table 0x0173 (key 0x017314): 0x017313
//   table 0x0169 (key 0x016922): 0x0169xx, and table 0x0167 at the same row
//   table 0x017D (key 0x017D0C): 0x017Dxx
//   table 0x0178 (key 0x01780A): 0x017809, 0x017807
//   table 0x0182 (key 0x018213): 0x018210, 0x018214, and 0x016C0B of table
//                                0x016C at the same row
//   lists 0x0168 (key 0x016801), 0x017A (key 0x017A02), 0x017B (key 0x017B03)
//
// Lifecycle: no record until the first load; the record is a heap block
// allocated by the first load and reused by every later one, which
// overwrites all of its fields (nothing of an earlier network survives).
// MPT_FreePersonality (second stop stage of the procedures) releases it;
// MPT_ResetPersonality (module reset) only forgets the pointer.
//
// Getters: each returns its field as loaded. Before the first load, or
// after the stop, each is a fatal stop (code 0), except
// MPT_IsLevelBroadcastEnabled, which reports error 450 and answers 0.
// Timer values ("Secs") are seconds; their users multiply by 1000.
//
// All functions run in the "MPT task" (the stack's modules); nothing here
// is locked.
#pragma once

#include <cstdint>

// One row of the preferred-system list (table 0x017B), as
// MPT_GetList97027Entry gives it: 4 bytes.
struct MPT_List97027Entry {
    uint16_t value;  // field 0x017B02 (97026): system-code field value
    uint8_t length;  // field 0x017B00 (97024): bit length of that field
    uint8_t mark;    // field 0x017B01 (97025): preferred mark (0 = none)
};

extern "C" {
// ---- loading and lifecycle

// Selects the network `index` (TRK_SetCurrentNetwork), allocates the record
// when none is held and fills every field from database 1. Fatal (code 0)
// when database 1 is not loaded, the index is not a configured selection or
// the network has no row in one of the tables read.
void MPT_LoadPersonality(uint32_t index);
// Procedure stop: releases the record and forgets it (nothing when none).
void MPT_FreePersonality(void);
// Module reset (row 3 of the stack's module reset table): forgets the record
// pointer; the record itself is released by the stop, not here.
void MPT_ResetPersonality(void);

// ---- getters, in the record's field order (configuration field in brackets)

uint16_t MPT_GetParameter96265(void);        // (0x017809) compared with a decoded 16-bit value
uint8_t MPT_GetAddressWidthA(void);          // (0x016702) system-code field width A, bits
uint8_t MPT_GetAddressWidthB(void);          // (0x016703) width B
uint8_t MPT_GetAddressWidthC(void);          // (0x016704) width C
uint16_t MPT_GetControlSyncWord(void);       // (0x016701) control-channel sync word
uint16_t MPT_GetTrafficSyncWord(void);       // its bitwise complement, always
uint16_t MPT_GetDataSyncWord(void);          // (0x017D07) sync word before data codewords
uint16_t MPT_GetParameter91912(void);        // (0x016708) registration (RQR parameter)
uint8_t MPT_GetParameter91909(void);         // (0x016705) MAINT count, calls of type other than 1
uint8_t MPT_GetParameter91910(void);         // (0x016706) MAINT count, calls of type 1
uint8_t MPT_GetBroadcastDefault92441(void);  // (0x016919) call parameter until BCAST CALL PARS
uint8_t MPT_GetLeadingPreambleWords(void);   // (0x017D05) 0xAAAA words before the data sync word
uint8_t MPT_GetTrailingPreambleWords(void);  // (0x017D06) 0xAAAA words after the last codeword
uint8_t MPT_GetParameter97540(void);         // (0x017D04) retries of a data message
uint16_t MPT_GetParameter97545(void);        // (0x017D09) data procedure, ms
uint16_t MPT_GetParameter97544(void);        // (0x017D08) data procedure, ms
uint8_t MPT_GetTimer97546Secs(void);         // (0x017D0A)
uint8_t MPT_GetTimer97547Secs(void);         // (0x017D0B)
uint8_t MPT_GetParameter97553(void);         // (0x017D11) compared by the control-channel procedures
// (0x017313, 8 bits) AHYI handling: 0 refuse with ACKX; non-zero: the
// caller goes to the application's address lists; 1 also acknowledges.
uint32_t MPT_GetParameter94995(void);
uint8_t MPT_HasList96770(void);              // 1 when the network has rows in list 0x017A
uint8_t MPT_IsOption98832Set(void);          // (0x018210, 1 bit)
// (0x018214) translated: 1 -> 2, 2 -> 4, any other value -> 0.
uint8_t MPT_GetOption98836Mask(void);
uint8_t MPT_GetLowestStatus(void);           // 0 for every network
uint8_t MPT_GetHighestStatus(void);          // 31 for every network
uint8_t MPT_GetList97027Size(void);          // rows of list 0x017B of the network
uint8_t MPT_IsOption97539Set(void);          // (0x017D03, 1 bit) standard data enabled
uint32_t MPT_GetParameter96263(void);        // (0x017807, 8 bits) radio category 0..3
uint8_t MPT_GetTimer92434Secs(void);         // (0x016912)
uint8_t MPT_GetParameter92435(void);         // (0x016913) registration, minutes
uint8_t MPT_GetTimer92436Secs(void);         // (0x016914) answer timer of the call procedures
uint8_t MPT_GetParameter92442(void);         // (0x01691A) answer timer of speech/emergency requests, s
uint8_t MPT_GetRequestRepeats(void);         // (0x016911) transmissions of a random-access request
uint8_t MPT_GetParameter92432(void);         // (0x016910) transmissions of an RQE request
uint8_t MPT_GetParameter92429(void);         // (0x01690D) read by the procedure start
uint8_t MPT_GetParameter92430(void);         // (0x01690E) disconnect MAINTs, individual call to the radio
uint8_t MPT_GetParameter92431(void);         // (0x01690F) disconnect MAINTs, group call
uint16_t MPT_GetParameter92438(void);        // (0x016916) transmit time limit, units of 10 ticks
uint8_t MPT_GetSpareByte(void);              // always 0
// (0x016C0B, 1 bit) level thresholds of a system broadcast are applied.
// Without a record: error report 450 and 0 (no fatal stop).
uint8_t MPT_IsLevelBroadcastEnabled(void);

// ---- direct configuration readers (not cached). Fatal (code 0) when
// database 1 is not loaded or a row they need does not exist.

// Field 0x016C02 (1 bit) of the network's row of table 0x016C.
uint8_t MPT_IsSystemCheckEnabled(void);
// 1 when a row of list 0x017A of the current network holds type (0x017A00)
// and ident (0x017A01); 0 otherwise, also when the network has no rows.
uint8_t MPT_IsInList96770(uint16_t ident, uint8_t type);
// The n-th row (from 0) of list 0x017B of the current network.
MPT_List97027Entry MPT_GetList97027Entry(uint32_t n);
// Field 0x016700 (system-code format) of the network's row of table 0x0167.
uint8_t MPT_GetParameter91904(void);
// 1 when one of the network's first rows of list 0x0168 (as many as the
// loaded record counted) holds value in field 0x016800, else 0. Needs the
// record (fatal without it, like a getter).
uint8_t MPT_IsInList92161(uint8_t value);

// Test aid: back to the start state (no record). The record is dropped, not
// freed: a test's kernel boot may have reset the heap it came from.
void MPT_ForgetPersonalityForTest(void);
}
