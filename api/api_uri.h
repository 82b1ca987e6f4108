// CoAP URIs given by connected equipment (a peer's service, a request
// target): "coap://a.b.c.d[:port][/path[?query]]" (scheme in any case,
// "coaps" taken alike) or a relative "/path". Only numeric IPv4 hosts.
// Any task; no state.
#pragma once

#include <cstdint>

inline constexpr uint16_t API_COAP_DEFAULT_PORT = 5683;

struct API_CoapUri {
    char* path;        // heap text without the leading '/', "?query" kept; "" without a path
    uint32_t address;  // first octet in the most significant byte; 0 for a relative URI
    uint16_t port;     // 5683 when the host has no port; 0 for a relative URI
};

extern "C" {
// Clears uri, then parses length characters of text. On success the caller
// owns uri->path (API_FreeCoapUri); on failure nothing is left allocated.
// A port above 65535 fails. A null text or uri is a fatal stop.
bool API_ParseCoapUri(const char* text, uint32_t length, API_CoapUri* uri);
void API_FreeCoapUri(API_CoapUri* uri);
}
