/*
 * Turns radio-sim's argument list into a Command, and a child's options back into arguments.
 * ParseCommandLine picks one of three parsers by the first argument: a normal run, a boot child or
 * a provisioning pass. Each walks the list with an ArgReader and stops at the first error, which
 * comes back as a Command of kind kError holding the message. BootChildArguments and ParseChild
 * are two ends of one private format, so a change to either needs the matching change in the
 * other. Specifications such as GPS sources and Bluetooth peers are checked here but kept as text.
 */
#include "sim/options.h"
#include "sim/bt/bt_air.h"
#include "sim/keys.h"
#include "sim/serial.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/board/board_devices.h"
#include "platform/board/gps_receiver.h"

namespace sim {
namespace {

// Takes plain decimal digits only: from_chars skips no blanks and accepts no plus sign or 0x
// prefix, and for an unsigned type no minus sign. The whole text must be used up, so "12x" fails,
// as does a number above the 64-bit range.
std::optional<uint64_t> ParseU64(std::string_view text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// A finite decimal number > 0.
std::optional<double> ParsePositive(std::string_view text) {
    // strtod would skip a leading space and accept a sign, so these are turned away before it
    // runs.
    if (text.empty() || text.front() == ' ' || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    std::string s(text);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    // The end check refuses trailing text such as "1.5s". The finite check refuses "inf" and
    // "nan", which strtod accepts, and numbers too large for a double, such as "1e999".
    if (end != s.c_str() + s.size() || !std::isfinite(value) || value <= 0.0) {
        return std::nullopt;
    }
    return value;
}

// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so the child reads back exactly the ratio its parent holds.
std::string FormatDouble(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Walks the arguments; an option's value is either "--name=value" or the
// next argument.
class ArgReader {
public:
    // Only a reference to the arguments is kept, so the vector must outlive the reader.
    explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}

    // Moves to the next argument and splits it at its first equals sign if it starts with two
    // dashes. "--serial=1=pty" becomes the name --serial and the inline value "1=pty". Other
    // arguments stay whole, even with an equals sign in them. name() refers to the reader's own
    // string, which the next call overwrites.
    bool Next() {
        if (index_ >= args_.size()) {
            return false;
        }
        const std::string& arg = args_[index_++];
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name_ = arg.substr(0, eq);
            inline_value_ = arg.substr(eq + 1);
        } else {
            // Without the reset, an inline value from the previous option would be taken as this
            // one's.
            name_ = arg;
            inline_value_.reset();
        }
        return true;
    }
    const std::string& name() const { return name_; }
    bool has_inline_value() const { return inline_value_.has_value(); }
    const std::optional<std::string>& inline_value() const { return inline_value_; }

    // The option's value; false with error set when there is none.
    bool Value(std::string& out, std::string& error) {
        // An inline value wins; otherwise the next argument is consumed, so Next will not see it
        // as an option. It is taken whatever it looks like: in "--data --fast" the folder is named
        // "--fast". Flags never call this function, which is why they leave the following argument
        // alone.
        if (inline_value_) {
            out = *inline_value_;
        } else if (index_ < args_.size()) {
            out = args_[index_++];
        } else {
            error = name_ + " needs a value";
            return false;
        }
        // An empty string stands for "not given" in the options, both in ParseRun's conflict
        // checks and in BootChildArguments, so "--data=" is refused here rather than being
        // mistaken for an absent option.
        if (out.empty()) {
            error = name_ + " needs a non-empty value";
            return false;
        }
        return true;
    }

private:
    const std::vector<std::string>& args_;
    size_t index_ = 0;
    std::string name_;
    std::optional<std::string> inline_value_;
};

// Starts from a fresh Command, so nothing parsed before the error reaches the caller.
Command Error(std::string text) {
    Command c;
    c.kind = Command::Kind::kError;
    c.error = std::move(text);
    return c;
}

// The form of a --gps source (files are read later, by the caller).
bool CheckGpsSource(const std::string& value, std::string& error) {
    // These two only receive the parts of the specification; the answer that matters is whether it
    // parses. ParseRun later copies such a value into serial[2].
    std::string kind;
    unsigned tcp_port = 0;
    if (ParseSerialSpec(value, kind, tcp_port)) return true;
    if (value.rfind("fixed:", 0) == 0) {
        plat::GpsTrackPoint point;
        std::string why;
        // The parsed point is thrown away. Parsing now serves to report a bad position before the
        // run starts, with the parser's own reason in the message.
        if (plat::ParseGpsFixed(value.substr(6), &point, &why)) return true;
        error = "--gps fixed: " + why;
        return false;
    }
    // The prefixes are 6 and 7 characters long, so the size tests demand at least one character of
    // file name after them.
    if ((value.rfind("track:", 0) == 0 && value.size() > 6) || (value.rfind("replay:", 0) == 0 && value.size() > 7)) {
        return true;
    }
    error = "--gps: not fixed:LAT,LON[,ALT], track:FILE, replay:FILE, pty or tcp:PORT: " + value;
    return false;
}

// Largest --seconds accepted: far beyond any run, far below the u64 range
// of microseconds.
constexpr double kMaxSeconds = 1e12;

// Options may come in any order, so each is checked alone as it is met and clashes between options
// are checked after the loop. Naming an option again mostly replaces its earlier value; --bt-peer
// adds a device instead, and a second --serial for the same port is an error.
Command ParseRun(const std::vector<std::string>& args) {
    Command c;
    c.kind = Command::Kind::kRun;
    RunOptions& o = c.run;
    // The two flags remember that an option was seen at all. o.fast cannot tell, because it holds
    // only what the last of the two options set.
    bool saw_fast = false;
    bool saw_realtime = false;
    ArgReader r(args);
    std::string value;
    std::string error;
    while (r.Next()) {
        const std::string& name = r.name();
        if (name == "--help" || name == "-h") {
            // Help ends the parse at once: errors in later arguments go unnoticed, while an error
            // before it is still reported.
            if (r.has_inline_value()) {
                return Error(name + " takes no value");
            }
            c.kind = Command::Kind::kHelp;
            return c;
        } else if (name == "--data") {
            if (!r.Value(value, error)) return Error(error);
            o.data_dir = value;
        } else if (name == "--trace") {
            if (!r.Value(value, error)) return Error(error);
            o.trace_file = value;
        } else if (name == "--display") {
            if (!r.Value(value, error)) return Error(error);
            o.display_file = value;
        } else if (name == "--seconds") {
            if (!r.Value(value, error)) return Error(error);
            const auto s = ParsePositive(value);
            // The upper limit keeps the conversion below in range: 1e12 seconds is 1e18
            // microseconds, under the roughly 9.2e18 that llround can return.
            if (!s || *s > kMaxSeconds) {
                return Error("--seconds: not a positive number of seconds: " + value);
            }
            o.seconds_us = static_cast<uint64_t>(std::llround(*s * 1e6));
            // A positive value can still round to nothing: 0.0000001 seconds is 0.1 microseconds
            // and becomes 0.
            if (o.seconds_us == 0) {
                return Error("--seconds: shorter than a microsecond: " + value);
            }
        } else if (name == "--boots") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            // The upper bound comes before the cast to unsigned, which would otherwise silently
            // drop the high bits.
            if (!n || *n == 0 || *n > UINT32_MAX) {
                return Error("--boots: not a positive count: " + value);
            }
            o.boots = static_cast<unsigned>(*n);
        } else if (name == "--fast") {
            if (r.has_inline_value()) {
                return Error("--fast takes no value");
            }
            saw_fast = true;
            o.fast = true;
        } else if (name == "--realtime") {
            saw_realtime = true;
            o.fast = false;
            // A bare --realtime means ratio 1, also after an earlier --realtime=RATIO.
            o.ratio = 1.0;
            // The ratio is accepted only after an equals sign. In "--realtime 2" the 2 is left for
            // the next pass, which reports it as an unexpected argument.
            if (r.has_inline_value()) {
                const auto ratio = ParsePositive(*r.inline_value());
                if (!ratio) {
                    return Error("--realtime: not a positive ratio: " + *r.inline_value());
                }
                o.ratio = *ratio;
            }
        } else if (name == "--codeplug") {
            if (!r.Value(value, error)) return Error(error);
            o.codeplug_file = value;
        } else if (name == "--air") {
            if (!r.Value(value, error)) return Error(error);
            o.air_file = value;
        } else if (name == "--test-mode") {
            if (r.has_inline_value()) return Error("--test-mode takes no value");
            o.test_mode = true;
        } else if (name == "--start-char") {
            if (!r.Value(value, error)) return Error(error);
            // The length is counted in bytes, so a character that takes several bytes in UTF-8 is
            // refused.
            if (value.size() != 1) return Error("--start-char takes one character");
            o.start_char = value[0];
        } else if (name == "--standins") {
            if (r.has_inline_value()) return Error("--standins takes no value");
            o.standins = true;
        } else if (name == "--power-cut-at") {
            if (!r.Value(value, error)) return Error(error);
            if (!ParsePowerCut(value, o.power_cut_boot, o.power_cut_op)) {
                return Error("--power-cut-at: not BOOT:OP: " + value);
            }
        } else if (name == "--fatal-at") {
            if (!r.Value(value, error)) return Error(error);
            // Shares the reader of --power-cut-at since the form is the same, a boot and a number
            // above zero; here the number is stored as milliseconds.
            if (!ParsePowerCut(value, o.fatal_boot, o.fatal_ms)) {
                return Error("--fatal-at: not BOOT:MS: " + value);
            }
        } else if (name == "--rtc-time") {
            if (!r.Value(value, error)) return Error(error);
            if (!plat::ParseRtcTime(value, &o.rtc_time)) {
                return Error("--rtc-time: not a UTC time YYYY-MM-DDTHH:MM:SS in 2000-2099: " + value);
            }
        } else if (name == "--bt-peer") {
            if (!r.Value(value, error)) return Error(error);
            BtPeerConfig peer;
            std::string port;
            // peer and port serve the check alone. The original text is what gets stored, and
            // BootChildArguments passes it on unchanged.
            if (!ParseBtPeer(value, peer, port, error)) return Error(error);
            std::string kind;
            unsigned tcp_port = 0;
            if (!port.empty() && !ParseSerialSpec(port, kind, tcp_port)) {
                return Error("--bt-peer: port is pty or tcp:PORT: " + port);
            }
            o.bt_peers.push_back(value);
        } else if (name == "--serial") {
            if (!r.Value(value, error)) return Error(error);
            std::string kind;
            unsigned tcp_port = 0;
            // The size test must stand first because the tests after it index the first two
            // characters. For "1=tcp:5000" the port index is 1 and the specification handed on is
            // "tcp:5000".
            if (value.size() < 3 || value[0] < '0' || value[0] > '2' || value[1] != '=' ||
                !ParseSerialSpec(value.substr(2), kind, tcp_port)) {
                return Error("--serial: not P=pty or P=tcp:PORT with P 0..2: " + value);
            }
            // One far end per line: a port named twice would drop the first.
            std::string& line = o.serial[value[0] - '0'];
            if (!line.empty()) {
                return Error("--serial " + value.substr(0, 2) + line + " and --serial " + value +
                             " both take UART port index " + value.substr(0, 1) + "'s line (one far end per line)");
            }
            // Only the part after the equals sign is stored; the port number is the array index.
            // The conflict messages below therefore put "1=" or "2=" back in front.
            line = value.substr(2);
        } else if (name == "--keys") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            // 0 is allowed and asks for a free port, unlike the counts above, where it is an
            // error.
            if (!n || *n > 65535) return Error("--keys: not a TCP port 0..65535: " + value);
            o.keys_port = static_cast<int>(*n);
        } else if (name == "--key-script") {
            if (!r.Value(value, error)) return Error(error);
            // The script is read in full here so that a bad line stops the command before anything
            // runs. The lines are then dropped and only the file's name is kept.
            std::vector<KeyScriptLine> lines;
            if (!ReadKeyScript(value, &lines, &error)) return Error("--key-script: " + error);
            o.key_script = value;
        } else if (name == "--gps") {
            if (!r.Value(value, error)) return Error(error);
            if (!CheckGpsSource(value, error)) return Error(error);
            o.gps = value;
        } else if (name == "--otap-server") {
            if (!r.Value(value, error)) return Error(error);
            o.otap_server = value;
        } else if (name == "--ready-file") {
            if (!r.Value(value, error)) return Error(error);
            o.ready_file = value;
        } else if (name == "--bt-controller") {
            if (!r.Value(value, error)) return Error(error);
            if (value != "A" && value != "B") return Error("--bt-controller: not A or B: " + value);
            o.bt_controller = value;
        } else if (name == "--boot-child" || name == "--provision") {
            // ParseCommandLine recognises these two only as the first argument. Getting here means
            // they stood later, which deserves a clearer message than "unknown option".
            return Error(name + " must come first");
        } else if (name.rfind("-", 0) == 0) {
            // Anything left that starts with a dash is reported as an option. The name no longer
            // carries an inline value, so "--foo=3" is reported as --foo.
            return Error("unknown option " + name);
        } else {
            return Error("unexpected argument " + name);
        }
    }
    // Checked after the loop so that the order does not matter; inside it, the later of the two
    // would simply have won.
    if (saw_fast && saw_realtime) {
        return Error("--fast and --realtime exclude each other");
    }
    // The Bluetooth controller is the far end of UART port index 1's line.
    if (!o.bt_peers.empty() && !o.serial[1].empty()) {
        return Error("--bt-peer and --serial 1=" + o.serial[1] +
                     " both take UART port index 1's line (the Bluetooth controller's; one far end per line)");
    }
    // This has to run before --gps pty or tcp:PORT is copied into serial[2] at the end. After that
    // copy, such a source would clash with itself.
    if (!o.gps.empty() && !o.serial[2].empty()) {
        return Error("--gps " + o.gps + " and --serial 2=" + o.serial[2] +
                     " both take UART port index 2's line (one far end per line)");
    }
    if (!o.otap_server.empty() && !o.serial[1].empty()) {
        return Error("--otap-server " + o.otap_server + " and --serial 1=" + o.serial[1] +
                     " both take UART port index 1's line (one far end per line)");
    }
    if (!o.bt_controller.empty() && !o.serial[1].empty()) {
        return Error("--bt-controller " + o.bt_controller + " and --serial 1=" + o.serial[1] +
                     " both take UART port index 1's line (one far end per line)");
    }
    // The OTAP server's dial-up computer and the Bluetooth controller model
    // are both the far end of UART port index 1's line.
    if (!o.otap_server.empty() && (!o.bt_peers.empty() || !o.bt_controller.empty())) {
        // --bt-peer and --bt-controller are not checked against each other: the peers are devices
        // around that controller, so the two go together.
        return Error("--otap-server and --bt-peer/--bt-controller both take UART port index 1's line"
                     " (one far end per line)");
    }
    // The raw line of --gps pty / tcp:PORT is port 2's serial attachment.
    std::string kind;
    unsigned tcp_port = 0;
    // With "--gps tcp:5000", serial[2] becomes "tcp:5000", just as --serial 2=tcp:5000 would set
    // it. o.gps keeps its text as well. The sources fixed:, track: and replay: are meant for the
    // receiver model and do not open a serial attachment.
    if (ParseSerialSpec(o.gps, kind, tcp_port)) o.serial[2] = o.gps;
    return c;
}

// Reads back what BootChildArguments writes. The errors start with "boot child:" to show that the
// internal command line is at fault, not the user's. Conflicts between options are not checked
// again here, since ParseRun has already refused them.
Command ParseChild(const std::vector<std::string>& args) {
    Command c;
    c.kind = Command::Kind::kBootChild;
    BootChildOptions& o = c.child;
    bool saw_data = false;
    bool saw_index = false;
    ArgReader r(args);
    r.Next();  // --boot-child
    std::string value;
    std::string error;
    while (r.Next()) {
        const std::string& name = r.name();
        if (name == "--data") {
            if (!r.Value(value, error)) return Error(error);
            o.data_dir = value;
            saw_data = true;
        } else if (name == "--trace") {
            if (!r.Value(value, error)) return Error(error);
            o.trace_file = value;
        } else if (name == "--display") {
            if (!r.Value(value, error)) return Error(error);
            o.display_file = value;
        } else if (name == "--fast") {
            o.fast = true;
        } else if (name == "--realtime") {
            // As in ParseRun, the ratio comes only inline and a bare option means 1.
            const auto ratio = r.inline_value() ? ParsePositive(*r.inline_value()) : std::optional<double>(1.0);
            if (!ratio) return Error("boot child: bad --realtime");
            o.fast = false;
            o.ratio = *ratio;
        } else if (name == "--until-us") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            if (!n) return Error("boot child: bad --until-us " + value);
            o.until_us = *n;
        } else if (name == "--air-offset-us") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            if (!n) return Error("boot child: bad --air-offset-us " + value);
            o.air_offset_us = *n;
        } else if (name == "--air") {
            if (!r.Value(value, error)) return Error(error);
            o.air_file = value;
        } else if (name == "--gps") {
            if (!r.Value(value, error)) return Error(error);
            o.gps = value;
        } else if (name == "--otap-server") {
            if (!r.Value(value, error)) return Error(error);
            o.otap_server = value;
        } else if (name == "--bt-controller") {
            if (!r.Value(value, error)) return Error(error);
            o.bt_controller = value;
        } else if (name == "--boot-bank") {
            o.boot_bank = true;
        } else if (name == "--boot-index") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            // Boots count from 1 here, so an index of 0 is refused.
            if (!n || *n == 0 || *n > UINT32_MAX) return Error("boot child: bad --boot-index " + value);
            o.boot_index = static_cast<unsigned>(*n);
            saw_index = true;
        } else if (name == "--status-fd") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            // The limit makes the number fit an int. ParseU64 takes no minus sign, so a descriptor
            // of -1 cannot be written; the sender leaves the option out instead.
            if (!n || *n > INT32_MAX) return Error("boot child: bad --status-fd " + value);
            o.status_fd = static_cast<int>(*n);
        } else if (name == "--serial-fd") {
            if (!r.Value(value, error)) return Error(error);
            // A colon separates port and descriptor here, where the user's --serial has an equals
            // sign. "1:7" puts descriptor 7 into serial_fd[1].
            if (value.size() < 3 || value[0] < '0' || value[0] > '2' || value[1] != ':') {
                return Error("boot child: bad --serial-fd " + value);
            }
            const auto n = ParseU64(value.substr(2));
            if (!n.has_value() || n.value() > INT32_MAX) return Error("boot child: bad --serial-fd " + value);
            o.serial_fd[value[0] - '0'] = static_cast<int>(n.value());
        } else if (name == "--bt-peer") {
            if (!r.Value(value, error)) return Error(error);
            o.bt_peers.push_back(value);
            // Each peer gets a descriptor slot at once, -1 until one is named, so that both lists
            // keep the same length and the same index means the same peer.
            o.bt_peer_fds.push_back(-1);
        } else if (name == "--bt-peer-fd") {
            if (!r.Value(value, error)) return Error(error);
            const size_t colon = value.find(':');
            // Without a colon, substr takes the whole text as the index. The text is still
            // refused, because the descriptor is then nullopt.
            const auto i = ParseU64(value.substr(0, colon));
            const auto n = colon == std::string::npos ? std::nullopt : ParseU64(value.substr(colon + 1));
            // The index must name a peer already read, so a --bt-peer-fd has to follow its
            // --bt-peer. With two peers so far, "1:9" gives descriptor 9 to the second and "2:9"
            // is an error.
            if (!i || !n || *i >= o.bt_peer_fds.size() || *n > INT32_MAX) {
                return Error("boot child: bad --bt-peer-fd " + value);
            }
            o.bt_peer_fds[*i] = static_cast<int>(*n);
        } else if (name == "--keys-fd") {
            if (!r.Value(value, error)) return Error(error);
            const auto n = ParseU64(value);
            if (!n || *n > INT32_MAX) return Error("boot child: bad --keys-fd " + value);
            o.keys_fd = static_cast<int>(*n);
        } else if (name == "--key-script") {
            if (!r.Value(value, error)) return Error(error);
            o.key_script = value;
        } else {
            return Error("boot child: unexpected argument " + name);
        }
    }
    // Without these two the child would not know its folder or which boot it is; the remaining
    // options may be absent.
    if (!saw_data || !saw_index) {
        return Error("boot child: --data and --boot-index are required");
    }
    return c;
}

