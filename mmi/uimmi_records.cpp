// Radio view records: creation, lookups, selection, switching and showing.
#include "mmi/uimmi_records.h"

#include <cstring>

#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/uitext_lookup.h"
#include "signalling/sig_services.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

namespace {

// Keeps the table of at most two radio records, creates them as units are announced and tracks
// which one is shown. The first unit's mode becomes the shared kind, and a unit that does not fit
// it leads to a restart request. Selecting moves the shown flag and the current index, while
// showing applies the record's data to the display; a switch does both, in that order. All state
// sits in one static struct owned by the engine task, and the settle timer reaches it only by
// posting a call there.
constexpr uint32_t kEngineStateNoStartRequest = 3;
constexpr uint32_t kPhaseSettling = 2;
constexpr uint16_t kSignalRecordSwitch = 0x8032;
constexpr uint16_t kEngineTick = 0x8026;
constexpr int16_t kLevelFloor = -140;
constexpr uint32_t kNoIdentityKind = 11;
constexpr uint32_t kViewRequestWord = 1;
constexpr uint32_t kTextNoParty = 319;
constexpr uint32_t kTextNoTalker = 320;

struct RecordsState {
    UIMMI_RadioRecord* table[UIMMI_MAX_RECORDS];
    uint8_t recordCount;
    // The index last selected. It is 0 before any selection, so it means something only together
    // with the record's isShown flag.
    uint8_t currentIndex;
    // Set once a record has been fully added; the lookups that test it refuse to answer before
    // then.
    uint8_t recordsReady;
    uint32_t sharedKind;
    // Set when the settle time ends; from then on a newly added unit no longer takes over the
    // display by itself.
    uint8_t settleDone;
    OS_Timer* settleTimer;
    UIMMI_ListEntryObserver* listObserver;
    int16_t levelRing[3];
    uint8_t levelRingIndex;
    int16_t heldLevel;
};

RecordsState g{};

void ResetState() {
    g = RecordsState{};
    // 0 is a real mode, so "no kind yet" needs its own non-zero value here.
    g.sharedKind = UIMMI_SHARED_KIND_NONE;
    // A zeroed ring would look like three readings far above the floor.
    for (int16_t& level : g.levelRing) level = kLevelFloor;
    g.heldLevel = kLevelFloor;
}

// Gives the state its non-zero start values during static initialization, before UIMMI_RecordsInit
// is called. It must stay below g, since objects in one source file are initialized in order of
// definition.
struct StateInit {
    StateInit() { ResetState(); }
} g_init;

// Reads the sender's node from byte 10 of the raw message, so it depends on the message header's
// layout.
uint8_t SourceNode(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg)[10]; }

// The announcement kind as a record mode; kinds above 5 are reported and
// taken as mode 0.
uint32_t ModeForKind(uint32_t kind) {
    // Kinds and modes are different numberings: kind 4 becomes mode 9 and kind 5 becomes mode 4.
    // No kind gives mode 2.
    switch (kind) {
    case 0:
    case 2: return 0;
    case 1: return 1;
    case 3: return 3;
    case 4: return 9;
    case 5: return 4;
    default: SYSERR_Report(UIMMI_ERR_BAD_KIND, SYSERR_HERE(), kind, 0); return 0;
    }
}

// The restart argument that starts the boot loader on the right software
// when two units of different kinds were announced.
uint32_t RestartArgumentFor(uint32_t a, uint32_t b) {
    // Takes modes, not kinds, in either order. The first match wins: modes 0 and 9 give 4, while
    // modes 3 and 4 give 2. A pair with none of the three, such as 0 and 1, is reported and gets
    // 2.
    if (a == 3 || b == 3) return 2;
    if (a == 4 || b == 4) return 3;
    if (a == 9 || b == 9) return 4;
    SYSERR_Report(UIMMI_ERR_MODE_MIX, SYSERR_HERE(), a, b);
    return 2;
}

