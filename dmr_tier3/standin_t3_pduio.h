// Stand-in until the trunking core's Tier III entries land: whether an
// address is in the application's address list (a weak definition that
// answers false, so the link-control grants pass only with their emergency
// bit; the core's own definition replaces it).
#pragma once

#include <cstdint>

extern "C" {
bool TRK_IsAddressListed(uint32_t address);
}
