// The trunked address record that the directory's column records are read
// into, and the dial parser's and number display's operations on it under
// the names the directory uses. Synchronous, in the caller's task (the
// "PERS task").
#pragma once

#include <cstdint>

struct DirectoryColumnValues;

extern "C" {
// The dial text of a valid record (empty otherwise): the service prefixes
// of its call mode (1 "*8*", 2 "*9*"), for variant 2 its group flags (0x20,
// with flag B 0x30), then the number: in the plan's display form when
// show_number is set, else as prefix-ident "PPP-IIII" (the dial parser has
// no form that hides the number). Answers the length.
uint32_t TRK_FormatTrunkedAddress(const DirectoryColumnValues* record, uint32_t variant, uint8_t show_number,
                                  char* buffer, uint32_t size);
// 0: a dial address (record filled, valid), 1: a free text, 2: not usable.
uint32_t TRK_ParseTrunkedAddress(const char* text, DirectoryColumnValues* out);
// Call mode from bits 1-3 (1..3 give 1, 4 gives 2), group flag from 0x20,
// flag B from 0x10 together with 0x20.
void TRK_TrunkedAddressFromFlags(DirectoryColumnValues* record, uint32_t flags);
}
