// Remote display reports and the screen-text capture.
#include "mmi/uimmi_remote.h"

extern "C" {
uint8_t UIMMI_IsScreenReportInProgress(void) { return 0; }
void UIMMI_ReportScreenTexts(uint32_t, const char*, const char*, const char*, uint32_t) {}
void UIMMI_ReportDrawnGlyph(uint32_t, uint8_t, int32_t, int32_t) {}
void UIMMI_ReportDrawnText(uint32_t, const char*, int32_t, int32_t) {}
void UIMMI_ReportBegin(uint8_t, uint8_t) {}
void UIMMI_ReportEnd(uint16_t) {}
void UIMMI_ReportBusy(uint8_t, uint8_t) {}
void UIMMI_ResetReportRequester(void) {}
uint8_t UIMMI_IsScreenTextCaptureActive(void) { return 0; }
uint8_t UIMMI_IsScreenTextCaptureFull(void) { return 0; }
uint32_t UIMMI_ScreenCodeOfNode(uint32_t) { return 0; }
uint32_t UIMMI_ScreenKindOfClass(uint32_t) { return 0; }
void UIMMI_RemoteResetForTest(void) {}
}
