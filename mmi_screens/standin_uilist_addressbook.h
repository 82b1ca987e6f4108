// Stand-in until the list module's address book is built.
// The address book of the list navigation, asked by the trunked display-name
// resolver: it records each question (STANDIN_Call "UILIST_LookupAddressBook"
// with the address value and the flags) and finds nothing unless a test
// gives it a name. "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

extern "C" {
// Non-zero when a name was found: the name into out (at most size - 1
// characters, terminated) and *extra (may be null) set. text is the dialled
// text (may be null); reserved is 0.
uint32_t UILIST_LookupAddressBook(TRK_PackedAddress address, uint8_t mode, uint32_t flags, const char* text,
                                  uint8_t useBook, uint8_t fallback, uint8_t option, uint32_t* extra,
                                  uint32_t reserved, char* out, uint32_t size);

// ---- tests
// The answer for the next questions (0: nothing found; the name and extra
// are then ignored); the last question's useBook, fallback and option.
void UILIST_SetAddressBookAnswerForTest(uint32_t result, const char* name, uint32_t extra);
void UILIST_LastAddressBookQuestionForTest(uint8_t* useBook, uint8_t* fallback, uint8_t* option);
void UILIST_AddressBookResetForTest(void);
}
