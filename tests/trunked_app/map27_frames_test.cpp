// MAP27 frames: the frame check and stuffing against frames computed
// independently, and the receive machine's handling of stuffed bytes,
// overlong data and bad checks.
#include "trunked_app/map27/map27_frames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace map27_frames_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Pairs a frame's fields with the exact bytes expected on the line: 0x16, DLE STX (0x10 0x02),
// type and three fields, data, DLE ETX (0x10 0x03), then two check bytes. Encoder and receiver are
// each held against these bytes, so a mistake they share does not cancel out.
struct Golden {
    const char* name;
    uint8_t type, f1, f2, f3;
    Bytes data;
    Bytes wire;
};

// The order matters: other tests take entry 0 as a known good frame and change entry 2 at fixed
// byte positions. In entry 2 the data byte 0x10 is doubled, so three data bytes take four on the
// line; in entry 3 it is field 1 that is doubled.
const std::vector<Golden>& Goldens() {
    static const std::vector<Golden> g = {
        {"LR 127 1 1", 1, 127, 1, 1, {}, {0x16, 0x10, 0x02, 0x01, 0x7f, 0x01, 0x01, 0x10, 0x03, 0xf6, 0x02}},
        {"LA 1 1 0", 2, 1, 1, 0, {}, {0x16, 0x10, 0x02, 0x02, 0x01, 0x01, 0x00, 0x10, 0x03, 0x8f, 0xfb}},
        {"LT 1 AR 1, data 01 10 02", 4, 1, 1, 0, {0x01, 0x10, 0x02},
         {0x16, 0x10, 0x02, 0x04, 0x01, 0x01, 0x00, 0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0xc3, 0xc2}},
        {"LT 0x10, data A", 4, 0x10, 1, 0, {0x41},
         {0x16, 0x10, 0x02, 0x04, 0x10, 0x10, 0x01, 0x00, 0x41, 0x10, 0x03, 0x83, 0xba}},
    };
    return g;
}

Bytes Encode(uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3, const Bytes& data) {
    // The encoder is not given the buffer's size, so the buffer starts at the most a frame of this
    // length can need and is cut to the returned count.
    Bytes out(MAP27_FrameBytesMax(static_cast<uint32_t>(data.size())));
    const uint32_t n = MAP27_EncodeFrame(type, f1, f2, f3, data.data(), static_cast<uint32_t>(data.size()), out.data());
    out.resize(n);
    return out;
}

// Feeds every byte; the number of completed frames.
unsigned Feed(MAP27_Receiver* rx, const Bytes& bytes) {
    unsigned frames = 0;
    for (uint8_t b : bytes) frames += MAP27_RxByte(rx, b) ? 1 : 0;
    return frames;
}

std::unique_ptr<MAP27_Receiver> NewReceiver() {
    auto rx = std::make_unique<MAP27_Receiver>();
    MAP27_RxReset(rx.get());
    return rx;
}

TEST(Map27Frames, GoldenFramesAreSentAndAccepted) {
    for (const Golden& g : Goldens()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(Encode(g.type, g.f1, g.f2, g.f3, g.data), g.wire);
        auto rx = NewReceiver();
        ASSERT_EQ(Feed(rx.get(), g.wire), 1u);
        EXPECT_EQ(rx->type, g.type);
        EXPECT_EQ(rx->field1, g.f1);
        EXPECT_EQ(rx->field2, g.f2);
        EXPECT_EQ(rx->field3, g.f3);
        if (g.type == MAP27_TYPE_LT) {
            EXPECT_EQ(Bytes(rx->data, rx->data + rx->length), g.data);
        }
        // A completed frame leaves the machine in state 0 with its fields still readable.
        EXPECT_EQ(rx->state, 0u);
    }
}

TEST(Map27Frames, SingleDleInTheHeaderTakesTheNextByte) {
    // A header 0x10 sent undoubled: the byte after it (0x01) is field 1.
    auto rx = NewReceiver();
    const Bytes head = {0x16, 0x10, 0x02, 0x04, 0x10, 0x01};
    Feed(rx.get(), head);
    EXPECT_EQ(rx->field1, 0x01u);
    EXPECT_EQ(rx->state, 5u);
}

TEST(Map27Frames, CheckBytesAreNeverStuffed) {
    // Search a header whose check has a 0x10 byte: the frame is 11 bytes
    // (nothing doubled) and is accepted.
    bool found = false;
    for (unsigned nr = 0; nr < 256 && !found; ++nr) {
        // A field of 0x10 would be doubled and push the check bytes off positions 9 and 10.
        if (nr == 0x10) continue;
        for (unsigned nk = 0; nk < 256 && !found; ++nk) {
            if (nk == 0x10) continue;
            const Bytes f = Encode(MAP27_TYPE_LA, static_cast<uint8_t>(nr), static_cast<uint8_t>(nk), 0, {});
            if (f[9] != 0x10 && f[10] != 0x10) continue;
            found = true;
            // 1 + 2 + 4 + 2 + 2 bytes; a doubled check byte would make it at least 12.
            EXPECT_EQ(f.size(), 11u);
            auto rx = NewReceiver();
            EXPECT_EQ(Feed(rx.get(), f), 1u);
            EXPECT_EQ(rx->field1, nr);
            EXPECT_EQ(rx->field2, nk);
        }
    }
    // Without a hit the loops would pass having tested nothing.
    EXPECT_TRUE(found);
}

TEST(Map27Frames, LongestDataAcceptedOneMoreDropped) {
    for (uint32_t length : {MAP27_MAX_DATA, MAP27_MAX_DATA + 1}) {
        SCOPED_TRACE(length);
        Bytes data(length);
        // The first 0x10 is at i = 112 (784 mod 256 = 16). As these are doubled on the line, the
        // limit is shown to count data bytes after unstuffing.
        for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7);  // 0x10 among them
        auto rx = NewReceiver();
        const unsigned frames = Feed(rx.get(), Encode(MAP27_TYPE_LT, 1, 1, 0, data));
        EXPECT_EQ(frames, length == MAP27_MAX_DATA ? 1u : 0u);
        if (frames == 1) {
            EXPECT_EQ(Bytes(rx->data, rx->data + rx->length), data);
        }
        // The receiver takes the next good frame.
        EXPECT_EQ(Feed(rx.get(), Goldens()[0].wire), 1u);
    }
}

// Entry 2 is 15 bytes long: the check is at 13 and 14, the first data byte at 7, and the second
// half of the doubled 0x10 at 9, where 0x04 leaves a lone DLE in the data.
TEST(Map27Frames, DamagedFramesAreDropped) {
    const Bytes good = Goldens()[2].wire;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"check low", good.size() - 2, static_cast<uint8_t>(good[good.size() - 2] ^ 1)},
        {"check high", good.size() - 1, static_cast<uint8_t>(good[good.size() - 1] ^ 1)},
        {"data byte", 7, 0x05},
        {"unknown type", 3, 0x03},
        {"DLE then other than DLE or ETX", 9, 0x04},
        {"no STX", 2, 0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.at] = c.value;
        auto rx = NewReceiver();
        EXPECT_EQ(Feed(rx.get(), bad), 0u);
        EXPECT_EQ(Feed(rx.get(), good), 1u);  // nothing of the bad frame is left over
    }
}

}  // namespace

}  // namespace map27_frames_test
