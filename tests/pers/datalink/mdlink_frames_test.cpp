// Modem data-link frames: the class-1 slot schedule a good frame sets, the
// frames the check drops, the class-0 sync search and block length, the
// transmit builders of both classes, and a full modem delivery reaching the
// receive machine.
#include "pers/datalink/mdlink_frames.h"

#include <gtest/gtest.h>

#include <string>

#include "radio_hw/dsp_support.h"
#include "tests/pers/datalink/mdlink_support.h"

namespace mdlink_frames_test {

namespace {

using namespace mdltest;

std::vector<Bytes> g_blocks;
void Receive(uint32_t count, const uint8_t* bytes) { g_blocks.emplace_back(bytes, bytes + count); }

// A class-1 frame as it arrives after the sync word: header {C, slot U,
// value V}, 8 data bytes, the CRC low byte first, whitened.
Bytes SlotFrame(uint8_t cycle, uint16_t slot, uint32_t value, bool good_check = true) {
    Bytes f = {static_cast<uint8_t>((cycle << 6) | (slot >> 4)),
               static_cast<uint8_t>(((slot & 0xF) << 4) | ((value >> 16) & 0xF)), static_cast<uint8_t>(value >> 8),
               static_cast<uint8_t>(value), 1, 2, 3, 4, 5, 6, 7, 8};
    uint16_t crc = MDLINK_Crc16(f.data(), 12);
    if (!good_check) crc ^= 1;
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return Whiten(f);
}

TEST(MdlinkFrames, CrcIsCrc16Usb) {
    const std::string check = "123456789";
    EXPECT_EQ(MDLINK_Crc16(reinterpret_cast<const uint8_t*>(check.data()), 9), 0xB4C8);
}

// Own slot 3 (cycle 150 unless a frame says otherwise): a frame for the own
// slot restarts the slot timer with trunc(M x 66.7 - 150) ms in single
// precision and goes to the owner; a frame for another slot restarts it with
// the distance less 150 ms when that distance is above 300 ms; a bad check
// changes nothing.
TEST(MdlinkFrames, SlotScheduleFollowsGoodFramesOnly) {
    struct Case {
        const char* what;
        uint16_t own, slot;
        uint8_t cycle;
        bool good;
        uint32_t timer_ms;  // 100: the timer as created
        bool passed;
    };
    const Case cases[] = {
        {"own slot, cycle 150", 3, 3, 0, true, 9855, true},
        {"own slot, cycle 300", 3, 3, 1, true, 19860, true},
        {"own slot, cycle 450 (double would give 29865)", 3, 3, 2, true, 29864, true},
        {"own slot, cycle 900 (double would give 59880)", 3, 3, 3, true, 59879, true},
        {"slot 7: 146 slots away", 3, 7, 0, true, 9588, false},
        {"slot 1, own 5: 266 ms, not above 300", 5, 1, 0, true, 100, false},
        {"slot number past the cycle: 150 + 4 away", 3, 153, 0, true, 100, false},
        {"bad check", 3, 3, 0, false, 100, false},
    };
    for (const Case& c : cases) {
        const auto r = OnLink([&] {
            g_blocks.clear();
            MDLINK_LinkConfig cfg = Config(1, 8, 1, Receive);
            cfg.config_c = c.own;
            MDLINK_Device* d = MDLINK_SlotCreate(&cfg);
            // Sync word, then the frame cut in two deliveries.
            const Bytes f = SlotFrame(c.cycle, c.slot, 0x12345, c.good);
            const Bytes head = {0xB4, 0x33, f[0], f[1], f[2]};
            MDLINK_SlotReceive(d, 1000, static_cast<uint32_t>(head.size()), head.data());
            MDLINK_SlotReceive(d, 2000, static_cast<uint32_t>(f.size() - 3), f.data() + 3);
            MDLINK_FramesInfo info;
            MDLINK_GetFramesInfoForTest(&info);
            EXPECT_EQ(info.slot_timer_ms, c.timer_ms) << c.what;
            EXPECT_EQ(info.slot_state, 0u) << c.what;
            ASSERT_EQ(g_blocks.size(), c.passed ? 1u : 0u) << c.what;
            if (c.passed) {
                const auto head = static_cast<uint8_t>(c.cycle << 6);
                EXPECT_EQ(g_blocks[0], Bytes({head, 0x31, 0x23, 0x45, 1, 2, 3, 4, 5, 6, 7, 8})) << c.what;
                EXPECT_EQ(info.cycle, c.cycle) << c.what;
            }
            EXPECT_EQ(d->state, 0u) << c.what;  // events 0 and 3 leave an idle device idle
        });
        EXPECT_FALSE(r.fatal) << c.what;
    }
}

// A good frame for the own slot with data in the ring asks to send at the
// frame's sync time + 63 ms.
TEST(MdlinkFrames, OwnSlotWithQueuedDataRequestsSendAtSyncPlus63Ms) {
    const auto r = OnLink([] {
        MDLINK_LinkConfig cfg = Config(1, 8, 1, Receive);
        cfg.config_c = 3;
        MDLINK_Device* d = MDLINK_SlotCreate(&cfg);
        const uint8_t data[4] = {9, 9, 9, 9};
        MDLINK_SlotWrite(d, data, 4);
        const uint64_t now = OS_GetTimeUs();
        Bytes in = {0xB4, 0x33};
        const Bytes f = SlotFrame(0, 3, 0, true);
        in.insert(in.end(), f.begin(), f.end());
        MDLINK_SlotReceive(d, now, static_cast<uint32_t>(in.size()), in.data());
        MDLINK_DevicesInfo info;
        MDLINK_GetDevicesInfoForTest(&info);
        EXPECT_EQ(info.queued_events, 1u);
        EXPECT_FALSE(drvtest::Reported(MDLINK_ERR_DUE_TOO_SOON));
    });
    EXPECT_FALSE(r.fatal);
}

// Class 0: a wrong low byte after the high byte restarts the search with the
// next byte (that byte itself is not looked at again).
TEST(MdlinkFrames, StreamSyncSearchAndBlockLength) {
    struct Case {
        const char* what;
        Bytes in;
        size_t blocks;
    };
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    auto with = [&](Bytes prefix) {
        prefix.insert(prefix.end(), data.begin(), data.end());
        return prefix;
    };
    const Case cases[] = {
        {"sync then 8 bytes", with({0xB4, 0x33}), 1},
        {"wrong low byte, then sync", with({0xB4, 0x00, 0xB4, 0x33}), 1},
        {"high byte twice: the second is not a new start", with({0xB4, 0xB4, 0x33}), 0},
        {"noise before the sync", with({0x33, 0x11, 0xB4, 0x33}), 1},
    };
    for (const Case& c : cases) {
        const auto r = OnLink([&] {
            g_blocks.clear();
            const MDLINK_LinkConfig cfg = Config(0, 8, 0, Receive);
            MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
            MDLINK_StreamReceive(d, 0, static_cast<uint32_t>(c.in.size()), c.in.data());
            ASSERT_EQ(g_blocks.size(), c.blocks) << c.what;
            if (c.blocks == 1) {
                EXPECT_EQ(g_blocks[0], data) << c.what;
            }
        });
        EXPECT_FALSE(r.fatal) << c.what;
    }
}

// Only a block of exactly L bytes is written; whitened, it comes back out
// of the receive machine as it went in.
TEST(MdlinkFrames, StreamWriteTakesExactlyLAndWhitensInWords) {
    const auto r = OnLink([] {
        g_blocks.clear();
        const MDLINK_LinkConfig cfg = Config(0, 8, 1, Receive);
        MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
        const Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
        EXPECT_FALSE(MDLINK_StreamWrite(d, data.data(), 7));
        EXPECT_EQ(MDLINK_RingCount(d), 0u);
        EXPECT_FALSE(MDLINK_StreamWrite(d, data.data(), 9));
        ASSERT_TRUE(MDLINK_StreamWrite(d, data.data(), 8));
        const Bytes sent = Ring(d);
        EXPECT_EQ(sent, Whiten(data));
        Bytes in = {0xB4, 0x33};
        in.insert(in.end(), sent.begin(), sent.end());
        MDLINK_StreamReceive(d, 0, static_cast<uint32_t>(in.size()), in.data());
        ASSERT_EQ(g_blocks.size(), 1u);
        EXPECT_EQ(g_blocks[0], data);
    });
    EXPECT_FALSE(r.fatal);
}

// A configured block length outside 1..128 would overrun the receive buffer
// (or, 0, never complete a block): reported at the open, the default 8 used.
TEST(MdlinkFrames, StreamLengthOutsideRangeIsReportedAndDefaults) {
    for (uint16_t length : {uint16_t{0}, uint16_t{129}, uint16_t{1000}}) {
        const auto r = OnLink([&] {
            const MDLINK_LinkConfig cfg = Config(0, length);
            MDLINK_StreamCreate(&cfg);
            EXPECT_TRUE(drvtest::Reported(MDLINK_ERR_STREAM_LENGTH)) << length;
            EXPECT_EQ(MDLINK_GetStreamLength(), 8u) << length;
        });
        EXPECT_FALSE(r.fatal);
    }
    const auto r = OnLink([] {
        const MDLINK_LinkConfig cfg = Config(0, 128);
        MDLINK_StreamCreate(&cfg);
        EXPECT_FALSE(drvtest::Reported(MDLINK_ERR_STREAM_LENGTH));
        EXPECT_EQ(MDLINK_GetStreamLength(), 128u);
    });
    EXPECT_FALSE(r.fatal);
}

// A class-1 write of 12 data bytes sends 12 ring bytes: the first 10 data
// bytes and the check over the unsent header and the data, whitened.
TEST(MdlinkFrames, SlotWriteSendsTenDataBytesAndTheCheck) {
    const auto r = OnLink([] {
        MDLINK_LinkConfig cfg = Config(1);
        cfg.config_c = 0x155;  // own slot
        cfg.config_d = 0x2345;
        cfg.config_e = 1;      // station value 0x12345
        MDLINK_Device* d = MDLINK_SlotCreate(&cfg);
        const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        EXPECT_TRUE(MDLINK_SlotWrite(d, data.data(), 12));
        const Bytes sent = Whiten(Ring(d));
        ASSERT_EQ(sent.size(), 12u);
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 10), Bytes(data.begin(), data.begin() + 10));
        Bytes frame = {static_cast<uint8_t>((3 << 6) | (0x155 >> 4)), static_cast<uint8_t>((0x5 << 4) | 0x1), 0x23,
                       0x45};
        frame.insert(frame.end(), data.begin(), data.begin() + 10);
        const uint16_t crc = MDLINK_Crc16(frame.data(), 14);
        EXPECT_EQ(sent[10], crc & 0xFF);
        EXPECT_EQ(sent[11], crc >> 8);
    });
    EXPECT_FALSE(r.fatal);
}

// Through the DSP: message 74 with six words hands all 12 bytes to the
// receive machine of the armed device holding the channel (the staging area
// takes 8 at a time).
TEST(MdlinkFrames, SixWordDeliveryReachesTheReceiveMachineWhole) {
    const auto r = dsptest::OnDsp([] {
        ResetLink();
        g_blocks.clear();
        const MDLINK_LinkConfig cfg = Config(0, 10, 0, Receive);
        MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
        MDLINK_RaiseStart(d);
        ASSERT_EQ(SIG_GetChannelOwner(), MDLINK_SIG_OWNER_ID);
        ASSERT_EQ(d->state, 1u);
        const Bytes words = {0, 12, 0xB4, 0x33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        dsptest::Dsp().SendMessage(74, words);
        dsptest::Settle();
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        ASSERT_EQ(g_blocks.size(), 1u);
        EXPECT_EQ(g_blocks[0], Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        SIG_OwnerResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace mdlink_frames_test
