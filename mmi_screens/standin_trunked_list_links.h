// Stand-in until the MMI screens' list contexts exist: what the trunked
// list model asks of them (the contexts told of a new channel list, the
// list group, a context's tag and provider). Each call is recorded in the
// stand-ins' call log (system/util_standin_log.h); the queries answer what
// a test set (tag 0, no provider at the reset). "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;
struct ListProvider;

extern "C" {
// Every list context is told of message 0x2C10 (recorded with the message).
void UILIST_NotifyContexts(const OS_Message* msg);
// The list group of message 0x2C24 (recorded with the group).
void UILIST_SetGroup(uint8_t group);
// The context's tag (45: the zone list).
uint8_t UILIST_GetContextTag(uint32_t context);
// The context's list provider (null: none).
ListProvider* UILIST_GetContextProvider(uint32_t context, uint32_t owner);

// ---- tests
void UILIST_SetContextForTest(uint8_t tag, ListProvider* provider);
// The group last set (0 at the reset).
uint8_t UILIST_GetGroupForTest(void);
void UILIST_ListLinksResetForTest(void);
}
