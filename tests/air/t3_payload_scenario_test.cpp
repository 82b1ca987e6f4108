// A Tier III call on the payload channel with the whole firmware: a boot of
// the radio in virtual time, provisioned from tier3.cfg, beside the
// simulated Tier III site of t3-site.air. The site pages the radio, grants
// the call on channel 2 and carries it there: the radio acquires the
// channel and confirms it (idle bursts), receives 1002's voice with its
// talker and alias, talks (its LC header on the air), releases into the
// hang time, and the site's P_CLEAR ends the call: no leave request, loss
// reason 5, service event 14, back on the control channel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "plat/kernel.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tests/air/mpt_ways.h"
#include "trunked_app/trkapp_posts.h"

namespace t3_payload_scenario_test {

namespace {

mptways::BootLog g_log;

struct Seen {
    bool asked = false, released = false;
    std::vector<std::pair<uint64_t, uint32_t>> fsm;  // (ms, machine state) at each change
    std::vector<uint32_t> serviceEvents;
    uint32_t serviceEventCount = 0;
    std::vector<uint32_t> addressEvents;  // the value of each (the loss reason)
    uint32_t addressEventCount = 0;
    uint32_t talkResult = 99;
};
Seen g_seen;

void Talk(void*) {
    const uint32_t kind = 0;
    g_seen.talkResult = T3_CallTxRequest(&kind);
}
void Release(void*) {
    const uint32_t kind = 1;
    T3_CallTxRequest(&kind);
}

void Watch(cyg_addrword_t) {
    for (;;) {
        Seen& s = g_seen;
        const uint64_t now = OS_GetTimeMs();
        const uint32_t state = T3_GetCallFsmState();
        if (s.fsm.empty() || s.fsm.back().second != state) s.fsm.emplace_back(now, state);
        uint8_t event[TRKAPP_SERVICE_EVENT_SIZE] = {};
        const uint32_t events = TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, event);
        if (events > s.serviceEventCount) {
            s.serviceEventCount = events;
            s.serviceEvents.push_back(be::Get32(event));
        }
        uint8_t address[TRKAPP_ADDRESS_EVENT_SIZE] = {};
        const uint32_t addresses = TRKAPP_PostsOfKindForTest(TRKAPP_POST_ADDRESS_EVENT, address);
        if (addresses > s.addressEventCount) {
            s.addressEventCount = addresses;
            s.addressEvents.push_back(be::Get32(address + 8));
        }
        // Talk half a second into the hang time after 1002's voice; let go
        // after a second of transmission.
        const bool received = std::any_of(s.fsm.begin(), s.fsm.end(),
                                          [](const auto& e) { return e.second == T3_PST_RECEIVING; });
        if (!s.asked && received && state == T3_PST_CHANNEL_HANG && now >= s.fsm.back().first + 500) {
            s.asked = true;
            OS_PostCall(OS_TASK_CP, Talk);
        }
        if (s.asked && !s.released && state == T3_PST_TRANSMITTING && now >= s.fsm.back().first + 1000) {
            s.released = true;
            OS_PostCall(OS_TASK_CP, Release);
        }
        cyg_thread_delay(1);
    }
}
void StartWatch() { mptways::StartWatch(&Watch, "t3 payload watch"); }

bool Inner() { return std::getenv("RADIO_T3_PAYLOAD_SCENARIO") != nullptr; }

std::vector<std::string> Lines(const mptways::BootLog& b) {
    std::vector<std::string> lines;
    for (const std::string& l : b.log)
        if (l.find("t3site") != std::string::npos || l.find("air: radio receives") != std::string::npos)
            lines.push_back(l);
    return lines;
}
int Find(const std::vector<std::string>& lines, const std::string& what, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)].find(what) != std::string::npos) return i;
    return -1;
}
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}
std::string Fsm() {
    std::string s = "machine:";
    for (const auto& [ms, st] : g_seen.fsm) s += " " + std::to_string(ms) + ":" + std::to_string(st);
    s += "\nservice events:";
    for (uint32_t e : g_seen.serviceEvents) s += " " + std::to_string(e);
    s += "\naddress events:";
    for (uint32_t e : g_seen.addressEvents) s += " " + std::to_string(e);
    return s + "\n";
}

