// Vote sampler: tunes the receiver to one channel of a voting set after
// another through the transceiver controller's channel change, listens for
// a 100 ms window, measures the signal level and, where asked, the
// channel's receive detector, and judges each channel against thresholds.
// It reports every judged channel, ends on a channel whose level qualifies,
// holds on a channel that qualifies by its detector alone, and resumes from
// the held state with new settings. "CP task" only.
//
// States: 0 idle, 1 tuning, 2 measuring, 3 held, 4 restart deferred.
#pragma once

#include <cstdint>

#include "radio_hw/txrx_ctrl.h"

// One channel of the set; the caller's array is copied at the start.
struct CP_SamplerChannel {
    uint32_t rxMode;         // receive mode code 0..5 of the controller's record
    uint32_t bandwidth;      // bandwidth code 0..2
    uint32_t frequency;      // receive frequency, Hz
    uint8_t rxOption1, rxOption2;
    uint32_t detectorMode;   // 0..3
    uint32_t detectorValue;  // also the channel's level setting (0..2)
    uint8_t enabled;         // takes part in voting
};

// One result per channel, in the caller's array; written while a cycle runs.
struct CP_SamplerResult {
    uint8_t measured;  // judged in this pass
    int16_t level;     // tenths of dBm, -2000 = none
    uint32_t detect;   // 0 no result, 1 detected, 2 not detected
    uint32_t verdict;  // 1 qualified, 2 not qualified
};

struct CP_SamplerThresholds {
    uint8_t useLevel;
    uint8_t useDetector;
    int16_t levelDbm;             // dBm as given; kept x 10 (-200 disables the level test)
    uint8_t useChannelThreshold;  // the channel's level setting instead of levelDbm
};

struct CP_SamplerParams {
    uint16_t passes;  // 0 = no limit
    CP_SamplerThresholds thresholds;
    uint16_t preferred;  // channel to try first
};

// The request of CP_ScanConfigureVoting.
struct CP_SamplerConfigure {
    uint8_t setParams;  // take passes and thresholds from the params
    uint8_t setOnSelected, setOnFinished, setOnMeasured;
    uint8_t clearMeasured;  // start a fresh pass
    uint32_t startMode;     // 0..4
};

typedef void CP_SamplerOnSelected(uint16_t index, int16_t level);
typedef void CP_SamplerOnFinished(void);
typedef void CP_SamplerOnMeasured(uint16_t index);
typedef void CP_SamplerOnDone(void);

enum : uint32_t {
    CP_SAMPLER_IDLE = 0,
    CP_SAMPLER_TUNING = 1,
    CP_SAMPLER_MEASURING = 2,
    CP_SAMPLER_HELD = 3,
    CP_SAMPLER_DEFERRED = 4,
};

// Reasons of a refused start (bit set).
inline constexpr uint32_t CP_SAMPLER_REFUSE_ACTIVE = 1;
inline constexpr uint32_t CP_SAMPLER_REFUSE_EMPTY = 2;
inline constexpr uint32_t CP_SAMPLER_REFUSE_CHANNELS = 4;
inline constexpr uint32_t CP_SAMPLER_REFUSE_RESULTS = 8;
inline constexpr uint32_t CP_SAMPLER_REFUSE_PENDING = 16;
inline constexpr uint32_t CP_SAMPLER_REFUSE_HOOK = 32;

inline constexpr uint32_t CP_SAMPLER_WINDOW_MS = 100;
inline constexpr uint32_t CP_SAMPLER_TUNE_LIMIT_MS = 5000;

// Error report codes.
inline constexpr uint32_t CP_ERR_SAMPLER_RELEASE_NULL = 2074;
inline constexpr uint32_t CP_ERR_SAMPLER_TUNED_NULL = 2108;
inline constexpr uint32_t CP_ERR_SAMPLER_COMPLETE_NULL = 2123;
inline constexpr uint32_t CP_ERR_SAMPLER_LEAVE_NULL = 2142;
inline constexpr uint32_t CP_ERR_SAMPLER_RECORD_MISSING = 850;
inline constexpr uint32_t CP_ERR_SAMPLER_TUNE_TIMEOUT = 8;  // fatal, info = state

// What the sampler drives in radio hardware control. The default table calls
// the radio hardware; tests install their own (null restores the default).
struct CP_SamplerHardware {
    uint32_t (*beginChange)(const IOTXRX_ModeClient* client);  // 0 accepted
    uint8_t (*isChangePending)(void);
    uint8_t (*registeredHook)(void);  // non-zero refuses
    void (*configureLevelReports)(void);
    void (*addLevelMonitor)(void (*monitor)(int16_t, uint32_t, uint32_t, uint32_t), uint32_t frequency,
                            uint32_t kind, uint8_t enable);
    void (*startLevelSampling)(void);
    void (*stopLevelSampling)(void);
    uint16_t (*readSignalLevel)(int16_t* level);  // 0 valid
    void (*setDetectorConfig)(uint32_t mode, uint32_t bandwidth, uint32_t value);
    void (*detectorStart)(void);
    void (*detectorStop)(void);
    uint32_t (*readDetectorResult)(uint8_t* detected);  // 0 when a result is there
    void (*addSampleListener)(void (*listener)(const uint8_t*));
    void (*removeSampleListener)(void (*listener)(const uint8_t*));
    int16_t (*levelOffset)(uint32_t setting);  // the channel threshold, tenths of dBm
};

extern "C" {
void CP_SamplerInit(void);
uint32_t CP_SamplerStart(const CP_SamplerParams* params, uint16_t count, const CP_SamplerChannel* channels,
                         CP_SamplerResult* results, CP_SamplerOnSelected* onSelected,
                         CP_SamplerOnFinished* onFinished, CP_SamplerOnMeasured* onMeasured);
uint8_t CP_ScanConfigureVoting(const CP_SamplerConfigure* request, const CP_SamplerParams* params,
                               CP_SamplerOnSelected* onSelected, CP_SamplerOnFinished* onFinished,
                               CP_SamplerOnMeasured* onMeasured);
void CP_SamplerStop(CP_SamplerOnDone* onDone);
bool CP_SamplerIsActive(void);
bool CP_SamplerIsHeld(void);
bool CP_SamplerIsMeasuring(void);

// The reports as they reach the "CP task" (the hardware callbacks post them).
void CP_SamplerOnLevel(int16_t level);
void CP_SamplerOnDetector(uint8_t detected);
void CP_SamplerOnStepTimer(void);

// ---- tests
void CP_SamplerSetHardwareForTest(const CP_SamplerHardware* hw);
// Forces the state word (the sampler's arrays are left as they are).
void CP_SamplerForceStateForTest(uint32_t state);
uint32_t CP_SamplerStateForTest(void);
uint16_t CP_SamplerCurrentForTest(void);
uint16_t CP_SamplerPassesLeftForTest(void);
int16_t CP_SamplerLevelThresholdForTest(void);  // the kept levelDbm
}
