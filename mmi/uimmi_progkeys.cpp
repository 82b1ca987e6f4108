// Programmable keys: the per-record key tables built from the user-interface
// database, the key functions run for completed presses, the key LEDs that
// follow the state of a key's function, and the key queries of the screens.
// Runs in the "UIMMI_ENGINE task".
#include "mmi/uimmi_progkeys.h"

#include <algorithm>
#include <cstring>

#include "gui/gui_popup.h"
#include "mmi/display/uimmi_output_notices.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_uifunctions.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_dualview.h"
#include "mmi_screens/uitext_lookup.h"
#include "pers/pers_function_list.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Turns the key entries of database 2 into a table per radio record, runs the function of a
// completed press and drives the key LEDs from typed indications. UIMMI_BuildKeyTable fills in the
// user-interface functions completely, but radio functions get their state type only from the
// answer to UIMMI_RequestRadioFunctionTypes. Until then indications for that record are queued in
// g, and they are replayed once its types are ready. A press that sends a radio request sets the
// busy flag in g, which blocks further presses until UIMMI_UnlockKeys.
constexpr uint32_t kUiDb = 2;

// Table 0x0F, key entries.
constexpr DB_ParamId kKeyFunctionField = 0x020F00;  // + press type
// Key entries are searched by mode first and key index second, so the table has to be sorted in
// that order.
constexpr DB_ParamId kKeyIndexField = 0x020F04;
constexpr DB_ParamId kKeyModeField = 0x020F05;
// Table 0x0E, function entries.
constexpr DB_ParamId kFnCode = 0x020E00;
constexpr DB_ParamId kFnKind = 0x020E01;
constexpr DB_ParamId kFnMode = 0x020E02;
// Table 0x18, UI function entries.
constexpr DB_ParamId kUiCode = 0x021800;
constexpr DB_ParamId kUiParam1 = 0x021801;
constexpr DB_ParamId kUiParam2 = 0x021802;
constexpr DB_ParamId kUiName = 0x021803;
// UI function entries are searched by this mode first and then by kUiLookup. The value in kUiCode
// is a different one: it selects the function to run and its state type.
constexpr DB_ParamId kUiMode = 0x021804;
constexpr DB_ParamId kUiLookup = 0x021805;

constexpr uint32_t kDefaultNameText = 262;
constexpr uint32_t kUiNameChars = UIMMI_KEY_NAME_BYTES - 1;

// Key output notices.
constexpr uint32_t kPopupKeyOutput = 82;
constexpr uint32_t kPopupKeyOutputChange = 83;
constexpr uint32_t kKeyOutputTitleChars = 26;
constexpr uint32_t kTextOwnOutput = 453;
constexpr uint32_t kTextOutputActive = 462;
constexpr uint32_t kTextOutputInactive = 463;
constexpr uint32_t kTextOutputSet = 464;
constexpr uint32_t kTextOutputClear = 465;
constexpr uint32_t kTextOutputHeader = 466;
constexpr uint32_t kTypedPosition = 30;

constexpr uint32_t kKindRadio = 1;
constexpr uint32_t kKindUi = 2;

constexpr uint32_t kFatalNoUiDatabase = 1315;
constexpr uint32_t kErrParamFlags = 1434;
constexpr uint32_t kErrTypedQueueFull = 1435;

constexpr uint32_t kRecords = 2;
constexpr uint8_t kNoNode = 12;
constexpr uint32_t kQueueMax = 32;
constexpr uint32_t kKeyFunctionTimerMs = 5000;
// One past the last key index, so a comparison with a real key fails while no type 24 key is
// known.
constexpr uint32_t kType24None = UIMMI_KEY_COUNT;
constexpr uint32_t kType24TextBytes = 26;
constexpr uint32_t kLedIndicationBase = 126;
constexpr uint32_t kLedKeys = 4;

// 0x1C9B, a key's output state.
constexpr uint32_t kKeyStateCodeAt = 12;
constexpr uint32_t kKeyStateNameAt = 21;
constexpr uint32_t kKeyStateBytes = 37;

// Press type -> block position, and block position -> match flag.
constexpr uint32_t kBlockOfPress[4] = {UIMMI_KEY_BLOCK_PRESS0, UIMMI_KEY_BLOCK_PRESS1, UIMMI_KEY_BLOCK_PRESS2,
                                       UIMMI_KEY_BLOCK_PRESS3};
// Indexed by block position: position 0 gives the press-type-3 flag, then 2, 0 and 1. It has to
// stay in step with the UIMMI_KEY_BLOCK constants used above.
constexpr uint32_t kFlagOfBlock[4] = {UIMMI_KEY_MATCH_PRESS3, UIMMI_KEY_MATCH_PRESS2, UIMMI_KEY_MATCH_PRESS0,
                                      UIMMI_KEY_MATCH_PRESS1};

// An indication that arrived before the state types of its record were known; index is the record
// it belongs to.
struct QueuedType {
    uint32_t type;
    uint8_t on;
    uint8_t index;
};

struct State {
    // Set per record once its radio functions have their state types. While it is 0, SetTyped
    // queues instead of lighting a LED.
    uint8_t typesReady[kRecords] = {};
    uint8_t keyHandled = 0;
    // Set when a radio function has been requested; UIMMI_HandleKeyFunction drops presses while it
    // is set.
    uint8_t keyBusy = 0;
    // Code of the press-type-2 radio function of state type 25. A press with this code shows the
    // stored type 24 output text and sends no request.
    uint16_t type25Code = 0;
    uint8_t type25Known = 0;
    uint8_t type24Flag = 0;
    uint32_t type24Key = kType24None;
    char type24Text[kType24TextBytes + 1] = {};
    // Tells whether the text above belongs to the latest key state message. A message for another
    // known key clears it.
    uint8_t type24Valid = 0;
    // The nodes whose function types have been asked for. A slot is in use when its askedFree
    // entry is 0, so the initial node number has no meaning of its own.
    uint8_t askedNode[2] = {kNoNode, kNoNode};
    uint8_t askedFree[2] = {1, 1};
    QueuedType queue[kQueueMax] = {};
    uint16_t queueCount = 0;
    OS_Timer* keyTimer = nullptr;
};
State g;
UIMMI_KeyIndicationObserver* g_observer = nullptr;

