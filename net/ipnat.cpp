// The NAT's static entries: kept in the configuration, in the order given.
#include "net/ipnat.h"

extern "C" {

void ipnat_add_static_entry(ipnat_config* config, const ipnat_static_entry* entry) {
    if (config == nullptr || entry == nullptr) return;
    if (config->count == IPNAT_STATIC_ENTRIES) {
        config->dropped++;
        return;
    }
    config->entries[config->count++] = *entry;
}

}  // extern "C"
