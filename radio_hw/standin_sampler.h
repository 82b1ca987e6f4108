// Stand-in until radio hardware control offers the vote sampler's level
// sampling, level-report settings and detector operations under these
// names: level sampling maps onto the level reports' sampling switch, the
// detector onto the squelch monitor, whose reports (through the sample
// listeners) give the last detector result.
#pragma once

#include <cstdint>

// The receiver's level-report settings (fields in order).
struct IOTXRX_LevelReportSettings {
    uint8_t enable;
    uint32_t levelSetting;
    uint8_t levelReportFlag;
    uint32_t five;
    uint8_t detectorOption1, detectorOption2;
    uint8_t singleOffset;
    int16_t offsetDb;
};

extern "C" {
void IOTXRX_ConfigureLevelReports(const IOTXRX_LevelReportSettings* settings);
void IOTXRX_StartLevelSampling(void);
void IOTXRX_StopLevelSampling(void);
void IOTXRX_DetectorStart(void);
void IOTXRX_DetectorStop(void);
// 0 with the last result (1 detected, 0 not) since the last start or stop; 1 when none.
uint32_t IOTXRX_ReadDetectorResult(uint8_t* detected);
// The settings last given (tests).
const IOTXRX_LevelReportSettings* IOTXRX_LevelReportSettingsForTest(void);
}
