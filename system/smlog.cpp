// Event journal: record pools, the pending list, the store and serial
// writers, the restart scan of a store file and the settings behind it.
#include "system/smlog.h"

#include <cstring>
#include <ctime>

#include "drivers/port.h"
#include "drivers/rtc.h"
#include "location/gps/gps_driver.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// The three flag groups share a record's first byte: an ordinary record has 0x1F on an even lap
// and 0x3F on an odd one, an overflow record 0x0F or 0x2F. Bits 6 and 7 stay clear in a written
// record; FindPosition relies on that to tell records from unused and torn slots.
constexpr uint8_t kFlagsBase = 0x0F;
constexpr uint8_t kFlagOrdinary = 0x10;
constexpr uint8_t kFlagParity = 0x20;

SMLOG_TypeState g_state[SMLOG_TYPES];
SMLOG_RecordBuffer g_buffers[SMLOG_TYPES][SMLOG_BUFFERS];
// One byte more per buffer than the record size in kTypes (20 + 1 here), so that WriteToStore can
// append the end marker behind the record. A changed record size must be changed here too.
uint8_t g_data7[SMLOG_BUFFERS * 21];
uint8_t g_data1[SMLOG_BUFFERS * 68];
uint8_t g_data5[SMLOG_BUFFERS * 22];
uint8_t g_data6[SMLOG_BUFFERS * 22];
uint8_t g_data3[SMLOG_BUFFERS * 24];

// The order is that of g_state and g_buffers: IndexOf turns an entry's place here into the index
// that CreateDone uses on g_state.
const SMLOG_LogType kTypes[SMLOG_TYPES] = {
    {7, 2, 5, 20, 40448, "DIAGNOSTICS", "SMLOG/1/DIAGNOSTICS-2", &g_state[0], g_buffers[0], g_data7},
    {1, 3, 5, 67, 134144, "DMR_MPT_TRUNK_QOS", "SMLOG/1/DMR_MPT_TRUNK_QOS-3", &g_state[1], g_buffers[1], g_data1},
    {5, 1, 5, 21, 42496, "KEY_PRESS", "SMLOG/1/KEY_PRESS-1", &g_state[2], g_buffers[2], g_data5},
    {6, 1, 5, 21, 42496, "LOCATION", "SMLOG/1/LOCATION-1", &g_state[3], g_buffers[3], g_data6},
    {3, 2, 5, 23, 46080, "TEST", "SMLOG/1/TEST-2", &g_state[4], g_buffers[4], g_data3},
};

struct Global {
    bool initialised;
    bool enabled;
    PORT_Port* port;
    uint32_t port_id;  // 0 = none
    PORT_Port* framed;  // the port registered with the hex-line framing (once per port)
    SMLOG_StateCallback* callback;
    bool mask_read;
    uint32_t mask;
};
Global g;

[[noreturn]] void Fatal(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

// Writes the low bytes of value, most significant first: 0x0183 in 2 bytes gives 01 83. Higher
// bits are dropped.
void PutBe(uint8_t* p, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint8_t ParamU8(uint32_t id, uint8_t fallback) {
    uint8_t v = 0;
    uint32_t count = 0;
    DB_ReadParamIfLoaded(id, 0, 1, &v, &count);
    // Count tells a parameter that was read as 0 from one that was not read; only the latter takes
    // the fallback.
    return count != 0 ? v : fallback;
}

// 6 bytes: the calendar time when the clock is set, else 0xFF and the
// low 40 bits of the uptime in milliseconds.
void PutTime(uint8_t* p, uint64_t uptime_ms) {
    struct tm t {};
    if (IO_GetTime(&t) != -1) {
        const uint32_t sync = IO_GetTimeQuality() == 2 ? 0x4000 : 0x8000;
        // Year since 2000 above a 4-bit month, with the clock quality in the top two bits: March
        // 2024 is 0x0183, stored as 0x4183 for quality 2 and 0x8183 otherwise.
        PutBe(p, (((t.tm_year + 1900 - 2000) << 4) | (t.tm_mon + 1)) + sync, 2);
        // Day in 5 bits, hour in 5, minute in 6: the 15th at 13:45 gives 0x7800 + 0x340 + 0x2D =
        // 0x7B6D.
        PutBe(p + 2, (t.tm_mday << 11) | (t.tm_hour << 6) | t.tm_min, 2);
        PutBe(p + 4, static_cast<uint32_t>(t.tm_sec) << 10, 2);
        return;
    }
    p[0] = 0xFF;
    p[1] = static_cast<uint8_t>(uptime_ms >> 32);
    PutBe(p + 2, static_cast<uint32_t>(uptime_ms), 4);
}

unsigned IndexOf(const SMLOG_LogType* t) { return static_cast<unsigned>(t - kTypes); }

void Persist(uint32_t item, const void* value, uint32_t length) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, value, length);
    NV_Commit(nullptr);
}

