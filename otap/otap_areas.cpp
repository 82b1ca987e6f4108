// Over-the-air programming: flash areas, bank markers, copy and erase jobs
// (see the header).
#include "otap/otap_areas.h"

#include <cstring>

#include "drivers/board_ctrl.h"
#include "otap/otap_jobs.h"
#include "otap/otap_state.h"
#include "pers/pers_requests.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_image_areas.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kNorSectorBytes = 0x10000;
constexpr uint32_t kNorSectorShift = 16;
// The NOR calls take a sector and an offset inside it, so the marker's byte offset is split in
// two: an offset of 0x2FFFC, for example, would become sector 2 and 0xFFFC within it.
constexpr uint32_t kPFlashMarkerSector = OTAP_PFLASH_MARKER_OFFSET >> kNorSectorShift;
constexpr uint32_t kPFlashMarkerInSector = OTAP_PFLASH_MARKER_OFFSET & 0xFFFF;

// The S-Flash choice: -1 until computed, then 0 (area 1) or 1 (area 2).
int g_activeStore = -1;

// Callers index tables by kind or switch on it straight after this check, so an out-of-range kind
// has to stop here.
void CheckKind(uint32_t kind) {
    if (kind >= OTAP_AREA_KINDS) SYSERR_Fatal(0, kind, SYSERR_HERE());
}
void CheckMarker(uint32_t marker) {
    if (marker > OTAP_MARKER_SFLASH) SYSERR_Fatal(0, marker, SYSERR_HERE());
}

// Store area i (1 or 2): its byte address and its marker word's.
uint32_t StoreAreaBase(uint32_t area) { return SYSERR_GetStoreBase() + (area - 1) * OTAP_STORE_AREA_BYTES; }
// The marker takes the first two of the area's last four bytes, so its reads and programs end two
// bytes short of the area's end and can go to the driver without SerialBelowLast.
uint32_t StoreMarkerAddress(uint32_t area) { return StoreAreaBase(area) + OTAP_STORE_AREA_BYTES - 4; }

// A serial-flash range the device holds.
bool SerialRangeOk(uint32_t address, uint32_t length) {
    // The sum is formed in 64 bits because a 32-bit one could wrap: address 0xFFFFFFFF with length
    // 2 would come out as 1 and pass.
    return uint64_t{address} + length <= SF_GetSize();
}

// The driver refuses (stops on) any range that reaches the device's last
// byte, which the upper copy of area 1 ends on. Nothing can program that
// byte, so it stays erased: it reads 0xFF, and a program of 0xFF there
// succeeds while any other value is refused.
uint32_t SerialBelowLast(uint32_t address, uint32_t length) {
    // Callers must have dealt with length 0 first; at the very end of the device, 0 - 1 would wrap
    // to a huge length.
    return uint64_t{address} + length == SF_GetSize() ? length - 1 : length;
}

bool SerialRead(uint32_t address, void* buffer, uint32_t length) {
    if (!SerialRangeOk(address, length)) return false;
    if (length == 0) return true;
    // A one-byte read of the device's last byte gives n = 0: the driver is not called and the
    // caller just gets 0xFF.
    const uint32_t n = SerialBelowLast(address, length);
    if (n != 0) FLASH_SerialFlashRead(address, buffer, n);
    if (n != length) static_cast<uint8_t*>(buffer)[n] = 0xFF;
    return true;
}

bool SerialProgram(uint32_t address, const void* buffer, uint32_t length) {
    if (!SerialRangeOk(address, length)) return false;
    if (length == 0) return true;
    const uint32_t n = SerialBelowLast(address, length);
    // Checked before anything is programmed, so a refused call leaves the flash as it was.
    if (n != length && static_cast<const uint8_t*>(buffer)[n] != 0xFF) return false;
    if (n != 0) FLASH_SerialFlashProgram(address, buffer, n);
    return true;
}

uint16_t ReadStoreMarker(uint32_t area) {
    // Preset to the erased pattern: a marker outside the device reads as 0xFFFF, which
    // OTAP_MarkerState turns into state 0.
    uint8_t b[2] = {0xFF, 0xFF};
    const uint32_t a = StoreMarkerAddress(area);
    if (SerialRangeOk(a, 2)) FLASH_SerialFlashRead(a, b, 2);
    return be::Get16(b);
}

