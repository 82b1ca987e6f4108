// The user's own Tier III call from the keys (tools/codeplug/tier3.cfg
// beside the site of sim/air/examples/t3-site.air): once the site's own
// scripted calls are over and the radio has registered again, a digit opens
// the dial entry (the opening digit is not part of the number in the entry's
// mode 1), the number is typed and the send key (right soft key, head key
// 13) sends it to the trunked application.
//
// A number the network's numeric dialling plan does not take ("0") is
// refused at once and nothing goes to the air. The entry schedules the
// main display's refresh when it sends the number, and that refresh runs
// before the answer (0x1C3D) is delivered: the main display comes back over
// the entry, closing it, and the answer finds no entry to show a notice on;
// the main display keeps its own picture (here the call report the site's
// earlier calls left, with its "Menu" key). "1002" is then dialled from the
// main display as the first number was. "1002" is unit 1002: the radio asks the site for an individual voice
// call (C_RAND service kind 0, not registration's 14) to 0x0003EA, the site
// answers it by its rules (C_ACKD 0xC1: wait, then PV_GRANT on channel 2),
// the radio follows the grant to channel 2 and, when the channel carries
// nothing more for the call, returns to the control channel. The MMI hears
// the dial's answer (0x1C3D), the call's events (0x1C0F) and its end
// (0x1C14).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/key_radio.h"

namespace radio_sim_t3_calls_test {

namespace {

namespace fs = std::filesystem;

const std::string kSource = std::string(CODEPLUG_SOURCE_DIR) + "/../../";

constexpr const char* kPayload2 = "air: radio receives on 403025001 Hz";
constexpr const char* kControl = "air: radio receives on 403012500 Hz";

constexpr int kEngineTask = 9;
constexpr int kPersTask = 13;
constexpr int kCpTask = 7;

using keyradio::Seen;


// Whether the trace holds message `number` from `from_task` to `to_task`
// at or after `since_us` of virtual time.
bool TracedSince(const std::string& dir, uint64_t since_us, int from_task, int to_task, unsigned number) {
    for (const simtest::Delivered& d : simtest::ReadTrace(dir + "/trace.txt")) {
        if (static_cast<uint64_t>(d.time_us) >= since_us && d.from == from_task && d.to == to_task &&
            d.number == number) {
            return true;
        }
    }
    return false;
}

TEST(RadioSimT3Calls, KeyedNumberIsAskedForGrantedAndFollowed) {
    const std::string dir = (fs::temp_directory_path() / ("radio-sim-t3-calls-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    {
        keyradio::KeyRadio radio(dir, "tier3.cfg", "--air " + kSource + "sim/air/examples/t3-site.air");
        // The script's calls end with the talkgroup call's clear; the radio
        // registers again on the control channel.
        size_t from = 0;
        ASSERT_TRUE(Seen(radio, "sent P_CLEAR lpcn 1 target 0x000009", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, "sent C_ACKD reason 0x62", from)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();

        // Refused by the dialling plan: the answer comes, nothing goes to the
        // air, and its notice shows over the entry, which keeps the number;
        // "Back" deletes it and, with nothing left, closes the entry.
        ASSERT_TRUE(keyradio::DialOnTrunked(radio, "0")) << radio.log();
        const size_t refused = radio.log().size();
        const uint64_t refused_at = radio.Now();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return TracedSince(dir, refused_at, kPersTask, kEngineTask, 0x1C3D); }))
            << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Request failed"}); })) << radio.log();
        ASSERT_TRUE(radio.Until([&] {
            return !radio.DisplayShows({"Request failed"}) && radio.DisplayShows({"0", "Back", "Send"});
        })) << radio.log();
        EXPECT_EQ(radio.log().find("uplink C_RAND kind 0 ", refused), std::string::npos) << radio.log();
        ASSERT_TRUE(radio.Press(12)) << radio.log();
        ASSERT_TRUE(radio.Press(12)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}) && !radio.DisplayShows({"Back"}); }))
            << radio.log();

        // The next number is keyed from the main display again.
        ASSERT_TRUE(keyradio::DialOnTrunked(radio, "1002")) << radio.log();

        const uint64_t sent = radio.Now();
        from = radio.log().size();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(Seen(radio, "uplink C_RAND kind 0 options 0 supplementary 0 target 0x0003EA source 0x0003E9", from))
            << radio.log();
        ASSERT_TRUE(Seen(radio, "sent C_ACKD reason 0xC1 info 0x00 target 0x0003E9 source 0x0003EA", from))
            << radio.log();
        ASSERT_TRUE(Seen(radio, "sent PV_GRANT lpcn 2 ts 1 target 0x0003EA source 0x0003E9", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, kPayload2, from)) << radio.log();
        ASSERT_TRUE(Seen(radio, kControl, from)) << radio.log();
        EXPECT_TRUE(radio.Until([&] { return TracedSince(dir, sent, kPersTask, kEngineTask, 0x1C14); }))
            << radio.log();

        // The dial request went with the keyed text and was taken; the MMI
        // heard the call's events.
        EXPECT_TRUE(TracedSince(dir, sent, kEngineTask, kPersTask, 0x1C3C));
        EXPECT_TRUE(TracedSince(dir, sent, kPersTask, kEngineTask, 0x1C3D));
        EXPECT_TRUE(TracedSince(dir, sent, kPersTask, kEngineTask, 0x1C0F));
        // No second request for the one keyed call.
        const std::string after = radio.log().substr(from);
        EXPECT_EQ(after.find("uplink C_RAND kind 0 "), std::string::npos) << after;

        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
}