// 1 when records can be taken and have somewhere to go: the journal is on, at least one type is
// active and, in serial mode, an output port is set.
uint32_t State() {
    if (!g.enabled) return 0;
    bool active = false;
    for (const SMLOG_TypeState& s : g_state) active = active || s.active;
    if (!active) return 0;
    if (SMLOG_GetConfiguredLevel() == 1 && g.port_id == 0) return 0;
    return 1;
}

// Calls back on each occasion, whether or not the state differs from the one told before.
void TellState() {
    if (g.callback != nullptr) g.callback(State());
}

// ---- store files

void CreateDone(uint32_t code, FS_FileHandle* handle, FS_Request*, uint32_t user) {
    // User is the index that Create put into the request. Until this completion sets active,
    // SMLOG_BeginRecord refuses records of the type.
    SMLOG_TypeState& s = g_state[user];
    if (s.file != nullptr || handle == nullptr || code != FS_RESULT_OK) Fatal(SYSERR_HERE());
    s.file = handle;
    s.creating = 0;
    s.position = 0;
    s.parity = 0;
    s.active = 1;
    TellState();
}

void Create(const SMLOG_LogType& t) {
    SMLOG_TypeState& s = *t.state;
    // The old handle has to go before the request is posted, since CreateDone takes a file that is
    // still set as fatal.
    if (s.file != nullptr) FS_Close(&s.file);
    // The request lives in the type's state, not on the stack, because it is still needed after
    // this function has returned.
    s.request = FS_Request{};
    s.request.operation = FS_OP_OPEN_WRITE;
    s.request.user = IndexOf(&t);
    s.request.completion = OS_FnToU32(&CreateDone);
    s.request.operand1 = OS_PtrToU32(t.topic);
    s.request.operand2 = 0;
    s.creating = 1;
    if (FS_PostCreate(&s.request) != 0) {
        // The type stays inactive after a refusal, so it takes no records.
        s.creating = 0;
        SYSERR_Report(SMLOG_ERR_CREATE_REFUSED, SYSERR_HERE(), t.type, 0);
    }
}

// First byte of slot k; false on a read error.
bool SlotByte(const SMLOG_LogType& t, uint32_t k, uint8_t* b) {
    return FS_Read(t.state->file, k * t.record_size, 1, b) == FS_RESULT_OK;
}

enum class Scan { kFound, kRecreate };

