// Access-code lock. "UIMMI_ENGINE task".
#include "mmi/uimmi_codelock.h"

#include <cstring>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_requests.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "gui/gui_open.h"

namespace {

constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;
// Filler for positions without a key. It does not decide how far an entry has got: entryCount does
// that, and the comparison runs only once a key has been stored in each position.
constexpr uint32_t kKeyNone = 30;
constexpr uint32_t kNodeFeatureCodeMenu = 139;
constexpr uint32_t kTextWrongCode = 1;  // UIMMI_Notify10Text: invalid entry

// All lock state sits in this one object. code and entries are allocated together with codeLength
// elements each and released together, so a codeLength of 0 means that no code is loaded.
// lockedOut and wrongCount are refreshed from the settings items by a successful
// UIMMI_LoadAccessCode and hold 0 before the first one.
struct State {
    uint8_t* code = nullptr;       // database bytes plus 1
    uint32_t* entries = nullptr;   // keys entered, 30 = none
    uint16_t codeLength = 0;
    uint16_t entryCount = 0;
    uint8_t lockedOut = 0;         // copy of item 93
    uint8_t wrongCount = 0;        // copy of item 95
    uint8_t featureActive = 0;
    uint8_t featureVerified = 0;
    uint8_t lockPowerFlag = 0;
    // Latched at 1 and cleared only by the test reset, so UIMMI_RunLockCheck enters the
    // operational state itself at most once.
    uint8_t wentOperational = 0;
    uint32_t stateAfterLock = UIMMI_ENGINE_OPERATIONAL;
    UIMMI_FeatureCodeCallback callback = nullptr;
    OS_Timer* entryTimer = nullptr;   // 10 s, posts 0x801C
    OS_Timer* relockTimer = nullptr;  // 300 s, clears the verification
};
State g;

void RequireDatabase(uint32_t id) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
}

uint32_t ReadBit(uint32_t id) {
    RequireDatabase(id);
    return DB_ReadParam(nullptr, id, 0, 0, 1, 0, 0);
}

uint32_t CodeLengthOf(uint32_t id) {
    RequireDatabase(id);
    return DB_GetParamLength(nullptr, id, 0);
}

// May be called with nothing loaded. The pointers must be cleared too, because
// UIMMI_LoadAccessCode starts with this call and would otherwise free old buffers a second time.
void FreeBuffers() {
    if (g.code != nullptr) OS_Free(g.code);
    if (g.entries != nullptr) OS_Free(g.entries);
    g.code = nullptr;
    g.entries = nullptr;
    g.codeLength = 0;
    g.entryCount = 0;
}

void ClearEntry() {
    for (uint32_t i = 0; i < g.codeLength; ++i) g.entries[i] = kKeyNone;
    g.entryCount = 0;
}

// The write is dropped when NV_Begin fails. Callers set their copy in g themselves, so the copy
// changes either way.
void WriteItem(uint32_t item, uint8_t value) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, &value, 1);
    NV_Commit(nullptr);
}

uint8_t ReadItem(uint32_t item) {
    uint8_t v = 0;
    if (!NV_ReadItem(item, &v, 1)) v = 0;
    return v;
}

bool PowerOnCodeConfigured() {
    return ReadBit(UIMMI_DB_POWERON_CODE_ON) != 0 && CodeLengthOf(UIMMI_DB_POWERON_CODE) != 0;
}

// The 300 s re-lock: the expiry is taken into the engine task, which drops
// the timer and the verification.
void RelockInTask(void*) {
    OS_TimerDelete(&g.relockTimer);
    g.featureVerified = 0;
}
void RelockExpired(void) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RelockInTask, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

}  // namespace

