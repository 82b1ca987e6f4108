// The dial-up computer on the host side of the UART model (port index 1,
// 115200 bit/s) in virtual time, against a radio played by hand on the
// port's driver: the modem dialogue, LCP and IPCP come up and a 1500-byte
// packet crosses each way whole; the radio's Terminate-Request ends the
// link.
#include "sim/ppp_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "system/os_time.h"
#include "tests/drivers/driver_support.h"

namespace ppp_peer_uart_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned kHw = 0;  // hardware channel of UART port index 1

uint16_t Fcs16(const Bytes& b) {
    uint16_t fcs = 0xFFFF;
    for (uint8_t x : b) {
        fcs ^= x;
        for (int i = 0; i < 8; ++i) fcs = (fcs & 1) ? static_cast<uint16_t>((fcs >> 1) ^ 0x8408) : fcs >> 1;
    }
    return fcs;  // 0xF0B8 over a frame with its check
}

// The radio's end: answers AT lines, then plays a passive PPP end that asks
// map 0 (so the computer's IP frames go with control bytes unescaped),
// offers 192.0.2.2 and keeps 192.0.2.1.
struct Radio {
    bool ppp = false;
    std::string line;
    Bytes frame;
    bool esc = false;
    Bytes out;
    std::vector<Bytes> ip;  // IP packets taken
    unsigned lcp_acks = 0, ipcp_acks = 0;

    void Send(uint16_t protocol, const Bytes& info) {
        Bytes body = {0xFF, 0x03, static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol)};
        body.insert(body.end(), info.begin(), info.end());
        const uint16_t fcs = static_cast<uint16_t>(~Fcs16(body));
        body.push_back(static_cast<uint8_t>(fcs));
        body.push_back(static_cast<uint8_t>(fcs >> 8));
        out.push_back(0x7E);
        for (uint8_t x : body) {
            if (x == 0x7E || x == 0x7D || x < 0x20) {
                out.push_back(0x7D);
                out.push_back(x ^ 0x20);
            } else {
                out.push_back(x);
            }
        }
        out.push_back(0x7E);
    }
    void Ctl(uint16_t protocol, uint8_t code, uint8_t id, const Bytes& data) {
        Bytes p = {code, id, static_cast<uint8_t>((data.size() + 4) >> 8), static_cast<uint8_t>(data.size() + 4)};
        p.insert(p.end(), data.begin(), data.end());
        Send(protocol, p);
    }
    void Take(uint8_t x) {
        if (!ppp) {
            if (x != '\r') {
                line += static_cast<char>(x);
                return;
            }
            const bool dial = line.rfind("AT", 0) == 0 && line.find('D') != std::string::npos;
            const std::string answer = dial ? "CONNECT 4800\r" : "OK\r";
            out.insert(out.end(), answer.begin(), answer.end());
            ppp = dial;
            line.clear();
            return;
        }
        if (x == 0x7E) {
            if (frame.size() >= 6) {
                EXPECT_EQ(Fcs16(frame), 0xF0B8);
                Frame(Bytes(frame.begin() + 2, frame.end() - 2));
            }
            frame.clear();
        } else if (x == 0x7D) {
            esc = true;
        } else {
            frame.push_back(esc ? x ^ 0x20 : x);
            esc = false;
        }
    }
    void Frame(const Bytes& f) {
        const uint16_t protocol = static_cast<uint16_t>(f[0] << 8 | f[1]);
        const Bytes p(f.begin() + 2, f.end());
        const Bytes opts(p.begin() + 4, p.end());
        if (protocol == 0x0021) {
            ip.push_back(p);
        } else if (protocol == 0xC021 && p[0] == 1) {
            Ctl(0xC021, 1, 1, {2, 6, 0, 0, 0, 0, 5, 6, 0xA1, 0xB2, 0xC3, 0xD4});
            Ctl(0xC021, 2, p[1], opts);
        } else if (protocol == 0xC021 && p[0] == 2) {
            ++lcp_acks;
        } else if (protocol == 0x8021 && p[0] == 1) {
            if (opts == Bytes{3, 6, 0, 0, 0, 0}) {
                Ctl(0x8021, 1, 1, {3, 6, 192, 0, 2, 1});
                Ctl(0x8021, 3, p[1], {3, 6, 192, 0, 2, 2});
            } else {
                Ctl(0x8021, 2, p[1], opts);
            }
        } else if (protocol == 0x8021 && p[0] == 2) {
            ++ipcp_acks;
        }
    }
};

