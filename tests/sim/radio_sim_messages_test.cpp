// Reading a received text on the conventional radio, as a user does: the
// text arrives, the idle screen shows the received message store's alert
// line ("Message") with "View" on the left soft key (head key 12), which
// opens the call-alert menu; its first item, "Details" (the right soft key,
// head key 13), opens the text's screen: the sender over the text. The
// sender is the contact's name where the configuration's contacts have the
// sending number on the channel's personality.
//   - FFSK: tools/codeplug/messaging.cfg with sim/air/examples/ffsk-text.air,
//     "Hello from 42" from the radio "00000042" ("Dispatch") at 5 s, its
//     identity prefix in front of the frame;
//   - DMR: sim/air/examples/dmr-direct.cfg with sim/air/examples/dmr-text.air,
//     "Hello from 2001" from unit 2001 ("Patrol") at 6 s, a UDP/IPv4
//     datagram to the text port;
//   - Tier III: tools/codeplug/tier3.cfg with sim/air/examples/t3-text.air,
//     "Hello" from unit 1002 at 4 s, a UDT of format 4 (the trunked main
//     display's left soft key has no label; it opens the menu all the same;
//     no contact names 1002, so its number stands for it).
// Keys at fixed virtual times (--key-script with --fast): the same run on
// every machine.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/screen_text.h"

namespace radio_sim_messages_test {

namespace {

const std::string kRoot = std::string(CODEPLUG_SOURCE_DIR) + "/../../";

struct Text {
    const char* name;
    std::string codeplug, air;
    const char* sender;      // the contact's name (nullptr: not looked at)
    const char* text;
    const char* left_label;  // on the alert's picture (nullptr: none)
};

const Text kTexts[] = {
    {"ffsk", kRoot + "tools/codeplug/messaging.cfg", kRoot + "sim/air/examples/ffsk-text.air", "Dispatch",
     "Hello from 42", "View"},
    {"dmr", kRoot + "sim/air/examples/dmr-direct.cfg", kRoot + "sim/air/examples/dmr-text.air", "Patrol",
     "Hello from 2001", "View"},
    {"tier3", kRoot + "tools/codeplug/tier3.cfg", kRoot + "sim/air/examples/t3-text.air", "1002", "Hello", nullptr},
};

screentext::KeyedRun RunText(const Text& t, const std::string& keys, double seconds) {
    const std::string args = "--codeplug " + t.codeplug + " --air " + t.air;
    const screentext::KeyedRun run = screentext::RunKeyed("radio-sim-messages-" + std::string(t.name), args, keys, seconds);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    return run;
}

// The alert line and the key that leads to it.
TEST(RadioSimMessages, TheIdleScreenOffersTheReceivedText) {
    for (const Text& t : kTexts) {
        SCOPED_TRACE(t.name);
        const screentext::KeyedRun run = RunText(t, "", 8.8);
        ASSERT_FALSE(run.dots.empty()) << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "Message")) << run.log;
        if (t.left_label != nullptr) {
            EXPECT_TRUE(screentext::Shows(run.dots, t.left_label)) << run.log;
        }
        EXPECT_FALSE(screentext::Shows(run.dots, "Clear")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
    }
}

// "View", then "Details": the sender's name over the text.
TEST(RadioSimMessages, DetailsShowTheSendersNameOverTheText) {
    for (const Text& t : kTexts) {
        SCOPED_TRACE(t.name);
        const screentext::KeyedRun run = RunText(t, "9000 12\n9500 13\n", 10.5);
        ASSERT_FALSE(run.dots.empty()) << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, t.text)) << run.log;
        if (t.sender != nullptr) {
            EXPECT_TRUE(screentext::Shows(run.dots, t.sender)) << run.log;
        }
        EXPECT_TRUE(screentext::Shows(run.dots, "Back")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "Message")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("fatal"), std::string::npos) << run.log;
    }
}

}  // namespace

}  // namespace radio_sim_messages_test
