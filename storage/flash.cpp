// NOR flash driver.
//
// Command sequences run with interrupts masked. While a program or erase
// runs, its issuer polls the status register; a poll opens a short window for
// a pending, unmasked interrupt when the issuer ran with interrupts enabled,
// so a more urgent thread may run meanwhile: it suspends a running erase to
// read or program and resumes it afterwards, and it waits for a running
// program. The operations in progress are published through two pointers
// (program, erase) to the issuers' job records on their stacks.
//
// An erase takes hundreds of milliseconds. On the host the issuer of an
// erase also gives the processor away for a kernel tick at a time while the
// device is busy (the busy time is virtual time, which moves only when every
// thread waits), as long as no other thread is inside a command sequence or
// the erase is held suspended by one; other tasks then read and program
// through the suspension as above.
#include "storage/flash.h"
#include "storage/flash_status.h"

#include <array>
#include <cstring>

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

// The host platform's board set-up for the flash device (nothing to do on
// the target, where the device is always there).
extern "C" void PLAT_NorFlashBoardSetUp(void);

namespace {

constexpr std::array<FLASH_Region, FLASH_REGION_COUNT> kRegions = {{
    {0x000000, 13, 1, 0},   // factory identity block
    {0x002000, 13, 1, 0},   // tagged configuration block, stun record
    {0x004000, 13, 1, 0},
    {0x006000, 13, 1, 0},
    {0x008000, 13, 4, 0},   // persistent error log
    {0x010000, 16, 2, 0},   // board identity text
    {0x030000, 16, 3, 0},
    {0x060000, 16, 48, 0},  // flash file system
    {0x360000, 16, 5, 0},   // DSP program image
    {0x3B0000, 16, 5, 0},   // over-the-air programming work area
}};

constexpr uint32_t kAccessBit = 1u << 10;       // memory configuration 1
constexpr uint32_t kWriteEnableBit = 1u << 11;  // memory configuration 1
constexpr uint32_t kCacheFlush = 1u << 22;
constexpr uint32_t kCacheFlushPending = 1u << 14;

constexpr uint16_t kStatusErrorsErase =
    FLASH_STATUS_ERASE_ERROR | FLASH_STATUS_VOLTAGE_ERROR | FLASH_STATUS_LOCKED;
constexpr uint16_t kStatusErrorsProgram =
    FLASH_STATUS_PROGRAM_ERROR | FLASH_STATUS_VOLTAGE_ERROR | FLASH_STATUS_LOCKED;
constexpr uint16_t kStatusSuspended = FLASH_STATUS_ERASE_SUSPENDED | FLASH_STATUS_PROGRAM_SUSPENDED;

// Busy polls of an erase before its issuer gives the processor away (host).
constexpr unsigned kPollsBeforeWait = 32;

// ---- module state
uint64_t g_unique_id = 0;
uint32_t g_access_nesting = 0;
FLASH_ProgramJob* g_program_head = nullptr;
FLASH_ProgramJob* g_program_tail = nullptr;
FLASH_EraseJob* g_erase_head = nullptr;
FLASH_EraseJob* g_erase_tail = nullptr;
bool g_worker_scheduled = false;
// Operations in progress (shared only with interrupts masked).
FLASH_JobRecord* g_program_job = nullptr;
FLASH_JobRecord* g_erase_job = nullptr;
// The record of the last job that finished (kind, bank, status, address).
FLASH_JobRecord g_last_job{};
// Threads inside a command sequence that waits for the device.
uint32_t g_sequences = 0;

// Interrupts masked for the guard's life; old() is the caller's state
// (0 = interrupts were enabled).
class IrqMask {
public:
    IrqMask() : old_(HAL_DisableInterrupts()) {}
    ~IrqMask() { HAL_RestoreInterrupts(old_); }
    IrqMask(const IrqMask&) = delete;
    IrqMask& operator=(const IrqMask&) = delete;
    uint32_t old() const { return old_; }

private:
    uint32_t old_;
};

// Counts a thread inside a waiting command sequence (interrupts masked).
class Sequence {
public:
    Sequence() { ++g_sequences; }
    ~Sequence() { --g_sequences; }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
};

const FLASH_Region* Region(uint32_t region) {
    return region < FLASH_REGION_COUNT ? &kRegions[region] : nullptr;
}

bool RangeOk(uint32_t region, uint32_t sector, uint64_t offset, uint64_t length) {
    const FLASH_Region* r = Region(region);
    return r != nullptr && sector < r->sector_count &&
           offset + length <= (uint64_t{1} << r->sector_shift);
}

void SetWriteEnable() { HAL_Write32(leon2::kMemCfg1, HAL_Read32(leon2::kMemCfg1) | kWriteEnableBit); }
void ClearWriteEnable() {
    HAL_Write32(leon2::kMemCfg1, HAL_Read32(leon2::kMemCfg1) & ~kWriteEnableBit);
}

void FlushCache() {
    HAL_Write32(leon2::kCacheCtrl, HAL_Read32(leon2::kCacheCtrl) | kCacheFlush);
    while ((HAL_Read32(leon2::kCacheCtrl) & kCacheFlushPending) != 0) {
    }
}

void Command(uint32_t address, uint16_t value) {
    HAL_Write16(FLASH_BASE_ADDRESS + (address & ~1u), value);
}
uint16_t ReadWord(uint32_t address) { return HAL_Read16(FLASH_BASE_ADDRESS + (address & ~1u)); }

uint16_t SuspendBit(const FLASH_JobRecord* job) {
    return job->kind == FLASH_JOB_ERASE ? FLASH_STATUS_ERASE_SUSPENDED
                                        : FLASH_STATUS_PROGRAM_SUSPENDED;
}
bool JobDone(const FLASH_JobRecord* job) {
    return (job->last_status & FLASH_STATUS_READY) != 0 && (job->last_status & SuspendBit(job)) == 0;
}
bool JobSuspended(const FLASH_JobRecord* job) {
    return (job->last_status & FLASH_STATUS_READY) != 0 && (job->last_status & SuspendBit(job)) != 0;
}

// Copies bytes of the array (read-array mode) out through the bus.
void CopyOut(uint32_t address, uint8_t* dst, uint32_t length) {
    while (length > 0 && (address & 3) != 0) {
        *dst++ = HAL_Read8(FLASH_BASE_ADDRESS + address++);
        --length;
    }
    for (; length >= 4; length -= 4, address += 4, dst += 4) {
        const uint32_t w = HAL_Read32(FLASH_BASE_ADDRESS + address);
        dst[0] = static_cast<uint8_t>(w >> 24);
        dst[1] = static_cast<uint8_t>(w >> 16);
        dst[2] = static_cast<uint8_t>(w >> 8);
        dst[3] = static_cast<uint8_t>(w);
    }
    while (length-- > 0) *dst++ = HAL_Read8(FLASH_BASE_ADDRESS + address++);
}

void ResumeRam(FLASH_JobRecord* job) {
    SetWriteEnable();
    Command(job->address, FLASH_CMD_CLEAR_STATUS);
    Command(job->address, FLASH_CMD_READ_STATUS);
    Command(job->address, FLASH_CMD_RESUME);
    job->last_status = 0;
}

// The host's stand-in for the busy time of an erase: other threads run for a
// tick. Only when nothing else is half-way through a command sequence (it
// would find the device busy with this erase), or when one of them holds this
// erase suspended and must run to resume it.
bool MayGiveAway(const FLASH_JobRecord* job, uint32_t caller_state) {
    return caller_state == 0 && job->kind == FLASH_JOB_ERASE && cyg_scheduler_read_lock() == 0 &&
           (g_sequences <= 1 || JobSuspended(job));
}

// Polls the status register until the job is done. Whenever other threads
// may have run (an interrupt window or a tick given away), the record is
// looked at again before the next poll: one of them may have completed the
// job (a second sequence waits for it, a read finds it done when it tries to
// suspend it), and each leaves the device in read-array mode, where a poll
// would read array data as status (0xFFFF looks ready and suspended). So a
// completed job ends the wait, and any other is polled in status mode again.
void WaitJob(FLASH_JobRecord* job, uint32_t caller_state) {
    if (job == nullptr || JobDone(job)) return;
    if ((job->last_status & FLASH_STATUS_READY) != 0) ResumeRam(job);
    SetWriteEnable();
    Command(job->address, FLASH_CMD_READ_STATUS);
    unsigned busy_polls = 0;
    while (!JobDone(job)) {
        if (caller_state == 0) {
            bool others_ran = false;
            const uint32_t pending =
                HAL_Read32(leon2::kIrqPending) & HAL_Read32(leon2::kIrqMask) & 0xFFFEu;
            if (pending != 0) {
                HAL_RestoreInterrupts(caller_state);
                (void)HAL_DisableInterrupts();
                others_ran = true;
            }
            if (++busy_polls >= kPollsBeforeWait && MayGiveAway(job, caller_state)) {
                busy_polls = 0;
                // A suspension nobody is left to end (every other sequence
                // has finished) is ended here.
                if (JobSuspended(job) && g_sequences <= 1) ResumeRam(job);
                HAL_RestoreInterrupts(caller_state);
                cyg_thread_delay(1);
                (void)HAL_DisableInterrupts();
                others_ran = true;
            }
            if (others_ran) {
                if (JobDone(job)) break;
                SetWriteEnable();
                Command(job->address, FLASH_CMD_READ_STATUS);
            }
        }
        FlushCache();
        job->last_status = ReadWord(job->address);
    }
    SetWriteEnable();
    Command(job->address, FLASH_CMD_READ_ARRAY);
    FlushCache();
}

bool RunAndWait(uint8_t bank, uint8_t kind, uint32_t address, uint32_t caller_state) {
    FLASH_JobRecord job{kind, bank, 0, address};
    FLASH_JobRecord*& slot = kind == FLASH_JOB_ERASE ? g_erase_job : g_program_job;
    slot = &job;
    WaitJob(&job, caller_state);
    // Another sequence may have completed this job and published its own.
    if (slot == &job) slot = nullptr;
    g_last_job = job;
    SetWriteEnable();
    const uint16_t errors = kind == FLASH_JOB_ERASE ? kStatusErrorsErase : kStatusErrorsProgram;
    return (job.last_status & errors) == 0;
}

// Suspends a busy job; true when the device reports it suspended.
bool SuspendRam(FLASH_JobRecord* job) {
    IrqMask irq;
    if ((job->last_status & FLASH_STATUS_READY) != 0) return false;
    SetWriteEnable();
    Command(job->address, FLASH_CMD_SUSPEND);
    Command(job->address, FLASH_CMD_READ_STATUS);
    uint16_t s = 0;
    do {
        FlushCache();
        s = ReadWord(job->address);
    } while ((s & FLASH_STATUS_READY) == 0);
    job->last_status = s;
    Command(job->address, FLASH_CMD_READ_ARRAY);
    FlushCache();
    ClearWriteEnable();
    return (s & SuspendBit(job)) != 0;
}

// The job to suspend for an access to a bank: the program in progress, else
// the erase in progress.
FLASH_JobRecord* JobInProgress() { return g_program_job != nullptr ? g_program_job : g_erase_job; }

bool ProgramWord(uint8_t bank, uint32_t address, uint16_t value, uint32_t caller_state) {
    Command(address, FLASH_CMD_CLEAR_STATUS);
    Command(address, FLASH_CMD_PROGRAM);
    Command(address, value);
    Command(address, FLASH_CMD_READ_STATUS);
    return RunAndWait(bank, FLASH_JOB_PROGRAM, address, caller_state);
}

bool DataBit(const uint8_t* data, uint32_t n) { return ((data[n / 8] >> (n % 8)) & 1u) != 0; }

// Device word address and bit mask of marker bit n of data programmed at start.
void MarkerPlace(uint32_t start, uint32_t n, uint32_t* word, uint16_t* mask) {
    const uint32_t byte = start + n / 8;
    *word = byte & ~1u;
    *mask = static_cast<uint16_t>(1u << ((byte & 1) != 0 ? n % 8 : 8 + n % 8));
}

[[noreturn]] void Stop(uint32_t region, uint32_t sector, uint32_t caller) {
    SYSERR_Fatal(0, (region << 16) | (sector & 0xFFFF), caller);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- regions

const FLASH_Region* FLASH_GetRegion(uint32_t region) { return Region(region); }

uint32_t FLASH_GetRegionSectorCount(uint32_t region) {
    const FLASH_Region* r = Region(region);
    return r != nullptr ? r->sector_count : 0;
}

uint32_t FLASH_GetRegionSectorShift(uint32_t region) {
    const FLASH_Region* r = Region(region);
    return r != nullptr ? r->sector_shift : 0;
}

uint32_t FLASH_SectorAddress(uint32_t region, uint32_t sector, uint32_t offset) {
    const FLASH_Region* r = Region(region);
    if (r == nullptr || sector >= r->sector_count || offset >= (1u << r->sector_shift)) return 0;
    return r->device_offset + (sector << r->sector_shift) + offset;
}

bool FLASH_AddressToSector(uint32_t region, const uint32_t* address, uint32_t* sector,
                           uint32_t* offset) {
    *sector = 0;
    *offset = 0;
    const FLASH_Region* r = Region(region);
    if (r == nullptr) return false;
    const uint32_t end = r->device_offset + (uint32_t{r->sector_count} << r->sector_shift);
    if (*address < r->device_offset || *address > end) return false;
    const uint32_t rel = *address - r->device_offset;
    *sector = rel >> r->sector_shift;
    *offset = rel & ((1u << r->sector_shift) - 1);
    return true;
}

// ---------------------------------------------------------------- access

void FLASH_AccessBegin(void) {
    IrqMask irq;
    if (g_access_nesting++ == 0) {
        HAL_Write32(leon2::kMemCfg1, HAL_Read32(leon2::kMemCfg1) & ~kAccessBit);
    }
}

void FLASH_AccessEnd(void) {
    IrqMask irq;
    if (g_access_nesting > 0 && --g_access_nesting == 0) {
        HAL_Write32(leon2::kMemCfg1, HAL_Read32(leon2::kMemCfg1) | kAccessBit);
    }
}

uint64_t FLASH_GetDeviceUniqueId(void) { return g_unique_id; }

uint64_t FLASH_GetPendingStatus(void) {
    return static_cast<uint64_t>(g_last_job.kind) << 56 | static_cast<uint64_t>(g_last_job.bank) << 48 |
           static_cast<uint64_t>(g_last_job.last_status) << 32 | g_last_job.address;
}

bool FLASH_ReadRegion(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                      void* dst) {
    if (!RangeOk(region, sector, offset, length)) return false;
    const uint32_t address = FLASH_SectorAddress(region, sector, 0) + offset;
    // The whole read runs masked: the suspended job's issuer must not poll
    // the device while it is in read-array mode.
    IrqMask irq;
    FLASH_JobRecord* job = JobInProgress();
    const bool suspended = job != nullptr && job->bank == kRegions[region].bank && SuspendRam(job);
    FLASH_AccessBegin();
    CopyOut(address, static_cast<uint8_t*>(dst), length);
    FLASH_AccessEnd();
    if (suspended) {
        ResumeRam(job);
        ClearWriteEnable();
    }
    return true;
}

bool FLASH_ReadRegionOrStop(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                            void* dst) {
    if (!FLASH_ReadRegion(region, sector, offset, length, dst)) Stop(region, sector, SYSERR_CALLER());
    return true;
}

bool FLASH_WriteRegion(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                       const void* data) {
    return FLASH_ProgramRam(region, sector, offset, length, 0, 0, data);
}

bool FLASH_EraseSectorRam(uint32_t region, uint32_t sector) {
    if (!RangeOk(region, sector, 0, 0)) return false;
    const uint8_t bank = kRegions[region].bank;
    const uint32_t address = FLASH_SectorAddress(region, sector, 0);
    IrqMask irq;
    Sequence seq;
    FLASH_AccessBegin();
    WaitJob(g_program_job, irq.old());
    g_program_job = nullptr;
    WaitJob(g_erase_job, irq.old());
    g_erase_job = nullptr;

    SetWriteEnable();
    Command(address, FLASH_CMD_LOCK_SETUP);
    Command(address, FLASH_CMD_UNLOCK_CONFIRM);
    Command(address, FLASH_CMD_CLEAR_STATUS);
    Command(address, FLASH_CMD_ERASE);
    Command(address, FLASH_CMD_CONFIRM);
    const bool ok = RunAndWait(bank, FLASH_JOB_ERASE, address, irq.old());

    Command(address, FLASH_CMD_LOCK_SETUP);
    Command(address, FLASH_CMD_LOCK_CONFIRM);
    Command(address, FLASH_CMD_READ_ARRAY);
    FlushCache();
    ClearWriteEnable();
    FLASH_AccessEnd();
    return ok;
}

// Programs length bytes as 16-bit words at even device addresses; an odd
// start or end keeps the flash's neighbouring byte. With two different marker
// bits (bit n = bit n % 8 of data byte n / 8, both 0 in the data) the word
// holding the first marker is programmed first with only that bit cleared,
// the data follow with the second marker bit held at 1, and that bit is
// cleared last: a reader can tell a write that started (first marker 0) from
// one that completed (second marker 0). Every word must succeed; the first
// failure ends the write with false.
bool FLASH_ProgramRam(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                      uint32_t first_marker, uint32_t second_marker, const void* data) {
    if (!RangeOk(region, sector, offset, length)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool markers = first_marker != second_marker;
    if (markers) {
        const uint64_t bits = uint64_t{length} * 8;
        if (first_marker >= bits || second_marker >= bits) return false;
        if (DataBit(bytes, first_marker) || DataBit(bytes, second_marker)) return false;
    }
    if (length == 0) return true;

    const uint8_t bank = kRegions[region].bank;
    const uint32_t start = FLASH_SectorAddress(region, sector, 0) + offset;
    const uint32_t end = start + length;
    const uint32_t first_word = start & ~1u;
    const uint32_t last_word = (end - 1) & ~1u;

    IrqMask irq;
    Sequence seq;
    FLASH_AccessBegin();
    WaitJob(g_program_job, irq.old());
    g_program_job = nullptr;
    FLASH_JobRecord* erase = g_erase_job;
    const bool erase_suspended = erase != nullptr && SuspendRam(erase);

    // Current contents needed for the partial end words and the first marker.
    SetWriteEnable();
    Command(first_word, FLASH_CMD_READ_ARRAY);
    FlushCache();
    const uint16_t head = ReadWord(first_word);
    const uint16_t tail = ReadWord(last_word);
    uint32_t m1_word = 0, m2_word = 0;
    uint16_t m1_mask = 0, m2_mask = 0, m1_current = 0;
    if (markers) {
        MarkerPlace(start, first_marker, &m1_word, &m1_mask);
        MarkerPlace(start, second_marker, &m2_word, &m2_mask);
        m1_current = ReadWord(m1_word);
    }
    auto data_word = [&](uint32_t w) -> uint16_t {
        const uint8_t hi = w >= start ? bytes[w - start] : static_cast<uint8_t>(head >> 8);
        const uint8_t lo = w + 1 < end ? bytes[w + 1 - start] : static_cast<uint8_t>(tail);
        return static_cast<uint16_t>((hi << 8) | lo);
    };

    Command(first_word, FLASH_CMD_LOCK_SETUP);
    Command(first_word, FLASH_CMD_UNLOCK_CONFIRM);
    bool ok = true;
    if (markers) ok = ProgramWord(bank, m1_word, static_cast<uint16_t>(m1_current & ~m1_mask), irq.old());
    uint16_t kept = 0;
    for (uint32_t w = first_word; ok && w <= last_word; w += 2) {
        uint16_t v = data_word(w);
        if (markers && w == m2_word) {
            kept = v;
            v = static_cast<uint16_t>(v | m2_mask);
        }
        ok = ProgramWord(bank, w, v, irq.old());
    }
    if (markers && ok) ok = ProgramWord(bank, m2_word, kept, irq.old());

    Command(last_word, FLASH_CMD_LOCK_SETUP);
    Command(last_word, FLASH_CMD_LOCK_CONFIRM);
    Command(last_word, FLASH_CMD_READ_ARRAY);
    FlushCache();
    ClearWriteEnable();
    if (erase_suspended) {
        ResumeRam(erase);
        ClearWriteEnable();
    }
    FLASH_AccessEnd();
    return ok;
}

// ---------------------------------------------------------------- jobs

void FLASH_ScheduleWorker(void) { OS_PostCall(OS_TASK_DATABASE, &FLASH_JobWorker); }

void FLASH_QueueProgram(FLASH_ProgramJob* job) {
    if (!RangeOk(job->region, job->sector, job->offset, job->length)) {
        Stop(job->region, job->sector, SYSERR_CALLER());
    }
    job->next = nullptr;
    bool was_scheduled = false;
    {
        OS_SchedLock lock;
        was_scheduled = g_worker_scheduled;
        g_worker_scheduled = true;
        if (g_program_tail != nullptr) {
            g_program_tail->next = job;
        } else {
            g_program_head = job;
        }
        g_program_tail = job;
    }
    if (!was_scheduled) FLASH_ScheduleWorker();
}

void FLASH_QueueErase(FLASH_EraseJob* job) {
    if (!RangeOk(job->region, job->sector, 0, 0)) Stop(job->region, job->sector, SYSERR_CALLER());
    job->next = nullptr;
    bool was_scheduled = false;
    {
        OS_SchedLock lock;
        was_scheduled = g_worker_scheduled;
        g_worker_scheduled = true;
        if (g_erase_tail != nullptr) {
            g_erase_tail->next = job;
        } else {
            g_erase_head = job;
        }
        g_erase_tail = job;
    }
    if (!was_scheduled) FLASH_ScheduleWorker();
}

// One job per call, programs before erases; the worker posts itself again so
// that other messages of the "DATABASE task" run between jobs.
void FLASH_JobWorker(void* /*unused*/) {
    FLASH_ProgramJob* program = nullptr;
    FLASH_EraseJob* erase = nullptr;
    {
        OS_SchedLock lock;
        g_worker_scheduled = g_program_head != nullptr || g_erase_head != nullptr;
        if (!g_worker_scheduled) return;
        program = g_program_head;
        erase = g_erase_head;
    }
    if (program != nullptr) {
        if (!FLASH_ProgramRam(program->region, program->sector, program->offset, program->length,
                              program->first_marker, program->second_marker, program->data.get())) {
            Stop(program->region, program->sector, SYSERR_HERE());
        }
        {
            OS_SchedLock lock;
            g_program_head = program->next.get();
            if (g_program_head == nullptr) g_program_tail = nullptr;
        }
        program->next = nullptr;
        if (program->done) program->done.get()(program);
    } else {
        if (!FLASH_EraseSectorRam(erase->region, erase->sector)) {
            Stop(erase->region, erase->sector, SYSERR_HERE());
        }
        {
            OS_SchedLock lock;
            g_erase_head = erase->next.get();
            if (g_erase_head == nullptr) g_erase_tail = nullptr;
        }
        erase->next = nullptr;
        if (erase->done) erase->done.get()(erase);
    }
    FLASH_ScheduleWorker();
}

// ---------------------------------------------------------------- start-up

void FLASH_Init(void) {
    if (g_worker_scheduled || g_program_head != nullptr || g_erase_head != nullptr) {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
    g_program_tail = nullptr;
    g_erase_tail = nullptr;
    FLASH_InitRam();
}

// Brings the device back to read-array mode after any start: an operation
// still running from before the restart is waited for, and one left
// suspended is resumed and completed (a suspended operation shows ready with
// its suspend bit set). Then reads the factory unique id.
void FLASH_InitRam(void) {
    PLAT_NorFlashBoardSetUp();
    g_program_job = nullptr;
    g_erase_job = nullptr;
    {
        IrqMask irq;
        SetWriteEnable();
        OS_KickWatchdog();
        for (uint32_t r = 0; r < FLASH_REGION_COUNT; ++r) {
            for (uint32_t s = 0; s < kRegions[r].sector_count; ++s) {
                const uint32_t address = FLASH_SectorAddress(r, s, 0);
                Command(address, FLASH_CMD_CLEAR_STATUS);
                Command(address, FLASH_CMD_READ_STATUS);
                FlushCache();
                uint16_t status = ReadWord(address);
                while ((status & FLASH_STATUS_READY) == 0 || (status & kStatusSuspended) != 0) {
                    if ((status & kStatusSuspended) != 0) Command(address, FLASH_CMD_RESUME);
                    FlushCache();
                    status = ReadWord(address);
                }
                Command(address, FLASH_CMD_READ_ARRAY);
                FlushCache();
            }
        }
        Command(0, FLASH_CMD_READ_ID);
        uint64_t id = 0;
        for (uint32_t a = FLASH_ID_UNIQUE_ID; a < FLASH_ID_UNIQUE_ID + 8; a += 2) {
            id = (id << 16) | ReadWord(a);
        }
        g_unique_id = id;
        Command(0, FLASH_CMD_READ_ARRAY);
        FlushCache();
        ClearWriteEnable();
    }
    HAL_Write32(leon2::kMemCfg1, HAL_Read32(leon2::kMemCfg1) | kAccessBit);
    g_access_nesting = 0;
}

void FLASH_WaitIdleRam(void) {
    IrqMask irq;
    Sequence seq;
    WaitJob(g_program_job, irq.old());
    g_program_job = nullptr;
    WaitJob(g_erase_job, irq.old());
    g_erase_job = nullptr;
}

// ---------------------------------------------------------------- protection register

void FLASH_ReadIdSpaceRam(uint32_t address, uint32_t count, void* dst) {
    auto* out = static_cast<uint8_t*>(dst);
    IrqMask irq;
    FLASH_JobRecord* job = JobInProgress();
    const bool suspended = job != nullptr && job->bank == 0 && SuspendRam(job);
    SetWriteEnable();
    Command(0, FLASH_CMD_READ_ID);
    FlushCache();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = address + i;
        const uint16_t w = ReadWord(a);
        out[i] = static_cast<uint8_t>((a & 1) != 0 ? w : w >> 8);
    }
    Command(0, FLASH_CMD_READ_ARRAY);
    FlushCache();
    ClearWriteEnable();
    if (suspended) {
        ResumeRam(job);
        ClearWriteEnable();
    }
}

bool FLASH_ProgramProtectionRam(uint32_t address, uint32_t byte_count, const void* src) {
    const auto* in = static_cast<const uint8_t*>(src);
    IrqMask irq;
    Sequence seq;
    FLASH_AccessBegin();
    WaitJob(g_program_job, irq.old());
    WaitJob(g_erase_job, irq.old());
    g_program_job = nullptr;
    g_erase_job = nullptr;
    SetWriteEnable();
    bool ok = true;
    for (uint32_t i = 0; ok && i + 1 < byte_count; i += 2) {
        const uint32_t a = address + i;
        const auto word = static_cast<uint16_t>((in[i] << 8) | in[i + 1]);
        Command(a, FLASH_CMD_CLEAR_STATUS);
        Command(a, FLASH_CMD_OTP_PROGRAM);
        Command(a, word);
        ok = RunAndWait(0, FLASH_JOB_PROGRAM, a, irq.old());
    }
    Command(0, FLASH_CMD_READ_ARRAY);
    FlushCache();
    ClearWriteEnable();
    FLASH_AccessEnd();
    return ok;
}

bool FLASH_OtpWrite(uint32_t offset, uint32_t count, const void* src) {
    if (uint64_t{offset} + count > FLASH_OTP_USER_BYTES) return false;
    // Whole words only: an odd offset would program the neighbouring byte's
    // word and an odd count would leave a byte unwritten.
    if ((offset & 1) != 0 || (count & 1) != 0) return false;
    return FLASH_ProgramProtectionRam(FLASH_ID_OTP_USER + offset, count, src);
}

bool FLASH_OtpRead(uint32_t offset, uint32_t count, void* dst) {
    if (uint64_t{offset} + count > FLASH_OTP_USER_BYTES) return false;
    FLASH_ReadIdSpaceRam(FLASH_ID_OTP_USER + offset, count, dst);
    return true;
}

bool FLASH_OtpLock(void) {
    const uint8_t lock[2] = {static_cast<uint8_t>(FLASH_OTP_LOCK_VALUE >> 8),
                             static_cast<uint8_t>(FLASH_OTP_LOCK_VALUE)};
    return FLASH_ProgramProtectionRam(FLASH_ID_LOCK_WORD, 2, lock);
}

bool FLASH_OtpIsLocked(uint32_t offset, uint32_t count) {
    if (uint64_t{offset} + count > FLASH_OTP_USER_BYTES) return false;
    uint8_t w[2] = {0, 0};
    FLASH_ReadIdSpaceRam(FLASH_ID_LOCK_WORD, 2, w);
    return (w[1] & 0x02) == 0;
}

void FLASH_ResetForTest(void) {
    g_unique_id = 0;
    g_access_nesting = 0;
    g_program_head = g_program_tail = nullptr;
    g_erase_head = g_erase_tail = nullptr;
    g_worker_scheduled = false;
    g_program_job = g_erase_job = nullptr;
    g_last_job = FLASH_JobRecord{};
    g_sequences = 0;
}

}  // extern "C"
