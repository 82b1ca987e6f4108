// The conventional CSBKs of the PDU registry: each id is laid out at its bit
// positions, decodes back to the same fields, and is matched only on its
// FID, opcode and channel roles.
#include "dmr_tier3/pdu/t3_pdu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "system/os_heap.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_pdu_test {

namespace {

using t3test::Bits;

// One expected bit field of a sent block. Bits count from 1 at the top bit of byte 0, so first 33
// with width 24 covers bytes 4 to 6, high byte first.
struct Field {
    uint32_t first;
    uint32_t width;
    uint32_t value;
};

// One table row: a message to encode and the bits it must produce. The struct is made on demand
// through a callback instead of being held by value, since each message has its own field type and
// T3_EncodePdu takes an untyped pointer.
struct Case {
    const char* name;
    uint32_t id;
    // False for messages that can only be sent; T3_DecodePdu must then refuse the very block the
    // encoder just produced.
    bool decodable;
    uint32_t roles;  // a role the message is received on
    std::function<void*()> make;  // the field struct to send (static storage)
    std::vector<Field> bits;      // what the sent block holds
};

// Keeps one static object per type T, so the pointer outlives the call. A second call with the
// same T overwrites the first value: both preamble cases share one slot, which works because each
// struct is made just before it is encoded.
template <typename T>
T* Store(const T& v) {
    static T s;
    s = v;
    return &s;
}

const std::vector<Case>& Cases() {
    // In most cases the head is left empty ({}) and the expected bits still show an opcode and
    // FID, so the encoder supplies them by message id. Poll differs: it sets 0x58 in its head and
    // expects that value as the FID. Where the order of addresses in the struct differs from that
    // in the block, as in the preamble, the values at bits 33 and 57 show it.
    static const std::vector<Case> cases = {
        {"UuVoiceRequest", 21, true, 4,
         [] { return Store(T3_UuVoiceRequest{{}, 0x83, 0x123456, 0xABCDEF}); },
         {{3, 6, 0x04}, {9, 8, 0x00}, {17, 8, 0x83}, {25, 8, 0}, {33, 24, 0x123456}, {57, 24, 0xABCDEF}}},
        {"UuAnswerResponse", 1, true, 2,
         [] { return Store(T3_UuAnswerResponse{{}, 0x41, 0x20, 0x00F00D, 0x0BEEF0}); },
         {{3, 6, 0x05}, {9, 8, 0x00}, {17, 8, 0x41}, {25, 8, 0x20}, {33, 24, 0x00F00D}, {57, 24, 0x0BEEF0}}},
        {"Nack", 6, true, 4,
         [] { return Store(T3_NackResponse{{}, 0, 1, 0x2D, 0x21, 0x111111, 0x222222}); },
         // additional info is always sent as 1
         {{3, 6, 0x26}, {9, 8, 0x00}, {17, 1, 1}, {18, 1, 1}, {19, 6, 0x2D}, {25, 8, 0x21},
          {33, 24, 0x111111}, {57, 24, 0x222222}}},
        {"PreambleData", 20, true, 4,
         [] { return Store(T3_PreambleCsbk{{}, 1, 1, 3, 0x0A0B0C, 0x000102}); },
         {{3, 6, 0x3D}, {9, 8, 0x00}, {17, 1, 1}, {18, 1, 1}, {19, 6, 0}, {25, 8, 3},
          {33, 24, 0x000102}, {57, 24, 0x0A0B0C}}},
        {"PreambleCsbk", 20, true, 2,
         [] { return Store(T3_PreambleCsbk{{}, 0, 0, 0, 0x001234, 0x000077}); },
         {{17, 1, 0}, {18, 1, 0}, {25, 8, 0}, {33, 24, 0x000077}, {57, 24, 0x001234}}},
        {"BsActivation", 30, false, 4,
         [] { return Store(T3_BsActivation{{}, 0xFFFFFF, 0x001234}); },
         {{3, 6, 0x38}, {9, 8, 0x00}, {17, 16, 0}, {33, 24, 0xFFFFFF}, {57, 24, 0x001234}}},
        {"Poll", 8, false, 2,
         [] { return Store(T3_MaintFields{{0, 0, 0, 0x58}, 0, 0x004321, 0x001234}); },
         {{3, 6, 0x2A}, {9, 8, 0x58}, {17, 16, 0}, {33, 24, 0x004321}, {57, 24, 0x001234}}},
        {"CallAlert", 39, true, 4,
         [] { return Store(T3_CallAlertFields{{}, 0x00ABCD, 0x001234}); },
         {{3, 6, 0x1F}, {9, 8, 0x10}, {17, 16, 0}, {33, 24, 0x00ABCD}, {57, 24, 0x001234}}},
        {"Ack", 40, true, 4,
         [] { return Store(T3_AckFields{{}, 1, 0x1F, 0x123456, 0xABCDEF}); },
         {{3, 6, 0x20}, {9, 8, 0x10}, {17, 1, 1}, {18, 1, 0}, {19, 6, 0x1F}, {25, 8, 0},
          {33, 24, 0x123456}, {57, 24, 0xABCDEF}}},
        {"GroupStatus", 41, true, 4,
         [] { return Store(T3_GroupStatusFields{{}, 15, 0x000100, 0x001234}); },
         {{3, 6, 0x27}, {9, 8, 0x10}, {17, 4, 0}, {21, 4, 15}, {25, 8, 0}, {33, 24, 0x000100},
          {57, 24, 0x001234}}},
        {"Check", 42, true, 4,
         [] { return Store(T3_CheckFields{{}, 2, 0x001234, 0x00ABCD}); },
         {{3, 6, 0x1D}, {9, 8, 0x10}, {17, 14, 0}, {31, 2, 2}, {33, 24, 0x001234}, {57, 24, 0x00ABCD}}},
        {"FunctionAnswer", 43, true, 4,
         [] { return Store(T3_FunctionFields{{}, 254, 0x00ABCD, 0x001234}); },
         {{3, 6, 0x24}, {9, 8, 0x10}, {17, 16, 254}, {33, 24, 0x00ABCD}, {57, 24, 0x001234}}},
    };
    return cases;
}

std::string Hex(const uint8_t* b, size_t n) {
    std::string s;
    // Two hex digits, a space and the terminator fill the four bytes exactly. Comparing such
    // strings makes a failed check print both blocks in readable form.
    char t[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02X ", b[i]);
        s += t;
    }
    return s;
}

TEST(T3Pdu, EachMessageIsLaidOutAtItsBitsAndDecodesBackToTheSameBlock) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        uint8_t* block = nullptr;
        // On success the encoder returns 1 and hands over a buffer that the caller must release
        // with OS_Free.
        ASSERT_EQ(T3_EncodePdu(c.id, c.make(), &block), 1u);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Bits(block, 1, 1), 1u);  // last block
        EXPECT_EQ(Bits(block, 2, 1), 0u);  // not protected
        for (const Field& f : c.bits) {
            EXPECT_EQ(Bits(block, f.first, f.width), f.value) << "bits " << f.first << "+" << f.width;
        }
        // The last two bytes (bits 81 to 96) carry no field in any of these messages and must
        // leave the encoder as zero.
        EXPECT_EQ(Bits(block, 81, 16), 0u);

        // The decoder works on a copy, so the block stays the untouched reference for the head
        // checks and the comparison below.
        uint8_t copy[12];
        std::memcpy(copy, block, sizeof copy);
        T3_DecodedPdu* pdu = nullptr;
        EXPECT_EQ(T3_DecodePdu(copy, c.roles, T3_CLASS_BLOCK, &pdu), c.decodable);
        if (c.decodable) {
            ASSERT_NE(pdu, nullptr);
            EXPECT_EQ(pdu->messageId, c.id);
            // This cast relies on every decodable field struct starting with a T3_CsbkHead; a
            // struct with its head elsewhere would break it.
            const auto* head = static_cast<const T3_CsbkHead*>(pdu->fields);
            EXPECT_EQ(head->lb, 1u);
            EXPECT_EQ(head->opcode, Bits(block, 3, 6));
            EXPECT_EQ(head->fid, Bits(block, 9, 8));
            // Sending the decoded fields again gives the same block: no
            // member is lost or moved on the way back.
            uint8_t* again = nullptr;
            ASSERT_EQ(T3_EncodePdu(c.id, pdu->fields, &again), 1u);
            EXPECT_EQ(Hex(again, 12), Hex(block, 12));
            OS_Free(again);
            T3_FreeDecodedPdu(pdu);
        }
        OS_Free(block);
    }
}

