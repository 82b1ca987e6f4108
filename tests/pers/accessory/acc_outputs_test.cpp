// Accessory output functions: the apply rules (level and toggle, forced),
// local and remote pins, the configuration table at start, the event map,
// output 53's hold time and the paired-line output.
#include "pers/accessory/acc_outputs.h"

#include <gtest/gtest.h>

#include "pers/datalink/mdlink_frames.h"
#include "pers/pers_requests.h"
#include "tests/pers/accessory/acc_support.h"

namespace acc_outputs_test {

namespace {

using acctest::AccFixture;
using acctest::Bytes;
using acctest::Driven;
using acctest::kWired;
using acctest::Ms;
using acctest::Numbers;
using acctest::Sent;

constexpr uint32_t kRemotePin = 37;  // no local line
constexpr uint32_t kLocalPin = 23;   // line 5, bidirectional in the wired table

// Writes the function's record directly instead of going through a row of the configuration table,
// so nothing here assigns an I/O line. A function that has no pin ignores requests, which is why a
// test has to bind one before it can expect a state change.
void Bind(uint32_t function, uint32_t pin, uint32_t mode = PERS_OUT_MODE_LEVEL, uint32_t mirror = 0) {
    PERS_OutFunction* f = PERS_OutFunctionForTest(function);
    f->pin = pin;
    f->mode = mode;
    f->mirror_pin = mirror;
}

// Reads the recorded state of the function, not the level of a line. The two can differ, for
// example when the pin's line could not be assigned.
uint32_t State(uint32_t function) { return PERS_OutFunctionForTest(function)->state; }

// Decoded form of one PERS_MSG_OUT_NAME message. The defaulted equality lets a test compare a
// whole list of reports at once, so a missing, extra or reordered report fails as well as a wrong
// field.
struct NameReport {
    uint32_t function;
    uint8_t kind, active, forced, toggled, origin;
    std::string name;
    bool operator==(const NameReport&) const = default;
};
// Printed by gtest when a comparison fails. The one-byte fields are cast to int because a uint8_t
// would be streamed as a character.
std::ostream& operator<<(std::ostream& o, const NameReport& r) {
    return o << "{" << r.function << " kind " << int(r.kind) << " active " << int(r.active) << " forced "
             << int(r.forced) << " toggled " << int(r.toggled) << " origin " << int(r.origin) << " '" << r.name
             << "'}";
}
// Picks the named reports out of the drained messages, keeping their order. The function is a
// big-endian word at 12, the five flag bytes follow at 16 to 20, and the text starts at 21. The
// text's length is taken from byte 36, not from a terminator, so "Siren" needs a 5 there.
std::vector<NameReport> Names(const std::vector<Bytes>& all) {
    std::vector<NameReport> out;
    for (const Bytes& m : perstest::Numbered(all, PERS_MSG_OUT_NAME)) {
        EXPECT_EQ(m.size(), 40u);
        EXPECT_EQ(m[8], 6);
        EXPECT_EQ(m[9], 1);
        out.push_back({be::Get32(m.data() + 12), m[16], m[17], m[18], m[19], m[20],
                       std::string(reinterpret_cast<const char*>(m.data() + 21), m[36])});
    }
    return out;
}

// {pin, state} of the 0x1C9D reports.
std::vector<std::pair<uint32_t, uint8_t>> RemoteStates(const std::vector<Bytes>& all) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (const Bytes& m : perstest::Numbered(all, PERS_MSG_OUT_REMOTE_STATE)) {
        EXPECT_EQ(m.size(), 20u);
        out.emplace_back(be::Get32(m.data() + 12), m[16]);
    }
    return out;
}

// Each test hands Run a configuration overlay, a line table and a body. The overlay lines set
// fields of table 0x0137: 0x00 is the pin, 0x02 the direction (1 input, 2 output), 0x05 the
// function, 0x07 the mirror pin and 0x09 the hold time in ms.
class Outputs : public AccFixture {};

// In level mode the state follows `on`, forced or not. In toggle mode a forced on inverts the
// state and a forced off does nothing, while an unforced request still sets the level. The
// report's toggled byte is 1 only for the forced level case. Example: toggle, initial 1, on 1,
// forced 1 gives state 0 and the report {13, kind 1, active 0, forced 1, toggled 0, origin 4}.
TEST_F(Outputs, ApplyRules) {
    const struct {
        const char* name;
        uint32_t mode, initial, on, forced;
        uint32_t state;
        bool reported;  // a change: named report
        uint8_t toggled;
    } cases[] = {
        {"level, not forced, on", PERS_OUT_MODE_LEVEL, 0, 1, 0, 1, true, 0},
        {"level, not forced, off again", PERS_OUT_MODE_LEVEL, 0, 0, 0, 0, false, 0},
        {"level, forced on", PERS_OUT_MODE_LEVEL, 0, 1, 1, 1, true, 1},
        {"toggle, forced on flips on", PERS_OUT_MODE_TOGGLE, 0, 1, 1, 1, true, 0},
        {"toggle, forced on flips off", PERS_OUT_MODE_TOGGLE, 1, 1, 1, 0, true, 0},
        {"toggle, forced off leaves on", PERS_OUT_MODE_TOGGLE, 1, 0, 1, 1, false, 0},
        {"toggle, forced off leaves off", PERS_OUT_MODE_TOGGLE, 0, 0, 1, 0, false, 0},
        {"toggle, not forced follows", PERS_OUT_MODE_TOGGLE, 1, 0, 0, 0, true, 0},
    };
    // Each case has a Run of its own, since the change count is expected to be exactly 1 or 0 and
    // must not add up over the cases.
    for (const auto& c : cases) {
        Run("", kWired, [&] {
            Bind(13, kRemotePin, c.mode);
            // The initial state is put straight into the record, because switching it on by a
            // request would itself send a report and count a change.
            PERS_OutFunctionForTest(13)->state = c.initial;
            PERS_OutApply(13, c.on, c.forced, 4);
            EXPECT_EQ(State(13), c.state) << c.name;
            const auto names = Names(Sent());
            if (c.reported) {
                EXPECT_EQ(names, (std::vector<NameReport>{{13, 1, static_cast<uint8_t>(c.state), static_cast<uint8_t>(c.forced),
                                                            c.toggled, 4, ""}}))
                    << c.name;
                // Output changes are counted per pin by the same counter that the input side
                // reads. A request that leaves the state as it was neither reports nor counts.
                EXPECT_EQ(PERS_AccGetChangeCount(kRemotePin), 1u) << c.name;
            } else {
                EXPECT_TRUE(names.empty()) << c.name;
                EXPECT_EQ(PERS_AccGetChangeCount(kRemotePin), 0u) << c.name;
            }
        });
    }
}

// Function 12 is in range but has no pin, so its request is dropped without a state change.
// Function 66 is out of range and is reported as an error. Nothing is drained before the last
// line, so the empty result covers all three calls.
TEST_F(Outputs, UnboundAndOutOfRangeFunctionsDoNothing) {
    Run("", kWired, [] {
        PERS_OutRequest(12, 1);
        EXPECT_EQ(State(12), 0u);
        PERS_OutRequest(66, 1);
        EXPECT_TRUE(perstest::Reported(PERS_ERR_OUT_FUNCTION));
        PERS_OutReportName(66, 1, 0, 0, 0, 0);
        EXPECT_TRUE(Sent().empty());
    });
}

// Only functions 13..16, 48 and 49 have named reports; a name query
// reports the current state as kind 0.
TEST_F(Outputs, NamedReports) {
    Run("", kWired, [] {
        // The numbers lie on both sides of each range edge: 12/13, 16/17, 47/48 and 49/50. All get
        // a pin and a request, so a missing report can only come from the function number.
        for (uint32_t f : {12u, 13u, 16u, 17u, 47u, 48u, 49u, 50u}) Bind(f, kRemotePin);
        std::strcpy(PERS_OutFunctionForTest(48)->name, "Siren");
        for (uint32_t f : {12u, 13u, 16u, 17u, 47u, 48u, 49u, 50u}) PERS_OutRequest(f, 1);
        std::vector<uint32_t> reported;
        for (const NameReport& r : Names(Sent())) reported.push_back(r.function);
        EXPECT_EQ(reported, (std::vector<uint32_t>{13, 16, 48, 49}));
        // The query changes nothing: function 48 is still on from the request above, so it reads
        // active 1, now as kind 0 instead of the kind 1 of a change.
        PERS_OutReportName(48, 1, 0, 1, 1, 0);
        EXPECT_EQ(Names(Sent()), (std::vector<NameReport>{{48, 0, 1, 1, 0, 0, "Siren"}}));
    });
}

// A pin without a local line is served by the external device: its state
// goes out as 0x1C9D only once the set-up (0x1C9A) has been reported.
TEST_F(Outputs, RemotePinReportsAfterSetUp) {
    Run("0x013700 = 37\n0x013702 = 2\n0x013703 = 1\n0x013705 = 20\n", kWired, [] {
        PERS_OutInit();
        // Empties the queue so that the checks below see only what the later calls send.
        Sent();
        ASSERT_EQ(PERS_OutFunctionForTest(20)->pin, kRemotePin);
        // The request is recorded although nothing goes out yet. The state 1 is not lost: it
        // follows directly behind the set-up message below.
        PERS_OutRequest(20, 1);
        EXPECT_TRUE(RemoteStates(Sent()).empty());
        PERS_OutReportRemote();
        const auto setup = Sent();
        ASSERT_EQ(Numbers(setup), (std::vector<uint16_t>{PERS_MSG_OUT_REMOTE_SETUP, PERS_MSG_OUT_REMOTE_STATE}));
        EXPECT_EQ(setup[0].size(), 28u);
        EXPECT_EQ(be::Get32(setup[0].data() + 12), kRemotePin);
        EXPECT_EQ(be::Get32(setup[0].data() + 16), 1u);
        EXPECT_EQ(be::Get32(setup[0].data() + 24), 1u);
        EXPECT_EQ(RemoteStates(setup), (std::vector<std::pair<uint32_t, uint8_t>>{{kRemotePin, 1}}));
        // After the set-up a change is sent at once, without another call of PERS_OutReportRemote.
        PERS_OutRequest(20, 0);
        EXPECT_EQ(RemoteStates(Sent()), (std::vector<std::pair<uint32_t, uint8_t>>{{kRemotePin, 0}}));
    });
}

TEST_F(Outputs, NoRemoteReportWithoutRemotePin) {
    // With no output on a remote pin, not even an empty set-up message is sent.
    Run("", kWired, [] {
        PERS_OutInit();
        PERS_OutReportRemote();
        EXPECT_TRUE(Sent().empty());
    });
}

// A configured local output pin is assigned and driven to 0 at start; its
// mirror pin follows every change.
TEST_F(Outputs, LocalPinAndMirror) {
    Run("0x013700 = 23\n0x013702 = 2\n0x013703 = 1\n0x013705 = 30\n0x013707 = 24\n", kWired, [] {
        // Pin 24 appears in the table only as a mirror and has no row of its own, so the test
        // assigns its line itself.
        ASSERT_EQ(IO_AssignOutputLine(6, 1), IO_LINE_OK);  // the mirror pin's line
        PERS_OutInit();
        EXPECT_FALSE(Driven(5));
        PERS_OutRequest(30, 1);
        EXPECT_TRUE(Driven(5));
        EXPECT_TRUE(Driven(6));
        // 99 is not a valid line, so the check for 5 proves that PERS_OutPinLine wrote the result.
        uint32_t line = 99;
        EXPECT_TRUE(PERS_OutPinLine(30, &line));
        EXPECT_EQ(line, 5u);
        PERS_OutRequest(30, 0);
        EXPECT_FALSE(Driven(5));
        EXPECT_FALSE(Driven(6));
    });
}

// On the board's own lines no pin can be an output (the assignment answers
// 8): the start goes on, nothing is driven, and requests change only the
// record.
TEST_F(Outputs, OutputThatCannotBeAssignedLeavesStartGoingOn) {
    Run("0x013700 = 23\n0x013702 = 2\n0x013705 = 30\n", nullptr, [] {
        PERS_OutInit();
        PERS_OutRequest(30, 1);
        EXPECT_EQ(State(30), 1u);
        EXPECT_EQ(IO_GetOutputState(5), 0u);
    });
}

// An input row is passed over silently, since it is valid but not an output, whereas a pin out of
// range is also reported. Both leave function 30 without a pin.
TEST_F(Outputs, ConfigurationRowsSkipped) {
    const struct {
        const char* overlay;
        bool bound;
        bool reported;
    } cases[] = {
        {"0x013700 = 23\n0x013702 = 1\n0x013705 = 30\n", false, false},  // an input
        {"0x013700 = 17\n0x013702 = 2\n0x013705 = 30\n", false, true},   // pin out of range
        {"0x013700 = 23\n0x013702 = 2\n0x013705 = 30\n", true, false},
    };
    for (const auto& c : cases) {
        Run(c.overlay, kWired, [&] {
            PERS_OutInit();
            // Pin 0 in the record means that the function is not bound.
            EXPECT_EQ(PERS_OutFunctionForTest(30)->pin != 0, c.bound) << c.overlay;
            EXPECT_EQ(perstest::Reported(PERS_ERR_OUT_CONFIG_PIN), c.reported) << c.overlay;
        });
    }
}

// The modem data link's indications arrive as call-messages of the "PERS
// task" (the location module's levels come as 0x1C9C requests).
TEST_F(Outputs, RequestsFromOtherModules) {
    Run("", kWired, [] {
        PERS_OutInit();
        Bind(44, kRemotePin);
        const MDLINK_IndicationRecord indication{44, 1};
        // Posting only queues the call, so the state is still 0 on the next line. Sent() works
        // through the queue, and only then does function 44 go on.
        PERS_OutRequestPosted(&indication);
        EXPECT_EQ(State(44), 0u);
        Sent();
        EXPECT_EQ(State(44), 1u);
    });
}

// ---- event map

Bytes Event(uint16_t number) {
    Bytes m(12);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 12;
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    return m;
}
Bytes Req(uint16_t number, const Bytes& body) { return perstest::Request(number, 8, 0, body); }

// Checks which message switches which function, and in which sense. Some values are inverted: in
// 0x1C5C a 0 switches on and a 1 off, while in 0x1C72 a 1 switches on.
TEST_F(Outputs, EventMap) {
    struct Case {
        const char* name;
        Bytes msg;
        uint32_t function;
        uint32_t state;  // of the function afterwards (from off, or from on when `from_on`)
        // An expected 0 means "switched off" when starting from on, and "not switched on" when
        // starting from off.
        bool from_on;
    };
    // The rows that stay at 0 from off show the conditions: 0x1C0B acts for a first field of 2 or
    // 3 but not 7, 0x1C5C kind 10 is held back by a first byte of 3, and 0x1C86 needs value 0 as
    // well as a third field of 2. 0x2C37 has two rows because it switches off both function 1 and
    // function 10. A 0x1C0B without its body changes nothing.
    const Case cases[] = {
        {"0x1C0B field 1 = 2, on", Req(0x1C0B, perstest::Words({2, 0, 1})), 3, 1, false},
        {"0x1C0B field 1 = 3, off", Req(0x1C0B, perstest::Words({3, 0, 2})), 3, 0, true},
        {"0x1C0B field 1 = 7", Req(0x1C0B, perstest::Words({7, 0, 1})), 3, 0, false},
        {"0x1C5C kind 1, 0", Req(0x1C5C, perstest::Words({1, 0}, {0, 0})), 23, 1, false},
        {"0x1C5C kind 1, 1", Req(0x1C5C, perstest::Words({1, 1}, {0, 0})), 23, 0, true},
        {"0x1C5C kind 10, 0", Req(0x1C5C, perstest::Words({10, 0}, {0, 0})), 9, 1, false},
        {"0x1C5C kind 10, 0, first byte 3", Req(0x1C5C, perstest::Words({10, 0}, {3, 0})), 9, 0, false},
        {"0x1C5C kind 21, 1", Req(0x1C5C, perstest::Words({21, 1}, {0, 0})), 51, 0, true},
        {"0x1C72 field 2 = 1", Req(0x1C72, perstest::Words({0, 1})), 24, 1, false},
        {"0x1C72 field 2 = 0", Req(0x1C72, perstest::Words({0, 0})), 24, 0, true},
        {"0x1C86 value 0, field 3 = 2", Req(0x1C86, perstest::Words({0, 0, 2})), 6, 1, false},
        {"0x1C86 value 0, field 3 = 1", Req(0x1C86, perstest::Words({0, 0, 1})), 6, 0, true},
        {"0x1C86 value 1, field 3 = 2", Req(0x1C86, perstest::Words({1, 0, 2})), 6, 0, false},
        {"0x2C36", Event(0x2C36), 1, 1, false},
        {"0x2C37 function 1", Event(0x2C37), 1, 0, true},
        {"0x2C37 function 10", Event(0x2C37), 10, 0, true},
        {"0x2C43", Event(0x2C43), 23, 1, false},
        {"0x2C44", Event(0x2C44), 23, 0, true},
        {"0x2C50", Event(0x2C50), 10, 1, false},
        {"0x2C51", Event(0x2C51), 10, 0, true},
        {"0x2C52", Event(0x2C52), 8, 1, false},
        {"0x2C53", Event(0x2C53), 8, 0, true},
        {"0x1C0B without body", Req(0x1C0B, {}), 3, 0, false},
    };
    for (const Case& c : cases) {
        Run("", kWired, [&] {
            Bind(c.function, kRemotePin);
            if (c.from_on) PERS_OutFunctionForTest(c.function)->state = 1;
            PERS_OutHandleEvent(perstest::Msg(c.msg));
            EXPECT_EQ(State(c.function), c.state) << c.name;
        });
    }
}

// The notices accept 0 and 1 only. The value 2 is reported with a code of its own for each kind:
// kind 1 belongs to function 23, kind 10 to 9 and kind 21 to 51.
TEST_F(Outputs, NoticeValuesOutOfRangeAreReported) {
    const struct {
        uint32_t kind;
        uint32_t code;
    } cases[] = {{1, PERS_ERR_OUT_NOTICE_23}, {10, PERS_ERR_OUT_NOTICE_9}, {21, PERS_ERR_OUT_NOTICE_51}};
    for (const auto& c : cases) {
        Run("", kWired, [&] {
            const Bytes m = Req(0x1C5C, perstest::Words({c.kind, 2}, {0, 0}));
            PERS_OutHandleEvent(perstest::Msg(m));
            EXPECT_TRUE(perstest::Reported(c.code)) << c.kind;
        });
    }
}

// ---- paired-line output

TEST_F(Outputs, KeyFlagClearOnlySwitchesFunction50) {
    Run("", kWired, [] {
        ASSERT_EQ(IO_AssignOutputLine(PERS_KEY_LINE_A, 1), IO_LINE_OK);
        // Gives line A a known low level, so that the check below shows the event did not drive
        // it.
        IO_SetDigitalOutput(PERS_KEY_LINE_A, 0);
        Bind(50, kRemotePin);
        const Bytes on = Event(0x2C3C);
        PERS_OutHandleEvent(perstest::Msg(on));
        EXPECT_EQ(State(50), 1u);
        EXPECT_FALSE(Driven(PERS_KEY_LINE_A));
        // 2 is also the line state once both lines have been switched off, as the next test shows.
        EXPECT_EQ(PERS_KeyOutputLineStateForTest(), 2u);
    });
}

TEST_F(Outputs, KeyFlagSetDrivesThePairedLines) {
    // The lines go through one full cycle. The on event drives A and B (line state 0), the off
    // event drops A but keeps B (line state 1), and B falls only when the key flag is cleared
    // (line state 2).
    Run("", kWired, [] {
        ASSERT_EQ(IO_AssignOutputLine(PERS_KEY_LINE_A, 1), IO_LINE_OK);
        ASSERT_EQ(IO_AssignOutputLine(PERS_KEY_LINE_B, 1), IO_LINE_OK);
        // The flag starts clear, so this toggle sets it. The report carries the new flag in byte
        // 16 and the argument, 5, in byte 17.
        PERS_ToggleKeyOutput(5);
        const auto report = Sent(PERS_MSG_KEY_OUTPUT);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0].size(), 20u);
        EXPECT_EQ(report[0][9], 2);
        EXPECT_EQ(report[0][11], 2);
        EXPECT_EQ(be::Get32(report[0].data() + 12), 1u);
        EXPECT_EQ(report[0][16], 1);
        EXPECT_EQ(report[0][17], 5);

        const Bytes on = Event(0x2C3C);
        PERS_OutHandleEvent(perstest::Msg(on));  // key-on step first (line state 2), then line A on
        EXPECT_TRUE(Driven(PERS_KEY_LINE_A));
        EXPECT_TRUE(Driven(PERS_KEY_LINE_B));
        EXPECT_EQ(PERS_KeyOutputLineStateForTest(), 0u);
        const Bytes off = Event(0x2C3D);
        PERS_OutHandleEvent(perstest::Msg(off));  // key-on step
        EXPECT_FALSE(Driven(PERS_KEY_LINE_A));
        EXPECT_TRUE(Driven(PERS_KEY_LINE_B));
        EXPECT_EQ(PERS_KeyOutputLineStateForTest(), 1u);
        PERS_ToggleKeyOutput(0);  // off: key-off step
        EXPECT_FALSE(Driven(PERS_KEY_LINE_B));
        EXPECT_EQ(PERS_KeyOutputLineStateForTest(), 2u);
    });
}

