// Stand-in until subsystem 17 (serial ports and IP networking) brings the serial port manager
// The engine's registration of the port-change callback that sends 0x1C09
// to the "PERS task" (remote panel state): recorded in the stand-ins' call
// log until the port manager exists to take it.
#pragma once

extern "C" {
void UIMMI_RegisterPortChange(void);
}