struct Rig {
    sim::PppPeer peer;
    Radio radio;
    PORT_Port* port = nullptr;
    Bytes line;  // the computer's bytes not yet on the UART's line
    std::vector<std::string> log;
};
Rig* g_rig;

// Virtual time in steps of 10 ms: the computer's bytes onto the line, the
// radio's reads and writes through the port driver.
void Step(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        Rig& r = *g_rig;
        const Bytes due = r.peer.Poll(static_cast<int64_t>(OS_GetTimeMs()) * 1000);
        r.line.insert(r.line.end(), due.begin(), due.end());
        const size_t taken = drvtest::Board().uart.Inject(kHw, r.line.data(), r.line.size());
        r.line.erase(r.line.begin(), r.line.begin() + static_cast<std::ptrdiff_t>(taken));
        uint8_t buf[256];
        while (const uint16_t n = PORT_Read(r.port, buf, sizeof buf)) {
            for (uint16_t i = 0; i < n; ++i) r.radio.Take(buf[i]);
        }
        // The driver takes at most its free ring space per write.
        const size_t room = std::min<size_t>(r.radio.out.size(), PORT_GetTxSpace(r.port));
        if (room != 0) {
            const uint16_t n = PORT_Write(r.port, r.radio.out.data(), static_cast<uint16_t>(room));
            r.radio.out.erase(r.radio.out.begin(), r.radio.out.begin() + n);
        }
    }
}

TEST(PppPeerUart, DialsNegotiatesAndCarriesIpInVirtualTime) {
    const drvtest::Result res = drvtest::OnBoard([] {
        HAL_InitBoardInterrupts();
        UART_InitAll();
        Rig rig;
        g_rig = &rig;
        ASSERT_EQ(PORT_OpenUart(1, &rig.port, 4), 0u);
        PORT_Settings s{};
        PORT_GetSettings(rig.port, &s);
        s.baud_code = PORT_BAUD_115200;
        PORT_SetSettings(rig.port, &s);
        drvtest::Board().uart.SetSink(kHw, [](uint8_t byte) {
            g_rig->peer.OnBytes(static_cast<int64_t>(OS_GetTimeMs()) * 1000, &byte, 1);
        });
        rig.peer.OnLog([](const std::string& l) { g_rig->log.push_back(std::to_string(OS_GetTimeMs()) + " " + l); });

        Step(1000);
        ASSERT_TRUE(rig.peer.ip_up());
        EXPECT_EQ(rig.peer.local_address(), 0xC0000202u);
        EXPECT_EQ(rig.peer.remote_address(), 0xC0000201u);
        EXPECT_EQ(rig.radio.lcp_acks, 1u);
        EXPECT_EQ(rig.radio.ipcp_acks, 1u);

        Bytes up(1500), down(1500);
        for (size_t i = 0; i < up.size(); ++i) {
            up[i] = static_cast<uint8_t>(i * 7);
            down[i] = static_cast<uint8_t>(i * 5 + 1);
        }
        ASSERT_TRUE(rig.peer.SendIp(up));
        rig.radio.Send(0x0021, down);
        Step(500);  // about 3400 bytes on the line at 11520 bytes/s
        ASSERT_EQ(rig.radio.ip.size(), 1u);
        EXPECT_EQ(rig.radio.ip[0], up);
        const auto got = rig.peer.TakeIp();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], down);
        EXPECT_EQ(rig.peer.bad_frames(), 0u);

        rig.radio.Ctl(0xC021, 5, 9, {});
        Step(4000);
        EXPECT_TRUE(rig.peer.ended());
        drvtest::Board().uart.SetSink(kHw, nullptr);
        PORT_Close(&rig.port);
        if (::testing::Test::HasFailure()) {
            for (const std::string& l : rig.log) std::fprintf(stderr, "%s\n", l.c_str());
        }
        g_rig = nullptr;
    });
    EXPECT_FALSE(res.fatal) << "fatal stop " << res.code << " " << res.info;
}

}  // namespace

}  // namespace ppp_peer_uart_test
