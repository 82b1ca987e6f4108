// Channel level and decode quality of the control channel.
#include "trunking/core/trk_level.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "net/dialup.h"
#include "radio_hw/rx_status.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/core/trk_acq.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

// The ring, its average and its channel form one series that TRK_ResetLevel clears together. The
// off_ values are a snapshot of the average taken while away from the control channel; a reset
// leaves them alone, so they outlive a channel change.
struct TRK_LevelBlock {
    int16_t ring[TRK_LEVEL_RING_SIZE];
    uint16_t index;  // next write, 0..19
    uint16_t count;  // values held, 0..20
    int16_t average;
    uint16_t channel;  // low 12 bits of the control channel the ring belongs to
    OS_Timer* stale_timer;
    int16_t off_level;
    // Stored without the 12-bit mask that `channel` gets, so the two are not directly comparable.
    uint16_t off_channel;
    uint64_t off_time_ms;  // 0 = never taken
};

namespace {

// Hunt trace event of a threshold comparison.
constexpr uint32_t kHuntEventSignal = 17;

constexpr TRK_LevelBlock InitialLevel() {
    TRK_LevelBlock b{};
    b.average = TRK_LEVEL_NONE;
    b.off_level = TRK_LEVEL_NONE;
    return b;
}
// Guarded by g_level_mutex. The plain forms (TRK_AddLevelSamples, TRK_ResetLevel) expect the
// caller to hold it; the Locked forms take it themselves. An eCos mutex is not recursive, so code
// that already holds it must call the plain forms.
TRK_LevelBlock g_level = InitialLevel();
cyg_mutex_t g_level_mutex;
bool g_level_mutex_ready;

// Sliding window over the last TRK_QUALITY_WINDOW frames. bad_count equals the number of ones in
// bad[] between calls, so the quality needs no rescan.
struct QualityWindow {
    uint8_t bad[TRK_QUALITY_WINDOW];  // 1 = bad frame
    uint16_t index;
    uint16_t bad_count;
    uint8_t full;
    uint8_t running;
    uint8_t follow_up;  // the sample comes from the timer: re-arm for the shorter gap
    OS_Timer* timer;
    uint16_t quality;
};
constexpr QualityWindow InitialWindow() {
    QualityWindow w{};
    w.quality = TRK_QUALITY_UNKNOWN;
    return w;
}
QualityWindow g_window = InitialWindow();

// Running mean over the latest values. Filling starts at slot 0 after a Clear, so the first
// `count` slots are the valid ones even before the ring has wrapped.
struct QualityRing {
    uint16_t values[TRK_QUALITY_RING_SIZE];
    uint16_t index;
    uint16_t count;  // saturates at 32

    void Add(uint16_t q) {
        values[index] = q;
        index = static_cast<uint16_t>((index + 1) % TRK_QUALITY_RING_SIZE);
        if (count < TRK_QUALITY_RING_SIZE) ++count;
    }
    uint16_t Mean() const {
        // Keeps an empty ring from dividing by zero and lets callers tell "no data" from a mean of
        // 0.
        if (count == 0) return TRK_QUALITY_UNKNOWN;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) sum += values[i];
        return static_cast<uint16_t>(sum / count);
    }
    void Clear() { *this = QualityRing{}; }
};
QualityRing g_recent;
// Counts values above TRK_QUALITY_MAX since the last time the limit was reached; a valid value in
// between does not set it back.
uint8_t g_recent_missed;
QualityRing g_averaged;
uint64_t g_averaged_time_ms;  // time of the last value stored
// Mean of the previous series, saved when a pause ends it; TRK_GetAveragedQuality falls back on it
// while the new ring is empty.
uint16_t g_averaged_kept = TRK_QUALITY_UNKNOWN;

uint16_t ControlChannel12() { return static_cast<uint16_t>(TRK_GetControlChannel() & 0x0FFF); }

// Stores one value, recomputes the average and restarts the staleness timer.
void StoreLevel(int16_t v) {
    TRK_LevelBlock& b = g_level;
    // When the ring is full this overwrites the oldest value, because index then points at it.
    b.ring[b.index] = v;
    b.index = static_cast<uint16_t>((b.index + 1) % TRK_LEVEL_RING_SIZE);
    if (b.count < TRK_LEVEL_RING_SIZE) ++b.count;
    int32_t sum = 0;
    for (uint32_t i = 0; i < b.count; ++i) sum += b.ring[i];
    // Integer division rounds toward zero: -81 and -82 give -163 / 2 = -81.
    b.average = static_cast<int16_t>(sum / static_cast<int32_t>(b.count));
    if (b.stale_timer == nullptr) b.stale_timer = OS_TimerCreate(TRK_PostLevelTimeout);
    // Each stored value pushes the expiry back, so the ring is dropped after TRK_LEVEL_STALE_MS
    // without a new one.
    OS_TimerStart(b.stale_timer, TRK_LEVEL_STALE_MS);
}

