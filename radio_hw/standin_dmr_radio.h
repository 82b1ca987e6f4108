// Stand-in until the radio hardware's DMR side is built: the level input,
// the busy threshold, the transmit block, the channel access mode, the DMR radio set-up steps and the
// DSP audio route of a DMR session. Calls are recorded in the stand-ins'
// call log; the set-up steps answer success.
#pragma once

#include <cstdint>

#include "radio_hw/rf_power.h"

inline constexpr int16_t IOTXRX_DEFAULT_BUSY_THRESHOLD = -1220;

// The record a DMR radio set-up step answers with (posted on by the caller):
// the step's kind and its result (0 = success).
struct IOTXRX_DmrSetupAnswer {
    uint32_t kind;
    uint32_t result;
};
typedef void IOTXRX_DmrSetupDone(const IOTXRX_DmrSetupAnswer* answer);

extern "C" {
// Posts a level report {timeslot code, level} to the level input.
void IOTXRX_PostLevelInput(uint16_t slot_code, int16_t level);
// The receiver's busy threshold in tenths of dBm.
int16_t IOTXRX_GetBusyThreshold(void);
// Non-zero while no transmission is allowed.
uint32_t IOTXRX_IsTransmitBlocked(void);
// The access mode of the current channel set-up: 0 transmits without
// regard to the channel, 1 and 2 only when it is not busy (0 here; tests set it).
uint32_t IOTXRX_GetChannelAccessMode(void);
void IOTXRX_SetChannelAccessModeForTest(uint32_t mode);
// The first and second steps of a DMR radio set-up: values[0..4] are the
// kept tune values (the fifth is the fixed 10).
void IOTXRX_StartDmrSetup(IOTXRX_SequenceObject* sequence, IOTXRX_SequenceObject* synth, const uint32_t values[5],
                          IOTXRX_DmrSetupDone* done);
void IOTXRX_ContinueDmrSetup(IOTXRX_SequenceObject* sequence, IOTXRX_SequenceObject* synth, const uint32_t values[5],
                             IOTXRX_DmrSetupDone* done);
// The DSP's audio route (input, output) and the audio path of a DMR
// session (1 reception, 0 idle).
void DSP_SetDmrRoute(uint16_t input, uint16_t output);
void DSP_SetDmrAudioPath(uint32_t receive);

// ---- tests: the last level posted
int16_t IOTXRX_StandinLastLevel(void);
// The answer function handed to the last set-up step (null: none yet).
IOTXRX_DmrSetupDone* IOTXRX_StandinSetupDone(void);
// On (the default): each set-up step answers success at once (step 1 kind 1,
// step 2 kind 8); off: the steps wait for a test's answer.
void IOTXRX_StandinSetAutoAnswer(uint8_t on);
}
