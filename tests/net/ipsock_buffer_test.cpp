// The socket layer's buffer helpers over the stack's packet-buffer chains:
// the stream reader releasing used pieces, copies, and the chain check that
// stops on a broken chain.
#include "net/ipsock.h"

#include <gtest/gtest.h>

#include <string>

#include "lwip/pbuf.h"
#include "system/os_heap.h"
#include "tests/drivers/driver_support.h"

namespace ipsock_buffer_test {

namespace {

using drvtest::OnBoard;

// A chain of pieces holding the given texts, each piece also held by the
// test (one extra reference) so that its release by the chain shows.
struct Pieces {
    pbuf* chain = nullptr;
    std::vector<pbuf*> piece;

    explicit Pieces(std::initializer_list<std::string> texts) {
        for (const std::string& t : texts) {
            pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(t.size()), PBUF_RAM);
            pbuf_take(p, t.data(), static_cast<u16_t>(t.size()));
            pbuf_ref(p);
            piece.push_back(p);
            if (chain == nullptr) {
                chain = p;
            } else {
                pbuf_cat(chain, p);
            }
        }
    }
    // The test's own references go.
    void Drop() {
        for (pbuf* p : piece) pbuf_free(p);
    }
};

TEST(IpSocketBuffer, ConsumeReleasesEachPieceItUsesUp) {
    const auto r = OnBoard([] {
        IPSOCK_ResetForTest();
        Pieces c({"abcd", "efghi", "jklmno"});
        IPSOCK_Chain* handle = c.chain;
        uint16_t offset = 0;
        char out[16] = {};
        IPSOCK_ConsumeBuffer(&handle, reinterpret_cast<uint8_t*>(out), 6, &offset);
        EXPECT_STREQ(out, "abcdef");
        // The first piece left the chain (only the test holds it now); the
        // handle points into the second.
        EXPECT_EQ(c.piece[0]->ref, 1);
        EXPECT_EQ(c.piece[1]->ref, 2);
        EXPECT_EQ(handle, c.piece[1]);
        EXPECT_EQ(offset, 2);
        EXPECT_EQ(IPSOCK_GetBufferLength(handle), 11);  // the pieces left, read or not

        IPSOCK_ChainRead(&handle, reinterpret_cast<uint8_t*>(out), 3, &offset);
        EXPECT_EQ(std::string(out, 3), "ghi");
        EXPECT_EQ(c.piece[1]->ref, 1);
        EXPECT_EQ(handle, c.piece[2]);
        EXPECT_EQ(offset, 0);

        IPSOCK_ConsumeBuffer(&handle, reinterpret_cast<uint8_t*>(out), 6, &offset);
        EXPECT_EQ(std::string(out, 6), "jklmno");
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(offset, 0);
        for (pbuf* p : c.piece) EXPECT_EQ(p->ref, 1);
        c.Drop();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocketBuffer, WritesReadsAndCopies) {
    const auto r = OnBoard([] {
        IPSOCK_ResetForTest();
        // Two allocated buffers joined: a write fills both pieces and stops
        // at the chain's length.
        IPSOCK_Chain* chain = IPSOCK_AllocBuffer(3);
        IPSOCK_ChainAppend(chain, IPSOCK_AllocBuffer(4));
        EXPECT_EQ(chain->len, 3);
        EXPECT_EQ(IPSOCK_GetBufferLength(chain), 7);
        const std::string text = "0123456789";
        EXPECT_EQ(IPSOCK_WriteBuffer(chain, reinterpret_cast<const uint8_t*>(text.data()), 10), 7);

        char out[10] = {};
        EXPECT_EQ(IPSOCK_ReadBuffer(chain, reinterpret_cast<uint8_t*>(out), 5), 5);
        EXPECT_EQ(std::string(out, 5), "01234");
        EXPECT_EQ(IPSOCK_CopyBuffer(chain, reinterpret_cast<uint8_t*>(out), 10), 7);
        EXPECT_EQ(std::string(out, 7), "0123456");

        IPSOCK_Chain* clone = IPSOCK_CloneBuffer(chain);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->next, nullptr);  // one piece
        EXPECT_EQ(clone->len, 7);
        EXPECT_EQ(std::string(static_cast<const char*>(clone->payload), 7), "0123456");

        uint16_t length = 0;
        uint8_t* block = IPSOCK_CopyBufferOut(chain, &length);
        EXPECT_EQ(length, 7);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 7), "0123456");
        OS_Free(block);

        IPSOCK_FreeBuffer(clone);
        IPSOCK_FreeBuffer(chain);
        EXPECT_EQ(IPSOCK_GetBufferLength(nullptr), 0);
        IPSOCK_FreeBuffer(nullptr);  // a null chain passes the check
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A chain whose total length disagrees with its pieces stops every helper,
// and so does a read past the end of a chain.
TEST(IpSocketBuffer, BrokenChainsAndOverreadsAreFatal) {
    struct Case {
        const char* name;
        void (*use)(IPSOCK_Chain* chain);
    };
    const Case cases[] = {
        {"length", [](IPSOCK_Chain* c) { IPSOCK_GetBufferLength(c); }},
        {"free", [](IPSOCK_Chain* c) { IPSOCK_FreeBuffer(c); }},
        {"write", [](IPSOCK_Chain* c) { IPSOCK_WriteBuffer(c, reinterpret_cast<const uint8_t*>("abc"), 3); }},
        {"read",
         [](IPSOCK_Chain* c) {
             uint8_t b[8];
             IPSOCK_ReadBuffer(c, b, sizeof b);
         }},
        {"clone", [](IPSOCK_Chain* c) { IPSOCK_CloneBuffer(c); }},
        {"check", [](IPSOCK_Chain* c) { IPSOCK_CheckBuffer(c); }},
        {"consume",
         [](IPSOCK_Chain* c) {
             uint8_t b[8];
             uint16_t offset = 0;
             IPSOCK_ConsumeBuffer(&c, b, 1, &offset);
         }},
    };
    for (const Case& c : cases) {
        for (bool tail : {false, true}) {
            const auto r = OnBoard([&c, tail] {
                IPSOCK_ResetForTest();
                Pieces p({"abc", "defg"});
                // The head or the tail counts one byte too many.
                ++(tail ? p.piece[1] : p.piece[0])->tot_len;
                c.use(p.chain);
                ADD_FAILURE() << c.name << " carried on";
            });
            EXPECT_TRUE(r.fatal) << c.name << (tail ? " (tail)" : " (head)");
        }
    }
    const auto over = OnBoard([] {
        IPSOCK_ResetForTest();
        Pieces p({"abc", "defg"});
        IPSOCK_Chain* handle = p.chain;
        uint16_t offset = 2;
        uint8_t b[8];
        IPSOCK_ConsumeBuffer(&handle, b, 6, &offset);  // 5 bytes are left from offset 2
        ADD_FAILURE() << "read past the chain carried on";
    });
    EXPECT_TRUE(over.fatal);
}

}  // namespace

}  // namespace ipsock_buffer_test
