// The FFSK message peer: the golden frame both ways, the payload's packing,
// and the answer by address and script.
#include "sim/ffsk_message_peer.h"

#include <gtest/gtest.h>

namespace ffsk_message_peer_test {

namespace {

using sim::FfskMessageFrame;

TEST(FfskMessagePeer, GoldenFrameBothWays) {
    FfskMessageFrame f;
    f.kind = 0x44;
    f.time_units = 3;
    f.address = "00000042";
    f.payload = {'H', 'i'};
    const std::vector<uint16_t> golden = {0x7344, 0x0F00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900};
    EXPECT_EQ(sim::EncodeFfskMessage(f), golden);
    FfskMessageFrame back;
    ASSERT_TRUE(sim::DecodeFfskMessage(golden, &back));
    EXPECT_EQ(back.kind, 0x44);
    EXPECT_EQ(back.time_units, 3);
    EXPECT_EQ(back.address, "00000042");
    EXPECT_EQ(back.payload, (std::vector<uint8_t>{'H', 'i'}));
}

TEST(FfskMessagePeer, NoFrameCases) {
    const struct {
        const char* what;
        std::vector<uint16_t> words;
    } cases[] = {
        {"other mark", {0x7244, 0x0F00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900}},
        {"word 1 low byte", {0x7344, 0x0F01, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900}},
        {"length beyond the words", {0x7344, 0x2000, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248}},
        {"length under 13", {0x7344, 0x0C00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248}},
        {"too short", {0x7344, 0x0D00}},
    };
    for (const auto& c : cases) {
        FfskMessageFrame f;
        EXPECT_FALSE(sim::DecodeFfskMessage(c.words, &f)) << c.what;
    }
}

TEST(FfskMessagePeer, AnswersItsOwnAddressAfterTheHold) {
    sim::FfskMessagePeer peer({"00000042", 1100, 0x7302, false});
    FfskMessageFrame f;
    f.address = "00000042";
    f.payload = {'H', 'i'};
    auto a = peer.OnBlock(sim::EncodeFfskMessage(f), 5'000'000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->at_us, 6'100'000u);
    EXPECT_EQ(a->words, (std::vector<uint16_t>{0x7302}));
    f.address = "00000043";
    EXPECT_FALSE(peer.OnBlock(sim::EncodeFfskMessage(f), 0).has_value());
    f.address = "0000004*";
    EXPECT_TRUE(peer.OnBlock(sim::EncodeFfskMessage(f), 0).has_value());
    peer.SetSilent(true);
    f.address = "00000042";
    EXPECT_FALSE(peer.OnBlock(sim::EncodeFfskMessage(f), 0).has_value());
    EXPECT_EQ(peer.received().size(), 4u);
}

}  // namespace

}  // namespace ffsk_message_peer_test
