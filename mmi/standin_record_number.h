// Stand-in until the radio view record's stored number text lands
// UIMMI_GetRecordNumber copies the record's number text (empty unless a test
// sets one) and answers 1 when it is non-empty; each call is recorded in the
// stand-in call log. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// (record index, buffer, size) -> 1 when the number text is non-empty.
uint8_t UIMMI_GetRecordNumber(uint8_t record, char* buffer, uint32_t size);
// Tests: the number text of both records (null empties it).
void UIMMI_RecordNumberSetForTest(const char* text);
}
