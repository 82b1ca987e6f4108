// Least forms of the stack additions' forwarding and LCP echo switches,
// kept until the stack additions module provides them (then this file goes).
#include <cstdint>

namespace {
uint8_t g_forwarding;
uint32_t g_lcp_echo_interval;
}  // namespace

extern "C" {
void ip_set_forwarding(uint8_t on) { g_forwarding = on; }
uint8_t ip_get_forwarding(void) { return g_forwarding; }
void lcp_set_echo_interval(uint32_t seconds) { g_lcp_echo_interval = seconds; }
}
