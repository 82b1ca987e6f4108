// Memory images as versions of the database classes.
#include "storage/db_memimage.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "system/syserr.h"

namespace {

// A memory version; handed out as the opaque DB_Version (the flash file
// system's versions take that role in the radio).
struct MemVersion {
    uint32_t db;
    uint32_t sequence;
    // Zero marks the pool slot as free. The class's hold on its latest version counts as one
    // reference, each reader's hold as another.
    uint32_t refs;
    const uint8_t* bytes;
    uint32_t length;
};

MemVersion* Mem(DB_Version* v) { return reinterpret_cast<MemVersion*>(v); }
DB_Version* Handle(MemVersion* v) { return reinterpret_cast<DB_Version*>(v); }

MemVersion g_pool[DB_MEM_VERSIONS];
// A non-null entry owns one reference on its version.
MemVersion* g_latest[DB_COUNT];
uint32_t g_sequence = 0;

[[noreturn]] void Stop(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

// Both callers hold the scheduler lock. At zero the slot is not cleared, only open to reuse by
// DB_MemSetImage.
void Drop(MemVersion* v) {
    if (v->refs == 0) Stop(v->db);
    --v->refs;
}

DB_Version* Acquire(uint32_t db) {
    if (db >= DB_COUNT) return nullptr;
    cyg_scheduler_lock();
    MemVersion* v = g_latest[db];
    // Counted under the same lock as the lookup; otherwise a replacement in between could free the
    // slot and the caller would hold a reused version.
    if (v != nullptr) ++v->refs;
    cyg_scheduler_unlock();
    return Handle(v);
}

void Release(DB_Version* v) {
    cyg_scheduler_lock();
    Drop(Mem(v));
    cyg_scheduler_unlock();
}

// Takes no lock itself, since the seam has add_ref called with the scheduler locked.
void AddRef(DB_Version* v) { ++Mem(v)->refs; }

void Read(DB_Version* h, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out) {
    const MemVersion* v = Mem(h);
    // The range compared without wrapping: offset + length may not fit 32 bits.
    if (page >= DB_MEM_PAGE_LIMIT[v->db] || length > DB_PAGE_BYTES || offset > DB_PAGE_BYTES - length ||
        v->refs == 0) {
        Stop(page);
    }
    // Page 2, offset 10 starts at byte 1034; with a 1036-byte image, k = 0 and 1 copy image bytes
    // and later ones give 0xFF.
    const uint32_t start = page * DB_PAGE_BYTES + offset;
    for (uint32_t k = 0; k < length; ++k) {
        out[k] = start + k < v->length ? v->bytes[start + k] : 0xFF;
    }
}

uint32_t PageLimit(uint32_t db) { return db < DB_COUNT ? DB_MEM_PAGE_LIMIT[db] : 0; }
uint32_t ClassOf(DB_Version* v) { return Mem(v)->db; }
uint32_t Sequence(DB_Version* v) { return Mem(v)->sequence; }

// Positional, so the order must match DB_ClassAccess: release and add_ref share a signature, and
// swapping them would still compile.
constexpr DB_ClassAccess kAccess = {Acquire, Release, AddRef, Read, PageLimit, ClassOf, Sequence};

}  // namespace

extern "C" {

const DB_ClassAccess* DB_MemClassAccess(void) { return &kAccess; }

void DB_MemReset(void) {
    // Handles still held become stale: with refs at 0, Read stops on them until their slot is
    // reused.
    std::memset(g_pool, 0, sizeof g_pool);
    std::memset(g_latest, 0, sizeof g_latest);
    g_sequence = 0;
}

void DB_MemSetImage(uint32_t db, const uint8_t* bytes, uint32_t length) {
    if (db >= DB_COUNT || length > DB_MEM_PAGE_LIMIT[db] * DB_PAGE_BYTES) Stop(db);
    cyg_scheduler_lock();
    MemVersion* old = g_latest[db];
    g_latest[db] = nullptr;
    // Dropped before the search below, so an old version without readers frees its slot for the
    // new one even when the pool was full.
    if (old != nullptr) Drop(old);  // the class no longer holds it
    if (bytes != nullptr) {
        MemVersion* v = nullptr;
        for (MemVersion& slot : g_pool) {
            if (slot.refs == 0) {
                v = &slot;
                break;
            }
        }
        if (v == nullptr) Stop(db);  // every version is held
        *v = MemVersion{db, ++g_sequence, 1, bytes, length};
        g_latest[db] = v;
    }
    cyg_scheduler_unlock();
}

uint32_t DB_MemLiveVersions(void) {
    uint32_t n = 0;
    // Counts versions, not references: one version held three times adds 1.
    for (const MemVersion& v : g_pool) n += v.refs != 0 ? 1 : 0;
    return n;
}

}  // extern "C"
