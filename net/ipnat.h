// The IP NAT's static port-forwarding configuration as the radio's IP
// setup fills it. This form keeps the entries a configuration was given.
#pragma once

#include <cstdint>

inline constexpr uint32_t IPNAT_STATIC_ENTRIES = 32;

struct ipnat_static_entry {
    uint32_t kind;
    uint16_t first;   // outside port
    uint16_t second;  // inside port
    uint32_t flags;
};

struct ipnat_config {
    uint32_t count;
    uint32_t dropped;  // entries that did not fit
    ipnat_static_entry entries[IPNAT_STATIC_ENTRIES];
};

extern "C" {
void ipnat_add_static_entry(ipnat_config* config, const ipnat_static_entry* entry);
}
