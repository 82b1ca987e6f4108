// The trunked application's configuration as the "PERS task" host reads it
// before the trunked application runs: whether a trunked configuration is
// present and its MAP27 port (the handler of application state 2 is the
// event handler's, trkapp_events.h). "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t TRKAPP_PARAM_MAP27_ENABLED = 0x010923;
inline constexpr uint32_t TRKAPP_PARAM_MAP27_PORT = 0x010924;
inline constexpr uint32_t TRKAPP_PARAM_MAP27_MODE = 0x010926;  // link mode 0..2 of the MAP27 link

struct HEXLINE_Line;

extern "C" {
// A trunked configuration is present: table 0x016A has a row.
bool TRKAPP_HasTrunkedConfig(void);
// The MAP27 port getter pair: configured? and its configured port number.
bool TRKAPP_IsMap27Configured(void);
uint32_t TRKAPP_GetMap27Port(void);
// The MAP27 application protocol's receiver of the transparent-mode port
// (the record's first word is a block it now owns). Least form: the
// data-terminal protocol speaks only over the framed link and says nothing
// of transparent-mode data, so the block is released and the call recorded.
void TRKAPP_OnTerminalData(const HEXLINE_Line* record);
void TRKAPP_ConfigResetForTest(void);
}
