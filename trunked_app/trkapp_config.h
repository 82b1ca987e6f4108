// The trunked application's configuration as the "PERS task" host reads it
// before the trunked application runs: whether a trunked configuration is
// present, its MAP27 port, and the handler of application state 2.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t TRKAPP_PARAM_MAP27_ENABLED = 0x010923;
inline constexpr uint32_t TRKAPP_PARAM_MAP27_PORT = 0x010924;

extern "C" {
// A trunked configuration is present: table 0x016A has a row.
bool TRKAPP_HasTrunkedConfig(void);
// The MAP27 port getter pair: configured? and its configured port number.
bool TRKAPP_IsMap27Configured(void);
uint32_t TRKAPP_GetMap27Port(void);
// Row 2 of the "PERS task"'s state table: every message routed while the
// radio runs trunked.
void TRKAPP_HandleMessage(OS_Message* msg);
void TRKAPP_ConfigResetForTest(void);
}