// Reads the arguments of the provisioning pass, a much smaller set than a run's. The folder is
// required and the configuration file is optional, staying unset when not named.
Command ParseProvision(const std::vector<std::string>& args) {
    Command c;
    c.kind = Command::Kind::kProvision;
    ArgReader r(args);
    r.Next();  // --provision
    std::string value;
    std::string error;
    bool saw_data = false;
    while (r.Next()) {
        const std::string& name = r.name();
        if (name == "--data") {
            if (!r.Value(value, error)) return Error(error);
            c.provision.data_dir = value;
            saw_data = true;
        } else if (name == "--codeplug") {
            if (!r.Value(value, error)) return Error(error);
            c.provision.codeplug_file = value;
        } else if (name == "--gps") {
            // A bare flag in this mode: a source written after it as a separate argument would be
            // refused as unexpected.
            c.provision.gps = true;
        } else {
            return Error("provision: unexpected argument " + name);
        }
    }
    if (!saw_data) return Error("provision: --data is required");
    return c;
}

}  // namespace

// Splits at the first colon: "2:1500" gives boot 2 and number 1500. A second colon fails, since
// "3:4" is not a number. The second number must be above zero, while boot 0 is accepted. Both
// outputs are written only on success, so a failed call leaves the caller's values alone.
bool ParsePowerCut(const std::string& text, unsigned& boot, uint64_t& op) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto b = ParseU64(std::string_view(text).substr(0, colon));
    const auto n = ParseU64(std::string_view(text).substr(colon + 1));
    if (!b || *b > UINT32_MAX || !n || *n == 0) return false;
    boot = static_cast<unsigned>(*b);
    op = *n;
    return true;
}

