// Stand-in until the MMI screens' list models exist: the call that the
// application model handlers make into them on a display text (a list
// reload), in its least form: it records its call (name, message) in the
// stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void UILIST_ReloadOnDisplayText(const OS_Message* msg);
}