// The value one call adds: the sample itself, or of several the mean of
// the non-zero ones without the weakest (a single non-zero one as it is).
int16_t CombineSamples(const int16_t* samples, uint32_t n) {
    if (n == 1) return samples[0];
    int32_t sum = 0;
    int32_t smallest = 0;
    int32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (samples[i] == 0) continue;
        // The k == 0 test seeds the minimum with the first non-zero sample; starting from 0 would
        // never pick up a positive one.
        if (k == 0 || samples[i] < smallest) smallest = samples[i];
        sum += samples[i];
        ++k;
    }
    // Example: -80, 0, -90, -100 gives sum -270, smallest -100, k 3, so -170 / 2 = -85. If every
    // sample is 0 the result is 0, which the caller does not store.
    if (k > 1) return static_cast<int16_t>((sum - smallest) / (k - 1));
    return static_cast<int16_t>(sum);
}

// Whether the timer ran out and was not started, stopped or replaced since:
// a posted expiry still describes the present only then.
bool StillExpired(const OS_Timer* t) { return t != nullptr && t->state == OS_TIMER_EXPIRED; }

// The staleness reset, in the "CP task". A level that arrived after the
// expiry was posted restarted the timer, and a reset meanwhile deleted it:
// the ring is then fresh and stays.
void LevelTimeoutRun(void*) {
    // The lock is taken before the timer is examined, so no locked add can restart it between the
    // test and the reset.
    TRK_LockLevel();
    if (StillExpired(g_level.stale_timer)) TRK_ResetLevel();
    TRK_UnlockLevel();
}

// The window timer's expiry, in the "CP task". A frame recorded after the
// expiry was posted restarted the timer, and a stop deleted it (a start
// after that creates one that has not run): the gap is then gone.
void QualityTimeoutRun(void*) {
    if (g_window.running != 0 && StillExpired(g_window.timer)) TRK_OnQualityTimeout();
}

