// RF sequence objects and the receive and transmit path sequencers.
//
// A sequence object holds one complete RF configuration: its record and the
// FPGA profile derived from it. Objects come from two fixed pools of 10 (one
// receive, one transmit). Each path accepts one active request and keeps at
// most one waiting; redundant or conflicting requests are answered through
// the requester's callback. All request handling runs in the "IO_HI task";
// the Post* entry points copy their arguments into a call-message for it.
// Creation, deletion and the getters run in the caller.
#pragma once

#include <cstdint>

#include "radio_hw/fpga.h"

inline constexpr uint32_t IOTXRX_OBJECT_MAGIC = 0x13578642;
inline constexpr uint32_t IOTXRX_POOL_OBJECTS = 10;

// Error report codes.
inline constexpr uint32_t IOTXRX_ERR_RX_START = 414;
inline constexpr uint32_t IOTXRX_ERR_MEASURE_START = 426;
inline constexpr uint32_t IOTXRX_ERR_RX_STOP = 438;
inline constexpr uint32_t IOTXRX_ERR_TX_STEP = 393;
inline constexpr uint32_t IOTXRX_ERR_TX_KIND = 382;
inline constexpr uint32_t IOTXRX_ERR_ON_WAIT = 1432;

// The receive record of a receive sequence object.
struct IOTXRX_RxRecord {
    uint32_t frequency;  // Hz; 0 = not set
    uint32_t filter;     // filter setting
    uint32_t index;      // filter index 0..8, larger = the plain form
    uint8_t spur;        // receive frequency on the spur raster
    uint8_t second;      // second front-end flag
};

// The transmit record of a transmit sequence object.
struct IOTXRX_TxRecord {
    uint32_t frequency;  // Hz; 0 = not set
    uint32_t bandwidth;  // bandwidth code
    uint32_t level;      // power level 0..5
};

struct IOTXRX_SequenceObject;

// What every completion callback receives (valid during the call only).
struct IOTXRX_SequenceEvent {
    IOTXRX_SequenceObject* object;  // the request's object, or null
    uint32_t event;
    uint32_t code;
};
typedef void IOTXRX_SequenceCompletion(void* event);

// What the FPGA status services complete (posted to the "IO_HI task").
enum IOTXRX_RxCompletion : uint32_t {
    IOTXRX_RX_DONE_OFF = 0,
    IOTXRX_RX_DONE_ON = 1,
    IOTXRX_RX_DONE_RESTART = 2,  // the restart-first flag
};
enum IOTXRX_TxCompletion : uint32_t {
    IOTXRX_TX_DONE_OFF = 0,
    IOTXRX_TX_DONE_KEYED = 1,
    IOTXRX_TX_DONE_READY = 2,
    IOTXRX_TX_DONE_FALLBACK = 3,
};

// The receive object loaded last: its record and the image of its profile.
struct IOTXRX_CurrentRx {
    IOTXRX_RxRecord* record;
    FPGA_RegisterImage* image;
};

