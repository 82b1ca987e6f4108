// Scan measurement machine: one-off measurements of a channel other than the
// one being received (signal level and, optionally, whether the channel's
// configured receive signalling is detected). Requests are queued and worked
// through one at a time by a 7-state machine in the "CP task":
//   IDLE -> PREPARE -> (DSP 85, answered 57) -> TUNE -> LISTEN -> RELEASE
//        -> RESTORE -> REPORT -> PREPARE (more queued) or IDLE,
// or PREPARE -> REPORT when the frequency is 0 or the DSP answers 58.
// There are no timers: every wait ends with an event from the DSP, the
// receiver or the receive sequence.
#pragma once

#include <cstdint>

// Completion: (tag, detector value, detected 1/0, level in tenths of dBm,
// -2000 when no level was reported). Called in the "CP task".
typedef void CP_MeasResultFn(uint32_t tag, uint32_t detectorValue, uint8_t detected, int16_t level);

// A request as the caller fills it; the module keeps its own copy.
struct CP_MeasRequest {
    uint32_t frequency;      // Hz; 0: nothing to measure, reported at once
    uint32_t bandwidth;      // bandwidth code 0..2
    uint32_t detectorValue;  // detector value, handed back unchanged
    CP_MeasResultFn* onResult;
    uint8_t useDetector;     // configure and attach the detector, await its result
    uint8_t needDspPrepare;  // DSP request 85 before tuning, await 57 / 58
    uint32_t detectorMode;   // detector mode 0..3
    uint32_t tag;            // caller's identifier, handed back unchanged
};

// Machine states and events.
enum : uint32_t {
    CP_MEAS_IDLE = 0,
    CP_MEAS_PREPARE = 1,
    CP_MEAS_TUNE = 2,
    CP_MEAS_LISTEN = 3,
    CP_MEAS_RELEASE = 4,
    CP_MEAS_RESTORE = 5,
    CP_MEAS_REPORT = 6,
};
enum : uint32_t {
    CP_MEAS_EV_PROCEED = 0,
    CP_MEAS_EV_REQUEST = 1,
    CP_MEAS_EV_DSP_READY = 2,
    CP_MEAS_EV_SKIP = 3,
    CP_MEAS_EV_RX_DONE = 4,
    CP_MEAS_EV_RESULTS_IN = 5,
};

// Error report numbers.
inline constexpr uint32_t CP_ERR_MEAS_INVALID = 258;
inline constexpr uint32_t CP_ERR_MEAS_IDLE_WITH_REQUEST = 264;
inline constexpr uint32_t CP_ERR_MEAS_TUNE_NO_REQUEST = 301;
inline constexpr uint32_t CP_ERR_MEAS_TUNE_NOTHING = 326;
inline constexpr uint32_t CP_ERR_MEAS_RELEASE_NO_REQUEST = 367;
inline constexpr uint32_t CP_ERR_MEAS_QUEUE_NEXT = 229;
inline constexpr uint32_t CP_ERR_MEAS_QUEUE_TAIL = 236;
inline constexpr uint32_t CP_ERR_MEAS_NO_SEQUENCE = 450;
inline constexpr uint32_t CP_ERR_MEAS_START_HEAD = 455;
inline constexpr uint32_t CP_ERR_MEAS_START_TAIL = 456;
inline constexpr uint32_t CP_ERR_MEAS_SUBMIT_TAIL = 510;
inline constexpr uint32_t CP_ERR_MEAS_SUBMIT_BUSY = 511;
inline constexpr uint32_t CP_ERR_MEAS_LEVEL_STATE = 611;

// What the machine drives in radio hardware control and the DSP. The
// default table calls the radio hardware; tests install their own.
struct CP_MeasHardware {
    void* (*createRxSequence)(uint32_t frequency, uint32_t bandwidth, uint32_t word);
    void (*postRxParams)(void* handle, uint32_t frequency, uint32_t bandwidth, uint32_t word);
    void (*postRxStart)(void* handle, void (*done)(void* record));
    void (*postRxStop)(void* handle, void (*done)(void* record));
    void (*addLevelMonitor)(void (*monitor)(int16_t, uint32_t, uint32_t, uint32_t), uint32_t frequency,
                            uint32_t kind, uint8_t enable);
    void (*removeLevelMonitor)(void (*monitor)(int16_t, uint32_t, uint32_t, uint32_t));
    void (*getDetectorConfig)(uint32_t* mode, uint32_t* bandwidth, uint32_t* value);
    void (*setDetectorConfig)(uint32_t mode, uint32_t bandwidth, uint32_t value);
    void (*detectorStop)(void);
    void (*detectorStart)(void);
    void (*addSampleListener)(void (*listener)(const uint8_t*));
    void (*removeSampleListener)(void (*listener)(const uint8_t*));
    void (*dspRequest)(uint32_t id);  // 85 or 86; a failed send is a fatal stop
};

extern "C" {
// Queues a copy of the request; the first submit starts the machine.
void CP_MeasSubmit(const CP_MeasRequest* request);
// The machine runs and is not idle.
bool CP_MeasIsBusy(void);
// DSP messages 57 (ready) and 58 (declined), after the "CP task"'s gate.
void CP_MeasOnDspReady(void);
void CP_MeasOnDspDeclined(void);

// ---- what radio hardware control's callbacks deliver, in the "CP task"
// (the callbacks given to it only post these as call-messages).
void CP_MeasOnLevel(int16_t level, uint32_t frequency, uint32_t kind, uint32_t state);
void CP_MeasOnDetector(uint8_t detected);
void CP_MeasOnRxDone(void);

// ---- tests
// null: the radio hardware.
void CP_MeasSetHardware(const CP_MeasHardware* hardware);
uint32_t CP_MeasStateForTest(void);  // 0xFFFFFFFF before the first start
uint32_t CP_MeasQueuedForTest(void);
void CP_MeasResetForTest(void);
}
