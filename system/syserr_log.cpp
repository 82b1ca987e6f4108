// The persistent error log: the RAM ring and its flush to flash, the start-up
// walk with the boot counter, the format, the record count and the JSON
// rendering.
#include "system/syserr_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "storage/flash.h"
#include "system/os_identity.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {

// ---- big-endian fields

void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}
void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, static_cast<uint32_t>(v >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(v));
}
uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t GetBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(GetBe16(p)) << 16) | GetBe16(p + 2);
}
uint64_t GetBe64(const uint8_t* p) {
    return (static_cast<uint64_t>(GetBe32(p)) << 32) | GetBe32(p + 4);
}

[[noreturn]] void FatalZero(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

// The shortest record of each tag; anything shorter ends a walk (a torn or
// damaged record), as does a version record too long for its text.
uint32_t MinimumLength(uint8_t tag) {
    switch (tag) {
        case SYSERR_TAG_VERSION: return 6;
        case SYSERR_TAG_TEXT: return 4;
        case SYSERR_TAG_LINE: return 16;
        case SYSERR_TAG_CLOCK:
        case SYSERR_TAG_ERROR: return 24;
        default: return 2;
    }
}
uint32_t MaximumLength(uint8_t tag) {
    return tag == SYSERR_TAG_VERSION ? 6 + SYSERR_VERSION_TEXT_MAX : SYSERR_RECORD_MAX;
}
// A record head of tags 1..63 whose length fits its tag's layout.
bool HeadSound(uint8_t tag, uint32_t length) {
    return tag != 0 && tag <= SYSERR_TAG_LAST_RECORD && length >= 2 && length >= MinimumLength(tag) &&
           length <= MaximumLength(tag);
}

// ---- flash access through the driver

bool DriverRead(uint32_t sector, uint32_t offset, uint32_t length, void* dst) {
    return FLASH_ReadRegion(SYSERR_LOG_REGION, sector, offset, length, dst);
}
bool DriverProgram(uint32_t sector, uint32_t offset, uint32_t length, const void* data) {
    return FLASH_WriteRegion(SYSERR_LOG_REGION, sector, offset, length, data);
}
bool DriverErase(uint32_t sector) { return FLASH_EraseSectorRam(SYSERR_LOG_REGION, sector); }

void DriverQueue(FLASH_ProgramJob* job) { FLASH_QueueProgram(job); }

SYSERR_LogFlash g_driver_flash{&DriverRead, &DriverProgram, &DriverErase, &DriverQueue, 0, 0};

// ---- module state of this start

const SYSERR_LogFlash* g_flash = nullptr;
const SYSERR_LogFlash* g_flash_override = nullptr;
SYSERR_LogRam* g_ram = nullptr;
uint8_t* g_ring = nullptr;

// The flush in progress: one job, the record's length and the bytes written.
FLASH_ProgramJob g_job;
uint32_t g_flush_length = 0;
uint32_t g_flush_written = 0;
bool g_format_pending = false;

// Whether a set-up of the log is a start of the radio (host programs that
// are not say so; not reset with the start's state).
bool g_starts_counted = true;

// The clock reference of this start.
uint64_t g_clock_uptime = 0;
uint32_t g_clock_value = 0;
bool g_clock_set = false;
bool g_reported = false;

const SYSERR_LogFlash& Flash() {
    if (g_flash == nullptr) {
        g_flash = g_flash_override;
        if (g_flash == nullptr) {
            g_driver_flash.sector_count = FLASH_GetRegionSectorCount(SYSERR_LOG_REGION);
            g_driver_flash.sector_shift = FLASH_GetRegionSectorShift(SYSERR_LOG_REGION);
            g_flash = &g_driver_flash;
        }
    }
    return *g_flash;
}
uint32_t SectorSize() { return 1u << Flash().sector_shift; }
uint32_t RegionSize() { return Flash().sector_count << Flash().sector_shift; }

// A record never starts on a sector's last byte.
uint32_t SkipSectorEnd(uint32_t position) {
    return (position & (SectorSize() - 1)) == SectorSize() - 1 ? position + 1 : position;
}

bool WriteLog(uint32_t offset, uint32_t length, const uint8_t* data) {
    if (offset > RegionSize() || length > RegionSize() - offset) return false;
    while (length > 0) {
        const uint32_t in = offset & (SectorSize() - 1);
        const uint32_t n = std::min(length, SectorSize() - in);
        if (!Flash().program(offset >> Flash().sector_shift, in, n, data)) return false;
        offset += n;
        data += n;
        length -= n;
    }
    return true;
}

// ---- walking the flash log

enum class Walk { kRecord, kEnd, kDamaged };

// Reads the record head at position: its tag and the size it takes.
Walk Step(uint32_t position, uint8_t* tag, uint32_t* size) {
    std::array<uint8_t, 4> head{};
    if (position > RegionSize() || RegionSize() - position < head.size() ||
        !SYSERR_ReadLog(position, head.size(), head.data())) {
        return Walk::kEnd;
    }
    *tag = head[0];
    *size = head[1];
    if (head[0] == SYSERR_TAG_END) return head[1] == 0xFF ? Walk::kEnd : Walk::kDamaged;
    if (head[0] > SYSERR_TAG_LAST_RECORD) {
        *size = 4;
        return Walk::kRecord;
    }
    // A record must also end inside the region: a length running past its end
    // is a damaged head, whatever the tag.
    if (!HeadSound(head[0], *size) || *size > RegionSize() - position) {
        return Walk::kDamaged;
    }
    return Walk::kRecord;
}

bool HeaderValid() {
    std::array<uint8_t, 8> h{};
    if (!SYSERR_ReadLog(0, h.size(), h.data())) return false;
    return h[0] == SYSERR_TAG_HEADER && h[1] == 8 && GetBe32(&h[4]) == SYSERR_LOG_MAGIC;
}

// ---- the RAM ring

void ResetRam() {
    const uint32_t ring = g_ram->ring_size;
    g_ram->flash_position = 0;
    g_ram->read_count = 0;
    g_ram->write_count = 0;
    g_ram->busy = 0;
    g_ram->formatted = 0;
    std::memset(g_ring, 0, ring);
}

// Whether every record waiting in the ring (kept over a warm restart) has a
// sound head and ends within the bytes reserved; *records counts the records
// walked, the damaged one included.
bool RingSound(uint32_t* records) {
    const uint32_t size = g_ram->ring_size;
    const uint64_t end = g_ram->write_count;
    uint64_t at = g_ram->read_count;
    *records = 0;
    if (end - at > size) return false;
    while (at < end) {
        const uint32_t r = static_cast<uint32_t>(at % size);
        if (r == size - 1) {  // the ring's last byte never holds a tag
            ++at;
            continue;
        }
        ++*records;
        const uint32_t length = g_ring[(r + 1) % size];
        if (!HeadSound(g_ring[r], length) || length > end - at) return false;
        at += length;
    }
    return true;
}

bool RecordWaiting() {
    const uint32_t size = g_ram->ring_size;
    const uint32_t r = g_ram->read_count % size;
    // The ring's last byte never holds a tag: a record waits at the start.
    return g_ring[r == size - 1 ? 0 : r] != 0;
}

void FlushDone(FLASH_ProgramJob* job);
void Flush();
void RunFormat();

// Queues the next piece of the record being flushed, limited by the ring's
// end and the sector's end.
void QueuePiece() {
    const uint32_t size = g_ram->ring_size;
    const uint32_t r = g_ram->read_count % size;
    const uint32_t p = g_ram->flash_position;
    uint32_t n = g_flush_length - g_flush_written;
    n = std::min(n, size - r);
    n = std::min(n, SectorSize() - (p & (SectorSize() - 1)));
    g_job = FLASH_ProgramJob{};
    g_job.region = SYSERR_LOG_REGION;
    g_job.sector = p >> Flash().sector_shift;
    g_job.offset = p & (SectorSize() - 1);
    g_job.length = n;
    g_job.data = g_ring + r;
    g_job.done = &FlushDone;
    Flash().queue_program(&g_job);
}

void Flush() {
    {
        OS_SchedLock lock;
        if (g_ram->busy != 0) return;
        g_ram->busy = 1;
    }
    const uint32_t size = g_ram->ring_size;
    uint32_t r = g_ram->read_count % size;
    if (r == size - 1) {
        g_ring[r] = 0;
        ++g_ram->read_count;
        r = 0;
    }
    const uint32_t length = g_ring[(r + 1) % size];
    const uint32_t start = SkipSectorEnd(g_ram->flash_position);
    if (!HeadSound(g_ring[r], length) || start > RegionSize() || length > RegionSize() - start) {
        // Nothing complete waits, or the log is full: the record stays in the
        // ring (until the ring fills and later records are dropped). A head
        // that is not sound is never written either: its job would be empty
        // and would follow itself for ever.
        g_ram->busy = 0;
        return;
    }
    g_ram->flash_position = start;
    g_flush_length = length;
    g_flush_written = 0;
    QueuePiece();
}

void FlushDone(FLASH_ProgramJob* job) {
    const uint32_t n = job->length;
    const uint32_t size = g_ram->ring_size;
    const uint32_t r = g_ram->read_count % size;
    std::memset(g_ring + r, 0, n);
    g_ram->read_count += n;
    g_ram->flash_position += n;
    g_flush_written += n;
    if (g_flush_written > g_flush_length) FatalZero(SYSERR_CALLER());
    if (g_flush_written < g_flush_length && !g_format_pending) {
        QueuePiece();
        return;
    }
    if (g_format_pending) {
        g_format_pending = false;
        RunFormat();
        return;
    }
    g_ram->busy = 0;
    if (RecordWaiting()) Flush();
}

// Appends a record: head of h bytes (with its own tag and length byte), then
// e extra bytes counted into the length.
void Append(const uint8_t* head, uint32_t h, const uint8_t* extra, uint32_t e) {
    if (h < 2 || h + e > SYSERR_RECORD_MAX || g_ram == nullptr || h + e > g_ram->ring_size) {
        FatalZero(SYSERR_CALLER());
    }
    if (g_ram->formatted == 0) return;
    const uint32_t size = g_ram->ring_size;
    uint32_t start;
    {
        OS_SchedLock lock;
        start = g_ram->write_count;
        if (start % size == size - 1) ++start;  // tag and length never split
        if (static_cast<uint64_t>(start) + h + e >
            static_cast<uint64_t>(g_ram->read_count) + size) {
            return;  // the ring is full: the record is lost
        }
        g_ram->write_count = start + h + e;
    }
    const uint32_t base = start % size;
    for (uint32_t i = 1; i < h + e; ++i) {
        g_ring[(base + i) % size] = i < h ? head[i] : extra[i - h];
    }
    g_ring[(base + 1) % size] = static_cast<uint8_t>(head[1] + e);
    g_ring[base] = head[0];  // last: the record is now visible
    Flush();
}

// ---- version record and clock record

uint32_t VersionText(char* out) {
    const char* part = OS_GetFirmwareVersionPart();
    std::memcpy(out, SYSERR_VERSION_PREFIX, sizeof SYSERR_VERSION_PREFIX - 1);
    uint32_t n = sizeof SYSERR_VERSION_PREFIX - 1;
    for (; part != nullptr && *part != 0 && n < SYSERR_VERSION_TEXT_MAX; ++part) out[n++] = *part;
    return n;
}

void AppendVersion() {
    std::array<uint8_t, 6 + SYSERR_VERSION_TEXT_MAX> rec{};
    const uint32_t n = VersionText(reinterpret_cast<char*>(&rec[6]));
    rec[0] = SYSERR_TAG_VERSION;
    rec[1] = static_cast<uint8_t>(6 + n);
    PutBe16(&rec[4], SYSERR_BOOTS_FIRST);
    Append(rec.data(), 6 + n, nullptr, 0);
}

void AppendClock() {
    std::array<uint8_t, 24> rec{};
    rec[0] = SYSERR_TAG_CLOCK;
    rec[1] = 24;
    PutBe64(&rec[8], g_clock_uptime);
    PutBe32(&rec[16], g_clock_value);
    Append(rec.data(), rec.size(), nullptr, 0);
}

// The erase and the new header and version record. Runs with busy set.
void RunFormat() {
    for (uint32_t s = 0; s < Flash().sector_count; ++s) {
        if (!Flash().erase(s)) FatalZero(SYSERR_CALLER());
    }
    {
        OS_SchedLock lock;
        const uint32_t ring = g_ram->ring_size;
        ResetRam();
        g_ram->ring_size = ring;
        g_ram->formatted = 1;
    }
    std::array<uint8_t, 8> header{};
    header[0] = SYSERR_TAG_HEADER;
    header[1] = 8;
    PutBe32(&header[4], SYSERR_LOG_MAGIC);
    Append(header.data(), header.size(), nullptr, 0);
    AppendVersion();
}

// ---- JSON rendering

// Formatted text at the current position of the caller's buffer; once the
// buffer is full nothing more is written.
class Writer {
public:
    Writer(char* buffer, uint32_t size) : buf_(buffer), size_(size), full_(size == 0) {
        if (size_ > 0) buf_[0] = 0;
    }
    [[gnu::format(printf, 2, 3)]] void Put(const char* format, ...) {
        if (full_) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf_ + pos_, size_ - pos_, format, args);
        va_end(args);
        if (n < 0) FatalZero(SYSERR_CALLER());
        if (static_cast<uint32_t>(n) >= size_ - pos_) {
            full_ = true;
            buf_[pos_] = 0;  // keep only what fitted completely
            return;
        }
        pos_ += static_cast<uint32_t>(n);
    }
    // A text as the inside of a JSON string: quotes, backslashes and control
    // characters escaped, so that a logged text cannot break the document.
    void PutEscaped(const char* text, uint32_t length) {
        for (uint32_t i = 0; i < length && !full_; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                Put("\\%c", c);
            } else if (c < 0x20) {
                Put("\\u%04x", c);
            } else {
                Put("%c", c);
            }
        }
    }
    bool full() const { return full_; }
    uint32_t pos() const { return pos_; }
    void CutTo(uint32_t pos) {
        pos_ = pos;
        buf_[pos_] = 0;
    }
    char* text() { return buf_; }

