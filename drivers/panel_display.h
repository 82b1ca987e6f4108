// The display contrast (level 0..100 mapped onto the controller's register
// range, stepped up and down, saved in the settings) and the display
// wrappers the MMI uses over the panel controller interface.
// Called from the MMI's task ("UIMMI_ENGINE task"); not locked.
#pragma once

#include <cstdint>

inline constexpr uint32_t DISP_CONTRAST_UP = 0, DISP_CONTRAST_DOWN = 1, DISP_CONTRAST_SAVE = 2,
                          DISP_CONTRAST_RELOAD = 3;
inline constexpr uint32_t DISP_SETTINGS_ITEM_CONTRAST = 25;
inline constexpr uint32_t DISP_CONTRAST_PARAM = 0x022604;
inline constexpr uint8_t DISP_LEVEL_DEFAULT = 255;
inline constexpr uint16_t DISP_MSG_CONTRAST_RESULT = 0x8405;  // to the "UIMMI_ENGINE task"

// The display description of DISP_Info.
struct DISP_Description {
    uint32_t word0;  // 0x80003C when the display is described, else 0
    uint32_t word1;  // 0xFC00FC, else 0
    uint8_t present;
    uint8_t contrast_span;  // upper - lower bound
    uint8_t last;           // always 1
};

extern "C" {
// ---- contrast
void DISP_ContrastCommand(uint32_t command);
void DISP_ContrastSetUp(uint8_t level);
void DISP_ContrastMin(void);
void DISP_Info(DISP_Description* out);
// The register value and the current level (255: the default).
int8_t DISP_GetContrastRegister(void);
uint8_t DISP_GetContrastLevel(void);

// ---- display wrappers
void DISP_Start(void);
void DISP_SetFrameBuffer(const uint8_t* frame);
void DISP_Release(void);
void DISP_Refresh(void);
void DISP_Wake(uint8_t level);
void DISP_SetWriteDisable(uint8_t flag);
void DISP_WriteContrast(int32_t value);
uint32_t DISP_GetContrastSteps(void);
void DISP_SetDisplayLight(uint32_t on);

void DISP_ResetForTest(void);
}
