// The NAT's static entries: kept in the configuration, in the order given.
#include "net/ipnat.h"

extern "C" {

void ipnat_config_add_entry(ipnat_config* config, const ipnat_static_entry* entry) {
    if (config == nullptr || entry == nullptr) return;
    if (config->count == IPNAT_STATIC_ENTRIES) {
        config->dropped++;
        return;
    }
    config->entries[config->count++] = *entry;
}

// Least forms until the translation over the stack is built.
int8_t ipnat_add(struct netif* outside, uint8_t) { return outside == nullptr ? -6 : 0; }
void ipnat_remove(struct netif*) {}
int8_t ipnat_add_static_entry(struct netif*, uint16_t, uint8_t, uint16_t, const struct ip4_addr*) { return -6; }
int ipnat_input_trans(struct pbuf*, struct netif*) { return 0; }
int ipnat_output_trans(struct pbuf*, struct netif*) { return 0; }

}  // extern "C"
