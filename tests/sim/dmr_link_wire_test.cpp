// The external link's far-end codec against the radio's own: every record
// the radio encodes decodes back to the same record image at the far end,
// every record the far end encodes decodes in the radio to the same image,
// the hex lines of the examples, and the line reader's framing.
#include "sim/dmr_link_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/xlink.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace dmr_link_wire_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The record is copied into a block from OS_Malloc and XLINK_Encode returns a second block; both
// are freed here once the message is copied out. An empty result stands for a null return, which
// callers test with empty().
Bytes RadioEncode(uint32_t type, const Bytes& record) {
    auto* r = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(record.size())));
    std::copy(record.begin(), record.end(), r);
    uint32_t length = 0;
    uint8_t* m = XLINK_Encode(type, r, &length);
    Bytes out;
    if (m != nullptr) out.assign(m, m + length);
    OS_Free(m);
    OS_Free(r);
    return out;
}

// Gives an empty vector when XLINK_Decode returns null. The decoder returns no size, so the length
// comes from the type it stored; *type is therefore read only after a successful decode.
Bytes RadioDecode(const Bytes& message, uint8_t* type) {
    uint8_t* r = XLINK_Decode(message.data(), static_cast<uint32_t>(message.size()), type);
    Bytes out;
    if (r != nullptr) out.assign(r, r + XLINK_RecordBytes(*type));
    OS_Free(r);
    return out;
}

// Bytes not listed stay zero, so comparing whole records also checks the bytes a message does not
// set. Each offset must be below size, as nothing checks it.
Bytes Record(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    Bytes r(size, 0);
    for (auto [at, v] : bytes) r[at] = v;
    return r;
}

TEST(DmrLinkWire, RecordsTheRadioSendsDecodeToTheSameImage) {
    const auto run = drvtest::OnBoard([] {
        Bytes payload24(24);
        // The values wrap past 0xFF: i = 15 gives 0xFF, i = 16 gives 0x00 and the last is 0x07.
        for (size_t i = 0; i < payload24.size(); ++i) payload24[i] = static_cast<uint8_t>(0xF0 + i);
        Bytes type8 = Record(48, {{1, 0x12}, {2, 0x34}, {3, 0x56}, {4, 0x78}, {5, 0x9A}, {6, 9}, {7, 2}, {8, 1},
                                  {9, 2}, {10, 1}, {11, 1}, {12, 1}, {17, 0xAB}, {18, 0xCD}, {19, 0xEF}, {20, 0x42},
                                  {45, 24}});
        // The 24 payload bytes fill offsets 21 to 44, right before their count at 45.
        std::copy(payload24.begin(), payload24.end(), type8.begin() + 21);
        // Bytes 6 and 7 flag the two 9-byte blocks at offsets 10 to 18 and 19 to 27. Where a flag
        // is cleared below, its block is zeroed too, because the decoded record is expected to
        // hold zeros there.
        Bytes type4both = Record(28, {{1, 1}, {5, 7}, {6, 1}, {7, 1}, {8, 2}, {9, 0x99}});
        for (size_t i = 0; i < 18; ++i) type4both[10 + i] = static_cast<uint8_t>(i + 1);
        Bytes type4second = type4both;
        type4second[6] = 0;
        std::fill(type4second.begin() + 10, type4second.begin() + 19, 0);
        Bytes type4first = type4both;
        type4first[7] = 0;
        std::fill(type4first.begin() + 19, type4first.end(), 0);
        const struct {
            uint32_t type;
            Bytes record;
        } cases[] = {
            {1, Record(8, {{1, 0x12}, {2, 0x34}, {3, 0x56}, {4, 0x78}, {5, 0x9A}, {6, 15}, {7, 3}})},
            {2, Record(6, {{1, 0x12}, {2, 0x34}, {3, 0x56}, {4, 0x78}, {5, 0x9A}})},
            {5, Record(6, {{3, 1}, {5, 2}})},
            {4, type4both},
            {4, type4first},
            {4, type4second},
            {8, type8},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.type);
            const Bytes wire = RadioEncode(c.type, c.record);
            ASSERT_FALSE(wire.empty());
            uint8_t type = 0;
            Bytes back;
            ASSERT_TRUE(sim::DmrLinkWireDecode(wire, &type, &back));
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(back, c.record);
        }
        // cases[1] must stay the type 2 record. The line is type 02, length 07, record bytes 1 to
        // 5 in lower-case hex and a carriage return; the length counts the type and itself, 2 + 5
        // = 7.
        EXPECT_EQ(sim::DmrLinkWireLine(RadioEncode(2, cases[1].record)), "0207123456789a\r");
        SYSERR_ResetForTest();
    });
    EXPECT_FALSE(run.fatal) << run.code << " " << run.info;
}