uint16_t ReadNorMarker(uint32_t region) {
    uint8_t b[2] = {0xFF, 0xFF};
    if (!FLASH_ReadRegion(region, kPFlashMarkerSector, kPFlashMarkerInSector, 2, b)) return 0xFFFF;
    return be::Get16(b);
}

// The serial-flash store area (1 or 2) that holds copy c of kind 0.
uint32_t StoreAreaOfCopy(uint32_t copy) {
    const uint32_t current = OTAP_ActiveStoreArea() + 1;
    // The areas are numbered 1 and 2, so 3 - current names the other one.
    return copy == 0 ? current : 3 - current;
}

uint8_t CopyState(uint32_t marker, uint32_t copy) { return OTAP_MarkerState(OTAP_ReadMarker(marker, copy)); }

// Byte access of kind 2: split at 64 KiB sector boundaries.
bool NorAccess(bool program, uint32_t region, uint32_t offset, uint8_t* buffer, uint32_t length) {
    // Each pass handles what fits in the current sector: offset 0xFFF0 with length 0x20 becomes
    // 0x10 bytes at the end of sector 0 and 0x10 at the start of sector 1. A failure in a later
    // pass leaves the earlier pieces programmed.
    while (length != 0) {
        const uint32_t sector = offset >> kNorSectorShift;
        const uint32_t in = offset & (kNorSectorBytes - 1);
        const uint32_t n = length < kNorSectorBytes - in ? length : kNorSectorBytes - in;
        const bool ok = program ? FLASH_ProgramRaw(region, sector, in, n, buffer)
                                : FLASH_ReadRegion(region, sector, in, n, buffer);
        if (!ok) return false;
        offset += n;
        buffer += n;
        length -= n;
    }
    return true;
}

bool RangeOk(uint32_t kind, uint32_t offset, uint32_t length) {
    const uint32_t size = OTAP_AreaSize(kind);
    // Compared by subtraction so that a large offset plus length cannot wrap. An offset equal to
    // the size passes with length 0 alone.
    return offset <= size && length <= size - offset;
}

// ---- call-messages to the "FS_CLIENT task"

void PostFsClient(OS_CallFunction* fn, const void* payload, uint32_t size) {
    // A call without a payload goes as a plain call (a call-message of size
    // 0 is reported).
    if (size == 0) {
        OS_PostCall(OS_TASK_FS_CLIENT, fn);
        return;
    }
    // The payload is copied into the message before it is sent, so callers may pass the address of
    // a local variable, as EraseUnit does with its status.
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, fn, size);
    if (size != 0) std::memcpy(p, payload, size);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// ---- copy job

struct CopyJob {
    // False outside a job. The steps and callbacks test it first, so one that arrives after
    // CopyEnd finds nothing to do.
    bool running;
    uint32_t kind;
    OTAP_JobCompletion* completion;
    uint32_t offset;
    // Lives in the job and not on CopyStep's stack because the write's result comes through
    // CopyStateWritten, after the step has handed the buffer over.
    uint8_t record[4];  // the saved offset, big-endian
    OTAP_StateFile* state;
};
CopyJob g_copy{};

void CopyEnd(bool ok) {
    if (g_copy.state != nullptr) OTAP_StateFileClose(&g_copy.state);
    // The completion is saved and the job cleared before the call, so the completion may itself
    // start a new copy without meeting the "already running" stop in OTAP_CopyJobResume.
    OTAP_JobCompletion* completion = g_copy.completion;
    g_copy = CopyJob{};
    if (completion != nullptr) completion(ok);
}

void CopyStep(void*);
void CopyStateWritten(bool ok) {
    if (!g_copy.running) return;
    if (!ok) {
        SYSERR_Report(OTAP_ERR_COPY_STATE_WRITE, SYSERR_HERE(), g_copy.offset, 0);
        CopyEnd(false);
        return;
    }
    // The next piece is posted and not called directly: the stack does not grow with the number of
    // pieces, and the task can serve other messages between them.
    PostFsClient(&CopyStep, nullptr, 0);
}