TEST(T3PayloadScenario, PagedCallCarriedOnItsChannelThenClearedByTheSite) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_T3_PAYLOAD_SCENARIO=1");
        return;
    }
    std::istringstream in(mptways::Slurp(mptways::ExamplesDir() + "t3-site.air"));
    std::string air;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("t3site ", 0) == 0 || line.rfind("  on ", 0) == 0) air += line + "\n";
    }
    air += "  at 3.5 page 0x3E9 from=0x3EA kind=0\n"
           "  at 5.5 voice 2 0x3E9 from=0x3EA alias=Depot-12 superframes=4\n"
           "  at 11 clear 2 0x3E9 from=0x3EA channel=1\n";
    g_seen = Seen{};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("t3-payload-scenario-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    g_log = {};
    const plat::RunEnd end = mptways::Boot(
        dir, mptways::Slurp(mptways::ExamplesDir() + "../../../tools/codeplug/tier3.cfg"), air, 13, &g_log,
        &StartWatch);
    std::filesystem::remove_all(dir);
    EXPECT_NE(end, plat::RunEnd::kResetEntry) << "the radio stopped";
    const std::vector<std::string> lines = Lines(g_log);
    SCOPED_TRACE(Joined(lines) + Fsm());

    const int grant = Find(lines, "sent PV_GRANT lpcn 2 ts 1 target 0x0003E9 source 0x0003EA");
    ASSERT_NE(grant, -1);
    const int tuned = Find(lines, "air: radio receives on 40302500", grant);
    ASSERT_NE(tuned, -1);
    // The radio's transmission on the channel: its LC header (unit call to
    // 1002, from the radio).
    const int header = Find(lines, "payload 2 ts 1 uplink LC header unit voice LC", tuned);
    ASSERT_NE(header, -1);
    EXPECT_NE(lines[static_cast<size_t>(header)].find("target 0x0003EA source 0x0003E9"), std::string::npos);
    EXPECT_EQ(g_seen.talkResult, 0u);
    const int clear = Find(lines, "payload 2 ts 1 sent P_CLEAR", header);
    ASSERT_NE(clear, -1);
    EXPECT_EQ(Find(lines, "uplink P_MAINT", clear), -1) << "no leave request after the clear";
    EXPECT_NE(Find(lines, "air: radio receives on 403012500", clear), -1) << "back on the control channel";

    // The machine: on the channel (4), receiving (6), transmitting (10),
    // hang (5), releasing (12; released passes within one watch tick) and
    // idle again.
    std::vector<uint32_t> states;
    for (const auto& [ms, st] : g_seen.fsm) states.push_back(st);
    auto seen = [&](uint32_t st) { return std::find(states.begin(), states.end(), st) != states.end(); };
    EXPECT_TRUE(seen(T3_PST_CHANNEL_IDLE));
    EXPECT_TRUE(seen(T3_PST_RECEIVING));
    EXPECT_TRUE(seen(T3_PST_TRANSMITTING));
    EXPECT_TRUE(seen(T3_PST_CHANNEL_HANG));
    EXPECT_TRUE(seen(T3_PST_RELEASING));
    EXPECT_EQ(states.back(), T3_PST_IDLE);
    // The loss reason 5 reported, service event 14 at the end.
    ASSERT_FALSE(g_seen.addressEvents.empty());
    EXPECT_EQ(g_seen.addressEvents.back(), 5u);
    ASSERT_FALSE(g_seen.serviceEvents.empty());
    EXPECT_EQ(g_seen.serviceEvents.back(), 14u);
}

}  // namespace

}  // namespace t3_payload_scenario_test
