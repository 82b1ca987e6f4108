// The ADC driver.
#include "drivers/adc.h"

#include <cyg/kernel/kapi.h>

#include "drivers/board_ctrl.h"
#include "drivers/spibus.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "system/util_average.h"
#include "system/util_interp.h"

namespace {

// Reads the converter over the serial bus into g_cache, one channel at a time or all scanned
// channels in one transfer, with an offset applied to each result. The temperature, battery band
// and light functions work from cached counts, so they are as fresh as the last scan or forced
// read. Counts are 16-bit, 65535 standing for 3000 mV at the pin, and channel dividers lead back
// to the source voltage. g_mutex covers a transfer together with its cache update.
uint32_t g_control_max = 0;    // largest channel-5 reading seen
uint32_t g_control_level = 0;  // last analog-control level given

// The source voltage is the pin voltage times second / first; 1 and 1 means no divider.
struct Channel {
    uint16_t input;
    uint8_t scanned;
    uint16_t first;   // divider
    uint16_t second;
};
constexpr Channel kChannels[8] = {
    {0, 1, 1, 1}, {1, 1, 56, 100}, {2, 1, 82, 262}, {3, 0, 22, 122},
    {4, 0, 1, 1}, {5, 1, 1, 1},    {6, 0, 1, 1},    {7, 0, 1, 1},
};
// A band is left only when the voltage passes its edge: at exactly 5750 mV both band 0 and band 1
// hold.
constexpr uint32_t kBandLow[3] = {3800, 5750, 9000};
constexpr uint32_t kBandHigh[3] = {5750, 9000, 18000};
constexpr uint32_t kAverageWindow = 10;

// A static object usable before IO_AdcInit (the board monitor scans without it).
cyg_mutex_t g_mutex;
uint16_t g_cache[IO_ADC_CHANNELS];
int16_t g_offset_mv;
int16_t g_offset_counts;
uint16_t g_temp_samples[kAverageWindow];
UTIL_RunningAverage g_temp_average = {0, 0, kAverageWindow, 0, 0};
uint32_t g_band = 1;
UTIL_InterpolationPoint g_light_table[3];
bool g_light_table_built;
uint16_t g_light_max = 247;
uint32_t g_light_settle = 2;
IO_AdcScanHook* g_scan_hook;

uint16_t Convert(uint16_t word) {
    // Drops the top four bits and scales the 12-bit result to 16 bits: 0x0ABC becomes 0xABC0. The
    // clamps below keep the offset from wrapping a reading near either end.
    int32_t v = static_cast<int32_t>((static_cast<uint32_t>(word) << 4) & 0xFFF0u) + g_offset_counts;
    if (v < 0) v = 0;
    if (v > 0xFFFF) v = 0xFFFF;
    return static_cast<uint16_t>(v);
}

uint16_t ByForm(uint32_t channel, uint16_t raw, uint32_t form) {
    switch (form) {
    case IO_ADC_FORM_RAW: return raw;
    case IO_ADC_FORM_SOURCE_MV: return IO_AdcToSourceMillivolts(channel, raw);
    default: return IO_AdcToMillivolts(raw);
    }
}

}  // namespace