// Copies one piece, then saves the new offset; CopyStateWritten posts the next step once that
// write succeeds. The offset is saved after the piece, so a restart in between repeats that piece
// and never skips one.
void CopyStep(void*) {
    if (!g_copy.running) return;
    if (g_copy.state == nullptr) SYSERR_Report(OTAP_ERR_COPY_NO_STATE, SYSERR_HERE(), g_copy.offset, 0);
    const uint32_t size = OTAP_AreaSize(g_copy.kind);
    const uint32_t left = size - g_copy.offset;
    // A resumed offset equal to the area size gives n = 0; the zero-length copy succeeds and the
    // job ends as complete.
    const uint32_t n = left < OTAP_COPY_STEP_BYTES ? left : OTAP_COPY_STEP_BYTES;
    if (!OTAP_FlashCopy(g_copy.kind, g_copy.offset, n)) {
        CopyEnd(false);
        return;
    }
    g_copy.offset += n;
    if (g_copy.offset >= size) {
        CopyEnd(true);
        return;
    }
    be::Put32(g_copy.record, g_copy.offset);
    // Progress cannot be saved without a state file, so this takes the same path as a failed write
    // and ends the job.
    if (g_copy.state == nullptr) {
        CopyStateWritten(false);
        return;
    }
    OTAP_StateFileWrite(g_copy.state, g_copy.record, sizeof g_copy.record);
}

// ---- erase job

constexpr uint32_t kModeNor = 0;
constexpr uint32_t kModeSerial = 1;

// Erase of the copies that are not in use, one unit at a time: EraseStep sends a unit to the
// "DATABASE task", EraseUnit erases it, EraseUnitDone saves the progress back in the "FS_CLIENT
// task", and EraseStateWritten posts the next step.
struct EraseJob {
    bool running;
    uint32_t marker;
    OTAP_JobCompletion* completion;
    uint32_t mode;
    // A sector index in mode kModeNor, a byte address in mode kModeSerial.
    uint32_t position;
    // Used by the serial mode alone, as the first address past the range; the NOR mode takes its
    // limit from the region's sector count.
    uint32_t end;
    uint8_t record[12];  // mode, position, end, big-endian
    OTAP_StateFile* state;
};
EraseJob g_erase{};

void EraseEnd(bool ok) {
    if (g_erase.state != nullptr) OTAP_StateFileClose(&g_erase.state);
    // As in CopyEnd, the job is cleared before the completion runs so that the completion can
    // start another erase.
    OTAP_JobCompletion* completion = g_erase.completion;
    g_erase = EraseJob{};
    if (completion != nullptr) completion(ok);
}

void EncodeErase() {
    be::Put32(g_erase.record, g_erase.mode);
    be::Put32(g_erase.record + 4, g_erase.position);
    be::Put32(g_erase.record + 8, g_erase.end);
}

void EraseStep(void*);

void EraseStateWritten(bool ok) {
    if (!g_erase.running) return;
    if (!ok) {
        SYSERR_Report(OTAP_ERR_ERASE_STATE_WRITE, SYSERR_HERE(), g_erase.position, 0);
        EraseEnd(false);
        return;
    }
    PostFsClient(&EraseStep, nullptr, 0);
}

// The unit's status, back in the "FS_CLIENT task".
void EraseUnitDone(void* payload) {
    const uint8_t status = *static_cast<const uint8_t*>(payload);
    if (!g_erase.running) return;
    if (status == 0) {
        EraseEnd(false);
        return;
    }
    // Advanced only after the unit reported success, so a restart before the save erases the same
    // unit again.
    g_erase.position += g_erase.mode == kModeNor ? 1 : SF_SECTOR_BYTES;
    EncodeErase();
    if (g_erase.state == nullptr) {
        EraseStateWritten(false);
        return;
    }
    OTAP_StateFileWrite(g_erase.state, g_erase.record, sizeof g_erase.record);
}

// One unit, in the "DATABASE task": payload {u32 mode, u32 position}.
void EraseUnit(void* payload) {
    // Works from the copied payload alone and leaves g_erase untouched, since it runs in another
    // task than the rest of the job; the result travels back as a message.
    uint32_t unit[2];
    std::memcpy(unit, payload, sizeof unit);
    uint8_t status = 0;
    if (unit[0] == kModeNor) {
        status = FLASH_EraseSectorRam(OTAP_AREA2_REGIONS[1], unit[1]) ? 1 : 0;
    } else if (unit[1] < SF_GetSize()) {
        FLASH_SerialFlashErase(unit[1]);
        status = 1;
    }
    PostFsClient(&EraseUnitDone, &status, sizeof status);
}

