// Stun state, the flash stun record and the stun and radio-event listeners.
#include "signalling/stun/sig_stun.h"

#include <cyg/kernel/kapi.h>

#include "maintenance/pcprog.h"
#include "storage/flash.h"
#include "storage/nv_store.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"

namespace {

// A growable list of callbacks, room for 2 at first and 2 more when full.
struct Listeners {
    // Null until the first callback is added.
    UTIL_PtrArray* array;
    // Makes room before adding: capacity goes 2, 4, 6 and so on. Duplicates are not looked for
    // here; the callers see to that.
    void Add(void* fn) {
        if (array == nullptr) array = UTIL_PtrArrayCreate(2);
        if (array->count == array->capacity) UTIL_PtrArrayReserve(array, static_cast<uint16_t>(array->capacity + 2));
        UTIL_PtrArrayAdd(array, fn);
    }
    bool Has(void* fn) const {
        for (uint32_t i = 0; array != nullptr && i < array->count; ++i) {
            if (array->items[i] == fn) return true;
        }
        return false;
    }
};

Listeners g_stun;
// Guarded by g_events_mutex, which may be used only once g_events_ready is set.
Listeners g_events;
cyg_mutex_t g_events_mutex;
bool g_events_ready;
OS_Timer* g_kill_timer;

template <typename F>
void* AsItem(F* fn) { return reinterpret_cast<void*>(fn); }

// An item that cannot be read counts as state 0 and flag 0, so callers may ignore the return
// value.
bool ReadSetting(SIG_StunSetting* s) {
    uint8_t b[8];
    if (!NV_ReadItem(SIG_STUN_ITEM, b, sizeof b)) {
        *s = SIG_StunSetting{};
        return false;
    }
    s->state = be::Get32(b);
    s->flag = be::Get32(b + 4);
    return true;
}

// ---- the record: u16 big-endian words at offsets from the region's start

uint32_t SectorSize() { return 1u << FLASH_GetRegionSectorShift(SIG_STUN_REGION); }

bool ReadWord(uint32_t offset, uint16_t* out) {
    uint8_t b[2];
    if (!FLASH_ReadRegion(SIG_STUN_REGION, 0, offset, 2, b)) return false;
    *out = be::Get16(b);
    return true;
}

// Programs without erasing, so callers pass only values that clear further bits of the word
// already there.
bool WriteWord(uint32_t offset, uint16_t value) {
    uint8_t b[2];
    be::Put16(b, value);
    return FLASH_ProgramRaw(SIG_STUN_REGION, 0, offset, 2, b);
}

uint32_t ModeOffset() { return SectorSize() - SIG_STUN_MODE_BELOW; }
// Counter word by its index from the low end (index i is counter word 2045 - i).
uint32_t IndexOffset(uint32_t i) { return SectorSize() - SIG_STUN_RECORD_BYTES + 2 * i; }

bool ReadMode(uint16_t* mode) { return ReadWord(ModeOffset(), mode); }
bool Valid(uint16_t mode) { return (mode & SIG_STUN_MODE_VALID) == SIG_STUN_MODE_VALID; }

void RebootCall(void*) { OS_RebootNow(); }
// The timer's callback only posts; the reboot itself runs in the "CP task".
void KillExpired(void) { OS_PostCall(OS_TASK_CP, RebootCall); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- stun state

bool SIG_ReadStunState(uint32_t* out) {
    // The flash record outranks the stored item: when it shows a stun the state is 2, whatever the
    // item says. Each read also sets the programming write lock to match, so even a plain query
    // through SIG_IsStunned renews it.
    SIG_StunSetting s;
    ReadSetting(&s);
    *out = SIG_FlashStunRecordIsStunned() ? 2 : s.state;
    const bool stunned = *out != 0;
    PCPROG_SetWriteLock(stunned);
    return stunned;
}

bool SIG_IsStunned(void) {
    uint32_t s;
    return SIG_ReadStunState(&s);
}

bool SIG_IsFullyStunned(void) {
    uint32_t s;
    SIG_ReadStunState(&s);
    return s == 2;
}

// Comes from the stored item alone; the flash record carries no flag.
uint32_t SIG_GetStunFlag(void) {
    SIG_StunSetting s;
    ReadSetting(&s);
    return s.flag;
}

void SIG_SetStunState(uint32_t state, uint32_t flag) {
    uint32_t current;
    SIG_ReadStunState(&current);
    // With 2 current, a request for 1 stays 2, while a request for 0 goes through as the revive.
    if (current == 2 && state == 1) state = 2;  // a full stun is lowered only by a revive
    SIG_FlashStunRecordSet(state == 2);         // only a full stun is mirrored in flash
    if (NV_Begin()) {
        uint8_t b[8];
        be::Put32(b, state);
        be::Put32(b + 4, flag);
        NV_WriteItem(SIG_STUN_ITEM, b, sizeof b);
        NV_Commit(nullptr);
    }
    // Listeners get the state after the adjustment above, through a pointer valid only during the
    // call. Array and count are read afresh on each pass, because a listener that removes the last
    // entry destroys the array.
    for (uint32_t i = 0; g_stun.array != nullptr && i < g_stun.array->count; ++i) {
        reinterpret_cast<SIG_StunListener*>(g_stun.array->items[i])(&state);
    }
}

void SIG_KillRadio(void) {
    // No reboot is scheduled unless the kill was written to flash.
    if (!SIG_FlashStunKill()) return;
    // Created on the first kill and reused afterwards.
    if (g_kill_timer == nullptr) g_kill_timer = OS_TimerCreate(KillExpired);
    OS_TimerStart(g_kill_timer, SIG_STUN_KILL_REBOOT_MS);
}

void SIG_AddStunListener(SIG_StunListener* fn) {
    if (fn == nullptr) return;
    // Removing first keeps each listener in the list once; adding it again moves it to the end.
    SIG_RemoveStunListener(fn);
    g_stun.Add(AsItem(fn));
}

void SIG_RemoveStunListener(SIG_StunListener* fn) {
    if (g_stun.array == nullptr) return;
    UTIL_PtrArrayRemove(g_stun.array, AsItem(fn));
    // An emptied list is destroyed and set to null, from which the next add builds a new one.
    if (g_stun.array->count == 0) {
        UTIL_PtrArrayDestroy(g_stun.array);
        g_stun.array = nullptr;
    }
}

// ---------------------------------------------------------------- flash record

bool SIG_StunSupported(void) {
    uint16_t mode;
    // The boot mark is tested first, so without it the flash is not read at all.
    return OS_GetBootArgMarks()[1] != 0 && ReadMode(&mode) && Valid(mode);
}

// Counts the changes recorded so far. Words fill from the high end down and each change clears one
// more bit from the bottom, so used-up words (0) lie above the unused ones. The binary search
// narrows to the word just below the zeros. A failed read gives 0.
uint32_t SIG_FlashStunCycles(void) {
    uint32_t lo = 0, hi = SIG_STUN_COUNTER_WORDS;
    uint16_t w;
    while (lo + 1 != hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (!ReadWord(IndexOffset(mid), &w)) return 0;
        if (w == 0) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    if (!ReadWord(IndexOffset(lo), &w)) return 0;
    // The changes held if this word were used up as well. With one full word and 0xFFF8 in the
    // next, base is 32, three low bits are clear, and the result is 32 - (16 - 3) = 19.
    const uint32_t base = SIG_STUN_MAX_CHANGES - 16 * lo;
    // Reached only at index 0, when every counter word is used up; it also keeps zero away from
    // __builtin_ctz, whose result is undefined for it.
    if (w == 0) return base;
    return base - (16 - static_cast<uint32_t>(__builtin_ctz(w)));
}

bool SIG_FlashStunRecordIsStunned(void) {
    uint16_t mode;
    // While the fresh bit is set the counter is not consulted and the radio counts as not stunned.
    if (!ReadMode(&mode) || !Valid(mode) || (mode & SIG_STUN_MODE_FRESH) != 0) return false;
    // Every change flips the state, so an odd count means stunned.
    return (SIG_FlashStunCycles() & 1) != 0;
}

uint32_t SIG_FlashStunCyclesLeft(void) {
    uint16_t mode;
    if (!ReadMode(&mode) || !Valid(mode)) return 0;
    // A stun and its revive use two changes, so 5 remaining changes give 2 cycles.
    return (SIG_STUN_MAX_CHANGES - SIG_FlashStunCycles()) / 2;
}

// Target 0 records a stun, 1 a revive and 2 the kill, which clears the alive bits of the mode word
// and leaves the counter alone.
bool SIG_FlashStunRecordWrite(uint32_t target) {
    uint16_t mode;
    if (!ReadMode(&mode) || !Valid(mode)) return false;
    if (target == 2) return WriteWord(ModeOffset(), static_cast<uint16_t>(mode & ~SIG_STUN_MODE_ALIVE));
    // The fresh bit must go before the counter is used, since the reader ignores the counter while
    // it is set.
    if ((mode & SIG_STUN_MODE_FRESH) != 0 &&
        !WriteWord(ModeOffset(), static_cast<uint16_t>(mode & ~SIG_STUN_MODE_FRESH))) {
        return false;
    }
    const uint32_t n = SIG_FlashStunCycles();
    // For target 0 an odd count is already a stun, and for target 1 an even count is already a
    // revive. Returning here saves a change, as the supply is limited.
    if ((n & 1) != (target & 1)) return true;  // the record already shows the wanted state
    if (n + 1 > SIG_STUN_MAX_CHANGES) return false;
    // For n = 19 the shift is 4, giving 0xFFF0 in word 1 at S - 8. For n = 15 the shift is 16,
    // which leaves 0 and closes word 0. Bits only go from 1 to 0, so no erase is needed.
    const uint16_t word = static_cast<uint16_t>(0xFFFFu << (n % 16 + 1));
    const uint32_t k = n / 16;  // counter word k lies at S - 6 - 2k
    return WriteWord(SectorSize() - 6 - 2 * k, word);
}

bool SIG_FlashStunRecordSet(bool stunned) {
    return SIG_StunSupported() && SIG_FlashStunRecordWrite(stunned ? 0 : 1);
}

bool SIG_FlashStunKill(void) { return SIG_StunSupported() && SIG_FlashStunRecordWrite(2); }

// Erases region 1. The region's first part below the record holds the
// factory's tagged configuration block: it is read first and programmed
// back, so that resetting the record does not take the block with it.
bool SIG_StunRecordErase(void) {
    const uint32_t keep = SectorSize() - SIG_STUN_RECORD_BYTES;
    auto* saved = static_cast<uint8_t*>(OS_Malloc(keep));
    // Every later step depends on this read: if it fails, nothing is erased.
    bool ok = FLASH_ReadRegion(SIG_STUN_REGION, 0, 0, keep, saved);
    const uint32_t sectors = FLASH_GetRegionSectorCount(SIG_STUN_REGION);
    for (uint32_t s = 0; ok && s < sectors; ++s) ok = FLASH_EraseSectorRam(SIG_STUN_REGION, s);
    // Erased bytes need no programming: only up to the last used one.
    uint32_t used = keep;
    while (used > 0 && saved[used - 1] == 0xFF) --used;
    // The rounding adds at most one byte: 5 becomes 6.
    used = (used + 1) & ~1u;  // whole words
    if (ok && used > 0) ok = FLASH_ProgramRaw(SIG_STUN_REGION, 0, 0, used, saved);
    OS_Free(saved);
    return ok;
}

// ---------------------------------------------------------------- radio events

void SIG_InitRadioEventListeners(void) { SIG_InitRadioEventList(); }

void SIG_InitRadioEventList(void) {
    // Holds off other tasks between the test and the setting of the ready flag, so that the mutex
    // is initialised once; later calls return at once.
    OS_SchedLock lock;
    if (g_events_ready) return;
    cyg_mutex_init(&g_events_mutex);
    cyg_mutex_lock(&g_events_mutex);
    g_events.array = UTIL_PtrArrayCreate(2);
    g_events_ready = true;
    cyg_mutex_unlock(&g_events_mutex);
}

// Gives 1 for a listener that is already registered too, without adding it twice; 0 means the list
// is not ready or the lock was not obtained.
uint32_t SIG_AddRadioEventListener(SIG_RadioEventListener* fn) {
    if (!g_events_ready || !cyg_mutex_lock(&g_events_mutex)) return 0;
    if (g_events.array == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (!g_events.Has(AsItem(fn))) g_events.Add(AsItem(fn));
    cyg_mutex_unlock(&g_events_mutex);
    return 1;
}

void SIG_RemoveRadioEventListener(SIG_RadioEventListener* fn) {
    if (!g_events_ready || !cyg_mutex_lock(&g_events_mutex)) return;
    // The array stays even when it becomes empty, since adding treats a null array as fatal.
    UTIL_PtrArrayRemove(g_events.array, AsItem(fn));
    cyg_mutex_unlock(&g_events_mutex);
}

// Listeners run in the caller's task with the mutex held. It is not recursive, so a listener must
// not add, remove or broadcast from within its call.
void SIG_BroadcastRadioEvent(uint32_t code) {
    if (!g_events_ready || !cyg_mutex_lock(&g_events_mutex)) return;
    for (uint32_t i = 0; g_events.array != nullptr && i < g_events.array->count; ++i) {
        reinterpret_cast<SIG_RadioEventListener*>(g_events.array->items[i])(code);
    }
    cyg_mutex_unlock(&g_events_mutex);
}

void SIG_NotifyRadioEvent(uint32_t code) { SIG_BroadcastRadioEvent(code); }

uint32_t SIG_RadioEventListenerCount(void) {
    return g_events.array != nullptr ? g_events.array->count : 0;
}

// Forgets the lists and the timer, so the next initialisation sets up the mutex and event list
// afresh.
void SIG_StunResetForTest(void) {
    g_stun = Listeners{};
    g_events = Listeners{};
    g_events_ready = false;
    g_kill_timer = nullptr;
}

}  // extern "C"