extern "C" {

// Returns 1 only when the enable bit is set, the length is not 0 and both allocations succeed.
// After a return of 0 no buffers are held, and UIMMI_CheckCodeKey then answers
// UIMMI_CODE_INCOMPLETE unless the lock-out is set.
uint8_t UIMMI_LoadAccessCode(uint32_t which) {
    FreeBuffers();
    const uint32_t enable = which == 0 ? UIMMI_DB_POWERON_CODE_ON : UIMMI_DB_FEATURE_CODE_ON;
    const uint32_t array = which == 0 ? UIMMI_DB_POWERON_CODE : UIMMI_DB_FEATURE_CODE;
    if (ReadBit(enable) == 0) return 0;
    const uint32_t length = CodeLengthOf(array);
    if (length == 0) return 0;
    g.entries = static_cast<uint32_t*>(OS_Malloc(4 * length));
    g.code = static_cast<uint8_t*>(OS_Malloc(length));
    if (g.entries == nullptr || g.code == nullptr) {
        FreeBuffers();
        return 0;
    }
    g.codeLength = static_cast<uint16_t>(length);
    ClearEntry();
    const uint32_t read = DB_ReadBytes(nullptr, array, 0, length, 0, g.code, 0);
    // Key values are the stored byte plus 1: byte 0 matches key 1 and byte 4 matches key 5.
    // Positions the read did not fill become 0. UIMMI_IsKeyInPowerOnCode must use the same offset.
    for (uint32_t i = 0; i < length; ++i) g.code[i] = i < read ? static_cast<uint8_t>(g.code[i] + 1) : 0;
    g.lockedOut = ReadItem(UIMMI_ITEM_LOCKED_OUT);
    g.wrongCount = ReadItem(UIMMI_ITEM_WRONG_CODES);
    return 1;
}

// Takes one key per call and judges the entry when the last position fills. With a code of four
// keys the first three calls return 0 and the fourth returns the verdict. The lock-out is tested
// first, so it refuses keys even with no code loaded.
uint32_t UIMMI_CheckCodeKey(uint32_t key) {
    if (g.lockedOut != 0) {
        UIMMI_IndicationOn195();
        return UIMMI_CODE_LOCKED_OUT;
    }
    // Nothing to compare with (no code loaded, or the buffers were freed
    // when the entry ended).
    if (g.codeLength == 0 || g.entries == nullptr || g.code == nullptr) return UIMMI_CODE_INCOMPLETE;
    // Every position filled (a key after a complete entry): the key starts
    // a new entry.
    if (g.entryCount >= g.codeLength) ClearEntry();
    g.entries[g.entryCount++] = key;
    if (g.entryCount < g.codeLength) {
        UIMMI_IndicationOn9();
        return UIMMI_CODE_INCOMPLETE;
    }
    bool equal = true;
    for (uint32_t i = 0; i < g.codeLength; ++i) {
        if (g.entries[i] != g.code[i]) equal = false;
    }
    uint32_t result;
    if (equal) {
        g.wrongCount = 0;
        WriteItem(UIMMI_ITEM_WRONG_CODES, 0);
        result = UIMMI_CODE_CORRECT;
    } else {
        RequireDatabase(UIMMI_DB_CODE_MAX_WRONG);
        const uint32_t maximum = DB_ReadParam(nullptr, UIMMI_DB_CODE_MAX_WRONG, 0, 0, 8, 0, 0);
        // A maximum of 0 turns off both counting and lock-out. With a maximum of 3, wrong entries
        // raise the count to 1, 2 and 3, and the third locks. The count lives in item 95, so
        // reloading the code does not restart it; a correct entry does.
        if (maximum != 0) {
            // Stops at 255, because wrapping to 0 would start the count again.
            if (g.wrongCount < 0xFF) g.wrongCount++;
            WriteItem(UIMMI_ITEM_WRONG_CODES, g.wrongCount);
        }
        if (maximum != 0 && g.wrongCount >= maximum) {
            g.lockedOut = 1;
            WriteItem(UIMMI_ITEM_LOCKED_OUT, 1);
            UIMMI_Notify10Popup955();
            // Leaves before the feature mapping below, so a lock-out reads 6 for either code.
            return UIMMI_CODE_LOCKED_OUT;
        }
        UIMMI_Notify10Text(kTextWrongCode);
        ClearEntry();
        result = UIMMI_CODE_WRONG;
    }
    if (g.featureActive != 0) result = result == UIMMI_CODE_CORRECT ? UIMMI_CODE_FEATURE_CORRECT : UIMMI_CODE_FEATURE_WRONG;
    return result;
}

// The phase and pending checks come first, so the database, whose absence is fatal in ReadBit, is
// read only when the answer depends on it.
uint8_t UIMMI_IsPowerOnCodeRequired(void) {
    if (UIMMI_IsPhaseValue013() != 0 || !UIMMI_IsLockCheckPending()) return 0;
    return PowerOnCodeConfigured() ? 1 : 0;
}

void UIMMI_CompleteStart(void) {
    UIMMI_SendStartReport();
    UIMMI_RunLockCheck();
}

void UIMMI_RunLockCheck(void) {
    if (UIMMI_IsPowerOnCodeRequired() != 0) {
        UIMMI_RequestPowerOnCode(UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL ? 2 : 1);
    } else if (g.wentOperational == 0) {
        g.wentOperational = 1;
        UIMMI_EngineSetState(UIMMI_ENGINE_OPERATIONAL, 0);
    } else {
        UIMMI_IndicationOn6();
    }
    UIMMI_SetLockCheckPending(1);
}

void UIMMI_AccessCodeLockAction(void) { UIMMI_RunLockCheck(); }

void UIMMI_EnterLocked(void) {
    g.stateAfterLock = UIMMI_ENGINE_OPERATIONAL;
    g.lockPowerFlag = 0;
    // This must precede the lockedOut test below, since the load refreshes that copy from item 93.
    // With no code to enter, the locked state is left at once.
    if (UIMMI_LoadAccessCode(0) == 0) {
        g.wentOperational = 1;
        UIMMI_EngineSetState(g.stateAfterLock, 0);
        return;
    }
    UIMMI_IndicationOn7();
    UIMMI_SetProgKeyFunctionsEnabled(0);
    if (g.lockedOut == 0) {
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, UIMMI_EVT_SHOW_POWERON_CODE, 0);
    } else {
        UIMMI_Notify10Popup955();
    }
}

