// Stand-in until the menu hooks are built: what the call alerts and the trunked main display call of them (the view value of the menu hooks).
// Each call is recorded in the stand-in call log; nothing is sent or opened.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// UISCR_ComposeViewValue (declared with the menu hooks) is answered 0 here.
}
