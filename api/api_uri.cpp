// The CoAP URI parser of the API's peer addresses.
#include "api/api_uri.h"

#include <cctype>
#include <cstring>

#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Splits a CoAP URI into a numeric IPv4 address, a port and a heap copy of the path.
// API_ParseCoapUri moves one index from left to right: SkipScheme finds the host, ParseHost stops
// at the character that ended it, then the port and CopyPath follow. The path is allocated last,
// so the failing returns have nothing to free.
constexpr char kScheme[] = "coap";
constexpr uint32_t kSchemeLength = sizeof kScheme - 1;

// Position after "coap[s]://", or 0 when the scheme does not match.
uint32_t SkipScheme(const char* text, uint32_t length) {
    if (length < kSchemeLength) return 0;
    for (uint32_t i = 0; i < kSchemeLength; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return 0;
    }
    uint32_t i = kSchemeLength;
    if (i < length && std::tolower(static_cast<unsigned char>(text[i])) == 's') ++i;
    // i is 4 or 5 here and not above length, so the subtraction cannot wrap.
    if (length - i < 3 || std::memcmp(text + i, "://", 3) != 0) return 0;
    return i + 3;
}

// The four octets; *at is left on the character that ended the host
// (':' or '/') or on length.
bool ParseHost(const char* text, uint32_t length, uint32_t* at, uint32_t* address) {
    uint32_t octets = 0;
    uint32_t value = 0;
    uint32_t i = *at;
    auto finish = [&]() {
        if (octets == 4) return false;
        *address |= value << (8 * (3 - octets));
        ++octets;
        value = 0;
        return true;
    };
    for (; i < length; ++i) {
        const char c = text[i];
        if (c == ':' || c == '/') {
            if (octets != 3 || !finish()) return false;
            break;
        }
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // Tested after each digit, so a long run of digits cannot overflow value.
            if (value > 255) return false;
        } else if (c == '.') {
            if (!finish()) return false;
            continue;
        }
        // The text's last character ends the octet it belongs to.
        if (i + 1 == length && !finish()) return false;
    }
    *at = i;
    return octets == 4;
}

bool CopyPath(const char* text, uint32_t length, uint32_t at, API_CoapUri* uri) {
    const uint32_t rest = length - at;
    // The size still counts the slash: "/a" gets 3 bytes and uses 2. The terminator therefore fits
    // with or without a slash.
    uri->path = static_cast<char*>(OS_Malloc(rest + 1));
    if (at < length && text[at] == '/') ++at;
    uint32_t n = 0;
    while (at < length && text[at] != '\0') uri->path[n++] = text[at++];
    uri->path[n] = '\0';
    return true;
}

}  // namespace

extern "C" bool API_ParseCoapUri(const char* text, uint32_t length, API_CoapUri* uri) {
    if (text == nullptr || uri == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    // An older path pointer is wiped, not freed, so a reused uri needs API_FreeCoapUri first.
    std::memset(uri, 0, sizeof *uri);
    if (length != 0 && text[0] == '/') return CopyPath(text, length, 0, uri);
    uint32_t at = SkipScheme(text, length);
    if (at == 0) return false;
    uint32_t address = 0;
    if (!ParseHost(text, length, &at, &address)) return false;
    uint32_t port = API_COAP_DEFAULT_PORT;
    if (at < length && text[at] == ':') {
        ++at;
        uint32_t digits = 0;
        uint32_t value = 0;
        while (at < length && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            if (value > 0xFFFF) return false;
            ++at;
            ++digits;
        }
        // A colon without digits keeps the default port.
        if (digits != 0) port = value;
    }
    uri->address = address;
    uri->port = static_cast<uint16_t>(port);
    if (at == length) {
        uri->path = static_cast<char*>(OS_Malloc(1));
        uri->path[0] = '\0';
        return true;
    }
    // Something other than a slash follows the port digits, as in ":80x", so the values stored
    // above are cleared again.
    if (text[at] != '/') {
        uri->address = 0;
        uri->port = 0;
        return false;
    }
    return CopyPath(text, length, at, uri);
}

extern "C" void API_FreeCoapUri(API_CoapUri* uri) {
    if (uri == nullptr || uri->path == nullptr) return;
    OS_Free(uri->path);
    uri->path = nullptr;
}
