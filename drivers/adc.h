// The eight-input 12-bit ADC on the serial bus (device 0): cached readings,
// scans, conversions, the temperature average, battery bands and the light
// level.
// Any task (the "IO_LO_HP task" starts it; the "IO_HI task" and the
// indicator cycle read it); takes the ADC's mutex, so not from interrupt or
// alarm context.
#pragma once

#include <cstdint>

inline constexpr uint32_t IO_ADC_CHANNELS = 9;  // 0..7, and 8 a dummy that reads 0
inline constexpr uint32_t IO_ADC_FORM_RAW = 0;
inline constexpr uint32_t IO_ADC_FORM_SOURCE_MV = 1;
inline constexpr uint32_t IO_ADC_FORM_PIN_MV = 2;
inline constexpr uint32_t IO_ADC_OFFSET_PARAM = 0x005100;

typedef void IO_AdcScanHook(void);

extern "C" {
void IO_AdcInit(void);
void IO_AdcSetOffset(int16_t millivolts);
int16_t IO_AdcGetOffset(void);
int16_t IO_AdcGetOffsetCounts(void);
uint16_t IO_ReadAdcChannel(uint32_t channel, uint32_t form, bool force);
void IO_AdcScan(bool notify);
// The transmitter power limiter's scan-done operation (called by a notifying scan).
void IO_AdcSetScanHook(IO_AdcScanHook* hook);
uint16_t IO_ReadChannel3Now(void);
uint16_t IO_AdcToMillivolts(uint32_t raw);
uint16_t IO_AdcFromMillivolts(uint32_t mv);
uint16_t IO_AdcToSourceMillivolts(uint32_t channel, uint32_t raw);
int16_t IO_TemperatureFromRaw(uint32_t raw);
uint32_t IO_TemperatureToRaw(int32_t degrees, uint16_t* out);
uint8_t IO_TemperatureSample(void);
uint8_t IO_TemperatureAverageRaw(uint16_t* out);
uint8_t IO_TemperatureAverage(int16_t* out);
bool IO_BatteryBandUpdate(uint32_t* band);
uint32_t IO_GetBatteryBand(void);
bool IO_LightLevel(uint8_t* out);
// The board-variant battery checks built on the band update.
bool IO_BatteryLeavesBand1(void);
bool IO_SupplyFirmlyInBand1(void);

// Counts of a 16-bit reading in millivolts: counts x 3000 / 65535, and the
// same times the channel's divider ratio (channel 1 100/56, 2 262/82,
// 3 122/22, others 1/1).
uint32_t IO_AdcCountsToMillivolts(uint32_t counts);
uint32_t IO_AdcCountsToMillivoltsScaled(uint32_t channel, uint32_t counts);
// The analog control on channel 5 scaled to 0..255 against the largest
// reading seen; the level moves only when the scaled value is 3 or more away
// from the last one given. False (level untouched) while no reading above 0
// has been seen.
bool IO_ReadAnalogControl(uint8_t* level);

void IO_AdcResetForTest(void);
}
