// The conventional DMR services of the whole radio on the simulated air: the
// services' session started on a channel record as the transceiver
// controller starts it, against a scripted radio (sim::DmrPeer) in direct
// mode and through a repeater (sim::DmrRepeater). The peer's call alert,
// check and status are acknowledged on the air and reported to the "PERS
// task"; a digit string nobody refuses is reported delivered after the
// answer time; short data and IP datagrams go both ways; a repeater is woken
// before the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "radio_hw/dsp_support.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/dmr_repeater.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/air/dmr_radio_fixture.h"

namespace {

using dsptest::OnDsp;

constexpr uint32_t kPeerAddress = 2001;
constexpr uint32_t kGroup = 0x000200;

// What the services told the "PERS task" and their hooks.
struct Seen {
    std::vector<std::vector<uint8_t>> pers;  // plain messages, whole
    std::vector<DMR_SvcIndication> indications;
    std::vector<DMR_SvcResult> results;
};
Seen g_seen;

void OnIndication(const DMR_SvcIndication* i) { g_seen.indications.push_back(*i); }
void OnResult(const DMR_SvcResult* r) { g_seen.results.push_back(*r); }

// The messages of a number the "PERS task" got.
std::vector<std::vector<uint8_t>> Pers(uint16_t number) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : g_seen.pers) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// The peer's log without its burst-by-burst lines.
std::string Joined(const std::vector<std::string>& log) {
    std::string s;
    for (const std::string& line : log) {
        if (line.find("heard burst") == std::string::npos && line.find("data block") == std::string::npos) {
            s += line + "\n";
        }
    }
    return s;
}

// The peer's decoded PDUs starting with the text, in order.
std::vector<sim::DmrPeer::Decoded> DecodedStarting(const sim::DmrPeer& p, const std::string& start) {
    std::vector<sim::DmrPeer::Decoded> out;
    for (const auto& d : p.decoded()) {
        if (d.text.rfind(start, 0) == 0) out.push_back(d);
    }
    return out;
}

// A CSBK's ten bytes (the CRC is the peer's) built from the field struct.
template <typename Fields>
std::array<uint8_t, 10> Csbk(uint32_t id, Fields fields) {
    std::array<uint8_t, 10> out{};
    uint8_t* buffer = nullptr;
    EXPECT_EQ(T3_EncodePdu(id, &fields, &buffer), 1u) << "message " << id;
    if (buffer != nullptr) {
        std::copy(buffer, buffer + 10, out.begin());
        OS_Free(buffer);
    }
    return out;
}

// The acknowledged opcode of an acknowledgement CSBK as the peer decoded it
// ("CSBK opcode 0x20 fid 16 data HEX", the data from byte 2: bits 19-24).
unsigned AckedOpcode(const std::string& text) {
    const size_t at = text.find("data ");
    if (at == std::string::npos) return 0x100;
    return static_cast<unsigned>(std::stoul(text.substr(at + 5, 2), nullptr, 16)) & 0x3F;
}

sim::DmrPeerAction CsbkAt(uint64_t at_us, const std::array<uint8_t, 10>& bytes, const char* text) {
    sim::DmrPeerAction a;
    a.kind = sim::DmrPeerAction::Kind::kCsbk;
    a.at_us = at_us;
    a.csbk = bytes;
    a.text = text;
    return a;
}

// The peer on the radio's channel in direct mode: it hears the radio's
// transmit frequency and sends on its receive frequency.
sim::DmrPeerConfig Peer(const dmrair::Air& air) {
    sim::DmrPeerConfig c;
    c.id = 7;
    c.address = kPeerAddress;
    c.freq_hz = air.tx_hz();
    c.tx_hz = air.rx_hz();
    c.colour_code = dmrair::kColourCode;
    c.timeslot = 1;
    return c;
}

// The radio booted on the air with the services' hooks installed (as the
// "PERS task" module's client record installs them) and the "PERS task"'s
// messages collected.
#define BOOT_RADIO(air)                                                                        \
    plat::Fpga().Reset();                                                                      \
    ASSERT_TRUE(dmrair::StartRadio());                                                         \
    g_seen = {};                                                                               \
    dmrair::g_plain_observer = [](uint32_t task, const OS_Message* m) {                        \
        if (task != OS_TASK_PERS) return;                                                      \
        const auto* b = reinterpret_cast<const uint8_t*>(m);                                   \
        g_seen.pers.emplace_back(b, b + m->length);                                            \
    };                                                                                         \
    dmrair::Air air;                                                                           \
    ASSERT_NE(air.rx_hz(), air.tx_hz())