TEST(T3Pdu, KnownImagesOfAnAcknowledgementAndAPreamble) {
    uint8_t* b = nullptr;
    T3_AckFields ack{{}, 1, 0x1F, 0x123456, 0xABCDEF};
    ASSERT_EQ(T3_EncodePdu(T3_MSG_ACK, &ack, &b), 1u);
    // The first byte is the last-block bit 0x80 plus opcode 0x20, giving 0xA0. The third is bit 17
    // set (0x80) plus the six-bit value 0x1F, giving 0x9F. The two addresses follow from byte 4.
    const uint8_t ack_image[12] = {0xA0, 0x10, 0x9F, 0x00, 0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0, 0};
    EXPECT_EQ(Hex(b, 12), Hex(ack_image, 12));
    OS_Free(b);

    T3_PreambleCsbk pre{{}, 1, 1, 3, 0x0A0B0C, 0x000102};
    ASSERT_EQ(T3_EncodePdu(T3_MSG_PREAMBLE, &pre, &b), 1u);
    // 0x80 plus opcode 0x3D gives 0xBD, and the two flags at bits 17 and 18 give 0xC0. The
    // addresses come out in reverse of their struct order: 0x000102 first, then 0x0A0B0C.
    const uint8_t pre_image[12] = {0xBD, 0x00, 0xC0, 0x03, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0, 0};
    EXPECT_EQ(Hex(b, 12), Hex(pre_image, 12));
    OS_Free(b);
}

