// Address index of the editable directory and the party name lookups.
//
// Whenever the radio shows or reports a party (a caller, a message sender,
// a typed number, a data call's destination) it looks the party's address
// up in the directory to show a name in place of a number: over the
// editable directory (list type '4') through an in-memory index of at most
// 100 records sorted by key, over the programmed directory (list type '1')
// through key-range searches of database 1, and over the plain name tables
// 0xCA, 0xCC, 0xD0 and 0xEB. All lookups are synchronous and run in the
// "PERS task"; only the index build is sliced (one row per step through
// OS_DeferToBusyBee). Until the index is ready the editable directory
// finds nothing.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// The two call values of a trunked address (prefix-like first value, ident-
// like second value) as the directory's column records keep them.
struct UILIST_PartyAddress {
    uint16_t first;
    uint16_t second;
};

// Best entry of a trunked search: row 0xFFFF and priority 0xFF when none.
struct UILIST_TrunkedMatch {
    uint16_t row;
    uint8_t priority;
};

// Entry references of the party lookups: row + 1, with this bit for a row of
// the editable directory.
inline constexpr uint32_t UILIST_ENTRY_REF_EDITABLE = 0x4000;

extern "C" {

// ---- the index

// Starts rebuilding the index (clears the ready flag); conventional
// operation indexes table 0xBE (at most 100 rows), other operation the
// column records of table 0xBF (at most 400 rows); more rows stop fatally.
void UILIST_DirRebuildIndex(void);
// True once the running (or last) build has finished.
bool UILIST_DirIndexReady(void);

// ---- lookups over the editable directory (the index)

// True when an editable entry holds the code (8 characters at most are
// compared); name (the entry's display name, the category on a second line
// when with_category) and row may be null.
bool UILIST_FindCodeEntry(const char* code, char* name, uint32_t size, uint16_t* row, uint8_t with_category);
// True when an editable entry holds the number on the personality's kind-4
// network.
bool UILIST_FindNumberEntry(uint32_t number, uint16_t personality, char* name, uint32_t size, uint16_t* row);
// True when an editable entry holds the text address on the personality's
// kind-5 network.
bool UILIST_FindTextEntry(const char* text, uint16_t personality, char* name, uint32_t size, uint16_t* row);
// True when the index (trunked operation) holds the pair; out gets the best
// entry by the priority table (a tie keeps the first found).
bool UILIST_FindTrunkedEntry(uint16_t first, uint16_t second, uint32_t flags, uint8_t mode,
                             UILIST_TrunkedMatch* out);

// ---- party names over both directories and the name tables

// True when a name was found for the trunked address: the better of the
// editable and the programmed directory (the editable one on a tie); a
// non-zero *entry_ref on input is used without a search and on output is
// the entry found. with_text appends, after a line feed, extra_text, or
// (when it is empty or force_text) the entry's dial text. category_appended
// (may be null) tells whether the category was added.
bool UILIST_FindPartyName(UILIST_PartyAddress address, uint8_t mode, uint32_t flags, const char* extra_text,
                          uint8_t with_text, uint8_t force_text, uint8_t with_category, uint32_t* entry_ref,
                          uint8_t* category_appended, char* buffer, uint32_t size);
// Name of the editable entry with the code, else of the programmed entry
// whose code row holds it.
bool UILIST_FindCodeName(const char* code, uint8_t with_category, char* buffer, uint32_t size);
// Name of the editable entry holding the number, else of the first
// programmed kind-4 address record with the number on the personality's
// kind-4 network; category_flag and entry may be null.
bool UILIST_FindNumberName(uint32_t number, uint16_t personality, uint8_t with_category, char* buffer,
                           uint32_t size, uint8_t* category_flag, uint16_t* entry);
// Name of the programmed entry whose kind-5 address matches the table 0xEB
// row on the channel; *value (may be null) the row's value.
bool UILIST_FindKind5Name(uint16_t row, uint16_t channel, char* buffer, uint32_t size, uint32_t* value);
// Name of the first table 0xCA row holding the pair (a, b); empty (length
// 0) when none. Answers the length.
uint32_t UILIST_LookupPairName(uint32_t a, uint32_t b, char* buffer, uint32_t size, uint8_t* length);
// Name of the table 0xD0 row holding value on the personality's kind-6
// network (at most size - 2 characters). Answers the length.
uint32_t UILIST_LookupKind6Name(uint32_t value, uint16_t personality, char* buffer, uint32_t size,
                                uint8_t* length);
// The party's name on the channel personality (0xFFFF none): the directory
// first, then table 0xCC; empty when not found. Answers the length (also in
// *length); *name_row the entry found (0xFFFF none).
uint32_t UILIST_FormatPartyName(uint32_t party_id, uint16_t personality, char* buffer, uint32_t size,
                                uint32_t* length, uint16_t* name_row);
// The name of the entry holding the code (UILIST_FindCodeName) with the
// options of the party names.
bool UILIST_FormatCodeName(const char* code, char* buffer, uint32_t size);

// The trunked display-name resolver's name for UILIST_FindPartyName
// (text = extra text, useBook = with text, fallback = force text, option =
// with category, extra = entry reference; reserved 0). Non-zero when found.
uint32_t UILIST_LookupAddressBook(TRK_PackedAddress address, uint8_t mode, uint32_t flags, const char* text,
                                  uint8_t useBook, uint8_t fallback, uint8_t option, uint32_t* extra,
                                  uint32_t reserved, char* out, uint32_t size);

// ---- tests
// Runs a pending index build to its end at once.
void UILIST_DirIndexFinishForTest(void);
void UILIST_DirIndexResetForTest(void);
}