void EraseStep(void*) {
    if (!g_erase.running) return;
    // Sends one unit while some remain. After that, a P-Flash job goes from its NOR phase to its
    // serial phase, and the last phase of either job ends with the marker.
    const bool more = g_erase.mode == kModeNor ? g_erase.position < FLASH_GetRegionSectorCount(OTAP_AREA2_REGIONS[1])
                                               : g_erase.position < g_erase.end;
    if (more) {
        const uint32_t unit[2] = {g_erase.mode, g_erase.position};
        void* p = OS_AllocCallMsg(OS_TASK_DATABASE, &EraseUnit, sizeof unit);
        std::memcpy(p, unit, sizeof unit);
        OS_SendCallMsg(OS_TASK_DATABASE);
        return;
    }
    if (g_erase.marker == OTAP_MARKER_PFLASH && g_erase.mode == kModeNor) {
        // Region 9 is blank: now the other copy of the firmware image.
        g_erase.mode = kModeSerial;
        // The phase change is not saved by itself. A restart before the first serial unit is
        // recorded finds the NOR mode with its position at the sector count, and arrives here
        // again.
        g_erase.position = OTAP_AreaBase(1, 1);
        g_erase.end = g_erase.position + OTAP_AREA1_SIZE;
        PostFsClient(&EraseStep, nullptr, 0);
        return;
    }
    // Marked last, so the marker never announces an erase that stopped halfway. Clearing bit 0 of
    // a blank word gives 0xFFFE, which is state 1.
    const bool ok = OTAP_AdvanceMarker(g_erase.marker, 1, 0x0001) != 0;
    EraseEnd(ok);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- areas

uint32_t OTAP_AreaSize(uint32_t kind) {
    CheckKind(kind);
    static constexpr uint32_t kSizes[OTAP_AREA_KINDS] = {OTAP_AREA0_SIZE, OTAP_AREA1_SIZE, OTAP_AREA2_SIZE};
    return kSizes[kind];
}

// Copy 0 is the one in use and any other value means its counterpart, so the same call gives a
// different address once the banks have changed places.
uint32_t OTAP_AreaBase(uint32_t kind, uint32_t copy) {
    CheckKind(kind);
    const uint32_t c = copy != 0 ? 1 : 0;
    switch (kind) {
    case 0: return StoreAreaBase(StoreAreaOfCopy(c));
    // The bank bit picks the base in use and c flips it: with bit 1, copy 0 is base 1 and copy 1
    // is base 0.
    case 1: return OTAP_AREA1_BASES[OTAP_ImageBankBit() ^ c];
    // Kind 2 is addressed by region number and offset, so it has no base to add.
    default: return 0;
    }
}

uint32_t OTAP_AreaIsSerial(uint32_t kind) {
    CheckKind(kind);
    return kind != 2 ? 1 : 0;
}

uint32_t OTAP_AreaAddress(uint32_t kind) {
    CheckKind(kind);
    switch (kind) {
    case 0: return 0;
    // The first base whichever bank is in use, unlike OTAP_AreaBase.
    case 1: return OTAP_AREA1_BASES[0];
    default: {
        const FLASH_Region* r = FLASH_GetRegion(OTAP_AREA2_REGIONS[0]);
        return r != nullptr ? r->device_offset : 0;
    }
    }
}

// Stops 256 bytes short of the area's end, which keeps the marker word in the last four bytes out
// of reach.
uint32_t OTAP_StoreAreaLimit(uint32_t flag) { return flag != 0 ? 0 : OTAP_STORE_AREA_BYTES - 256; }

uint32_t OTAP_ImageBankBit(void) { return BOARD_ReadBit15(); }

// Picks the store area in use from both markers and keeps the answer until a restart. Later marker
// changes therefore do not swap copy 0 and copy 1 under a running job; a switch or revert shows at
// the next start.
uint32_t OTAP_ActiveStoreArea(void) {
    if (g_activeStore >= 0) return static_cast<uint32_t>(g_activeStore);
    const uint8_t s1 = OTAP_MarkerState(ReadStoreMarker(1));
    const uint8_t s2 = OTAP_MarkerState(ReadStoreMarker(2));
    // An area in state 2 is passed over while either P-Flash region is still marked load-ready.
    const bool pflashReady = OTAP_MarkerState(ReadNorMarker(OTAP_AREA2_REGIONS[0])) == OTAP_MARKER_LOAD_READY ||
                             OTAP_MarkerState(ReadNorMarker(OTAP_AREA2_REGIONS[1])) == OTAP_MARKER_LOAD_READY;
    int area = -1;
    if (s1 == 3) {
        area = 0;
    } else if (s2 == 3) {
        area = 1;
    } else if (s1 == 2 && !pflashReady) {
        area = 0;
    } else if (s2 == 2 && !pflashReady) {
        area = 1;
    } else {
        // The lowest state wins, and area 1 wins a tie. After transition 1 the pair stands at 7
        // and 8, so the area with 7 is chosen. Transition 2 moves that one to 9, which is not
        // looked at, and the next start takes the area with 8.
        for (uint8_t n = 4; n <= 8 && area < 0; ++n) {
            if (s1 == n) area = 0;
            else if (s2 == n) area = 1;
        }
    }
    // With no usable marker, as on blank flash, area 1 is taken.
    g_activeStore = area < 0 ? 0 : area;
    return static_cast<uint32_t>(g_activeStore);
}

// ---------------------------------------------------------------- byte access

bool OTAP_FlashRead(uint32_t copy, uint32_t kind, uint32_t offset, void* buffer, uint32_t length) {
    if (!RangeOk(kind, offset, length)) return false;
    if (kind == 2) {
        return NorAccess(false, OTAP_AREA2_REGIONS[copy != 0 ? 1 : 0], offset, static_cast<uint8_t*>(buffer),
                         length);
    }
    return SerialRead(OTAP_AreaBase(kind, copy) + offset, buffer, length);
}

bool OTAP_FlashWrite(uint32_t kind, uint32_t offset, const void* buffer, uint32_t length) {
    if (!RangeOk(kind, offset, length)) return false;
    if (kind == 2) {
        // Writes go to copy 1 for every kind, so the copy in use is never programmed here. The
        // cast only fits NorAccess's shared signature; on the program path it just hands the
        // buffer on.
        return NorAccess(true, OTAP_AREA2_REGIONS[1], offset,
                         const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), length);
    }
    return SerialProgram(OTAP_AreaBase(kind, 1) + offset, buffer, length);
}