void Observe(const char* name, uint32_t value, uint8_t node) {
    if (g_observer != nullptr) g_observer(name, value, node);
}

// Copies at most max characters, cuts to the buffer and terminates the result. The source needs no
// terminator within max, which lets it take fixed-size message and database fields; a null source
// gives an empty string.
void CopyText(char* dst, uint32_t size, const char* src, uint32_t max) {
    if (dst == nullptr || size == 0) return;
    const uint32_t n = src == nullptr ? 0 : static_cast<uint32_t>(strnlen(src, std::min(max, size - 1)));
    if (n != 0) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Every read through Read or FindByKeys ends in a fatal error without database 2. Callers that
// must survive its absence test DB_IsLoaded first.
void RequireUiDb(DB_ParamId id) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
}

uint32_t Read(DB_ParamId id, uint32_t entry) {
    RequireUiDb(id);
    return DB_ReadParam(nullptr, id, entry, 0, 32, 0, 0);
}

uint16_t EntryCount(DB_ParamId id) { return DB_GetEntryCount(nullptr, id); }

// The entry of a table sorted by (first key, second key), or none.
uint32_t FindByKeys(DB_ParamId first_id, uint32_t first_key, DB_ParamId second_id, uint32_t second_key) {
    RequireUiDb(first_id);
    uint16_t first = 0;
    uint16_t end = EntryCount(first_id);
    // The second search runs only inside the range the first one left, so first_id must be the
    // major sort key. When several entries carry the same pair of keys, the start of the range is
    // returned.
    if (!DB_FindKeyRange(nullptr, first_id, first_key, &first, &end)) return UIMMI_KEY_NONE;
    if (!DB_FindKeyRange(nullptr, second_id, second_key, &first, &end)) return UIMMI_KEY_NONE;
    return first;
}

// The function entry (table 0x0E) of a key entry's press type, or none: the
// field counts when it is neither 0 nor 0xFFFF and names an existing entry.
uint32_t FunctionEntryOf(uint32_t key_entry, uint32_t press_type) {
    const DB_ParamId field = UIMMI_KeyPressFieldId(press_type);
    if (field == 0) return UIMMI_KEY_NONE;
    const uint32_t fn = Read(field, key_entry);
    // The field holds an index into the function table. The bounds test keeps a stale or damaged
    // index from being read as an entry.
    if (!UIMMI_IsKeyFunctionField(fn) || fn >= EntryCount(kFnCode)) return UIMMI_KEY_NONE;
    return fn;
}

// Name of a UI function entry (table 0x18), bounded to the key name size.
void ReadUiName(uint32_t ui_entry, char* name) {
    uint8_t bytes[kUiNameChars] = {};
    const uint32_t n = DB_ReadBytes(nullptr, kUiName, ui_entry, kUiNameChars, 0, bytes, 0);
    // The length is capped and the copy terminated here, because the bytes read from the database
    // fill the array without room for a terminator.
    CopyText(name, UIMMI_KEY_NAME_BYTES, reinterpret_cast<const char*>(bytes), std::min(n, kUiNameChars));
}

// Null when the record does not exist or its table was never allocated; callers treat both as a
// key without functions.
UIMMI_KeyEntry* TableOf(uint8_t index) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    return r == nullptr ? nullptr : static_cast<UIMMI_KeyEntry*>(r->items);
}

UIMMI_KeyEntry* CurrentTable() {
    UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r == nullptr ? nullptr : static_cast<UIMMI_KeyEntry*>(r->items);
}

const UIMMI_KeyEntry* CurrentEntry(uint32_t key) {
    // Protects the table index for every caller that passes on a key from a message or a screen.
    if (key >= UIMMI_KEY_COUNT) return nullptr;
    const UIMMI_KeyEntry* t = CurrentTable();
    return t == nullptr ? nullptr : &t[key];
}

// Key index -> the key code of the key timing (inverse of UIMMI_KeyCodeToIndex).
uint32_t KeyCodeOf(uint32_t key) {
    // Index 0 gives 17, index 3 gives 20 and index 6 gives 1. UIMMI_RunKeyRadioFunction depends on
    // this being the exact inverse.
    if (key == 0) return 17;
    if (key <= 5) return 17 + key;
    return key - 5;
}

// Radio-function state types a key may not run while the engine mask is set.
bool IsUnavailableType(uint32_t t) {
    // Type 0 is in the list, so a key whose state type has not been filled in yet is refused as
    // well.
    static constexpr uint8_t kTypes[] = {0, 9, 11, 12, 13, 15, 16, 17, 22, 27, 29, 32, 53, 54};
    return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

bool IsZoneType(uint32_t t) { return t == 50 || t == 51; }

// Nothing happens at expiry. The timer only serves as a time window that RunRadioFunction tests
// with OS_TimerIsRunning.
void KeyFunctionTimerExpired(void) {}

void StartKeyFunctionTimer() {
    if (g.keyTimer == nullptr) g.keyTimer = OS_TimerCreate(KeyFunctionTimerExpired);
    OS_TimerStart(g.keyTimer, kKeyFunctionTimerMs);
}

void PostProgKey(uint32_t key) {
    // The key goes big-endian to offset 8, behind the message header. The alignment is needed
    // because the bytes are passed on as an OS_Message.
    alignas(4) uint8_t m[12] = {};
    const OS_Message head{sizeof m, UIMMI_MSG_PROG_KEY, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &head, sizeof head);
    be::Put32(m + 8, key);
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(m));
}

