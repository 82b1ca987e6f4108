// DSP link diagnostics.
#include "radio_hw/dsp_diag.h"

#include "radio_hw/dsp_messages.h"
#include "storage/nv_store.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace {

// Two DSP diagnostics share this code. The link test keeps one message in flight: each send starts
// a reply timer, and either the echo, after a short pause, or the timer's expiry leads to the next
// send, posted to the CP task while the running flag is set. The load-peak part compares four DSP
// readings with copies held in RAM and writes all four to a settings item when one rises.
// DSP_LoadPeakEnable must come first, or polling does nothing.
struct LinkTest {
    bool running;
    uint32_t pause_us;
    OS_Timer* reply_timer;
    uint16_t base;
    uint32_t sent_us;
    DSP_LinkTestStats stats;
};
LinkTest g_test;

uint64_t (*g_clock)(void) = OS_GetTimeUs;

bool g_peaks_enabled;
uint16_t g_peaks[4];

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void SendTest() {
    // The nine values count up from the clock's low 16 bits and wrap: base 65530 gives 65535 and
    // then 0.
    g_test.base = static_cast<uint16_t>(g_clock());
    g_test.sent_us = static_cast<uint32_t>(g_clock());
    uint16_t values[9];
    for (uint16_t i = 0; i < 9; ++i) values[i] = static_cast<uint16_t>(g_test.base + i);
    DSP_SendMsg97(values);
    OS_TimerStart(g_test.reply_timer, DSP_LINK_TEST_REPLY_MS);
}

void SendTestCall(void*) {
    if (g_test.running) SendTest();
}

// The pause's end only posts the sending of the next test.
void PauseOver(void) { OS_PostCall(OS_TASK_CP, SendTestCall); }

void ReplyTimeoutCall(void*) {
    ++g_test.stats.lost;
    if (g_test.running) SendTest();
}

void ReplyTimerExpiry(void) { OS_PostCall(OS_TASK_CP, ReplyTimeoutCall); }

void ReadPeaks(uint16_t peaks[4]) {
    uint8_t b[8];
    NV_ReadItem(DSP_LOAD_PEAK_ITEM, b, sizeof b);
    for (int i = 0; i < 4; ++i) peaks[i] = Word(b + 2 * i);
}

}  // namespace

extern "C" {

uint32_t DSP_LinkTestStart(void) {
    if (g_test.running) return 1;
    g_test.running = true;
    g_test.stats = DSP_LinkTestStats{};
    g_test.stats.shortest_us = 0xFFFFFFFF;
    g_test.pause_us = DSP_LINK_TEST_PAUSE_US;
    if (g_test.reply_timer == nullptr) g_test.reply_timer = OS_TimerCreate(ReplyTimerExpiry);
    SendTest();
    return 1;
}

uint32_t DSP_LinkTestStop(void) {
    // Just the flag changes here: a pending pause or timeout call finds it cleared and sends
    // nothing, and an echo that still arrives deletes the timer.
    g_test.running = false;
    return 1;
}

uint32_t DSP_LinkTestGetStats(DSP_LinkTestStats* out) {
    *out = g_test.stats;
    return 1;
}

uint16_t DSP_LinkTestBase(void) { return g_test.base; }

void DSP_LinkTestOnEcho(void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    DSP_LinkTestStats& s = g_test.stats;
    if (g_test.reply_timer != nullptr) OS_TimerStop(g_test.reply_timer);
    uint32_t journey = static_cast<uint32_t>(g_clock()) - g_test.sent_us;
    // A journey above 10 ms is replaced by the current average, which leaves that average
    // unchanged.
    if (journey > 10000) journey = s.average_us;
    bool correct = true;
    for (uint16_t i = 0; i < 9; ++i) {
        // With base 1000 the echo must hold 1255 to 1263; the cast wraps the sum at 16 bits, as
        // the sent values do.
        correct = correct && Word(p + 2 * i) == static_cast<uint16_t>(g_test.base + DSP_ECHO_OFFSET + i);
    }
    if (s.echoes == 0) s.average_us = journey;
    ++s.echoes;
    if (!correct) ++s.wrong;
    if (journey > s.longest_us) s.longest_us = journey;
    if (journey < s.shortest_us) s.shortest_us = journey;
    // A new journey weighs 3/20: average 400 and journey 600 give (6800 + 1800) / 20 = 430.
    s.average_us = (17 * s.average_us + 3 * journey) / 20;
    if (g_test.running) {
        OS_CallAfterUs(g_test.pause_us, PauseOver);
    } else if (g_test.reply_timer != nullptr) {
        OS_TimerDelete(&g_test.reply_timer);
    }
}

void DSP_LoadPeakEnable(void) {
    g_peaks_enabled = true;
    ReadPeaks(g_peaks);
}

void DSP_QueryLoads(uint16_t* out1, uint16_t* out2, uint16_t* out3, uint16_t* out4) {
    uint16_t v[4];
    DSP_SendMsg98(v);
    *out1 = v[0];
    *out2 = v[1];
    *out3 = v[2];
    *out4 = v[3];
}

void DSP_LoadPeakPoll(void) {
    if (!g_peaks_enabled) return;
    uint16_t now[4];
    DSP_QueryLoads(&now[0], &now[1], &now[2], &now[3]);
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        // An equal reading is no change, so a steady load causes no settings write.
        if (now[i] > g_peaks[i]) {
            g_peaks[i] = now[i];
            changed = true;
        }
    }
    if (changed && NV_Begin()) {
        uint8_t b[8];
        for (int i = 0; i < 4; ++i) {
            b[2 * i] = static_cast<uint8_t>(g_peaks[i] >> 8);
            b[2 * i + 1] = static_cast<uint8_t>(g_peaks[i]);
        }
        NV_WriteItem(DSP_LOAD_PEAK_ITEM, b, sizeof b);
        NV_Commit(nullptr);
    }
}

void DSP_LoadPeakGet(uint8_t out[8]) { NV_ReadItem(DSP_LOAD_PEAK_ITEM, out, 8); }

void DSP_LoadPeakReset(void) {
    if (!NV_Begin()) return;
    NV_ResetItem(DSP_LOAD_PEAK_ITEM);
    NV_Commit(nullptr);
    // Read back so that the RAM peaks follow the reset item; the old, higher ones would hide new
    // peaks.
    ReadPeaks(g_peaks);
}

void DSP_DiagSetClockForTest(uint64_t (*clock)(void)) { g_clock = clock != nullptr ? clock : OS_GetTimeUs; }

void DSP_DiagResetForTest(void) {
    g_clock = OS_GetTimeUs;
    g_test = LinkTest{};
    g_peaks_enabled = false;
    for (uint16_t& p : g_peaks) p = 0;
}

}  // extern "C"