bool OTAP_FlashCopy(uint32_t kind, uint32_t offset, uint32_t length) {
    // The stack buffer holds one step, so a longer request is refused and not split.
    if (length > OTAP_COPY_STEP_BYTES) return false;
    uint8_t buffer[OTAP_COPY_STEP_BYTES];
    return OTAP_FlashRead(0, kind, offset, buffer, length) && OTAP_FlashWrite(kind, offset, buffer, length);
}

// ---------------------------------------------------------------- markers

uint8_t OTAP_MarkerState(uint16_t word) {
    const uint16_t zeros = static_cast<uint16_t>(~word & 0x3FF);
    if (zeros == 0) return 0;
    uint8_t high = 9;
    while ((zeros & (1u << high)) == 0) --high;
    return static_cast<uint8_t>(high + 1);
}

uint16_t OTAP_ReadMarker(uint32_t marker, uint32_t copy) {
    CheckMarker(marker);
    const uint32_t c = copy != 0 ? 1 : 0;
    if (marker == OTAP_MARKER_PFLASH) return ReadNorMarker(OTAP_AREA2_REGIONS[c]);
    return ReadStoreMarker(StoreAreaOfCopy(c));
}

uint32_t OTAP_AdvanceMarker(uint32_t marker, uint32_t copy, uint16_t mask) {
    CheckMarker(marker);
    const uint32_t c = copy != 0 ? 1 : 0;
    uint8_t b[2];
    // Bits are only ever cleared, which flash can do without an erase, and so a marker's state can
    // rise but not fall until its sector is erased.
    be::Put16(b, static_cast<uint16_t>(OTAP_ReadMarker(marker, c) & ~mask));
    if (marker == OTAP_MARKER_PFLASH) {
        return FLASH_ProgramRaw(OTAP_AREA2_REGIONS[c], kPFlashMarkerSector, kPFlashMarkerInSector, 2, b) ? 1 : 0;
    }
    const uint32_t a = StoreMarkerAddress(StoreAreaOfCopy(c));
    if (!SerialRangeOk(a, 2)) return 0;
    FLASH_SerialFlashProgram(a, b, 2);
    return 1;
}

