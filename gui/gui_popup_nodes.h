// The catalogue of pop-up nodes: what each pop-up node shows when it is
// created without a result callback (its set-up by node id), the UI signals
// that particular pop-up nodes handle, the node-specific actions of keys 13,
// 14 and 23, and the node-specific steps of painting and destruction. The
// pop-up window (gui_popup) calls into this module at those points.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;
struct GUI_PopupRecord;
struct Pw_GC;
typedef void Pw_PaintFn(Pw_GC* gc);

// Nodes that are not the general notice or question.
inline constexpr uint32_t GUI_NODE_UNKNOWN_POPUP = 127;  // what any node without a set-up becomes
inline constexpr uint32_t GUI_TEXT_UNKNOWN_POPUP = 209;
inline constexpr uint32_t GUI_NODE_TEST_MODE_NOTICE = 144;
inline constexpr uint32_t GUI_NODE_ERROR_DISPLAY = 145;
inline constexpr uint32_t GUI_NODE_LEVEL_BAR = 81;

// Request 0x1CBE and 0x1CDA: {node address block, u32 value}, 16 bytes.
inline constexpr uint16_t GUI_MSG_REQUEST_1CBE = 0x1CBE;
inline constexpr uint16_t GUI_MSG_REQUEST_1CDA = 0x1CDA;
inline constexpr uint16_t GUI_REQUEST_1CBE_BYTES = 16;
inline constexpr uint16_t GUI_REQUEST_1CDA_BYTES = 16;
// Request 0x1C64 {u32 system switch at 12, u32 0 at 16}, 20 bytes.
inline constexpr uint16_t GUI_MSG_REQUEST_1C64 = 0x1C64;
inline constexpr uint16_t GUI_REQUEST_1C64_BYTES = 20;

extern "C" {
// Set-up by node id of a pop-up created without a result callback (title,
// texts, kind, time mode, soft-key labels, requests). A node without a
// set-up answers 0 (the pop-up layer turns it into node 127 with text 209
// and kind 5).
int GUI_InitPopupByNode(Pw_Window* popup, GUI_PopupRecord* record);

// A UI signal (message image: u16 length, u16 number, ...) offered to the
// pop-up's node-specific handling before the generic signals (time-out,
// replacement, close request, repaint, animation). 1 when consumed; 0 when
// the pop-up layer goes on with it.
int GUI_PopupNodeSignal(Pw_Window* popup, GUI_PopupRecord* record, const OS_Message* message);

// Keys 13, 14 and 23 (and the scrolling keys 15/16, 28/29 of the nodes that
// step a value) on a pop-up without a result callback: 1 when the node has
// its own action and it was carried out (indications included); 0 when the
// pop-up layer applies its generic rule.
int GUI_PopupNodeKey(Pw_Window* popup, GUI_PopupRecord* record, uint32_t key);

// Painting step of a pop-up without a result callback, after the rows were
// copied into the text box: the nodes that recompute their scroll marks or
// lists (75, 81, 224, 229, 230, 256, 304).
void GUI_PopupNodePaint(Pw_Window* popup, GUI_PopupRecord* record);

// Destruction step of a pop-up without a result callback, before its record
// is freed: nodes 248/249 (0x1CE7 with 1), 78 (position display off,
// indication 30 off), 148 (the unanswered answer), 75, 377 and 398 (their
// clean-up) and 201 (tells the display-mode service).
void GUI_PopupNodeDestroyed(Pw_Window* popup, GUI_PopupRecord* record);

// The text-box painter of a node (node 78: the position display's), or
// null for the standard one.
Pw_PaintFn* GUI_PopupNodeTextBoxPainter(uint32_t node);
// Text box painter of a pop-up with its title in the status line (kind 14,
// the key test): the title there and the rows below it when they fit, else
// the header windows hidden and the rows from the top. Other kinds paint as
// the common text box.
void GUI_PaintTitledRowsBox(Pw_GC* gc);

// Sends request 0x1CDA with the value: outside conventional mode the
// message, in conventional mode the dial string "#50" in its place.
void GUI_SendRequest1CDA(uint32_t value);
// Request 0x1CBE with the value to the "PERS task".
void GUI_SendRequest1CBE(uint32_t value);

// Installs the functions above as the pop-up layer's node hooks and the
// special pop-ups' own openers in the menu tree (at GUI start-up, after the
// menu tree is filled, before the first pop-up opens).
void GUI_InstallPopupNodes(void);

// Tests: the selection state of the value pop-ups back to its start.
void GUI_PopupNodesResetForTest(void);
}
