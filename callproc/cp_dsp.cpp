// Call processing's handlers of incoming DSP messages (their first form:
// they take the bytes; id 6 feeds the two-path module's path A, id 11 is the
// 16-bit event).
#include "callproc/cp_dsp.h"

#include <cstring>

#include "callproc/cp_state.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

CP_DspMessageRecord g_record;
bool g_value8_pending;
uint32_t g_request_set_applied;
uint16_t g_value8;

void Take(uint32_t id, const void* bytes, uint32_t length) {
    g_record.id = id;
    g_record.length = length;
    std::memcpy(g_record.bytes, bytes, length);
    ++g_record.count;
}

uint16_t Word(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void OnCpEvent16(void* payload) {
    const uint32_t state = CP_GetCpState();
    if (state == 1 || state == 3 || state == 4) return;
    g_record.last_channel_value = *static_cast<uint16_t*>(payload);
    ++g_record.channel_values;
}

}  // namespace

extern "C" {

#define CP_DSP_TAKE(n, len) \
    void CP_OnDspMessage##n(void* bytes) { Take(n, bytes, len); }
CP_DSP_TAKE(7, 2) CP_DSP_TAKE(8, 1) CP_DSP_TAKE(9, 1) CP_DSP_TAKE(10, 2) CP_DSP_TAKE(12, 2)
CP_DSP_TAKE(15, 2) CP_DSP_TAKE(16, 2) CP_DSP_TAKE(17, 2) CP_DSP_TAKE(20, 2) CP_DSP_TAKE(21, 4)
CP_DSP_TAKE(51, 2) CP_DSP_TAKE(52, 2) CP_DSP_TAKE(53, 2) CP_DSP_TAKE(54, 2) CP_DSP_TAKE(56, 2)
CP_DSP_TAKE(57, 2) CP_DSP_TAKE(58, 2) CP_DSP_TAKE(59, 2) CP_DSP_TAKE(60, 10) CP_DSP_TAKE(61, 4)
CP_DSP_TAKE(62, 4) CP_DSP_TAKE(63, 2) CP_DSP_TAKE(64, 6) CP_DSP_TAKE(65, 2) CP_DSP_TAKE(66, 36)
CP_DSP_TAKE(67, 16) CP_DSP_TAKE(68, 8) CP_DSP_TAKE(69, 10) CP_DSP_TAKE(70, 10) CP_DSP_TAKE(71, 2)
CP_DSP_TAKE(72, 12) CP_DSP_TAKE(73, 16) CP_DSP_TAKE(87, 4) CP_DSP_TAKE(88, 4) CP_DSP_TAKE(89, 8)
CP_DSP_TAKE(90, 2) CP_DSP_TAKE(91, 2) CP_DSP_TAKE(93, 68)
#undef CP_DSP_TAKE

void CP_OnDspMessage6(void* bytes) {
    Take(6, bytes, 2);
    PERS_AudioPathAEvent(Word(bytes));
}

void CP_OnDspMessage11(void* bytes) {
    Take(11, bytes, 2);
    CP_PostCpEvent16(Word(bytes));
}

void CP_PostCpEvent16(uint16_t value) {
    auto* p = static_cast<uint16_t*>(OS_AllocCallMsg(OS_TASK_CP, OnCpEvent16, sizeof value));
    *p = value;
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_ApplyClientRequestSet(void) { ++g_request_set_applied; }
uint32_t CP_ClientRequestSetApplied(void) { return g_request_set_applied; }

void CP_SetAudioClient8Value(uint16_t value) {
    g_value8 = value;
    g_value8_pending = true;
}

void CP_AudioClientHook8(void) {
    if (g_value8_pending && IO_AudioIsClientActive(8)) DSP_SendMsg19(g_value8);
}

const CP_DspMessageRecord* CP_GetDspMessageRecord(void) { return &g_record; }
void CP_DspResetForTest(void) {
    g_record = CP_DspMessageRecord{};
    g_value8_pending = false;
    g_request_set_applied = 0;
}

}  // extern "C"