// The pressel pressed while the radio still asks for its call (after the
// site's "wait" answer, before the grant) and held across the grant: the
// press comes while the radio is transmitting its request and waits as the
// pending alert slot; when the radio's transmission ends on the granted
// channel the slot is raised, the trunked application names it to the "CP
// task" (0x183B) and asks Tier III to talk, and the radio's voice goes up on
// channel 2 to unit 1002. Before, the press was kept pending for a transmit
// end that never came on Tier III, and the radio left the channel silent.
TEST(RadioSimT3Calls, PresselHeldAcrossTheGrantTalksOnTheGrantedChannel) {
    const std::string dir =
        (fs::temp_directory_path() / ("radio-sim-t3-pressel-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    // The example's site, granting the radio's individual call 3 s after
    // its "wait" answer rather than 0.5 s: time for the press, also on a
    // loaded machine.
    std::ifstream example(kSource + "sim/air/examples/t3-site.air");
    std::stringstream text;
    text << example.rdbuf();
    std::string air = text.str();
    const std::string grant = "on rand 0 grant=PV lpcn=2 delay=500";
    ASSERT_NE(air.find(grant), std::string::npos);
    air.replace(air.find(grant), grant.size(), "on rand 0 grant=PV lpcn=2 delay=3000");
    const std::string air_file = dir + ".air";
    std::ofstream(air_file) << air;
    {
        keyradio::KeyRadio radio(dir, "tier3.cfg", "--air " + air_file);
        size_t from = 0;
        ASSERT_TRUE(Seen(radio, "sent P_CLEAR lpcn 1 target 0x000009", from)) << radio.log();
        ASSERT_TRUE(Seen(radio, "sent C_ACKD reason 0x62", from)) << radio.log();
        ASSERT_TRUE(radio.Until([&] { return radio.DisplayShows({"Menu"}); })) << radio.log();
        ASSERT_TRUE(keyradio::DialOnTrunked(radio, "1002")) << radio.log();

        from = radio.log().size();
        ASSERT_TRUE(radio.Press(13)) << radio.log();
        ASSERT_TRUE(Seen(radio, "sent C_ACKD reason 0xC1 info 0x00 target 0x0003E9 source 0x0003EA", from))
            << radio.log();
        const uint64_t pressed = radio.Now();
        ASSERT_TRUE(radio.Send("+ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 press")) << radio.log();
        const size_t press = radio.log().rfind("key 23 press");
        // The press came before the grant.
        EXPECT_GT(radio.log().find("sent PV_GRANT lpcn 2 ts 1 target 0x0003EA", from), press) << radio.log();
        size_t on = press;
        ASSERT_TRUE(Seen(radio, kPayload2, on)) << radio.log();
        ASSERT_TRUE(Seen(radio, "payload 2 ts 1 uplink LC header unit voice LC fid 0x00 options 0x00 target 0x0003EA "
                                "source 0x0003E9",
                         on))
            << radio.log();
        // The trace line may come a moment after the log line: wait for it.
        EXPECT_TRUE(radio.Until([&] { return TracedSince(dir, pressed, kPersTask, kCpTask, 0x183B); }))
            << radio.log();
        ASSERT_TRUE(radio.Send("-ptt"));
        ASSERT_TRUE(radio.WaitFor("key 23 release")) << radio.log();
        EXPECT_EQ(radio.log().find("error report"), std::string::npos) << radio.log();
        EXPECT_EQ(radio.log().find("fatal"), std::string::npos) << radio.log();
    }
    fs::remove_all(dir);
    fs::remove(air_file);
}

}  // namespace

}  // namespace radio_sim_t3_calls_test
