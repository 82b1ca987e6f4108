// Stand-in: the board drivers' handler of 0x1D08 in the "PERS task" (recorded).
#pragma once

struct OS_Message;

extern "C" {
void HAL_HandleBoardMessage(OS_Message* msg);
}
