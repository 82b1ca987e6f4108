// Stand-in until the menu tree's openers and code-built menu nodes, the
// clock-set flag's clearing, the automatic menu selection and the
// conventional idle notices and the option requests are built: the calls the menus make into them.
// UIMMI_OpenMenuNode keeps the last body it was given and opens nothing; the
// others record their call and give the neutral answer.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi_screens/screens/uiscr_menu.h"

extern "C" {
// Copies the body into the node (kind 3) and opens it (post flag 0) or posts
// 0x8020 (post flag 1).
void UIMMI_OpenMenuNode(uint32_t node, uint32_t post, const UISCR_ChoiceBody* body, uint32_t flags);
// The choice body a code-built menu last left in its node (null before any).
const UISCR_ChoiceBody* UIMMI_GetNodeChoiceBody(uint32_t node);
// The digit node of a data-driven menu on a trunked system (0 = none).
uint32_t UIMMI_GetTrunkedDigitNode(void);
// The dial-entry type of a node (0 = none).
uint32_t UIMMI_GetNodeDialEntryType(uint32_t node);
void GEO_ClearClockSet(void);
// Automatic selection in a data-driven menu window: 0 = nothing selected.
uint32_t UISCR_MenuAutoSelect(UISCR_MenuWindow* record);
// Option kind 20 applied with the item.
void UIMMI_ApplyOptionKind20(uint32_t item);
// The option requests to the "PERS task": the current value of an option
// (request code) and a choice (code, 1 or 3, extra value).
void UIMMI_RequestOptionValue(uint32_t code);
void UIMMI_RequestPersOption(uint32_t code, uint32_t value, uint32_t extra);
void UISCR_MenuLinksResetForTest(void);
}
