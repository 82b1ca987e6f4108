// Shared by the DSP tests and the DSP fuzz target: a DSP program in its flash
// region, and the DSP link, its message set and every module that handles
// its messages as at power-on. No test framework here: the fuzz target
// includes it too.
#pragma once

#include <cstdint>
#include <vector>

#include "Bluetooth/bt_audio.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/cp_audio.h"
#include "callproc/cp_dsp.h"
#include "drivers/audio_output.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "maintenance/dsp_boot.h"
#include "maintenance/cctm_async.h"
#include "pers/pers_audio_clients.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_profile_slots.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/dsp_va_store.h"
#include "signalling/sig_services.h"
#include "storage/flash.h"
#include "system/os_callafter.h"
#include "tests/system/os_spine_support.h"

namespace dspstart {

// Writes a region-8 image (header and length at byte 256, words from 260)
// over the erased region.
inline void PutProgram(const std::vector<uint8_t>& region_bytes) {
    spine::MapRam();
    plat::NorFlash* nor = plat::MappedNorFlash();
    const uint32_t base = FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset;
    std::vector<uint8_t> erased(5 * 65536, 0xFF);
    nor->PokeBytes(base, erased.data(), static_cast<uint32_t>(erased.size()));
    nor->PokeBytes(base, region_bytes.data(), static_cast<uint32_t>(region_bytes.size()));
}

// Inside a boot, before the DSP is booted: the call-after service (the
// handlers' pauses) and the DSP side reset.
inline void ResetDspSide() {
    OS_CallAfterInit();
    DSP_LinkResetForTest();
    DSP_MessagesResetForTest();
    CP_DspResetForTest();
    PERS_AudioClientsResetForTest();
    PERS_SeqResetForTest();
    PERS_ProfileResetForTest();
    BT_AudioResetForTest();
    CCTM_AsyncResetForTest();
    SIG_ResetForTest();
    DSP_DiagResetForTest();
    IOAPAS_VA_ResetForTest();
    IO_AudioResetForTest();
    AUDOUT_ResetForTest();
    PERS_AudioPathsReset();
    CP_AudioResetForTest();
    // The arbitration runs (the audio controller is granted); the output
    // machines stay down, so no output-state messages reach the "CP task",
    // whose calls the tests run by hand.
    CP_AudioArbitrationResetForTest();
    CP_AudioOutputsResetForTest();
    CP_InitAudioConditions();
    DSP_AudioCtlResetForTest();
}

}  // namespace dspstart
