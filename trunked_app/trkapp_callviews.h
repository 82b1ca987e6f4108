// Trunked call views and call records ("PERS task").
// Keeps the view state of the current call (other party, attributes, view
// kind, three texts) and builds from it the call view records of the 0x2C00
// family for the list and UI models, the MMI requests of group 0x1C, and the
// API call records (0x1C13) with their radio events (0x1C0F).
#pragma once

#include <cstdint>

struct TRKAPP_CallRequest;

// Record sizes.
inline constexpr uint32_t TRKAPP_VIEW_RECORD_SIZE = 280;  // 0x2C1F, 0x2C20
// The incoming call's 0x2C20 also carries +300 and +316.
inline constexpr uint32_t TRKAPP_INCOMING_VIEW_SIZE = 320;
inline constexpr uint32_t TRKAPP_EVENT_VIEW_SIZE = 276;  // 0x2C21
inline constexpr uint32_t TRKAPP_PAUSE_VIEW_SIZE = 268;  // 0x2C23
inline constexpr uint32_t TRKAPP_SITE_VIEW_SIZE = 164;   // 0x2C25
inline constexpr uint32_t TRKAPP_SMALL_VIEW_SIZE = 16;   // 0x2C26, 0x2C27, 0x2C28
inline constexpr uint32_t TRKAPP_CALL_INFO_VIEW_SIZE = 224;  // 0x2C29
inline constexpr uint32_t TRKAPP_NETWORK_VIEW_SIZE = 32;     // 0x2C2B
inline constexpr uint32_t TRKAPP_TEXT_VIEW_SIZE = 172;       // 0x2C22
inline constexpr uint32_t TRKAPP_IDENTITY_REPORT_SIZE = 52;  // 0x1D4B
inline constexpr uint32_t TRKAPP_MMI_TEXT_SIZE = 172;        // 0x1D5C
inline constexpr uint32_t TRKAPP_MMI_NOTICE_SIZE = 56;       // 0x1D5E

// Offsets in the call view records.
inline constexpr uint32_t TRKAPP_VIEW_A_AT = 12;
inline constexpr uint32_t TRKAPP_VIEW_B_AT = 16;
inline constexpr uint32_t TRKAPP_VIEW_CODE_AT = 20;
inline constexpr uint32_t TRKAPP_VIEW_PARTY_AT = 24;  // format word, value word
inline constexpr uint32_t TRKAPP_VIEW_SECOND_FORMAT_AT = 40;
inline constexpr uint32_t TRKAPP_VIEW_SECOND_HIGH_AT = 44;
inline constexpr uint32_t TRKAPP_VIEW_SECOND_LOW_AT = 46;
inline constexpr uint32_t TRKAPP_VIEW_PARTY_TEXT_AT = 56;    // length, then text
inline constexpr uint32_t TRKAPP_VIEW_ADDRESS_TEXT_AT = 195;  // length, 11 characters
inline constexpr uint32_t TRKAPP_VIEW_SECOND_TEXT_AT = 239;   // length, 15 characters
inline constexpr uint32_t TRKAPP_VIEW_SETTINGS_AT = 256;      // three u16
inline constexpr uint32_t TRKAPP_VIEW_ATTRIBUTES_AT = 264;
inline constexpr uint32_t TRKAPP_VIEW_RECORD_TYPE_AT = 268;  // 0x2C1F only
inline constexpr uint32_t TRKAPP_VIEW_OWNER_AT = 272;
inline constexpr uint32_t TRKAPP_VIEW_INCOMING_300_AT = 300;
inline constexpr uint32_t TRKAPP_VIEW_INCOMING_316_AT = 316;

extern "C" {
// ---- notifications (the records the trunking core posted)
void TRKAPP_ShowIncomingCall(const uint8_t* record);  // 68 bytes
void TRKAPP_ShowCallInfo(const uint8_t* record);      // 200 bytes
void TRKAPP_ShowPeerEvent(const uint8_t* record);     // 16 bytes
void TRKAPP_ShowTextMessage(const uint8_t* record);   // 52 bytes

// ---- service events of the event handler
// Connected (end flag 0); the event handler's call in progress is the end
// flag 1 form (kind 4).
void TRKAPP_ShowCallConnected(void);
void TRKAPP_ShowCallInProgress(uint32_t kind);
void TRKAPP_ShowCallEnd(uint32_t reason);
// The offer of the current call request.
void TRKAPP_ShowCallOffer(void);
void TRKAPP_ShowCallOfferFrom(const TRKAPP_CallRequest* request, uint8_t quiet);
void TRKAPP_ResendIncomingCall(uint32_t kind);

// ---- views
void TRKAPP_SendNetworkView(uint8_t selectionChanged);  // 0x2C2B
void TRKAPP_SendSiteView(uint32_t kind);                // 0x2C25
void TRKAPP_SendOutcomeView(uint32_t code);             // 0x2C26
void TRKAPP_SendFlagsView(void);                        // 0x2C27
void TRKAPP_SendPauseView(uint8_t flag);                // 0x2C23
void TRKAPP_SendIdentityReport(uint8_t outcome, uint8_t registerFlag);  // 0x1D4B
void TRKAPP_SetCallViewFromRequest(const TRKAPP_CallRequest* request);
// The request module's names: the call view set from a request, and the
// outcome view 0x2C26.
void TRKAPP_UpdateCallViewForRequest(const TRKAPP_CallRequest* request);
void TRKAPP_SendCallView2C26(uint32_t value);

// ---- queries
bool TRKAPP_IsIndividualCallActive(void);
bool TRKAPP_HasCallAttributeBit0(void);
bool TRKAPP_IsAttributeClass4(void);
uint32_t TRKAPP_GetViewKind(void);
// The other party, packed {u32 format, u32 value} into out[8].
void TRKAPP_GetOtherParty(uint8_t* out);
// The event handler's forms.
uint32_t TRKAPP_GetCallViewAttributes(void);
uint32_t TRKAPP_GetCallViewAttributeClass(void);
uint32_t TRKAPP_GetCallViewKind(void);
// Messages 0x1D60 and 0x2827.
void TRKAPP_SetCallBackDisable(uint8_t value);
void TRKAPP_SetCallBackKind(uint8_t value);

// ---- call records for the API (with the view records this module sends)
void TRKAPP_RecordCallState(const uint8_t* view);    // a 0x2C1F record
void TRKAPP_RecordCallOutcome(const uint8_t* view);  // a 0x2C20 record
void TRKAPP_RecordCallEvent(const uint8_t* view);    // a 0x2C21 record

// ---- tests
void TRKAPP_CallViewsResetForTest(void);
// Identity reports sent since the reset; the last outcome (0xFF before any).
uint32_t TRKAPP_IdentityReportsForTest(uint8_t* lastOutcome);
}