TEST(T3Pdu, FunctionRequestsCarryTheirAddressesInEachOthersPlace) {
    struct Row {
        uint16_t code;
        bool swapped;
    };
    // The codes sit on both sides of the limit: up to 127 the addresses are swapped on the way
    // out, from 128 on they keep their order.
    for (const Row r : {Row{0, true}, Row{126, true}, Row{127, true}, Row{128, false}, Row{255, false}}) {
        SCOPED_TRACE(r.code);
        T3_FunctionFields f{{}, r.code, 0x00ABCD, 0x001234};
        uint8_t* b = nullptr;
        ASSERT_EQ(T3_EncodePdu(T3_MSG_FUNCTION, &f, &b), 1u);
        EXPECT_EQ(Bits(b, 33, 24), r.swapped ? 0x001234u : 0x00ABCDu);
        EXPECT_EQ(Bits(b, 57, 24), r.swapped ? 0x00ABCDu : 0x001234u);
        // The encoder swaps in the caller's struct.
        EXPECT_EQ(f.target, r.swapped ? 0x001234u : 0x00ABCDu);
        // The decoder undoes the swap by the same rule on the code, so a receiver finds target and
        // source under their own names whichever order was sent.
        T3_DecodedPdu* pdu = nullptr;
        ASSERT_TRUE(T3_DecodePdu(b, T3_ROLE_CONVENTIONAL, T3_CLASS_BLOCK, &pdu));
        const auto* d = static_cast<const T3_FunctionFields*>(pdu->fields);
        EXPECT_EQ(d->code, r.code);
        EXPECT_EQ(d->target, 0x00ABCDu);  // decoded back into place
        EXPECT_EQ(d->source, 0x001234u);
        T3_FreeDecodedPdu(pdu);
        OS_Free(b);
    }
}

// A received block built by hand: LB 1, the opcode and FID given.
std::vector<uint8_t> Block(uint8_t opcode, uint8_t fid) {
    std::vector<uint8_t> b(12, 0);
    // Opcodes here fit in six bits, so bit 2 stays 0: opcode 0x05 gives 0x85.
    b[0] = static_cast<uint8_t>(0x80 | opcode);
    b[1] = fid;
    // These are the low bytes of the two addresses, so bits 33 to 56 read 0x000034 and bits 57 to
    // 80 read 0x000012.
    b[6] = 0x34;
    b[9] = 0x12;
    return b;
}

