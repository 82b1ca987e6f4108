// The two-field composer: a short field (first editor, node 355) and a long
// field (second editor) filled in turn with the text editor, a kind chosen
// for the long field from menu 354, the send menu 352, and the request
// 0x1D32 to the "PERS task" whose answer 0x1D33 decides the next step. The
// list screen of node 325 is its anchor: its list context tag goes with
// every request and the composer returns to it when it ends.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct Pw_Event;

inline constexpr uint32_t UISCR_COMPOSE_SHORT_MAX = 14;
inline constexpr uint32_t UISCR_COMPOSE_LONG_MAX = 62;  // the kept length; the field holds 63 bytes
inline constexpr uint32_t UISCR_COMPOSE_NODE = 355;
inline constexpr uint32_t UISCR_COMPOSE_ANCHOR_NODE = 325;
inline constexpr uint16_t UISCR_MSG_COMPOSE = 0x1D32;
inline constexpr uint16_t UISCR_COMPOSE_BYTES = 116;
inline constexpr uint16_t UISCR_MSG_COMPOSE_ANSWER = 0x1D33;

// What the caller hands in; copied when the composer starts.
struct UISCR_ComposeRequest {
    uint8_t origin_byte;       // +14 of 0x1D32
    uint32_t entry_kind;       // 4 or 5
    uint16_t origin_word;      // +12 of 0x1D32
    uint32_t kind_menu;        // non-zero: the long field through menu 354
    char short_field[15];      // 14 characters
    char long_field[63];       // 62 characters kept
    char kind8_preset[16];     // initial text of the kind-8 editor
    uint8_t long_max;          // characters the second editor accepts
    uint32_t chosen_kind;      // 2..9
    uint16_t words[3];         // sent at +104, +100, +102 on the entry-kind-5 path
    uint8_t long_withheld;     // the long field is not sent on that path
};

// Request 0x1D32 as sent (decoded form).
struct UISCR_ComposeImage {
    uint16_t origin_word;
    uint8_t origin_byte;
    uint32_t send_kind;
    char short_text[UISCR_COMPOSE_SHORT_MAX + 1];
    char long_text[UISCR_COMPOSE_LONG_MAX + 1];
    uint16_t words[3];  // +100, +102, +104
    uint32_t chosen_kind;
    uint8_t tag;  // list context of screen 325 (255 none)
};

extern "C" {
void UISCR_EncodeCompose(const UISCR_ComposeImage* image, uint8_t* out /* 116 bytes */);
int UISCR_DecodeCompose(const uint8_t* in, uint32_t size, UISCR_ComposeImage* out);

const UISCR_ComposeRequest* UISCR_StartCompose(const UISCR_ComposeRequest* request);
uint32_t UISCR_OpenLongFieldEditor(uint32_t value);
void UISCR_OpenKindMenu(void);
int UISCR_ComposeKindSelected(Pw_Window* menu, uint32_t item_id);
int UISCR_ComposeSendMenu(Pw_Window* menu, uint32_t item_id);
uint32_t UISCR_ComposeShortFieldCallback(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                         uint8_t second_flag, uint32_t event, uint8_t* out);
uint32_t UISCR_ComposeLongFieldCallback(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                        uint8_t second_flag, uint32_t event, uint8_t* out);
int UISCR_ComposeHandleEvent(Pw_Event* event);
int UISCR_ComposeIsDirect(void);
// Posts 0x1D32: send kind, short text, long text, chosen kind, context tag,
// the three words (+100, +102, +104).
void UISCR_PostCompose(uint32_t send_kind, const char* short_text, const char* long_text, uint32_t chosen_kind,
                       uint8_t tag, uint16_t word100, uint16_t word102, uint16_t word104);
// The same request under the name the list actions use.
void UISCR_RequestCall(uint32_t call_kind, const char* name, const char* number_text, uint32_t party_kind,
                       uint8_t entry_index, uint16_t id_a, uint16_t id_b, uint16_t flags);
// Closes everything above the screen of the node and returns it (the window
// itself when it is that node's; none when no such screen is above it).
Pw_Window* UISCR_CloseToNode(uint32_t node, Pw_Window* window);
// The list context tag of the open screen of node 325, 255 when none.
uint8_t UISCR_ComposeAnchorTag(void);

// Tests: the composer's copy of the request, and back to the start.
const UISCR_ComposeRequest* UISCR_ComposeStateForTest(void);
void UISCR_ComposeResetForTest(void);
}
