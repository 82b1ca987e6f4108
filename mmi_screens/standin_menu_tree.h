// Stand-in until the menu tree with its node openers, menu-item offer rules
// and code-built menus is built: the 430 nodes with their kinds, flags, digit
// nodes and the title and soft-key label rules, no openers; every menu item is
// refused.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct GUI_WidgetBase;

inline constexpr uint32_t UIMMI_MENU_NODE_COUNT = 430;
inline constexpr uint32_t UIMMI_MENU_BODY_WORDS = 37;

// A node's own screen constructor (parent, node id, a, b) -> window or none.
typedef Pw_Window* UIMMI_NodeOpener(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

struct UIMMI_NodeOpenerEntry {
    uint32_t node;
    UIMMI_NodeOpener* opener;
};

extern "C" {
void UIMMI_FillMenuTree(uint32_t menu_mode);
bool UIMMI_IsMenuTreeReady(void);
uint32_t UIMMI_GetNodeKind(uint32_t node);
int UIMMI_NodeRaisesOpenIndication(uint32_t node);
uint32_t UIMMI_GetNodeDigitNode(uint32_t node);
void UIMMI_SetNodeOpeners(const UIMMI_NodeOpenerEntry* list, uint32_t count);
// False when the node has no opener; else runs it and stores its window.
bool UIMMI_CallNodeOpener(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, Pw_Window** out);
bool UIMMI_IsMenuItemOffered(uint32_t node, uint32_t parent_node, uint32_t strict);
void GUI_GetMenuNodeTitle(uint32_t node, char* buffer, uint32_t size);
void UISCR_GetChoiceText(uint32_t item_id, char* buffer, uint32_t size);
void GUI_InitWidgetTemplate(GUI_WidgetBase* head, uint32_t value, uint32_t variant);
void GUI_InitWidgetFromNode(GUI_WidgetBase* head, uint32_t node);

void UIMMI_MenuTreeResetForTest(void);
}
