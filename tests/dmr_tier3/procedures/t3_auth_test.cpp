// Tier III authentication: SHA-1 and ARC4 against published and
// independently computed vectors, the 24-bit response, the default key and
// the choice between the provisioned and the default key.
#include "dmr_tier3/procedures/t3_auth.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/procedures/t3_auth_constants.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_sha1.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/os_identity.h"
#include "tests/dmr/packet_data/pd_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tests/dmr_tier3/t3_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "system/util_pbuf.h"

namespace t3_auth_test {

namespace {

// Checks the challenge-response arithmetic from the hash upwards, then the radio's use of it. The
// first tests compare plain functions with fixed hex strings and numbers. The later ones boot a
// simulated radio with a known serial, because the key choice and the sending depend on loaded
// network state. The response 0x55C418, first tied to serial 12345678 in the derived-key table, is
// expected again in both booted tests, so these literals must change together. The last test swaps
// the link layer's send entry for a recorder and reads the answer's fields from the captured
// bytes.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on, with i = 37 giving 260, stored as 4.
// Neighbouring 64-byte blocks therefore differ, so a block hashed twice or out of order changes
// the digest.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> m(n);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 7 + 1);
    return m;
}

// The chunk must not be 0, or the loop would never advance. The last piece is cut to what remains:
// 55 bytes in pieces of 13 go in as 13, 13, 13, 13 and 3. An empty message makes no update call,
// so its digest comes from init and final alone.
std::string Sha1(const std::vector<uint8_t>& m, size_t chunk) {
    T3_Sha1Context ctx;
    T3_Sha1Init(&ctx);
    for (size_t at = 0; at < m.size(); at += chunk) {
        T3_Sha1Update(&ctx, m.data() + at, static_cast<uint32_t>(std::min(chunk, m.size() - at)));
    }
    uint8_t d[T3_SHA1_DIGEST_BYTES];
    T3_Sha1Final(&ctx, d);
    return Hex(d, sizeof d);
}

// Lengths around the padding boundaries (55/56 bytes: the length still fits
// the last block or not; 64: a whole block), each fed whole and in pieces
// that straddle the blocks.
TEST(T3Sha1, DigestsAcrossPaddingBoundariesAndSplitUpdates) {
    // 119 is 64 + 55, which repeats the 55-byte boundary after one full block. The digests belong
    // to Pattern's bytes, so changing that formula invalidates all but the empty case.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},   {55, "04bb34aef4880b625e6b1564a014abd25fc02bfe"},
        {56, "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44"},  {63, "ab15090e8dbe512f3733350f9623ab11f9b5165b"},
        {64, "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f"},  {65, "5985422a25357371ebd2a7f6ecd7eebed43db42c"},
        {119, "6839d6c27f22ed884ac43ae6bd3bfcee9e04b938"}, {1000, "f50d11c8ae2b20fe2598e99a6a2cb859e302615c"},
    };
    for (const auto& c : cases) {
        const auto m = Pattern(c.length);
        // A piece of length + 1 feeds the whole message in one update and stays nonzero for the
        // empty message.
        for (size_t chunk : {size_t{1}, size_t{13}, size_t{64}, c.length + 1}) {
            EXPECT_EQ(Sha1(m, chunk), c.digest) << c.length << " bytes in pieces of " << chunk;
        }
    }
    EXPECT_TRUE(T3_Sha1SelfTest());
}

TEST(T3Auth, Arc4KeystreamWithAndWithoutDrop) {
    const uint8_t key[] = {1, 2, 3, 4, 5};
    uint8_t out[16];
    T3_Arc4Keystream(key, sizeof key, 0, sizeof out, out);
    EXPECT_EQ(Hex(out, sizeof out), "b2396305f03dc027ccc3524a0a1118a8");
    // The same key with 256 bytes dropped must yield keystream bytes 256 to 271. The call has to
    // start again from the key: carrying on after the 16 bytes above would shift the result.
    T3_Arc4Keystream(key, sizeof key, 256, sizeof out, out);
    EXPECT_EQ(Hex(out, sizeof out), "1cfcf62b03eddb641d77dfcf7f8d8c93");
}

TEST(T3Auth, ResponsesForFixedKeys) {
    std::array<uint8_t, 16> counting{};
    for (uint8_t i = 0; i < 16; ++i) counting[i] = i;
    const struct {
        uint32_t challenge;
        // Borrowed pointer: counting is declared before the table and outlives it.
        const uint8_t* key;
        uint32_t response;
    } cases[] = {
        {0x123456, counting.data(), 0x0E6E43},
        {0xAB123456, counting.data(), 0x0E6E43},  // only the low 24 bits enter the key
        {T3_AUTH_TEST_CHALLENGE, T3_AUTH_TEST_KEY, T3_AUTH_TEST_RESPONSE},
    };
    for (const auto& c : cases) EXPECT_EQ(T3_AuthResponse(c.challenge, c.key), c.response) << std::hex << c.challenge;
}

TEST(T3Auth, DefaultKeyFromTheSerialNumber) {
    const struct {
        uint32_t serial;
        const char* key;
        uint32_t response;  // to 0x123456
    } cases[] = {
        {12345678, "128252b944234710a376f7cee01efcc2", 0x55C418},
        {0, "5512435f27e63f453108bf1ab4b61c61", 0xCB8D20},
    };
    for (const auto& c : cases) {
        uint8_t key[16];
        T3_DeriveDefaultAuthKey(c.serial, key);
        EXPECT_EQ(Hex(key, sizeof key), c.key) << c.serial;
        EXPECT_EQ(T3_AuthResponse(0x123456, key), c.response) << c.serial;
    }
}

