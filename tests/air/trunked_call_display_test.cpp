// Trunked calls on the panel, in virtual time: the whole firmware boots on
// the site examples (the MPT1327 site's all-call; the Tier III site's
// individual call from 1002 and its talkgroup call, whose voice carries the
// talker alias "Depot-12") while a watch thread above every task reads the
// panel model each tick and keeps every distinct picture it shows. Each
// call shows its state and party while it lasts; what comes back after it
// is the idle picture ("Trunked"), or the alert of the call item an
// individual call leaves in the received-item store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "platform/board/board_devices.h"
#include "system/os_time.h"
#include "tests/air/mpt_ways.h"
#include "tests/sim/screen_text.h"

namespace trunked_call_display_test {

namespace {

// What one picture showed: text -> shown, and when it came up (ms).
struct Picture {
    uint64_t ms = 0;
    bool on = false;  // the display is on
    std::map<std::string, bool> shows;
};

std::vector<std::string> g_texts;
std::vector<Picture> g_pictures;

// Each tick: when the panel changed and then stayed as it is for a whole
// tick (a frame is not read while it is being pushed), what it shows is read
// for the case's texts and kept when that differs from the last kept
// picture.
void Watch(cyg_addrword_t) {
    uint64_t seen = UINT64_MAX;
    uint64_t before = UINT64_MAX;
    for (;;) {
        const uint64_t changes = plat::Board().panel.changes();
        const bool settled = changes == before;
        before = changes;
        if (settled && changes != seen) {
            seen = changes;
            plat::PanelModel::Frame frame;
            const bool on = plat::Board().panel.Picture(&frame);
            // Pushing the same frame again changes nothing that shows.
            static plat::PanelModel::Frame last{};
            static bool last_on = false;
            static bool have_last = false;
            if (have_last && on == last_on && frame == last) {
                cyg_thread_delay(1);
                continue;
            }
            have_last = true;
            last = frame;
            last_on = on;
            const screentext::Dots dots = screentext::DotsOf(frame);
            Picture p;
            p.ms = OS_GetTimeMs();
            p.on = on;
            for (const std::string& t : g_texts) p.shows[t] = screentext::Shows(dots, t);
            if (g_pictures.empty() || g_pictures.back().shows != p.shows || g_pictures.back().on != p.on) g_pictures.push_back(p);
        }
        cyg_thread_delay(1);
    }
}
void StartWatch() { mptways::StartWatch(&Watch, "panel watch"); }

// The pictures of one boot of `seconds` on `config` with `air`.
std::vector<Picture> Pictures(const std::string& config, const std::string& air, uint64_t seconds,
                              const std::vector<std::string>& texts) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("trunked-call-display-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    g_texts = texts;
    g_pictures.clear();
    mptways::BootLog log;
    const plat::RunEnd end = mptways::Boot(dir, config, air, seconds, &log, &StartWatch);
    std::filesystem::remove_all(dir);
    EXPECT_NE(end, plat::RunEnd::kResetEntry) << "the radio stopped";
    return g_pictures;
}

// The first picture at or after `from` that shows every text of `all` and
// none of `none`; pictures.size() when there is none.
size_t Find(const std::vector<Picture>& pictures, size_t from, const std::vector<std::string>& all,
            const std::vector<std::string>& none = {}) {
    for (size_t i = from; i < pictures.size(); ++i) {
        bool ok = true;
        for (const std::string& t : all) ok = ok && pictures[i].shows.at(t);
        for (const std::string& t : none) ok = ok && !pictures[i].shows.at(t);
        if (ok) return i;
    }
    return pictures.size();
}

std::string Describe(const std::vector<Picture>& pictures) {
    std::string out;
    for (const Picture& p : pictures) {
        out += std::to_string(p.ms) + (p.on ? " ms [" : " ms (off) [");
        for (const auto& [text, shown] : p.shows) {
            if (shown) out += " " + text;
        }
        out += " ]\n";
    }
    return out;
}

std::string CodeplugText(const std::string& name) {
    return mptways::Slurp(mptways::ExamplesDir() + "../../../tools/codeplug/" + name);
}

// Each boot runs alone in this test program started again; the inner run
// has RADIO_CALL_DISPLAY set.
bool Inner() { return std::getenv("RADIO_CALL_DISPLAY") != nullptr; }

// The all-call (GTC to the traffic channel at 6 s, CLEAR at 8 s): the idle
// picture first, "Call" while the radio listens on the traffic channel, the
// idle picture again after the CLEAR.
TEST(TrunkedCallDisplay, MptAllCallShowsWhileItLasts) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_CALL_DISPLAY=1");
        return;
    }
    const auto pictures = Pictures(mptways::SiteConfig(0), mptways::Slurp(mptways::ExamplesDir() + "mpt-site.air"), 10,
                                   {"Trunked", "Call", "Name 0", "Send message"});
    const size_t idle = Find(pictures, 0, {"Trunked"}, {"Call"});
    const size_t call = Find(pictures, idle, {"Call"}, {"Trunked"});
    const size_t after = Find(pictures, call, {"Trunked"}, {"Call", "Send message"});
    // A group call leaves no call item behind, and no party line without a
    // party shows.
    for (const Picture& p : pictures) {
        EXPECT_FALSE(p.shows.at("Name 0")) << Describe(pictures);
        EXPECT_FALSE(p.shows.at("Send message")) << Describe(pictures);
    }
    EXPECT_LT(idle, pictures.size()) << Describe(pictures);
    EXPECT_LT(call, pictures.size()) << "the all-call never showed:\n" << Describe(pictures);
    EXPECT_LT(after, pictures.size()) << "the idle picture did not come back:\n" << Describe(pictures);
}

