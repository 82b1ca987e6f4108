// Stand-in until the programming session commands and the voice-annunciation slot operations exist (recorded; no session, slots refused).
#include "maintenance/standin_pcprog_update.h"

#include "maintenance/pcprog.h"
#include "system/util_standin_log.h"

extern "C" {
// Logs each programming-session and voice-slot call and answers it with a fixed result, so callers
// take their refusal paths. Nothing is kept between calls, so no order of calls matters, and
// cursors and data bytes are left untouched.
uint32_t PCPROG_BeginUpdate(PCPROG_RecordCursor*) {
    STANDIN_Call("PCPROG_BeginUpdate", nullptr);
    return PCPROG_ERR_NO_SESSION;
}
uint32_t PCPROG_EndUpdate(PCPROG_RecordCursor*) {
    STANDIN_Call("PCPROG_EndUpdate", nullptr);
    return PCPROG_ERR_NO_SESSION_TO_END;
}
// Abort is the one session call that succeeds: with no session open there is nothing to undo.
uint32_t PCPROG_AbortUpdate(PCPROG_RecordCursor*) {
    STANDIN_Call("PCPROG_AbortUpdate", nullptr);
    return PCPROG_OK;
}
uint32_t PCPROG_SessionCommand(PCPROG_RecordCursor*, uint8_t a, uint8_t b, uint16_t value) {
    // Both bytes share one log word, a in the upper one: a = 0x12 and b = 0x34 are logged as
    // 0x1234.
    STANDIN_Call("PCPROG_SessionCommand", nullptr, static_cast<uint32_t>(a) << 8 | b, value);
    return PCPROG_ERR_NO_SESSION;
}
uint32_t PCPROG_WriteBlock(PCPROG_RecordCursor*, uint32_t table, const uint8_t*, uint32_t count, bool) {
    STANDIN_Call("PCPROG_WriteBlock", nullptr, table, count);
    return PCPROG_ERR_NO_SESSION;
}
uint32_t PCPROG_WriteBlockContinue(PCPROG_RecordCursor*, const uint8_t*, uint32_t count, bool) {
    STANDIN_Call("PCPROG_WriteBlockContinue", nullptr, count);
    return PCPROG_ERR_NO_SESSION;
}
uint32_t PCPROG_RecordWriter(PCPROG_RecordCursor*) {
    STANDIN_Call("PCPROG_RecordWriter", nullptr);
    return PCPROG_ERR_NO_SESSION;
}
uint32_t PCPROG_VaPlayAll(void) {
    STANDIN_Call("PCPROG_VaPlayAll", nullptr);
    return PCPROG_ERR_NOT_AVAILABLE;
}
uint32_t PCPROG_VaPlay(uint16_t slot) {
    STANDIN_Call("PCPROG_VaPlay", nullptr, slot);
    return PCPROG_ERR_NOT_AVAILABLE;
}
uint32_t PCPROG_VaRead(uint16_t slot) {
    STANDIN_Call("PCPROG_VaRead", nullptr, slot);
    return PCPROG_ERR_NOT_AVAILABLE;
}
uint32_t PCPROG_VaReadAlt(uint16_t slot) {
    STANDIN_Call("PCPROG_VaReadAlt", nullptr, slot);
    return PCPROG_ERR_NOT_AVAILABLE;
}
uint32_t PCPROG_VaOperation3(uint16_t slot) {
    STANDIN_Call("PCPROG_VaOperation3", nullptr, slot);
    return PCPROG_ERR_NOT_AVAILABLE;
}
uint32_t PCPROG_VaStart(uint32_t flag) {
    STANDIN_Call("PCPROG_VaStart", nullptr, flag);
    return PCPROG_ERR_NOT_AVAILABLE;
}
// A count of zero gives a caller that loops over the slots nothing to visit.
uint16_t PCPROG_VaCount(void) {
    STANDIN_Call("PCPROG_VaCount", nullptr);
    return 0;
}
uint32_t PCPROG_VaWriteBlock(uint16_t slot, const uint8_t*, uint32_t count, bool) {
    STANDIN_Call("PCPROG_VaWriteBlock", nullptr, slot, count);
    return PCPROG_ERR_NOT_AVAILABLE;
}
uint32_t PCPROG_VaFinish(uint16_t slot) {
    STANDIN_Call("PCPROG_VaFinish", nullptr, slot);
    return PCPROG_ERR_NOT_AVAILABLE;
}
// Reports success with an empty block instead of an error. The count is written unconditionally,
// so the pointer must be valid; the buffer is left as it was.
uint32_t PCPROG_VaStreamBlock(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t* count) {
    STANDIN_Call("PCPROG_VaStreamBlock", nullptr);
    *count = 0;
    return PCPROG_OK;
}
}
