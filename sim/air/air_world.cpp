// The simulated air of one boot.
#include "sim/air/air_world.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "storage/db_image.h"

namespace sim {
namespace {

// Gives "" for a blank or comment-only line, which ParseAirFile skips.
std::string FirstWord(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::string w;
    in >> w;
    return w;
}

std::string LineError(const AirFileLine& line, const std::string& what) {
    return "line " + std::to_string(line.number) + ": " + what + ": " + line.text;
}

}  // namespace

// Works in two stages: the loop gathers a station line and its script lines, and finish hands the
// batch to the parser of its kind when the next station line or the end of the text comes. Results
// collect in a local AirFile, so *out is unchanged on a fault.
bool ParseAirFile(const std::string& text, AirFile* out, std::string* error) {
    AirFile file;
    std::set<unsigned> ids;
    std::vector<AirFileLine> station;  // the station line and its script
    std::string kind;                  // its kind
    // Parses the gathered station by the current kind and empties the batch for the next one. With
    // nothing gathered, as before the first station line, it succeeds at once.
    auto finish = [&]() {
        if (station.empty()) return true;
        // One id set serves every kind, since all stations share the medium's id space. The id is
        // known only after the station's parser ran, so this check follows it and blames the
        // station line.
        auto take_id = [&](unsigned id) {
            if (id == kRadioStation || !ids.insert(id).second) {
                *error = LineError(station.front(), "station id " + std::to_string(id) +
                                                        (id == kRadioStation ? " is the radio's" : " is taken"));
                return false;
            }
            return true;
        };
        if (kind == "ffsk") {
            FfskStationConfig f;
            if (!ParseFfskStation(station, &f, error) || !take_id(f.id)) return false;
            file.ffsk.push_back(std::move(f));
            station.clear();
            return true;
        }
        if (kind == "ffsk-peer") {
            FfskPeerStationConfig f;
            if (!ParseFfskPeerStation(station, &f, error) || !take_id(f.id)) return false;
            file.ffsk_peer.push_back(std::move(f));
            station.clear();
            return true;
        }
        if (kind == "dmr-peer") {
            DmrPeerConfig d;
            if (!ParseDmrPeer(station, &d, error) || !take_id(d.id)) return false;
            file.dmr_peer.push_back(std::move(d));
            station.clear();
            return true;
        }
        if (kind == "t3site") {
            T3SiteConfig t;
            if (!ParseT3Site(station, &t, error) || !take_id(t.id)) return false;
            file.t3site.push_back(std::move(t));
            station.clear();
            return true;
        }
        if (kind == "dmr-repeater") {
            DmrRepeaterConfig d;
            if (!ParseDmrRepeater(station, &d, error) || !take_id(d.id)) return false;
            file.dmr_repeater.push_back(std::move(d));
            station.clear();
            return true;
        }
        // Only mpt-cc and map27-peer get this far, because the loop refuses unknown words before
        // they become kind. Both share one config type and parser, which is told the kind.
        MptControlChannelConfig c;
        if (!ParseMptControlChannel(station, &c, error, kind)) return false;
        if (!take_id(c.id)) return false;
        if (kind == "map27-peer") {
            if (!file.map27_peer.empty()) {
                *error = LineError(station.front(), "a second map27-peer station (the link has one peer)");
                return false;
            }
            file.map27_peer.push_back(std::move(c));
        } else {
            file.mpt_cc.push_back(std::move(c));
        }
        station.clear();
        return true;
    };
    std::istringstream in(text);
    std::string s;
    // Skipped lines are counted too, so the numbers in errors match the file.
    for (int number = 1; std::getline(in, s); ++number) {
        // getline leaves the '\r' of a CRLF line end, which would otherwise show up in the error
        // text.
        if (!s.empty() && s.back() == '\r') s.pop_back();
        const AirFileLine line{number, s};
        const std::string word = FirstWord(s);
        if (word.empty()) continue;
        // "burst" is a script word only under a dmr-peer station; under any other kind it falls
        // through to the station kind check and is refused there.
        if (word == "at" || word == "on" || (word == "burst" && kind == "dmr-peer")) {
            if (station.empty()) {
                *error = LineError(line, "a script line before any station line");
                return false;
            }
            station.push_back(line);
            continue;
        }
        // Must run before kind is overwritten, as finish parses the previous station by it. A
        // fault in that station is therefore reported ahead of an unknown kind on this line.
        if (!finish()) return false;
        if (word != "mpt-cc" && word != "map27-peer" && word != "ffsk" && word != "ffsk-peer" && word != "dmr-peer" &&
            word != "dmr-repeater" && word != "t3site") {
            *error = LineError(line, "unknown station kind '" + word + "'");
            return false;
        }
        kind = word;
        station.push_back(line);
    }
    // No station line follows the last station, so it is parsed here.
    if (!finish()) return false;
    *out = std::move(file);
    return true;
}

bool ReadAirFile(const std::string& path, AirFile* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot read";
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    if (!ParseAirFile(text.str(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Starts from the SynthParams defaults and replaces what database 0 supplies. AirWorld calls it on
// construction and, if the database was not loaded then, once more from Poll.
SynthParams ConfiguredSynthParams() {
    SynthParams p;
    if (!DB_IsLoaded(0)) return p;
    auto read = [](DB_ParamId id, uint32_t mode, auto* into) {
        // A missing parameter, or a read that does not give exactly one item, leaves the target as
        // it was.
        if (!DB_ParamExists(nullptr, id, 0)) return;
        uint32_t v = 0;
        if (DB_ReadArray(nullptr, id, 0, 1, mode, &v, 0) == 1) *into = static_cast<std::remove_pointer_t<decltype(into)>>(v);
    };
    uint32_t clock = 0, if_hz = 0, prescaler = 0;
    read(0x002B0D, 3, &clock);
    read(0x002B00, 3 | 4, &p.rx_offset_hz);
    read(0x002B01, 3 | 4, &p.tx_offset_hz);
    read(0x002B0F, 3, &if_hz);
    read(0x002B10, 1, &prescaler);
    // 0 means not read, so a stored 0 also keeps the default; the same holds for the first IF.
    if (clock != 0) p.clock_hz = clock;
    if (if_hz != 0) p.if_hz = if_hz;
    // Only 16 selects 16; any other value, an unread 0 included, gives 8.
    p.prescaler = prescaler == 16 ? 16 : 8;
    return p;
}

// Builds the radio's attachment first, then the stations in a fixed order of kinds, and last
// starts the Poll chain. The stations and the attachment work on medium_ and clock_, which are
// therefore members declared ahead of them.
AirWorld::AirWorld(const AirFile& file, uint64_t offset_us, LogFn log)
    : clock_(offset_us), medium_(clock_), log_(log), token_(std::make_shared<bool>(true)) {
    RadioAttachment::Config rc;
    rc.station = kRadioStation;
    rc.air_offset_us = offset_us;
    rc.synth = ConfiguredSynthParams();
    rc.detector = &plat::Board().adc;
    // The radio's own emission: a line at each key-up and key-down of its
    // carrier (DMR bursts are logged by the stations that hear them).
    rc.on_carrier = [this, keyed_at = uint64_t{0}](bool keyed, uint64_t air_us, uint32_t tx_hz) mutable {
        if (!log_) return;
        char line[120];
        if (keyed) {
            // keyed_at lives in the closure, hence mutable, and carries the key-up time to the
            // key-down line: keyed at 2000000 us and dekeyed at 3500000 us logs 1.500 s.
            keyed_at = air_us;
            std::snprintf(line, sizeof line, "air: radio keyed at air %.6f, carrier on %u Hz",
                          static_cast<double>(air_us) / 1e6, static_cast<unsigned>(tx_hz));
        } else {
            std::snprintf(line, sizeof line, "air: radio dekeyed at air %.6f, carrier on %u Hz for %.3f s",
                          static_cast<double>(air_us) / 1e6, static_cast<unsigned>(tx_hz),
                          static_cast<double>(air_us - keyed_at) / 1e6);
        }
        log_(line);
    };
    radio_ = std::make_unique<RadioAttachment>(medium_, plat::Fpga(), plat::Board().dsp, rc);
    // The radio-sim run is long: the DSP model keeps only its recent log.
    plat::Board().dsp.SetLogLimit(256);
    // Incremented before use, so the first mpt-cc station gets 2, the next 3. Seeds depend only on
    // the order in the file, which keeps runs repeatable.
    uint64_t seed = 1;
    for (const MptControlChannelConfig& c : file.mpt_cc) {
        mpt_cc_.push_back(std::make_unique<MptCcStation>(medium_, c, log, ++seed));
    }
    for (const FfskStationConfig& c : file.ffsk) ffsk_.push_back(std::make_unique<FfskStation>(medium_, c, log));
    for (const FfskPeerStationConfig& c : file.ffsk_peer) {
        ffsk_peer_.push_back(std::make_unique<FfskPeerStation>(medium_, c, log));
    }
    for (const DmrPeerConfig& c : file.dmr_peer) dmr_peer_.push_back(std::make_unique<DmrPeer>(medium_, c, log));
    for (const DmrRepeaterConfig& c : file.dmr_repeater) {
        dmr_repeater_.push_back(std::make_unique<DmrRepeater>(medium_, c, log));
    }
    // Taken by value, as the time offset is set on the copy and file is const.
    for (T3SiteConfig c : file.t3site) {
        c.time_offset_us = offset_us;  // its log gives the boot's virtual time
        t3site_.push_back(std::make_unique<T3Site>(medium_, std::move(c), log));
    }
    // ParseAirFile lets at most one through, so front() is the whole list. The link gets the clock
    // and not the medium, as it does not go over the air.
    if (!file.map27_peer.empty()) map27_peer_ = std::make_unique<Map27PeerLink>(clock_, file.map27_peer.front(), log);
    // Set before Poll, so a configuration that was already loaded for rc.synth is not applied a
    // second time.
    configured_ = DB_IsLoaded(0);
    Poll();
}

// Clears the token first, so a queued Poll does nothing, then destroys the stations and the radio
// while medium_, clock_ and log_ still exist; those members go only after this body.
AirWorld::~AirWorld() {
    *token_ = false;
    map27_peer_.reset();
    t3site_.clear();
    dmr_repeater_.clear();
    dmr_peer_.clear();
    ffsk_peer_.clear();
    ffsk_.clear();
    mpt_cc_.clear();
    radio_.reset();
    plat::Board().dsp.SetLogLimit(0);
}

void AirWorld::Poll() {
    // Happens at most once: the attachment ran on default constants until the database was loaded.
    if (!configured_ && DB_IsLoaded(0)) {
        configured_ = true;
        radio_->SetSynth(ConfiguredSynthParams());
    }
    // Both logged values start at 0, so nothing is logged until a frequency is non-zero. One line
    // gives both, whichever changed.
    if (radio_->rx_frequency() != logged_rx_ || radio_->tx_frequency() != logged_tx_) {
        logged_rx_ = radio_->rx_frequency();
        logged_tx_ = radio_->tx_frequency();
        if (log_) {
            log_("air: radio receives on " + std::to_string(logged_rx_) + " Hz, transmits on " +
                 std::to_string(logged_tx_) + " Hz");
        }
    }
    std::weak_ptr<bool> token = token_;
    // Each run queues the next, so the constructor's single call keeps the chain going, ten looks
    // per second of air time. The entry holds the token weakly and stops the chain once it is
    // false or gone, without touching this. A second outside call would start a second chain.
    clock_.At(clock_.Now() + kPollUs, kRadioStation, [this, token] {
        if (const auto alive = token.lock(); alive && *alive) Poll();
    });
}

}  // namespace sim
