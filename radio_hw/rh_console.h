// Radio hardware control under the names the test console calls it by:
// front-end level and switches, the transmit sequence's stored level, the
// control-voltage conversions, the transceiver requests of the test
// transmissions and the DSP's detector pair.
// "CP task" (the callers).
#pragma once

#include <cstdint>

struct IOTXRX_SequenceObject;

extern "C" {
// 1 while a transceiver sequence is in progress on either path.
uint32_t IOTXRX_IsSequenceBusy(void);
// An operation-1 transceiver request with the current objects (timed by the
// DMR layer-1 timer), then front-end profile 5.
void IOTXRX_PostL1TimedRequest(void);
// Stores the front-end profile (0..8) and sends the DSP its filter settings.
void IOTXRX_SetFrontEndProfile(uint32_t profile);
// Front-end register 14: the level (bits 0-7), the front-end switch (bit 16)
// and the raster switch (bit 18); each write is verified and strobed; 1 when
// it verified.
uint32_t IOTXRX_SetFrontEndLevel(uint32_t level);
uint32_t IOTXRX_GetFrontEndLevel(void);  // the level last set; 0 without a receive object
uint32_t IOTXRX_SetFrontEndSwitch(uint32_t on);
uint32_t IOTXRX_SetRasterSwitch(uint32_t on);
// The raster switch from whether the current receive frequency lies on the
// band's channel raster.
uint32_t IOTXRX_SetRasterSwitchAuto(void);
// The current transmit sequence object (null when none) and the 8-bit level
// it holds; storing the level marks the object for a rebuild of its
// registers.
IOTXRX_SequenceObject* IOTXRX_GetTxSequence(void);
uint32_t IOTXRX_GetSequenceLevel(IOTXRX_SequenceObject* sequence);
void IOTXRX_SetSequenceLevel(uint32_t level, IOTXRX_SequenceObject* sequence);
// Control-voltage curves 0..10 on a 3000 mV scale, full scale 255 (curves
// 0, 1, 2, 4, 5, 6, 8) or 1023 (3, 7, 9, 10), rounded to the nearest.
uint32_t IOTXRX_MillivoltsToCounts(uint32_t curve, uint32_t millivolts);
uint32_t IOTXRX_CountsToMillivolts(uint32_t curve, uint32_t counts);
// The transmit test sequence: a transmit object (built once) on the
// frequency, run by an operation-1 transceiver request with the current
// receive object. The callback (or none) gets a 12-byte completion record
// {0, 0, error code} (0 = none), in the "IO_HI task". The rerun runs the same
// object again.
typedef void IOTXRX_TestSequenceDone(const uint32_t* record);
void IOTXRX_RunTestSequence(uint32_t hz, IOTXRX_TestSequenceDone* callback);
void IOTXRX_RerunTestSequence(IOTXRX_TestSequenceDone* callback);
// Hold bits of the audio codec: the first hold stops the codec's own
// register writes, the last release applies the current codec mode again.
void IO_CodecHold(uint32_t bits);
void IO_CodecRelease(uint32_t bits);
uint32_t IO_CodecHeldBits(void);
// The supply monitor's low-voltage override (posted to the "IO_HI task"):
// while set it keeps its stored level instead of a new measurement.
void IOTXRX_SetLowVoltageOverride(uint32_t on);
// DSP request 38: (second << 16) | first; a failed exchange is a fatal stop.
uint32_t DSP_ReadDetectorPair(void);

void RH_ConsoleResetForTest(void);
}