// The slot after the newest record: the first unused slot (0xFF) or the
// first whose lap parity differs from slot 0's, found by a binary search;
// slots whose first byte has bit 6 set (torn) are stepped over.
Scan FindPosition(const SMLOG_LogType& t, uint32_t n) {
    SMLOG_TypeState& s = *t.state;
    // The first readable slot gives the parity of the lap that starts the file.
    uint32_t first = 0;
    uint8_t b = 0;
    for (;; ++first) {
        if (first == n) return Scan::kRecreate;  // every slot stepped over
        if (!SlotByte(t, first, &b)) return Scan::kRecreate;
        // 01 in the top two bits marks a torn slot, which says nothing about the lap; the search
        // for a usable slot 0 goes on behind it.
        if ((b & 0xC0) != 0x40) break;
    }
    if (b & 0x80) {  // unused from the start
        s.position = 0;
        s.parity = 0;
        return Scan::kFound;
    }
    const uint8_t p0 = (b & kFlagParity) != 0;
    // Predicate "after the newest": unused, or the other parity.
    auto after = [&](uint32_t k, bool* ok) {
        uint8_t v = 0;
        for (; k < n; ++k) {
            if (!SlotByte(t, k, &v)) {
                *ok = false;
                return true;
            }
            if ((v & 0xC0) != 0x40) break;
        }
        if (k == n) return true;
        return (v & 0x80) != 0 || ((v & kFlagParity) != 0) != p0;
    };
    // Example with six slots of parities 1 1 1 0 0 0: lo 1, hi 6; slot 3 differs, so hi is 3; slot
    // 2 matches, so lo is 3. The next record goes to slot 3 with parity 1. If all slots match, lo
    // ends at n.
    uint32_t lo = first + 1, hi = n;  // the answer lies in [lo, hi]
    bool ok = true;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (after(mid, &ok)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
        if (!ok) return Scan::kRecreate;
    }
    s.position = lo;
    s.parity = p0;
    // No room for a record there: the next lap starts at slot 0.
    if ((lo + 1) * t.record_size > t.store_size) {
        s.position = 0;
        // The parity flips with the lap, just as SMLOG_WriteToStore does it when it wraps.
        s.parity = !p0;
    } else {
        s.position = lo * t.record_size;
    }
    return Scan::kFound;
}

// Brings a type to active in one of two ways: at once, when the existing file is empty or its
// write position is found, or later through CreateDone, when the file is missing or unusable and
// gets created anew. Other open errors leave the type inactive.
void OpenStore(const SMLOG_LogType& t) {
    SMLOG_TypeState& s = *t.state;
    if (s.file != nullptr) {
        SYSERR_Report(SMLOG_ERR_FILE_OPEN, SYSERR_HERE(), t.type, 0);
        FS_Close(&s.file);
    }
    const uint32_t result = FS_Open(&s.file, t.topic);
    if (result == FS_RESULT_NOT_FOUND) {
        Create(t);
        return;
    }
    if (result != FS_RESULT_OK) {
        SYSERR_Report(SMLOG_ERR_OPEN_RESULT, SYSERR_HERE(), t.type, result);
        return;
    }
    if (t.record_size > 512 || s.file == nullptr || t.store_size <= 512) {
        SYSERR_Report(SMLOG_ERR_BAD_STORE, SYSERR_HERE(), t.type, 0);
        Create(t);
        return;
    }
    const uint32_t size = FS_Size(s.file);
    if (size == 0) {
        s.position = 0;
        s.parity = 0;
        s.active = 1;
        return;
    }
    // The division drops the end marker behind the last record: three 20-byte records and the
    // marker make 61 bytes, hence 3 slots.
    const uint32_t n = size / t.record_size;
    if (n == 0 || n * t.record_size > t.store_size || FindPosition(t, n) != Scan::kFound) {
        Create(t);
        return;
    }
    s.active = 1;
}

// User carries the record's address back from SMLOG_WriteToStore; releasing the record also starts
// the next write.
void StoreWriteDone(uint32_t, FS_Request*, uint32_t user) {
    SMLOG_ReleaseRecord(OS_U32ToPtr<SMLOG_RecordBuffer>(user));
}

// Runs at write time, not at commit, because the parity belongs to the lap the record lands in.
// For the same reason a calendar stamp is the time of writing; created_ms only shows when the
// clock is not set.
void WriteHeader(SMLOG_RecordBuffer* r) {
    const SMLOG_TypeState& s = *r->type->state;
    r->data[0] = static_cast<uint8_t>(kFlagsBase | (r->overflow ? 0 : kFlagOrdinary) | (s.parity ? kFlagParity : 0));
    PutTime(r->data + 1, r->created_ms);
}

