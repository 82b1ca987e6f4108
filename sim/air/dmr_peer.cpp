// A raw scripted DMR station on the simulated air.
#include "sim/air/dmr_peer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/air/air_text.h"
#include "sim/air/dmr_coding.h"

namespace sim {
using namespace airtext;
namespace {

constexpr size_t kHeardKept = 512;  // long runs keep the recent hearings

// Accepts an even, non-zero number of hex digits, with an optional 0x in front. The digits are all
// checked before the conversion, so std::stoul has no bad input to throw on, and a rejected text
// leaves out unchanged.
bool Hex(const std::string& text, std::vector<uint8_t>* out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() % 2 != 0 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out->clear();
    for (size_t i = 0; i < t.size(); i += 2) out->push_back(static_cast<uint8_t>(std::stoul(t.substr(i, 2), nullptr, 16)));
    return true;
}

std::string BurstText(const air::DmrBurst& b) {
    char head[96];
    // The slot is printed counting from 1, while DmrSlotOf counts from 0.
    std::snprintf(head, sizeof head, "burst %u slot %u cc %u type %u sync %s ", unsigned{b.burst_number},
                  air::DmrSlotOf(b.burst_number) + 1, unsigned{b.colour_code}, unsigned{b.data_type},
                  DmrSyncName(b.sync));
    std::string s = head;
    char x[4];
    for (uint8_t v : b.payload) {
        std::snprintf(x, sizeof x, "%02X", unsigned{v});
        s += x;
    }
    return s;
}

const char* csbk_or_data_missing(DmrPeerAction::Kind k) {
    return k == DmrPeerAction::Kind::kCsbk    ? "the CSBK's 10 bytes are missing"
           : k == DmrPeerAction::Kind::kShort ? "the data (HEX, bytes=N or status=N) is missing"
                                              : "the data (HEX or bytes=N) is missing";
}

// Reads a comma-separated list of block numbers. The limit of 127 is the largest value of a 7-bit
// serial. On a bad entry, out keeps the numbers read before it.
bool Blocks(const std::string& text, std::vector<unsigned>* out) {
    out->clear();
    size_t at = 0;
    while (at <= text.size()) {
        // Without a further comma, find returns npos and the minimum turns it into the end of the
        // text. For "1,3" the pieces start at 0 and 2; the next start, 4, is past the end and
        // stops the loop.
        const size_t comma = std::min(text.find(',', at), text.size());
        uint64_t v = 0;
        if (!ParseUnsigned(text.substr(at, comma - at), &v) || v > 127) return false;
        out->push_back(static_cast<unsigned>(v));
        at = comma + 1;
    }
    return !out->empty();
}

bool ParsePolicy(const std::string& v, DmrPeerPolicy* p) {
    uint64_t n = 0;
    if (v == "ack") {
        p->kind = DmrPeerPolicy::Kind::kAck;
    } else if (v == "silent") {
        // rfind with position 0 is a prefix test. A NACK's number is the 5-bit class-and-type of
        // the response header, hence at most 31.
        p->kind = DmrPeerPolicy::Kind::kSilent;
    } else if (v.rfind("nack:", 0) == 0 && ParseUnsigned(v.substr(5), &n) && n <= 31) {
        p->kind = DmrPeerPolicy::Kind::kNack;
        p->nack = static_cast<uint8_t>(n);
    } else if (v.rfind("sack:", 0) == 0 && Blocks(v.substr(5), &p->blocks)) {
        p->kind = DmrPeerPolicy::Kind::kSack;
    } else {
        return false;
    }
    return true;
}

// at SECONDS csbk|voice|data|short ...
bool ParseAction(const std::vector<std::string>& t, DmrPeerAction* a, std::string* what) {
    // The caller has made sure that there are at least three words and that the third is one of
    // the four kinds, so whatever is not one of the first three is a short data action.
    int64_t at_us = 0;
    if (!ParseSeconds(t[1], &at_us)) {
        *what = "bad time '" + t[1] + "'";
        return false;
    }
    a->at_us = static_cast<uint64_t>(at_us);
    a->kind = t[2] == "csbk"    ? DmrPeerAction::Kind::kCsbk
              : t[2] == "voice" ? DmrPeerAction::Kind::kVoice
              : t[2] == "data"  ? DmrPeerAction::Kind::kData
                                : DmrPeerAction::Kind::kShort;
    const bool is_short = a->kind == DmrPeerAction::Kind::kShort;
    // Set before the settings are read, so that a sap= in the line still overrides it.
    if (is_short) a->sap = 10;  // short data
    bool have_to = false, have_bytes = false, have_ports = false, have_dd = false;
    // One bit for each of the three privacy settings, so 7 means all were given and any other
    // non-zero value means the set is incomplete.
    unsigned privacy_keys = 0;  // key-type=, key-id=, iv= seen
    DmrPeerAction::Privacy privacy;
    // Each branch tests the action's kind, the key and the value's range together. A setting with
    // a value out of range, or one that belongs to another kind of action, therefore falls through
    // to the final else and is reported as a bad setting.
    for (size_t i = 3; i < t.size(); ++i) {
        const std::string& w = t[i];
        const size_t eq = w.find('=');
        const std::string key = eq == std::string::npos ? w : w.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
        uint64_t v = 0;
        std::vector<uint8_t> bytes;
        const bool csbk = a->kind == DmrPeerAction::Kind::kCsbk;
        const bool data = a->kind == DmrPeerAction::Kind::kData || is_short;
        if (csbk && key == "count" && ParseUnsigned(value, &v) && v >= 1 && v <= 10000000) {
            a->count = static_cast<unsigned>(v);
        } else if (csbk && w == "bad-crc") {
            a->bad_crc = true;
        } else if (!csbk && key == "to" && ParseUnsigned(value, &v) && v <= 0xFFFFFF) {
            a->to = static_cast<uint32_t>(v);
            have_to = true;
        } else if (!csbk && w == "group") {
            a->group = true;
        } else if (a->kind == DmrPeerAction::Kind::kVoice && key == "superframes" && ParseUnsigned(value, &v) &&
                   v >= 1 && v <= 10000) {
            a->superframes = static_cast<unsigned>(v);
        } else if (a->kind == DmrPeerAction::Kind::kVoice && key == "options" && ParseUnsigned(value, &v) &&
                   v <= 0xFF) {
            a->options = static_cast<uint8_t>(v);
        } else if (a->kind == DmrPeerAction::Kind::kVoice && key == "key-type" && ParseUnsigned(value, &v) &&
                   v <= 7) {
            privacy.key_type = static_cast<uint8_t>(v);
            privacy_keys |= 1;
        } else if (a->kind == DmrPeerAction::Kind::kVoice && key == "key-id" && ParseUnsigned(value, &v) &&
                   v <= 0xFF) {
            privacy.key_id = static_cast<uint8_t>(v);
            privacy_keys |= 2;
        } else if (a->kind == DmrPeerAction::Kind::kVoice && key == "iv" && ParseUnsigned(value, &v) &&
                   v <= UINT32_MAX) {
            privacy.iv = static_cast<uint32_t>(v);
            privacy_keys |= 4;
        } else if (data && w == "confirmed") {
            a->confirmed = true;
        } else if (is_short && key == "dd" && ParseUnsigned(value, &v) && v <= 63) {
            // dd= also selects the defined format; ports and dd= use the same header bits, which
            // is why the two are refused together further down.
            a->dpf = 13;
            a->dd = static_cast<uint8_t>(v);
            have_dd = true;
        } else if (is_short && (key == "sp" || key == "dp") && ParseUnsigned(value, &v) && v <= 7) {
            (key == "sp" ? a->sp : a->dp) = static_cast<uint8_t>(v);
            have_ports = true;
        } else if (is_short && key == "status" && ParseUnsigned(value, &v) && v <= 1023) {
            a->status = static_cast<uint16_t>(v);
            // A status value counts as the data, since the header carries it and no blocks follow.
            have_bytes = true;
        } else if (!is_short && data && key == "rate" && (value == "1/2" || value == "3/4" || value == "1")) {
            a->rate_type = value == "1/2" ? dmr::kRateHalf : value == "3/4" ? dmr::kRateThreeQuarter : dmr::kRateOne;
        } else if (data && key == "sap" && ParseUnsigned(value, &v) && v <= 15) {
            a->sap = static_cast<uint8_t>(v);
        } else if (!is_short && data && key == "lose" && Blocks(value, &a->lose)) {
        } else if (data && key == "bytes" && ParseUnsigned(value, &v) && v <= 4096) {
            a->payload.resize(v);
            // A fixed pattern that a test can recompute: the bytes start 11, 48, 85 and wrap at
            // 256, so byte 7 is 14.
            for (size_t k = 0; k < v; ++k) a->payload[k] = static_cast<uint8_t>(k * 37 + 11);
            // bytes=0 counts as data given, so an empty message can be sent on purpose.
            have_bytes = true;
        } else if ((csbk || data) && eq == std::string::npos && i + 1 == t.size() && Hex(w, &bytes)) {
            if (csbk && bytes.size() != 10) {
                *what = "a CSBK is 10 bytes";
                return false;
            }
            if (csbk) {
                std::copy(bytes.begin(), bytes.end(), a->csbk.begin());
            } else {
                a->payload = bytes;
            }
            // Only the last word can be the hex data, and only if it holds no equals sign; a hex
            // word in an earlier place is reported as a bad setting.
            have_bytes = true;
        } else {
            *what = "bad setting '" + w + "'";
            return false;
        }
    }
    if (privacy_keys != 0 && privacy_keys != 7) {
        *what = "a privacy call needs key-type=, key-id= and iv=";
        return false;
    }
    // The optional is filled only for a complete set, so its presence alone tells Act to send a
    // privacy call.
    if (privacy_keys == 7) a->privacy = privacy;
    if (a->kind != DmrPeerAction::Kind::kVoice && !have_bytes) {
        *what = csbk_or_data_missing(a->kind);
        return false;
    }
    if (is_short && have_dd && have_ports) {
        *what = "dd= (defined short data) takes no ports";
        return false;
    }
    // The test is whether a status was given, not its value, so status=0 is covered too.
    if (is_short && a->status && (have_dd || a->confirmed || !a->payload.empty())) {
        *what = "status= is a header alone: no data, dd= or confirmed";
        return false;
    }
    // A CSBK carries its addresses within its ten bytes, so it alone needs no to=.
    if (a->kind != DmrPeerAction::Kind::kCsbk && !have_to) {
        *what = "to= is missing";
        return false;
    }
    return true;
}

}  // namespace

const char* DmrSyncName(air::DmrSync sync) {
    switch (sync) {
        case air::DmrSync::kData: return "data";
        case air::DmrSync::kVoice: return "voice";
        case air::DmrSync::kNone: break;
    }
    return "none";
}

// Splits the whole number of microseconds instead of using floating point, so no digit is lost on
// long runs: 1500000 prints as 1.500000.
std::string AirSeconds(uint64_t us) {
    char b[40];
    std::snprintf(b, sizeof b, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return b;
}

bool ParseDmrPeer(const std::vector<AirFileLine>& lines, DmrPeerConfig* out, std::string* error) {
    // Settings are gathered in a local copy and moved to out at the very end, so a failed parse
    // leaves the caller's configuration as it was.
    DmrPeerConfig c;
    bool have_freq = false;
    const auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        // Stores the parsed number in v for the branch that follows. A failed test makes the chain
        // go on to the next key.
        auto number = [&](uint64_t max) { return ParseUnsigned(value, &v) && v <= max; };
        if (key == "id" && number(UINT32_MAX) && v > 0) {
            c.id = static_cast<unsigned>(v);
        } else if (key == "freq" && number(UINT32_MAX) && v > 0) {
            c.freq_hz = static_cast<uint32_t>(v);
            have_freq = true;
        } else if (key == "cc" && number(15)) {
            c.colour_code = static_cast<uint8_t>(v);
        } else if (key == "slot" && number(2) && v >= 1) {
            c.timeslot = static_cast<unsigned>(v);
        } else if (key == "level" && ParseSigned(value, &s) && s >= -200 && s <= 60) {
            c.level_dbm = static_cast<int>(s);
        } else if (key == "address" && number(0xFFFFFF) && v > 0) {
            c.address = static_cast<uint32_t>(v);
        } else if (key == "tx" && number(UINT32_MAX) && v > 0) {
            c.tx_hz = static_cast<uint32_t>(v);
        } else if (key == "respond" && ParsePolicy(value, &c.respond)) {
        } else {
            // Reaching this point means that either the key is unknown or its value was refused;
            // the list of names tells the two apart. A new key needs an entry here as well as its
            // branch above, or its bad values are reported as an unknown key.
            const bool known = key == "id" || key == "freq" || key == "cc" || key == "slot" ||
                               key == "level" || key == "address" || key == "respond" || key == "tx";
            return known ? Setting::kBadValue : Setting::kUnknownKey;
        }
        return Setting::kTaken;
    };
    const auto finish = [&]() -> std::string { return have_freq ? "" : "freq= is missing"; };
    const auto script = [&](const std::vector<std::string>& t, const AirFileLine& line) -> std::string {
        // Has to come before the general "on" case below, which accepts only the word csbk and
        // would reject this line.
        if (t[0] == "on" && t.size() >= 2 && t[1] == "uu-request") {
            uint64_t code = 0;
            if (t.size() != 4 || t[2] != "answer" || !ParseUnsigned(t[3], &code) || code > 0xFF) {
                return "expected 'on uu-request answer CODE' (0..255)";
            }
            c.uu_answer = static_cast<uint8_t>(code);
            return "";
        }
        if (t[0] == "on") {
            DmrPeerAnswer a;
            uint64_t op = 0;
            std::vector<uint8_t> bytes;
            if (t.size() != 5 || t[1] != "csbk" || !ParseUnsigned(t[2], &op) || op > 0x3F || t[3] != "answer" ||
                !Hex(t[4], &bytes) || bytes.size() != 10) {
                return "expected 'on csbk OPCODE answer HEX' (10 bytes)";
            }
            a.opcode = static_cast<uint8_t>(op);
            std::copy(bytes.begin(), bytes.end(), a.csbk.begin());
            // Several answers may name the same opcode. Decode goes through them all, so each one
            // is sent, in the order of the lines.
            c.answers.push_back(a);
            return "";
        }
        // Tested ahead of the raw send form, which also starts with "at" but has "send" as its
        // third word.
        if (t[0] == "at" && t.size() >= 3 &&
            (t[2] == "csbk" || t[2] == "voice" || t[2] == "data" || t[2] == "short")) {
            DmrPeerAction a;
            std::string what;
            if (!ParseAction(t, &a, &what)) return what;
            // The whole line is kept for the log, where it identifies a message that was refused.
            a.text = line.text;
            c.actions.push_back(std::move(a));
            return "";
        }
        if ((t[0] != "at" && t[0] != "burst") || t.size() < 4 || t[2] != "send") {
            return "expected 'at SECONDS send ... HEX' or 'burst NUMBER send ... HEX'";
        }
        DmrPeerSend send;
        if (t[0] == "at") {
            int64_t at_us = 0;
            if (!ParseSeconds(t[1], &at_us)) return "bad time '" + t[1] + "'";
            send.at_us = static_cast<uint64_t>(at_us);
        } else {
            uint64_t n = 0;
            if (!ParseUnsigned(t[1], &n) || n > 0xFFFF) return "bad burst number '" + t[1] + "'";
            send.burst_number = static_cast<uint16_t>(n);
        }
        // A raw burst is a CSBK with data sync unless type= or sync= says otherwise. Its bytes go
        // out as written: no CRC or parity is added on this path.
        send.burst.data_type = 3;
        send.burst.sync = air::DmrSync::kData;
        // Stops before the last word, which is the hex payload.
        for (size_t i = 3; i + 1 < t.size(); ++i) {
            uint64_t v = 0;
            if (t[i].rfind("type=", 0) == 0 && ParseUnsigned(t[i].substr(5), &v) && v <= 255) {
                send.burst.data_type = static_cast<uint8_t>(v);
            } else if (t[i] == "sync=data") {
                send.burst.sync = air::DmrSync::kData;
            } else if (t[i] == "sync=voice") {
                send.burst.sync = air::DmrSync::kVoice;
            } else if (t[i] == "sync=none") {
                send.burst.sync = air::DmrSync::kNone;
            } else {
                return "bad setting '" + t[i] + "'";
            }
        }
        std::vector<uint8_t> bytes;
        if (!Hex(t.back(), &bytes)) return "bad hex bytes '" + t.back() + "'";
        if (bytes.size() > air::kDmrPayloadBytes) {
            return "a burst holds at most " + std::to_string(air::kDmrPayloadBytes) + " bytes";
        }
        std::copy(bytes.begin(), bytes.end(), send.burst.payload.begin());
        send.text = line.text;
        c.sends.push_back(std::move(send));
        return "";
    };
    if (!ParseStationLines(lines, "dmr-peer", "a", take, finish, script, error)) return false;
    *out = std::move(c);
    return true;
}

DmrPeer::DmrPeer(air::Medium& medium, DmrPeerConfig config, LogFn log)
    : medium_(medium), config_(std::move(config)), log_(std::move(log)), token_(std::make_shared<bool>(true)) {
    // Keeps the colour code to its four bits, so it can equal the code of a received burst in
    // OnReception.
    config_.colour_code &= 0xF;
    // Without tx= the station sends on the frequency it listens to.
    if (config_.tx_hz == 0) config_.tx_hz = config_.freq_hz;
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(station(), config_.freq_hz);
    // Callbacks hold only a weak reference to the token. The clock may still run them after the
    // station is gone; they then find the token expired or false and return before touching any
    // member.
    std::weak_ptr<bool> token = token_;
    // Slots that start before the station could announce them belong to air
    // time already past (an earlier boot's): they are passed over.
    const uint64_t first = medium_.clock().Now() + air::kAnnounceLeadUs;
    // Timeslots are numbered 1 and 2 in the configuration, slots 0 and 1 on the air.
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    for (const DmrPeerSend& send : config_.sends) {
        uint64_t slot_us = 0;
        if (send.at_us) {
            if (*send.at_us < first) continue;
            // An "at" time is moved to the next start of the station's own timeslot. A "burst"
            // line names its slot by the burst number itself, so the configured timeslot plays no
            // part there.
            slot_us = air::DmrNextSlotStart(*send.at_us, slot);
        } else {
            slot_us = air::DmrSlotStartOfBurst(first, *send.burst_number);
        }
        // The comparison guards against the unsigned subtraction wrapping when the slot lies very
        // near time zero.
        const uint64_t announce = slot_us >= kPrepareUs ? slot_us - kPrepareUs : 0;
        // The callback refers to the entry inside config_.sends instead of copying it, so that
        // vector must not change after construction. The same holds for config_.actions below.
        medium_.clock().At(announce, station(), [this, token, &send, slot_us] {
            if (const auto alive = token.lock(); alive && *alive) Send(slot_us, send);
        });
    }
    for (const DmrPeerAction& action : config_.actions) {
        if (action.at_us < first) continue;
        Later(action.at_us, [this, &action] { Act(action); });
    }
}

DmrPeer::~DmrPeer() {
    *token_ = false;
    // The token is cleared first, so callbacks still pending in the clock are already dead while
    // the station is being taken off the medium.
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

// Sends one scripted raw burst. It goes straight to the medium and bypasses the transmit queue, so
// it neither waits for queued bursts nor moves next_free_us_.
void DmrPeer::Send(uint64_t slot_us, const DmrPeerSend& send) {
    air::DmrBurst b = send.burst;
    // Number and colour code come from the slot and the configuration, so whatever the script's
    // burst holds there is replaced.
    b.burst_number = air::DmrBurstNumberAt(slot_us);
    b.colour_code = config_.colour_code;
    const std::string prefix = "dmr-peer " + std::to_string(station()) + ": air " + AirSeconds(slot_us) + " freq " +
                               std::to_string(config_.tx_hz) + " ";
    const uint64_t id = medium_.AnnounceBurst(station(), config_.tx_hz, slot_us, b,
                                              static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm);
    // An id of 0 means that the medium did not take the burst. It is logged, not counted and not
    // tried again.
    if (id == 0) {
        if (log_) log_(prefix + "too late, not sent: " + send.text);
        return;
    }
    ++bursts_sent_;
    if (log_) log_(prefix + "send " + BurstText(b));
}

// Takes the bursts of the station's own timeslot and colour code, records them, and hands the
// readable ones to Decode, which drives the protocol. Garbled bursts are kept in heard_ but never
// decoded.
void DmrPeer::OnReception(const air::Reception& r) {
    if (r.kind != air::ReceptionKind::kBurst) return;
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    if (air::DmrSlotOf(r.burst.burst_number) != slot || r.burst.colour_code != config_.colour_code) return;
    // Trimmed in batches: at 1024 entries the oldest are erased down to 512, so the cost of moving
    // the rest falls on one burst in 512 and not on each.
    if (heard_.size() >= 2 * kHeardKept) heard_.erase(heard_.begin(), heard_.end() - kHeardKept);
    heard_.push_back(Heard{r.time_us, r.sender, r.garbled, r.level_dbm, r.burst});
    // Runs before the check for a log, since the protocol must work without one. As a result the
    // "decoded" line comes before the "heard" line of the same burst.
    if (!r.garbled) Decode(r);
    if (!log_) return;
    char level[32];
    std::snprintf(level, sizeof level, "%.1f", r.level_dbm);
    const std::string prefix = "dmr-peer " + std::to_string(station()) + ": air " + AirSeconds(r.time_us) +
                               " from " + std::to_string(r.sender) + " level " + level + " dBm ";
    if (r.garbled) {
        log_(prefix + "heard a garbled burst " + std::to_string(r.burst.burst_number));
    } else {
        log_(prefix + "heard " + BurstText(r.burst));
    }
}

}  // namespace sim

// ---- the protocol layer
namespace sim {
namespace {
constexpr uint64_t kQueueLeadUs = 20000;       // a queued burst is announced this long before its slot
constexpr uint64_t kResponseWaitUs = 1000000;  // own confirmed message: wait for the response
constexpr uint64_t kBlockWaitUs = 300000;      // reception: silence after a block before answering
// decoded_ and voice_ each grow to twice this number and are then cut back to the most recent
// 4096.
constexpr size_t kDecodedKept = 4096;
constexpr uint8_t kOpcodeUuRequest = 0x04;  // UU_V_Req
constexpr uint8_t kOpcodeUuAnswer = 0x05;   // UU_Ans_Rsp

void Put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
// The burst types that carry blocks of a data message; Decode passes these on to a response or a
// message being collected.
bool IsBlock(uint8_t t) { return t == dmr::kRateHalf || t == dmr::kRateThreeQuarter || t == dmr::kRateOne; }
uint32_t Get24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
bool IsShortDpf(uint8_t dpf) { return dpf == 13 || dpf == 14; }

std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string s;
    char x[4];
    for (uint8_t v : bytes) {
        std::snprintf(x, sizeof x, "%02X", unsigned{v});
        s += x;
    }
    return s;
}

// A short data header (DPF 13 or 14): appended blocks of this pass, F on
// the first pass, SARQ and A when confirmed, the bit padding of whole pad
// octets; the status form carries its value instead.
dmr::Block12 ShortHeader(const DmrPeerAction& a, uint32_t source, bool first, unsigned pass_blocks, uint8_t pad) {
    uint8_t t[10] = {};
    // The 6-bit count of appended blocks is split over bytes 0 and 1: 18 blocks (0x12) put 0x10 in
    // byte 0 and 2 in byte 1. For the status form it must be 0, because OnShortHeader tells a
    // status from raw data by that.
    const uint8_t ab = a.status ? 0 : static_cast<uint8_t>(pass_blocks & 0x3F);
    t[0] = static_cast<uint8_t>((a.group ? 0x80 : 0) | (a.confirmed ? 0x40 : 0) | (ab & 0x30) | (a.dpf & 0x0F));
    t[1] = static_cast<uint8_t>(a.sap << 4 | (ab & 0x0F));
    Put24(t + 2, a.to);
    Put24(t + 5, source);
    if (a.status) {
        // The 10-bit status is split as well: 513 (0x201) puts 2 in the low bits of byte 8 and
        // 0x01 in byte 9. The flag bits of the data form do not exist here.
        t[8] = static_cast<uint8_t>((a.sp & 7) << 5 | (a.dp & 7) << 2 | ((*a.status >> 8) & 3));
        t[9] = static_cast<uint8_t>(*a.status);
    } else {
        // Defined data puts its 6-bit DD in the same bits in which raw data has its two 3-bit
        // ports, so the DPF decides how they are read.
        const uint8_t head = a.dpf == 13 ? static_cast<uint8_t>((a.dd & 0x3F) << 2)
                                         : static_cast<uint8_t>((a.sp & 7) << 5 | (a.dp & 7) << 2);
        t[8] = static_cast<uint8_t>(head | (a.confirmed ? 2 : 0) | (first ? 1 : 0));
        // The header counts padding in bits. BuildDataBlocks pads by at most 23 octets, so the
        // largest value is 184 and fits the byte.
        t[9] = static_cast<uint8_t>(pad * 8);
    }
    return dmr::WithCrc(t, dmr::kMaskData);
}
}  // namespace

// Runs fn at the given air time unless the station has been destroyed by then. There is no way to
// cancel it; the message timers therefore carry a generation number and compare it when they fire.
void DmrPeer::Later(uint64_t time, std::function<void()> fn) {
    std::weak_ptr<bool> token = token_;
    medium_.clock().At(time, station(), [token, fn = std::move(fn)] {
        if (const auto alive = token.lock(); alive && *alive) fn();
    });
}

// t is the air time of the event and may lie ahead of the clock, as for a queued burst that is
// announced before its slot.
void DmrPeer::Log(uint64_t t, const std::string& what) {
    if (log_) log_("dmr-peer " + std::to_string(station()) + ": air " + AirSeconds(t) + " " + what);
}

air::DmrBurst DmrPeer::Burst(uint8_t type, const uint8_t* bytes, size_t n, air::DmrSync sync) const {
    air::DmrBurst b;
    b.data_type = type;
    b.sync = sync;
    // Bytes beyond the payload's size are cut off. Burst number and colour code are left for
    // Place, which knows the slot.
    std::copy(bytes, bytes + std::min(n, b.payload.size()), b.payload.begin());
    return b;
}

// All protocol traffic goes through this one queue and leaves in the order in which it was queued,
// one burst for each slot of the station's timeslot.
void DmrPeer::Queue(TxItem item) {
    tx_.push_back(std::move(item));
    Pump();
}

void DmrPeer::Pump() {
    // At most one slot is armed at a time. A call while one is armed can return at once, because
    // the armed callback calls Pump again after placing its burst.
    if (pump_armed_ || tx_.empty()) return;
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    const uint64_t start = air::DmrNextSlotStart(std::max(medium_.clock().Now() + kQueueLeadUs, next_free_us_), slot);
    // One microsecond past this start makes the next search move on to the following slot of the
    // timeslot instead of finding this one again.
    next_free_us_ = start + 1;
    pump_armed_ = true;
    Later(start - kQueueLeadUs, [this, start] {
        // Cleared before Place, so that a completion which queues more bursts can arm the next
        // slot; the Pump that follows then returns without doing anything.
        pump_armed_ = false;
        Place(start);
        Pump();
    });
}

void DmrPeer::Place(uint64_t slot_us) {
    if (tx_.empty()) return;
    TxItem& item = tx_.front();
    // A copy, because a repeated item is sent again and its stored burst must stay without a
    // slot's number.
    air::DmrBurst b = item.burst;
    b.burst_number = air::DmrBurstNumberAt(slot_us);
    b.colour_code = config_.colour_code;
    const uint64_t id = medium_.AnnounceBurst(station(), config_.tx_hz, slot_us, b,
                                              static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm);
    // A burst that the medium refuses still uses up its turn: it is not counted or logged, and the
    // queue moves on without a retry.
    if (id != 0) {
        ++bursts_sent_;
        Log(slot_us, "sent " + dmr::DescribeBurst(b.data_type, b.payload.data()));
    }
    // The count must start at 1 or more, since it is reduced before it is tested. An item with
    // repeat 2 stays at the front for two slots.
    if (--item.repeat == 0) {
        // The completion is moved out and the item removed before it runs, so it finds the queue
        // without the finished item and may add to it.
        std::function<void()> after = std::move(item.after);
        tx_.pop_front();
        if (after) after();
    }
}

// Turns one scripted action into queued bursts. CSBK and voice actions are complete once queued; a
// data action also sets up txm_, which follows the message until it is sent, answered or given up.
void DmrPeer::Act(const DmrPeerAction& a) {
    switch (a.kind) {
        case DmrPeerAction::Kind::kCsbk: {
            dmr::Block12 b = dmr::WithCrc(a.csbk.data(), dmr::kMaskCsbk);
            // Flipping one bit after the CRC has been added leaves the ten content bytes as
            // scripted and makes the check fail.
            if (a.bad_crc) b[11] ^= 0x01;
            TxItem item;
            item.burst = Burst(dmr::kCsbk, b.data(), b.size());
            item.repeat = a.count;
            Queue(std::move(item));
            break;
        }
        case DmrPeerAction::Kind::kVoice: {
            // LC: FLCO (0 group, 3 unit-to-unit), FID, service options,
            // destination, source; a privacy call is FID 0x10 with the
            // privacy bit.
            uint8_t lc[9] = {static_cast<uint8_t>(a.group ? 0x00 : 0x03),
                             static_cast<uint8_t>(a.privacy ? 0x10 : 0x00),
                             static_cast<uint8_t>(a.options | (a.privacy ? 0x40 : 0x00))};
            Put24(lc + 3, a.to);
            Put24(lc + 6, config_.address);
            const dmr::Block12 header = dmr::LcWord(lc, dmr::kRsMaskHeader);
            // The LC header is sent twice. A call of two superframes is thus 2 headers, 12 voice
            // bursts and 1 terminator, 15 in all, or 16 with a PI header.
            Queue({Burst(dmr::kVoiceLcHeader, header.data(), 12), 2, nullptr});
            if (a.privacy) {
                // PI header: group flag (bit 3), key type (bits 6-8), FID,
                // key id, IV, destination.
                uint8_t pi[10] = {static_cast<uint8_t>((a.group ? 0x20 : 0x00) | (a.privacy->key_type & 7)), 0x10,
                                  a.privacy->key_id};
                pi[3] = static_cast<uint8_t>(a.privacy->iv >> 24);
                pi[4] = static_cast<uint8_t>(a.privacy->iv >> 16);
                pi[5] = static_cast<uint8_t>(a.privacy->iv >> 8);
                pi[6] = static_cast<uint8_t>(a.privacy->iv);
                Put24(pi + 7, a.to);
                const dmr::Block12 h = dmr::WithCrc(pi, dmr::kMaskPi);
                Queue({Burst(dmr::kPiHeader, h.data(), 12), 1, nullptr});
            }
            const auto embedded = dmr::EmbeddedLc(lc);
            for (unsigned f = 0; f < a.superframes; ++f) {
                // Only the first burst of a superframe has voice sync; receivers here find the
                // place of the others from byte 27, which lies beyond the ten bytes of embedded
                // LC.
                for (uint8_t pos = 0; pos < 6; ++pos) {
                    air::DmrBurst v = Burst(dmr::kVoice, embedded.data(), embedded.size(),
                                            pos == 0 ? air::DmrSync::kVoice : air::DmrSync::kNone);
                    v.payload[27] = pos;
                    Queue({v, 1, nullptr});
                }
            }
            // The terminator repeats the header's LC under another mask, so one cannot pass for
            // the other in RsCheck.
            const dmr::Block12 term = dmr::LcWord(lc, dmr::kRsMaskTerminator);
            Queue({Burst(dmr::kTerminator, term.data(), 12), 1, nullptr});
            break;
        }
        case DmrPeerAction::Kind::kData:
        case DmrPeerAction::Kind::kShort: {
            // txm_ holds a single message. Starting another would overwrite the state that the
            // first one's timers and responses rely on, so the new one is dropped, not queued.
            if (txm_.active) {
                Log(medium_.clock().Now(), "data message refused, one is under way: " + a.text);
                return;
            }
            txm_ = TxMessage{};
            txm_.active = true;
            txm_.action = a;
            txm_.generation = ++generation_;
            // The number advances only when a message is acknowledged, so all passes of one
            // message carry the same one.
            txm_.sequence = tx_sequence_;
            if (a.status) {
                txm_.blocks.clear();  // status short data: the header alone
            } else {
                txm_.blocks = dmr::BuildDataBlocks(a.payload, a.rate_type, a.confirmed, &txm_.pad);
            }
            std::vector<unsigned> which;
            for (unsigned k = 0; k < txm_.blocks.size(); ++k) {
                // Blocks listed in lose= are left out of this first pass only, while the header
                // still announces the full count. The receiver sees a gap, and a later resend
                // includes them.
                if (std::find(a.lose.begin(), a.lose.end(), k) == a.lose.end()) which.push_back(k);
            }
            SendDataPass(true, which);
            break;
        }
    }
}

// One pass of the own data message: the header (blocks to follow = the
// message's blocks, F 1 on the first pass, F 0 and the count sent on a
// selective resend) and the chosen blocks.
void DmrPeer::SendDataPass(bool first, const std::vector<unsigned>& which) {
    const DmrPeerAction& a = txm_.action;
    // Filled for both kinds of message, but used only for a plain data message; short data builds
    // its own header from the action.
    dmr::DataHeader h;
    h.group = a.group;
    h.response_requested = a.confirmed;
    h.format = a.confirmed ? 3 : 2;
    h.sap = a.sap;
    h.pad_octets = txm_.pad;
    h.destination = a.to;
    h.source = config_.address;
    h.full_message = first;
    // A selective resend announces only the blocks it carries, because the receiver uses this
    // count to tell when the pass is over.
    h.blocks = static_cast<uint8_t>(first ? txm_.blocks.size() : which.size());
    h.sequence = txm_.sequence;
    const dmr::Block12 header =
        a.kind == DmrPeerAction::Kind::kShort
            ? ShortHeader(a, config_.address, first, static_cast<unsigned>(first ? txm_.blocks.size() : which.size()),
                          txm_.pad)
            : dmr::BuildDataHeader(h);
    Queue({Burst(dmr::kDataHeader, header.data(), 12), 1, nullptr});
    // Remembered so that the completion can tell whether a response has been handled, or another
    // message begun, before the pass went out.
    const uint64_t gen = txm_.generation;
    for (size_t i = 0; i < which.size(); ++i) {
        const auto& b = txm_.blocks[which[i]];
        TxItem item{Burst(a.rate_type, b.data(), b.size()), 1, nullptr};
        Queue(std::move(item));
    }
    // After the pass: unconfirmed is done; confirmed waits for the response.
    tx_.back().after = [this, gen] {
        if (!txm_.active || txm_.generation != gen) return;
        if (!txm_.action.confirmed) {
            txm_.active = false;
            // Nothing answers an unconfirmed message, so placing its last burst is the outcome.
            outcomes_.push_back("sent");
            return;
        }
        // Started when the last burst is announced, so the wait does not include the time that the
        // pass spent in the queue.
        ArmResponseTimer();
    };
}

void DmrPeer::ArmResponseTimer() {
    // A fresh number makes this the one timer that counts; OnResponse changes the number and so
    // switches the timer off.
    const uint64_t gen = ++generation_;
    txm_.generation = gen;
    Later(medium_.clock().Now() + kResponseWaitUs, [this, gen] {
        if (!txm_.active || txm_.generation != gen) return;
        // The full message goes out at most three times: the first pass, then one more after each
        // of the first two timeouts. The third timeout ends it. Selective resends do not reset the
        // count.
        if (++txm_.timeouts >= 3) {
            txm_.active = false;
            outcomes_.push_back("no response");
            Log(medium_.clock().Now(), "no response to the data message");
            return;
        }
        std::vector<unsigned> all(txm_.blocks.size());
        // After silence nothing is known about what arrived, so every block is sent again,
        // including those left out by lose=, with F set as on a first pass.
        for (unsigned k = 0; k < all.size(); ++k) all[k] = k;
        SendDataPass(true, all);
    });
}

// Acts on a response to the station's own message: class-and-type 1 ends it as acknowledged, 16
// asks for a selective resend, and anything else ends it as refused. Responses are ignored when no
// confirmed message is under way.
void DmrPeer::OnResponse(uint8_t class_type, uint8_t status, const std::vector<uint8_t>& bitmap) {
    if (!txm_.active || !txm_.action.confirmed) return;
    ++txm_.generation;  // the response timer is off
    if (class_type == 1) {
        txm_.active = false;
        // The 3-bit number goes from 7 back to 0.
        tx_sequence_ = static_cast<uint8_t>((tx_sequence_ + 1) & 7);
        outcomes_.push_back("ack");
        return;
    }
    // Nine selective resends are allowed. The tenth request is treated as a refusal and recorded
    // as "nack 16", which keeps two stations from going on forever.
    if (class_type == 16 && ++txm_.passes <= 9) {
        std::vector<unsigned> which;
        for (unsigned k = 0; k < txm_.blocks.size(); ++k) {
            // Bit k set means block k has arrived, lowest bit of byte 0 first. A block beyond the
            // end of the bitmap counts as missing, so an empty bitmap asks for everything.
            const bool have = k / 8 < bitmap.size() && (bitmap[k / 8] >> (k & 7) & 1u);
            if (!have) which.push_back(k);
        }
        // A request that names no missing block leaves nothing to send, so it also ends the
        // message as a refusal.
        if (!which.empty()) {
            SendDataPass(false, which);
            return;
        }
    }
    txm_.active = false;
    (void)status;
    outcomes_.push_back("nack " + std::to_string(class_type));
}

// The voice call's headers, embedded LC and terminator with their fields.
void DmrPeer::DecodeVoice(uint64_t time_us, uint8_t type, const uint8_t* p) {
    VoiceHeard v;
    v.time_us = time_us;
    // Shared by the header, terminator and embedded forms, which hold the LC in the same nine
    // bytes.
    const auto lc_fields = [&v](const uint8_t* lc) {
        v.group = (lc[0] & 0x3F) == 0;
        v.fid = lc[1];
        v.options = lc[2];
        v.to = Get24(lc + 3);
        v.from = Get24(lc + 6);
    };
    if (type == dmr::kVoiceLcHeader || type == dmr::kTerminator) {
        dmr::Block12 w{};
        std::copy(p, p + 12, w.begin());
        // The fields are taken from w, not p, because RsCheck may have corrected a byte there.
        if (!dmr::RsCheck(&w, type == dmr::kVoiceLcHeader ? dmr::kRsMaskHeader : dmr::kRsMaskTerminator)) return;
        v.kind = type == dmr::kVoiceLcHeader ? VoiceHeard::Kind::kLcHeader : VoiceHeard::Kind::kTerminator;
        lc_fields(w.data());
    } else if (type == dmr::kPiHeader) {
        if (!dmr::CrcOk(p, dmr::kMaskPi)) return;
        v.kind = VoiceHeard::Kind::kPiHeader;
        // In the PI header the group flag and the key type share byte 0, and the destination is at
        // byte 7; there is no source, so from keeps its default.
        v.group = (p[0] & 0x20) != 0;
        v.key_type = static_cast<uint8_t>(p[0] & 7);
        v.fid = p[1];
        v.key_id = p[2];
        v.iv = uint32_t{p[3]} << 24 | uint32_t{p[4]} << 16 | uint32_t{p[5]} << 8 | p[6];
        v.to = Get24(p + 7);
    } else if (type == dmr::kVoice) {
        // One per superframe, from its last burst: the LC is whole there
        // (a sender may supply a new superframe's LC after its first burst).
        if (p[27] != 5 || !dmr::EmbeddedLcOk(p)) return;
        v.kind = VoiceHeard::Kind::kEmbedded;
        lc_fields(p);
    } else {
        return;
    }
    if (voice_.size() >= 2 * kDecodedKept) voice_.erase(voice_.begin(), voice_.end() - kDecodedKept);
    voice_.push_back(v);
}

// A unit-to-unit voice request to this station: the scripted answer
// response goes to the requester.
void DmrPeer::AnswerUuRequest(const uint8_t* p) {
    // An address of 0 means that none was configured. The presence of uu_answer is tested, not its
    // value, so the scripted code 0 is still sent.
    if (!config_.uu_answer || config_.address == 0 || Get24(p + 4) != config_.address) return;
    uint8_t ans[10] = {static_cast<uint8_t>(0x80 | kOpcodeUuAnswer), 0x00, 0x00, *config_.uu_answer};
    // The request has its target at byte 4 and its sender at byte 7; the answer swaps the two.
    Put24(ans + 4, Get24(p + 7));
    Put24(ans + 7, config_.address);
    const dmr::Block12 b = dmr::WithCrc(ans, dmr::kMaskCsbk);
    Queue({Burst(dmr::kCsbk, b.data(), 12), 1, nullptr});
}

// The receiving side of the protocol. Every burst is recorded as text and offered to DecodeVoice;
// then CSBKs are answered, data headers open or resume a reception, and blocks go to whichever
// reception is open. Blocks carry no address, so a header must have been heard first.
void DmrPeer::Decode(const air::Reception& r) {
    const air::DmrBurst& b = r.burst;
    const uint8_t* p = b.payload.data();
    if (decoded_.size() >= 2 * kDecodedKept) decoded_.erase(decoded_.begin(), decoded_.end() - kDecodedKept);
    // Recorded before any filtering, so bursts for other stations and those with a bad CRC appear
    // in the list too.
    decoded_.push_back(Decoded{r.time_us, b.data_type, dmr::DescribeBurst(b.data_type, p)});
    Log(r.time_us, "decoded " + decoded_.back().text);
    const uint64_t now = medium_.clock().Now();
    DecodeVoice(r.time_us, b.data_type, p);
    if (b.data_type == dmr::kCsbk && dmr::CrcOk(p, dmr::kMaskCsbk)) {
        // The built-in request answer and the scripted answers are independent: a line for opcode
        // 4 is answered in addition to uu_answer.
        if ((p[0] & 0x3F) == kOpcodeUuRequest) AnswerUuRequest(p);
        for (const DmrPeerAnswer& a : config_.answers) {
            if ((p[0] & 0x3F) != a.opcode) continue;
            const dmr::Block12 ans = dmr::WithCrc(a.csbk.data(), dmr::kMaskCsbk);
            Queue({Burst(dmr::kCsbk, ans.data(), 12), 1, nullptr});
        }
        return;
    }
    if (b.data_type == dmr::kDataHeader) {
        const auto h = dmr::ParseDataHeader(p);
        // Short headers leave before the address test below because OnShortHeader has its own,
        // which also lets group messages through.
        if (h && IsShortDpf(h->format)) {
            OnShortHeader(p);
            return;
        }
        if (!h || h->destination != config_.address) return;
        if (h->format == 1) {
            // A response to the station's own message. It is kept in rsp_, apart from rx_, so it
            // does not disturb a message being received.
            rsp_ = RxResponse{};
            rsp_.class_type = h->response_class_type;
            rsp_.status = h->response_status;
            rsp_.expected = h->blocks;
            if (h->blocks == 0) {
                // No blocks follow, so there is no bitmap to wait for.
                OnResponse(rsp_.class_type, rsp_.status, {});
            } else {
                rsp_.active = true;
            }
            return;
        }
        if (h->format != 2 && h->format != 3) return;
        // A header with F 0 from the same source with the same number continues the open reception
        // and keeps the blocks already held. Otherwise the header starts a new one.
        const bool resend = rx_.active && !h->full_message && h->source == rx_.source && h->sequence == rx_.sequence;
        if (!resend) {
            rx_ = RxMessage{};
            rx_.active = true;
            rx_.source = h->source;
            rx_.destination = h->destination;
            rx_.confirmed = h->format == 3;
            rx_.response = h->response_requested;
            rx_.sap = h->sap;
            rx_.dpf = h->format;
            rx_.sequence = h->sequence;
            rx_.pad = h->pad_octets;
            rx_.blocks = h->blocks;
            rx_.got.assign(h->blocks, {});
            rx_.have.assign(h->blocks, false);
            // A confirmed message like the last one delivered (S 0) is a
            // duplicate: answered, not delivered again.
            if (rx_.confirmed && !h->resync && last_rx_sequence_ == h->sequence && !messages_.empty() &&
                messages_.back().source == h->source) {
                // Closed again at once, so the blocks that follow the repeated header are ignored.
                rx_.active = false;
                Log(now, "duplicate data message from " + std::to_string(h->source));
                if (config_.respond.kind == DmrPeerPolicy::Kind::kSilent) return;
                dmr::DataHeader a;
                a.format = 1;
                a.sap = h->sap;
                a.destination = h->source;
                a.source = config_.address;
                // The repeat suggests that the sender missed the earlier answer, so it gets a
                // plain acknowledgement whatever NACK or SACK the policy holds; only the silent
                // policy keeps quiet.
                a.response_class_type = 1;
                a.response_status = h->sequence;
                const dmr::Block12 hb = dmr::BuildDataHeader(a);
                Queue({Burst(dmr::kDataHeader, hb.data(), 12), 1, nullptr});
                return;
            }
        }
        // These count the current pass, unlike rx_.blocks, which is the size of the whole message.
        // After a resend of 2 blocks out of 10, expected is 2 while blocks stays 10.
        rx_.expected = h->blocks;
        rx_.heard = 0;
        rx_.sacked = false;
        if (h->blocks == 0) {
            FinishRx();
            return;
        }
        ArmRxTimer();
        return;
    }
    if (!IsBlock(b.data_type)) return;
    // While a response's bitmap is being collected, all blocks belong to it and none reach the
    // message reception.
    if (rsp_.active) {
        rsp_.blocks.emplace_back(p, p + dmr::BlockBytes(b.data_type));
        if (rsp_.blocks.size() >= rsp_.expected) {
            rsp_.active = false;
            // The bitmap is joined as unconfirmed rate 1/2 with pad 0, the form in which FinishRx
            // builds it. If its CRC-32 fails the response is dropped, and the response timer later
            // repeats the message.
            const auto bitmap = dmr::JoinDataBlocks(rsp_.blocks, dmr::kRateHalf, false, 0);
            if (bitmap) OnResponse(rsp_.class_type, rsp_.status, *bitmap);
        }
        return;
    }
    // After a SACK, blocks are ignored until a new header has reset the pass counters.
    if (!rx_.active || rx_.sacked) return;
    rx_.data_type = b.data_type;
    std::vector<uint8_t> block(p, p + dmr::BlockBytes(b.data_type));
    if (rx_.confirmed) {
        const auto serial = dmr::ConfirmedSerial(block.data(), b.data_type);
        // The CRC-9 and the range must both hold before the serial is used as an index. A block
        // that fails is not stored but still counts as heard below, so the pass ends on time and
        // the block is reported missing.
        if (serial && *serial < rx_.blocks) {
            rx_.got[*serial] = std::move(block);
            rx_.have[*serial] = true;
        }
    } else {
        // Unconfirmed blocks have no serial, so their place is the order of arrival.
        const unsigned at = rx_.heard;
        if (at < rx_.blocks) {
            rx_.got[at] = std::move(block);
            rx_.have[at] = true;
        }
    }
    ++rx_.heard;
    // The pass ends by count, not by completeness; FinishRx decides what is missing.
    if (rx_.heard >= rx_.expected) {
        FinishRx();
    } else {
        ArmRxTimer();
    }
}

// A short data header heard: to its address or a group. The status form is
// a whole message; the others collect their appended blocks like a data
// message (confirmed blocks when it asks for selective retransmission).
void DmrPeer::OnShortHeader(const uint8_t* p) {
    const uint64_t now = medium_.clock().Now();
    const uint8_t dpf = p[0] & 0x0F;
    const bool group = (p[0] & 0x80) != 0;
    const uint32_t destination = Get24(p + 2);
    const uint32_t source = Get24(p + 5);
    // Any group address is accepted, since the station keeps no list of groups. Its own source
    // address is refused, so it does not take its own messages.
    if ((!group && destination != config_.address) || source == config_.address) return;
    const unsigned ab = (p[0] & 0x30u) | (p[1] & 0x0Fu);
    // With no appended blocks the two low bits of byte 8 belong to the status value, so this case
    // must be settled before they are read as flags further down.
    if (dpf == 14 && ab == 0) {
        // The message is complete as it stands and goes straight to messages_, without touching a
        // reception that may be open in rx_.
        Message m{now, source, destination, static_cast<uint8_t>(p[1] >> 4), false, {}};
        m.group = group;
        m.dpf = dpf;
        m.sp = static_cast<uint8_t>(p[8] >> 5);
        m.dp = static_cast<uint8_t>((p[8] >> 2) & 7);
        m.status = static_cast<uint16_t>((p[8] & 3u) << 8 | p[9]);
        messages_.push_back(m);
        Log(now, "status short data " + std::to_string(*m.status) + " from " + std::to_string(source) + " to " +
                     std::to_string(destination) + (group ? " (group)" : ""));
        // A confirmed status to this station is answered as the policy says
        // (a NACK by its class, a SACK, which names no block here, as an ACK).
        if ((p[0] & 0x40) != 0 && !group && config_.respond.kind != DmrPeerPolicy::Kind::kSilent) {
            // Leaves the sender one more slot of this timeslot before the answer, as FinishRx
            // does.
            next_free_us_ = std::max(next_free_us_, now + 2 * air::kDmrSlotUs);
            dmr::DataHeader a;
            a.format = 1;
            a.sap = static_cast<uint8_t>(p[1] >> 4);
            a.destination = source;
            a.source = config_.address;
            a.response_class_type = config_.respond.kind == DmrPeerPolicy::Kind::kNack ? config_.respond.nack : 1;
            a.response_status = 0;
            a.blocks = 0;
            const dmr::Block12 hb = dmr::BuildDataHeader(a);
            Queue({Burst(dmr::kDataHeader, hb.data(), 12), 1, nullptr});
        }
        return;
    }
    const bool full = (p[8] & 1) != 0;
    // Short headers have no sequence number, so a resend is recognised by source and format alone.
    const bool resend = rx_.active && !full && rx_.source == source && rx_.dpf == dpf;
    // A header with F 0 and no matching reception carries only part of a message whose other
    // blocks were never held, so it cannot be used.
    if (!full && !resend) return;
    if (!resend) {
        rx_ = RxMessage{};
        rx_.active = true;
        rx_.source = source;
        rx_.destination = destination;
        rx_.group = group;
        rx_.confirmed = (p[8] & 2) != 0;
        rx_.response = (p[0] & 0x40) != 0;
        rx_.sap = static_cast<uint8_t>(p[1] >> 4);
        rx_.dpf = dpf;
        // The same bits are read both as DD and as ports, and dpf tells which reading applies. For
        // 0x57 in byte 8, DD is 21, SP 2 and DP 5, with both flag bits set.
        rx_.dd = static_cast<uint8_t>(p[8] >> 2);
        rx_.sp = static_cast<uint8_t>(p[8] >> 5);
        rx_.dp = static_cast<uint8_t>((p[8] >> 2) & 7);
        // The padding in bits is split into whole octets, which JoinDataBlocks removes, and a rest
        // that is only passed on with the message. 21 bits give 2 octets and 5 bits.
        rx_.pad = static_cast<uint8_t>(p[9] / 8);
        rx_.pad_bits = static_cast<uint8_t>(p[9] % 8);
        rx_.blocks = ab;
        rx_.got.assign(ab, {});
        rx_.have.assign(ab, false);
    }
    rx_.expected = ab;
    rx_.heard = 0;
    rx_.sacked = false;
    if (ab == 0) {
        FinishRx();
        return;
    }
    ArmRxTimer();
}

// The silence is measured from the latest header or block, because each block heard within a pass
// arms the wait anew under a higher number.
void DmrPeer::ArmRxTimer() {
    const uint64_t gen = ++rx_.generation;
    Later(medium_.clock().Now() + kBlockWaitUs, [this, gen] {
        if (rx_.active && rx_.generation == gen) FinishRx();
    });
}

// The message's blocks are in (or no more are coming): deliver it and answer.
void DmrPeer::FinishRx() {
    // Makes a wait that is still pending for this pass void, so the message is not finished a
    // second time.
    ++rx_.generation;
    const uint64_t now = medium_.clock().Now();
    // True for a message without blocks, which is then delivered with an empty payload.
    const bool complete = std::all_of(rx_.have.begin(), rx_.have.end(), [](bool v) { return v; });
    std::optional<std::vector<uint8_t>> payload;
    if (complete) {
        // The blocks are joined only when all are there, since a gap would shift the bytes. The
        // result is empty when the CRC-32 does not hold, which is kept apart from an incomplete
        // message below.
        payload = rx_.blocks == 0 ? std::vector<uint8_t>{} : dmr::JoinDataBlocks(rx_.got, rx_.data_type, rx_.confirmed, rx_.pad);
    }
    uint8_t answer = 0;  // class-and-type, 0 none
    std::vector<bool> missing_named;
    if (rx_.confirmed) {
        const DmrPeerPolicy& pol = config_.respond;
        const bool first = rx_.answers == 0;
        // Real faults come before the policy: missing blocks give a SACK and a bad CRC-32 gives 9,
        // and only a good message is answered as scripted.
        if (!complete) {
            answer = 16;
        } else if (!payload) {
            // The scripted SACK or NACK applies to the first answer of a reception only. When the
            // resend asked for has arrived, the message is acknowledged and delivered; without
            // this the same blocks would be requested over and over.
            answer = 9;
        } else if (first && pol.kind == DmrPeerPolicy::Kind::kSack) {
            answer = 16;
            missing_named = std::vector<bool>(rx_.blocks, false);
            for (unsigned k : pol.blocks) {
                if (k < rx_.blocks) missing_named[k] = true;
            }
        } else if (first && pol.kind == DmrPeerPolicy::Kind::kNack) {
            answer = pol.nack;
        } else {
            answer = 1;
        }
        // Only the addressed station may answer. For a group message, where several stations
        // listen, nobody does.
        if (pol.kind == DmrPeerPolicy::Kind::kSilent || rx_.destination != config_.address) answer = 0;
    }
    const bool done = answer != 16;  // a SACK waits for the resend
    if (payload && answer <= 1) {  // taken (ACK, no answer asked for, or the policy's silence)
        Message m{now, rx_.source, rx_.destination, rx_.sap, rx_.confirmed, *payload};
        m.group = rx_.group;
        m.dpf = rx_.dpf;
        m.dd = rx_.dd;
        m.sp = rx_.sp;
        m.dp = rx_.dp;
        m.pad_bits = rx_.pad_bits;
        messages_.push_back(std::move(m));
        // Remembered for the duplicate test in Decode. Short data is left out because its header
        // has no sequence number.
        if (rx_.confirmed && rx_.dpf == 3) last_rx_sequence_ = rx_.sequence;
        if (IsShortDpf(rx_.dpf)) {
            char kind[48];
            if (rx_.dpf == 13) {
                std::snprintf(kind, sizeof kind, "defined short data DD %u", unsigned{rx_.dd});
            } else {
                std::snprintf(kind, sizeof kind, "raw short data SP %u DP %u", unsigned{rx_.sp}, unsigned{rx_.dp});
            }
            Log(now, std::string(kind) + " from " + std::to_string(rx_.source) + " to " +
                         std::to_string(rx_.destination) + (rx_.group ? " (group)" : "") + " delivered, " +
                         std::to_string(payload->size()) + " bytes " + HexText(*payload) + " pad bits " +
                         std::to_string(rx_.pad_bits));
        } else {
            Log(now, "data message from " + std::to_string(rx_.source) + " delivered, " +
                         std::to_string(payload->size()) + " bytes");
        }
    }
    if (answer != 0) {
        // Counted so that the policy's one-time answer is not given again after the resend.
        ++rx_.answers;
        // The sender may still hold the channel for one slot of its
        // timeslot after its last block (a direct-mode sender ends its
        // message with a data terminator there): the answer goes a frame
        // later, not over the terminator.
        next_free_us_ = std::max(next_free_us_, now + 2 * air::kDmrSlotUs);
        dmr::DataHeader a;
        a.format = 1;
        a.sap = rx_.sap;
        a.destination = rx_.source;
        a.source = config_.address;
        a.response_class_type = answer;
        a.response_status = rx_.sequence;
        std::vector<std::vector<uint8_t>> blocks;
        if (answer == 16) {
            const size_t n = rx_.blocks;
            // Picks the smallest length that holds n bits and, with the 4 CRC bytes, fills whole
            // 12-byte blocks: 8 bytes for 10 blocks, 20 for 65. BuildDataBlocks then adds no pad,
            // which Decode relies on when it joins a bitmap with pad 0.
            const size_t len = ((n + 7) / 8 + 15) / 12 * 12 - 4;
            // Starts with every bit set, so the bits beyond the last block read as received and
            // ask for nothing.
            std::vector<uint8_t> bitmap(len, 0xFF);
            for (size_t k = 0; k < n; ++k) {
                const bool have = rx_.have[k] && (missing_named.empty() || !missing_named[k]);
                // With 10 blocks and block 3 missing, byte 0 becomes 0xF7.
                if (!have) bitmap[k / 8] = static_cast<uint8_t>(bitmap[k / 8] & ~(1u << (k & 7)));
            }
            uint8_t pad = 0;
            blocks = dmr::BuildDataBlocks(bitmap, dmr::kRateHalf, false, &pad);
            for (size_t k = 0; k < n; ++k) {
                if (!missing_named.empty() && missing_named[k]) {
                    rx_.have[k] = false;  // named missing: taken again from the resend
                }
            }
        }
        a.blocks = static_cast<uint8_t>(blocks.size());
        const dmr::Block12 hb = dmr::BuildDataHeader(a);
        Queue({Burst(dmr::kDataHeader, hb.data(), 12), 1, nullptr});
        // Queued right behind the header, whose block count tells the other station how many to
        // collect before it reads the bitmap.
        for (const auto& blk : blocks) Queue({Burst(dmr::kRateHalf, blk.data(), blk.size()), 1, nullptr});
    }
    // After a SACK the reception stays open with its blocks, so that the resend's header can
    // continue it.
    if (done) rx_.active = false;
    // Set along with the SACK, so late blocks of the old pass are not counted toward the resend.
    rx_.sacked = answer == 16;
}

}  // namespace sim