// The mode is chosen by the first argument alone, and an empty list is a run with the defaults.
// The chosen parser gets the full list, so ParseChild and ParseProvision skip that first word
// themselves.
Command ParseCommandLine(const std::vector<std::string>& args) {
    if (!args.empty() && args.front() == "--boot-child") {
        return ParseChild(args);
    }
    if (!args.empty() && args.front() == "--provision") {
        return ParseProvision(args);
    }
    return ParseRun(args);
}

// Writes the command line that ParseChild reads. Values equal to "not set" (an empty string, a
// negative descriptor, a zero offset) are left out, so the child keeps its own defaults for them.
// An option added here but not in ParseChild would make the child stop with "unexpected argument".
std::vector<std::string> BootChildArguments(const BootChildOptions& o) {
    // The folder and the boot index go out unconditionally because ParseChild insists on both.
    std::vector<std::string> a{"--boot-child", "--data", o.data_dir, "--boot-index",
                               std::to_string(o.boot_index)};
    if (o.fast) {
        a.push_back("--fast");
    } else {
        // Must be a single argument with an equals sign: ParseChild looks only at the inline value
        // and would reject a separate ratio as unexpected.
        a.push_back("--realtime=" + FormatDouble(o.ratio));
    }
    // The largest 64-bit value marks an end time that is not set; other values, 0 included, are
    // passed on.
    if (o.until_us != UINT64_MAX) {
        a.push_back("--until-us");
        a.push_back(std::to_string(o.until_us));
    }
    // Skipping empty names is required, not just shorter: ArgReader::Value refuses an empty value,
    // so passing one would make the child fail. The same holds for the other text options below.
    if (!o.trace_file.empty()) {
        a.push_back("--trace");
        a.push_back(o.trace_file);
    }
    if (!o.display_file.empty()) {
        a.push_back("--display");
        a.push_back(o.display_file);
    }
    if (o.status_fd >= 0) {
        a.push_back("--status-fd");
        a.push_back(std::to_string(o.status_fd));
    }
    for (unsigned p = 0; p < 3; ++p) {
        // A negative descriptor means the port has none to hand over. For port 2 with descriptor 8
        // the argument is "2:8".
        if (o.serial_fd[p] < 0) continue;
        a.push_back("--serial-fd");
        a.push_back(std::to_string(p) + ":" + std::to_string(o.serial_fd[p]));
    }
    if (o.keys_fd >= 0) {
        a.push_back("--keys-fd");
        a.push_back(std::to_string(o.keys_fd));
    }
    if (!o.key_script.empty()) {
        a.push_back("--key-script");
        a.push_back(o.key_script);
    }
    if (o.air_offset_us != 0) {
        a.push_back("--air-offset-us");
        a.push_back(std::to_string(o.air_offset_us));
    }
    if (!o.air_file.empty()) {
        a.push_back("--air");
        a.push_back(o.air_file);
    }
    if (!o.gps.empty()) {
        a.push_back("--gps");
        a.push_back(o.gps);
    }
    if (!o.otap_server.empty()) {
        a.push_back("--otap-server");
        a.push_back(o.otap_server);
    }
    // Peers go out in list order, and before any descriptor, because ParseChild numbers them as
    // they arrive and accepts a descriptor only for a peer it already knows.
    for (const std::string& peer : o.bt_peers) {
        a.push_back("--bt-peer");
        a.push_back(peer);
    }
    // Bounded by both lists, so a shorter descriptor list is not read past its end and no index
    // goes out without its peer. i is the peer's position in the loop above, which is the index
    // the child uses.
    for (size_t i = 0; i < o.bt_peer_fds.size() && i < o.bt_peers.size(); ++i) {
        if (o.bt_peer_fds[i] < 0) continue;
        a.push_back("--bt-peer-fd");
        a.push_back(std::to_string(i) + ":" + std::to_string(o.bt_peer_fds[i]));
    }
    if (!o.bt_controller.empty()) {
        a.push_back("--bt-controller");
        a.push_back(o.bt_controller);
    }
    // A bare flag: its presence means true and its absence leaves the child's default.
    if (o.boot_bank) a.push_back("--boot-bank");
    return a;
}