// Set only toggles when the flag differs, with the value inverted.
TEST_F(Outputs, SetKeyOutput) {
    // The flag starts at 0, so asking for 0 sends nothing. Asking for 1 with value 1 toggles, and
    // the value arrives inverted as 0 in byte 17. Asking for 1 again sends nothing, even with a
    // different value, and the flag stays 1.
    Run("", kWired, [] {
        PERS_SetKeyOutput(0, 1);
        EXPECT_TRUE(Sent(PERS_MSG_KEY_OUTPUT).empty());
        PERS_SetKeyOutput(1, 1);
        const auto report = Sent(PERS_MSG_KEY_OUTPUT);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0][16], 1);
        EXPECT_EQ(report[0][17], 0);
        PERS_SetKeyOutput(1, 0);
        EXPECT_TRUE(Sent(PERS_MSG_KEY_OUTPUT).empty());
        EXPECT_EQ(PERS_KeyOutputFlagForTest(), 1u);
    });
}

// ---- output 53

TEST_F(Outputs, Output53HoldTime) {
    // Output 53 on pin 37, hold 300 ms.
    Run("0x013700 = 37\n0x013702 = 2\n0x013705 = 53\n0x013709 = 300\n", kWired, [] {
        PERS_OutInit();
        PERS_Out53Event(0);
        Sent();
        EXPECT_EQ(State(53), 1u);
        PERS_Out53Event(1);
        Sent();
        Ms(200);
        Sent();
        EXPECT_EQ(State(53), 1u);
        PERS_Out53Event(1);  // restarted
        Sent();
        Ms(200);
        Sent();
        // 400 ms have passed since the first event 1, more than the hold of 300 ms, but only 200
        // ms since the second. Still being on proves the restart.
        EXPECT_EQ(State(53), 1u);
        // Now 400 ms after the restart, so the hold has run out.
        Ms(200);
        Sent();
        EXPECT_EQ(State(53), 0u);
        PERS_Out53Event(0);
        PERS_Out53Event(1);
        PERS_Out53Event(0);  // on again: the hold stops
        Sent();
        // Longer than the hold time, so a hold that was still running would have switched the
        // output off by now.
        Ms(500);
        Sent();
        EXPECT_EQ(State(53), 1u);
        PERS_Out53Event(2);
        Sent();
        EXPECT_EQ(State(53), 0u);
    });
}

TEST_F(Outputs, Output53WithoutHoldTimeGoesOffAtOnce) {
    // The row is that of the test above but without item 0x013709. Event 1 then switches off
    // directly, and no time has to pass before the check.
    Run("0x013700 = 37\n0x013702 = 2\n0x013705 = 53\n", kWired, [] {
        PERS_OutInit();
        PERS_Out53Event(0);
        Sent();
        PERS_Out53Event(1);
        Sent();
        EXPECT_EQ(State(53), 0u);
    });
}

}  // namespace

}  // namespace acc_outputs_test