// The radio's own response: the provisioned key while its present flag is
// set, else the key derived from the serial of the network record.
TEST(T3Auth, TheRadiosKeyIsTheProvisionedOneElseTheDerivedOne) {
    const auto r = drvtest::OnBoard([] {
        OS_SetFactorySerial(12345678);
        trktest::TrunkedConfig config;
        pdtest::InstallDatabase1(config);
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        T3_SiteParamsResetForTest();
        T3_LoadSiteParameters(trktest::kTier3Network);
        // The expected responses below hold for this serial alone, so a wrong one stops the body
        // here. The assertion returns from the lambda only, and the check of r after it still
        // runs.
        ASSERT_EQ(TRK_GetRadioSerial(), 12345678u);

        EXPECT_EQ(T3_AuthComputeResponse(0x123456), 0x55C418u) << "no key: derived from the serial";
        // Verification also ignores the challenge's top byte: 0xAB123456 counts as 0x123456. The
        // next line changes the response by one and must be refused.
        EXPECT_TRUE(T3_AuthVerify(0xAB123456, 0x55C418));
        EXPECT_FALSE(T3_AuthVerify(0x123456, 0x55C419));

        EXPECT_TRUE(T3_AuthSelfTest());
        T3_SetAuthKeyForTest(1, T3_AUTH_TEST_KEY);
        EXPECT_EQ(T3_AuthComputeResponse(T3_AUTH_TEST_CHALLENGE), T3_AUTH_TEST_RESPONSE);
        // The same key bytes are passed with the flag at 0, so the default response that follows
        // shows that the flag decides, not the key's contents.
        T3_SetAuthKeyForTest(0, T3_AUTH_TEST_KEY);
        EXPECT_EQ(T3_AuthComputeResponse(0x123456), 0x55C418u) << "present flag cleared: the default key";
        T3_SiteParamsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The answer to a challenge goes to the control channel as C_ACKU (P_ACKU
// while the radio sits on a payload channel): reason 0x48, the response as
// target, the own address as source, bits 2-7 of the system code.
std::vector<std::vector<uint8_t>> g_blocks;
// Entry i is the peer of g_blocks[i]. Both are globals because Record is installed as a plain
// function pointer and cannot capture anything.
std::vector<uint16_t> g_peers;
// Takes over the payload: its length and bytes are read before the chain is freed. The returned
// handle is the count after the push, so the first block gets 1, not 0.
uint16_t Record(uint16_t peer, uint32_t, uint8_t, uint32_t, UTIL_Pbuf* payload, uint8_t, const DMR_L2BurstTime*,
                uint32_t, uint32_t, const DMR_L2DataContext*, DMR_L2Completion*) {
    std::vector<uint8_t> b(UTIL_PbufLength(payload));
    UTIL_PbufCopyOut(payload, b.data(), static_cast<uint32_t>(b.size()), 0);
    UTIL_PbufFreeChain(payload);
    g_blocks.push_back(b);
    g_peers.push_back(peer);
    return static_cast<uint16_t>(g_blocks.size());
}
void Ignore(uint32_t*) {}

TEST(T3Auth, AnswerToAChallengeOnTheControlChannel) {
    static constexpr uint16_t kCc = 0x4000 | 0x001;
    for (uint32_t slotUse : {1u, 2u}) {
        SCOPED_TRACE(slotUse);
        const auto r = drvtest::OnBoard([slotUse] {
            OS_SetFactorySerial(12345678);
            trktest::TrunkedConfig config;
            pdtest::InstallDatabase1(config);
            trktest::ForgetTrunkingModules();
            TRK_LoadNetworkRecord(trktest::kTier3Network);
            T3_SiteParamsResetForTest();
            T3_LoadSiteParameters(trktest::kTier3Network);
            T3_JobQueueForgetForTest();
            T3_JobQueueOpen();
            T3_PduIoReset();
            DMR_L2OpsResetForTest();
            // Installed after the reset of the operations, replacing the send entry and leaving
            // the others as they are.
            const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = Record;
            // The recorder's globals are not tied to one round, so they are emptied to let the
            // count of 1 below cover this round alone.
            g_blocks.clear();
            g_peers.clear();
            TRK_SetControlChannel(kCc, 0, 0, 0);
            TRK_SetSystemCode(0x428C);
            T3_SetSlotUse(T3_TIMESLOTS_BOTH, slotUse);

            T3_SendAuthResponse(0xAB123456, Ignore);
            // Repeats until a pass runs nothing, since a call that runs may post another.
            while (drvtest::RunCalls(OS_TASK_CP) != 0) {
            }
            // Also guards the index 0 accesses that follow.
            ASSERT_EQ(g_blocks.size(), 1u);
            const uint8_t* b = g_blocks[0].data();
            EXPECT_EQ(g_peers[0], kCc);
            // The mask keeps the low six bits, the opcode, and drops the two flag bits above it.
            EXPECT_EQ(b[0] & 0x3F, slotUse == 2 ? 0x23 : 0x21) << "C_ACKU, or P_ACKU on a payload channel";
            // 0x428C >> 2 is 0x10A3, and its low six bits are 0x23. The field read is seven bits
            // wide, so its top bit must be 0.
            EXPECT_EQ(t3test::Bits(b, 17, 7), (0x428Cu >> 2) & 0x3F);
            EXPECT_EQ(t3test::Bits(b, 24, 8), 0x48u);
            EXPECT_EQ(t3test::Bits(b, 33, 24), 0x55C418u) << "the response to 0x123456";
            EXPECT_EQ(t3test::Bits(b, 57, 24), TRK_GetOwnAddress().value);
            T3_PduIoReset();
            T3_JobQueueForgetForTest();
            T3_SiteParamsResetForTest();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

}  // namespace

}  // namespace t3_auth_test