bool OTAP_HasBackup(uint32_t marker) {
    const uint8_t s = CopyState(marker, 1);
    return s == OTAP_MARKER_ACCEPTED || s == OTAP_MARKER_BACKUP;
}
bool OTAP_IsProvisional(uint32_t marker) {
    const uint8_t s = CopyState(marker, 0);
    // States 4 to 6 lie below the 7 that transition 1 sets, so this turns false once the copy in
    // use has been accepted.
    return s >= 4 && s <= 6;
}
bool OTAP_IsLoadReady(uint32_t marker) { return CopyState(marker, 1) == OTAP_MARKER_LOAD_READY; }
bool OTAP_OtherMarkerExhausted(uint32_t marker) { return CopyState(marker, 1) == OTAP_MARKER_EXHAUSTED; }

// The job states the start check reads: a used-up marker holds the start.
uint8_t OTAP_GetCopyJobState(void) { return OTAP_OtherMarkerExhausted(OTAP_MARKER_PFLASH) ? 1 : 0; }
uint8_t OTAP_GetEraseJobState(void) { return OTAP_OtherMarkerExhausted(OTAP_MARKER_SFLASH) ? 1 : 0; }

void OTAP_WipeCommitted(NV_ChangeRecord* /*record*/, uint32_t /*argument*/) {
    // The flash work is posted to the "DATABASE task" and not done in the caller's context.
    OS_PostCall(OS_TASK_DATABASE, [](void*) { OTAP_WipeFinish(); });
}

void OTAP_WipeFinish(void) {
    // Only the trial word lives in its sector and every later write of it
    // (OTAP_TrialArm) erases first: a word that reads erased needs no erase
    // (a new radio's first start wipes the store too, and a sector erase
    // holds the "DATABASE task" for 150 ms).
    if (OTAP_TrialRead() != 0xFFFFFFFFu) OTAP_TrialErase();
    // A false result is normal here and is ignored: transition 4 does nothing unless the other
    // copy's marker is used up.
    OTAP_BankTransition(OTAP_MARKER_PFLASH, 4);
    OTAP_BankTransition(OTAP_MARKER_SFLASH, 4);
    // The job states read afresh from the recycled markers.
    PERS_ClearOtapStartBlocked();
}

// Moves a pair's markers. 0 takes a load-ready other copy to state 2, the switch; 1 accepts the
// copy in use; 2 gives it up for its backup; 3 retires the other copy; 4 recycles a used-up
// marker. Each but 3 first checks its starting state and returns false, with nothing written, when
// it does not hold.
bool OTAP_BankTransition(uint32_t marker, uint32_t transition) {
    CheckMarker(marker);
    // One marker program: a refused NOR program is a fatal stop, a refused
    // serial one the given report.
    auto advance = [marker](uint32_t copy, uint16_t mask, uint32_t report) {
        if (OTAP_AdvanceMarker(marker, copy, mask) != 0) return true;
        if (marker == OTAP_MARKER_PFLASH) SYSERR_Fatal(0, copy, SYSERR_HERE());
        SYSERR_Report(report, SYSERR_HERE(), marker, mask);
        return false;
    };
    switch (transition) {
    case 0:
        if (!OTAP_IsLoadReady(marker)) return false;
        return advance(1, 1u << 1, OTAP_ERR_MARKER_OTHER);
    case 1:
        if (!OTAP_IsProvisional(marker)) return false;
        // The copy in use is marked 7 first; the other is marked 8 only if that succeeded.
        return advance(0, 1u << 6, OTAP_ERR_MARKER_CURRENT) && advance(1, 1u << 7, OTAP_ERR_MARKER_OTHER);
    case 2:
        if (!OTAP_HasBackup(marker)) return false;
        return advance(0, 1u << 8, OTAP_ERR_MARKER_CURRENT);
    case 3: return advance(1, 1u << 8, OTAP_ERR_MARKER_OTHER);
    case 4:
        if (!OTAP_OtherMarkerExhausted(marker)) return false;
        if (marker == OTAP_MARKER_PFLASH) {
            if (!FLASH_EraseSectorRam(OTAP_AREA2_REGIONS[1], kPFlashMarkerSector)) SYSERR_Fatal(0, 4, SYSERR_HERE());
        } else {
            const uint32_t a = StoreMarkerAddress(StoreAreaOfCopy(1));
            if (!SerialRangeOk(a, 2)) return false;
            // Erases the whole sector around the marker, so whatever shares that sector goes with
            // it.
            FLASH_SerialFlashErase(a);
        }
        // The blank word becomes 0xFEFF, state 9, so the recycled copy is neither used up nor
        // taken for a backup or a load.
        return advance(1, 1u << 8, OTAP_ERR_MARKER_OTHER);
    default: SYSERR_Report(OTAP_ERR_TRANSITION, SYSERR_HERE(), transition, marker); return false;
    }
}

