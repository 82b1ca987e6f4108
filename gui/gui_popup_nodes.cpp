// The catalogue of pop-up nodes (least form: no node has a set-up yet).
#include "gui/gui_popup_nodes.h"

extern "C" {

void GUI_InitPopupByNode(Pw_Window*) {}
int GUI_PopupNodeSignal(Pw_Window*, const uint8_t*) { return 0; }
int GUI_PopupNodeKey(Pw_Window*, uint32_t) { return 0; }
void GUI_PopupNodePaint(Pw_Window*) {}
void GUI_PopupNodeDestroyed(Pw_Window*) {}
void GUI_SendRequest1CDA(uint32_t) {}
void GUI_SendRequest1CBE(uint32_t) {}
void GUI_PopupNodesResetForTest(void) {}

}  // extern "C"
