// The persistent channel/site list: per site (system code, control channel,
// protocol) the adjacent channels it announced, kept across restarts in a
// settings item shared by all configured networks (one slice each).
#pragma once

#include <cstdint>

extern "C" {
// Called at the end of every network load.
void TRK_InitSiteList(void);
}
