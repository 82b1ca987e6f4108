// Audio clients 0..3: parameter blocks, computed values and starts as the
// DSP receives them.
#include "pers/pers_audio_clients.h"

#include <gtest/gtest.h>

#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "storage/nv_store.h"
#include "tests/radio_hw/dsp_support.h"

namespace pers_audio_clients_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Result;
using Bytes = std::vector<uint8_t>;

// The DSP's log since the last clear: ids, and the bytes of each request's
// first item.
std::vector<uint16_t> Ids() {
    std::vector<uint16_t> v;
    for (const auto& r : Dsp().requests()) v.push_back(r.id);
    return v;
}
Bytes FirstItem(uint16_t id) {
    for (const auto& r : Dsp().requests()) {
        if (r.id == id && !r.items.empty()) return r.items[0].bytes;
    }
    return {};
}

Result OnClients(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    NV_ResetForTest();  // no settings store on this boot
    return OnDsp([] {
        PERS_AudioClientsResetForTest();
        Dsp().ClearLog();
        b();
    });
}

// ((17530 - v) << 15) / 17530, signed, truncated to 16 bits.
TEST(AudioClients, ComputedValue) {
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 0x8000}, {8765, 0x4000}, {17530, 0}, {20000, 0xEDF7}};
    for (const auto& [v, expected] : cases) EXPECT_EQ(PERS_AudioClientComputed(v), expected) << v;
}

// Client 0's record {u32 x, u16 y, u8 z} goes out as {y, x & 0xFFFF, z},
// three big-endian words, then the start.
TEST(AudioClients, Client0RecordReordered) {
    const Result r = OnClients([] {
        IO_AudioRequestClient(0);
        IO_AudioApplyClientRequests();
        Dsp().ClearLog();
        const uint8_t record[7] = {0x00, 0x01, 0x12, 0x34, 0x56, 0x78, 0x09};
        PERS_AudioClient0Set(record);
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{42, 46}));
        EXPECT_EQ(FirstItem(42), (Bytes{0x56, 0x78, 0x12, 0x34, 0x00, 0x09}));
    });
    EXPECT_FALSE(r.fatal);
}

// Set while active: parameters, computed value, start, in that order.
// Inactive: clients 0 and 2 ask the routing, which activates them and
// calls the apply again; clients 1 and 3 wait for their activation.
TEST(AudioClients, ApplyOrderAndActivation) {
    const Result r = OnClients([] {
        // client 1 (receive side) active: 43, 49 (byte 6 = 8765 -> 0x4000), 47
        IO_AudioRequestClient(1);
        IO_AudioApplyTxOffClientRequests();
        Dsp().ClearLog();
        const uint8_t b1[8] = {1, 2, 3, 4, 5, 6, 0x22, 0x3D};
        PERS_AudioClient1Set(b1);
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{43, 49, 47}));
        EXPECT_EQ(FirstItem(49), (Bytes{0x40, 0x00}));
        EXPECT_EQ(FirstItem(43), Bytes(b1, b1 + 8));

        // client 3 inactive: nothing until the routing activates it
        IO_AudioReleaseClient(1);
        Dsp().ClearLog();
        uint8_t b3[12] = {};
        b3[8] = 0x44;  // 17440
        b3[9] = 0x20;
        PERS_AudioClient3Set(b3);
        EXPECT_TRUE(Ids().empty());
        IO_AudioRequestClient(3);
        IO_AudioApplyTxOffClientRequests();
        EXPECT_EQ(Ids(), (std::vector<uint16_t>{45, 49}));
        EXPECT_EQ(FirstItem(49), (Bytes{0x00, 0xA8}));  // (90 << 15) / 17530 = 168

        // client 2 inactive: requested and applied through the routing
        Dsp().ClearLog();
        const uint8_t b2[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
        PERS_AudioClient2Set(b2);
        EXPECT_TRUE(IO_AudioIsClientActive(2));
        const auto ids = Ids();
        ASSERT_GE(ids.size(), 2u);
        EXPECT_EQ(std::vector<uint16_t>(ids.end() - 2, ids.end()), (std::vector<uint16_t>{44, 48}));
        EXPECT_EQ(FirstItem(44), Bytes(b2, b2 + 12));
    });
    EXPECT_FALSE(r.fatal);
}

// The starts need their client active; client 0's start while inactive is a
// fatal stop.
TEST(AudioClients, StartNeedsTheClient) {
    const Result ok = OnClients([] {
        IO_AudioRequestClient(2);
        IO_AudioApplyClientRequests();
        Dsp().ClearLog();
        PERS_AudioClient2Start();
        EXPECT_EQ(Ids(), std::vector<uint16_t>{48});
    });
    EXPECT_FALSE(ok.fatal);
    const Result r = OnClients([] {
        PERS_AudioClient0Start();
        ADD_FAILURE() << "returned";
    });
    EXPECT_TRUE(r.fatal);
}

// Path A through the two-path module: its configuration, values A and B,
// and the client-1 start in mode 1 only while client 1 is active.
TEST(AudioClients, PathAFields) {
    const Result r = OnClients([] {
        uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
        config[3] = 1;  // mode 1
        config[16] = 0x12;
        config[17] = 0x34;
        config[18] = 0x56;
        PERS_ConfigureAudioPathA(config);
        EXPECT_EQ(PERS_AudioAGetValueA(), 0x1234);
        EXPECT_EQ(PERS_AudioAGetValueB(), 0x56);
        uint8_t copy[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
        PERS_AudioAGetConfig(copy);
        EXPECT_EQ(Bytes(copy, copy + sizeof copy), Bytes(config, config + sizeof config));
        Dsp().ClearLog();
        PERS_AudioAStartIfMode1();
        EXPECT_TRUE(Ids().empty());  // client 1 not active
        IO_AudioRequestClient(1);
        IO_AudioApplyTxOffClientRequests();
        Dsp().ClearLog();
        PERS_AudioAStartIfMode1();
        EXPECT_EQ(Ids(), std::vector<uint16_t>{47});
        EXPECT_EQ(PERS_AudioPassThrough(77), 77u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace pers_audio_clients_test