// ---------------------------------------------------------------- jobs

bool OTAP_CopyJobResume(uint32_t kind, OTAP_JobCompletion* completion) {
    CheckKind(kind);
    // There is one job record, so a second copy while one is open is a fatal stop. The completion
    // is called only for a job that returned true here.
    if (g_copy.running || g_copy.state != nullptr) SYSERR_Fatal(0, kind, SYSERR_HERE());
    g_copy = CopyJob{};
    g_copy.kind = kind;
    g_copy.completion = completion;
    // Zero is the starting offset for a new state file; the offset is read back from the same
    // buffer after the open, which lets a saved one replace it.
    be::Put32(g_copy.record, 0);
    g_copy.state = OTAP_StateFileOpen(OTAP_COPY_STATE_FILE, g_copy.record, sizeof g_copy.record, &CopyStateWritten);
    if (g_copy.state == nullptr) {
        g_copy = CopyJob{};
        return false;
    }
    g_copy.offset = be::Get32(g_copy.record);
    if (g_copy.offset > OTAP_AreaSize(kind)) g_copy.offset = 0;  // not this area's record
    g_copy.running = true;
    // The first step is posted, so the completion cannot run before this function has returned.
    PostFsClient(&CopyStep, nullptr, 0);
    return true;
}

bool OTAP_EraseJobResume(uint32_t marker, OTAP_JobCompletion* completion) {
    CheckMarker(marker);
    if (g_erase.running || g_erase.state != nullptr) SYSERR_Fatal(0, marker, SYSERR_HERE());
    g_erase = EraseJob{};
    g_erase.marker = marker;
    g_erase.completion = completion;
    if (marker == OTAP_MARKER_PFLASH) {
        // Position and end stay 0 from the cleared job, so the NOR phase begins at sector 0.
        g_erase.mode = kModeNor;
    } else {
        g_erase.mode = kModeSerial;
        g_erase.position = OTAP_AreaBase(0, 1);
        g_erase.end = g_erase.position + OTAP_AREA0_SIZE;
    }
    EncodeErase();
    g_erase.state =
        OTAP_StateFileOpen(OTAP_ERASE_STATE_FILE, g_erase.record, sizeof g_erase.record, &EraseStateWritten);
    if (g_erase.state == nullptr) {
        g_erase = EraseJob{};
        return false;
    }
    // The record decides where the job goes on, not the marker alone: a P-Flash job interrupted in
    // its serial phase resumes there and does not erase the NOR region again.
    g_erase.mode = be::Get32(g_erase.record) != 0 ? kModeSerial : kModeNor;
    g_erase.position = be::Get32(g_erase.record + 4);
    g_erase.end = be::Get32(g_erase.record + 8);
    g_erase.running = true;
    PostFsClient(&EraseStep, nullptr, 0);
    return true;
}

void OTAP_AreasResetForTest(void) {
    g_activeStore = -1;
    // The state files stay behind, as after a restart.
    for (OTAP_StateFile* s : {g_copy.state, g_erase.state}) {
        if (s == nullptr) continue;
        if (s->file != nullptr) FS_Close(&s->file);
        // The path is a separate heap block, so it is freed before the structure that points to
        // it.
        OS_Free(s->path);
        OS_Free(s);
    }
    g_copy = CopyJob{};
    g_erase = EraseJob{};
}
}
