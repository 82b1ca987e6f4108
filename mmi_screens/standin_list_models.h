// Stand-in until the MMI screens' list models exist: the calls that the
// application model handlers make into them (idle timer, notices, list
// reloads), in their least form: each records its call (name, message,
// values) in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Idle timer: reload its period and restart it; restart it; its timeout.
void UILIST_LoadIdleTimer(void);
void UILIST_RestartIdleTimer(void);
void UILIST_OnIdleTimeout(void);
// Forwards system notice 0x1C5C kind 11 to the node.
void UILIST_PostNoticeKind11(uint8_t node);
void UILIST_ReloadListModel(void);
void UILIST_ReloadOnDisplayText(const OS_Message* msg);
}
