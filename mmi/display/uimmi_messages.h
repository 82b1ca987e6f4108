// Text and status message composition and sending: the MMI status text (the
// text being composed) and the message template, the composition editor
// with its prefills, the destination entry, the two send requests (0x1D54 a
// text, 0x1D2D a status text), the confirmation, sending, failure and retry
// pop-ups that follow the results 0x1C48 of the "PERS task", and the small
// menu-tree openers that start a message. Every message body is a
// big-endian image with one codec each.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;

inline constexpr uint32_t UIMMI_MESSAGE_TEXT_MAX = 128;
inline constexpr uint32_t UIMMI_SEND_LABEL_MAX = 44;
inline constexpr uint32_t UIMMI_SEND_RESULT_BYTES = 88;
inline constexpr uint32_t UIMMI_ADDRESS_MAX = 8;
inline constexpr uint32_t UIMMI_MAX_NUMERIC_DESTINATION = 16776415;  // 0xFFFCDF

// Kept send kinds.
inline constexpr uint32_t UIMMI_SEND_NONE = 0;
inline constexpr uint32_t UIMMI_SEND_TEXT = 1;
inline constexpr uint32_t UIMMI_SEND_STATUS = 2;
inline constexpr uint32_t UIMMI_SEND_INFO_LINE = 3;
inline constexpr uint32_t UIMMI_SEND_AGAIN = 4;

// ---- request 0x1D54: a text to a destination (168 bytes)
inline constexpr uint16_t UIMMI_MSG_TEXT_SEND = 0x1D54;
inline constexpr uint16_t UIMMI_TEXT_SEND_BYTES = 168;
struct UIMMI_TextSendRequest {
    uint16_t destination_id;    // +12
    uint32_t destination_kind;  // +16: 0, 1 or 2 (2: the dialled text names it)
    uint32_t number;            // +20
    char text[UIMMI_MESSAGE_TEXT_MAX + 1];     // +28, length at +24
    char dialled[UIMMI_ADDRESS_MAX + 1];      // +157, length at +26
};
// ---- request 0x1D2D: a status text (156 bytes)
inline constexpr uint16_t UIMMI_MSG_STATUS_SEND = 0x1D2D;
inline constexpr uint16_t UIMMI_STATUS_SEND_BYTES = 156;
struct UIMMI_StatusSendRequest {
    uint16_t value;  // +12
    uint32_t word;   // +16
    uint16_t id;     // +20
    char text[UIMMI_MESSAGE_TEXT_MAX + 1];  // +24, length at +22
};
// ---- message 0x1C48: a send result as read
inline constexpr uint16_t UIMMI_MSG_SEND_RESULT = 0x1C48;
struct UIMMI_SendResult {
    uint32_t for_screen;  // +12: 1 = a result for the sending pop-up
    uint32_t result;      // +16: 1 in progress, 3 sent, 4 delivered, 5 failed
    uint32_t reason;      // +20
    uint8_t block[UIMMI_SEND_RESULT_BYTES];  // from +28
};

extern "C" {
// ---- codecs (big-endian images; the header and address block are the
// request builder's)
void UIMMI_EncodeTextSend(const UIMMI_TextSendRequest* request, uint8_t* image);   // 168 bytes
int UIMMI_DecodeTextSend(const uint8_t* image, uint32_t size, UIMMI_TextSendRequest* out);
void UIMMI_EncodeStatusSend(const UIMMI_StatusSendRequest* request, uint8_t* image);  // 156 bytes
int UIMMI_DecodeStatusSend(const uint8_t* image, uint32_t size, UIMMI_StatusSendRequest* out);
int UIMMI_DecodeSendResult(const OS_Message* msg, UIMMI_SendResult* out);

// ---- the status text and the template
void UIMMI_SetStatusText(const char* text);
void UIMMI_CopyStatusText(char* buffer, uint32_t size);
int UIMMI_GetTemplateText(char* buffer, uint32_t size);
void UIMMI_SaveTemplateText(const char* text);

// ---- composing
void UIMMI_OpenMessageEditor(uint32_t prefill, uint32_t value, uint32_t node, const char* title);
uint32_t UIMMI_OnMessageEditorEvent(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                    uint8_t second_flag, uint32_t event, uint8_t* out);
void UIMMI_OpenMessageMenu(uint32_t flags, uint32_t style_flag);
int UIMMI_OnMessageMenuItem(Pw_Window* menu, uint32_t item_id);
int UIMMI_OnSendModeMenuItem(Pw_Window* menu, uint32_t item_id);
Pw_Window* UIMMI_StartMessageEntry(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UIMMI_OpenEditorForNode(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UIMMI_PostMessageListEvent(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UIMMI_PostMessageListEvent1(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
int UIMMI_OnReplyMenuItem(Pw_Window* menu, uint32_t item_id);
void UIMMI_ComposeWithText(uint32_t node, const char* text, uint32_t value, const char* title);
void UIMMI_ComposeFromInfoText(void);

// ---- sending
void UIMMI_SendTextMessage(uint16_t id, uint32_t kind, uint32_t number);
void UIMMI_SendTextToId(uint16_t id, const char* dialled);
void UIMMI_SendStatusMessage(uint16_t id, uint16_t value, uint32_t word);
void UIMMI_ConfirmInfoLineAction(const char* text1, const char* text2);
void UIMMI_SendComposedText(uint16_t id, uint32_t send_mode);
void UIMMI_OpenAddressEntry(uint32_t argument);
uint32_t UIMMI_OnAddressEntryEvent(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                   uint8_t second_flag, uint32_t event, uint8_t* out);
uint32_t UIMMI_OnIdEntryEvent(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                              uint8_t second_flag, uint32_t event, uint8_t* out);
// Kinds 1 and 2 with the request image and the label; 4 resends the kept one.
void UIMMI_StartMessageSend(uint32_t kind, const uint8_t* request, const char* label);
uint32_t UIMMI_OnSendConfirmKey(Pw_Window* popup, uint32_t key, uint8_t* out);
uint32_t UIMMI_OnSendResultEvent(Pw_Window* popup, const OS_Message* msg);
uint32_t UIMMI_OnSendFailureKey(Pw_Window* popup, uint32_t key, uint8_t* out);

// The menu-tree openers of this module: nodes 91 and 120 start a message
// entry, nodes 162, 357 and 358 open the editor (installed when the GUI
// starts).
void UIMMI_InstallMessageOpeners(void);

// ---- names the list screens and the last-party screen use
void UIMMI_OpenMenu359(uint32_t flags, uint32_t flag);  // = UIMMI_OpenMessageMenu
void UIMMI_OpenNumberEntry(void);                       // = UIMMI_OpenAddressEntry (0)

// Tests: the kept send kind and label, and everything back to the start.
uint32_t UIMMI_MessagesKeptKind(void);
const char* UIMMI_MessagesKeptLabel(void);
void UIMMI_MessagesResetForTest(void);
}
