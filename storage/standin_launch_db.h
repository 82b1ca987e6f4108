// Stand-in until the configuration accessor of linked-entry elements is
// built: DB_GetLinkedEntryElement answers from a small table that tests set
// (no entry has elements by default); each call is recorded in the
// stand-ins' call log. Any task.
#pragma once

#include <cstdint>

extern "C" {
// Whether the entry has that element; *out the element's record.
bool DB_GetLinkedEntryElement(uint32_t entry, uint32_t element, uint16_t* out);

// Adds (entry, element) -> record to the table (at most 8; reset clears).
void DB_AddLinkedEntryElementForTest(uint32_t entry, uint32_t element, uint16_t record);
void DB_LinkedEntryElementsResetForTest(void);
}
