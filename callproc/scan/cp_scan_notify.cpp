/*
 * Builds the scan's notifications in a zeroed 24-byte Note and posts them at once, keeping no
 * state of its own. Offsets count from the start of the message, whose header fills the first 8
 * bytes, so bodies begin at 8.
 */
#include "callproc/scan/cp_scan_notify.h"

#include "callproc/scan/cp_scan_note.h"

namespace {

using cp_scan::Note;

}  // namespace

extern "C" {

void CP_ScanNotifyWord(uint16_t number, uint32_t value) { Note(number, 12).U32(8, value).Post(); }

void CP_ScanNotifyBare(uint16_t number) { Note(number, 8).Post(); }

void CP_ScanNotifyMemberWord(uint16_t number, uint16_t member, uint32_t value) {
    Note(number, 16).U16(8, member).U32(12, value).Post();
}

void CP_ScanNotifyStart(uint16_t list, uint16_t member, uint16_t startMember) {
    // The last value ends before byte 14, so bytes 14 and 15 go out as 0.
    Note(CP_MSG_SCAN_STARTED, 16).U16(8, list).U16(10, member).U16(12, startMember).Post();
}

void CP_ScanNotifyStartFailed(uint32_t list, uint32_t reason) {
    Note(CP_MSG_SCAN_START_FAILED, 16).U32(8, list).U32(12, reason).Post();
}

void CP_ScanNotifyDeleteRefused(uint32_t reason) { Note(CP_MSG_SCAN_DELETE_REFUSED, 12).U32(8, reason).Post(); }

void CP_ScanNotifyReference(uint16_t member, uint32_t memberClass, uint32_t landed) {
    Note(CP_MSG_SCAN_REFERENCE, 24).U16(8, member).U32(12, memberClass).U32(16, landed).U8(20, 1).Post();
}

}  // extern "C"