// The argument is set first so that it is in place before the notice goes out. The function
// returns normally, so callers must leave on their own.
void RefuseWithRestart(uint32_t argument) {
    OS_SetRebootArg(argument);
    SIG_PostPendingNotice();
}

// Expects a block that is already zeroed; fields not named here start at 0.
void ApplyCreationValues(UIMMI_RadioData* d, uint32_t mode) {
    // Radio part.
    d->linkState = 2;
    d->selectOptionB = 1;
    d->activityState = 5;
    d->d4bByteA = 1;
    for (uint32_t& kind : d->entryKind) kind = 4;
    for (uint8_t& flag : d->entryFlagB) flag = 1;
    d->c70Word = 3;
    d->d5fWord = 1;
    d->c94Flag = 1;
    // 0 would be a valid selection index, so "none" has to be written explicitly.
    d->selectIndex = UIMMI_SELECT_INDEX_NONE;
    d->c82Kind = 1;
    d->c82HalfA = 0;
    d->c82KindIs3 = 0;
    d->c83Word = 0;
    d->presetWord = 2;
    d->popupValue = 0;
    d->c82ByteC = 0;
    // Call part.
    d->talkerKind = UIMMI_TALKER_KIND_NONE;
    // The names start as UI texts 319 and 320, so a reader finds a wording for "nobody" before the
    // first call instead of an empty string.
    UIMMI_GetText(kTextNoParty, d->partyName, sizeof d->partyName);
    UIMMI_GetText(kTextNoTalker, d->talkerName, sizeof d->talkerName);
    // The mode-1 section starts zeroed for every mode.
    (void)mode;
}

UIMMI_RadioData* NewDataBlock(uint32_t mode) {
    auto* d = static_cast<UIMMI_RadioData*>(OS_Malloc(sizeof(UIMMI_RadioData)));
    if (d == nullptr) SYSERR_Fatal(UIMMI_ERR_BAD_RECORD_MODE, sizeof(UIMMI_RadioData), SYSERR_HERE());
    // The order matters: zeroing comes first because it would wipe the creation values and the
    // extension pointer.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    ApplyCreationValues(d, mode);
    // Unlike the block itself, the extension may be null when the heap is exhausted.
    d->extension = UIMMI_NewExtensionRecord();
    return d;
}

// The settle time's end, in the engine task.
void SettleDoneInTask(void*) {
    g.settleDone = 1;
    // Only modes 0 to 2, the ones with a data block, or no kind at all let two records be
    // reconciled for dual view. Two records of shared kind 4 end the settle time without it.
    const bool kindAllowsDual = g.sharedKind <= 2 || g.sharedKind == UIMMI_SHARED_KIND_NONE;
    if (g.recordCount > 1 && kindAllowsDual) OS_PostCall(OS_TASK_UIMMI_ENGINE, &UIMMI_DualViewReconcile);
}

// Timer context: only posts to the engine task, which owns the records.
void SettleExpired() { OS_PostCall(OS_TASK_UIMMI_ENGINE, &SettleDoneInTask); }

void StartSettleTimer() {
    // The timer is created on first use and then reused.
    if (g.settleTimer == nullptr) g.settleTimer = OS_TimerCreateCall(&SettleExpired);
    OS_TimerStart(g.settleTimer, UIMMI_SETTLE_MS);
}

void SendViewRequest(const UIMMI_RadioRecord* r, uint16_t value) {
    UIMMI_RequestRecordView(static_cast<uint8_t>(r->nodeId), value, 0, kViewRequestWord);
}

}  // namespace

