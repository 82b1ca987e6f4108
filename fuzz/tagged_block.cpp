// The tagged configuration block at the start of region 1 of the NOR flash:
// the start-up read of its texts, named entries and typed records into the
// key-record table, on any bytes of the region's first 4 KiB.
//
// A damaged block is a fatal stop by design (unterminated text, an end
// outside the region, an unknown record type): such an input ends the boot
// through the crash path, which is no finding. A finding is any other end
// of the boot (a hang, a runaway), a read outside the region, or a table
// left with a slot that does not fit its record.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/board/nor_flash.h"
#include "storage/cfg_tagged.h"
#include "storage/flash.h"
#include "tests/system/os_spine_support.h"

namespace {
constexpr uint32_t kBlockBytes = 0x1000;  // the stun record uses the upper 4 KiB
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kBlockBytes) return -1;
    spine::MapRam();
    plat::NorFlash* nor = plat::MappedNorFlash();
    const uint32_t start = FLASH_GetRegion(CFG_TAGGED_REGION)->device_offset;
    const std::vector<uint8_t> erased(kBlockBytes, 0xFF);
    nor->PokeBytes(start, erased.data(), kBlockBytes);
    if (size != 0) nor->PokeBytes(start, data, static_cast<uint32_t>(size));
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        FLASH_Init();
        CFG_ClearKeyRecords();
        CFG_ReadTaggedBlock();
        plat::RequestStop();
    });
    const bool stopped = end == plat::RunEnd::kResetEntry && spine::Crash().count == 1;
    if (end != plat::RunEnd::kStopped && !stopped) fuzz::Finding("the block's read ended the boot otherwise");
    const CFG_KeyRecord* slots = CFG_GetKeySlots();
    for (uint32_t k = 0; k < CFG_KEY_SLOTS; ++k) {
        if (slots[k].used && slots[k].length > CFG_KEY_BYTES) fuzz::Finding("a key slot longer than its record");
    }
    return 0;
}
