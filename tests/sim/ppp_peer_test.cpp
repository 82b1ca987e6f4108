// The host's dial-up computer: its frames against the golden ones, the
// unframing of escapes, noise and broken frames, the modem dialogue and the
// CLIENT handshake, and LCP/IPCP against a radio played by hand here (its
// frames built and read by this file's own small encoder, not the peer's).
#include "sim/ppp_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ppp_peer_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kLcp = 0xC021, kIpcp = 0x8021, kIp = 0x0021;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- the radio's side of the line, written apart from the peer

uint16_t Fcs16(const Bytes& b) {
    uint16_t fcs = 0xFFFF;
    for (uint8_t x : b) {
        for (int i = 0; i < 8; ++i) {
            const bool bit = ((fcs ^ (x >> i)) & 1) != 0;
            fcs = static_cast<uint16_t>(fcs >> 1);
            if (bit) fcs ^= 0x8408;
        }
    }
    return static_cast<uint16_t>(~fcs);
}

// A frame as the radio sends it; controls: escape every byte below 0x20.
Bytes Wire(uint16_t protocol, const Bytes& info, bool controls = true) {
    Bytes body = {0xFF, 0x03, static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol)};
    body.insert(body.end(), info.begin(), info.end());
    const uint16_t fcs = Fcs16(body);
    body.push_back(static_cast<uint8_t>(fcs & 0xFF));
    body.push_back(static_cast<uint8_t>(fcs >> 8));
    Bytes w = {0x7E};
    for (uint8_t x : body) {
        if (x == 0x7E || x == 0x7D || (controls && x < 0x20)) {
            w.push_back(0x7D);
            w.push_back(x ^ 0x20);
        } else {
            w.push_back(x);
        }
    }
    w.push_back(0x7E);
    return w;
}

