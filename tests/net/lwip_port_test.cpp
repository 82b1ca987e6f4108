// The IP stack as built for the radio: it starts, its buffers live in the
// firmware's low memory (32-bit pointer fields hold their addresses), and
// the test packet helper agrees with the stack on checksums.
#include <gtest/gtest.h>

#include "lwip/inet_chksum.h"
#include "lwip/init.h"
#include "lwip/pbuf.h"

#include "net_packets.h"

#include <cstring>

namespace lwip_port_test {

namespace {

TEST(LwipPort, BuffersAreInLowMemoryAndChecksumsAgree) {
    lwip_init();
    const std::vector<uint8_t> p = nettest::Udp(nettest::Ip(10, 0, 0, 1), 1234, nettest::Ip(192, 0, 2, 2),
                                                 5683, {1, 2, 3, 4, 5});
    EXPECT_TRUE(nettest::ChecksumsValid(p));

    for (pbuf_type type : {PBUF_POOL, PBUF_RAM}) {
        pbuf* b = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(p.size()), type);
        ASSERT_NE(b, nullptr);
        EXPECT_LT(reinterpret_cast<uintptr_t>(b->payload), uintptr_t{1} << 32);
        ASSERT_EQ(pbuf_take(b, p.data(), static_cast<u16_t>(p.size())), ERR_OK);
        // The stack's own sum over the IP header is 0 for a valid header.
        EXPECT_EQ(inet_chksum(b->payload, 20), 0);
        pbuf_free(b);
    }

    std::vector<uint8_t> bad = p;
    bad[25] ^= 1;
    EXPECT_FALSE(nettest::ChecksumsValid(bad));
}

}  // namespace

}  // namespace lwip_port_test
