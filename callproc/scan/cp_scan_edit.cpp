// Scan list editing (see the header). Each change is one update session of
// database 1; the reads during a session see the loaded image, not the
// writes staged so far, so the walks below only read fields that no earlier
// write of the same session has changed, or correct for the one that has.
#include "callproc/scan/cp_scan_edit.h"

#include <cstring>

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kDb = 1;
// Scan list fields (table 0x10, entry = list).
constexpr DB_ParamId kPrio1Mode = 0x011007, kPrio2Mode = 0x011008, kDesignatedMode = 0x01100A;
constexpr DB_ParamId kSelectedTakesPart = 0x01100C;
constexpr DB_ParamId kPrio1Member = 0x011016, kPrio2Member = 0x011017, kDesignated = 0x011018;
constexpr DB_ParamId kFirstRecord = 0x011019, kPoolBase = 0x011025, kPoolSize = 0x01102C;
constexpr DB_ParamId kPrio2Toggle = 0x011029;
// Member record fields (table 0x12, entry = record).
constexpr DB_ParamId kMember = 0x011201, kNext = 0x011202, kPrev = 0x011203, kToggle = 0x011204;

uint32_t Read16(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 16, 0, 0); }
uint32_t Read1(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 1, 0, 0); }

void RequireLoaded(uint32_t info) {
    if (!DB_IsLoaded(kDb)) SYSERR_Fatal(0, info, SYSERR_CALLER());
}

// One update session: the writes wait for their jobs, every result is
// or-ed together and a non-zero total at the commit is a fatal stop.
class Session {
public:
    Session() {
        if (DB_BeginUpdate(kDb, &session_, 1) != 0 || session_ == nullptr) SYSERR_Fatal(0, 1, SYSERR_CALLER());
    }
    void Write(DB_ParamId id, uint32_t entry, uint32_t value) {
        DB_WriteParam(session_, id, entry, 0, value);
        errors_ |= DB_WaitUpdate(session_);
    }
    void Commit() {
        errors_ |= DB_CommitUpdate(&session_, nullptr, 0);
        if (errors_ != 0) SYSERR_Fatal(0, errors_, SYSERR_CALLER());
    }

private:
    DB_UpdateSession* session_ = nullptr;
    uint32_t errors_ = 0;
};

bool IsConfigured(uint32_t mode) { return mode == 1 || mode == 3; }

uint32_t Toggle(uint16_t list, uint16_t member) {
    uint16_t record = 0;
    // A list without a ring has no members: the toggle adds.
    if (Read16(kFirstRecord, list) == 0 || !DB_FindInChain011019(list, member, &record)) {
        return CP_ScanEditAdd(list, member);
    }
    RequireLoaded(list);
    if (Read1(kToggle, record) == 0) return CP_SCAN_EDIT_NOT_TOGGLEABLE;
    if (IsConfigured(Read16(kPrio1Mode, list)) && Read16(kPrio1Member, list) == member) {
        return CP_SCAN_EDIT_IS_PRIORITY1;
    }
    if (IsConfigured(Read16(kPrio2Mode, list)) && Read16(kPrio2Member, list) == member &&
        Read1(kPrio2Toggle, list) == 0) {
        return CP_SCAN_EDIT_NOT_TOGGLEABLE;
    }
    const uint32_t designated_mode = Read16(kDesignatedMode, list);
    if ((designated_mode == 0 || designated_mode == 4 || designated_mode == 5) && Read16(kDesignated, list) == member) {
        return CP_SCAN_EDIT_IS_DESIGNATED;
    }
    return CP_ScanEditRemove(list, member);
}

// Makes the member the priority-1 (slot 0) or priority-2 (slot 1) member;
// the designated member follows it when its mode says so.
uint32_t SetPriority(uint16_t list, uint16_t member, int slot) {
    RequireLoaded(list);
    const bool follow = Read16(kDesignatedMode, list) == (slot == 0 ? 4u : 5u);
    Session s;
    s.Write(slot == 0 ? kPrio1Mode : kPrio2Mode, list, 3);
    s.Write(slot == 0 ? kPrio1Member : kPrio2Member, list, member);
    if (follow) s.Write(kDesignated, list, member);
    s.Commit();
    return slot == 0 ? CP_SCAN_EDIT_SET_PRIORITY1 : CP_SCAN_EDIT_SET_PRIORITY2;
}

void ExecuteCall(void* payload) { CP_ScanEditExecute(static_cast<const CP_ScanEditRequest*>(payload)); }

}  // namespace