void InstallHooks() {
    DMR_SvcClientRecord record{};
    record.word[3] = OS_FnToU32(OnIndication);
    record.word[4] = OS_FnToU32(OnResult);
    DMR_SvcPostClientRecord(&record);
    while (dmrair::RunTasks() != 0) {
    }
}

// The error reports so far ("code (aux1, aux2)" each), but for the radio
// mode record's report of a caller that is not the "CP task": the fixture
// runs the "CP task"'s work on the board's thread, which is no task.
std::string Faults() {
    std::string out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const auto* e = SYSERR_RecentAt(i);
        if (e->code == CP_ERR_RADIO_MODE_FOREIGN) continue;
        out += std::to_string(e->code) + " (" + std::to_string(e->aux1) + ", " + std::to_string(e->aux2) + ") ";
    }
    return out;
}

// Ends the test's session and the observer (the air and the channel record
// go with their scopes).
void Finish() {
    EXPECT_TRUE(dmrair::StopServices()) << "no code 12";
    dmrair::g_plain_observer = nullptr;
}

// The services' session comes up on a direct-mode channel (code 11); the
// peer's call alert, check and status to the radio are each acknowledged on
// the air (an acknowledgement CSBK naming the opcode, addressed to the peer),
// indicated, and the call alert and status are reported to the "PERS task"
// as 0x0C37 (event 4, the peer's address and the radio's).
TEST(DmrServicesAir, PeersCallAlertCheckAndStatusAreAcknowledgedAndReported) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            InstallHooks();

            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            const uint64_t t0 = air.clock.Now();
            T3_CallAlertFields alert{};
            alert.target = dmrair::kOwnAddress;
            alert.source = kPeerAddress;
            pc.actions.push_back(CsbkAt(t0 + 200000, Csbk(T3_MSG_CALL_ALERT, alert), "call alert"));
            T3_CheckFields check{};
            check.code = 1;
            check.firstAddress = kPeerAddress;
            check.secondAddress = dmrair::kOwnAddress;
            pc.actions.push_back(CsbkAt(t0 + 1200000, Csbk(T3_MSG_CHECK, check), "check"));
            T3_GroupStatusFields status{};
            status.code = 3;
            status.target = kGroup;
            status.source = kPeerAddress;
            pc.actions.push_back(CsbkAt(t0 + 2200000, Csbk(T3_MSG_GROUP_STATUS, status), "status"));
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });

            dmrair::RunFor(3500);
            const auto acks = DecodedStarting(peer, "CSBK opcode 0x20");
            ASSERT_EQ(acks.size(), 3u) << Joined(log);
            // Acknowledged opcode in bits 19-24, target the peer.
            const uint8_t opcodes[] = {DMR_OPCODE_CALL_ALERT, DMR_OPCODE_CHECK, DMR_OPCODE_STATUS};
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(AckedOpcode(acks[i].text), opcodes[i]) << acks[i].text;
            EXPECT_TRUE(DecodedStarting(peer, "CSBK opcode 0x26").empty()) << "a NACK went out\n" << Joined(log);
            // Each answer after its request.
            EXPECT_GT(acks[0].time_us, t0 + 200000);
            EXPECT_GT(acks[1].time_us, t0 + 1200000);
            EXPECT_GT(acks[2].time_us, t0 + 2200000);
            EXPECT_LT(acks[2].time_us, t0 + 3200000);

            ASSERT_EQ(g_seen.indications.size(), 3u);
            EXPECT_EQ(g_seen.indications[0].kind, 5u);
            EXPECT_EQ(g_seen.indications[0].first, kPeerAddress);
            EXPECT_EQ(g_seen.indications[1].kind, 4u);
            EXPECT_EQ(g_seen.indications[2].first, kPeerAddress);
            EXPECT_EQ(g_seen.indications[2].second, kGroup);

            const auto reports = Pers(DMR_MSG_SIGNAL_INDICATION);
            ASSERT_EQ(reports.size(), 2u);
            for (const auto& m : reports) {
                ASSERT_EQ(m.size(), DMR_SIGNAL_INDICATION_BYTES);
                EXPECT_EQ(be::Get32(&m[16]), 4u);
                EXPECT_EQ(be::Get32(&m[60]), kPeerAddress);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[30]), m[57]), "2001");
            }
            EXPECT_EQ(be::Get32(&reports[0][68]), DMR_EVENT_ALERT);
            EXPECT_EQ(be::Get32(&reports[0][64]), dmrair::kOwnAddress);
            EXPECT_EQ(be::Get32(&reports[1][68]), DMR_EVENT_STATUS);
            EXPECT_EQ(be::Get32(&reports[1][64]), kGroup);
            EXPECT_EQ(Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

}  // namespace
