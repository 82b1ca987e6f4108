// SIBT tone signalling: configuration, the tone sender and the detector.
#include "signalling/tones/sig_sibt.h"

#include <cstring>

#include "drivers/audio_route.h"
#include "drivers/hal_board.h"
#include "pers/pers_host.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Sends the single SIBT tone and debounces its reception into reports. SIG_SetSibtConfig builds
// the decoder record and resets the detector; the record goes to the DSP at once if audio client
// 10 is active, otherwise when SIG_SibtOnClient10Active is called. Tone present and absent reports
// and the hold timer then move the detector through its states, and the start and end of a
// detection are posted to the PERS task. SIG_SibtPrepareTx must come before SIG_SibtStartTx, which
// uses the duration and end callback it stored. Both directions share one State object without a
// lock.
enum Detector : uint32_t { kIdle, kTiming, kTimingDropout, kDetected, kDetectedDropout, kEnded };

struct State {
    uint8_t config[SIG_SIBT_CONFIG_BYTES];
    uint32_t value;  // the reported value
    uint8_t enable;
    uint8_t rx_path;
    uint32_t tx_mode;
    SIG_SibtEndCallback* end;
    uint8_t tx_valid;
    uint16_t tx_duration, tx_value1, tx_value2;
    uint8_t dec_valid;
    uint8_t dec_record[16];
    uint32_t detector;
    // Both in ms. elapsed is how much of the hold time had passed when the tone dropped out; hold
    // is a copy of configuration offset 14 taken by SIG_SetSibtConfig.
    uint16_t elapsed, hold;
    // A non-null pointer is also the test for a transmission in progress, so the timer is deleted,
    // not merely stopped, when sending ends.
    OS_Timer* tx_timer;
    OS_Timer* dec_timer;
};
State g;

uint16_t Cfg16(uint32_t at) { return be::Get16(g.config + at); }

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// Bytes 8 and 12 of the message carry the event and the value chosen by SIG_SibtSetChannel, both
// big-endian.
void PostReport(uint32_t event) {
    auto* msg = static_cast<uint8_t*>(OS_Malloc(16));
    std::memset(msg, 0, 16);
    *reinterpret_cast<OS_Message*>(msg) = OS_Message{16, SIG_SIBT_MSG, OS_MSG_KIND_HEAP_BUILT};
    be::Put32(msg + 8, event);
    be::Put32(msg + 12, g.value);
    OS_ForwardMessage(OS_TASK_PERS, SIG_SIBT_MSG, reinterpret_cast<OS_Message*>(msg));
}

void StartDecoderTimer(uint32_t ms) {
    if (g.dec_timer == nullptr) g.dec_timer = OS_TimerCreateEventForTask(SIG_SIBT_EVT_HOLD_TIMER, OS_TASK_CP);
    OS_TimerStart(g.dec_timer, ms);
}

uint32_t DecoderRemaining() { return g.dec_timer != nullptr ? OS_TimerRemainingMs(g.dec_timer) : 0; }

void DeleteDecoderTimer() {
    if (g.dec_timer != nullptr) OS_TimerDelete(&g.dec_timer);
}

void Detect() {
    DeleteDecoderTimer();
    g.detector = kDetected;
    PostReport(SIG_SIBT_DETECTED);
}

void SendDecoderRecord() {
    DSP_SendMsg64(g.dec_record);
    DSP_SendMsg65();
}

void SendTxRecord() {
    uint8_t b[4];
    be::Put16(b, g.tx_value2);
    be::Put16(b + 2, g.tx_value1);
    DSP_SendMsg63(b);
}

}  // namespace

