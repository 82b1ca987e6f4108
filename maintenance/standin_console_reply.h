// Stand-in until the test console's reply rendering exists: the console
// reply output of finished test-command replies (0x2400) in its least
// form: an installed reply hook gets the reply; without one the reply is
// recorded in the stand-ins' call log (nothing is rendered).
// "PERS task" and UILOW task.
#pragma once

struct OS_Message;

typedef void CONSOLE_ReplyHook(const OS_Message* reply);

extern "C" {
void CONSOLE_HandleReplyMessage(const OS_Message* reply);
// Null removes the hook.
void CONSOLE_SetReplyHook(CONSOLE_ReplyHook* hook);
}