void UIMMI_LockEnter(void) { UIMMI_EnterLocked(); }

void UIMMI_LockExit(void) {
    FreeBuffers();
    // The flag is cleared on each entry to the locked state, so it tells only about the current
    // one.
    if (g.lockPowerFlag == 0) UIMMI_IndicationOff7On8();
    UIMMI_SetProgKeyFunctionsEnabled(1);
    g.wentOperational = 1;
}

// The callback may run before this returns, when the code was verified earlier or none is
// configured. Otherwise it is kept until UIMMI_EndFeatureCodeEntry accepts the entry.
void UIMMI_RequestFeatureCode(UIMMI_FeatureCodeCallback callback) {
    if (g.featureVerified != 0) {
        if (callback != nullptr) callback();
        return;
    }
    if (ReadBit(UIMMI_DB_FEATURE_CODE_ON) == 0 || CodeLengthOf(UIMMI_DB_FEATURE_CODE) == 0) {
        g.featureVerified = 1;
        if (callback != nullptr) callback();
        return;
    }
    if (UIMMI_LoadAccessCode(1) == 0) return;
    UIMMI_SetProgKeyFunctionsEnabled(0);
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, UIMMI_EVT_SHOW_FEATURE_CODE, 0);
    g.featureActive = 1;
    g.callback = callback;
    if (g.entryTimer == nullptr) {
        g.entryTimer = OS_TimerCreateEventForTask(UIMMI_EVT_FEATURE_CODE_TIMEOUT, OS_TASK_UIMMI_ENGINE);
    }
    // The 10 s cover the whole entry, since UIMMI_CheckCodeKey does not restart the timer.
    OS_TimerStart(g.entryTimer, UIMMI_FEATURE_ENTRY_MS);
}

void UIMMI_EndFeatureCodeEntry(uint8_t accepted, uint32_t screen_node) {
    // Makes a second call for the same entry do nothing, for example a timeout handled after the
    // entry has ended.
    if (g.featureActive == 0) return;
    g.featureActive = 0;
    g.featureVerified = accepted != 0 ? 1 : 0;
    FreeBuffers();
    UIMMI_SetProgKeyFunctionsEnabled(1);
    if (g.entryTimer != nullptr) OS_TimerDelete(&g.entryTimer);
    if (accepted != 0) {
        UIMMI_IndicationOff7On8();
        if (g.relockTimer == nullptr) g.relockTimer = OS_TimerCreateCall(RelockExpired);
        if (!OS_TimerIsRunning(g.relockTimer)) OS_TimerStart(g.relockTimer, UIMMI_FEATURE_RELOCK_MS);
    }
    if (screen_node == kNodeFeatureCodeMenu) GUI_RefreshParentMenu(screen_node);
    // Taken out of g before it runs, so a request made inside the callback does not have its own
    // stored callback cleared afterwards.
    const UIMMI_FeatureCodeCallback callback = g.callback;
    g.callback = nullptr;
    if (accepted != 0 && callback != nullptr) callback();
}

uint8_t UIMMI_IsFeatureEntryActive(void) { return g.featureActive; }

uint8_t UIMMI_IsKeyInPowerOnCode(uint32_t key) {
    if (ReadBit(UIMMI_DB_POWERON_CODE_ON) == 0) return 0;
    const uint32_t length = CodeLengthOf(UIMMI_DB_POWERON_CODE);
    if (length == 0) return 0;
    // Uses a buffer of its own, so a code loaded in g and a half-finished entry stay untouched.
    auto* bytes = static_cast<uint8_t*>(OS_Malloc(length));
    if (bytes == nullptr) return 0;
    const uint32_t read = DB_ReadBytes(nullptr, UIMMI_DB_POWERON_CODE, 0, length, 0, bytes, 0);
    uint8_t found = 0;
    for (uint32_t i = 0; i < read; ++i) {
        if (static_cast<uint32_t>(bytes[i]) + 1 == key) found = 1;
    }
    OS_Free(bytes);
    return found;
}

void UIMMI_SetLockPowerFlag(void) { g.lockPowerFlag = 1; }

uint8_t UIMMI_IsLockedOut(void) { return g.lockedOut; }
uint32_t UIMMI_GetWrongCodeCount(void) { return g.wrongCount; }
uint8_t UIMMI_IsFeatureCodeVerified(void) { return g.featureVerified; }

void UIMMI_CodeLockResetForTest(void) {
    // Buffers and timers are released before the assignment below overwrites the only pointers to
    // them.
    FreeBuffers();
    if (g.entryTimer != nullptr) OS_TimerDelete(&g.entryTimer);
    if (g.relockTimer != nullptr) OS_TimerDelete(&g.relockTimer);
    g = State{};
}

}  // extern "C"