TEST(T3Pdu, ReceivedBlocksMatchOnlyTheirFidOpcodeRoleAndClass) {
    // Roles form a bit mask: 1 is control, 2 payload and 4 conventional, so the preamble row with
    // 6 offers two roles at once. Many rows repeat a matching one with a single property changed,
    // which pins the refusal on that property.
    struct Row {
        const char* what;
        uint8_t opcode;
        uint8_t fid;
        uint32_t roles;
        uint32_t pdu_class;
        uint32_t id;  // 0: no match
    } rows[] = {
        {"answer, FID 0x00 on a conventional channel", 0x05, 0x00, 4, 1, 1},
        {"answer, FID 0x58 on a payload channel", 0x05, 0x58, 2, 1, 1},
        {"answer, FID 0x10", 0x05, 0x10, 4, 1, 0},
        {"answer on a control channel", 0x05, 0x00, 1, 1, 0},
        {"voice request", 0x04, 0x00, 4, 1, 21},
        {"NACK with FID 0x58", 0x26, 0x58, 4, 1, 6},
        {"NACK on a payload channel", 0x26, 0x00, 2, 1, 0},
        {"preamble", 0x3D, 0x00, 6, 1, 20},
        {"call alert", 0x1F, 0x10, 4, 1, 39},
        {"call alert with FID 0x00", 0x1F, 0x00, 4, 1, 0},
        {"call alert on a payload channel", 0x1F, 0x10, 2, 1, 0},
        {"acknowledgement", 0x20, 0x10, 4, 1, 40},
        {"group status", 0x27, 0x10, 4, 1, 41},
        {"check", 0x1D, 0x10, 4, 1, 42},
        {"function", 0x24, 0x10, 4, 1, 43},
        {"check as a two-block PDU", 0x1D, 0x10, 4, 2, 0},
        {"activation request (sent only)", 0x38, 0x00, 4, 1, 0},
        {"poll (sent only)", 0x2A, 0x58, 2, 1, 0},
        {"unknown opcode", 0x3F, 0x10, 4, 1, 0},
        {"unknown FID", 0x1F, 0x11, 4, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> b = Block(r.opcode, r.fid);
        // Starts as null so that the failure branch can check that a refused block leaves no PDU
        // behind; only a match yields something to free.
        T3_DecodedPdu* pdu = nullptr;
        const bool ok = T3_DecodePdu(b.data(), r.roles, r.pdu_class, &pdu);
        EXPECT_EQ(ok, r.id != 0);
        if (ok) {
            EXPECT_EQ(pdu->messageId, r.id);
            T3_FreeDecodedPdu(pdu);
        } else {
            EXPECT_EQ(pdu, nullptr);
        }
    }
}

TEST(T3Pdu, EncodingRefusalsLeaveNoBuffer) {
    t3test::Reports reports;
    T3_CallAlertFields f{{}, 1, 2};
    // A non-null marker that is never read through. It tells an output left alone apart from one
    // set to null.
    uint8_t* untouched = reinterpret_cast<uint8_t*>(&f);
    uint8_t* b = untouched;
    EXPECT_EQ(T3_EncodePdu(38, &f, &b), 0u);  // no such message: no report, output untouched
    EXPECT_EQ(b, untouched);
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(T3_EncodePdu(T3_MSG_CALL_ALERT, &f, nullptr), 0u);
    // The recorded codes add up in call order, so the later check expects 49 followed by 54.
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{49});
    T3_DecodedPdu* pdu = nullptr;
    std::vector<uint8_t> blk = Block(0x1F, 0x10);
    // This block would match the call alert under role 4 and class 1, so the missing output
    // pointer is the only ground for refusal.
    EXPECT_FALSE(T3_DecodePdu(blk.data(), 4, 1, nullptr));
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{49, 54}));
    EXPECT_EQ(pdu, nullptr);
    T3_FreeDecodedPdu(nullptr);  // ignored
}

TEST(T3Pdu, BufferSizesFollowTheClass) {
    t3test::Reports reports;
    EXPECT_EQ(T3_PduBufferSize(1), 12u);
    EXPECT_EQ(T3_PduBufferSize(2), 24u);
    EXPECT_EQ(T3_PduBufferSize(3), 60u);
    EXPECT_EQ(T3_PduBufferSize(18), 12u);
    // Checked before the next call, to show that the four known classes are sized without a
    // report. Class 7 is unknown: it is reported as 56 and still gets 60 bytes, the largest of
    // these sizes.
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(T3_PduBufferSize(7), 60u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{56});
}

TEST(T3Pdu, BitFieldsKeepTheirNeighboursAndStayInsideTheBuffer) {
    uint8_t b[3] = {0xFF, 0xFF, 0xFF};
    // The arguments are buffer, size in bytes, first bit, width and value. Bits 6 to 8 are the low
    // three of byte 0 (0xFF becomes 0xF8), and bits 9 to 12 the high four of byte 1 (0xFF becomes
    // 0x0F).
    T3_PutBits(b, 3, 6, 7, 0);  // bits 6..12 cleared, the rest kept
    EXPECT_EQ(b[0], 0xF8);
    EXPECT_EQ(b[1], 0x0F);
    EXPECT_EQ(b[2], 0xFF);
    // 0x55 is 1010101 in seven bits: 101 goes into byte 0, giving 0xFD, and 0101 into the top of
    // byte 1, giving 0x5F.
    T3_PutBits(b, 3, 6, 7, 0x55);
    EXPECT_EQ(T3_GetBits(b, 3, 6, 7), 0x55u);
    EXPECT_EQ(b[0], 0xFD);
    EXPECT_EQ(b[1], 0x5F);
    // A field running past the end writes only what fits and reads zeros beyond.
    T3_PutBits(b, 3, 21, 8, 0x00);
    // The field covers bits 21 to 28 but the buffer ends at bit 24, so only the low four bits of
    // the last byte are cleared.
    EXPECT_EQ(b[2], 0xF0);
    EXPECT_EQ(T3_GetBits(b, 3, 21, 8), 0x00u);
    // Bits 17 to 24 supply 0xF0 as the top byte, and the 24 bits past the end read as zero. The
    // field keeps its full width instead of being shortened to 0xF0.
    EXPECT_EQ(T3_GetBits(b, 3, 17, 32), 0xF0000000u);
}

}  // namespace

}  // namespace t3_pdu_test