private:
    char* buf_;
    uint32_t size_;
    uint32_t pos_ = 0;
    bool full_;
};

void PutTrace(Writer& w, const uint8_t* words, uint32_t count) {
    if (count == 0) return;
    w.Put(",\"backTrace\":[");
    for (uint32_t i = 0; i < count; ++i) {
        w.Put(i == 0 ? "\"0x%x\"" : ",\"0x%x\"", static_cast<unsigned>(GetBe32(words + 4 * i)));
    }
    w.Put("]");
}

uint32_t BootCount(uint16_t counter) {
    return counter == 0 ? SYSERR_BOOTS_WRAPPED : static_cast<uint32_t>(std::countr_zero(counter)) + 1;
}

// A text field of a record: up to its first NUL, escaped.
void PutTextField(Writer& w, const uint8_t* text, uint32_t length) {
    const char* t = reinterpret_cast<const char*>(text);
    w.PutEscaped(t, static_cast<uint32_t>(strnlen(t, length)));
}

void RenderRecord(Writer& w, const uint8_t* rec, uint32_t length) {
    const uint8_t tag = rec[0];
    w.Put("{\"tag\":%u", static_cast<unsigned>(tag));
    switch (tag) {
        case SYSERR_TAG_VERSION:
            w.Put(",\"boots\":%u,\"FWVERSION\":\"", static_cast<unsigned>(BootCount(GetBe16(rec + 4))));
            PutTextField(w, rec + 6, length - 6);
            w.Put("\"");
            break;
        case SYSERR_TAG_TEXT:
            w.Put(",\"msg\":\"");
            PutTextField(w, rec + 4, length - 4);
            w.Put("\"");
            break;
        case SYSERR_TAG_LINE:
            w.Put(",\"line\":%d,\"time_us\":\"0x%llx\"", static_cast<int>(GetBe32(rec + 4)),
                  static_cast<unsigned long long>(GetBe64(rec + 8)));
            PutTrace(w, rec + 16, (length - 16) / 4);
            break;
        case SYSERR_TAG_CLOCK: {
            w.Put(",\"time_us\":\"0x%llx\"", static_cast<unsigned long long>(GetBe64(rec + 8)));
            const time_t t = static_cast<time_t>(GetBe32(rec + 16));
            struct tm tm {};
            if (gmtime_r(&t, &tm) != nullptr) {
                w.Put(",\"date_time\":\"%04d-%02d-%02d %02d:%02d:%02d\"", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            }
            break;
        }
        case SYSERR_TAG_ERROR:
            w.Put(",\"line\":%d,\"time_us\":\"0x%llx\",\"aux1\":\"0x%lx\",\"aux2\":\"0x%lx\"",
                  static_cast<int>(GetBe32(rec + 4)), static_cast<unsigned long long>(GetBe64(rec + 8)),
                  static_cast<unsigned long>(GetBe32(rec + 16)),
                  static_cast<unsigned long>(GetBe32(rec + 20)));
            PutTrace(w, rec + 24, (length - 24) / 4);
            break;
        default:
            break;
    }
    w.Put("},\n");
}

}  // namespace

