// Event actions, timed outputs and the stored level.
#include "storage/evt_actions.h"

#include <algorithm>
#include <cstring>

#include "data_services/rds_services.h"
#include "pers/pers_requests.h"
#include "signalling/sig_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Works out which level applies to an entry, keeps one chosen level and a mode in non-volatile
// items, and turns event types into messages for the "PERS task" and the "CP task". A level is
// found by going from the entry to its linked row in table 0x011D and from there to a group of
// rows in table 0x0120. Types 2 to 7 become actions that run at once or wait on a timer; the
// expiry comes back as a message, and the handler runs the action only if it is still listed. The
// current type, the override and the action list live in RAM, while the stored mode outranks the
// override.
constexpr uint16_t kNoKey = 0xFFFF;
constexpr uint8_t kMarkCurrent = 18;   // item code: the current level
constexpr uint8_t kMarkFallback = 19;  // item code: the caller's level
// The lookup value that lets a level be stored or accepted without further conditions.
constexpr uint16_t kTable120Free = 13;
constexpr uint32_t kItemBytes = DB_DIGIT_ARRAY_MAX + 1;

// Set by EVT_HandleType for types 2 to 7, 10 and 15 to 21. EVT_Decide reads it for its type 1,
// where it takes precedence over the level in the item.
uint32_t g_current_type = EVT_NONE;
uint32_t g_override = EVT_NONE;
// Head of a doubly linked list, newest first, of the actions waiting on a timer. Expired leaves it
// alone, so the list is not changed from timer context.
EVT_DelayedAction* g_actions = nullptr;