extern "C" {

// The early exits leave different states. A duplicate slot or a refused join changes nothing in
// the table, while a mode mismatch is found only after the record has been stored and counted.
void UIMMI_AddRadioRecord(uint8_t slot, uint32_t kind, uint8_t joinFlag) {
    for (const UIMMI_RadioRecord* r : g.table) {
        if (r != nullptr && r->slot == slot) {
            SYSERR_Report(UIMMI_ERR_DUPLICATE_SLOT, SYSERR_HERE(), slot, kind);
            return;
        }
    }
    // Kinds 3 and 5 skip the join check; a mismatch with the shared kind is still caught further
    // down.
    if (g.recordCount > 0 && kind != 3 && kind != 5) {
        if (UIMMI_GetEngineState() != kEngineStateNoStartRequest) UIMMI_RequestStartState();
        // Joining needs a non-zero joinFlag on both sides: a new unit with flag 1 is still refused
        // if the existing record has 0.
        bool joinRefused = joinFlag == 0;
        for (const UIMMI_RadioRecord* r : g.table) {
            if (r != nullptr && r->joinFlag == 0) joinRefused = true;
        }
        if (joinRefused) {
            RefuseWithRestart(2);
            return;
        }
    }
    const uint32_t mode = ModeForKind(kind);
    // Only the first unit sets the shared kind; later ones are measured against it below.
    if (g.sharedKind == UIMMI_SHARED_KIND_NONE) g.sharedKind = mode;

    if (g.table[0] != nullptr && g.table[1] != nullptr) SYSERR_Fatal(UIMMI_ERR_DUPLICATE_SLOT, slot, SYSERR_HERE());
    const uint8_t index = g.table[0] == nullptr ? 0 : 1;
    auto* r = static_cast<UIMMI_RadioRecord*>(OS_Malloc(sizeof(UIMMI_RadioRecord)));
    if (r == nullptr) SYSERR_Fatal(UIMMI_ERR_DUPLICATE_SLOT, sizeof(UIMMI_RadioRecord), SYSERR_HERE());
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->slot = slot;
    r->isShown = 0;
    r->nodeId = OS_NodeIdForPlatform(slot);
    r->joinFlag = joinFlag;
    r->mode = mode;
    g.table[index] = r;
    // Must happen before UIMMI_SelectRecord, which reports an index that is not below the count.
    ++g.recordCount;

    switch (mode) {
    case 0:
    case 1:
    case 2: r->data = NewDataBlock(mode); break;
    case 3:
    case 4:
    // These modes keep a null data pointer, so code that walks the records must test it before
    // use.
    case 9: break;
    default: SYSERR_Report(UIMMI_ERR_BAD_RECORD_MODE, SYSERR_HERE(), mode, slot); break;
    }

    // Leaves before the record is selected, given a key table or allowed to set recordsReady.
    if (mode != g.sharedKind) {
        RefuseWithRestart(RestartArgumentFor(mode, g.sharedKind));
        return;
    }

    if (mode == 4) {
        // A mode 4 unit takes the display only when nobody has it.
        if (UIMMI_NoRecordShown()) UIMMI_SelectRecord(index);
    } else {
        if (UIMMI_GetPhase() == kPhaseSettling && g.settleDone == 0) {
            // Tested before selecting, because selecting makes a record shown. So only the first
            // unit starts the settle timer, while a second one arriving in that time is selected
            // without restarting it.
            if (UIMMI_NoRecordShown()) StartSettleTimer();
            UIMMI_SelectRecord(index);
        }
        if (mode <= 2) {
            UIMMI_AllocKeyTable(&r->items);
            UIMMI_BuildKeyTable(r->items, UIMMI_GetKeyMode());
            UIMMI_RequestRadioFunctionTypes(static_cast<uint8_t>(r->nodeId));
        }
    }
    g.recordsReady = 1;
    UIMMI_SendIdentityQuery(kNoIdentityKind);
}

uint8_t UIMMI_GetRadioRecordCount(void) { return g.recordCount; }
bool UIMMI_HasTwoRecords(void) { return g.recordCount > 1; }
bool UIMMI_HasTwoRecordsAlt(void) { return g.recordCount > 1; }

bool UIMMI_IsRecordValid(uint8_t index) {
    return index < g.recordCount && index < UIMMI_MAX_RECORDS && g.table[index] != nullptr;
}

uint8_t UIMMI_GetCurrentRecordIndex(void) { return g.currentIndex; }

// Slots start at 1, so 0 clearly means that no record is current.
uint8_t UIMMI_GetCurrentSlot(void) {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r == nullptr ? 0 : r->slot;
}

uint8_t UIMMI_GetRecordNodeId(uint8_t index) {
    if (g.recordsReady == 0) {
        SYSERR_Report(UIMMI_ERR_NODE_NOT_READY, SYSERR_HERE(), index, 0);
        return 0;
    }
    // Once records are ready, a bad index is fatal and not just reported, so callers should check
    // it with UIMMI_IsRecordValid first.
    if (index >= UIMMI_MAX_RECORDS || g.table[index] == nullptr) SYSERR_Fatal(UIMMI_ERR_NODE_NOT_READY, index, SYSERR_HERE());
    return static_cast<uint8_t>(g.table[index]->nodeId);
}

// On failure the index is set to UIMMI_NO_RECORD_INDEX, which lies outside the table and must not
// be used to access it.
bool UIMMI_FindRecordByNode(uint32_t nodeId, uint8_t* index) {
    *index = UIMMI_NO_RECORD_INDEX;
    if (g.recordsReady == 0) return false;
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (g.table[i] != nullptr && g.table[i]->nodeId == nodeId) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Does not consult recordsReady, so a unit that was stored but then refused for its mode is known
// here too.
bool UIMMI_IsFromKnownNode(const OS_Message* msg) {
    const uint8_t source = SourceNode(msg);
    for (const UIMMI_RadioRecord* r : g.table) {
        if (r != nullptr && r->nodeId == source) return true;
    }
    return false;
}

bool UIMMI_IsFromCurrentRecord(const OS_Message* msg) {
    if (g.recordsReady == 0) return false;
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r != nullptr && r->nodeId == SourceNode(msg);
}

// The node is written even when the answer is false: it is then the last record's node, or the
// local node when the table is empty. With nodes 8 and 9 both hidden it gives 9 and false.
bool UIMMI_GetShownNode(uint8_t* node) {
    *node = UIMMI_LOCAL_NODE;
    for (const UIMMI_RadioRecord* r : g.table) {
        if (r == nullptr) continue;
        *node = static_cast<uint8_t>(r->nodeId);
        if (r->isShown != 0) return true;
    }
    return false;
}

bool UIMMI_NoRecordShown(void) {
    for (const UIMMI_RadioRecord* r : g.table) {
        if (r != nullptr && r->isShown != 0) return false;
    }
    return true;
}

uint8_t UIMMI_FindHiddenRecord(void) {
    if (g.recordsReady == 0) {
        SYSERR_Report(UIMMI_ERR_HIDDEN_NOT_READY, SYSERR_HERE(), g.recordCount, 0);
        return UIMMI_NO_RECORD_INDEX;
    }
    for (uint8_t i = 0; i < g.recordCount && i < UIMMI_MAX_RECORDS; ++i) {
        if (g.table[i] != nullptr && g.table[i]->isShown == 0) return i;
    }
    // With no hidden record the answer is the count, so one shown record gives 1. Compare the
    // result with the count, not just with UIMMI_NO_RECORD_INDEX.
    return g.recordCount;
}

void UIMMI_GetRecordLabel(char* buffer, uint8_t index, uint32_t size) {
    if (size > 0) buffer[0] = '\0';
    if (g.recordsReady == 0) {
        SYSERR_Report(UIMMI_ERR_LABEL_NOT_READY, SYSERR_HERE(), index, 0);
        return;
    }
    if (index >= UIMMI_MAX_RECORDS) SYSERR_Fatal(UIMMI_ERR_LABEL_NOT_READY, index, SYSERR_HERE());
    const UIMMI_RadioRecord* r = g.table[index];
    if (r == nullptr || index >= g.recordCount || size == 0) return;
    // The label may fill all 10 bytes without a terminator, so its size limits the copy as well: a
    // size of 5 keeps 4 characters, a size of 45 keeps 10.
    const size_t keep = size - 1 < sizeof r->label ? size - 1 : sizeof r->label;
    size_t n = 0;
    while (n < keep && r->label[n] != '\0') {
        buffer[n] = r->label[n];
        ++n;
    }
    buffer[n] = '\0';
}

void UIMMI_SetRecordLabel(const char* text, uint32_t nodeId) {
    if (g.recordsReady == 0) {
        SYSERR_Report(UIMMI_ERR_SET_LABEL_NOT_READY, SYSERR_HERE(), nodeId, 0);
        return;
    }
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    if (!UIMMI_FindRecordByNode(nodeId, &index)) return;
    // label keeps 10 characters; it is NUL-terminated only when shorter.
    char* label = g.table[index]->label;
    // Clearing first removes the tail of a longer old label; writing "AB" over "RADIO" would
    // otherwise read "ABDIO".
    std::memset(label, 0, sizeof g.table[index]->label);
    std::memcpy(label, text, strnlen(text, sizeof g.table[index]->label));
}

void UIMMI_SelectRecord(uint8_t index) {
    if (index >= g.recordCount) SYSERR_Report(UIMMI_ERR_SELECT_INDEX, SYSERR_HERE(), index, g.recordCount);
    // Clearing every flag before setting one keeps at most one record shown. An index outside the
    // table leaves none shown, and UIMMI_GetCurrentRecord then returns null.
    for (UIMMI_RadioRecord* r : g.table) {
        if (r != nullptr) r->isShown = 0;
    }
    if (index < UIMMI_MAX_RECORDS && g.table[index] != nullptr) g.table[index]->isShown = 1;
    g.currentIndex = index;
    UIMMI_RequestPers1C8F(2, 0);
    UIMMI_RestartStatusBarRefresh();
}

void UIMMI_SwitchRecord(void) {
    if (g.recordsReady == 0) {
        SYSERR_Report(UIMMI_ERR_SWITCH_NOT_READY, SYSERR_HERE(), g.recordCount, 0);
        return;
    }
    if (g.recordCount < 2) return;
    // Sent while the old record is still the current one.
    GUI_DeliverSignalNumber(kSignalRecordSwitch);
    uint8_t next = 1;
    for (uint8_t i = 0; i < UIMMI_MAX_RECORDS; ++i) {
        if (g.table[i] != nullptr && g.table[i]->isShown != 0) {
            // With two records, 0 leads to 1 and 1 wraps to (1 + 1) % 2 = 0. If none is shown,
            // next keeps its start value of 1.
            next = static_cast<uint8_t>((i + 1) % g.recordCount);
            break;
        }
    }
    UIMMI_SelectRecord(next);
    // Has to follow the selection, because the slot is read from the new current record.
    UIMMI_WriteLastSlot(UIMMI_GetCurrentSlot());
    if (!UIMMI_IsDualView()) {
        // Outside dual view the hidden record's unit is sent 1 and the shown one 0, so both
        // requests depend on the selection made above.
        UIMMI_ForEachHiddenRecord(1);
        UIMMI_RefreshShownNode();
    }
    if (UIMMI_ShowRecord(next) == 1) {
        UIMMI_NotifyNameText738();
        UISCR_ReopenScreen(UISCR_GetFocusNode());
    }
}

// The index only decides whether to switch and is not passed on; that is enough because with two
// records the other one is the only target.
void UIMMI_SwitchIfNotCurrent(uint8_t index) {
    if (index != g.currentIndex) UIMMI_SwitchRecord();
}

uint32_t UIMMI_ShowRecord(uint8_t index) {
    const uint32_t type = UIMMI_GetRecordTypeCode(index);
    // The system type must be set before the menu roots are chosen, since they are taken from the
    // stored type below.
    UIMMI_SetSystemType(type);
    GUI_ReopenStatusBar();
    UIMMI_ClearLedRequests();
    GUI_ScheduleRedraw(0);
    UIMMI_SetMenuRoots(UIMMI_GetSystemType());
    const UIMMI_RadioRecord* r = index < UIMMI_MAX_RECORDS ? g.table[index] : nullptr;
    // An absent record gets the "none" value, so the display is rebuilt but no record data is
    // applied.
    const uint32_t mode = r == nullptr ? UIMMI_SHARED_KIND_NONE : r->mode;
    switch (mode) {
    // A record shown again re-applies its state quietly.
    case 0: UIMMI_ApplyRecordFull(r->data, 0, 0, static_cast<uint8_t>(r->nodeId)); break;
    case 1: UIMMI_ApplyRecordMode1(r->data); break;
    case 2: UIMMI_ApplyRecordShort(r->data, 0, 0, static_cast<uint8_t>(r->nodeId)); break;
    case 3:
    case 4:
    case 9:
    case UIMMI_SHARED_KIND_NONE: break;
    default: SYSERR_Report(UIMMI_ERR_SHOW_MODE, SYSERR_HERE(), mode, index); break;
    }
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEngineTick, 0);
    return 1;
}

void UIMMI_ForEachHiddenRecord(uint16_t value) {
    for (const UIMMI_RadioRecord* r : g.table) {
        if (r != nullptr && r->isShown == 0) SendViewRequest(r, value);
    }
}

void UIMMI_RefreshShownNode(void) {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r != nullptr) SendViewRequest(r, 0);
}