bool IsLevelResultCode(uint32_t code) {
    switch (code) {
        case 2: case 5: case 6: case 7: case 8: case 9: case 11: case 12:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- level lock

void TRK_LockLevel(void) {
    if (!g_level_mutex_ready) {
        OS_SchedLock lock;
        // Another task may have initialised the mutex between the outer test and the scheduler
        // lock; a second initialisation would wreck a mutex already in use.
        if (!g_level_mutex_ready) {
            cyg_mutex_init(&g_level_mutex);
            g_level_mutex_ready = true;
        }
    }
    cyg_mutex_lock(&g_level_mutex);
}

void TRK_UnlockLevel(void) { cyg_mutex_unlock(&g_level_mutex); }

// ---------------------------------------------------------------- level samples

void TRK_RecordLevelSample(int16_t level, uint32_t code) {
    if (IsLevelResultCode(code) && level > TRK_LEVEL_NONE) TRK_AddLevelSample(level);
}

void TRK_AddLevelSample(int16_t level) { TRK_AddLevelSamplesLocked(&level, 1); }

void TRK_AddLevelSamplesLocked(const int16_t* samples, uint32_t count) {
    TRK_LockLevel();
    TRK_AddLevelSamples(samples, count);
    TRK_UnlockLevel();
}

// Call with the level lock held.
void TRK_AddLevelSamples(const int16_t* samples, uint32_t count) {
    const uint16_t channel = ControlChannel12();
    // Drops the values of the previous channel first, so that one average never mixes two
    // channels.
    if (channel != g_level.channel) TRK_ResetLevel();
    if (count == 0) {
        SYSERR_Report(TRK_ERR_NO_LEVEL_SAMPLES, SYSERR_HERE(), 0, 0);
        TRK_ResetLevel();
        return;
    }
    const int16_t v = CombineSamples(samples, count);
    if (v != 0) StoreLevel(v);
    // Taken after the new value is stored, so the snapshot includes it. If the ring is still
    // empty, the snapshot is TRK_LEVEL_NONE with the current time.
    if (!TRK_IsOnControlChannel()) {
        g_level.off_level = g_level.average;
        g_level.off_channel = TRK_GetControlChannel();
        const uint64_t now = OS_GetTimeMs();
        g_level.off_time_ms = now != 0 ? now : 1;  // 0 means never
    }
}

// ---------------------------------------------------------------- level answers

int16_t TRK_RefreshChannelLevel(void) {
    TRK_LockLevel();
    if (ControlChannel12() != g_level.channel) TRK_ResetLevel();
    // Without stored values for this channel it returns a direct reading, which is not added to
    // the ring.
    const int16_t level = g_level.count != 0 ? g_level.average : TRK_ReadCurrentLevel();
    TRK_UnlockLevel();
    return level;
}

// Tries the sources in order: with the configuration flag set, the trunking RSSI; otherwise the
// signal level, where 0 means the read succeeded; failing that, the last RSSI of the receiver
// status. Takes no lock itself.
int16_t TRK_ReadCurrentLevel(void) {
    if (DIALUP_ReadConfigFlag18C00() != 0) return TRK_GetLastRssi();
    int16_t level = 0;
    if (IOTXRX_ReadSignalLevel(&level) == 0) return level;
    return RXSTAT_GetLastRssi();
}

int16_t TRK_ReadCurrentLevelLocked(void) {
    TRK_LockLevel();
    const int16_t level = TRK_ReadCurrentLevel();
    TRK_UnlockLevel();
    return level;
}

// Returns the snapshot's age in whole seconds, 2500 ms giving 2. 0xFFFF stands both for "never
// taken" and for an age of 65535 s or more.
uint16_t TRK_GetOffChannelLevel(int16_t* level, uint16_t* channel) {
    TRK_LockLevel();
    *level = g_level.off_level;
    *channel = g_level.off_channel;
    const uint64_t taken = g_level.off_time_ms;
    TRK_UnlockLevel();
    if (taken == 0) return 0xFFFF;
    const uint64_t now = OS_GetTimeMs();
    // The comparison keeps the unsigned subtraction from wrapping, for instance when a snapshot at
    // time 0 was stored as 1.
    const uint64_t age_s = now > taken ? (now - taken) / 1000 : 0;
    return age_s >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(age_s);
}

uint8_t TRK_IsLevelAboveThreshold(int16_t level, uint32_t kind) {
    int32_t threshold = 0;
    if (kind == TRK_THRESHOLD_CONTROL) {
        threshold = TRK_GetNetField92451();
    } else if (kind == TRK_THRESHOLD_SECOND) {
        threshold = TRK_GetNetField92452();
    } else {
        SYSERR_Fatal(0, kind, SYSERR_HERE());
    }
    // A level of 0 counts as no reading. With a threshold of -100, -90 gives 1 and -110 gives 0,
    // while 0 would pass the comparison if it were not excluded.
    const uint8_t above = level != 0 && level >= threshold ? 1 : 0;
    TRK_TraceHuntEvent(kHuntEventSignal, above, kind);
    return above;
}

// ---------------------------------------------------------------- level reset

void TRK_ResetLevel(void) {
    TRK_LevelBlock& b = g_level;
    b.count = 0;
    b.index = 0;
    std::memset(b.ring, 0, sizeof b.ring);
    b.average = TRK_LEVEL_NONE;
    // Ties the empty ring to the present channel; otherwise the next sample would see a mismatch
    // and reset again.
    b.channel = ControlChannel12();
    if (b.stale_timer != nullptr) OS_TimerDelete(&b.stale_timer);
    IOTXRX_PostLevelRestart();
}

TRK_LevelBlock* TRK_ResetLevelLocked(void) {
    TRK_LockLevel();
    TRK_ResetLevel();
    TRK_UnlockLevel();
    return &g_level;
}

// Timer callback. It only posts, because the reset takes the mutex and may block.
void TRK_PostLevelTimeout(void) { OS_PostCall(OS_TASK_CP, LevelTimeoutRun); }

// ---------------------------------------------------------------- decode-quality window

void TRK_StartQualityWindow(void) {
    // The timer is created but not started: the first recorded frame arms it, so silence before
    // that frame is not counted as bad. Clearing is left to TRK_StopQualityWindow.
    if (g_window.running != 0) return;
    if (g_window.timer == nullptr) g_window.timer = OS_TimerCreate(TRK_PostQualityTimeout);
    g_window.running = 1;
}

void TRK_StopQualityWindow(void) {
    if (g_window.running == 0) return;
    g_window.running = 0;
    if (g_window.timer != nullptr) OS_TimerDelete(&g_window.timer);
    g_window.bad_count = 0;
    g_window.index = 0;
    std::memset(g_window.bad, 0, sizeof g_window.bad);
    g_window.full = 0;
    g_window.quality = TRK_QUALITY_UNKNOWN;
}

void TRK_RecordDecodeSample(uint8_t good) {
    QualityWindow& w = g_window;
    if (w.running == 0) return;
    if (w.timer != nullptr) OS_TimerStop(w.timer);
    // The slot about to be overwritten leaves the count before the new frame enters it. Unused
    // slots are 0, so the first pass subtracts nothing.
    if (w.bad[w.index] != 0) --w.bad_count;
    const uint8_t bad = good != 1 ? 1 : 0;
    w.bad[w.index] = bad;
    if (bad != 0) ++w.bad_count;
    if (w.timer == nullptr) w.timer = OS_TimerCreate(TRK_PostQualityTimeout);
    OS_TimerStart(w.timer, w.follow_up != 0 ? TRK_QUALITY_NEXT_GAP_MS : TRK_QUALITY_FIRST_GAP_MS);
    if (w.index == TRK_QUALITY_WINDOW - 1) w.full = 1;
    w.index = static_cast<uint16_t>((w.index + 1) % TRK_QUALITY_WINDOW);
    // Each good frame is worth 312.5. Multiplying before halving keeps the half: 8 good frames
    // give 2500, 3 give 1875 / 2 = 937. Until the window has filled once, the quality stays
    // unknown.
    w.quality = w.full != 0 ? static_cast<uint16_t>(625u * (TRK_QUALITY_WINDOW - w.bad_count) / 2u)
                            : TRK_QUALITY_UNKNOWN;
}

uint16_t TRK_GetDecodeQuality(void) { return g_window.quality; }

void TRK_PostQualityTimeout(void) { OS_PostCall(OS_TASK_CP, QualityTimeoutRun); }

// A missing frame counts as a bad one. Recording it re-arms the timer, so continued silence keeps
// adding bad frames until a frame arrives or the window is stopped. The flag is cleared afterwards
// so that a real frame gets the first gap again.
void TRK_OnQualityTimeout(void) {
    g_window.follow_up = 1;
    TRK_RecordDecodeSample(0);
    g_window.follow_up = 0;
}

// ---------------------------------------------------------------- recent and averaged quality

void TRK_RecordRecentQuality(uint16_t quality) {
    if (quality > TRK_QUALITY_MAX) {
        if (++g_recent_missed >= TRK_RECENT_MISSED_LIMIT) {
            g_recent.Clear();
            g_recent_missed = 0;
        }
        return;
    }
    g_recent.Add(quality);
}

uint16_t TRK_GetRecentQuality(void) { return g_recent.Mean(); }

void TRK_RecordAveragedQuality(uint16_t quality) {
    const uint64_t now = OS_GetTimeMs();
    // Runs before the range check, so an unusable value also closes a series that has gone stale.
    // The time stays that of the last stored value, and the age tests therefore still fit the
    // saved mean.
    if (g_averaged.count != 0 && now - g_averaged_time_ms > TRK_AVERAGED_FRESH_MS) {
        g_averaged_kept = TRK_AveragedQualityRingMean();
        g_averaged.Clear();
    }
    if (quality > TRK_QUALITY_MAX) return;
    g_averaged.Add(quality);
    g_averaged_time_ms = now;
}

uint16_t TRK_AveragedQualityRingMean(void) { return g_averaged.Mean(); }

uint16_t TRK_GetFreshAveragedQuality(void) {
    // Before a first value the stored time is 0, so this may pass shortly after start; the empty
    // ring then still answers unknown.
    if (OS_GetTimeMs() - g_averaged_time_ms > TRK_AVERAGED_FRESH_MS) return TRK_QUALITY_UNKNOWN;
    return TRK_AveragedQualityRingMean();
}

// A max_age_s of 0 means no age limit.
uint16_t TRK_GetAveragedQuality(uint16_t max_age_s) {
    if (max_age_s != 0 && OS_GetTimeMs() - g_averaged_time_ms > uint64_t{max_age_s} * 1000) {
        return TRK_QUALITY_UNKNOWN;
    }
    const uint16_t mean = TRK_AveragedQualityRingMean();
    return mean != TRK_QUALITY_UNKNOWN ? mean : g_averaged_kept;
}

// ---------------------------------------------------------------- tests

void TRK_LevelResetForTest(void) {
    // Timers are dropped without being deleted, and clearing the ready flag makes the next
    // TRK_LockLevel initialise the mutex anew.
    g_level = InitialLevel();
    g_level_mutex_ready = false;
    g_window = InitialWindow();
    g_recent.Clear();
    g_recent_missed = 0;
    g_averaged.Clear();
    g_averaged_time_ms = 0;
    g_averaged_kept = TRK_QUALITY_UNKNOWN;
}
