// The menu tree: 430 screen nodes (ids 0..429), each with the kind of screen
// it opens, its flags, the node a keypad digit opens from it, its body of
// parameters and an optional screen constructor of its own. Filled once when
// the GUI starts, partly from constants and partly from the user-interface
// database; code-built menus are copied into their node when they open. Also
// the widget-record head that screens build from a node, the choice texts of
// menu items, and the test whether a menu entry leading to a node is offered.
// Runs in the "UIMMI_ENGINE task"; other tasks reach it through the messages
// 0x8020 and 0x8022.
#pragma once

#include <cstdint>

struct Pw_Window;
struct GUI_WidgetBase;

inline constexpr uint32_t UIMMI_MENU_NODE_COUNT = 430;
inline constexpr uint32_t UIMMI_MENU_BODY_WORDS = 37;
inline constexpr uint32_t UIMMI_CHOICE_MAX_ITEMS = 8;

// Node kinds (the screen constructor that opening a node runs).
inline constexpr uint32_t UIMMI_KIND_NONE = 0;
inline constexpr uint32_t UIMMI_KIND_IDLE = 1;
inline constexpr uint32_t UIMMI_KIND_NO_CONSTRUCTOR = 2;
inline constexpr uint32_t UIMMI_KIND_CHOICE_MENU = 3;
inline constexpr uint32_t UIMMI_KIND_LIST = 4;
inline constexpr uint32_t UIMMI_KIND_EDITOR = 5;
inline constexpr uint32_t UIMMI_KIND_ENTRY = 6;
inline constexpr uint32_t UIMMI_KIND_POPUP = 7;
inline constexpr uint32_t UIMMI_KIND_WIDGET_LAYER = 8;

// Data-driven menu nodes: built from the user-interface database, their kind
// is never looked at.
inline constexpr uint32_t UIMMI_DATA_MENU_FIRST = 412;
inline constexpr uint32_t UIMMI_DATA_MENU_LAST = 429;

// Messages to the "UIMMI_ENGINE task".
inline constexpr uint16_t UIMMI_MSG_OPEN_NODE = 0x8020;    // u16 length 16, u16 number, u32 kind, u32 node, u32 flags
inline constexpr uint16_t UIMMI_MSG_NODE_SIGNAL = 0x8022;  // u16 length 16, u16 number, u32 kind, u32 value, byte
inline constexpr uint16_t UIMMI_NODE_MSG_BYTES = 16;

// Choice-menu callbacks. On-select: (menu window, item id) -> 0 not handled,
// 1 handled and the menu closes, any other value handled and the menu stays.
typedef int UIMMI_MenuSelectFn(Pw_Window* window, uint32_t item_id);
// Command hook, run on the screen's command 13: 0 (or no hook) closes it.
typedef int UIMMI_MenuCommandFn(Pw_Window* window);
// On-open, on-destroy, before-paint and focus hooks.
typedef void UIMMI_MenuHookFn(Pw_Window* window);

// One item of a choice menu: its text is the UI text of text_id, else the
// given text, else the choice text of the item id.
struct UIMMI_ChoiceItem {
    uint32_t item_id;
    uint32_t text_id;  // 0 = none
    const char* text;  // null = none
};

// The body of a choice-menu node (kind 3); the same fields a code-built menu
// carries after its menu id.
struct UIMMI_ChoiceBody {
    uint32_t subject;  // setting the menu chooses; 0 for code-built menus
    UIMMI_MenuSelectFn* on_select;
    UIMMI_MenuCommandFn* command_hook;
    UIMMI_MenuHookFn* on_open;
    UIMMI_MenuHookFn* on_destroy;
    UIMMI_MenuHookFn* before_paint;
    UIMMI_MenuHookFn* on_focus;
    uint32_t style_flag;
    uint32_t title;         // short-label id; 0 = no title
    uint32_t left_label;    // label id, default 1
    uint32_t right_label;   // label id, default 22
    uint32_t default_item;  // 0 = ask the subject for its current value
    uint32_t item_count;    // 0..8
    UIMMI_ChoiceItem items[UIMMI_CHOICE_MAX_ITEMS];
};

// A node's parameters: 37 words, read by kind. Choice menus hold callbacks
// and text pointers, so their body is a record of its own over the same
// storage.
union UIMMI_NodeBody {
    uint32_t words[UIMMI_MENU_BODY_WORDS];
    UIMMI_ChoiceBody choice;
};

// Idle node (node 1) body words.
inline constexpr uint32_t UIMMI_IDLE_SOFTKEY_NODE_WORD = 1;  // in the idle widget's copy
inline constexpr uint32_t UIMMI_IDLE_STEP_NODE_WORD = 2;
inline constexpr uint32_t UIMMI_IDLE_DIGIT_NODE_WORD = 3;
inline constexpr uint32_t UIMMI_IDLE_TRUNKED_STYLE_WORD = 4;
inline constexpr uint32_t UIMMI_IDLE_CONVENTIONAL_STYLE_WORD = 5;