extern "C" {

// ---- configuration

void SIG_SibtLoadConfig(uint16_t channel, uint16_t network, uint8_t* config) {
    if (!DB_IsLoaded(1) || !DB_IsLoaded(0)) SYSERR_Fatal(SIG_SIBT_FATAL, channel, SYSERR_HERE());
    std::memset(config, 0, SIG_SIBT_CONFIG_BYTES);
    config[0] = Read(0x010521, channel) != 0 ? 1 : 0;
    const uint32_t k = Read(0x011537, network) & 0xFFFF;
    // If this reads 0 for entry k, offsets 2 to 18 keep the zeros of the memset, so the hold time
    // and the default transmit duration are 0 too.
    if (Read(0x014B00, k) != 0) {
        // The ids do not run in step with the offsets: 0x014B09 fills offset 14, the hold time,
        // while 0x014B07 and 0x014B08 fill 16 and 18.
        static constexpr struct { uint8_t offset; DB_ParamId id; } kFields[] = {
            {2, 0x014B01}, {4, 0x014B02}, {6, 0x014B03}, {8, 0x014B04}, {10, 0x014B05},
            {12, 0x014B06}, {14, 0x014B09}, {16, 0x014B07}, {18, 0x014B08}};
        for (const auto& f : kFields) be::Put16(config + f.offset, static_cast<uint16_t>(Read(f.id, k)));
    }
    be::Put16(config + 20, 30);
    be::Put16(config + 22, 80);
    be::Put16(config + 24, static_cast<uint16_t>(Read(0x003600, 0)));
    PERS_PostEvent(7, 0, 0, 0);
}

void SIG_SetSibtConfig(const uint8_t* config) {
    std::memcpy(g.config, config, SIG_SIBT_CONFIG_BYTES);
    // Both timers go before the detector is reset, so neither carries over into the new
    // configuration. The quiet stop ends a running transmission without calling its end callback.
    DeleteDecoderTimer();
    if (g.tx_timer != nullptr) SIG_SibtStopTx(1);
    g.detector = kIdle;
    g.elapsed = 0;
    g.hold = Cfg16(14);
    const uint16_t reference = Cfg16(8);
    const uint16_t words[8] = {Cfg16(20),
                               Cfg16(22),
                               static_cast<uint16_t>(reference / 10),
                               Cfg16(10),
                               static_cast<uint16_t>(HAL_ConvertTemperature(Cfg16(6), reference)),
                               0x8000,
                               static_cast<uint16_t>(HAL_ConvertTemperature(Cfg16(4), reference)),
                               0x8000};
    for (uint32_t i = 0; i < 8; ++i) be::Put16(g.dec_record + 2 * i, words[i]);
    g.dec_valid = 1;
    if (IO_AudioIsClientActive(10) != 0) SendDecoderRecord();
    if (g.config[26] != 0) PostReport(SIG_SIBT_DETECTED);
}

const uint8_t* SIG_GetSibtConfig(void) { return g.config; }

void SIG_SibtStoreConfigField(uint32_t offset, uint16_t value) {
    if (offset + 2 > SIG_SIBT_CONFIG_BYTES) SYSERR_Fatal(SIG_SIBT_FATAL, offset, SYSERR_HERE());
    be::Put16(g.config + offset, value);
}

void SIG_SibtSetChannel(uint32_t value, const uint8_t* config) {
    // A disabled channel reports 0xFFFF in place of its value.
    g.value = config[0] != 0 ? value : 0xFFFF;
    g.enable = config[0];
    g.rx_path = 0;
}

uint8_t SIG_SibtGetEnable(void) { return g.enable; }
uint8_t SIG_SibtGetRxPath(void) { return g.rx_path; }

void SIG_SibtOnMessage183C(const OS_Message* msg) {
    // Byte 8 exists only from a length of 9 up; a shorter message leaves the path unchanged.
    if (msg->length <= 8) return;
    g.rx_path = reinterpret_cast<const uint8_t*>(msg)[8];
    PERS_PostEvent(g.rx_path != 0 ? 6 : 7, 0, 0, 0);
}

void SIG_SibtSetTxMode(uint32_t mode) { g.tx_mode = mode; }

// ---- transmission

void SIG_SibtPrepareTx(SIG_SibtEndCallback* end, uint8_t have_entry, uint16_t entry) {
    g.end = end;
    switch (g.tx_mode) {
        case 2:
            g.tx_value1 = have_entry != 0 ? static_cast<uint16_t>(Read(0x011538, entry)) : 0;
            g.tx_duration = 150;
            break;
        case 3:
        case 4: {
            // Without an entry the duration stays 0, and SIG_SibtStartTx then starts no timer,
            // calls the end callback and returns false.
            g.tx_value1 = 0;
            g.tx_duration = 0;
            if (have_entry != 0) {
                const uint32_t k = Read(0x011523, entry) & 0xFFFF;
                g.tx_value1 = static_cast<uint16_t>(Read(g.tx_mode == 3 ? 0x01350D : 0x01350E, k));
                g.tx_duration = static_cast<uint16_t>(Read(g.tx_mode == 3 ? 0x01350F : 0x013510, k));
            }
            break;
        }
        default:
            g.tx_value1 = Cfg16(2);
            g.tx_duration = Cfg16(12);
            break;
    }
    g.tx_value2 = Cfg16(24);
    g.tx_valid = 1;
    // With client 11 already active the record goes out now; otherwise SIG_SibtOnClient11Active
    // sends it, which tx_valid permits.
    if (IO_AudioIsClientActive(11) != 0) SendTxRecord();
    IO_AudioRequestClient(11);
}

bool SIG_SibtStartTx(void) {
    IO_CodecApplyMode2Blocks();
    if (g.tx_duration == 0) {
        SIG_SibtStopTx(0);
        return false;
    }
    if (g.tx_timer == nullptr) g.tx_timer = OS_TimerCreateEventForTask(SIG_SIBT_EVT_TX_TIMER, OS_TASK_CP);
    OS_TimerStart(g.tx_timer, g.tx_duration);
    return true;
}

// The timer is deleted before the callback runs, so the callback already sees no transmission in
// progress. A nonzero quiet skips the callback.
void SIG_SibtStopTx(uint32_t quiet) {
    if (g.tx_timer != nullptr) OS_TimerDelete(&g.tx_timer);
    IO_CodecApplyMode1Blocks();
    if (quiet == 0 && g.end != nullptr) g.end(SIG_SIBT_TX_KIND, 0);
}

void SIG_SibtEndTx(void) {
    // Without a timer the transmission has ended or never started, so a late or repeated call
    // leaves the codec alone.
    if (g.tx_timer != nullptr) SIG_SibtStopTx(1);
}

// ---- detection

void SIG_SibtOnTonePresent(void) {
    switch (g.detector) {
        case kIdle:
            g.elapsed = 0;
            // A hold time of 0 needs no timing: the tone counts at once.
            if (g.hold == 0) {
                Detect();
                return;
            }
            g.detector = kTiming;
            StartDecoderTimer(g.hold);
            return;
        case kTimingDropout: {
            // The gap counts towards the hold time. With hold 500, a tone lost after 200 ms and
            // back 40 ms later has 60 ms left on the dropout timer: 500 - 100 - 200 + 60 = 260 ms
            // still to wait, which is 500 - 200 - 40.
            const int32_t rest = int32_t{g.hold} - int32_t{SIG_SIBT_DROPOUT_MS} - int32_t{g.elapsed} +
                                 static_cast<int32_t>(DecoderRemaining());
            g.elapsed = 0;
            // The dropout used up the hold time: the tone counts at once.
            if (rest <= 0) {
                Detect();
                return;
            }
            g.detector = kTiming;
            StartDecoderTimer(static_cast<uint32_t>(rest));
            return;
        }
        case kDetectedDropout:
            // The dropout timer is left running; when it expires, SIG_SibtOnHoldTimer finds
            // kDetected, deletes the timer and reports nothing.
            g.detector = kDetected;
            g.elapsed = 0;
            return;
        // A repeated report must not restart the hold timer, or a steady tone might never be
        // detected.
        default:  // timing, detected, ended
            g.elapsed = 0;
            return;
    }
}

void SIG_SibtOnToneAbsent(void) {
    switch (g.detector) {
        case kTiming: {
            const uint32_t remaining = DecoderRemaining();
            // This also holds after an earlier dropout, when the timer was restarted with only the
            // rest: hold 500 with 100 ms left gives 400 elapsed in total.
            g.elapsed = static_cast<uint16_t>(g.hold > remaining ? g.hold - remaining : 0);
            g.detector = kTimingDropout;
            StartDecoderTimer(SIG_SIBT_DROPOUT_MS);
            return;
        }
        case kDetected:
            g.detector = kDetectedDropout;
            StartDecoderTimer(SIG_SIBT_DROPOUT_MS);
            return;
        default: return;
    }
}

void SIG_SibtOnHoldTimer(void) {
    // An expiry posted before the timer was restarted or deleted is stale.
    if (g.dec_timer == nullptr || OS_TimerIsRunning(g.dec_timer)) return;
    g.elapsed = 0;
    DeleteDecoderTimer();
    switch (g.detector) {
        case kTiming:
            g.detector = kDetected;
            PostReport(SIG_SIBT_DETECTED);
            return;
        case kTimingDropout: g.detector = kIdle; return;
        case kDetectedDropout:
            // Further tone reports change nothing in kEnded; a new configuration or
            // TONESEQ_PostStateEvent brings the detector back to idle.
            g.detector = kEnded;
            PostReport(SIG_SIBT_ENDED);
            return;
        default: return;
    }
}

void SIG_SibtOpenRx(void) {
    IO_CodecApplyCurrentMode();
    if (IO_AudioIsClientActive(10) == 0) SYSERR_Fatal(SIG_SIBT_FATAL, 10, SYSERR_HERE());
    DSP_SendMsg65();
}

void SIG_SibtRequestRx(void) { IO_AudioRequestClient(10); }

void SIG_SibtCloseRx(void) { IO_CodecApplyMode1Blocks(); }

// Despite its prefix this resets the SIBT detector, and the reset event is posted even when the
// detector was idle.
void TONESEQ_PostStateEvent(void) {
    PostReport(SIG_SIBT_RESET);
    DeleteDecoderTimer();
    g.detector = kIdle;
    g.elapsed = 0;
}

void SIG_SibtOnClient10Active(void) {
    if (g.dec_valid != 0) SendDecoderRecord();
}

void SIG_SibtOnClient11Active(void) {
    if (g.tx_valid != 0) SendTxRecord();
}

uint32_t SIG_SibtGetState(void) { return g.detector; }
uint8_t SIG_SibtTxRunning(void) { return g.tx_timer != nullptr ? 1 : 0; }

void SIG_SibtResetForTest(void) {
    DeleteDecoderTimer();
    // Clearing the state first would lose the timer handles.
    if (g.tx_timer != nullptr) OS_TimerDelete(&g.tx_timer);
    g = State{};
}

}  // extern "C"
