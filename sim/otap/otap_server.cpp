// The scripted OTAP server (see the header).
#include "sim/otap/otap_server.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace sim {
namespace {

using otapwire::Unicast;

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Seconds as a decimal number (at least 0) to milliseconds.
bool Seconds(const std::string& text, int64_t* ms) {
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !(s >= 0) || s > 1e9) return false;
    *ms = static_cast<int64_t>(std::llround(s * 1000));
    return true;
}

bool Number(const std::string& text, uint32_t max, uint32_t* v) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || n > max) return false;
    *v = static_cast<uint32_t>(n);
    return true;
}

bool HexByte(const std::string& text, uint8_t* b) {
    uint32_t v = 0;
    std::string t = text;
    if (t.rfind("0x", 0) != 0 && t.rfind("0X", 0) != 0) t = "0x" + t;
    if (text.size() > 4 || !Number(t, 0xFF, &v)) return false;
    *b = static_cast<uint8_t>(v);
    return true;
}

}  // namespace

bool OtapServer::ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error) {
    std::istringstream in(text);
    std::string raw;
    unsigned number = 0;
    std::vector<Step> out;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        const auto bad = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        };
        Step s;
        s.text = line;
        const std::string& verb = w[0];
        if (verb == "register") {
            s.kind = Step::Kind::kRegister;
            if (w.size() != 2) return bad("register takes yes, no or silent");
            if (w[1] == "yes") {
                s.answer = RegisterAnswer::kRegistered;
            } else if (w[1] == "no") {
                s.answer = RegisterAnswer::kRefused;
            } else if (w[1] == "silent") {
                s.answer = RegisterAnswer::kSilent;
            } else {
                return bad("register takes yes, no or silent");
            }
        } else if (verb == "wait") {
            s.kind = Step::Kind::kWait;
            if (w.size() != 2 || !Seconds(w[1], &s.ms)) return bad("wait takes seconds");
        } else if (verb == "wait-for") {
            s.kind = Step::Kind::kWaitFor;
            if (w.size() < 2 || w.size() > 3) return bad("wait-for takes a datagram type and optional seconds");
            s.type = otapwire::TypeFromName(w[1]);
            if (s.type == otapwire::kInvalid) return bad("unknown datagram type " + w[1]);
            if (w.size() == 3 && (!Seconds(w[2], &s.ms) || s.ms == 0)) return bad("wait-for: not positive seconds");
        } else if (verb == "query-status") {
            s.kind = Step::Kind::kQueryStatus;
            if (w.size() != 1) return bad("query-status takes nothing");
        } else if (verb == "entity") {
            s.kind = Step::Kind::kEntity;
            if (w.size() != 2 || !Number(w[1], 0xFFFFFF, &s.entity)) return bad("entity takes a 24-bit id");
        } else if (verb == "send") {
            s.kind = Step::Kind::kSend;
            size_t first = 1;
            if (w.size() > 1 && w[1] == "file") {
                s.file_port = true;
                first = 2;
            }
            for (size_t i = first; i < w.size(); ++i) {
                uint8_t b = 0;
                if (!HexByte(w[i], &b)) return bad("not a hex byte: " + w[i]);
                s.bytes.push_back(b);
            }
            if (s.bytes.empty()) return bad("send takes the datagram's bytes in hex");
        } else if (verb == "hangup" || verb == "redial") {
            s.kind = Step::Kind::kAction;
            if (w.size() != 1) return bad(verb + " takes nothing");
            s.text = verb;
        } else if (verb == "say") {
            s.kind = Step::Kind::kSay;
            s.text = Trim(line.substr(3));
        } else {
            return bad("unknown step " + verb);
        }
        out.push_back(std::move(s));
    }
    *steps = std::move(out);
    return true;
}

