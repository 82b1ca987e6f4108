// Stand-in until the menu-tree hooks' alternative views (nodes 427 and 429) land: the diversion the list screens of list kind 31 ask for.
// Declared in mmi_screens/screens/uiscr_menu_hooks.h; this form records the
// call in the stand-in call log and never diverts (answers 0), so the
// screen opens as without an alternative view.
// "UIMMI_ENGINE task".
#pragma once

#include "mmi_screens/screens/uiscr_menu_hooks.h"