uint8_t* UIMMI_NewExtensionRecord(void) {
    constexpr uint32_t kZeroFrom = 92;
    constexpr uint32_t kZeroTo = 180;
    auto* ext = static_cast<uint8_t*>(OS_Malloc(UIMMI_EXTENSION_BYTES));
    // Clears 88 bytes; bytes 0 to 91 and 180 to 191 are not initialized here and must be written
    // before they are read.
    if (ext != nullptr) std::memset(ext + kZeroFrom, 0, kZeroTo - kZeroFrom);
    return ext;
}

UIMMI_RadioRecord* UIMMI_GetRadioRecord(uint8_t index) {
    return index < UIMMI_MAX_RECORDS ? g.table[index] : nullptr;
}

UIMMI_RadioRecord* UIMMI_GetCurrentRecord(void) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(g.currentIndex);
    // The flag is needed besides the index: at start the index is 0 although nothing is shown.
    return r != nullptr && r->isShown != 0 ? r : nullptr;
}

uint32_t UIMMI_GetSharedKind(void) { return g.sharedKind; }
bool UIMMI_AreRecordsReady(void) { return g.recordsReady != 0; }
bool UIMMI_IsSettleDone(void) { return g.settleDone != 0; }
void UIMMI_SetListEntryObserverSlot(UIMMI_ListEntryObserver* observer) { g.listObserver = observer; }
UIMMI_ListEntryObserver* UIMMI_GetListEntryObserver(void) { return g.listObserver; }
// This and the next two accessors return pointers into the live state, so writes through them take
// effect at once. The caller must keep the ring index within 0 to 2.
int16_t* UIMMI_GetLevelHistory(void) { return g.levelRing; }
uint8_t* UIMMI_GetLevelRingIndex(void) { return &g.levelRingIndex; }
int16_t* UIMMI_GetHeldLevel(void) { return &g.heldLevel; }

void UIMMI_RecordsInit(void) { ResetState(); }

void UIMMI_RecordsResetForTest(void) {
    // The timer has to go before the reset, which overwrites the pointer to it.
    if (g.settleTimer != nullptr) OS_TimerDelete(&g.settleTimer);
    ResetState();
}

}  // extern "C"