extern "C" {

void SYSERR_LogSetFlash(const SYSERR_LogFlash* flash) {
    g_flash_override = flash;
    g_flash = nullptr;
}

void SYSERR_LogSetStartsCounted(bool counted) { g_starts_counted = counted; }

void SYSERR_LogResetForTest(void) {
    g_flash = nullptr;
    g_ram = nullptr;
    g_ring = nullptr;
    g_flush_length = 0;
    g_flush_written = 0;
    g_format_pending = false;
    g_clock_uptime = 0;
    g_clock_value = 0;
    g_clock_set = false;
    g_reported = false;
}

bool SYSERR_LogIsSetUp(void) { return g_ram != nullptr; }

SYSERR_LogRam* SYSERR_LogGetRam(void) { return g_ram; }

uint32_t SYSERR_GetLogSize(void) { return RegionSize(); }

bool SYSERR_ReadLog(uint32_t offset, uint32_t length, void* buffer) {
    if (offset > RegionSize() || length > RegionSize() - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const uint32_t in = offset & (SectorSize() - 1);
        const uint32_t n = std::min(length, SectorSize() - in);
        if (!Flash().read(offset >> Flash().sector_shift, in, n, out)) return false;
        offset += n;
        out += n;
        length -= n;
    }
    return true;
}

void SYSERR_LogInit(void* ram_area, uint32_t area_size, uint8_t zeroed) {
    SYSERR_LogResetForTest();
    if (ram_area == nullptr || area_size <= sizeof(SYSERR_LogRam) + SYSERR_RECORD_MAX) {
        FatalZero(SYSERR_CALLER());
    }
    g_ram = static_cast<SYSERR_LogRam*>(ram_area);
    g_ring = static_cast<uint8_t*>(ram_area) + sizeof(SYSERR_LogRam);
    const uint32_t ring = area_size - static_cast<uint32_t>(sizeof(SYSERR_LogRam));
    // The ring is kept only when it was made for this area and no flush was
    // cut off by the restart.
    uint32_t dropped = 0;
    uint32_t dropped_bytes = 0;
    if (zeroed != 0 || g_ram->formatted == 0 || g_ram->ring_size != ring || g_ram->busy != 0 ||
        g_ram->read_count > g_ram->write_count || g_ram->flash_position > RegionSize() - 4) {
        g_ram->ring_size = ring;
        ResetRam();
    } else if (!RingSound(&dropped)) {
        // A damaged record would stop the flush at it for ever: the waiting
        // records are dropped (and reported below, once the log exists).
        dropped_bytes = g_ram->write_count - g_ram->read_count;
        ResetRam();
    }

    if (!HeaderValid()) {
        if (g_starts_counted) {
            SYSERR_FormatStore();
        } else {
            g_ram->formatted = 0;  // not a start: a log is made by the radio's own start
        }
    } else {
        // Walk to the end of the log, remembering the last version record.
        uint32_t position = 8;
        uint32_t version_at = 0;
        uint32_t version_length = 0;
        bool version_damaged = false;
        for (;;) {
            uint8_t tag = 0;
            uint32_t size = 0;
            const Walk step = Step(position, &tag, &size);
            if (step == Walk::kEnd) break;
            if (step == Walk::kDamaged) {
                // Bytes that are not erased follow: nothing more may be
                // programmed until the log is formatted. A damaged version
                // record leaves no count to go on with: the log is formatted.
                if (tag == SYSERR_TAG_VERSION) {
                    version_at = position;
                    version_length = size;
                    version_damaged = true;
                }
                position = RegionSize();
                break;
            }
            if (tag == SYSERR_TAG_VERSION) {
                version_at = position;
                version_length = size;
            }
            position = SkipSectorEnd(position + size);
        }
        g_ram->flash_position = position;

        std::array<uint8_t, 6 + SYSERR_VERSION_TEXT_MAX> rec{};
        if (version_at != 0 && !version_damaged &&
            !SYSERR_ReadLog(version_at, version_length, rec.data())) {
            version_damaged = true;
        }
        std::array<char, SYSERR_VERSION_TEXT_MAX> now{};
        const uint32_t n = VersionText(now.data());
        const bool same_version = version_at != 0 && !version_damaged && n == version_length - 6 &&
                                  std::memcmp(now.data(), &rec[6], n) == 0;
        if (!g_starts_counted) {
            // Not a start: the log is left as it is unless it already counts
            // this version (the records of this run then go to it).
            g_ram->formatted = same_version ? 1 : 0;
            if (same_version && RecordWaiting()) Flush();
        } else if (version_at == 0 || version_damaged) {
            SYSERR_FormatStore();
            // Reported once the new log exists, so that the report lands in it.
            if (version_damaged) {
                SYSERR_Report(SYSERR_ERR_LOG_VERSION_DAMAGED, SYSERR_HERE(), version_at, version_length);
            }
        } else {
            g_ram->formatted = 1;
            if (!same_version) {
                AppendVersion();
            } else {
                std::array<uint8_t, 2> counter{};
                PutBe16(counter.data(), static_cast<uint16_t>(GetBe16(&rec[4]) << 1));
                if (!WriteLog(version_at + 4, 2, counter.data())) FatalZero(SYSERR_CALLER());
            }
            if (RecordWaiting()) Flush();
        }
    }
    if (dropped_bytes != 0) SYSERR_Report(SYSERR_ERR_LOG_RING_DROPPED, SYSERR_HERE(), dropped, dropped_bytes);
    SYSERR_SetReportSink(&SYSERR_LogReportSink);
}

void SYSERR_FormatStore(void) {
    if (g_ram == nullptr) FatalZero(SYSERR_CALLER());
    {
        OS_SchedLock lock;
        if (g_ram->busy != 0) {
            // The running flush formats once its current job completes.
            g_format_pending = true;
            return;
        }
        g_ram->formatted = 0;
        g_ram->busy = 1;
    }
    RunFormat();
}

void SYSERR_LogText(const char* text) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    std::array<uint8_t, 4> head{SYSERR_TAG_TEXT, 4, 0, 0};
    Append(head.data(), head.size(), reinterpret_cast<const uint8_t*>(text), n);
}

