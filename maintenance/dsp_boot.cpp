// DSP program load: the program streams from flash into the link's transmit
// FIFO while the DSP is held in reset; released, the DSP takes it, and the
// synchronisation block it echoes proves that the link works both ways.
#include "maintenance/dsp_boot.h"

#include <hal/hal_io.h>

#include "drivers/board_ctrl.h"
#include "radio_hw/dsp_link.h"
#include "storage/flash.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kFifoWords = 255;
constexpr uint32_t kPieceBytes = 256;

uint32_t Room() { return kFifoWords - (HAL_Read32(DSP_LINK_CONTROL) >> 24); }

// Stops fatally once the limit has passed since start.
void CheckLimit(uint64_t start, uint32_t limit) {
    const uint64_t elapsed = OS_GetTimeUs() - start;
    if (elapsed > limit) SYSERR_Fatal(static_cast<uint32_t>(elapsed), limit, SYSERR_HERE());
}

}  // namespace

extern "C" {

const uint32_t DSP_SyncBlock[8] = {0x5AA55AA5, 0x01234567, 0x89ABCDEF, 0xFEDCBA98,
                                   0x76543210, 0x0F0F0F0F, 0xF0F0F0F0, 0xA55AA55A};

bool DSP_BootFromFlash(void) {
    BOARD_ClearBit9();  // hold the DSP in reset
    uint8_t b[4];
    if (!FLASH_ReadRegion(DSP_IMAGE_REGION, 0, DSP_IMAGE_LENGTH_OFFSET, 4, b)) return false;
    const uint32_t length = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    // A length that is not whole words or does not fit the region is a
    // damaged image: it is not streamed.
    const uint32_t shift = FLASH_GetRegionSectorShift(DSP_IMAGE_REGION);
    const uint64_t region_bytes = uint64_t{FLASH_GetRegionSectorCount(DSP_IMAGE_REGION)} << shift;
    if ((length & 3u) != 0 || DSP_IMAGE_OFFSET + uint64_t{length} > region_bytes) return false;

    const uint64_t start = OS_GetTimeUs();
    HAL_Write32(DSP_LINK_CONTROL, 1);
    bool released = false;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t at = DSP_IMAGE_OFFSET + done;
        const uint32_t sector = at >> shift;
        const uint32_t offset = at & ((1u << shift) - 1);
        uint32_t n = length - done;
        if (n > kPieceBytes) n = kPieceBytes;
        if (n > (1u << shift) - offset) n = (1u << shift) - offset;
        uint8_t piece[kPieceBytes];
        if (!FLASH_ReadRegion(DSP_IMAGE_REGION, sector, offset, n, piece)) return false;
        const uint32_t words = n / 4;
        while (Room() < words) {
            if (!released) {
                BOARD_SetBit9();
                released = true;
            }
            CheckLimit(start, DSP_BOOT_LIMIT_US);
        }
        for (uint32_t i = 0; i < words; ++i) {
            const uint8_t* p = piece + 4 * i;
            HAL_Write32(DSP_LINK_DATA, uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        }
        done += n;
    }
    if (!released) BOARD_SetBit9();
    while (!(HAL_Read32(DSP_LINK_CONTROL) & DSP_STATUS_TX_READY)) CheckLimit(start, DSP_BOOT_LIMIT_US);

    HAL_Write32(DSP_LINK_CONTROL, 4);
    for (uint32_t w : DSP_SyncBlock) HAL_Write32(DSP_LINK_DATA, w);
    HAL_Write32(DSP_LINK_CONTROL, 2);
    const uint64_t echo_start = OS_GetTimeUs();
    while (!(HAL_Read32(DSP_LINK_CONTROL) & DSP_STATUS_RX_READY)) CheckLimit(echo_start, DSP_ECHO_LIMIT_US);
    bool same = true;
    for (uint32_t w : DSP_SyncBlock) same = (HAL_Read32(DSP_LINK_DATA) == w) && same;
    if (!same) return false;
    HAL_Write32(DSP_LINK_CONTROL, 8);
    const uint64_t pause = OS_GetTimeUs();
    while (OS_GetTimeUs() - pause < 10) {
    }
    return true;
}

}  // extern "C"
