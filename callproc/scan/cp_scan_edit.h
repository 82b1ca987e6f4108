// Scan list editing in the "CP task": add or remove a member, toggle it,
// make it the priority-1, priority-2 or designated member. Every change is
// one update session of database 1, so the edit persists in the radio
// configuration. The members of a scan list (table 0x10) are a ring of
// member records (table 0x12) taken from a pool reserved for the list;
// a record whose next field is 0 is free.
#pragma once

#include <cstdint>

// Completion of an edit, called in the "CP task" with the result code.
typedef void CP_ScanEditDone(const uint32_t* result);

struct CP_ScanEditRequest {
    uint16_t list;    // scan list number
    uint16_t member;  // the member to act on
    uint32_t op;      // CP_SCAN_EDIT_*
    CP_ScanEditDone* done;  // must not be null
};

inline constexpr uint32_t CP_SCAN_EDIT_ADD = 0;
inline constexpr uint32_t CP_SCAN_EDIT_REMOVE = 1;
inline constexpr uint32_t CP_SCAN_EDIT_TOGGLE = 2;
inline constexpr uint32_t CP_SCAN_EDIT_PRIORITY1 = 3;
inline constexpr uint32_t CP_SCAN_EDIT_PRIORITY2 = 4;
inline constexpr uint32_t CP_SCAN_EDIT_DESIGNATED = 5;

// Result codes.
inline constexpr uint32_t CP_SCAN_EDIT_ADDED = 0;
inline constexpr uint32_t CP_SCAN_EDIT_REMOVED = 1;
inline constexpr uint32_t CP_SCAN_EDIT_LAST_KEPT = 2;
inline constexpr uint32_t CP_SCAN_EDIT_SET_PRIORITY1 = 3;
inline constexpr uint32_t CP_SCAN_EDIT_SET_PRIORITY2 = 4;
inline constexpr uint32_t CP_SCAN_EDIT_SET_DESIGNATED = 5;
inline constexpr uint32_t CP_SCAN_EDIT_FULL = 6;
inline constexpr uint32_t CP_SCAN_EDIT_TOO_SHORT = 7;
inline constexpr uint32_t CP_SCAN_EDIT_NOT_MEMBER = 9;
inline constexpr uint32_t CP_SCAN_EDIT_IS_PRIORITY1 = 10;
inline constexpr uint32_t CP_SCAN_EDIT_IS_DESIGNATED = 11;
inline constexpr uint32_t CP_SCAN_EDIT_NOT_TOGGLEABLE = 12;
inline constexpr uint32_t CP_SCAN_EDIT_BAD_OP = 16;

inline constexpr uint32_t CP_SCAN_EDIT_ERR_BAD_OP = 123;
inline constexpr uint32_t CP_SCAN_EDIT_ERR_EMPTY_RING = 518;

extern "C" {
// Copies the request into a call-message for the "CP task" (any task).
void CP_ScanEditPost(const CP_ScanEditRequest* request);
// Runs the operation and calls request->done with the result ("CP task").
void CP_ScanEditExecute(const CP_ScanEditRequest* request);
uint32_t CP_ScanEditAdd(uint16_t list, uint16_t member);
uint32_t CP_ScanEditRemove(uint16_t list, uint16_t member);
}
