// One IPv4 packet through the IP NAT of radio interface x0, which has two
// static forwards (TCP 8080 -> the computer's 80, UDP 5353 -> its 53) and
// dynamic entries of an earlier UDP flow, a TCP connection and two pings.
//
// Input: a first byte, then the packet's bytes.
//   bit 0      0: the packet arrives on x0 (ipnat_input_trans);
//              1: it arrived on the inside interface and leaves through x0
//              (ipnat_output_trans)
//   bits 1-6   0: the packet in one buffer; n: a chain whose first buffer
//              holds only the first n bytes
//   bit 7      1: the packet's IP and transport checksums are made valid
//              first (where its lengths allow), so that rewrites of any
//              header are checked for keeping them valid
// Each buffer is a block of exactly its size, so that a read or write past
// the packet is seen.
// Findings: a fatal stop, a read or write outside the packet
// (AddressSanitizer), a packet changed though the NAT says it was not, a
// change outside the first buffer, a rewritten incoming packet not for the
// computer or an outgoing one not from x0's address, and valid checksums
// that a rewrite made invalid.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_run.h"
#include "tests/net/nat_netifs.h"

namespace {

using nattest::Bytes;

const uint8_t* g_data;
size_t g_size;

// A chain over exactly-sized heap blocks holding the bytes.
struct Chain {
    pbuf* head = nullptr;
    std::vector<uint8_t*> blocks;

    Chain(const Bytes& b, size_t split) {
        if (split == 0 || split >= b.size()) split = b.size();
        Add(b.data(), split);
        if (split < b.size()) Add(b.data() + split, b.size() - split);
    }
    ~Chain() {
        if (head != nullptr) pbuf_free(head);
        for (uint8_t* d : blocks) delete[] d;
    }
    void Add(const uint8_t* d, size_t n) {
        auto* block = new uint8_t[n];
        std::memcpy(block, d, n);
        blocks.push_back(block);
        pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(n), PBUF_REF);
        if (p == nullptr) fuzz::Finding("the stack has no buffer for the packet");
        p->payload = block;
        if (head == nullptr) {
            head = p;
        } else {
            pbuf_cat(head, p);
        }
    }
};

// Fills in the checksums of a packet whose lengths hold together.
void MakeChecksumsValid(Bytes& p) {
    if (p.size() < 20) return;
    const size_t ihl = nettest::HeaderLength(p);
    const size_t total = nettest::Get16(p, 2);
    if (ihl < 20 || total < ihl || total > p.size()) return;
    const size_t need = p[9] == nettest::kProtoTcp ? 18 : p[9] == nettest::kProtoUdp ? 8 : 4;
    if (total - ihl < need) return;
    nettest::FixChecksums(p);
}

// The NAT's state before the packet: forwards and a few flows.
void Prepare(nattest::Netifs& n) {
    if (ipnat_add(&n.x0, 0) != 0) fuzz::Finding("the NAT could not be added");
    const ip4_addr_t host = nattest::Addr(nattest::kHost);
    if (ipnat_add_static_entry(&n.x0, 8080, IPNAT_PROTOCOL_TCP, 80, &host) != 0 ||
        ipnat_add_static_entry(&n.x0, 5353, 0, 53, &host) != 0) {
        fuzz::Finding("a static forward could not be added");
    }
    const Bytes flows[] = {
        nettest::Udp(nattest::kHost, 5000, nattest::kPeer, 53, {1, 2, 3, 4}),
        nettest::Tcp(nattest::kHost, 40000, nattest::kPeer, 80, 0x02),
        nettest::Echo(nattest::kHost, nattest::kPeer, 7, 1),
        nettest::Echo(nattest::kHost, nattest::kPeer2, 7, 2),
    };
    for (Bytes b : flows) {
        if (nattest::Through(true, &n.x0, b) != 1) fuzz::Finding("a flow of the set-up was not translated");
    }
}

void Body() {
    nattest::Netifs n;
    n.Add();
    Prepare(n);
    const bool outgoing = (g_data[0] & 1) != 0;
    const size_t split = (g_data[0] >> 1) & 0x3F;
    Bytes before(g_data + 1, g_data + g_size);
    if ((g_data[0] & 0x80) != 0) MakeChecksumsValid(before);
    {
        Chain chain(before, split);
        const size_t first = chain.head->len;
        const int r = outgoing ? ipnat_output_trans(chain.head, &n.x0) : ipnat_input_trans(chain.head, &n.x0);
        const Bytes after = nattest::Flatten(chain.head);
        if (after.size() != before.size()) fuzz::Finding("the packet's length changed");
        if (r == 0 && after != before) fuzz::Finding("a packet the NAT did not translate was changed");
        if (!std::equal(after.begin() + static_cast<long>(first), after.end(),
                        before.begin() + static_cast<long>(first))) {
            fuzz::Finding("bytes beyond the first buffer were changed");
        }
        if (r != 0) {
            const uint32_t end = nettest::Get32(after, outgoing ? 12 : 16);
            if (end != (outgoing ? nattest::kOutside : nattest::kHost)) {
                fuzz::Finding("a rewritten packet does not go to the computer or come from x0");
            }
            if (nettest::ChecksumsValid(before) && !nettest::ChecksumsValid(after)) {
                fuzz::Finding("a rewrite left a checksum invalid");
            }
        }
    }
    n.Remove();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A first byte and at least one byte of packet; no longer than a buffer
    // of the stack can say.
    if (size < 2 || size > 1 + 1500) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunBare(Body, fuzz::BareRun{});
    return 0;
}
