// Stand-in until the RF sequencers and transceiver controller are built.
//
// What the power, calibration and receiver-status modules need of the RF
// sequence objects, the receive and transmit path sequencers and the RF
// control module: the receive and transmit records an object carries, the
// loading of objects into the paths, the dedicated measurement objects and
// their posts, and the current receive object. Every operation goes through a table of hooks that tests replace
// (null slots keep the built-in answer).
#pragma once

#include <cstdint>

#include "radio_hw/fpga.h"

// The receive record of a receive sequence object.
struct IOTXRX_RxRecord {
    uint32_t frequency;  // Hz
    uint32_t filter;     // filter setting
    uint32_t index;      // filter index
    uint8_t spur;        // receive frequency on the spur raster
    uint8_t second;      // second front-end flag
};

// The transmit record of a transmit sequence object.
struct IOTXRX_TxRecord {
    uint32_t frequency;  // Hz
    uint32_t bandwidth;  // bandwidth code
    uint32_t level;      // requested power level 0..5
};

struct IOTXRX_SequenceObject;
// A sequence completion: the event record, valid during the call only.
typedef void IOTXRX_SequenceCompletion(void* event);

// The receive object loaded last: its record and the image of its profile.
struct IOTXRX_CurrentRx {
    IOTXRX_RxRecord* record;
    FPGA_RegisterImage* image;
};

struct IOTXRX_RfHooks {
    uint32_t (*load_tx_object)(IOTXRX_SequenceObject* object);      // transmit path, at once
    uint32_t (*load_rx_object)(IOTXRX_SequenceObject* object);      // receive path, at once
    IOTXRX_SequenceObject* (*create_rx_object)(void);               // null: none free
    IOTXRX_SequenceObject* (*create_tx_object)(void);
    void (*update_rx_object)(IOTXRX_SequenceObject* object, const IOTXRX_RxRecord* record);
    void (*update_tx_object)(IOTXRX_SequenceObject* object, const IOTXRX_TxRecord* record);
    void (*post_sequence)(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done);
    void (*post_tx_prepare)(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done);
    void (*post_tx_off)(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done);
    bool (*current_rx)(IOTXRX_CurrentRx* out);                      // false: no receive object
};

extern "C" {
// Replaces the hooks (null: the built-in answers: loads succeed,
// no objects, posts do nothing, no current receive object).
void IOTXRX_SetRfHooks(const IOTXRX_RfHooks* hooks);

uint32_t IOTXRX_LoadTxObject(IOTXRX_SequenceObject* object);
uint32_t IOTXRX_LoadRxObject(IOTXRX_SequenceObject* object);
IOTXRX_SequenceObject* IOTXRX_CreateRxObject(void);
IOTXRX_SequenceObject* IOTXRX_CreateTxObject(void);
void IOTXRX_UpdateRxObject(IOTXRX_SequenceObject* object, const IOTXRX_RxRecord* record);
void IOTXRX_UpdateTxObject(IOTXRX_SequenceObject* object, const IOTXRX_TxRecord* record);
void IOTXRX_PostSequence(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done);
void IOTXRX_PostTxPrepare(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done);
void IOTXRX_PostTxOff(IOTXRX_SequenceObject* object, IOTXRX_SequenceCompletion* done);
bool IOTXRX_CurrentRxObject(IOTXRX_CurrentRx* out);
}