void RunRadioFunction(uint32_t key, uint32_t press_type, uint16_t code) {
    const UIMMI_KeyEntry* e = CurrentEntry(key);
    const UIMMI_KeyBlock* b = e == nullptr ? nullptr : &e->blocks[kBlockOfPress[press_type]];
    // The state type comes from the current record's table, while code was read from the database.
    // A type of 0 skips the special cases for types 50, 51 and 35 but still lets the request go
    // out.
    const uint32_t t = b != nullptr && b->kind == kKindRadio ? b->stateType : 0;

    if (IsZoneType(t) && !UIMMI_MaskAClear(0xFF)) {
        UIMMI_IndicationOn6();
        return;
    }
    if (UIMMI_IsEngineMaskSet()) {
        const uint32_t phase = UIMMI_GetPhase();
        // While the engine mask is set, only phases 0 and 3 let the listed types through. In other
        // phases the user gets a notice and no request is sent, so the keys do not become busy.
        if (phase != 0 && phase != 3 && IsUnavailableType(t)) {
            UIMMI_Notify6Text209();
            return;
        }
    }
    if (g.type25Known != 0 && code == g.type25Code) {
        // Without a valid stored state the press is still swallowed, because it must not reach the
        // request below.
        if (g.type24Valid != 0) UIMMI_ShowKeyOutputNotice(g.type24Key, UIMMI_GetOption82(), g.type24Text);
        return;
    }
    const bool forcesParty = IsZoneType(t) && UIMMI_ZoneForcesPartyOption();
    // A press at 0 s only opens the 5 s window and one at 3 s runs the function; a press at 6 s,
    // with nothing in between, would count as a first press again.
    if (forcesParty && (g.keyTimer == nullptr || !OS_TimerIsRunning(g.keyTimer))) {
        // The first press only refreshes the identity and party triggers;
        // a second one within the timer runs the function.
        StartKeyFunctionTimer();
        UIMMI_PostStatusRowElements();
        UIMMI_ClearLastIdentity();
        UIMMI_TriggerIdentityIfChanged();
        UIMMI_TriggerPartyIfChanged(1);
        return;
    }
    if (IsZoneType(t)) {
        // Restarts the window, so further zone presses run directly as long as each follows the
        // last within 5 seconds.
        StartKeyFunctionTimer();
        if (forcesParty) {
            UIMMI_PostStatusRowElements();
            UIMMI_ClearLastIdentity();
        }
    }
    if (t == 35) {
        if (UIMMI_IsKnobModeSwitchFlagSet()) {
            UIMMI_IndicationOn5();
        } else {
            UIMMI_IndicationOn6();
        }
    }
    // The key index travels with the request. From here on presses are dropped until
    // UIMMI_UnlockKeys is called.
    UIMMI_RequestPers1C78(code, static_cast<uint8_t>(key), 0);
    g.keyBusy = 1;
}

// The shown value of a key LED for a typed indication.
uint8_t LedValue(uint32_t type, uint8_t on, const UIMMI_KeyBlock& b) {
    const uint8_t index = UIMMI_GetCurrentRecordIndex();
    if (type == 35) {
        // The value of on is ignored for type 35. The LED is lit in mode 1 with option 2 or in
        // mode 0 with option 1, so the same option gives opposite results in the two modes.
        const uint32_t mode = UIMMI_GetRecordMode(index);
        const uint32_t option = UIMMI_GetDbOption2263A();
        return ((mode == 1 && option == 2) || (mode == 0 && option == 1)) ? 1 : 0;
    }
    // Several keys may select different illumination modes; only the one whose parameter is the
    // mode in use lights up. An off indication falls through to the last line and gives 0.
    if (type == 4 && on != 0) return UIMMI_GetIlluminationMode() == b.param1 ? 1 : 0;
    if (type == 16 && on != 0) {
        // A block with param2 equal to 2 is also lit when the record's call word is 2, whatever
        // its param1 is. Otherwise param1 must equal the current call word.
        if (b.param2 == 2 && UIMMI_GetCallWordB(index) == 2) return 1;
        return b.param1 == UIMMI_GetCurCallWordB() ? 1 : 0;
    }
    return on;
}

uint32_t KeyType(uint8_t index, uint32_t key, uint32_t press_type) {
    const UIMMI_KeyEntry* t = TableOf(index);
    if (t == nullptr || key >= UIMMI_KEY_COUNT) return 0;
    return t[key].blocks[kBlockOfPress[press_type]].stateType;
}

// The block named by the first flag of `flags` in the given priority order.
const UIMMI_KeyBlock* BlockByPriority(const UIMMI_KeyEntry& e, uint32_t flags, const uint32_t (&order)[4]) {
    // The order of the priority list decides, not the block position. Flags that are in no block
    // or not set in the argument are passed over, and null means that nothing matched.
    for (uint32_t f : order) {
        if ((flags & f) == 0) continue;
        for (uint32_t b = 0; b < 4; ++b) {
            if (kFlagOfBlock[b] == f) return &e.blocks[b];
        }
    }
    return nullptr;
}

void SetTyped(uint32_t number, uint8_t node, uint8_t on) {
    const uint32_t type = UIMMI_MapRadioFunctionType(number);
    if (type != 57) {
        uint8_t index = 0;
        // An indication from a node that belongs to no record is dropped; there is no table it
        // could refer to.
        if (!UIMMI_FindRecordByNode(node, &index)) return;
        // Lighting now would find no matching block, since the radio functions still have type 0.
        // The value is kept for the replay after the answer.
        if (index >= kRecords || g.typesReady[index] == 0) {
            UIMMI_QueueTypedIndication(type, on, index);
            return;
        }
    }
    UIMMI_ApplyTypedIndication(type, on);
}

// These are match flags as UIMMI_MatchKeyType returns them. With flags 6 the parameter getters
// take the block of flag 2, while a key state message takes the block of flag 4.
constexpr uint32_t kParamPriority[4] = {2, 1, 4, 8};
constexpr uint32_t kStatePriority[4] = {4, 8, 1, 2};

// ---- key functions requested by other tasks

struct KeyFunctionRequest {
    uint32_t code;
    UIMMI_KeyFunctionDone* done;
    uint32_t user;
};