uint32_t Param(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// The linked key of an entry (a row of table 0x011D), or none.
uint16_t LinkedKey(uint16_t entry) { return DB_IsLoaded(1) ? DB_GetLinkedParam011522(entry) : kNoKey; }

// The result starts zeroed and the lookup's own return is not used. If the lookup writes nothing,
// value stays 0, which differs from 13, so callers treat the level as not free.
DB_Table120Result Lookup(uint16_t key, uint32_t level) {
    DB_Table120Result r{};
    DB_LookupTable120(key, level, &r);
    return r;
}

// The rows [first, end) of table 0x0120 whose group key is the key's.
bool GroupRows(uint16_t key, uint16_t* first, uint16_t* end) {
    *first = 0;
    *end = DB_GetEntryCount(nullptr, 0x0120FF);
    // The two bounds go in as the whole table and come back as the group's run. The key must be a
    // real row, so callers rule out kNoKey first.
    return DB_FindKeyRange(nullptr, 0x012000, Param(0x011D00, key), first, end);
}

uint8_t ReadMode() {
    uint8_t mode = EVT_NONE;
    NV_ReadItem(EVT_ITEM_MODE, &mode, 1);
    return mode;
}

// When NV_Begin refuses, the stored mode stays as it was and the caller is not told.
void WriteMode(uint8_t mode) {
    if (!NV_Begin()) return;
    NV_WriteItem(EVT_ITEM_MODE, &mode, 1);
    NV_Commit(nullptr);
}

// The stored mode, else the override.
uint32_t Mode() {
    // A stored 8 or 9 hides the override until type 10 stores EVT_NONE. With 8 stored and an
    // override of 15, the result is 8.
    const uint8_t stored = ReadMode();
    return stored != EVT_NONE ? stored : g_override;
}

// The caller's position is a parameter because SYSERR_CALLER and SYSERR_HERE have to be taken in
// the function that found the bad level, not in this helper.
void ReportLevel(uint32_t level, uint32_t caller) { SYSERR_Report(EVT_REPORT_LEVEL_RANGE, caller, level, 0); }

void FillAddress(uint8_t* address, uint8_t node, uint8_t sub_address) {
    address[0] = node;
    address[1] = sub_address;
    address[2] = OS_GetLocalNodeId();
    address[3] = OS_GetLocalSubAddress();
}

void SendLevel(uint8_t level, uint16_t entry) {
    EVT_LevelMsg m{};
    m.header = OS_Message{sizeof m, EVT_MSG_LEVEL, OS_MSG_KIND_QUEUED};
    m.level = level;
    m.entry = entry;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void SendCode(uint32_t code) {
    EVT_CodeMsg m{};
    m.header = OS_Message{sizeof m, EVT_MSG_CODE, OS_MSG_KIND_QUEUED};
    FillAddress(m.address, OS_GetLocalNodeId(), 2);
    m.code = code;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void SendValue(uint32_t kind, uint32_t value, uint16_t linked) {
    EVT_ValueMsg m{};
    m.header = OS_Message{sizeof m, EVT_MSG_VALUE, OS_MSG_KIND_QUEUED};
    FillAddress(m.address, 4, 2);
    m.kind = kind;
    m.value = value;
    m.linked_entry = linked;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// Builds the message by byte offset in a zeroed buffer, so bytes not written here go out as 0.
// Only the low 16 bits of a and the low 8 bits of c are sent: a = 0x12345 arrives as 0x2345. The
// alignment is needed because the buffer is posted as an OS_Message.
void SendEventValues(uint32_t a, uint32_t b, uint32_t c) {
    alignas(8) uint8_t m[EVT_EVENT_MSG_BYTES] = {};
    const OS_Message header{EVT_EVENT_MSG_BYTES, EVT_MSG_EVENT, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    FillAddress(m + 8, OS_GetLocalNodeId(), 2);
    const uint32_t eight = 8, four = 4;
    const uint16_t first = static_cast<uint16_t>(a);
    std::memcpy(m + 12, &eight, 4);
    std::memcpy(m + 16, &first, 2);
    std::memcpy(m + 156, &b, 4);
    m[284] = static_cast<uint8_t>(c);
    std::memcpy(m + 288, &four, 4);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

// The two messages to the "CP task", with their flag words.
void PostCp(uint32_t hold_flag, uint32_t release_flag) {
    EVT_CpMsg m{};
    m.header = OS_Message{sizeof m, EVT_MSG_CP_HOLD, OS_MSG_KIND_QUEUED};
    m.flag = hold_flag;
    OS_PostMessage(OS_TASK_CP, &m.header);
    m.header.number = EVT_MSG_CP_RELEASE;
    m.flag = release_flag;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// Takes its own numbers, not event types: EVT_HandleType passes 2 for type 8, 1 for type 9 and 0
// for type 10. The stun state is set first in every case. Mode 1 sends nothing to the "CP task".
void ApplyMode(uint32_t mode) {
    SIG_SetStunState(mode, 1);
    const uint8_t node = OS_GetLocalNodeId();
    if (mode == 0) {
        PostCp(0, 0);
        PERS_SendMsg1C0B(node, 0, 2, 2, 2);
        return;
    }
    PERS_SendMsg1C0B(node, 0, mode == 2 ? 2 : 3, 1, 1);
    if (RDS_IsServiceActive()) RDS_NotifyMode(2, 4, 2, 16, 1);
    if (mode == 2) {
        PostCp(0, 1);
        RDS_ScheduleStep();
    }
}

// ---- delayed actions

void Perform(EVT_DelayedAction* action) {
    const uint32_t type = action->type;
    // Types 2 to 4 send 1 and types 5 to 7 send 0 to the same three outputs. Type 6 gives (6 - 2)
    // % 3 = 1, the second output, with 0.
    if (type >= 2 && type <= 7) PERS_SendMsg1C9C(EVT_OUTPUT_FIRST + (type - 2) % 3, type <= 4 ? 1 : 0);
    // The action is gone after this call, whatever its type. It must already be out of the list,
    // and anything still needed from it must be copied beforehand.
    OS_Free(action);
}

void Link(EVT_DelayedAction* action) {
    action->previous = nullptr;
    action->next = g_actions;
    if (g_actions != nullptr) g_actions->previous = action;
    g_actions = action;
}

void Unlink(EVT_DelayedAction* action) {
    if (action->previous) {
        action->previous->next = action->next.get();
    } else {
        g_actions = action->next.get();
    }
    if (action->next) action->next->previous = action->previous.get();
    action->next = nullptr;
    action->previous = nullptr;
}

// Timer context: only posts the action to the "PERS task".
void Expired(uint32_t* action) {
    EVT_DelayedMsg m{};
    m.header = OS_Message{sizeof m, EVT_MSG_DELAYED, OS_MSG_KIND_QUEUED};
    // The timer hands over a pointer to its argument word, which holds the action's 32-bit
    // address. The address is passed on without being followed here.
    m.action.set_raw(*action);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// The linked row gives a flag and a delay in seconds, used only when the entry's linked kind is 1;
// otherwise the action runs at once. With the flag set, an announcement goes out first and the
// delay is raised to at least EVT_MIN_ANNOUNCED_MS, so a flagged action always goes through the
// timer.
void StartDelayed(uint16_t entry, uint32_t type) {
    auto* action = static_cast<EVT_DelayedAction*>(OS_Malloc(sizeof(EVT_DelayedAction)));
    *action = EVT_DelayedAction{nullptr, type, nullptr, nullptr};
    bool flag = false;
    uint32_t delay_ms = 0;
    const uint16_t key = LinkedKey(entry);
    if (key != kNoKey && DB_GetLinkedKind(entry) == 1) {
        flag = Param(0x011D0B, key) != 0;
        // Seconds as milliseconds, held at the longest delay a timer takes.
        const uint64_t ms = uint64_t{Param(0x011D0C, key)} * 1000u;
        // The product is formed in 64 bits because 4294968 seconds already exceeds 32 bits as
        // milliseconds. A value of 90 gives 90000.
        delay_ms = static_cast<uint32_t>(std::min<uint64_t>(ms, 0xFFFFFFFFu));
    }
    if (flag) {
        if (type >= 2 && type <= 7) {
            PERS_SendMsg1C23(OS_GetLocalNodeId(), OS_GetLocalSubAddress());
        } else {
            SYSERR_Report(EVT_REPORT_TYPE, SYSERR_HERE(), type, entry);
        }
        delay_ms = std::max(delay_ms, EVT_MIN_ANNOUNCED_MS);
    }
    if (!flag && delay_ms == 0) {
        // This action was never linked and has no timer, so Perform can free it directly.
        Perform(action);
        return;
    }
    // Linked before the timer starts, because EVT_OnDelayedMessage drops an expiry whose action is
    // not in the list.
    Link(action);
    action->timer = OS_TimerCreateWithArg(&Expired, OS_PtrToU32(action));
    OS_TimerStart(action->timer, delay_ms);
}

// 8-byte-aligned request bytes.
template <typename T>
T At(const OS_Message* msg, uint32_t offset) {
    T v;
    // Copying avoids any alignment demand on the offset. The caller must know that the whole value
    // lies inside the message.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(msg) + offset, sizeof v);
    return v;
}

}  // namespace

extern "C" {

uint8_t EVT_LevelFor(uint16_t entry, uint32_t type) {
    if (type == 13 || type == EVT_NONE) return EVT_NO_LEVEL;
    const uint16_t key = LinkedKey(entry);
    if (key == kNoKey) return EVT_NO_LEVEL;
    uint16_t first = 0, end = 0;
    if (!GroupRows(key, &first, &end)) return EVT_NO_LEVEL;
    for (uint32_t row = first; row < end; ++row) {
        // The first matching row wins if a group holds the same type twice.
        if (Param(0x012002, row) == type) return static_cast<uint8_t>(Param(0x012001, row));
    }
    return EVT_NO_LEVEL;
}

// There is one stored level for all entries. The entry only decides whether it is visible: without
// a linked key the answer is EVT_NO_LEVEL.
uint8_t EVT_StoredLevel(uint16_t entry) {
    if (LinkedKey(entry) == kNoKey) return EVT_NO_LEVEL;
    uint8_t level = EVT_NO_LEVEL;
    NV_ReadItem(EVT_ITEM_LEVEL, &level, 1);
    return level;
}

uint8_t EVT_CurrentLevel(uint16_t entry) {
    const uint32_t mode = Mode();
    return mode == EVT_NONE ? EVT_StoredLevel(entry) : EVT_LevelFor(entry, mode);
}

// With no mode in force this is false even for the stored level, unlike EVT_CurrentLevel, which
// then returns that level.
bool EVT_IsCurrentLevel(uint16_t entry, uint8_t level) {
    const uint32_t mode = Mode();
    return mode != EVT_NONE && level == EVT_LevelFor(entry, mode);
}

void EVT_StoreLevel(uint8_t level, uint16_t entry) {
    if (NV_Begin()) {
        // The entry is stored high byte first: 0x0102 becomes 01 02. Level and entry are written
        // under one commit.
        const uint8_t e[2] = {static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)};
        NV_WriteItem(EVT_ITEM_LEVEL, &level, 1);
        NV_WriteItem(EVT_ITEM_ENTRY, e, 2);
        NV_Commit(nullptr);
    }
    // Sent even when NV_Begin refused and nothing was stored.
    SendLevel(level, entry);
}

// EVT_NO_LEVEL clears the stored level without any lookup. Any other level is refused if the entry
// has a key and the table does not show the level as free; an entry without a key takes it
// unchecked.
bool EVT_SetLevel(uint16_t entry, uint32_t level) {
    if (level == EVT_NO_LEVEL) {
        EVT_StoreLevel(EVT_NO_LEVEL, entry);
        return true;
    }
    if (level > EVT_NO_LEVEL) ReportLevel(level, SYSERR_CALLER());
    const uint16_t key = LinkedKey(entry);
    if (key != kNoKey && Lookup(key, level).value != kTable120Free) return false;
    EVT_StoreLevel(static_cast<uint8_t>(level), entry);
    return true;
}

// Stricter than EVT_SetLevel: the entry must have a key, the level must be free and column
// 0x011D0F of the linked row must be 1. Otherwise the call changes nothing and gives no answer.
void EVT_SetLevelForType(uint16_t entry, uint32_t level, uint32_t type) {
    if (level == EVT_NO_LEVEL) return;
    if (level > EVT_NO_LEVEL) ReportLevel(level, SYSERR_CALLER());
    if (type != 3 && type != 4 && type != 5 && type != 7) return;
    const uint16_t key = LinkedKey(entry);
    if (key == kNoKey || !DB_IsLoaded(1)) return;
    if (Lookup(key, level).value != kTable120Free || Param(0x011D0F, key) != 1) return;
    EVT_StoreLevel(static_cast<uint8_t>(level), entry);
}

// Clears only the RAM state. A stored mode survives and still decides the current level
// afterwards.
void EVT_ResetLevels(void) {
    g_current_type = EVT_NONE;
    g_override = EVT_NONE;
    SendLevel(EVT_StoredLevel(EVT_NO_ENTRY), EVT_NO_ENTRY);
}

void EVT_SetOverride(uint32_t type) { g_override = type; }

void EVT_ClearOverride(uint32_t type) {
    // Clears only its own type, so a newer override survives a late clear: after setting 14 and
    // then 15, clearing 14 leaves 15.
    if (g_override == type) g_override = EVT_NONE;
}

void EVT_ClearCurrentType(void) { g_current_type = EVT_NONE; }

uint32_t STAT_LookupCode(uint16_t channel, uint32_t code) { return EVT_LevelFor(channel, code); }
void STAT_SetCode(uint32_t code) { EVT_SetOverride(code); }
void STAT_ClearCode(uint32_t code) { EVT_ClearOverride(code); }

uint8_t EVT_LevelFromItem(uint16_t entry, const uint8_t* item, uint32_t length, uint8_t fallback) {
    // The marker is tested on the first byte alone, before the item is read as digits, so bytes
    // after a marker have no effect.
    if (length != 0 && item[0] == kMarkCurrent) return EVT_CurrentLevel(entry);
    if (length != 0 && item[0] == kMarkFallback) return fallback;
    uint8_t level = EVT_NO_LEVEL;
    if (!DB_DigitCodeValue(item, length, &level)) return EVT_NO_LEVEL;
    return level;
}

uint32_t EVT_ReadEntryValue(uint8_t* out, uint32_t entry) {
    if (!DB_IsLoaded(1)) return 0;
    return DB_ReadBytes(nullptr, 0x01310A, entry, 2, 0, out, 0);
}

bool EVT_LevelIsActionable(uint16_t entry, uint8_t level) {
    const uint16_t key = LinkedKey(entry);
    uint16_t first = 0, end = 0;
    if (key == kNoKey || !GroupRows(key, &first, &end)) return false;
    for (uint32_t row = first; row < end; ++row) {
        if (Param(0x012001, row) != level) continue;
        // The first row with this level settles the answer; a zero here ends the search even if a
        // later row has the same level.
        if (Param(0x012003, row) == 0) return false;
        const uint32_t type = Param(0x012002, row);
        if (type > 14) return true;
        // Types 2 to 10 and 12 qualify here, as do those above 14.
        return !(type == 0 || type == 1 || type == 11 || type == 13 || type == 14);
    }
    return false;
}

// Returns 0 for both "accepted" and "nothing to apply", so the caller must look at *level:
// EVT_NO_LEVEL means nothing to apply. 1 means the level was refused, 2 that the entry has no key
// or its key class does not allow the level. On acceptance *flag holds the item's length in bytes.
uint32_t EVT_Decide(uint16_t entry, uint8_t* level, uint8_t* flag, uint32_t value, uint8_t context,
                    uint32_t type) {
    *level = EVT_NO_LEVEL;
    *flag = 0;
    if (type > 7 || !DB_IsLoaded(1) || DB_GetLinkedKind(entry) != 1) return 0;
    uint8_t item[kItemBytes] = {};
    uint32_t n = 0;
    uint32_t candidate = EVT_NO_LEVEL;
    switch (type) {
        case 0:
        case 3:
        case 5:
            n = EVT_ReadEntryValue(item, value);
            if (n == 0) return 0;
            candidate = EVT_LevelFromItem(entry, item, n, context);
            break;
        case 4:
        case 7:
            n = DB_ReadDigitArray(value, 0x014C03, item, DB_DIGIT_ARRAY_MAX);
            if (n == 0) return 0;
            candidate = EVT_LevelFromItem(entry, item, n, context);
            break;
        case 1: {
            n = EVT_ReadEntryValue(item, value);
            if (n == 0) return 0;
            const uint16_t key = LinkedKey(entry);
            // The order matters: the current type's level comes first, then a current level that
            // is not free, and the item's own level last. If the current type has no row in the
            // group, the result is no level at all, not the item's.
            if (g_current_type != EVT_NONE) {
                candidate = EVT_LevelFor(entry, g_current_type);
            } else if (key != kNoKey && Lookup(key, EVT_CurrentLevel(entry)).value != kTable120Free) {
                candidate = EVT_CurrentLevel(entry);
            } else {
                candidate = EVT_LevelFromItem(entry, item, n, context);
            }
            break;
        }
        default:  // 2 and 6
            return 0;
    }
    if (candidate == EVT_NO_LEVEL) return 0;
    if (candidate > EVT_NO_LEVEL) ReportLevel(candidate, SYSERR_HERE());
    const uint16_t key = LinkedKey(entry);
    if (key == kNoKey) return 2;
    const uint32_t key_class = SIG_KeyClass(key);
    // Class 2 takes every level, class 1 only levels up to 15: level 16 with class 1 returns 2.
    if (key_class != 2 && !(key_class == 1 && candidate <= 15)) return 2;
    const DB_Table120Result r = Lookup(key, candidate);
    const uint8_t lvl = static_cast<uint8_t>(candidate);
    bool accepted = false;
    switch (type) {
        case 0:
            accepted = r.value == kTable120Free || EVT_IsCurrentLevel(entry, lvl);
            break;
        case 1:
            if (r.value == kTable120Free) {
                accepted = true;
            } else if (g_current_type == EVT_NONE) {
                // With no mode in force this is false, so a stored level that is not free is
                // answered with 1.
                accepted = EVT_IsCurrentLevel(entry, lvl);
            } else {
                accepted = lvl == EVT_LevelFor(entry, g_current_type);
            }
            break;
        case 3:
        case 5:
            accepted = true;
            break;
        default:  // 4 and 7
            // A level that is not free still passes for these types when the row's flag_b is set.
            accepted = r.value == kTable120Free || r.flag_b != 0;
            break;
    }
    if (!accepted) return 1;
    *flag = static_cast<uint8_t>(n);
    *level = lvl;
    return 0;
}

// Types 0, 1 and 11 to 14 do nothing. Types 8 and 9 change the stored mode but not the current
// type, and are ignored while the service is active; type 9 also when already fully stunned.
void EVT_HandleType(uint16_t entry, uint32_t type) {
    if (type >= 2 && type <= 7) {
        g_current_type = type;
        StartDelayed(entry, type);
    } else if (type == 8) {
        if (RDS_IsServiceActive()) return;
        WriteMode(8);
        ApplyMode(2);
    } else if (type == 9) {
        if (RDS_IsServiceActive() || SIG_IsFullyStunned()) return;
        WriteMode(9);
        ApplyMode(1);
    } else if (type == 10) {
        WriteMode(EVT_NONE);
        g_current_type = 10;
        ApplyMode(0);
    } else if (type >= 15 && type <= 21) {
        g_current_type = type;
        // Types 15 to 21 become codes 0 to 6.
        SendCode(type - 15);
    }
}

void EVT_HandleEvent(uint16_t entry, uint32_t event, uint32_t a, uint32_t b, uint32_t c) {
    if (event >= 1 && event <= 6) {
        // Events 1 to 6 map to types 2 to 7. Unlike EVT_HandleType, this leaves the current type
        // unchanged.
        StartDelayed(entry, event + 1);
    } else if (event >= 7 && event <= 9) {
        const uint16_t linked = LinkedKey(entry);
        // Events 7 to 9 become kinds 14 to 16. Without a linked key this message is skipped, but
        // the event values below still go out.
        if (linked != kNoKey) SendValue(event + 7, a, linked);
    } else if (event >= 10 && event <= 16) {
        SendCode(event - 10);
    } else {
        SYSERR_Report(EVT_REPORT_EVENT, SYSERR_CALLER(), event, entry);
        // An unknown event is only reported; no event values follow.
        return;
    }
    SendEventValues(a, b, c);
}

void EVT_HandleModeAnswer(OS_Message* request) {
    const uint32_t answer = At<uint32_t>(request, 12);
    // An answer of 0 changes nothing and the request is not passed on.
    if (answer == 0) return;
    if (answer == 2) PostCp(0, 1);
    PERS_SendMsg1C0B(OS_GetLocalNodeId(), 0, answer == 2 ? 2 : 3, 1, 1);
    RDS_PassOnRequest(request);
}

void EVT_OnSetLevelRequest(OS_Message* request) {
    // The entry and level sit four bytes further on than in EVT_OnSetLevelMessage, which also
    // sends no reply.
    const bool done = EVT_SetLevel(At<uint16_t>(request, 12), At<uint8_t>(request, 14));
    PERS_SendMsg1C25(done ? 1 : 0);
}

void EVT_OnSetLevelMessage(OS_Message* msg) { EVT_SetLevel(At<uint16_t>(msg, 8), At<uint8_t>(msg, 10)); }

void EVT_OnDelayedMessage(OS_Message* msg) {
    // Only an action of the list is acted on: the message carries a pointer,
    // and any task could send the number.
    const EVT_DelayedAction* carried = At<OS_Ptr32<EVT_DelayedAction>>(msg, 8).get();
    EVT_DelayedAction* action = g_actions;
    while (action != nullptr && action != carried) action = action->next.get();
    if (action == nullptr) {
        SYSERR_Report(EVT_REPORT_UNKNOWN_ACTION, SYSERR_HERE(), OS_PtrToU32(carried), 0);
        return;
    }
    // Unlinked before it runs, because Perform frees it and the list must not keep a pointer to
    // freed memory.
    Unlink(action);
    // The timer handle is copied out first because Perform frees the action that holds it.
    OS_Timer* timer = action->timer.get();
    Perform(action);
    OS_TimerDelete(&timer);
}

void EVT_NotifySendAndTransaction1(void* event) {
    if (SDM_IsSendPending()) SDM_OnEvent1(event);
    // Both parts can receive the same event. This test runs after the send handler, so it sees any
    // change that handler made.
    if (RDS_IsTransactionActive()) RDS_OnEvent1(event);
}

void EVT_NotifySendAndTransaction2(void* event) {
    if (SDM_IsSendPending()) SDM_OnEvent2(event);
    if (RDS_IsTransactionActive()) RDS_OnEvent2(event);
}

void EVT_NotifySendAndTransaction3(void* event) {
    if (SDM_IsSendPending()) SDM_OnEvent3(event);
    if (RDS_IsTransactionActive()) RDS_OnEvent3(event);
}

void EVT_ReportBadCall(void) { SYSERR_Report(EVT_REPORT_BAD_CALL, SYSERR_CALLER(), 0, 0); }

void EVT_ForwardToApi(uint8_t value) { PERS_SendMsg1C25(value); }

uint32_t EVT_GetCurrentType(void) { return g_current_type; }
uint32_t EVT_GetOverride(void) { return g_override; }

// Counts only actions waiting for their message; those performed at once were never linked.
uint32_t EVT_PendingActions(void) {
    uint32_t n = 0;
    for (EVT_DelayedAction* a = g_actions; a != nullptr; a = a->next.get()) ++n;
    return n;
}

void EVT_ResetForTest(void) {
    // Only the head is dropped; the actions are not freed and their timers not stopped. A late
    // expiry of one is then reported as an unknown action.
    g_actions = nullptr;
    g_current_type = EVT_NONE;
    g_override = EVT_NONE;
}

}  // extern "C"