Bytes Ctl(uint8_t code, uint8_t id, const Bytes& data) {
    Bytes p = {code, id, static_cast<uint8_t>((data.size() + 4) >> 8), static_cast<uint8_t>(data.size() + 4)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes Addr(uint8_t type, uint32_t a) {
    return {type, 6, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
            static_cast<uint8_t>(a)};
}

struct Pkt {
    uint16_t protocol;
    Bytes data;
    bool escaped_controls;  // every byte below 0x20 went escaped
    bool operator==(const Pkt& o) const { return protocol == o.protocol && data == o.data; }
};

// The peer's frames, read back; a frame with a bad check fails the test.
std::vector<Pkt> Read(const Bytes& wire) {
    std::vector<Pkt> out;
    Bytes f;
    bool esc = false, plain_controls = false;
    for (uint8_t x : wire) {
        if (x == 0x7E) {
            if (f.size() >= 6) {
                const Bytes body(f.begin(), f.end() - 2);
                const uint16_t fcs = static_cast<uint16_t>(f[f.size() - 2] | f[f.size() - 1] << 8);
                EXPECT_EQ(fcs, Fcs16(body));
                EXPECT_EQ(body[0], 0xFF);
                EXPECT_EQ(body[1], 0x03);
                out.push_back({static_cast<uint16_t>(body[2] << 8 | body[3]), Bytes(body.begin() + 4, body.end()),
                               !plain_controls});
            }
            f.clear();
            plain_controls = false;
        } else if (x == 0x7D) {
            esc = true;
        } else {
            if (x < 0x20 && !esc) plain_controls = true;
            f.push_back(esc ? x ^ 0x20 : x);
            esc = false;
        }
    }
    return out;
}

constexpr uint32_t kRadio = 0xC0000201, kComputer = 0xC0000202;  // 192.0.2.1, 192.0.2.2
constexpr uint32_t kRadioMagic = 0xA1B2C3D4;

struct Rig {
    explicit Rig(sim::PppPeer::Dialogue d = sim::PppPeer::Dialogue::kNone) : peer(Opt(d)) {
        peer.OnLog([this](const std::string& l) { log.push_back(l); });
    }
    static sim::PppPeer::Options Opt(sim::PppPeer::Dialogue d) {
        sim::PppPeer::Options o;
        o.dialogue = d;
        return o;
    }
    Bytes Raw(const Bytes& in) {
        peer.OnBytes(now, in.data(), in.size());
        return peer.Poll(now);
    }
    std::vector<Pkt> Give(const Bytes& in) { return Read(Raw(in)); }
    std::vector<Pkt> Give(uint16_t protocol, const Bytes& packet, bool controls = true) {
        return Give(Wire(protocol, packet, controls));
    }
    std::vector<Pkt> Advance(int64_t us) {
        now += us;
        return Read(peer.Poll(now));
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    sim::PppPeer peer;
    std::vector<std::string> log;
    int64_t now = 0;
};

const Bytes kGoldenLcp = {0x7e, 0xff, 0x7d, 0x23, 0xc0, 0x21, 0x7d, 0x21, 0x7d, 0x21, 0x7d, 0x20, 0x7d,
                          0x2a, 0x7d, 0x25, 0x7d, 0x26, 0x7d, 0x31, 0x22, 0x33, 0x44, 0xfa, 0x96, 0x7e};
const Bytes kGoldenIpcp = {0x7e, 0xff, 0x7d, 0x23, 0x80, 0x21, 0x7d, 0x21, 0x7d, 0x21, 0x7d, 0x20, 0x7d, 0x2a, 0x7d,
                           0x23, 0x7d, 0x26, 0x7d, 0x20, 0x7d, 0x20, 0x7d, 0x20, 0x7d, 0x20, 0x7d, 0x33, 0x28, 0x7e};
// The radio's LCP request as a PPP stack in passive mode would send it:
// MRU 1500, map 0, magic, both compressions.
const Bytes kRadioLcpOptions = {1, 4, 0x05, 0xDC, 2, 6, 0, 0, 0, 0, 5, 6, 0xA1, 0xB2, 0xC3, 0xD4, 7, 2, 8, 2};

// LCP opened the way the radio does it: its request, then the Ack of ours.
// radio_options decides the map the peer uses afterwards.
void OpenLcp(Rig& r, const Bytes& radio_options) {
    std::vector<Pkt> out = r.Advance(0);
    ASSERT_EQ(out.size(), 1u);
    const Bytes ours = out[0].data;
    out = r.Give(kLcp, Ctl(1, 7, radio_options));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Pkt{kLcp, Ctl(2, 7, radio_options), true}));
    out = r.Give(kLcp, Ctl(2, ours[1], Bytes(ours.begin() + 4, ours.end())));
    ASSERT_EQ(r.peer.lcp_state(), sim::PppPeer::kOpened);
    ASSERT_EQ(out.size(), 1u);  // IPCP's request
    EXPECT_EQ(out[0], (Pkt{kIpcp, Ctl(1, 1, Addr(3, 0)), true}));
}

// IPCP to "up": the radio Naks 0.0.0.0 with the computer's address, asks
// for its own, then Acks.
void OpenIpcp(Rig& r) {
    std::vector<Pkt> out = r.Give(kIpcp, Ctl(1, 3, Addr(3, kRadio)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Pkt{kIpcp, Ctl(2, 3, Addr(3, kRadio)), true}));
    out = r.Give(kIpcp, Ctl(3, 1, Addr(3, kComputer)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Pkt{kIpcp, Ctl(1, 2, Addr(3, kComputer)), true}));
    EXPECT_FALSE(r.peer.ip_up());
    EXPECT_TRUE(r.Give(kIpcp, Ctl(2, 2, Addr(3, kComputer))).empty());
    ASSERT_TRUE(r.peer.ip_up());
}

TEST(PppPeer, FramesMatchTheGoldenOnes) {
    using namespace sim::pppwire;
    EXPECT_EQ(Fcs(Text("123456789")), 0x906E);
    EXPECT_EQ(Fcs16(Text("123456789")), 0x906E);
    EXPECT_EQ(Frame(kLcp, Packet(1, 1, {5, 6, 0x11, 0x22, 0x33, 0x44})), kGoldenLcp);
    EXPECT_EQ(Frame(kIpcp, Packet(1, 1, {3, 6, 0, 0, 0, 0})), kGoldenIpcp);
    // The peer itself: its first words on a direct line are the golden LCP
    // request, and its IPCP request once LCP is open (the radio left the
    // map at its default) the golden IPCP one.
    Rig r;
    EXPECT_EQ(r.peer.Poll(0), kGoldenLcp);
    r.Give(kLcp, Ctl(1, 7, {5, 6, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(r.Raw(Wire(kLcp, Ctl(2, 1, {5, 6, 0x11, 0x22, 0x33, 0x44}))), kGoldenIpcp);
}

TEST(PppPeer, UnframingTakesGoodFramesOnly) {
    const Bytes info = {0x01, 0x7E, 0x7D, 0x00, 0x1F, 0x20, 0xFF};  // flag, escape, controls
    const Bytes good = Wire(kIp, info);
    Bytes bad_fcs = good;
    bad_fcs[bad_fcs.size() - 2] ^= 0x01;
    Bytes noisy = good;  // XON/XOFF put in by the line
    noisy.insert(noisy.begin() + 5, 0x11);
    noisy.insert(noisy.begin() + 9, 0x13);
    Bytes aborted = {0x7E, 0xFF, 0x03, 0x00, 0x7D, 0x7E};
    aborted.insert(aborted.end(), good.begin() + 1, good.end());
    Bytes two = good;
    two.insert(two.end(), good.begin() + 1, good.end());  // sharing the flag between them
    Bytes overlong = {0x7E};
    overlong.insert(overlong.end(), 1600, 0x41);
    overlong.push_back(0x7E);
    struct Case {
        const char* name;
        Bytes wire;
        size_t frames;
        uint64_t bad;
    } cases[] = {
        {"good", good, 1, 0},
        {"bad FCS", bad_fcs, 0, 1},
        {"controls inserted by the line", noisy, 1, 0},
        {"aborted, then good", aborted, 1, 1},
        {"two sharing a flag", two, 2, 0},
        {"runt", {0x7E, 0x01, 0x02, 0x7E}, 0, 0},
        {"overlong", overlong, 0, 1},
        {"unescaped control map", Wire(kIp, info, false), 0, 1},
    };
    for (const Case& c : cases) {
        sim::pppwire::Deframer d;
        // Byte by byte and whole: the same frames.
        std::vector<Bytes> frames = d.Feed(c.wire.data(), c.wire.size());
        for (uint8_t x : c.wire) {
            for (Bytes& f : d.Feed(&x, 1)) frames.push_back(std::move(f));
        }
        EXPECT_EQ(frames.size(), 2 * c.frames) << c.name;
        EXPECT_EQ(d.bad_frames(), 2 * c.bad) << c.name;
        Bytes whole = {0xFF, 0x03, 0x00, 0x21};
        whole.insert(whole.end(), info.begin(), info.end());
        for (const Bytes& f : frames) EXPECT_EQ(f, whole) << c.name;
    }
}

TEST(PppPeer, DialoguesLeadToLcp) {
    using D = sim::PppPeer::Dialogue;
    struct Step {
        std::string radio;     // the radio's bytes
        std::string expected;  // the peer's answer ("LCP": its first Configure-Request)
    };
    struct Case {
        const char* name;
        D dialogue;
        std::vector<Step> steps;
    } cases[] = {
        {"modem", D::kModem, {{"", "ATZ\r"}, {"OK\r", "ATDT1\r"}, {"CONNECT 4800\r", "LCP"}}},
        {"modem, line feeds and noise",
         D::kModem,
         {{"", "ATZ\r"}, {"\r\nATZ\r\nOK\r\n", "ATDT1\r"}, {"RING\r", ""}, {"\nCONNECT 4800\n", "LCP"}}},
        {"modem, no answer to the dial", D::kModem, {{"", "ATZ\r"}, {"OK\r", "ATDT1\r"}, {"NO CARRIER\r", ""}}},
        {"client", D::kClient, {{"", "CLIENT"}, {"CLIENTSERV", ""}, {"ER", "LCP"}}},
        {"client, noise first", D::kClient, {{"", "CLIENT"}, {"OK\rXCLIENTSERVER", "LCP"}}},
    };
    for (const Case& c : cases) {
        Rig r(c.dialogue);
        for (const Step& s : c.steps) {
            const Bytes out = r.Raw(Text(s.radio));
            EXPECT_EQ(out, s.expected == "LCP" ? kGoldenLcp : Text(s.expected)) << c.name << " at " << s.radio;
        }
        // Without the awaited answer the dialogue starts over after 2 s.
        if (r.peer.phase() == sim::PppPeer::Phase::kDialogue) {
            r.now += 1999999;
            EXPECT_TRUE(r.peer.Poll(r.now).empty()) << c.name;
            r.now += 1;
            EXPECT_EQ(r.peer.Poll(r.now), Text(c.dialogue == D::kModem ? "ATZ\r" : "CLIENT")) << c.name;
        }
    }
    // PPP bytes right behind the CONNECT line are the link's.
    Rig r(D::kModem);
    r.Raw({});
    r.Raw(Text("OK\r"));
    Bytes connect = Text("CONNECT 4800\r");
    const Bytes cr = Wire(kLcp, Ctl(1, 7, {5, 6, 0xA1, 0xB2, 0xC3, 0xD4}));
    connect.insert(connect.end(), cr.begin(), cr.end());
    const std::vector<Pkt> out = r.Give(connect);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].data, Ctl(2, 7, {5, 6, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(PppPeer, NegotiatesWithTheRadioAndCarriesIp) {
    Rig r;
    OpenLcp(r, kRadioLcpOptions);
    OpenIpcp(r);
    EXPECT_TRUE(r.Logged("IPCP up local=192.0.2.2 remote=192.0.2.1"));
    EXPECT_EQ(r.peer.local_address(), kComputer);
    EXPECT_EQ(r.peer.remote_address(), kRadio);

    // 1500-byte packets each way, whole; the radio asked for map 0, so
    // control bytes go unescaped from now on (LCP excepted).
    Bytes up(1500), down(1500);
    for (size_t i = 0; i < up.size(); ++i) {
        up[i] = static_cast<uint8_t>(i * 7);
        down[i] = static_cast<uint8_t>(i * 11 + 3);
    }
    EXPECT_TRUE(r.Give(kIp, down).empty());
    const auto got = r.peer.TakeIp();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], down);
    ASSERT_TRUE(r.peer.SendIp(up));
    std::vector<Pkt> out = r.Advance(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Pkt{kIp, up, false}));
    EXPECT_FALSE(out[0].escaped_controls);
    EXPECT_FALSE(r.peer.SendIp(Bytes(1501, 0x45)));  // over the radio's MRU

    // Echo-Request answered with our magic and the same data.
    out = r.Give(kLcp, Ctl(9, 0x42, {0xA1, 0xB2, 0xC3, 0xD4, 'x', 'y'}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Pkt{kLcp, Ctl(10, 0x42, {0x11, 0x22, 0x33, 0x44, 'x', 'y'}), true}));
    EXPECT_TRUE(out[0].escaped_controls);
    // A protocol the computer lacks is rejected; an unknown LCP code too.
    out = r.Give(0x8057, Ctl(1, 1, {1, 10, 0, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data[0], 8);
    EXPECT_EQ(Bytes(out[0].data.begin() + 4, out[0].data.begin() + 6), (Bytes{0x80, 0x57}));
    out = r.Give(kLcp, Ctl(0x55, 3, {1, 2}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Bytes(out[0].data.begin(), out[0].data.begin() + 1), Bytes{7});
    EXPECT_EQ(Bytes(out[0].data.begin() + 4, out[0].data.end()), Ctl(0x55, 3, {1, 2}));

    // The radio hangs up: Terminate-Ack at once, IP stops, the link ends
    // after one restart period.
    out = r.Give(kLcp, Ctl(5, 0x17, {}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Pkt{kLcp, Ctl(6, 0x17, {}), true}));
    EXPECT_FALSE(r.peer.ip_up());
    EXPECT_FALSE(r.peer.SendIp(up));
    EXPECT_TRUE(r.Give(kIp, down).empty());
    EXPECT_TRUE(r.peer.TakeIp().empty());
    EXPECT_FALSE(r.peer.ended());
    EXPECT_TRUE(r.Advance(3000000).empty());
    EXPECT_TRUE(r.peer.ended());
    EXPECT_TRUE(r.Logged("link ended"));

    // A fresh run dials again from the start.
    r.peer.Restart(r.now);
    out = r.Advance(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data[0], 1);
    EXPECT_EQ(r.peer.lcp_state(), sim::PppPeer::kReqSent);
}

TEST(PppPeer, AnswersTheRadiosOptions) {
    // The radio's Configure-Requests and the peer's answers.
    struct Case {
        const char* name;
        uint16_t protocol;
        Bytes options;
        uint8_t code;  // 2 Ack, 3 Nak, 4 Reject
        Bytes answer;  // empty: the options themselves
    } cases[] = {
        {"all the usual", kLcp, kRadioLcpOptions, 2, {}},
        {"none", kLcp, {}, 2, {}},
        {"authentication by PAP", kLcp, {5, 6, 1, 2, 3, 4, 3, 4, 0xC0, 0x23}, 4, {3, 4, 0xC0, 0x23}},
        {"our own magic", kLcp, {5, 6, 0x11, 0x22, 0x33, 0x44}, 3, {}},
        {"zero magic", kLcp, {5, 6, 0, 0, 0, 0}, 3, {}},
        {"tiny MRU", kLcp, {1, 4, 0, 32}, 3, {1, 4, 0x05, 0xDC}},
        {"reject beats nak", kLcp, {1, 4, 0, 32, 13, 3, 6}, 4, {13, 3, 6}},
        {"wrong length of a known option", kLcp, {2, 4, 0, 0}, 4, {2, 4, 0, 0}},
        {"radio's address", kIpcp, Addr(3, kRadio), 2, {}},
        {"header compression", kIpcp, {3, 6, 192, 0, 2, 1, 2, 6, 0, 0x2D, 0x0F, 1}, 4, {2, 6, 0, 0x2D, 0x0F, 1}},
        {"address wanted from us", kIpcp, Addr(3, 0), 4, Addr(3, 0)},
        {"name server wanted", kIpcp, Addr(129, 0), 4, Addr(129, 0)},
    };
    for (const Case& c : cases) {
        Rig r;
        if (c.protocol == kIpcp) {
            OpenLcp(r, {});
        } else {
            r.Advance(0);
        }
        const std::vector<Pkt> out = r.Give(c.protocol, Ctl(1, 0x30, c.options));
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out[0].protocol, c.protocol) << c.name;
        EXPECT_EQ(out[0].data[0], c.code) << c.name;
        EXPECT_EQ(out[0].data[1], 0x30) << c.name;
        const Bytes answer(out[0].data.begin() + 4, out[0].data.end());
        if (c.code == 3 && c.answer.empty()) {
            // A new magic: non-zero and not ours.
            ASSERT_EQ(answer.size(), 6u) << c.name;
            EXPECT_EQ(answer[0], 5) << c.name;
            EXPECT_NE(Bytes(answer.begin() + 2, answer.end()), (Bytes{0, 0, 0, 0})) << c.name;
            EXPECT_NE(Bytes(answer.begin() + 2, answer.end()), (Bytes{0x11, 0x22, 0x33, 0x44})) << c.name;
        } else {
            EXPECT_EQ(answer, c.answer.empty() ? c.options : c.answer) << c.name;
        }
    }
}

TEST(PppPeer, RadioRefusingOurOptions) {
    // Our magic Nak'd: a new one; then rejected: none sent.
    Rig r;
    r.Advance(0);
    std::vector<Pkt> out = r.Give(kLcp, Ctl(3, 1, {5, 6, 0x11, 0x22, 0x33, 0x44}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data[1], 2);
    const Bytes magic(out[0].data.begin() + 6, out[0].data.end());
    EXPECT_NE(magic, (Bytes{0x11, 0x22, 0x33, 0x44}));
    // A Nak or Ack with the wrong identifier or options is not ours.
    EXPECT_TRUE(r.Give(kLcp, Ctl(2, 1, {5, 6, 0x11, 0x22, 0x33, 0x44})).empty());
    EXPECT_TRUE(r.Give(kLcp, Ctl(2, 2, {5, 6, 0x11, 0x22, 0x33, 0x44})).empty());
    EXPECT_EQ(r.peer.lcp_state(), sim::PppPeer::kReqSent);
    out = r.Give(kLcp, Ctl(4, 2, out[0].data.size() > 4 ? Bytes(out[0].data.begin() + 4, out[0].data.end()) : Bytes{}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, Ctl(1, 3, {}));
}

TEST(PppPeer, ComputerHangsUpAndGivesUp) {
    // Close while open: Terminate-Request, the link ends at the Ack.
    {
        Rig r;
        OpenLcp(r, {});
        OpenIpcp(r);
        r.peer.Close(r.now);
        std::vector<Pkt> out = r.Advance(0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].data[0], 5);
        EXPECT_FALSE(r.peer.ip_up());
        EXPECT_FALSE(r.peer.ended());
        r.Give(kLcp, Ctl(6, out[0].data[1], {}));
        EXPECT_TRUE(r.peer.ended());
    }
    // Close without an answer: one more Terminate-Request after 3 s, ended
    // 3 s later.
    {
        Rig r;
        OpenLcp(r, {});
        r.peer.Close(r.now);
        EXPECT_EQ(r.Advance(0).size(), 1u);
        EXPECT_EQ(r.Advance(3000000).size(), 1u);
        EXPECT_FALSE(r.peer.ended());
        EXPECT_TRUE(r.Advance(3000000).empty());
        EXPECT_TRUE(r.peer.ended());
    }
    // A silent radio: ten Configure-Requests 3 s apart, then the link ends.
    {
        Rig r;
        unsigned requests = 0;
        for (int i = 0; i < 12; ++i) {
            for (const Pkt& p : r.Advance(i == 0 ? 0 : 3000000)) requests += p.data[0] == 1;
        }
        EXPECT_EQ(requests, 10u);
        EXPECT_TRUE(r.peer.ended());
    }
}

}  // namespace

}  // namespace ppp_peer_test
