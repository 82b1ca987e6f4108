// Stand-in until the RF control module and transceiver controller are built:
// the keying, power-cap, object and entry-point operations that the power
// limiter, the deviation measurement and the calibration procedures call,
// each through a hook that tests set (a null hook gives the answer noted).
#pragma once

#include <cstdint>

#include "radio_hw/fpga.h"
#include "radio_hw/rf_standin_power.h"

struct RFSTANDIN_KeyingHooks {
    uint32_t (*key_transmitter)(void);                    // null: 1
    void (*delete_object)(IOTXRX_SequenceObject* object);  // null: nothing
    void (*set_filter_indexed)(uint32_t setting, uint32_t index);
    int32_t (*rx_if_residual)(IOTXRX_SequenceObject* object);  // null: 0
    bool (*tx_state_keyed)(void);                              // null: FPGA_TxState() == 2
    uint32_t (*tx_object_power)(IOTXRX_SequenceObject* object);      // null: 0
    uint32_t (*tx_object_frequency)(IOTXRX_SequenceObject* object);  // null: 0
    void (*rekey_transmitter)(uint32_t resume);
    uint8_t (*hold_tx_frequency)(uint32_t cap, uint32_t start_hold);  // null: 0
    void (*front_end_notice)(const uint32_t* warnings);
    // The receive profile record and image an object carries (null: none).
    bool (*rx_object_profile)(IOTXRX_SequenceObject* object, FPGA_RxProfileRecord** record,
                               FPGA_RegisterImage** image);
    void (*mark_object_dirty)(IOTXRX_SequenceObject* object);
};

extern "C" {
uint32_t IOTXRX_KeyTransmitter(void);
void IOTXRX_DeleteObject(IOTXRX_SequenceObject* object);
void IOTXRX_SetFilterIndexed(uint32_t setting, uint32_t index);
int32_t IOTXRX_RxIfResidual(IOTXRX_SequenceObject* object);
bool IOTXRX_TxStateKeyed(void);
uint32_t IOTXRX_TxObjectPower(IOTXRX_SequenceObject* object);
uint32_t IOTXRX_TxObjectFrequency(IOTXRX_SequenceObject* object);
void IOTXRX_RekeyTransmitter(uint32_t resume);
uint8_t IOTXRX_HoldTxFrequency(uint32_t cap, uint32_t start_hold);
void IOTXRX_FrontEndNotice(const uint32_t* warnings);
bool IOTXRX_RxObjectProfile(IOTXRX_SequenceObject* object, FPGA_RxProfileRecord** record,
                            FPGA_RegisterImage** image);
void IOTXRX_MarkObjectDirty(IOTXRX_SequenceObject* object);

RFSTANDIN_KeyingHooks* RFSTANDIN_Keying(void);
void RFSTANDIN_KeyingReset(void);
}
