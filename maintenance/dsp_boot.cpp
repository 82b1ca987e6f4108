// DSP program load: the program streams from flash into the link's transmit
// FIFO while the DSP is held in reset (board output line 9 clear); released,
// the DSP takes it, and the synchronisation pattern it echoes proves that
// the link works both ways.
#include "maintenance/dsp_boot.h"

#include <hal/hal_io.h>

#include "drivers/board_ctrl.h"
#include "radio_hw/dsp_link.h"
#include "storage/flash.h"
#include "system/os_callafter.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kFifoWords = 255;
constexpr uint32_t kChunkBytes = 256;

// Times are the low 32 bits of the microsecond clock; differences are taken
// unsigned, so a wrap between two readings does not matter.
uint32_t Now() { return static_cast<uint32_t>(OS_GetTimeUs()); }

uint32_t Room() { return kFifoWords - (HAL_Read32(DSP_LINK_CONTROL) >> 24); }

// Stops fatally once more than the limit has passed since start.
void CheckLimit(uint32_t start, uint32_t limit) {
    const uint32_t elapsed = Now() - start;
    if (elapsed > limit) SYSERR_Fatal(elapsed, limit, SYSERR_HERE());
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

extern "C" {

const uint32_t DSP_SyncBlock[HAL_DSP_SYNC_WORDS] = {
    HAL_DspSyncWord(0), HAL_DspSyncWord(1), HAL_DspSyncWord(2), HAL_DspSyncWord(3),
    HAL_DspSyncWord(4), HAL_DspSyncWord(5), HAL_DspSyncWord(6), HAL_DspSyncWord(7)};

bool DSP_BootFromFlash(void) {
    HAL_ClearOutputLine9();  // hold the DSP in reset
    const uint32_t t0 = Now();
    uint8_t b[4];
    if (!FLASH_ReadRegion(DSP_IMAGE_REGION, 0, DSP_IMAGE_LENGTH_OFFSET, 4, b)) return false;
    const uint32_t length = Be32(b);
    // A length that is not whole words or does not fit the region is a
    // damaged image: it is refused like a failed read rather than streamed.
    const uint32_t shift = FLASH_GetRegionSectorShift(DSP_IMAGE_REGION);
    const uint32_t sector_bytes = 1u << shift;
    const uint64_t region_bytes = uint64_t{FLASH_GetRegionSectorCount(DSP_IMAGE_REGION)} << shift;
    if ((length & 3u) != 0 || DSP_IMAGE_OFFSET + uint64_t{length} > region_bytes) return false;

    const uint32_t t1 = Now();
    HAL_Write32(DSP_LINK_CONTROL, 1);
    uint32_t sector = DSP_IMAGE_OFFSET >> shift;
    uint32_t offset = DSP_IMAGE_OFFSET & (sector_bytes - 1);
    uint32_t remaining = length;
    bool released = false;
    while (remaining > 0) {
        // No chunk spans two sectors.
        uint32_t n = remaining;
        if (n > kChunkBytes) n = kChunkBytes;
        if (n > sector_bytes - offset) n = sector_bytes - offset;
        n &= ~3u;
        uint8_t chunk[kChunkBytes];
        if (!FLASH_ReadRegion(DSP_IMAGE_REGION, sector, offset, n, chunk)) return false;
        const uint32_t words = n / 4;
        if (Room() < words && !released) {
            HAL_SetOutputLine9();  // the DSP starts taking words
            released = true;
        }
        while (Room() < words) CheckLimit(t1, DSP_BOOT_LIMIT_US);
        for (uint32_t i = 0; i < words; ++i) HAL_Write32(DSP_LINK_DATA, Be32(chunk + 4 * i));
        offset += n;
        if (offset == sector_bytes) {
            ++sector;
            offset = 0;
        }
        remaining -= n;
    }
    if (!released) HAL_SetOutputLine9();
    while (!(HAL_Read32(DSP_LINK_CONTROL) & DSP_STATUS_TX_READY)) CheckLimit(t0, DSP_BOOT_LIMIT_US);

    const uint32_t t2 = Now();
    HAL_Write32(DSP_LINK_CONTROL, 4);
    for (uint32_t w : DSP_SyncBlock) HAL_Write32(DSP_LINK_DATA, w);
    HAL_Write32(DSP_LINK_CONTROL, 2);
    while (!(HAL_Read32(DSP_LINK_CONTROL) & DSP_STATUS_RX_READY)) CheckLimit(t2, DSP_ECHO_LIMIT_US);
    uint32_t echo[HAL_DSP_SYNC_WORDS];
    for (uint32_t& w : echo) w = HAL_Read32(DSP_LINK_DATA);
    for (uint32_t i = 0; i < HAL_DSP_SYNC_WORDS; ++i) {
        if (echo[i] != DSP_SyncBlock[i]) return false;
    }
    HAL_Write32(DSP_LINK_CONTROL, 8);
    OS_BusyWaitUs(10);
    return true;
}

}  // extern "C"
