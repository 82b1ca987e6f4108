// The "BLUETOOTH_MAIN task": the Bluetooth manager. All of its work arrives
// as call-messages; its init function is empty and its handler ignores every
// other message.
#pragma once

struct OS_Message;

extern "C" {
void BT_MainTaskInit(void);
void BT_MainTaskHandleMessage(OS_Message* msg);
}
