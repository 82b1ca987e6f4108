/*
 * Both task hooks are deliberately empty, so messages reaching the handler are dropped.
 */
#include "Bluetooth/bt_main.h"

extern "C" {
void BT_MainTaskInit(void) {}
void BT_MainTaskHandleMessage(OS_Message* /*msg*/) {}
}
