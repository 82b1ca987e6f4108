// Least form: over-the-air programming's configuration reload step of 0x1D40
// in the "PERS task" (recorded). Neither the reload's caller nor any part of
// the over-the-air programming gives the step an effect, so it stays this
// least form.
#pragma once

extern "C" {
void OTAP_ReloadConfig(void);
}
