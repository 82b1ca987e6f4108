// The CoAP URI parser of peer addresses and the peer URI form the bearer
// registration reads with it.
#include "api/api_uri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/api_bearers.h"

namespace api_uri_test {

namespace {

// Checks the URI parser with a table of accepted and refused texts, then its length bound, then
// the peer form built for the bearers. An accepted URI yields the address with its first octet in
// the top byte, the port, and a path without its leading slash; a refused one leaves the path
// null. Each parsed result is released with API_FreeCoapUri.
struct UriCase {
    const char* text;
    bool ok;
    uint32_t address;
    uint16_t port;
    const char* path;
};

TEST(ApiUri, ParsesOrRefuses) {
    const UriCase cases[] = {
        {"coap://10.0.0.1", true, 0x0A000001, 5683, ""},
        {"COAP://192.168.1.20:61616/messages/send?x=1", true, 0xC0A80114, 61616, "messages/send?x=1"},
        {"coaps://10.0.0.1:5684/a", true, 0x0A000001, 5684, "a"},
        {"coap://10.0.0.1:/a", true, 0x0A000001, 5683, "a"},  // no digits: the default port
        {"coap://10.0.0.1/", true, 0x0A000001, 5683, ""},
        {"/voice/v0", true, 0, 0, "voice/v0"},
        {"coap://10.0.0/a", false, 0, 0, nullptr},            // three octets
        {"coap://10.0.0.256", false, 0, 0, nullptr},          // octet above 255
        {"coap://radio.example/a", false, 0, 0, nullptr},     // a host name
        {"coap://10.0.0.1:70000/a", false, 0, 0, nullptr},    // port above 65535
        {"coap://10.0:1.2/a", false, 0, 0, nullptr},          // ':' ends an earlier octet
        {"coap://1.2.3.4.5/a", false, 0, 0, nullptr},         // a fifth octet
        {"http://10.0.0.1/a", false, 0, 0, nullptr},
        {"coap:/10.0.0.1/a", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
    };
    for (const UriCase& c : cases) {
        API_CoapUri uri{};
        const bool ok = API_ParseCoapUri(c.text, static_cast<uint32_t>(std::strlen(c.text)), &uri);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            EXPECT_EQ(uri.address, c.address) << c.text;
            EXPECT_EQ(uri.port, c.port) << c.text;
            ASSERT_NE(uri.path, nullptr) << c.text;
            EXPECT_STREQ(uri.path, c.path) << c.text;
        } else {
            // A null path lets the release below run after a refusal too.
            EXPECT_EQ(uri.path, nullptr) << c.text;
        }
        API_FreeCoapUri(&uri);
    }
}

TEST(ApiUri, ReadsOnlyTheGivenLength) {
    const std::string text = "coap://10.0.0.1:5683/voice/v0/extra";
    API_CoapUri uri{};
    ASSERT_TRUE(API_ParseCoapUri(text.data(), 29, &uri));
    EXPECT_STREQ(uri.path, "voice/v0");
    API_FreeCoapUri(&uri);
}

TEST(ApiUri, PeerUriNeedsAHostAndCutsThePath) {
    API_PeerEndpoint e{};
    // The parser itself accepts this text with address 0 and port 0; a peer needs a host to be
    // reached.
    EXPECT_FALSE(API_ParsePeerUri("/voice/v0", &e));
    EXPECT_FALSE(API_ParsePeerUri("", &e));
    ASSERT_TRUE(API_ParsePeerUri("coap://192.0.2.2:5683/radio/v0", &e));
    EXPECT_EQ(e.address, 0xC0000202u);
    EXPECT_EQ(e.port, 5683);
    EXPECT_STREQ(e.path, "radio/v0");
    const std::string long_path(150, 'p');
    // An overlong path is cut to API_PEER_PATH_CHARS and the call still succeeds.
    ASSERT_TRUE(API_ParsePeerUri(("coap://1.2.3.4/" + long_path).c_str(), &e));
    EXPECT_EQ(std::strlen(e.path), API_PEER_PATH_CHARS);
}

}  // namespace

}  // namespace api_uri_test