void RunRequestedKeyFunction(void* payload) {
    KeyFunctionRequest r;
    std::memcpy(&r, payload, sizeof r);
    if (DB_IsLoaded(kUiDb)) {
        const uint32_t ui = UIMMI_FindUiFunctionEntry(r.code, UIMMI_GetKeyMode());
        if (ui != UIMMI_KEY_NONE) {
            UIMMI_RunUiFunction(Read(kUiCode, ui), static_cast<uint16_t>(Read(kUiParam1, ui)));
        }
    }
    // Called even when the database is absent or the code has no entry, so the requester can rely
    // on it to end its wait. It runs in the engine task, not in the requester's.
    if (r.done != nullptr) r.done(r.user);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- table

void UIMMI_AllocKeyTable(void** table) {
    constexpr uint32_t bytes = sizeof(UIMMI_KeyEntry) * UIMMI_KEY_COUNT;
    void* block = OS_Malloc(bytes);
    // On a failed allocation the caller receives null, which the table functions here accept as a
    // record without keys.
    if (block != nullptr) std::memset(block, 0, bytes);
    *table = block;
}

// Selects which entries of database 2 apply. The key, function and UI function tables each carry
// this mode, so all lookups for one press have to use the same value.
uint32_t UIMMI_GetKeyMode(void) { return UIMMI_IsNotConventional() ? 1 : 2; }

void UIMMI_BuildKeyTable(void* table, uint32_t mode) {
    if (table == nullptr) return;
    // Without database 2 every lookup finds nothing: default names, no blocks.
    auto* entries = static_cast<UIMMI_KeyEntry*>(table);
    // Each UI function found overwrites the key's name, so the last one in this order wins. With
    // UI functions on press types 3 and 0, the key carries the name of the one on press type 0.
    static constexpr uint32_t kOrder[4] = {3, 2, 0, 1};
    for (uint32_t key = 0; key < UIMMI_KEY_COUNT; ++key) {
        UIMMI_KeyEntry& e = entries[key];
        // A rebuild also wipes the radio state types, and this function does not restore them;
        // that takes a new pass through UIMMI_OnRadioFunctionTypes.
        std::memset(&e, 0, sizeof e);
        e.key = static_cast<uint8_t>(key);
        if (DB_IsLoaded(kUiDb)) {
            UIMMI_GetText(kDefaultNameText, e.name, UIMMI_KEY_NAME_BYTES);
            e.name[UIMMI_KEY_NAME_BYTES - 1] = '\0';
        }
        for (uint32_t press : kOrder) {
            uint32_t kind = 0;
            uint32_t code = 0;
            char name[UIMMI_KEY_NAME_BYTES];
            if (!UIMMI_LookupKeyFunction(key, press, mode, &kind, &code, name)) continue;
            UIMMI_KeyBlock& b = e.blocks[kBlockOfPress[press]];
            b.code = static_cast<uint16_t>(code);
            b.kind = kind;
            // A radio function keeps state type 0 and empty parameters here, because its type is
            // known only to the radio side and arrives with the function list answer.
            if (kind != kKindUi) continue;
            const uint32_t ui = UIMMI_FindUiFunctionEntry(code, mode);
            if (ui == UIMMI_KEY_NONE) continue;
            b.stateType = UIMMI_MapUiFunctionType(Read(kUiCode, ui));
            b.param1 = static_cast<uint16_t>(Read(kUiParam1, ui));
            b.param2 = static_cast<uint16_t>(Read(kUiParam2, ui));
            CopyText(e.name, sizeof e.name, name, kUiNameChars);
        }
    }
}

bool UIMMI_LookupKeyFunction(uint32_t key, uint32_t pressType, uint32_t mode, uint32_t* kind, uint32_t* code,
                             char* name) {
    // The name is emptied first, so it is valid on every return. kind and code are written only on
    // success, and both pointers must be non-null.
    if (name != nullptr) name[0] = '\0';
    if (!DB_IsLoaded(kUiDb)) return false;
    const uint32_t entry = UIMMI_FindKeyEntry(key, mode);
    if (entry == UIMMI_KEY_NONE) return false;
    const uint32_t fn = FunctionEntryOf(entry, pressType);
    if (fn == UIMMI_KEY_NONE) return false;
    const uint32_t k = Read(kFnKind, fn);
    if (k != kKindRadio && k != kKindUi) return false;
    *kind = k;
    *code = Read(kFnCode, fn);
    // A UI function without an entry for this mode still counts as found; the caller just gets an
    // empty name.
    if (k == kKindUi && name != nullptr) {
        const uint32_t ui = UIMMI_FindUiFunctionEntry(*code, mode);
        if (ui != UIMMI_KEY_NONE) ReadUiName(ui, name);
    }
    return true;
}

uint32_t UIMMI_FindKeyEntry(uint32_t key, uint32_t mode) {
    return FindByKeys(kKeyModeField, mode, kKeyIndexField, key);
}

uint32_t UIMMI_GetKeyEntry(uint32_t key) {
    // Makes this query usable without the database, where UIMMI_FindKeyEntry alone would end in a
    // fatal error.
    if (!DB_IsLoaded(kUiDb)) return UIMMI_KEY_NONE;
    return UIMMI_FindKeyEntry(key, UIMMI_GetKeyMode());
}

uint32_t UIMMI_FindUiFunctionEntry(uint32_t code, uint32_t mode) {
    // Valid codes are 1 to 65532 and 65534. This leaves out 0, 65533 and 65535, which would
    // otherwise be searched for like real codes.
    if ((code == 0 || code > 65532) && code != 0xFFFE) return UIMMI_KEY_NONE;
    return FindByKeys(kUiMode, mode, kUiLookup, code);
}

// Press type 2 gives 0x020F02. Anything above 3 gives 0, which FunctionEntryOf takes as no such
// field, so it never reads the index or mode field by mistake.
uint32_t UIMMI_KeyPressFieldId(uint32_t pressType) { return pressType <= 3 ? kKeyFunctionField + pressType : 0; }

bool UIMMI_IsKeyFunctionField(uint32_t value) { return value != 0 && value != 0xFFFF; }

void UIMMI_RequestRadioFunctionTypes(uint8_t node) {
    for (uint32_t i = 0; i < 2; ++i) {
        // A node already asked is not asked again. With both slots taken by other nodes, a further
        // node is still asked but not remembered.
        if (g.askedFree[i] == 0 && g.askedNode[i] == node) return;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (g.askedFree[i] != 0) {
            g.askedFree[i] = 0;
            g.askedNode[i] = node;
            break;
        }
    }

    PERS_FunctionListRequestItem items[PERS_FUNCTION_LIST_MAX];
    uint32_t n = 0;
    if (DB_IsLoaded(kUiDb)) {
        const uint32_t mode = UIMMI_GetKeyMode();
        const uint32_t count = EntryCount(kFnCode);
        // Entry 0 of the function table is never a function.
        for (uint32_t e = 1; e < count && n < PERS_FUNCTION_LIST_MAX; ++e) {
            // Only radio functions of the present mode are listed. UI functions got their types
            // when the table was built.
            if (Read(kFnMode, e) != mode || Read(kFnKind, e) != kKindRadio) continue;
            items[n++] = PERS_FunctionListRequestItem{static_cast<uint16_t>(Read(kFnCode, e)),
                                                      static_cast<uint8_t>(mode)};
        }
    }
    // No answer will arrive when nothing is asked, so readiness has to be set here or the
    // indications of this node would stay queued.
    if (n == 0) {
        // Nothing to ask: the record's types are complete as built.
        for (uint8_t index = 0; index < kRecords; ++index) {
            const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
            if (r == nullptr || r->nodeId != node) continue;
            g.typesReady[index] = 1;
            UIMMI_ReplayTypedIndications(index);
        }
        return;
    }
    uint8_t* p = PERS_NewHeapRequest(PERS_FUNCTION_LIST_REQUEST_SIZE, PERS_MSG_FUNCTION_LIST_REQUEST,
                                     PERS_NodeAddress{node, 4, OS_GetLocalNodeId(), 0});
    if (p == nullptr) return;
    PERS_PutFunctionListCount(p, n);
    for (uint32_t i = 0; i < n; ++i) PERS_PutFunctionListRequestItem(p, i, items[i]);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

void UIMMI_OnRadioFunctionTypes(const OS_Message* msg) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
    uint8_t index = 0;
    // The length is tested before the node byte is read. An answer from a node without a record is
    // ignored.
    if (msg->length <= PERS_FUNCTION_LIST_NODE_AT || !UIMMI_FindRecordByNode(bytes[PERS_FUNCTION_LIST_NODE_AT], &index)) {
        return;
    }
    UIMMI_KeyEntry* table = TableOf(index);
    const uint32_t n = PERS_FunctionListAnswerCount(msg);
    for (uint32_t key = 0; table != nullptr && key < UIMMI_KEY_COUNT; ++key) {
        UIMMI_KeyEntry& e = table[key];
        for (uint32_t i = 0; i < n; ++i) {
            const PERS_FunctionListAnswerItem item = PERS_GetFunctionListAnswerItem(bytes, i);
            for (uint32_t blk = 0; blk < 4; ++blk) {
                UIMMI_KeyBlock& b = e.blocks[blk];
                // Items are matched by function code and not by key. The same code may sit on
                // several keys and press types, and all of those blocks are filled from one item.
                if (b.kind != kKindRadio || b.code != item.code) continue;
                b.stateType = UIMMI_MapRadioFunctionType(item.number);
                b.param1 = item.value1;
                b.param2 = item.value2;
                // Remembers the key whose output text is kept for the notice. If several keys have
                // this type on press type 3, the last one found is used.
                if (blk == UIMMI_KEY_BLOCK_PRESS3 && b.stateType == 24) {
                    g.type24Flag = 1;
                    g.type24Key = key;
                }
                if (blk == UIMMI_KEY_BLOCK_PRESS2 && b.stateType == 25) {
                    g.type25Code = b.code;
                    g.type25Known = 1;
                }
                // Tells the engine by a message to itself, so the handling starts after this table
                // has been worked through.
                if (blk == UIMMI_KEY_BLOCK_PRESS0 && b.stateType == 23) PostProgKey(key);
            }
        }
    }
    if (index < kRecords) {
        // Must follow the loop: the replay looks for blocks by state type and would find none
        // before they are filled.
        g.typesReady[index] = 1;
        UIMMI_ReplayTypedIndications(index);
    }
}

void UIMMI_SetKeyName(void* table, uint8_t key, const char* name) {
    if (table == nullptr || key >= UIMMI_KEY_COUNT) return;
    UIMMI_KeyEntry& e = static_cast<UIMMI_KeyEntry*>(table)[key];
    CopyText(e.name, sizeof e.name, name, kUiNameChars);
}

// ---------------------------------------------------------------- presses

bool UIMMI_KeyCodeToIndex(uint32_t keyCode, uint32_t* index) {
    // Codes 18 to 22 become 1 to 5 and codes 1 to 10 become 6 to 15, so 20 gives 3 and 4 gives 9.
    // On an unknown code the caller's index is left untouched.
    uint32_t key = 0;
    if (keyCode == 17) {
        key = 0;
    } else if (keyCode >= 18 && keyCode <= 22) {
        key = keyCode - 17;
    } else if (keyCode >= 1 && keyCode <= 10) {
        key = keyCode + 5;
    } else {
        return false;
    }
    if (index != nullptr) *index = key;
    return true;
}

void UIMMI_HandleKeyFunction(const UIMMI_KeyFunctionEvent* event) {
    uint32_t key = 0;
    if (event == nullptr || !UIMMI_KeyCodeToIndex(event->keyCode, &key) || g.keyBusy != 0) return;
    if (event->pressType > 3) return;
    // Set before the lookups, so a press on a key without a function also counts as handled. A
    // press dropped because the keys are busy does not.
    g.keyHandled = 1;
    const uint32_t mode = UIMMI_GetKeyMode();
    // Needs database 2: unlike the table build, this path ends in a fatal error when it is not
    // loaded.
    const uint32_t entry = UIMMI_FindKeyEntry(key, mode);
    if (entry == UIMMI_KEY_NONE) return;
    const uint32_t fn = FunctionEntryOf(entry, event->pressType);
    if (fn == UIMMI_KEY_NONE) return;
    const uint32_t kind = Read(kFnKind, fn);
    const uint32_t code = Read(kFnCode, fn);
    if (kind == kKindUi) {
        const uint32_t ui = UIMMI_FindUiFunctionEntry(code, mode);
        if (ui != UIMMI_KEY_NONE) {
            UIMMI_RunUiFunction(Read(kUiCode, ui), static_cast<uint16_t>(Read(kUiParam1, ui)));
        }
    } else if (kind == kKindRadio) {
        RunRadioFunction(key, event->pressType, static_cast<uint16_t>(code));
    }
}

void UIMMI_RunKeyRadioFunction(uint32_t key) {
    if (key >= UIMMI_KEY_COUNT) return;
    // Looks for a radio function on press type 2 first, then 3, 0 and 1, and runs only the first
    // one found. UI functions on the way are skipped.
    static constexpr uint32_t kOrder[4] = {2, 3, 0, 1};
    const uint32_t mode = UIMMI_GetKeyMode();
    for (uint32_t press : kOrder) {
        uint32_t kind = 0;
        uint32_t code = 0;
        if (UIMMI_LookupKeyFunction(key, press, mode, &kind, &code, nullptr) && kind == kKindRadio) {
            // Goes through the normal press path, so the busy test and the special cases of
            // RunRadioFunction apply here too. The index is turned back into a key code for that.
            const UIMMI_KeyFunctionEvent event{KeyCodeOf(key), press};
            UIMMI_HandleKeyFunction(&event);
            return;
        }
    }
}

void UIMMI_UnlockKeys(void) { g.keyBusy = 0; }
void UIMMI_SetKeyHandled(void) { g.keyHandled = 1; }
uint8_t UIMMI_WasKeyHandled(void) { return g.keyHandled; }
uint8_t UIMMI_IsKeyBusy(void) { return g.keyBusy; }

void UIMMI_ResetKeyState(void) {
    // From here on typed indications are queued again until the records are marked ready. The busy
    // flag is not touched; it belongs to the pending request.
    g.typesReady[0] = g.typesReady[1] = 0;
    g.keyHandled = 0;
    g.type24Valid = 0;
    g.type24Text[0] = '\0';
}

// ---------------------------------------------------------------- indications

bool UIMMI_IsStatefulType(uint32_t stateType) {
    static constexpr uint8_t kStateful[] = {1,  2,  4,  10, 11, 12, 14, 15, 16, 20, 23, 24, 26,
                                            29, 33, 36, 37, 38, 41, 43, 44, 46, 47, 48, 49, 52,
                                            55, 56, 60, 61, 62, 63, 64, 65, 69, 70, 87, 96, 97};
    if (std::find(std::begin(kStateful), std::end(kStateful), stateType) != std::end(kStateful)) return true;
    // Types 21 and 35 have a state to show only under the present settings, so the answer for them
    // can change at run time.
    if (stateType == 21) return UIMMI_GetEngineByte() != 0;
    if (stateType == 35) return UIMMI_GetDbOption2263A() != 0;
    return false;
}

void UIMMI_ApplyTypedIndication(uint32_t stateType, uint8_t on) {
    const UIMMI_KeyEntry* table = CurrentTable();
    if (table == nullptr || stateType == 0 || !UIMMI_IsStatefulType(stateType)) return;
    for (uint32_t key = 0; key < UIMMI_KEY_COUNT; ++key) {
        const UIMMI_KeyEntry& e = table[key];
        const UIMMI_KeyBlock* match = nullptr;
        uint32_t n = 0;
        uint32_t s = 0;
        // Counts the functions on the key and those with a state, and keeps the first block of the
        // wanted type. Empty blocks must not count towards the two functions tested below.
        for (const UIMMI_KeyBlock& b : e.blocks) {
            if (b.stateType == 0) continue;
            ++n;
            if (UIMMI_IsStatefulType(b.stateType)) ++s;
            if (b.stateType == stateType && match == nullptr) match = &b;
        }
        if (match == nullptr) continue;
        // A key with two stateful functions shows only its press-type-3 one.
        const bool onPress3 = e.blocks[UIMMI_KEY_BLOCK_PRESS3].stateType == stateType;
        // With type 4 on press type 0 and type 16 on press type 3, an indication for 4 is skipped
        // and one for 16 is shown. Otherwise the two would overwrite each other on one LED.
        if (n >= 2 && s >= 2 && !onPress3) continue;
        if (onPress3) match = &e.blocks[UIMMI_KEY_BLOCK_PRESS3];
        const uint8_t value = LedValue(stateType, on, *match);
        // Only the first four keys have a LED here, on indications 126 to 129; key 2 uses 128.
        if (key < kLedKeys) UIMMI_SetIndication(value, kLedIndicationBase + key, 0);
    }
}

void UIMMI_QueueTypedIndication(uint32_t stateType, uint8_t on, uint8_t index) {
    if (g.queueCount >= kQueueMax) {
        SYSERR_Report(kErrTypedQueueFull, SYSERR_HERE(), stateType, index);
        return;
    }
    // The queue keeps one entry per type and record with the latest value: type 4 on and then off
    // for record 0 leaves a single entry with off.
    for (uint32_t i = 0; i < g.queueCount; ++i) {
        if (g.queue[i].type == stateType && g.queue[i].index == index) {
            g.queue[i].on = on;
            return;
        }
    }
    g.queue[g.queueCount++] = QueuedType{stateType, on, index};
}

void UIMMI_ReplayTypedIndications(uint8_t index) {
    // UIMMI_ApplyTypedIndication works on the current record's table, so entries of another record
    // must not be played now.
    if (UIMMI_GetCurrentRecord() == nullptr || index != UIMMI_GetCurrentRecordIndex()) return;
    for (uint32_t i = 0; i < g.queueCount; ++i) {
        if (g.queue[i].index == index) UIMMI_ApplyTypedIndication(g.queue[i].type, g.queue[i].on);
    }
}

void UIMMI_SetTypedIndicationOn(uint32_t indication, uint8_t node) {
    Observe("UIMMI_SetTypedIndicationOn", indication, node);
    SetTyped(indication, node, 1);
}
void UIMMI_SetTypedIndicationOff(uint32_t indication, uint8_t node) {
    Observe("UIMMI_SetTypedIndicationOff", indication, node);
    SetTyped(indication, node, 0);
}
void UIMMI_SetSlotIndicationOn(uint32_t code) {
    Observe("UIMMI_SetSlotIndicationOn", code, 0);
    // Takes a UI function code, not a radio number, and needs no queueing, because UI types are
    // complete as soon as the table is built.
    UIMMI_ApplyTypedIndication(UIMMI_MapUiFunctionType(code), 1);
}
void UIMMI_SetSlotIndicationOff(uint32_t code) {
    Observe("UIMMI_SetSlotIndicationOff", code, 0);
    UIMMI_ApplyTypedIndication(UIMMI_MapUiFunctionType(code), 0);
}

void UIMMI_OnKeyStateRequest(const OS_Message* msg) {
    if (msg == nullptr || msg->length < kKeyStateBytes) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    // The position in this list is the key index: code 13 is key 0 and code 48 is key 4. Messages
    // with other codes are ignored.
    static constexpr uint32_t kCodes[6] = {13, 14, 15, 16, 48, 49};
    const uint32_t code = be::Get32(m + kKeyStateCodeAt);
    const auto* at = std::find(std::begin(kCodes), std::end(kCodes), code);
    if (at == std::end(kCodes)) return;
    const uint32_t key = static_cast<uint32_t>(at - std::begin(kCodes));
    char name[kType24TextBytes + 1];
    CopyText(name, sizeof name, reinterpret_cast<const char*>(m + kKeyStateNameAt), kType24TextBytes);

    // Byte 16 selects between a plain notice and the state of a key output. The second form needs
    // a block of state type 23 that holds a radio function.
    if (m[16] == 0) {
        UIMMI_ShowKeyOutputNotice(key, m[17], name);
    } else {
        uint32_t flags = 0;
        const UIMMI_KeyEntry* e = CurrentEntry(key);
        if (e != nullptr && UIMMI_MatchKeyType(key, 23, &flags)) {
            const UIMMI_KeyBlock* b = BlockByPriority(*e, flags, kStatePriority);
            if (b != nullptr && b->kind == kKindRadio) {
                // Byte 20 decides between flashing and a settled state: 0 makes the LED call carry
                // the flash flag, any other value shows the change popup instead.
                const uint32_t flash = m[20] == 0 ? 1 : 0;
                if (m[17] != 0) {
                    UIMMI_SetKeyLed(key, flash);
                } else {
                    UIMMI_ClearKeyLed(key, flash);
                }
                if (m[20] != 0) UIMMI_ShowKeyOutputChange(key, m[18], m[17], m[19], name);
            }
        }
    }
    if (g.type24Flag != 0 && key == g.type24Key) {
        g.type24Valid = 1;
        // When byte 36 is 0 the message brings no new name, and the text stored earlier remains in
        // use.
        if (m[36] != 0) CopyText(g.type24Text, sizeof g.type24Text, name, kType24TextBytes);
    } else {
        g.type24Valid = 0;
    }
}

// ---------------------------------------------------------------- maps

uint32_t UIMMI_MapUiFunctionType(uint32_t code) {
    // Codes 1 to 8 are their own state type. Others go through the list, so 16 gives 48, and an
    // unlisted code gives 0, which no indication acts on.
    if (code >= 1 && code <= 8) return code;
    static constexpr uint8_t kMap[][2] = {{10, 38}, {13, 41}, {14, 42}, {16, 48}, {17, 49}, {18, 45}, {19, 44},
                                          {20, 46}, {21, 47}, {22, 53}, {23, 54}, {24, 55}, {27, 56}, {28, 70},
                                          {33, 58}, {34, 59}, {37, 61}, {39, 60}, {48, 68}};
    for (const auto& row : kMap) {
        if (row[0] == code) return row[1];
    }
    return 0;
}

uint32_t UIMMI_MapRadioFunctionType(uint32_t number) {
    // The index is the function number: 29 gives 35, 36 gives 24 and 52 gives 97. Entries of 0
    // mark numbers without a state type; a new row must keep the positions of those after it.
    static constexpr uint8_t kMap[53] = {
        0,                                                       // 0: none
        10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,  // 1..14
        26, 27, 28, 0,  29, 30, 31, 32, 33, 34, 36, 37, 39, 40,  // 15..28
        35, 9,  50, 51, 52, 87, 57, 24, 25, 43,                  // 29..38
        0,  0,  0,  0,  0,  0,  0,  0,                           // 39..46
        69, 0,  0,  96, 0,  97,                                  // 47..52
    };
    return number < std::size(kMap) ? kMap[number] : 0;
}

// ---------------------------------------------------------------- queries

bool UIMMI_MatchKeyType(uint32_t key, uint32_t stateType, uint32_t* flags) {
    uint32_t f = 0;
    const UIMMI_KeyEntry* e = CurrentEntry(key);
    // Type 0 is refused because empty blocks carry it and would all match. The flags are written
    // even without a match, as 0.
    if (e != nullptr && stateType != 0) {
        for (uint32_t b = 0; b < 4; ++b) {
            if (e->blocks[b].stateType == stateType) f |= kFlagOfBlock[b];
        }
    }
    if (flags != nullptr) *flags = f;
    return f != 0;
}

uint16_t UIMMI_GetKeyParam1(uint32_t key, uint32_t flags) {
    const UIMMI_KeyEntry* e = CurrentEntry(key);
    const UIMMI_KeyBlock* b = e == nullptr ? nullptr : BlockByPriority(*e, flags, kParamPriority);
    // The flags should come from UIMMI_MatchKeyType for the same key. Flags that name no block are
    // reported here, while UIMMI_GetKeyParam2 just returns 0.
    if (b == nullptr) {
        SYSERR_Report(kErrParamFlags, SYSERR_HERE(), key, flags);
        return 0;
    }
    return b->param1;
}

uint16_t UIMMI_GetKeyParam2(uint32_t key, uint32_t flags) {
    const UIMMI_KeyEntry* e = CurrentEntry(key);
    const UIMMI_KeyBlock* b = e == nullptr ? nullptr : BlockByPriority(*e, flags, kParamPriority);
    return b == nullptr ? 0 : b->param2;
}

bool UIMMI_GetKeyName(uint8_t require, uint32_t key, char* buffer, uint32_t size) {
    const UIMMI_KeyEntry* e = CurrentEntry(key);
    if (e == nullptr) {
        CopyText(buffer, size, "", 0);
        return false;
    }
    CopyText(buffer, size, e->name, kUiNameChars);
    bool anyUi = false;
    bool anyRadio = false;
    for (const UIMMI_KeyBlock& b : e->blocks) {
        anyUi = anyUi || b.kind == kKindUi;
        anyRadio = anyRadio || b.kind == kKindRadio;
    }
    // The name is copied in any case; the result only says whether to use it. It is false when
    // require is set and the key has radio functions but no UI function.
    return anyUi || require == 0 || !anyRadio;
}

bool UIMMI_FindKeyOfType16(uint32_t* key, uint16_t* value) {
    const UIMMI_KeyEntry* table = CurrentTable();
    for (uint32_t k = 0; table != nullptr && k < UIMMI_KEY_COUNT; ++k) {
        for (const UIMMI_KeyBlock& b : table[k].blocks) {
            // The first matching key in index order wins, and only blocks with param2 from 1 to 3
            // count. The outputs stay untouched when none is found.
            if (b.stateType != 16 || b.param2 < 1 || b.param2 > 3) continue;
            if (key != nullptr) *key = k;
            if (value != nullptr) *value = b.param1;
            return true;
        }
    }
    return false;
}

bool UIMMI_GetType16Value(uint16_t* value) {
    if (UIMMI_FindKeyOfType16(nullptr, value)) return true;
    // Without such a key the value may come from knob 1, provided it has class 11 and a value has
    // been selected.
    if (!UIMMI_IsKnob1Class11() || !UIMMI_IsClass11ValueSelected()) return false;
    if (value != nullptr) *value = static_cast<uint16_t>(UIMMI_GetClass11Value());
    return true;
}

bool UIMMI_HasType16Key(void) { return UIMMI_GetType16Value(nullptr); }

void UIMMI_SetType16Value(uint16_t value, uint8_t index) {
    uint32_t key = 0;
    // The key is looked up in the current record's table, but the value is stored in the table of
    // the record given by index. Without such a key the knob's value is set instead, which ignores
    // index.
    if (!UIMMI_FindKeyOfType16(&key, nullptr)) {
        UIMMI_SetClass11Value(value);
        return;
    }
    UIMMI_KeyEntry* table = TableOf(index);
    if (table == nullptr) return;
    for (UIMMI_KeyBlock& b : table[key].blocks) {
        if (b.stateType == 16) b.param1 = value;
    }
}

uint32_t UIMMI_GetType24Key(void) { return g.type24Key; }

uint32_t UIMMI_GetKeyType0(uint8_t index, uint32_t key) { return KeyType(index, key, 0); }
uint32_t UIMMI_GetKeyType1(uint8_t index, uint32_t key) { return KeyType(index, key, 1); }
uint32_t UIMMI_GetKeyType2(uint8_t index, uint32_t key) { return KeyType(index, key, 2); }
uint32_t UIMMI_GetKeyType3(uint8_t index, uint32_t key) { return KeyType(index, key, 3); }

bool UIMMI_HasKeyTable(uint8_t index) { return TableOf(index) != nullptr; }

uint8_t UIMMI_AreKeyTypesReady(uint8_t index) { return index < kRecords ? g.typesReady[index] : 0; }

void UIMMI_SetKeyIndicationObserverForTest(UIMMI_KeyIndicationObserver* observer) { g_observer = observer; }

void UIMMI_ProgKeysResetForTest(void) {
    // The timer has to be deleted before the state is overwritten, since the only pointer to it is
    // lost then. The observer is kept outside the state and survives the reset.
    if (g.keyTimer != nullptr) OS_TimerDelete(&g.keyTimer);
    g = State{};
}


// ---- key output notices

void UIMMI_ShowKeyOutputNotice(uint32_t key, uint32_t on, const char* name) {
    constexpr uint32_t kLine = UIMMI_OUTPUT_LINE_CHARS + 1;
    char title[kKeyOutputTitleChars + 1];
    char text[kLine];
    // The type 24 key gets a fixed title from the text table, so the name passed in is not used
    // for it.
    if (key == UIMMI_GetType24Key()) {
        UIMMI_GetText(kTextOwnOutput, title, sizeof title);
    } else {
        CopyText(title, sizeof title, name != nullptr ? name : "", kKeyOutputTitleChars);
    }
    // An empty title, from the text table or from the name, is replaced by the default name of the
    // key.
    if (title[0] == '\0') UIMMI_OutputDefaultName(key, title, sizeof title);
    UIMMI_GetText(on != 0 ? kTextOutputSet : kTextOutputClear, text, sizeof text);
    GUI_ShowPopupWithData(kPopupKeyOutput, 0, 0, nullptr, title, text);
}

// The two unnamed arguments are accepted but not shown; only on selects between the active and
// inactive text.
void UIMMI_ShowKeyOutputChange(uint32_t key, uint32_t, uint32_t on, uint32_t, const char* name) {
    constexpr uint32_t kLine = UIMMI_OUTPUT_LINE_CHARS + 1;
    char header[kLine];
    char title[kKeyOutputTitleChars + 1];
    char text[kLine];
    UIMMI_GetText(kTextOutputHeader, header, sizeof header);
    CopyText(title, sizeof title, name != nullptr ? name : "", kKeyOutputTitleChars);
    if (title[0] == '\0') UIMMI_OutputDefaultName(key, title, sizeof title);
    UIMMI_GetText(on != 0 ? kTextOutputActive : kTextOutputInactive, text, sizeof text);
    GUI_ShowPopupWithData(kPopupKeyOutputChange, 0, 0, header, title, text);
}

// ---- typed indication 30 from events 0x8039 (on) and 0x803A (off)

void UIMMI_IndicationSignal(uint16_t number, uint8_t node) {
    if (number == 0x8039) {
        UIMMI_SetTypedIndicationOn(kTypedPosition, node);
    } else if (number == 0x803A) {
        UIMMI_SetTypedIndicationOff(kTypedPosition, node);
    }
}

// ---- key functions requested by other tasks

void UIMMI_RequestKeyFunction(uint32_t code, UIMMI_KeyFunctionDone* done, uint32_t user) {
    // Code 0 is dropped at once and done is not called for it, so a requester must not wait for an
    // answer in that case.
    if (code == 0) return;
    const KeyFunctionRequest r{code, done, user};
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RunRequestedKeyFunction, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

}  // extern "C"