// The help text for a run, built as one string from adjacent literals. It repeats limits and
// conflicts that ParseRun enforces, such as ports 0..2 and one far end per line, so a change to an
// option there needs the same change here. The internal modes --boot-child and --provision are not
// listed.
std::string UsageText() {
    return "usage: radio-sim [--data DIR] [--seconds N] [--fast | --realtime[=RATIO]] [--boots N] [--trace FILE]\n"
           "                 [--codeplug FILE] [--test-mode] [--start-char C] [--rtc-time YYYY-MM-DDTHH:MM:SS]\n"
           "                 [--serial P=pty | --serial P=tcp:PORT]... [--keys PORT] [--key-script FILE] [--display FILE]\n"
           "                 [--air FILE] [--gps SOURCE] [--otap-server FILE] [--bt-controller A|B] [--standins]\n"
           "                 [--bt-peer KIND:name=N,addr=A,pin=P[,port=pty|tcp:PORT][,answer=MS][,leave=paired]]...\n"
           "                 [--ready-file FILE]\n"
           "\n"
           "Runs the radio firmware, one child process per boot, keeping the flash and\n"
           "RAM files between boots. Starting radio-sim is a power-on: the RAM file is\n"
           "cleared.\n"
           "\n"
           "  --data DIR          folder of the flash and RAM files (default ./radio-data,\n"
           "                      created on first use); one run at a time: a second\n"
           "                      run on a folder in use is refused (exit code 2)\n"
           "  --seconds N         virtual run length over all boots (default: until\n"
           "                      interrupted)\n"
           "  --fast              virtual time as fast as possible\n"
           "  --realtime[=RATIO]  virtual time follows the wall clock, RATIO virtual\n"
           "                      seconds per wall second (default mode, RATIO 1)\n"
           "  --boots N           stop after N boots\n"
           "  --trace FILE        one line per delivered message: virtual time in\n"
           "                      microseconds, sender task, receiver task, message number\n"
           "  --codeplug FILE     write the configuration databases from this text\n"
           "                      (tools/codeplug/FORMAT.md) before the first boot;\n"
           "                      without it a flash without databases gets the\n"
           "                      built-in default configuration\n"
           "  --test-mode         the boot loader starts every boot in test mode (start\n"
           "                      character '%')\n"
           "  --start-char C      the boot loader passes start-mode character C with every\n"
           "                      boot ('&': the programming protocol on the boot port)\n"
           "  --rtc-time T        set the clock chip to T (UTC, years 2000-2099) at\n"
           "                      power-on; without it the chip keeps running from\n"
           "                      DATA/rtc.bin (a new data folder: the host's UTC time)\n"
           "  --serial P=pty      attach UART port index P (0..2) to a pseudo-terminal\n"
           "                      (its path is printed); P=tcp:PORT listens on\n"
           "                      127.0.0.1:PORT instead (0: a free port, printed);\n"
           "                      it stays open across restarts\n"
           "  --keys PORT         listen on 127.0.0.1:PORT (0: a free port, printed as\n"
           "                      \"keys: tcp 127.0.0.1:N\") for key lines of the control\n"
           "                      head: N (0..15) presses key N and releases it 100 ms\n"
           "                      later, +N presses, -N releases; of the panel: pK,\n"
           "                      +pK, -pK (K 1..20, 23) likewise; key 23 is the\n"
           "                      push-to-talk key: ptt, +ptt, -ptt name it; off / on\n"
           "                      (the on/off switch), knob0 N (1..16), knob1 N (1..3).\n"
           "                      Lines arrive by the wall clock: a radio that takes\n"
           "                      keys runs in real time (with --fast virtual time\n"
           "                      races on between two lines; --key-script paces them)\n"
           "  --key-script FILE   key lines (as --keys takes them) at times of the run's\n"
           "                      virtual time, one a line: MS LINE (milliseconds since\n"
           "                      the run began, rising; # starts a comment)\n"
           "  --display FILE      where the panel's picture goes (default\n"
           "                      DATA/display.png): 512 x 256, rewritten when it changes;\n"
           "                      its folder must exist\n"
           "  --air FILE          stations on the simulated air beside the radio, one\n"
           "                      a line with its script lines under it; air time runs on\n"
           "                      across boots, and what the stations hear and\n"
           "                      answer goes to the boot log. A bad line ends the\n"
           "                      run with exit code 2; a map27-peer station is the\n"
           "                      far end of UART port index 1 (no --serial 1=...).\n"
           "                      Each example in sim/air/examples/ names the\n"
           "                      configuration it is made for in its first lines:\n"
           "                        ffsk.air, ffsk-modem.air      the default one\n"
           "                        ffsk-stun.air                 ffsk-stun.cfg\n"
           "                        ffsk-text.air                 tools/codeplug/messaging.cfg\n"
           "                        dmr-peer.air, dmr-direct.air, dmr-direct.cfg\n"
           "                        dmr-text.air\n"
           "                        dmr-repeater.air              dmr-repeater.cfg\n"
           "                        mpt-site.air, mpt-cc.air,     mpt-site.cfg\n"
           "                        mpt-incoming.air\n"
           "                        map27-peer.air                map27-peer.cfg\n"
           "                        t3-site.air, t3-text.air      tools/codeplug/tier3.cfg\n"
           "                      (the .cfg files beside them, e.g. --codeplug\n"
           "                      sim/air/examples/mpt-site.cfg)\n"
           "  --gps SOURCE        a GPS receiver on UART port 2's line instead of the\n"
           "                      control head (needs a configuration with GPS on, e.g.\n"
           "                      --codeplug tools/codeplug/gps.cfg): fixed:LAT,LON[,ALT]\n"
           "                      (degrees, negative south and west; metres),\n"
           "                      track:FILE (lines T LAT LON [ALT], T seconds since\n"
           "                      power-on), replay:FILE (an NMEA log, one epoch a\n"
           "                      second) run the receiver model; pty and tcp:PORT give\n"
           "                      you the raw line as --serial 2=... does (not beside\n"
           "                      --serial 2=...). Key lines N then press panel key N+1\n"
           "  --otap-server FILE  a computer dials the radio's dial-up networking on UART\n"
           "                      port index 1's line (no --serial 1=..., no map27-peer\n"
           "                      station) and runs the scripted OTAP server of the\n"
           "                      scenario FILE at its address, UDP ports 4000 and 4001\n"
           "                      (sim/otap/README.md; e.g. --codeplug\n"
           "                      tools/codeplug/otap.cfg --otap-server\n"
           "                      sim/otap/examples/register.otap). Its lines go to the\n"
           "                      boot log and DATA/otap-server.log; the steps done are\n"
           "                      kept in DATA/otap-server.step, so a restart continues\n"
           "                      the scenario (delete the file to start it over; another\n"
           "                      scenario starts at its first step)\n"
           "  --bt-controller A|B the Bluetooth controller model on UART port index 1's\n"
           "                      line: family A (manufacturer 15, the default) or B\n"
           "                      (13). It sits there whenever nothing else takes the\n"
           "                      line (not beside --serial 1=...) and answers once the\n"
           "                      radio powers it up\n"
           "  --bt-peer KIND:name=N,addr=A,pin=P[,port=pty|tcp:PORT][,answer=MS][,leave=paired]\n"
           "                      a device on the Bluetooth air around the controller\n"
           "                      on UART port index 1's line (not beside --serial\n"
           "                      1=... or a map27-peer station): KIND headset (the\n"
           "                      headset service and its audio link), serial (a\n"
           "                      serial-port device: its data runs to the port) or\n"
           "                      keys (headset and serial port: key texts typed on\n"
           "                      the port go to the radio); A as 00:11:22:33:44:55,\n"
           "                      P the PIN it pairs with; answer=MS delays each of\n"
           "                      its answers by MS ms (0..60000, 20 by default);\n"
           "                      leave=paired takes it out of range once a pairing\n"
           "                      with it succeeded; repeatable\n"
           "  --standins          at the end of the run, list every stand-in called in\n"
           "                      it (over all boots and the provisioning pass): its\n"
           "                      count, name and defining file, one a line, most\n"
           "                      called first\n"
           "  --ready-file FILE   removed once radio-sim holds the data folder, then\n"
           "                      written once every port is open and the radio takes\n"
           "                      input (the first boot has started its tasks); it\n"
           "                      holds the lines naming the ports (pty paths, TCP\n"
           "                      addresses). A script starts radio-sim in the\n"
           "                      background and waits for FILE, not for a time\n"
           "  --help              this text\n";
}

}  // namespace sim