bool OtapServer::LoadScenarioFile(const std::string& path, std::vector<Step>* steps, std::string* error) {
    std::ifstream f(path);
    if (!f) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << f.rdbuf();
    if (!ParseScenario(text.str(), steps, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

OtapServer::OtapServer(Options options, SendFn send, LogFn log)
    : opt_(options), send_(std::move(send)), log_(std::move(log)), radio_address_(options.radio_address),
      radio_port_(options.radio_port) {}

void OtapServer::Say(const std::string& line) {
    if (log_) log_(line);
}

bool OtapServer::Transmit(uint16_t from_port, const Bytes& datagram) {
    Record r;
    r.ms = now_ms_;
    r.port = from_port;
    r.address = radio_address_;
    r.radio_port = radio_port_;
    r.bytes = datagram;
    r.line = otapwire::LogLine("Tx: ", datagram);
    Say(r.line);
    records_.push_back(r);
    if (radio_address_ == 0) {
        Say("no radio address yet: not sent");
        return false;
    }
    return send_ && send_(from_port, radio_address_, radio_port_, datagram);
}

bool OtapServer::Send(Unicast d, bool ns_auto) {
    if (ns_auto) {
        ns_ = static_cast<uint8_t>((ns_ + 1) & 0x3F);
        d.ns = ns_;
    }
    return Transmit(opt_.port, otapwire::Encode(d));
}

bool OtapServer::SendRaw(const Bytes& datagram, bool from_file_port) {
    return Transmit(from_file_port ? opt_.file_port : opt_.port, datagram);
}

bool OtapServer::SendQueryStatus() {
    Unicast d;
    d.type = otapwire::kQueryStatusCommand;
    d.target = entity_;
    return Send(d);
}

void OtapServer::OnDatagram(int64_t now_ms, uint16_t to_port, uint32_t from_address, uint16_t from_port,
                            const Bytes& datagram) {
    now_ms_ = now_ms;
    Record r;
    r.ms = now_ms;
    r.received = true;
    r.port = to_port;
    r.address = from_address;
    r.radio_port = from_port;
    r.bytes = datagram;
    r.line = otapwire::LogLine("Rx: ", datagram);
    Say(r.line);
    records_.push_back(r);

    Unicast d;
    if (datagram.empty() || (datagram[0] & 0x80) == 0) {
        otapwire::Broadcast b;
        if (!otapwire::DecodeBroadcast(datagram, &b)) ++undecodable_;
        return;
    }
    if (!otapwire::Decode(datagram, &d)) {
        ++undecodable_;
        return;
    }
    if (d.type != otapwire::kRegisterCommand || to_port != opt_.port) return;
    // The radio's address: where its registration came from.
    radio_address_ = from_address;
    radio_port_ = from_port;
    const uint32_t id = otapwire::RegisterCommandEntity(d);
    if (!entity_set_) entity_ = id;
    if (answer_ == RegisterAnswer::kSilent) return;
    Unicast reply;
    reply.type = otapwire::kRegisterResponse;
    reply.target = id;
    reply.body = otapwire::RegisterResponseBody(answer_ == RegisterAnswer::kRegistered);
    Send(reply);
}

std::vector<otapwire::Unicast> OtapServer::Received(uint8_t type) const {
    std::vector<Unicast> out;
    for (const Record& r : records_) {
        Unicast d;
        if (r.received && otapwire::Decode(r.bytes, &d) && d.type == type) out.push_back(d);
    }
    return out;
}

void OtapServer::SetScenario(std::vector<Step> steps, size_t steps_done) {
    steps_ = std::move(steps);
    next_step_ = std::min(steps_done, steps_.size());
    step_started_ = false;
    // Steps that only set the server's state are run again when a restarted
    // run skips them, so that it answers as the scenario said.
    for (size_t i = 0; i < next_step_; ++i) {
        const Step& s = steps_[i];
        if (s.kind == Step::Kind::kRegister) answer_ = s.answer;
        if (s.kind == Step::Kind::kEntity) SetEntity(s.entity);
    }
}

bool OtapServer::RunStep(int64_t now_ms, const Step& s) {
    switch (s.kind) {
        case Step::Kind::kRegister: SetRegisterAnswer(s.answer); return true;
        case Step::Kind::kEntity: SetEntity(s.entity); return true;
        case Step::Kind::kWait: return now_ms - step_start_ms_ >= s.ms;
        case Step::Kind::kWaitFor:
            for (size_t i = step_start_record_; i < records_.size(); ++i) {
                Unicast d;
                if (records_[i].received && otapwire::Decode(records_[i].bytes, &d) && d.type == s.type) return true;
            }
            if (s.ms != 0 && now_ms - step_start_ms_ >= s.ms) {
                Say("scenario: no " + std::string(otapwire::TypeName(s.type)) + " within " +
                    std::to_string(s.ms / 1000) + " s");
                return true;
            }
            return false;
        case Step::Kind::kQueryStatus: SendQueryStatus(); return true;
        case Step::Kind::kSend: SendRaw(s.bytes, s.file_port); return true;
        case Step::Kind::kAction:
            if (action_) action_(s.text);
            return true;
        case Step::Kind::kSay: Say("scenario: " + s.text); return true;
    }
    return true;
}

void OtapServer::Poll(int64_t now_ms) {
    now_ms_ = now_ms;
    while (next_step_ < steps_.size()) {
        const Step& s = steps_[next_step_];
        if (!step_started_) {
            step_started_ = true;
            step_start_ms_ = now_ms;
            if (s.kind != Step::Kind::kSay) Say("scenario: step " + std::to_string(next_step_ + 1) + ": " + s.text);
        }
        if (!RunStep(now_ms, s)) return;
        ++next_step_;
        step_started_ = false;
        step_start_record_ = records_.size();
        if (progress_) progress_(next_step_);
    }
}

}  // namespace sim
