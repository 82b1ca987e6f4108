// radio-sim's panel lines: the key socket's lines that drive the board's own
// inputs rather than the control head: "pK" taps panel key K (1..20, 23;
// pressed, released 100 ms later), "+pK" presses it, "-pK" releases it, each
// through its option-board status bit; "ptt", "+ptt", "-ptt" do the same for
// key 23, the push-to-talk key; "off" / "on" pull pin 2 (the on/off
// switch) low / high; "knob0 N" (1..16) and "knob1 N" (1..3) turn the knobs.
// The option board posts its whole status word (key bits and knob fields)
// on every change. Each boot starts with every key released, both knobs at
// position 1 and pin 2 high.
#pragma once

#include <string>

namespace sim {

// Applies one line in the kernel (call it from a host event); false when the
// text is not a panel line.
bool PanelLine(const std::string& text);

}  // namespace sim
