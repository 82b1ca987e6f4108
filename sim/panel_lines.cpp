// Panel lines of the key socket: option-board key bits, knobs and pin 2.
#include "sim/panel_lines.h"

#include <cstdint>

#include "drivers/panel_caps.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"

namespace sim {
namespace {

constexpr uint32_t kTapMs = 100;
constexpr unsigned kPushToTalkKey = 23;
constexpr unsigned kSwitchPin = 2;
constexpr uint32_t kKnob0Shift = 24, kKnob0Mask = 0x0F000000;
constexpr uint32_t kKnob1Shift = 22, kKnob1Mask = 0x00C00000;

// The option board's status word as the board last posted it.
uint32_t g_word = 0;

void Post(uint32_t word) {
    g_word = word;
    plat::Board().option_board.Post(word);
}

std::string Trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
    return text.substr(b, e - b);
}

// A decimal number of one or two digits.
bool Number(const std::string& s, unsigned* out) {
    if (s.empty() || s.size() > 2) return false;
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    *out = n;
    return true;
}

// The option-board bit of a panel key; 0 for keys that are not option-board
// keys (21, 22 are accessory states, 26, 27 pin 2).
uint32_t KeyBit(unsigned key) {
    if (!((key >= 1 && key <= 20) || key == 23)) return 0;
    return IO_PANEL_CAPABILITIES[key].mask & IO_PANEL_OPTION_BITS;
}

void SetKey(uint32_t bit, bool pressed) { Post(pressed ? (g_word | bit) : (g_word & ~bit)); }

}  // namespace

bool PanelLine(const std::string& text) {
    const std::string line = Trimmed(text);
    if (line == "off" || line == "on") {
        plat::Board().gpio.SetInput(kSwitchPin, line == "on");
        return true;
    }
    unsigned n = 0;
    if (line.rfind("knob0 ", 0) == 0 && Number(Trimmed(line.substr(6)), &n) && n >= 1 && n <= 16) {
        Post((g_word & ~kKnob0Mask) | ((n - 1) << kKnob0Shift));
        return true;
    }
    if (line.rfind("knob1 ", 0) == 0 && Number(Trimmed(line.substr(6)), &n) && n >= 1 && n <= 3) {
        Post((g_word & ~kKnob1Mask) | ((n - 1) << kKnob1Shift));
        return true;
    }
    size_t i = 0;
    char op = 0;
    if (!line.empty() && (line[0] == '+' || line[0] == '-')) op = line[i++];
    // "ptt" names key 23, the push-to-talk key.
    if (line.compare(i, std::string::npos, "ptt") == 0) {
        n = kPushToTalkKey;
    } else if (i >= line.size() || line[i] != 'p' || !Number(line.substr(i + 1), &n)) {
        return false;
    }
    const uint32_t bit = KeyBit(n);
    if (bit == 0) return false;
    if (op == '+') {
        SetKey(bit, true);
    } else if (op == '-') {
        SetKey(bit, false);
    } else {
        SetKey(bit, true);
        plat::ScheduleEvent(plat::Now() + kTapMs * plat::kCountsPerMs, [bit] { SetKey(bit, false); });
    }
    return true;
}

}  // namespace sim
