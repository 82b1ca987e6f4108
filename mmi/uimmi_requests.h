// The MMI's group-0x1C requests to the "PERS task" (and the two it sends to
// the "UILOW task"): one builder per number, each allocating a heap message,
// filling the node block and the big-endian body and handing it over with
// OS_ForwardMessage. Also the request-reason masks behind the reference-
// counted UI-activity request 0x1C71.
// Builders run in the calling task; the reason state belongs to the
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint16_t UIMMI_REQ_ACTIVITY = 0x1C71;

extern "C" {
// ---- builders (arguments in the order of the request's fields table)
void UIMMI_PostBoardIdentityRequest(void);                  // 0x1C07 to the "UILOW task"
void UIMMI_RequestPowerOnCode(uint32_t origin);              // 0x1C0A
void UIMMI_RequestPers1C15(uint32_t a, uint8_t b);
// The same request about one call: the call id at 16, where the receiver
// reads the callback's second value.
void UIMMI_RequestPers1C15Id(uint32_t a, uint16_t id, uint8_t b);
void UIMMI_RequestPers1C16(uint32_t a, uint16_t b, uint8_t c, uint32_t d, uint8_t e, uint8_t f);
void UIMMI_RequestPers1C16Select(uint32_t a, uint32_t b, uint8_t c, uint32_t d, uint8_t e);
void UIMMI_RequestPers1C19(uint32_t a, uint32_t b, uint16_t c);
void UIMMI_RequestPers1C1A(const uint8_t* record616);
void UIMMI_RequestPers1C24(uint16_t a, uint8_t b);
void UIMMI_RequestPers1C27(uint16_t a, uint32_t b, uint32_t c, uint16_t d, uint32_t e, uint8_t f);
void UIMMI_RequestPers1C2C(const uint8_t* record196);
void UIMMI_RequestPers1C43(uint16_t a, uint8_t b, uint8_t c, uint32_t d, uint32_t e);
// The live-digit name of 0x1C43: (record value, kind, character, send mode,
// end flag).
void UIMMI_SendLiveDigit(uint16_t record_value, uint8_t kind, uint8_t character, uint32_t send_mode, uint32_t end);
void UIMMI_RequestPers1C44(void);
// record14: big-endian 14-byte record (u32, u32, u16, u16, u16).
void UIMMI_RequestPers1C45(const uint8_t* record14, uint16_t a);
void UIMMI_RequestPers1C59(uint32_t a);
void UIMMI_RequestPers1C5B(uint32_t a, uint32_t b, uint8_t c);
void UIMMI_RequestPers1C64(uint32_t a, uint32_t b);
void UIMMI_RequestPowerOff(uint32_t a);                      // 0x1C66
void UIMMI_RequestRestart(uint32_t a);                       // 0x1C67
void UIMMI_NotifyLowLevelShutdown(void);                     // 0x1C69 to the "UILOW task"
void UIMMI_RequestStartState(void);                          // 0x1C6D
void UIMMI_SendRequest1C71(uint32_t a, uint32_t b, uint8_t c, uint8_t d);
void UIMMI_RequestPers1C73(uint32_t a, uint8_t b);
void UIMMI_RequestPers1C78(uint16_t a, uint8_t b, uint32_t c);
void UIMMI_SendIdentityQuery(uint32_t a);                    // 0x1C7C
// The measurement query of the pop-ups: 0x1C7C with the type (0..3) to the
// record on display (record 0) or to the local unit (record 1).
void UIMMI_RequestMeasurement(uint32_t record, uint32_t type);
void UIMMI_SendIdentityAnswer(uint8_t node, uint8_t sub_address, uint32_t kind, const char* text);
void UIMMI_RequestPers1C7E(uint32_t a, uint16_t b, uint16_t c, uint32_t d);
void UIMMI_RequestRecordView(uint8_t node, uint16_t b, uint16_t c, uint32_t d);
void UIMMI_RequestPers1C88(uint32_t a);
void UIMMI_RequestPers1C8B(uint8_t a, uint32_t b, uint8_t c);
void UIMMI_RequestPers1C8C(uint32_t a, uint8_t b, uint8_t c);
void UIMMI_RequestPers1C8F(uint32_t a, uint8_t b);
void UIMMI_RequestPers1CA9(uint8_t node, uint16_t a, uint32_t b);
void UIMMI_Request1CA9ForCall(uint8_t on, uint8_t flag, uint32_t value);
void UIMMI_RequestPers1CBE(uint32_t a);
void UIMMI_ReportStandby(uint8_t on);                        // 0x1CC5
void UIMMI_RequestPers1CD1(uint32_t a, uint16_t b);
void UIMMI_SendRequest1CD6(uint32_t a, uint32_t b, uint8_t c, uint8_t d, uint16_t e, uint16_t f,
                           uint32_t g, uint8_t h, uint32_t i);
void UIMMI_RequestPers1CE5(uint32_t a);
void UIMMI_RequestPers1CE7(uint32_t a, uint32_t b);
void UIMMI_RequestPers1D21(uint32_t a);
void UIMMI_SendStartReport(void);                            // 0x1D40
void UIMMI_RequestPers1D41(uint32_t a);
void UIMMI_RequestPers1D4E(uint16_t a, uint8_t b);
void UIMMI_RequestPers1D60(uint8_t a);

// ---- request reasons (bits of a 16-bit mask)
void UIMMI_SetRequestReason(uint16_t bit);
void UIMMI_ClearRequestReason(uint16_t bit, uint8_t also_pending);
void UIMMI_AddPendingReason(uint16_t bit);
void UIMMI_ReleasePendingReason(uint16_t bit);
void UIMMI_UpdateRadioReason(uint32_t value);
void UIMMI_SetReasonsEnabled(uint8_t on);
void UIMMI_ClearActivityTimer(void);
void UIMMI_ReleaseActivity(void);
uint16_t UIMMI_GetReasonMask(void);
uint16_t UIMMI_GetPendingReasonMask(void);
// Clears the masks and the last 0x1C71 sent (tests).
void UIMMI_RequestsResetForTest(void);
}