void SYSERR_SetClockReference(uint32_t uptime_us_high, uint32_t uptime_us_low, uint32_t clock) {
    bool append = false;
    {
        OS_SchedLock lock;
        if (g_clock_set) return;
        g_clock_uptime = (static_cast<uint64_t>(uptime_us_high) << 32) | uptime_us_low;
        g_clock_value = clock;
        g_clock_set = true;
        append = g_reported;
    }
    if (append) AppendClock();
}

void SYSERR_LogAppendReport(const SYSERR_EarlyReport* report, const uint32_t* trace,
                            uint32_t trace_count) {
    bool clock_first = false;
    {
        OS_SchedLock lock;
        if (!g_reported) {
            g_reported = true;
            clock_first = g_clock_set;
        }
    }
    if (clock_first) AppendClock();
    std::array<uint8_t, SYSERR_ERROR_HEAD> head{};
    head[0] = SYSERR_TAG_ERROR;
    head[1] = SYSERR_ERROR_HEAD;
    PutBe32(&head[4], report->code);
    PutBe64(&head[8], report->time_us);
    PutBe32(&head[16], report->aux1);
    PutBe32(&head[20], report->aux2);
    std::array<uint8_t, 4 * (1 + SYSERR_BACKTRACE_MAX)> extra{};
    trace_count = std::min(trace_count, SYSERR_BACKTRACE_MAX);
    PutBe32(&extra[0], report->caller);
    for (uint32_t i = 0; i < trace_count; ++i) PutBe32(&extra[4 + 4 * i], trace[i]);
    Append(head.data(), head.size(), extra.data(), 4 + 4 * trace_count);
}

