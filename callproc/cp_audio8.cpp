#include "callproc/cp_audio8.h"

#include <cstring>

#include "system/cp_reset_check.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {
CP_Audio8Path g_path{};

uint8_t** Slot(uint32_t index) { return index == 0 ? &g_path.record_a : &g_path.record_b; }
}  // namespace

extern "C" {

[[gnu::noinline]] void CP_CheckAudioPath8RecordAFree(void) {
    if (g_path.record_a != nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}

[[gnu::noinline]] void CP_CheckAudioPath8RecordBFree(void) {
    if (g_path.record_b != nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}

void CP_ResetAudioPath8Words(void) {
    g_path.activity_a = 0;
    g_path.owner_a = 1;
    g_path.activity_b = 0;
    g_path.owner_b = 1;
}

void CP_ModuleReset(uint32_t /*which*/) {
    CP_ResetAudioPath8State();
    // The other call-processing modules add their reset steps here.
}

void CP_Audio8AllocRecord(uint32_t index) {
    uint8_t** slot = Slot(index);
    if (*slot != nullptr) return;
    *slot = static_cast<uint8_t*>(OS_Malloc(CP_AUDIO8_RECORD_BYTES));
    std::memset(*slot, 0, CP_AUDIO8_RECORD_BYTES);
}

void CP_Audio8FreeRecord(uint32_t index) {
    uint8_t** slot = Slot(index);
    if (*slot == nullptr) return;
    OS_Free(*slot);
    *slot = nullptr;
}

const CP_Audio8Path* CP_GetAudio8Path(void) { return &g_path; }

void CP_SetAudio8WordsForTest(uint32_t activity_a, uint32_t owner_a, uint32_t activity_b, uint32_t owner_b) {
    g_path.activity_a = activity_a;
    g_path.owner_a = owner_a;
    g_path.activity_b = activity_b;
    g_path.owner_b = owner_b;
}

void CP_Audio8ResetForTest(void) { g_path = CP_Audio8Path{}; }

}  // extern "C"
