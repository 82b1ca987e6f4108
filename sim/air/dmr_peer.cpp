// A raw scripted DMR station on the simulated air.
#include "sim/air/dmr_peer.h"

#include <cstdio>
#include <utility>

#include "sim/air/air_text.h"

namespace sim {
using namespace airtext;
namespace {

constexpr size_t kHeardKept = 512;  // long runs keep the recent hearings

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

}  // namespace

const char* DmrSyncName(air::DmrSync sync) {
    switch (sync) {
        case air::DmrSync::kData: return "data";
        case air::DmrSync::kVoice: return "voice";
        case air::DmrSync::kNone: break;
    }
    return "none";
}

std::string AirSeconds(uint64_t us) {
    char b[40];
    std::snprintf(b, sizeof b, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return b;
}

bool ParseDmrPeer(const std::vector<AirFileLine>& lines, DmrPeerConfig* out, std::string* error) {
    DmrPeerConfig c;
    bool have_station = false, have_freq = false;
    auto fail = [&](const AirFileLine& line, const std::string& what) {
        *error = "line " + std::to_string(line.number) + ": " + what + ": " + line.text;
        return false;
    };
    for (const AirFileLine& line : lines) {
        const std::vector<std::string> t = Tokens(line.text);
        if (t.empty()) continue;
        if (!have_station) {
            if (t[0] != "dmr-peer") return fail(line, "not a dmr-peer station line");
            have_station = true;
            std::string what;
            const bool ok = ParseSettings(
                t,
                [&](const std::string& key, const std::string& value) {
                    uint64_t v = 0;
                    int64_t s = 0;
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
                    } else {
                        const bool known = key == "id" || key == "freq" || key == "cc" || key == "slot" || key == "level";
                        return known ? Setting::kBadValue : Setting::kUnknownKey;
                    }
                    return Setting::kTaken;
                },
                &what);
            if (!ok) return fail(line, what);
            if (!have_freq) return fail(line, "freq= is missing");
            continue;
        }
        if ((t[0] != "at" && t[0] != "burst") || t.size() < 4 || t[2] != "send") {
            return fail(line, "expected 'at SECONDS send ... HEX' or 'burst NUMBER send ... HEX'");
        }
        DmrPeerSend send;
        if (t[0] == "at") {
            int64_t at_us = 0;
            if (!ParseSeconds(t[1], &at_us)) return fail(line, "bad time '" + t[1] + "'");
            send.at_us = static_cast<uint64_t>(at_us);
        } else {
            uint64_t n = 0;
            if (!ParseUnsigned(t[1], &n) || n > 0xFFFF) return fail(line, "bad burst number '" + t[1] + "'");
            send.burst_number = static_cast<uint16_t>(n);
        }
        send.burst.data_type = 3;
        send.burst.sync = air::DmrSync::kData;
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
                return fail(line, "bad setting '" + t[i] + "'");
            }
        }
        std::vector<uint8_t> bytes;
        if (!Hex(t.back(), &bytes)) return fail(line, "bad hex bytes '" + t.back() + "'");
        if (bytes.size() > air::kDmrPayloadBytes) {
            return fail(line, "a burst holds at most " + std::to_string(air::kDmrPayloadBytes) + " bytes");
        }
        std::copy(bytes.begin(), bytes.end(), send.burst.payload.begin());
        send.text = line.text;
        c.sends.push_back(std::move(send));
    }
    *out = std::move(c);
    return true;
}

DmrPeer::DmrPeer(air::Medium& medium, DmrPeerConfig config, LogFn log)
    : medium_(medium), config_(std::move(config)), log_(std::move(log)), token_(std::make_shared<bool>(true)) {
    config_.colour_code &= 0xF;
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(station(), config_.freq_hz);
    std::weak_ptr<bool> token = token_;
    // Slots that start before the station could announce them belong to air
    // time already past (an earlier boot's): they are passed over.
    const uint64_t first = medium_.clock().Now() + air::kAnnounceLeadUs;
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    for (const DmrPeerSend& send : config_.sends) {
        uint64_t slot_us = 0;
        if (send.at_us) {
            if (*send.at_us < first) continue;
            slot_us = air::DmrNextSlotStart(*send.at_us, slot);
        } else {
            slot_us = air::DmrSlotStartOfBurst(first, *send.burst_number);
        }
        const uint64_t announce = slot_us >= kPrepareUs ? slot_us - kPrepareUs : 0;
        medium_.clock().At(announce, station(), [this, token, &send, slot_us] {
            if (const auto alive = token.lock(); alive && *alive) Send(slot_us, send);
        });
    }
}

DmrPeer::~DmrPeer() {
    *token_ = false;
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

void DmrPeer::Send(uint64_t slot_us, const DmrPeerSend& send) {
    air::DmrBurst b = send.burst;
    b.burst_number = air::DmrBurstNumberAt(slot_us);
    b.colour_code = config_.colour_code;
    const std::string prefix = "dmr-peer " + std::to_string(station()) + ": air " + AirSeconds(slot_us) + " freq " +
                               std::to_string(config_.freq_hz) + " ";
    const uint64_t id = medium_.AnnounceBurst(station(), config_.freq_hz, slot_us, b,
                                              static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm);
    if (id == 0) {
        if (log_) log_(prefix + "too late, not sent: " + send.text);
        return;
    }
    ++bursts_sent_;
    if (log_) log_(prefix + "send " + BurstText(b));
}

void DmrPeer::OnReception(const air::Reception& r) {
    if (r.kind != air::ReceptionKind::kBurst) return;
    const unsigned slot = config_.timeslot == 2 ? 1 : 0;
    if (air::DmrSlotOf(r.burst.burst_number) != slot || r.burst.colour_code != config_.colour_code) return;
    if (heard_.size() >= 2 * kHeardKept) heard_.erase(heard_.begin(), heard_.end() - kHeardKept);
    heard_.push_back(Heard{r.time_us, r.sender, r.garbled, r.level_dbm, r.burst});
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