void SYSERR_LogReportSink(const SYSERR_EarlyReport* report) {
    SYSERR_LogAppendReport(report, nullptr, 0);
}

int32_t SYSERR_CountErrorRecords(void) {
    if (!HeaderValid()) return -1;
    int32_t count = 0;
    uint32_t position = 8;
    for (;;) {
        uint8_t tag = 0;
        uint32_t size = 0;
        if (Step(position, &tag, &size) != Walk::kRecord) return count;
        switch (tag) {
            case SYSERR_TAG_VERSION:
            case SYSERR_TAG_CLOCK: break;
            case SYSERR_TAG_TEXT:
            case SYSERR_TAG_LINE:
            case SYSERR_TAG_ERROR: ++count; break;
            case 3:
            case 5: return -3;
            default: return -2;
        }
        position = SkipSectorEnd(position + size);
    }
}

bool SYSERR_RenderLogJson(uint32_t* state, char* buffer, uint32_t size) {
    Writer w(buffer, size);
    uint32_t position = *state;
    if (position == 0) {
        if (!HeaderValid()) {
            w.Put("\"NOT FORMATTED\"\n");
            return !w.full();
        }
        w.Put("[");
        if (w.full()) return false;
        position = 8;
        *state = position;
    }
    bool any = false;
    for (;;) {
        uint8_t tag = 0;
        uint32_t length = 0;
        if (Step(position, &tag, &length) != Walk::kRecord) break;
        std::array<uint8_t, SYSERR_RECORD_MAX> rec{};
        if (tag > SYSERR_TAG_LAST_RECORD) {
            rec[0] = tag;
        } else {
            // Read in pieces of at most 56 bytes.
            bool read = true;
            for (uint32_t done = 0; done < length && read;) {
                const uint32_t n = std::min<uint32_t>(56, length - done);
                read = SYSERR_ReadLog(position + done, n, &rec[done]);
                done += n;
            }
            if (!read) break;  // a region that cannot be read ends the log as damage does
        }
        const uint32_t record_start = w.pos();
        RenderRecord(w, rec.data(), length);
        if (w.full()) {
            w.CutTo(record_start);
            *state = position;
            return false;
        }
        any = true;
        position = SkipSectorEnd(position + length);
        *state = position;
    }
    if (any) {
        // "},\n" ends the last object: its comma becomes the array's end.
        w.text()[w.pos() - 2] = ']';
        return true;
    }
    w.Put("]");
    return !w.full();
}

}  // extern "C"