TEST(DmrLinkWire, RecordsTheFarEndSendsDecodeInTheRadioToTheSameImage) {
    const auto run = drvtest::OnBoard([] {
        Bytes block = Record(13, {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}});
        for (size_t i = 0; i < 9; ++i) block[4 + i] = static_cast<uint8_t>(0xA0 + i);
        // The payload area is bytes 8 to 31 and byte 32 is its count. With a count of 5 only bytes
        // 8 to 12 are set, so the other 19 must come back as zeros.
        Bytes data = Record(33, {{0, 0x12}, {1, 0x34}, {2, 9}, {3, 2}, {4, 1}, {5, 1}, {6, 0x56}, {7, 0x78}, {32, 5}});
        for (size_t i = 0; i < 5; ++i) data[8 + i] = static_cast<uint8_t>(0xC0 + i);
        Bytes full = data;
        for (size_t i = 0; i < 24; ++i) full[8 + i] = static_cast<uint8_t>(i);
        full[32] = 24;
        // Byte 3 stays zero: the line checked below carries only bytes 0, 1, 2, 4 and 5.
        const Bytes status = Record(6, {{0, 0xAB}, {1, 0xCD}, {2, 0x01}, {4, 0xEF}, {5, 0x23}});
        const struct {
            uint8_t type;
            Bytes record;
        } cases[] = {{3, status}, {6, block}, {7, block}, {9, data}, {9, full}};
        for (const auto& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.type));
            const Bytes wire = sim::DmrLinkWireEncode(c.type, c.record);
            ASSERT_FALSE(wire.empty());
            uint8_t type = 0;
            // This call fills type, so it has to come before the check of type.
            EXPECT_EQ(RadioDecode(wire, &type), c.record);
            EXPECT_EQ(type, c.type);
        }
        // Checked before the reset below, so that it covers every decode in the loop.
        EXPECT_EQ(SYSERR_RecentCount(), 0u) << "no type or length report";
        EXPECT_EQ(sim::DmrLinkWireLine(sim::DmrLinkWireEncode(3, status)), "0307abcd01ef23\r");
        // A count above 24 sends 24 payload bytes.
        Bytes over = full;
        over[32] = 30;
        // 24 payload bytes and 7 others make 31; an uncapped count of 30 would make 37.
        EXPECT_EQ(sim::DmrLinkWireEncode(9, over).size(), 31u);
        EXPECT_TRUE(sim::DmrLinkWireEncode(1, Bytes(8)).empty()) << "not a type the far end sends";
        SYSERR_ResetForTest();
    });
    EXPECT_FALSE(run.fatal) << run.code << " " << run.info;
}

TEST(DmrLinkWire, LineReaderFramesMessages) {
    sim::DmrLinkLineReader reader;
    // The first message is split between two Feed calls, so the reader must keep its partial line.
    // The line feed after a carriage return neither yields a message nor spoils the 0a0b that
    // follows.
    const std::string parts[] = {"0307AB", "CD01ef23\r1AB\r01#zz01\r\n0a0b\r"};
    std::vector<Bytes> got;
    for (const std::string& p : parts) {
        for (Bytes& m : reader.Feed(reinterpret_cast<const uint8_t*>(p.data()), p.size())) got.push_back(m);
    }
    // Odd digits and a foreign character drop their lines; '#' ends one.
    EXPECT_EQ(got, (std::vector<Bytes>{{0x03, 0x07, 0xAB, 0xCD, 0x01, 0xEF, 0x23}, {0x01}, {0x0A, 0x0B}}));
    uint8_t type = 0;
    Bytes record;
    EXPECT_FALSE(sim::DmrLinkWireDecode({0x02, 0x08, 0, 0, 0, 0, 0}, &type, &record)) << "length byte not the size";
    // The length byte 2 does match the size here, so the refusal rests on what type 1 needs.
    EXPECT_FALSE(sim::DmrLinkWireDecode({0x01, 0x02}, &type, &record)) << "shorter than its type";
}

}  // namespace

}  // namespace dmr_link_wire_test