// A node's own screen constructor (parent, node id, a, b) -> window or none.
typedef Pw_Window* UIMMI_NodeOpener(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

struct UIMMI_NodeOpenerEntry {
    uint32_t node;
    UIMMI_NodeOpener* opener;
};

// One node of the tree.
struct UIMMI_MenuNode {
    uint32_t kind;
    uint8_t arrow_flag;
    uint8_t quiet_flag;
    uint32_t digit_node;
    UIMMI_NodeBody body;
    UIMMI_NodeOpener* opener;
};

extern "C" {
// ---- fill and accessors (node ids above 429 are a bounds violation)
// Menu modes: 1 conventional, 2 trunked, 0, 3, 4, 5 the special screens.
void UIMMI_FillMenuTree(uint32_t menu_mode);
bool UIMMI_IsMenuTreeReady(void);
// Fill step 2 alone: node 1's kind, step-key node, digit node and styles.
void UIMMI_SetupIdleNode(uint32_t menu_mode);
uint32_t UIMMI_GetNodeKind(uint32_t node);
// 1 when the node's quiet-flag is clear (and for ids above 429).
int UIMMI_NodeRaisesOpenIndication(uint32_t node);
uint32_t UIMMI_GetNodeDigitNode(uint32_t node);
// The node's body (read-only; node ids above 429 are a bounds violation).
const UIMMI_NodeBody* UIMMI_GetNodeBody(uint32_t node);
void UIMMI_SetNodeOpeners(const UIMMI_NodeOpenerEntry* list, uint32_t count);
// False when the node has no opener; else runs it and stores its window.
bool UIMMI_CallNodeOpener(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, Pw_Window** out);

// ---- opening nodes
// Copies the body into the node, kind 3, clears arrow-flag and digit node;
// then posts 0x8020 (post flag set) or opens the node at once.
void UIMMI_OpenMenuNode(uint32_t node, uint32_t post, const UIMMI_ChoiceBody* body, uint32_t flags);
// The choice body of a kind-3 node (null for a node of another kind).
const UIMMI_ChoiceBody* UIMMI_GetNodeChoiceBody(uint32_t node);
// Posts 0x8020 {node, flags} to the "UIMMI_ENGINE task".
void UIMMI_PostOpenNode(uint32_t node, uint32_t flags);
// Posts 0x8022 {value, byte} to the "UIMMI_ENGINE task".
void UIMMI_PostNodeSignal(uint32_t value, uint8_t byte_value);
// Opens the node of a 0x8020 message (no parent, node, flags).
void UIMMI_OpenNodeFromMessage(const uint8_t* message);

// ---- widget-record head
// Clears the head, stores value, variant, key value -1 and the fonts of text
// styles 0 and 1; before the fill this is a fatal stop.
void GUI_InitWidgetTemplate(GUI_WidgetBase* head, uint32_t value, uint32_t variant);
// Copies the node (id, kind, arrow-flag, digit node, body), then its soft-key
// labels and title. Node 0 reports 2214, nodes 412..429 report 2215.
void GUI_InitWidgetFromNode(GUI_WidgetBase* head, uint32_t node);
uint32_t GUI_GetWidgetNodeId(Pw_Window* window);
uint32_t GUI_GetWidgetKind(Pw_Window* window);
uint32_t GUI_GetWidgetValue(Pw_Window* window);
// Soft-key label (label id) and title rules by node id.
void GUI_SetNodeLeftSoftKey(GUI_WidgetBase* head, uint32_t node);
void GUI_SetNodeRightSoftKey(GUI_WidgetBase* head, uint32_t node);
// The label of the node's row in the programmed menus; the buffer is left
// unchanged when the node is not in them.
void GUI_GetMenuNodeTitle(uint32_t node, char* buffer, uint32_t size);
// The choice text of an item id; an unlisted id reports 2505, empty text.
void UISCR_GetChoiceText(uint32_t item_id, char* buffer, uint32_t size);

// ---- idle screen targets
// The trunked digit node by database 2 parameter 0x25500: 1 -> 135, 3 -> 137
// while UIMMI_ViewQueryB (255) holds, anything else (or no database) 0.
uint32_t UIMMI_GetTrunkedDigitNode(void);
// Set the node the idle screen's left soft key opens (word 1 of its body
// copy) and return its label id (0 = none).
uint32_t UIMMI_SetIdleSoftKeyTrunked(Pw_Window* idle);
uint32_t UIMMI_SetIdleSoftKeyConventional(Pw_Window* idle);

// ---- offered test
bool UIMMI_IsMenuItemOffered(uint32_t node, uint32_t parent_node, uint32_t strict);
int UIMMI_IsMenuRestricted(void);
int UIMMI_IsTrunkedOfferA(void);
int UIMMI_IsTrunkedOfferB(void);
// The call-alert display shows an alert (one or more kept) and the radio
// view is idle.
uint8_t UIMMI_ViewQueryBR(void);

// ---- names the GUI toolkit and the radio view use for the same calls
void UIMMI_BuildMenuTree(uint32_t menu_mode);  // = UIMMI_FillMenuTree
bool GUI_IsMenuSystemReady(void);              // = UIMMI_IsMenuTreeReady
uint32_t GUI_GetNodeClass(uint32_t node);      // = UIMMI_GetNodeKind
void GUI_RegisterNodeBuilders(const UIMMI_NodeOpenerEntry* list, uint32_t count);  // = UIMMI_SetNodeOpeners
bool GUI_RunNodeBuilder(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, Pw_Window** out);
void GUI_SetNodeLeftLabel(GUI_WidgetBase* head, uint32_t node);   // = GUI_SetNodeLeftSoftKey
void GUI_SetNodeRightLabel(GUI_WidgetBase* head, uint32_t node);  // = GUI_SetNodeRightSoftKey
// Re-runs the idle node's set-up for the menu mode of a system type.
void UIMMI_SetMenuRoots(uint32_t system_type);

void UIMMI_MenuTreeResetForTest(void);
}