extern "C" {

void CP_ScanEditPost(const CP_ScanEditRequest* request) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &ExecuteCall, sizeof(CP_ScanEditRequest));
    std::memcpy(payload, request, sizeof(CP_ScanEditRequest));
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_ScanEditExecute(const CP_ScanEditRequest* request) {
    if (request->done == nullptr) SYSERR_Fatal(0, request->op, SYSERR_CALLER());
    const uint16_t list = request->list;
    const uint16_t member = request->member;
    uint32_t result = CP_SCAN_EDIT_BAD_OP;
    switch (request->op) {
        case CP_SCAN_EDIT_ADD: result = CP_ScanEditAdd(list, member); break;
        case CP_SCAN_EDIT_REMOVE: result = CP_ScanEditRemove(list, member); break;
        case CP_SCAN_EDIT_TOGGLE: result = Toggle(list, member); break;
        case CP_SCAN_EDIT_PRIORITY1: result = SetPriority(list, member, 0); break;
        case CP_SCAN_EDIT_PRIORITY2: result = SetPriority(list, member, 1); break;
        case CP_SCAN_EDIT_DESIGNATED: {
            RequireLoaded(list);
            Session s;
            s.Write(kDesignated, list, member);
            s.Commit();
            result = CP_SCAN_EDIT_SET_DESIGNATED;
            break;
        }
        default: SYSERR_Report(CP_SCAN_EDIT_ERR_BAD_OP, SYSERR_HERE(), request->op, list); break;
    }
    request->done(&result);
}

// The new member goes in before the first record, at the end of the ring.
// A list without a ring (first record 0) is reported and gets a ring of
// one: linking the new record to record 0 would leave it unreachable and
// mark it free.
uint32_t CP_ScanEditAdd(uint16_t list, uint16_t member) {
    RequireLoaded(list);
    const uint32_t r0 = Read16(kFirstRecord, list);
    if (r0 == 0) SYSERR_Report(CP_SCAN_EDIT_ERR_EMPTY_RING, SYSERR_HERE(), list, member);
    const uint32_t last = r0 != 0 ? Read16(kPrev, r0) : 0;
    const uint32_t base = Read16(kPoolBase, list);
    const uint32_t size = Read16(kPoolSize, list);
    if (DB_CountChain011019(list) >= size) return CP_SCAN_EDIT_FULL;

    Session s;
    uint32_t free_record = 0;
    for (uint32_t r = base; r < base + size; ++r) {
        if (r != 0 && Read16(kNext, r) == 0) {
            free_record = r;
            break;
        }
    }
    if (free_record == 0) {
        s.Commit();
        return CP_SCAN_EDIT_FULL;
    }
    s.Write(kMember, free_record, member);
    if (r0 == 0) {
        s.Write(kNext, free_record, free_record);
        s.Write(kPrev, free_record, free_record);
        s.Write(kFirstRecord, list, free_record);
    } else {
        s.Write(kNext, free_record, r0);
        s.Write(kPrev, free_record, last);
        s.Write(kNext, last, free_record);
        s.Write(kPrev, r0, free_record);
    }
    s.Commit();
    return CP_SCAN_EDIT_ADDED;
}

// Removes every record of the member, keeping the ring's last record. The
// walk visits exactly the records counted before it, so that occurrences
// after a removed first record are still found.
uint32_t CP_ScanEditRemove(uint16_t list, uint16_t member) {
    const uint32_t n = DB_CountChain011019(list);
    RequireLoaded(list);
    const uint32_t minimum = Read1(kSelectedTakesPart, list) != 0 ? 1 : 2;
    if (minimum >= n) return CP_SCAN_EDIT_TOO_SHORT;

    const uint32_t r0 = Read16(kFirstRecord, list);
    uint32_t head = r0;
    Session s;
    if (Read16(kPrio2Member, list) == member) s.Write(kPrio2Mode, list, 0);

    uint32_t prev = Read16(kPrev, r0);
    uint32_t cur = r0;
    uint32_t remaining = n;
    uint32_t removed = 0;
    bool kept_last = false;
    for (uint32_t visited = 0; visited < n; ++visited) {
        uint32_t next = Read16(kNext, cur);
        // The loaded image still links the ring's last record to r0, which
        // may have been removed: the current head stands for it.
        if (next == r0) next = head;
        if ((Read16(kMember, cur) & 0xFFFF) == member) {
            if (remaining == 1) {
                kept_last = true;
                break;
            }
            s.Write(kPrev, next, prev);
            s.Write(kNext, prev, next);
            s.Write(kMember, cur, 0);
            s.Write(kPrev, cur, 0);
            s.Write(kNext, cur, 0);
            if (cur == head) head = next;
            ++removed;
            --remaining;
        } else {
            prev = cur;
        }
        cur = next;
    }
    s.Write(kFirstRecord, list, head);
    s.Commit();
    if (removed == 0) return CP_SCAN_EDIT_NOT_MEMBER;
    return kept_last ? CP_SCAN_EDIT_LAST_KEPT : CP_SCAN_EDIT_REMOVED;
}

}  // extern "C"
