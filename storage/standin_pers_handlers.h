// Stand-in: the configuration store's handlers of 0x1C24, 0x2810 and 0x2841
// in the "PERS task" (recorded).
#pragma once

struct OS_Message;

extern "C" {
void DB_HandlePersMessage(OS_Message* msg);
}
