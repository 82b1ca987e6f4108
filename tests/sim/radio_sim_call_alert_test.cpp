// The call-alert menu a user meets on a trunked radio after calls the
// radio did not take part in to the end: the Tier III site's calls
// (tier3.cfg with t3-site.air, over by about 18 s) leave a call report that
// the main display shows as its call alert; the left soft key (head key 12)
// opens the call-alert menu over it. (An MPT1327 call to the radio leaves
// none: the radio answers it as it shows it, and an answered call that is
// never put through ends without a report of a missed call.)
//
// The menu of a call report offers what the radio can do with it: delete
// it (details, call back and the alert's action belong to messages and
// status alerts). Its title and items are the configuration's words, not
// placeholders with error reports, and "Delete" removes the alert. Keys at fixed virtual times
// (--key-script with --fast): the same run on every machine.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/screen_text.h"

namespace radio_sim_call_alert_test {

namespace {

const std::string kExamples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
const std::string kCodeplugs = std::string(CODEPLUG_SOURCE_DIR) + "/";

struct Site {
    const char* name;
    std::string codeplug, air;
    const char* open_keys;  // key script lines that open the menu
    int seconds_open;       // a run end with the menu open
};

const Site kSites[] = {
    {"tier3", kCodeplugs + "tier3.cfg", kExamples + "t3-site.air", "19500 12\n", 20},
};

// A run of the site with the key lines, ended at `seconds`.
screentext::KeyedRun RunSite(const Site& site, const std::string& keys, int seconds) {
    const screentext::KeyedRun run = screentext::RunKeyed("radio-sim-call-alert-" + std::string(site.name),
                                                          "--codeplug " + site.codeplug + " --air " + site.air, keys,
                                                          seconds);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    return run;
}

TEST(RadioSimCallAlert, LeftSoftKeyOpensTheMenuInTheConfigurationsWords) {
    for (const Site& site : kSites) {
        SCOPED_TRACE(site.name);
        // Down once more: a menu of one item keeps it highlighted.
        const auto run = RunSite(site, std::string(site.open_keys) + std::to_string(site.seconds_open * 1000 - 300) +
                                          " 15\n", site.seconds_open);
        ASSERT_FALSE(run.dots.empty()) << run.log;
        const screentext::Dots& dots = run.dots;
        EXPECT_TRUE(screentext::Shows(dots, "Call alert")) << run.log;
        EXPECT_TRUE(screentext::Shows(dots, "Delete")) << run.log;
        EXPECT_TRUE(screentext::Shows(dots, "Back")) << run.log;
        EXPECT_FALSE(screentext::Shows(dots, "Err2")) << run.log;
        EXPECT_FALSE(screentext::Shows(dots, "Err3")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("fatal"), std::string::npos) << run.log;
    }
}

// "Delete" (the right soft key, head key 13, on the menu's only item): the
// store drops the call report, and the main display goes back to its idle
// picture without the alert line.
TEST(RadioSimCallAlert, DeleteRemovesTheAlert) {
    for (const Site& site : kSites) {
        SCOPED_TRACE(site.name);
        const auto run = RunSite(site, std::string(site.open_keys) + std::to_string(site.seconds_open * 1000 - 300) +
                                              " 13\n", site.seconds_open + 1);
        ASSERT_FALSE(run.dots.empty()) << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "Trunked")) << run.log;
        EXPECT_TRUE(screentext::Shows(run.dots, "Menu")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "Send message")) << run.log;
        EXPECT_FALSE(screentext::Shows(run.dots, "Call alert")) << run.log;
        EXPECT_EQ(run.log.find("error report"), std::string::npos) << run.log;
    }
}

}  // namespace

}  // namespace radio_sim_call_alert_test
