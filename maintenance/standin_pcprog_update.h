// Stand-in until the programming session commands (the database update
// session behind "b", "e", "a", "i", "w", "ws", "cs", "cre") and the
// voice-annunciation slot operations exist, and for the settings item 16
// reconciliation that runs when the programming service opens: no update
// session is ever open, every slot operation is refused, each call is
// recorded.
#pragma once

#include <cstdint>

struct PCPROG_RecordCursor;

extern "C" {
uint32_t PCPROG_BeginUpdate(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_EndUpdate(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_AbortUpdate(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_SessionCommand(PCPROG_RecordCursor* cursor, uint8_t a, uint8_t b, uint16_t value);
uint32_t PCPROG_WriteBlock(PCPROG_RecordCursor* cursor, uint32_t table, const uint8_t* data, uint32_t count,
                           bool first);
uint32_t PCPROG_WriteBlockContinue(PCPROG_RecordCursor* cursor, const uint8_t* data, uint32_t count, bool first);
uint32_t PCPROG_RecordWriter(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_VaPlayAll(void);
uint32_t PCPROG_VaPlay(uint16_t slot);
uint32_t PCPROG_VaRead(uint16_t slot);
uint32_t PCPROG_VaReadAlt(uint16_t slot);
uint32_t PCPROG_VaOperation3(uint16_t slot);
uint32_t PCPROG_VaStart(uint32_t flag);
uint16_t PCPROG_VaCount(void);
uint32_t PCPROG_VaWriteBlock(uint16_t slot, const uint8_t* data, uint32_t count, bool first);
uint32_t PCPROG_VaFinish(uint16_t slot);
uint32_t PCPROG_VaStreamBlock(uint8_t* buffer, uint32_t limit, uint32_t prefix, uint32_t counter, uint32_t* count);
}