extern "C" {

void IO_AdcInit(void) {
    PWR_AdcRequest();
    int32_t offset = 0;
    if (DB_IsLoaded(0)) offset = static_cast<int32_t>(DB_ReadParam(nullptr, IO_ADC_OFFSET_PARAM, 0, 0, 32, 1, 0));
    // The range is tested before narrowing to 16 bits; 66036 would otherwise turn into a
    // valid-looking 500.
    IO_AdcSetOffset(offset < -1000 || offset > 1000 ? 0 : static_cast<int16_t>(offset));
    cyg_mutex_init(&g_mutex);
    SPIBUS_SetDeviceLock(SPIBUS_DEV_ADC, &g_mutex);
}

void IO_AdcSetOffset(int16_t millivolts) {
    if (millivolts < -1000 || millivolts > 1000) millivolts = 0;
    g_offset_mv = millivolts;
    // The offset is given in millivolts at channel 2's source; 786000 is 3000 * 262, so this
    // applies the 82/262 divider. 20 mV gives 136 counts. The product needs 64 bits: at 1000 mV it
    // exceeds 32.
    g_offset_counts = static_cast<int16_t>(int64_t{millivolts} * 65535 * 82 / 786000);
}

int16_t IO_AdcGetOffset(void) { return g_offset_mv; }

uint32_t IO_AdcCountsToMillivolts(uint32_t counts) { return static_cast<uint32_t>(uint64_t{counts} * 3000 / 65535); }

uint32_t IO_AdcCountsToMillivoltsScaled(uint32_t channel, uint32_t counts) {
    uint64_t num = 1;
    uint64_t den = 1;
    // These ratios repeat the dividers in kChannels, so the two must change together.
    if (channel == 1) num = 100, den = 56;
    if (channel == 2) num = 262, den = 82;
    if (channel == 3) num = 122, den = 22;
    return static_cast<uint32_t>(uint64_t{counts} * 3000 * num / (den * 65535));
}

bool IO_ReadAnalogControl(uint8_t* level) {
    constexpr uint32_t kHysteresis = 3;
    const uint32_t raw = IO_ReadAdcChannel(5, IO_ADC_FORM_RAW, true);
    if (raw > g_control_max) g_control_max = raw;
    if (g_control_max == 0) return false;
    // The level is relative to the largest reading so far: with a maximum of 60000, a reading of
    // 30000 gives 127.
    const uint32_t scaled = raw * 255 / g_control_max;
    const uint32_t diff = scaled > g_control_level ? scaled - g_control_level : g_control_level - scaled;
    // Steps below 3 are ignored as jitter, but 0 and 255 are taken at once so that both ends stay
    // reachable.
    if (diff >= kHysteresis || scaled == 0 || scaled == 255) g_control_level = scaled;
    *level = static_cast<uint8_t>(g_control_level);
    return true;
}
int16_t IO_AdcGetOffsetCounts(void) { return g_offset_counts; }

uint16_t IO_ReadAdcChannel(uint32_t channel, uint32_t form, bool force) {
    if (channel >= IO_ADC_CHANNELS) SYSERR_Fatal(channel, 8, SYSERR_CALLER());
    if (form > IO_ADC_FORM_PIN_MV) SYSERR_Fatal(form, 2, SYSERR_CALLER());
    // Channel 8 has no row in kChannels and must return before the table is indexed.
    if (channel == 8) return 0;
    const Channel& c = kChannels[channel];
    // Unscanned channels are converted on each call, as no scan refreshes their cache entry.
    if (force || !c.scanned) {
        if (c.input > 7) {
            g_cache[channel] = 0;
        } else {
            uint8_t buffer[4] = {static_cast<uint8_t>(c.input << 3), 0, 0, 0};
            cyg_mutex_lock(&g_mutex);
            SPIBUS_Transfer(buffer, buffer, sizeof buffer, SPIBUS_DEV_ADC);
            // The answer comes in the second 16-bit frame, one frame after its request.
            g_cache[channel] = Convert(static_cast<uint16_t>((buffer[2] << 8) | buffer[3]));
            cyg_mutex_unlock(&g_mutex);
        }
    }
    return ByForm(channel, g_cache[channel], form);
}

void IO_AdcScan(bool notify) {
    uint8_t tx[10] = {};
    uint8_t rx[10] = {};
    uint32_t scanned[4];
    uint32_t n = 0;
    for (uint32_t ch = 0; ch < 8; ++ch) {
        if (!kChannels[ch].scanned) continue;
        tx[2 * n] = static_cast<uint8_t>((kChannels[ch].input << 3) & 0x38);
        scanned[n++] = ch;
    }
    // Each answer trails its request by one frame, so four scanned channels take five frames, 10
    // bytes. That fills tx, rx and scanned exactly; a fifth scanned channel needs larger arrays.
    const uint32_t length = (n + 1) * 2;
    cyg_mutex_lock(&g_mutex);
    SPIBUS_Transfer(tx, rx, length, SPIBUS_DEV_ADC);
    for (uint32_t k = 0; k < n; ++k) {
        g_cache[scanned[k]] = Convert(static_cast<uint16_t>((rx[2 * (k + 1)] << 8) | rx[2 * (k + 1) + 1]));
    }
    cyg_mutex_unlock(&g_mutex);
    // Called after the unlock, so the hook can itself read channels.
    if (notify && g_scan_hook != nullptr) g_scan_hook();
}

void IO_AdcSetScanHook(IO_AdcScanHook* hook) { g_scan_hook = hook; }

uint16_t IO_ReadChannel3Now(void) { return IO_ReadAdcChannel(3, IO_ADC_FORM_SOURCE_MV, true); }

uint16_t IO_AdcToMillivolts(uint32_t raw) { return static_cast<uint16_t>(raw * 3000 / 65535); }

uint16_t IO_AdcFromMillivolts(uint32_t mv) {
    if (mv > 3000) return 0xFFFF;
    return static_cast<uint16_t>(mv * 65535 / 3000);
}

uint16_t IO_AdcToSourceMillivolts(uint32_t channel, uint32_t raw) {
    if (channel > 7) return static_cast<uint16_t>(raw);
    const Channel& c = kChannels[channel];
    // Channel 2 at 32768 counts is 1500 mV at the pin and 4792 mV at the source.
    return static_cast<uint16_t>(uint64_t{raw} * 3000 * c.second / (uint64_t{c.first} * 65535));
}

int16_t IO_TemperatureFromRaw(uint32_t raw) {
    // The voltage falls by 11.77 mV per degree: 1500 mV gives 35770 / 1177 = 30 degrees.
    return static_cast<int16_t>((185770 - 100 * static_cast<int32_t>(IO_AdcToMillivolts(raw))) / 1177);
}

uint32_t IO_TemperatureToRaw(int32_t degrees, uint16_t* out) {
    if (out == nullptr) {
        SYSERR_Report(139, SYSERR_CALLER(), 0, 0);
        return 2;
    }
    const int32_t mv = (185770 - degrees * 1177) / 100;
    // Reached from 158 degrees up: out becomes 0 and the result 1 tells of the clamp.
    if (mv < 0) {
        *out = 0;
        return 1;
    }
    *out = IO_AdcFromMillivolts(static_cast<uint32_t>(mv));
    return 0;
}

uint8_t IO_TemperatureSample(void) {
    g_temp_average.newSample = IO_ReadAdcChannel(0, IO_ADC_FORM_RAW, false);
    UTIL_RunningAverageAdd(g_temp_samples, &g_temp_average);
    return g_temp_average.full;
}

uint8_t IO_TemperatureAverageRaw(uint16_t* out) {
    *out = g_temp_average.mean;
    return g_temp_average.full;
}

uint8_t IO_TemperatureAverage(int16_t* out) {
    *out = IO_TemperatureFromRaw(g_temp_average.mean);
    return g_temp_average.full;
}

bool IO_BatteryBandUpdate(uint32_t* band) {
    const uint32_t mv = IO_ReadAdcChannel(2, IO_ADC_FORM_SOURCE_MV, false);
    uint32_t b = *band > 2 ? 2 : *band;
    bool changed = false;
    // Moves at most one band per call: from band 0, 9200 mV gives band 1 first and band 2 on the
    // next call.
    if (mv < kBandLow[b]) {
        if (b > 0) {
            --b;
            changed = true;
        }
    } else if (mv > kBandHigh[b] && b < 2) {
        ++b;
        changed = true;
    }
    g_band = b;
    *band = b;
    return changed;
}

uint32_t IO_GetBatteryBand(void) { return g_band; }

bool IO_BatteryLeavesBand1(void) {
    uint32_t band = 1;
    IO_BatteryBandUpdate(&band);
    return band != 1;
}

bool IO_SupplyFirmlyInBand1(void) {
    uint32_t from2 = 2;
    uint32_t from0 = 0;
    // Approaching from both sides must end in band 1, which holds strictly between 5750 and 9000
    // mV. These trial calls also overwrite g_band.
    IO_BatteryBandUpdate(&from2);
    IO_BatteryBandUpdate(&from0);
    return from2 == 1 && from0 == 1;
}

bool IO_LightLevel(uint8_t* out) {
    if (!g_light_table_built) {
        const uint32_t x[3] = {0, 62, 255};
        const uint32_t y[3] = {0, 150, 255};
        UTIL_BuildInterpolationTable(3, x, y, g_light_table);
        g_light_table_built = true;
    }
    const uint32_t a = g_cache[5] >> 8;
    if (a > g_light_max) g_light_max = static_cast<uint16_t>(a);
    const uint32_t max = g_light_max;
    // Rounded and inverted: a reading of 0 gives 255, one at the maximum gives 0. Raising
    // g_light_max first keeps the result from going below 0.
    const uint32_t x = 255 - (max / 2 + a * 255) / max;
    *out = static_cast<uint8_t>(UTIL_Interpolate(x, 3, g_light_table));
    if (PWR_GetMaskA() != 0) {
        // The result turns true on the second call in a row with a nonzero mask; a zero mask
        // restarts the count. out is written either way.
        if (g_light_settle > 0) --g_light_settle;
    } else {
        g_light_settle = 2;
    }
    return g_light_settle == 0;
}

void IO_AdcResetForTest(void) {
    g_control_max = 0;
    g_control_level = 0;
    g_mutex = cyg_mutex_t{};
    for (uint16_t& v : g_cache) v = 0;
    g_offset_mv = g_offset_counts = 0;
    for (uint16_t& v : g_temp_samples) v = 0;
    g_temp_average = UTIL_RunningAverage{0, 0, kAverageWindow, 0, 0};
    g_band = 1;
    g_light_table_built = false;
    g_light_max = 247;
    g_light_settle = 2;
    g_scan_hook = nullptr;
}

}  // extern "C"