extern "C" {
// ---- objects
IOTXRX_SequenceObject* IOTXRX_CreateRxObject(const IOTXRX_RxRecord* record);
IOTXRX_SequenceObject* IOTXRX_CreateTxObject(const IOTXRX_TxRecord* record);
void IOTXRX_DeleteObject(IOTXRX_SequenceObject* object);
void IOTXRX_UpdateRxObject(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback, uint32_t frequency,
                           uint32_t filter, uint32_t index, uint8_t spur, uint8_t second);
void IOTXRX_UpdateTxObject(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback, uint32_t frequency,
                           uint32_t bandwidth, uint32_t level);
void IOTXRX_SetTxObjectPower(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback, uint32_t level);
uint32_t IOTXRX_RxObjectFrequency(const IOTXRX_SequenceObject* object);
uint32_t IOTXRX_TxObjectFrequency(const IOTXRX_SequenceObject* object);
uint32_t IOTXRX_TxObjectPower(const IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SequenceValue(const IOTXRX_SequenceObject* object);
uint32_t IOTXRX_RxObjectSynthWord(const IOTXRX_SequenceObject* object);
uint32_t IOTXRX_TxObjectSynthWord(const IOTXRX_SequenceObject* object);
// 1 while the transmitter is keyed (last transmit completion keyed).
uint8_t IOTXRX_TxPathKeyed(void);

// ---- receive path (posts)
void IOTXRX_PostSequence(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostRxOff(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostMeasureOn(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostMeasureOff(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostRxOnWait(IOTXRX_SequenceCompletion* callback);

// ---- transmit path (posts)
void IOTXRX_PostTxPrepare(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostTxReady(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostTxKey(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostTxOff(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* callback);
uint32_t IOTXRX_LastKeyTime(void);

// ---- completions and direct loads ("IO_HI task")
void IOTXRX_RxStatusCompletion(uint32_t kind);
void IOTXRX_TxStatusCompletion(uint32_t kind);
uint32_t IOTXRX_LoadRxObject(IOTXRX_SequenceObject* object);
uint32_t IOTXRX_LoadTxObject(IOTXRX_SequenceObject* object);
// Post the transmit off or keyed completion as if the FPGA had reported it.
void IOTXRX_SignalTxOff(void);
void IOTXRX_SignalTxKeyed(void);

// ---- what the rest of the RF control module uses
// The current receive object's record and image; false without one.
bool IOTXRX_CurrentRxObject(IOTXRX_CurrentRx* out);
IOTXRX_SequenceObject* IOTXRX_CurrentRxObjectPtr(void);
IOTXRX_SequenceObject* IOTXRX_CurrentTxObject(void);
// The transmit path's active object, required kind, object in force and
// last completion status (0 off, 1 fallen back, 2 prepared, 3 ready, 4 keyed).
IOTXRX_SequenceObject* IOTXRX_TxActiveObject(void);
uint32_t IOTXRX_TxActiveKind(void);
uint32_t IOTXRX_TxRequiredKind(void);
IOTXRX_SequenceObject* IOTXRX_TxObjectInForce(void);
// Neither path has a request running or waiting.
uint8_t IOTXRX_PathsIdle(void);
uint32_t IOTXRX_TxStatus(void);
bool IOTXRX_ObjectValid(const IOTXRX_SequenceObject* object);
// Replace an object's record and rebuild its configuration at once; false
// for an invalid object.
bool IOTXRX_ApplyRxRecord(IOTXRX_SequenceObject* object, const IOTXRX_RxRecord* record);
bool IOTXRX_ApplyTxRecord(IOTXRX_SequenceObject* object, const IOTXRX_TxRecord* record);
void IOTXRX_MarkObjectDirty(IOTXRX_SequenceObject* object);
// The object's receive profile record and image, transmit parts and level
// record (null for an invalid object).
FPGA_RxProfileRecord* IOTXRX_ObjectRxProfile(IOTXRX_SequenceObject* object);
FPGA_RegisterImage* IOTXRX_ObjectRxImage(IOTXRX_SequenceObject* object);
IOTXRX_RxRecord* IOTXRX_ObjectRxRecord(IOTXRX_SequenceObject* object);
IOTXRX_TxRecord* IOTXRX_ObjectTxRecord(IOTXRX_SequenceObject* object);
struct IOTXRX_Transmitter;
struct IOTXRX_LevelRecord;
IOTXRX_Transmitter* IOTXRX_ObjectTransmitter(IOTXRX_SequenceObject* object);
IOTXRX_LevelRecord* IOTXRX_ObjectLevels(IOTXRX_SequenceObject* object);

// Path start and stop (the RF control module's start and stop).
void IOTXRX_RxPathStart(void);
void IOTXRX_RxPathStop(void);
void IOTXRX_TxPathStart(void);
void IOTXRX_TxPathStop(void);

// ---- tests
struct IOTXRX_PathState {
    uint8_t rx_busy, rx_waiting, rx_on, measure_on, restart_first, rx_initialised, rx_shutting_down;
    uint8_t tx_busy, tx_waiting, tx_initialised, tx_shut_down;
    uint32_t rx_mode;       // 0 idle, 1 receiving, 2 measuring
    uint32_t rx_completions[3];
    uint32_t tx_completions[4];
};
void IOTXRX_GetPathStateForTest(IOTXRX_PathState* out);
void IOTXRX_PathsResetForTest(void);
}
