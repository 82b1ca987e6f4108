// Stand-in: over-the-air programming's registration handler (0x1D14) and
// configuration reload step in the "PERS task" (recorded).
#pragma once

struct OS_Message;

extern "C" {
void OTAP_HandleRegistration(OS_Message* msg);
void OTAP_ReloadConfig(void);
}