void ChainBuffers(const SMLOG_LogType& t) {
    SMLOG_TypeState& s = *t.state;
    s.free_list = nullptr;
    // Counting down leaves descriptor 0 at the head of the free list. Each descriptor gets its
    // fixed share of the data area, record size plus marker byte.
    for (int k = SMLOG_BUFFERS - 1; k >= 0; --k) {
        SMLOG_RecordBuffer& b = t.buffer_descriptors[k];
        b = SMLOG_RecordBuffer{};
        b.type = &t;
        b.data = t.data_areas + k * (t.record_size + 1);
        b.next = s.free_list;
        s.free_list = &b;
    }
}

}  // namespace

extern "C" {

// Null for a number without a table entry, such as 0, although the enable mask has a bit for it.
const SMLOG_LogType* SMLOG_GetLogType(uint32_t type) {
    for (const SMLOG_LogType& t : kTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

bool SMLOG_IsInitialised(void) { return g.initialised; }

// ---- producers

SMLOG_RecordBuffer* SMLOG_BeginRecord(uint32_t type, uint8_t** cursor) {
    *cursor = nullptr;
    if (!g.initialised || !g.enabled) return nullptr;
    const SMLOG_LogType* t = SMLOG_GetLogType(type);
    if (t == nullptr || !t->state->active) return nullptr;
    SMLOG_TypeState& s = *t->state;
    // The lock covers only the free list and the drop count. Once unlinked, the buffer belongs to
    // the producer until SMLOG_CommitRecord, so it is filled without a lock.
    OS_SchedLock lock;
    SMLOG_RecordBuffer* r = s.free_list;
    if (r == nullptr) {
        // Drops is negative while an overflow record is on its way; losses in that time are not
        // added.
        if (s.drops >= 0) ++s.drops;
        return nullptr;
    }
    s.free_list = r->next;
    r->next = nullptr;
    r->overflow = 0;
    r->created_ms = OS_GetTimeMs();
    *cursor = r->data + SMLOG_HEADER_BYTES;
    return r;
}

// The Put functions know the cursor but not the record's size, so keeping the payload within it is
// up to the producer. They leave the cursor behind what they wrote.
void SMLOG_PutU8(uint8_t** cursor, uint8_t value) { *(*cursor)++ = value; }
void SMLOG_PutBool(uint8_t** cursor, uint8_t flag) { SMLOG_PutU8(cursor, flag); }
void SMLOG_PutU16(uint8_t** cursor, uint16_t value) {
    PutBe(*cursor, value, 2);
    *cursor += 2;
}
void SMLOG_PutU16Alt(uint8_t** cursor, uint16_t value) { SMLOG_PutU16(cursor, value); }
void SMLOG_PutU32(uint8_t** cursor, uint32_t value) {
    PutBe(*cursor, value, 4);
    *cursor += 4;
}
void SMLOG_PutEndMarker(uint8_t** cursor) { SMLOG_PutU8(cursor, SMLOG_END_MARKER); }
void SMLOG_PutDateTime(uint8_t** cursor, uint64_t uptime_ms) {
    PutTime(*cursor, uptime_ms);
    *cursor += 6;
}

void SMLOG_PutPosition(uint8_t** cursor) {
    GPS_Position pos;
    GPS_GetPosition(&pos);
    uint8_t* p = *cursor;
    *cursor += 8;
    if (!GPS_HasPosition(pos)) {
        // The latitude 0x800000 is what marks a missing fix, as scaled never yields it; 0xFFFFFF
        // is also the longitude one unit west of zero.
        const uint8_t none[8] = {0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
        std::memcpy(p, none, sizeof none);
        return;
    }
    // Units of range/2^23 degree, rounded; a result that would round to
    // 2^23 (a pole, the date line) is held at 2^23 - 1: 2^23 itself would
    // wrap in 24 bits onto the opposite end and the no-fix marker.
    auto scaled = [](uint32_t deg, uint32_t min, uint32_t frac, uint64_t range, bool negative) {
        // 45 degrees of latitude are 27000000 units against a den of 54000000, so v is 2^22:
        // 0x400000 in the north, 0xC00000 in the south.
        const uint64_t units = uint64_t{deg} * 600000 + uint64_t{min} * 10000 + frac;  // 1/600000 degree
        const uint64_t den = range * 600000;
        uint64_t v = (units * (uint64_t{1} << 23) + den / 2) / den;
        if (v > (1u << 23) - 1) v = (1u << 23) - 1;
        const int32_t sv = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
        return static_cast<uint32_t>(sv) & 0xFFFFFF;
    };
    PutBe(p, scaled(pos.lat_degrees, pos.lat_minutes, pos.lat_minute_fraction, 90,
                    pos.lat_hemisphere == GPS_HEMISPHERE_SOUTH), 3);
    PutBe(p + 3, scaled(pos.lon_degrees, pos.lon_minutes, pos.lon_minute_fraction, 180,
                        pos.lon_hemisphere == GPS_HEMISPHERE_WEST), 3);
    const uint64_t now = OS_GetTimeMs();
    // A fix time ahead of now counts as age 0; ages above 65534 seconds are all sent as 0xFFFF.
    const uint64_t age = now >= pos.fix_time_ms ? (now - pos.fix_time_ms) / 1000 : 0;
    PutBe(p + 6, age > 65534 ? 0xFFFF : static_cast<uint32_t>(age), 2);
}

// Appends the record to its type's pending list, which keeps commit order. Only the commit that
// turns flushing on starts the writer; later ones just queue, and the release of each written
// record fetches the next.
void SMLOG_CommitRecord(SMLOG_RecordBuffer* r) {
    const uint32_t caller = SYSERR_CALLER();
    if (!g.initialised) {
        SYSERR_Report(SMLOG_ERR_NOT_INITIALISED, caller, 0, 0);
        return;
    }
    SMLOG_TypeState& s = *r->type->state;
    bool start;
    {
        OS_SchedLock lock;
        // A record that is already pending would corrupt the list if linked twice.
        if (r->linked) Fatal(caller);
        r->linked = 1;
        r->next = nullptr;
        if (s.pending_tail != nullptr) {
            s.pending_tail->next = r;
        } else {
            s.pending_head = r;
        }
        s.pending_tail = r;
        start = !s.flushing;
        s.flushing = 1;
    }
    // Called after the lock is gone, because the write function may allocate and post messages.
    if (start) SMLOG_FlushNext(r->type);
}

// ---- writing

void SMLOG_FlushNext(const SMLOG_LogType* t) {
    const uint32_t here = SYSERR_HERE();
    SMLOG_TypeState& s = *t->state;
    if (!s.flushing) SYSERR_Report(SMLOG_ERR_FLUSH_IDLE, here, t->type, 0);
    if (!s.active) {
        SYSERR_Report(SMLOG_ERR_FLUSH_INACTIVE, here, t->type, 0);
        // Pending records stay in the list; SMLOG_FlushPending can take them up once the type is
        // active again.
        s.flushing = 0;
        return;
    }
    if (s.write == &SMLOG_WriteToStore && s.file == nullptr) Fatal(here);
    SMLOG_RecordBuffer* r;
    {
        OS_SchedLock lock;
        r = s.pending_head;
        if (r == nullptr) {
            // Cleared under the same lock as the empty check: a concurrent commit is either seen
            // here or finds flushing clear and starts the writer itself.
            s.flushing = 0;
            return;
        }
        s.pending_head = r->next;
        if (s.pending_head == nullptr) s.pending_tail = nullptr;
        r->next = nullptr;
        r->linked = 0;
    }
    s.write(r);
}

// Claims the flushing flag under the lock as SMLOG_CommitRecord does, so the two cannot both start
// a writer for one type.
void SMLOG_FlushPending(void) {
    for (const SMLOG_LogType& t : kTypes) {
        SMLOG_TypeState& s = *t.state;
        bool start;
        {
            OS_SchedLock lock;
            start = s.active != 0 && s.flushing == 0 && s.pending_head != nullptr;
            if (start) s.flushing = 1;
        }
        if (start) SMLOG_FlushNext(&t);
    }
}

uint32_t SMLOG_GetDownloadPort(void) { return SMLOG_DOWNLOAD_PORT_NONE; }

void SMLOG_WriteToStore(SMLOG_RecordBuffer* r) {
    const uint32_t here = SYSERR_HERE();
    const SMLOG_LogType& t = *r->type;
    SMLOG_TypeState& s = *t.state;
    // Must come before the position update, which may already flip the parity for the next lap.
    WriteHeader(r);
    const uint32_t position = s.position;
    uint32_t length = t.record_size;
    // Asks for room for another record after this one. With 20-byte records in 40448 bytes,
    // position 40400 passes (40440) and the next is 40420; there 40460 is too much, so that record
    // goes out without a marker and the next lap starts at 0.
    if (position + 2 * t.record_size < t.store_size) {
        // The marker falls on the first byte of the next slot, overwriting the oldest record's
        // flags on later laps, so a restart scan finds the end of the lap there.
        r->data[t.record_size] = SMLOG_END_MARKER;  // record and marker in one write
        length += 1;
        s.position = position + t.record_size;
    } else {
        s.position = 0;
        s.parity = !s.parity;
    }
    // Reusing the one request per type works because the next write starts only from this one's
    // completion.
    s.request = FS_Request{};
    s.request.operation = FS_OP_WRITE;
    s.request.user = OS_PtrToU32(r);
    s.request.completion = OS_FnToU32(&StoreWriteDone);
    s.request.operand1 = OS_PtrToU32(s.file);
    s.request.operand2 = position;
    s.request.length = length;
    s.request.data = r->data;
    if (FS_PostWrite(&s.request) != 0) SYSERR_Fatal(0, 0, here);
}

void SMLOG_WriteToPort(SMLOG_RecordBuffer* r) {
    const SMLOG_LogType& t = *r->type;
    const auto topic = static_cast<uint32_t>(std::strlen(t.topic));
    WriteHeader(r);
    const uint32_t length = 2 + topic + 1 + t.record_size;
    auto* msg = static_cast<uint8_t*>(OS_Malloc(length));
    // The length field does not count itself: the 14-character TEST topic, the slash and 23 record
    // bytes give 38, in a message of 40 bytes.
    PutBe(msg, topic + t.record_size + 1, 2);
    std::memcpy(msg + 2, t.topic, topic);
    msg[2 + topic] = '/';
    std::memcpy(msg + 3 + topic, r->data, t.record_size);
    const PORTMGR_SerialRecord20 out{g.port, msg, length, 1};
    PORTMGR_PostSerialRecord20(&out);
    t.state->position += t.record_size;
    // The message holds a copy, so the record is free at once. The release calls SMLOG_FlushNext
    // in turn, so a backlog is worked off in nested calls.
    SMLOG_ReleaseRecord(r);
}

// Ends a record's turn: the buffer goes back to the free list or, if records were lost meanwhile,
// is reused at once to report them. Either way the next pending record is started; SMLOG_FlushNext
// reports a call made while no flush is running.
void SMLOG_ReleaseRecord(SMLOG_RecordBuffer* r) {
    const uint32_t caller = SYSERR_CALLER();
    if (r->linked) Fatal(caller);
    const SMLOG_LogType* t = r->type;
    SMLOG_TypeState& s = *t->state;
    bool overflow = false;
    {
        OS_SchedLock lock;
        if (s.drops > 0) {
            // This buffer carries the overflow record next.
            r->overflow = 1;
            r->created_ms = OS_GetTimeMs();
            r->data[SMLOG_HEADER_BYTES] = 0;
            // Three lost records give the payload 00 00 03.
            PutBe(r->data + SMLOG_HEADER_BYTES + 1, static_cast<uint32_t>(s.drops), 2);
            // -1 holds until a release puts a buffer back on the free list, which restarts the
            // count at 0.
            s.drops = -1;
            overflow = true;
        } else {
            r->overflow = 0;
            r->next = s.free_list;
            s.free_list = r;
            s.drops = 0;
        }
    }
    // Flushing is still set here, so this commit only queues the record; the call below does the
    // writing.
    if (overflow) SMLOG_CommitRecord(r);
    SMLOG_FlushNext(t);
}

// ---- start and switches

void SMLOG_Init(void) {
    const uint32_t here = SYSERR_HERE();
    if (g.initialised) return;
    uint8_t applied = 0;
    // On the first start the switches are taken from the database parameters and stored; later
    // starts use the stored values, so changes made at run time survive.
    if (!NV_ReadItem(SMLOG_ITEM_DEFAULTS_APPLIED, &applied, 1)) {
        if (!DB_IsLoaded(1)) Fatal(here);
        const uint8_t one = 1;
        Persist(SMLOG_ITEM_DEFAULTS_APPLIED, &one, 1);
        const bool low = ParamU8(SMLOG_PARAM_TYPES_0_1, 0) == 1;
        SMLOG_SetTypeEnabled(0, low);
        SMLOG_SetTypeEnabled(1, low);
        SMLOG_SetTypeEnabled(7, ParamU8(SMLOG_PARAM_TYPE_7, 0) == 1);
        SMLOG_SetTypeEnabled(6, ParamU8(SMLOG_PARAM_TYPE_6, 0) == 1);
        SMLOG_SetTypeEnabled(5, ParamU8(SMLOG_PARAM_TYPE_5, 0) == 1);
        if (ParamU8(SMLOG_PARAM_ENABLED, 0) == 1) SMLOG_SetEnabledSetting(1);
    }
    for (const SMLOG_LogType& t : kTypes) {
        FS_FileHandle* file = t.state->file;
        *t.state = SMLOG_TypeState{};
        t.state->file = file;  // an open store file is reported below
        ChainBuffers(t);
    }
    g.enabled = SMLOG_GetEnabledSetting() != 0;
    g.initialised = true;
    const bool serial = SMLOG_GetConfiguredLevel() == 1;
    for (const SMLOG_LogType& t : kTypes) {
        SMLOG_TypeState& s = *t.state;
        if (!SMLOG_IsTypeEnabled(t.type) || s.active) continue;
        // Level 1 selects the serial writer for all types, any other level the store.
        s.write = serial ? &SMLOG_WriteToPort : &SMLOG_WriteToStore;
        s.position = 0;
        // Needed in serial mode as well, since opening the store is what makes a type active.
        OpenStore(t);
    }
    // Types whose file is still being created do not count yet; CreateDone tells the state again
    // for them.
    TellState();
}

bool SMLOG_IsEnabled(void) { return g.enabled; }

// Sets the switch and its stored value but no type's active flag, so types halted by SMLOG_Stop do
// not resume through this call alone.
uint32_t SMLOG_Enable(void) {
    if (!g.initialised) return 1;
    g.enabled = true;
    SMLOG_SetEnabledSetting(1);
    return 0;
}

// Refuses new records from now on and after a restart. Active flags stay, so records already begun
// can still be committed and written.
void SMLOG_Disable(void) {
    g.enabled = false;
    SMLOG_SetEnabledSetting(0);
}

// Leaves the stored setting alone, so the next start follows it again.
void SMLOG_Stop(void) {
    g.enabled = false;
    for (SMLOG_TypeState& s : g_state) s.active = 0;
}

uint8_t SMLOG_GetEnabledSetting(void) {
    uint8_t v = 0;
    NV_ReadItem(SMLOG_ITEM_ENABLED, &v, 1);
    return v;
}

void SMLOG_SetEnabledSetting(uint8_t value) { Persist(SMLOG_ITEM_ENABLED, &value, 1); }

bool SMLOG_IsTypeEnabled(uint32_t type) {
    // The mask has 32 bits; a larger shift would be undefined.
    if (type > 31) {
        SYSERR_Report(SMLOG_ERR_TYPE_RANGE_GET, SYSERR_CALLER(), type, 0);
        return false;
    }
    if (!g.mask_read) {
        NV_ReadItem(SMLOG_ITEM_TYPE_MASK, &g.mask, sizeof g.mask);
        g.mask_read = true;
    }
    return ((g.mask >> type) & 1u) != 0;
}

void SMLOG_SetTypeEnabled(uint32_t type, bool on) {
    if (type > 31) {
        SYSERR_Report(SMLOG_ERR_TYPE_RANGE_SET, SYSERR_CALLER(), type, 0);
        return;
    }
    // Without this read, a first call would store a mask that lacks the other types' bits. With
    // 0x82 (types 1 and 7), switching 5 on gives 0xA2. A running type is not affected, as
    // SMLOG_Init decides what becomes active.
    SMLOG_IsTypeEnabled(type);  // reads the mask once
    g.mask = on ? (g.mask | (1u << type)) : (g.mask & ~(1u << type));
    Persist(SMLOG_ITEM_TYPE_MASK, &g.mask, sizeof g.mask);
}

uint32_t SMLOG_GetConfiguredLevel(void) { return ParamU8(SMLOG_PARAM_MODE, 0); }

namespace {
void FreeReceivedLine(void* payload) {
    PORTMGR_SentRecord r;
    std::memcpy(&r, payload, sizeof r);
    OS_Free(r.data);
}
void SerialStatus(void* payload) {
    uint8_t status;
    std::memcpy(&status, payload, 1);
    if (status == 0) SYSERR_Report(SMLOG_ERR_SERIAL_STATUS, SYSERR_HERE(), 0, 0);
}
// The framing frees what it has sent; a line received on the output port
// is not used and only freed.
void OnLine(const PORTMGR_SentRecord* record) {
    // The record is copied into the message and the line's buffer is freed later, in the task that
    // receives the call.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &FreeReceivedLine, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}
void OnStatus(const uint8_t* status) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &SerialStatus, 1);
    std::memcpy(p, status, 1);
    OS_SendCallMsg(OS_TASK_PERS);
}
}  // namespace

void SMLOG_SetOutputPort(PORT_Port* port) {
    // The current settings are read first so that only the baud code changes.
    PORT_Settings settings;
    PORT_GetSettings(port, &settings);
    settings.baud_code = ParamU8(SMLOG_PARAM_BAUD, 5);
    PORT_SetSettings(port, &settings);
    g.port = port;
    g.port_id = PORT_GetId(port);
    // Setting the same port again applies the baud code anew but does not register the callbacks
    // twice.
    if (g.framed != port) {
        g.framed = port;
        const PORTMGR_SerialRecord12 registration{port, &OnLine, &OnStatus};
        PORTMGR_PostSerialRecord12(&registration);
    }
    // In serial mode the port is one of the conditions in State, so the answer may have changed.
    TellState();
}

void SMLOG_GetOutputPort(PORT_Port** port) { *port = g.port; }

void SMLOG_RegisterStateCallback(SMLOG_StateCallback* callback) { g.callback = callback; }

// Resets every type and activates just the given one with the given write function, without
// opening a store. SMLOG_WriteToStore therefore cannot be used here: SMLOG_FlushNext takes the
// missing file as fatal.
void SMLOG_StartForTest(uint32_t type, SMLOG_WriteFunction* write) {
    g.initialised = true;
    g.enabled = true;
    for (const SMLOG_LogType& t : kTypes) {
        *t.state = SMLOG_TypeState{};
        ChainBuffers(t);
    }
    if (const SMLOG_LogType* t = SMLOG_GetLogType(type)) {
        t->state->write = write;
        t->state->active = 1;
    }
}

void SMLOG_ResetForTest(void) {
    // Also forgets the cached type mask, so the next query reads it from storage again.
    g = Global{};
    for (SMLOG_TypeState& s : g_state) s = SMLOG_TypeState{};
}

}  // extern "C"
