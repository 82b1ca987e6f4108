// Channel level and decode quality of the control channel the radio is on.
//
// Level: a ring of the last 20 level values (tenths of dBm; -1400 and below
// is no signal) with their average, belonging to one control channel; it is
// reset when the control channel changes, when no level arrives for 1500 ms
// (the staleness timer), and by the acquisition machine and the protocols.
// While the radio is off the control channel each new average is also kept
// as the off-channel level with its channel and time. The level side is used
// from the "CP task", the "MPT task" and the DMR layer: every access goes
// through the level lock, a kernel mutex created on first use. The staleness
// timer never takes the lock: its expiry only posts the reset to the
// "CP task".
//
// Decode quality ("CP task" only): a window of the last 32 control-channel
// frames (good or bad); a silent channel adds a bad frame 120 ms after the
// last one and every 60 ms after that. The quality is 0..10000 (hundredths
// of a percent), TRK_QUALITY_UNKNOWN until the window has filled. Beside it
// two rings of quality values reported by the protocols: the recent quality
// and the averaged quality (with its freshness).
#pragma once

#include <cstdint>

inline constexpr int16_t TRK_LEVEL_NONE = -1400;  // no signal; the average after a reset
inline constexpr uint16_t TRK_QUALITY_UNKNOWN = 0xF0FF;
inline constexpr uint16_t TRK_QUALITY_MAX = 10000;

inline constexpr uint32_t TRK_LEVEL_RING_SIZE = 20;
inline constexpr uint32_t TRK_LEVEL_STALE_MS = 1500;
inline constexpr uint32_t TRK_QUALITY_WINDOW = 32;
inline constexpr uint32_t TRK_QUALITY_FIRST_GAP_MS = 120;  // first missing frame
inline constexpr uint32_t TRK_QUALITY_NEXT_GAP_MS = 60;    // each further one
inline constexpr uint32_t TRK_QUALITY_RING_SIZE = 32;
inline constexpr uint8_t TRK_RECENT_MISSED_LIMIT = 16;
inline constexpr uint32_t TRK_AVERAGED_FRESH_MS = 999;

// Threshold kinds of TRK_IsLevelAboveThreshold.
inline constexpr uint32_t TRK_THRESHOLD_CONTROL = 1;  // network field 92451
inline constexpr uint32_t TRK_THRESHOLD_SECOND = 2;   // network field 92452

// Error report: level samples handed over with a count of 0.
inline constexpr uint32_t TRK_ERR_NO_LEVEL_SAMPLES = 308;

// The level block (opaque; TRK_ResetLevelLocked returns its address).
struct TRK_LevelBlock;

extern "C" {
// ---- level lock (kernel mutex, created by the first TRK_LockLevel)
void TRK_LockLevel(void);
void TRK_UnlockLevel(void);

// ---- level samples
// A channel-check result (level, result code of the check slot): the level
// is added only for codes 2, 5, 6, 7, 8, 9, 11, 12 and a level of -1399 or
// more.
void TRK_RecordLevelSample(int16_t level, uint32_t code);
// Take the lock, add, release.
void TRK_AddLevelSample(int16_t level);
void TRK_AddLevelSamplesLocked(const int16_t* samples, uint32_t count);
// The lock held: n = 1 adds the sample; more add the mean of the non-zero
// samples without the weakest; n = 0 is error 308 and a reset.
void TRK_AddLevelSamples(const int16_t* samples, uint32_t count);

// ---- level answers
// Under the lock: the average of the current control channel (a reset
// first when the channel changed), or the level read now when the ring is
// empty.
int16_t TRK_RefreshChannelLevel(void);
// The level read now: the codeword link's last level with the external
// link configured (0x018C00), else the DSP's signal level, else the
// receiver's last sample.
int16_t TRK_ReadCurrentLevel(void);
int16_t TRK_ReadCurrentLevelLocked(void);
// The last average taken off the control channel and its channel; answers
// its age in whole seconds (at most 0xFFFF), 0xFFFF when none was taken.
uint16_t TRK_GetOffChannelLevel(int16_t* level, uint16_t* channel);
// 1 when the level is non-zero and at or above the network threshold of
// the kind (TRK_THRESHOLD_*); traces hunt event 17 (result, kind). Another
// kind is a fatal stop.
uint8_t TRK_IsLevelAboveThreshold(int16_t level, uint32_t kind);

// ---- level reset
// The lock held: ring and average cleared, the ring given to the current
// control channel, staleness timer deleted, the receiver's level
// measurement restarted.
void TRK_ResetLevel(void);
// TRK_ResetLevel under the lock; the block's address (callers ignore it).
TRK_LevelBlock* TRK_ResetLevelLocked(void);
// The staleness timer's expiry (timer context): posts the reset to the
// "CP task".
void TRK_PostLevelTimeout(void);

// ---- decode-quality window ("CP task")
void TRK_StartQualityWindow(void);
void TRK_StopQualityWindow(void);
// One control-channel frame: good = 1, anything else is bad. Only while
// the window runs.
void TRK_RecordDecodeSample(uint8_t good);
uint16_t TRK_GetDecodeQuality(void);
// The window timer's expiry (timer context): posts TRK_OnQualityTimeout.
void TRK_PostQualityTimeout(void);
// A missing frame: records a bad sample and re-arms for 60 ms.
void TRK_OnQualityTimeout(void);

// ---- recent and averaged quality ("CP task")
void TRK_RecordRecentQuality(uint16_t quality);
uint16_t TRK_GetRecentQuality(void);
void TRK_RecordAveragedQuality(uint16_t quality);
uint16_t TRK_AveragedQualityRingMean(void);
// TRK_QUALITY_UNKNOWN when the last value is more than 999 ms old.
uint16_t TRK_GetFreshAveragedQuality(void);
// max_age_s 0: no age limit; the kept average stands in for an empty ring.
uint16_t TRK_GetAveragedQuality(uint16_t max_age_s);

// ---- tests
// Forgets every value, timer and the lock, as at a power-up (after a kernel
// run ended).
void TRK_LevelResetForTest(void);
}
