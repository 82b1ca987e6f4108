// Stand-in until the display-mode service's key output notices land
// Every definition is weak and records its call in the stand-in call log, so
// the module that lands with the real function replaces it at link time.
#pragma once

#include <cstdint>

extern "C" {
// Pop-up of a key's output state (type 82): key index, on, name.
void UIMMI_ShowKeyOutputNotice(uint32_t key, uint32_t on, const char* name);
// Pop-up of a key's output change (type 83): key index, a, on, b, name.
void UIMMI_ShowKeyOutputChange(uint32_t key, uint32_t a, uint32_t on, uint32_t b, const char* name);
}