// The individual call from 1002 (page at 3.5 s, connected at once, clear
// at 9 s of the run): "Call" over 1002 in place of the idle picture
// ("Trunked") while it lasts, and not before it is connected. The
// talkgroup call of 1002 to group 9 (grant at 11 s, voice from 13 s, clear
// at 17.5 s): "Call" over 1002, then the talker lines with the alias
// "Depot-12" while 1002 talks, and "Call" over 1002 again once the talker
// stops (never a party made of no name and the number 0, "Name 0"). At the
// end of the individual call the protocol reports its caller, whom the
// received-item store keeps as a call item: from then on the main display
// shows that item's alert (the call kind's text, "Send message" in this
// configuration) whenever no call is up.
TEST(TrunkedCallDisplay, TierThreeIndividualAndGroupCallsShowWhileTheyLast) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_CALL_DISPLAY=1");
        return;
    }
    const std::string idle = "Trunked";
    const std::string alert = "Send message";
    const std::string no_party = "Name 0";
    const auto pictures = Pictures(CodeplugText("tier3.cfg"), mptways::Slurp(mptways::ExamplesDir() + "t3-site.air"),
                                   19, {idle, alert, no_party, "Call", "1002", "Depot-12"});
    const size_t before = Find(pictures, 0, {idle}, {"Call", alert});
    const size_t individual = Find(pictures, before, {"Call", "1002"}, {idle, alert});
    const size_t between = Find(pictures, individual, {alert}, {"Call", "1002", "Depot-12"});
    const size_t group = Find(pictures, between, {"Call", "1002"}, {idle, alert});
    const size_t talker = Find(pictures, group, {"Depot-12"}, {idle, alert});
    const size_t stopped = Find(pictures, talker, {"Call", "1002"}, {"Depot-12", alert});
    const size_t end = Find(pictures, stopped, {alert}, {"Call", "1002", "Depot-12"});
    EXPECT_LT(before, pictures.size()) << Describe(pictures);
    EXPECT_LT(individual, pictures.size()) << "the individual call never showed:\n" << Describe(pictures);
    if (individual < pictures.size()) {
        // Shown once the call is connected (the grant at 3.9 s), not while
        // the page waits for its answer.
        EXPECT_GE(pictures[individual].ms - pictures.front().ms, 2000u) << Describe(pictures);
    }
    EXPECT_LT(between, pictures.size()) << "no call item after the individual call:\n" << Describe(pictures);
    EXPECT_LT(group, pictures.size()) << "the group call never showed:\n" << Describe(pictures);
    EXPECT_LT(talker, pictures.size()) << "the group call's talker never showed:\n" << Describe(pictures);
    EXPECT_LT(stopped, pictures.size()) << "the call did not come back when the talker stopped:\n"
                                        << Describe(pictures);
    EXPECT_LT(end, pictures.size()) << "the call item did not come back:\n" << Describe(pictures);
    for (const Picture& p : pictures) {
        EXPECT_FALSE(p.shows.at(no_party)) << "a party line without a party:\n" << Describe(pictures);
    }
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(pictures.back().shows.at(alert)) << Describe(pictures);
}

}  // namespace

}  // namespace trunked_call_display_test
