// The scripted OTAP server (see the header).
#include "sim/otap/otap_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace sim {
namespace {

using otapwire::Unicast;

// Strips blanks, tabs and the carriage return that std::getline leaves on CRLF lines; a string of
// nothing else gives an empty one.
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
    // Written as !(s >= 0) so that NaN fails too. The upper limit turns away infinity and keeps
    // the product within int64_t: at most 1e12 ms. "1.5" gives 1500; "0.0004" passes and rounds to
    // 0.
    if (text.empty() || end == nullptr || *end != '\0' || !(s >= 0) || s > 1e9) return false;
    *ms = static_cast<int64_t>(std::llround(s * 1000));
    return true;
}

// Reads the whole word as an unsigned number up to max. Base 0 lets the prefix choose: "16" and
// "0x10" are both 16, while "010" is octal 8.
bool Number(const std::string& text, uint32_t max, uint32_t* v) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value, so the sign is refused by hand. On
    // overflow it returns the largest unsigned long long, which is above every 32-bit max and
    // fails the last test.
    if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || n > max) return false;
    *v = static_cast<uint32_t>(n);
    return true;
}

bool HexByte(const std::string& text, uint8_t* b) {
    uint32_t v = 0;
    std::string t = text;
    // Number would read a bare "10" as decimal ten; with the prefix added it becomes 0x10,
    // sixteen.
    if (t.rfind("0x", 0) != 0 && t.rfind("0X", 0) != 0) t = "0x" + t;
    if (text.size() > 4 || !Number(t, 0xFF, &v)) return false;
    *b = static_cast<uint8_t>(v);
    return true;
}

}  // namespace

// Turns the scenario text into steps, one per line, and stops at the first bad line. The steps
// gather in a local list and are handed over at the end, so *steps is untouched when this returns
// false.
bool OtapServer::ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error) {
    std::istringstream in(text);
    std::string raw;
    unsigned number = 0;
    std::vector<Step> out;
    while (std::getline(in, raw)) {
        // Blank and comment lines count too, so the number in an error message matches the line in
        // the file.
        ++number;
        // A '#' cuts the line wherever it stands, also inside the text of say or a path.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        // Returns false so that a branch can report and leave in one statement: return bad(...).
        const auto bad = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        };
        Step s;
        // Poll logs this text when the step starts; say replaces it with its message.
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
            // RunStep takes ms 0 as "no time limit", so a limit that is zero, or rounds to zero
            // ms, is refused rather than turned into an endless wait.
            if (w.size() == 3 && (!Seconds(w[2], &s.ms) || s.ms == 0)) return bad("wait-for: not positive seconds");
        } else if (verb == "query-status") {
            s.kind = Step::Kind::kQueryStatus;
            if (w.size() != 1) return bad("query-status takes nothing");
        } else if (verb == "activate") {
            s.kind = Step::Kind::kActivate;
            uint32_t type = 0;
            if (w.size() < 2 || w.size() > 3 || !Number(w[1], 0xFFFFFFFE, &s.sufi) ||
                (w.size() == 3 && !Number(w[2], 0xFF, &type))) {
                return bad("activate takes a SUFI and an optional type");
            }
            s.activate_type = static_cast<uint8_t>(type);
        } else if (verb == "rollback") {
            s.kind = Step::Kind::kRollback;
            if (w.size() != 2 || !Number(w[1], 0xFFFFFFFE, &s.sufi)) return bad("rollback takes a SUFI");
        } else if (verb == "entity") {
            s.kind = Step::Kind::kEntity;
            if (w.size() != 2 || !Number(w[1], 0xFFFFFF, &s.entity)) return bad("entity takes a 24-bit id");
        } else if (verb == "send") {
            s.kind = Step::Kind::kSend;
            size_t first = 1;
            // The word "file" before the bytes sends the datagram from the file port instead of
            // the server's main port.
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
        } else if (verb == "times") {
            s.kind = Step::Kind::kTimes;
            if (w.size() != 3 || !Seconds(w[1], &s.time_a) || !Seconds(w[2], &s.time_b)) {
                return bad("times takes time A and time B in seconds");
            }
        } else if (verb == "send-file") {
            s.kind = Step::Kind::kSendFile;
            // "from PATH": a whole OTAP file made beforehand (otap-pack).
            const bool from = w.size() >= 4 && w[2] == "from";
            // With "from" the size isn't known here: LoadScenarioFile reads the file's content
            // after parsing. "send-file 5 from" without a path has three words, so it is taken as
            // a byte count and fails in Number.
            if (from) s.file.path = w[3];
            if (w.size() < 3 || !Number(w[1], 0xFFFFFFFE, &s.file.sufi) ||
                (!from && !Number(w[2], 0xFFFFFF, &s.file.bytes))) {
                return bad("send-file takes a SUFI and a number of data bytes or from PATH");
            }
            // The options start after "from PATH" or after the byte count. They may come in any
            // order, and a repeated one overrides the earlier value.
            for (size_t i = from ? 4 : 3; i < w.size(); ++i) {
                uint32_t v = 0;
                const bool has = i + 1 < w.size();
                // The one option without a number, handled before the check that a number follows.
                if (w[i] == "manifest") {
                    s.file.manifest = true;
                    continue;
                }
                // This check comes before the option's name is known, so an unknown last word is
                // also reported as lacking a number. A known option with a value out of range,
                // such as "block 0", falls through to the last branch.
                if (!has || !Number(w[i + 1], 0xFFFFFF, &v)) return bad("send-file: " + w[i] + " takes a number");
                if (w[i] == "block" && v >= 1 && v <= 0x7FF) {
                    s.file.block = static_cast<uint16_t>(v);
                } else if (w[i] == "window" && v <= 0x7FFF) {
                    s.file.window = v;
                } else if (w[i] == "gap") {
                    s.file.gap_ms = v;
                } else if (w[i] == "loss" && v <= 100) {
                    s.file.loss = v;
                } else if (w[i] == "dup" && v <= 100) {
                    s.file.dup = v;
                } else if (w[i] == "seed") {
                    s.file.seed = v;
                } else {
                    return bad("send-file: bad " + w[i] + " " + w[i + 1]);
                }
                // Skips the number just used; the loop's own ++i then moves to the next option.
                ++i;
            }
            // Rounds up, counting 18 bytes on top of the data: 1000 data bytes in blocks of 100
            // make (18 + 1000 + 99) / 100 = 11 blocks, the last one holding 18 bytes. At most
            // 0xFFFFF blocks pass.
            const uint32_t blocks = (18 + s.file.bytes + s.file.block - 1) / s.file.block;
            if (blocks > 0xFFFFF) return bad("send-file: more than 2^20 blocks");
        } else if (verb == "fetch-file") {
            s.kind = Step::Kind::kFetchFile;
            if (w.size() != 2 || !Number(w[1], 0xFFFFFFFE, &s.file.sufi)) return bad("fetch-file takes a SUFI");
        } else if (verb == "abort-file") {
            s.kind = Step::Kind::kAbortFile;
            uint32_t reason = 1;
            if (w.size() < 2 || w.size() > 3 || !Number(w[1], 0xFFFFFFFE, &s.file.sufi) ||
                (w.size() == 3 && !Number(w[2], 0xFF, &reason))) {
                return bad("abort-file takes a SUFI and an optional reason");
            }
            s.file.reason = static_cast<uint8_t>(reason);
        } else if (verb == "hangup" || verb == "redial" || verb == "shared-channel") {
            s.kind = Step::Kind::kAction;
            if (w.size() != 1) return bad(verb + " takes nothing");
            s.text = verb;
        } else if (verb == "say") {
            s.kind = Step::Kind::kSay;
            // Cuts the verb off the line itself instead of joining the words again, so the spacing
            // inside the message is kept.
            s.text = Trim(line.substr(3));
        } else {
            return bad("unknown step " + verb);
        }
        out.push_back(std::move(s));
    }
    *steps = std::move(out);
    return true;
}

// Parses the file and then loads the content that its send-file steps name. When such a file can't
// be read, *steps has already been replaced, so a caller must go by the return value.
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
    // Files sent "from" a path are read now, relative to the scenario's folder.
    const size_t slash = path.find_last_of('/');
    // The slash stays in the folder: "a/b/x.txt" gives "a/b/". A bare file name gives "", which
    // leaves relative paths to the working directory.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (Step& s : *steps) {
        if (s.kind != Step::Kind::kSendFile || s.file.path.empty()) continue;
        // The joined path is stored back in the step because RunStep opens it again if the content
        // loaded here is empty.
        if (s.file.path[0] != '/') s.file.path = folder + s.file.path;
        std::ifstream in(s.file.path, std::ios::binary);
        if (!in) {
            *error = path + ": cannot read " + s.file.path;
            return false;
        }
        s.file.whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return true;
}

// A radio address given in the options lets the server send before a registration has come; 0
// means that it must wait for one.
OtapServer::OtapServer(Options options, SendFn send, LogFn log)
    : opt_(options), send_(std::move(send)), log_(std::move(log)), radio_address_(options.radio_address),
      radio_port_(options.radio_port) {}

void OtapServer::Say(const std::string& line) {
    if (log_) log_(line);
}

// Common way out for all datagrams. The record and log line are made first, so a datagram that
// can't go yet for want of a radio address still shows up in both. The scenario's steps ignore the
// result and carry on.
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
        // The sequence number has six bits: 63 is followed by 0. It advances even if Transmit then
        // can't send. Raw datagrams, data blocks, aborts, hole lists and done messages go straight
        // to Transmit and leave it alone.
        ns_ = static_cast<uint8_t>((ns_ + 1) & 0x3F);
        d.ns = ns_;
    }
    return Transmit(opt_.port, otapwire::Encode(d));
}

bool OtapServer::SendRaw(const Bytes& datagram, bool from_file_port) {
    return Transmit(from_file_port ? opt_.file_port : opt_.port, datagram);
}

bool OtapServer::SendActivate(uint32_t sufi, uint8_t type) {
    Unicast d;
    d.type = otapwire::kActivateCommand;
    d.check = otapwire::kCheckCrc16;  // the radio takes these only with the trailer
    d.target = entity_;
    d.body = otapwire::SufiByteBody(sufi, type);
    return Send(d);
}

bool OtapServer::SendRollback(uint32_t sufi) {
    Unicast d;
    d.type = otapwire::kRollbackCommand;
    d.check = otapwire::kCheckCrc16;  // the radio takes these only with the trailer
    d.target = entity_;
    d.body = otapwire::SufiByteBody(sufi, 0);
    return Send(d);
}

bool OtapServer::SendQueryStatus() {
    Unicast d;
    d.type = otapwire::kQueryStatusCommand;
    d.target = entity_;
    return Send(d);
}

// Logs and records the datagram whether or not it decodes, passes it to a running file job, then
// handles registration. Setting now_ms_ first gives the replies sent from here the right time
// stamp.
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
    // The top bit of the first byte tells the two formats apart: clear for broadcast, set for
    // unicast. An empty datagram has no such byte, so it is tested first and goes to the broadcast
    // decoder.
    if (datagram.empty() || (datagram[0] & 0x80) == 0) {
        otapwire::Broadcast b;
        if (!otapwire::DecodeBroadcast(datagram, &b)) {
            ++undecodable_;
            return;
        }
        if (job_.active) FileJobDatagram(datagram);
        return;
    }
    if (!otapwire::Decode(datagram, &d)) {
        ++undecodable_;
        return;
    }
    // Comes after decoding, so garbage doesn't count as a sign of life from the radio for the
    // job's timeout.
    if (job_.active) FileJobDatagram(datagram);
    // The dump shows the header only: the results of activation, rollback
    // and status answers get a line of their own.
    if (d.type == otapwire::kActivateResponse || d.type == otapwire::kRollbackResponse) {
        char line[96];
        // The result is the byte after the four of the SUFI; a body too short to hold it prints as
        // 0.
        std::snprintf(line, sizeof line, "%s SUFI %08X: result %u",
                      d.type == otapwire::kActivateResponse ? "activate" : "rollback", otapwire::BodySufi(d),
                      static_cast<unsigned>(d.body.size() > 4 ? d.body[4] : 0));
        Say(line);
    } else if (d.type == otapwire::kQueryStatusResponse) {
        const otapwire::Status st = otapwire::ReadStatus(d);
        char line[96];
        std::snprintf(line, sizeof line, "status: active %08X, response %08X: %u", st.active_sufi,
                      st.response_sufi, static_cast<unsigned>(st.code));
        Say(line);
    }
    if (d.type != otapwire::kRegisterCommand || to_port != opt_.port) return;
    // The radio's address: where its registration came from.
    radio_address_ = from_address;
    // Address and port are stored before the answer is chosen: the reply below needs them, and
    // with "register silent" later steps can still reach the radio.
    radio_port_ = from_port;
    const uint32_t id = otapwire::RegisterCommandEntity(d);
    // An entity id that was set explicitly stays the target of later commands. The reply below
    // goes to the id in the request in either case.
    if (!entity_set_) entity_ = id;
    if (answer_ == RegisterAnswer::kSilent) return;
    Unicast reply;
    reply.type = otapwire::kRegisterResponse;
    reply.target = id;
    reply.body = otapwire::RegisterResponseBody(answer_ == RegisterAnswer::kRegistered);
    Send(reply);
}

// Decodes the stored bytes again on each call and returns copies in order of arrival. What the
// server itself sent is left out.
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
    // A count beyond the end of the list is cut to its length, which leaves nothing to run.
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

// Runs or continues one step; true means finished. Poll calls it again with the same step until
// then, so the waiting kinds must keep their progress in members and not in locals.
bool OtapServer::RunStep(int64_t now_ms, const Step& s) {
    switch (s.kind) {
        case Step::Kind::kRegister: SetRegisterAnswer(s.answer); return true;
        case Step::Kind::kEntity: SetEntity(s.entity); return true;
        case Step::Kind::kWait: return now_ms - step_start_ms_ >= s.ms;
        case Step::Kind::kWaitFor:
            // Looks at what arrived since the previous step finished. An answer that came in
            // during a preceding "wait" is therefore not found here.
            for (size_t i = step_start_record_; i < records_.size(); ++i) {
                Unicast d;
                if (records_[i].received && otapwire::Decode(records_[i].bytes, &d) && d.type == s.type) return true;
            }
            // Running out of time is logged but counts as finished, so the scenario goes on. The
            // log shows whole seconds: 1500 ms prints as 1.
            if (s.ms != 0 && now_ms - step_start_ms_ >= s.ms) {
                Say("scenario: no " + std::string(otapwire::TypeName(s.type)) + " within " +
                    std::to_string(s.ms / 1000) + " s");
                return true;
            }
            return false;
        case Step::Kind::kQueryStatus: SendQueryStatus(); return true;
        case Step::Kind::kActivate: SendActivate(s.sufi, s.activate_type); return true;
        case Step::Kind::kRollback: SendRollback(s.sufi); return true;
        case Step::Kind::kSend: SendRaw(s.bytes, s.file_port); return true;
        case Step::Kind::kAction:
            if (action_) action_(s.text);
            return true;
        case Step::Kind::kSay: Say("scenario: " + s.text); return true;
        case Step::Kind::kTimes:
            time_a_ms_ = s.time_a;
            time_b_ms_ = s.time_b;
            return true;
        case Step::Kind::kSendFile:
        case Step::Kind::kFetchFile:
            // Start the transfer on the first call alone; on later calls the job is active and
            // goes straight to RunFileJob.
            if (!job_.active) {
                job_ = FileJob{};
                job_.active = true;
                job_.fetch = s.kind == Step::Kind::kFetchFile;
                job_.f = s.file;
                job_.last_heard_ms = now_ms;
                // xorshift never leaves the state 0, so seed 0 is replaced by 1.
                job_.rng = s.file.seed == 0 ? 1 : s.file.seed;
                if (job_.fetch) {
                    Unicast g;
                    g.type = otapwire::kGetFileCommand;
                    g.check = otapwire::kCheckCrc16;
                    g.target = entity_;
                    g.body = otapwire::SufiByteBody(s.file.sufi, 0);
                    Send(g);
                } else {
                    if (!s.file.path.empty()) {
                        job_.file = s.file.whole;
                        // Empty when the steps didn't come through LoadScenarioFile; the path is
                        // then opened as it stands.
                        if (job_.file.empty()) {
                            std::ifstream in(s.file.path, std::ios::binary);
                            job_.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                        }
                    } else {
                        Bytes data(s.file.bytes);
                        for (uint32_t i = 0; i < s.file.bytes; ++i) {
                            // A pattern that can be made again from the seed. The i >> 8 term
                            // shifts each run of 256 bytes by one, as i * 7 alone would repeat:
                            // with seed 1, byte 0 is 1 and byte 256 is (1792 + 1 + 1) & 0xFF = 2.
                            data[i] = static_cast<uint8_t>((i * 7 + (i >> 8) + s.file.seed) & 0xFF);
                        }
                        job_.file = otapwire::OtapFile(s.file.sufi, s.file.manifest ? 2 : 0, data);
                    }
                    job_.blocks = static_cast<uint32_t>((job_.file.size() + s.file.block - 1) / s.file.block);
                    for (uint32_t b = 0; b < job_.blocks; ++b) job_.pending.push_back(b);
                    // Kept after the job ends, so that a later fetch of the same SUFI can be
                    // compared with it.
                    sent_files_.emplace_back(s.file.sufi, job_.file);
                    // Announces the file before its blocks; job_.blocks must be set by now, as the
                    // announcement carries it.
                    SendPutFile(false);
                    job_.next_ms = now_ms + s.file.gap_ms;
                }
            }
            return RunFileJob(now_ms);
        case Step::Kind::kAbortFile:
            Transmit(opt_.port, otapwire::EncodeAbort(s.file.sufi, s.file.reason, entity_));
            if (job_.active && job_.f.sufi == s.file.sufi) job_ = FileJob{};
            return true;
    }
    return true;
}

uint32_t OtapServer::Random() {
    // xorshift32: the scenario's loss and duplication repeat with its seed.
    uint32_t x = job_.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    job_.rng = x;
    return x;
}

// Announces the job's file. With r set it also asks the radio to report what it lacks, which
// RunFileJob does once the pending list is empty.
void OtapServer::SendPutFile(bool r) {
    Unicast p;
    p.type = otapwire::kPutFileCommand;
    p.check = otapwire::kCheckCrc16;
    p.response = r;
    p.window = otapwire::WindowExponent(job_.f.window);
    p.target = entity_;
    otapwire::PutFile body;
    body.sufi = job_.f.sufi;
    body.manifest = job_.f.manifest;
    body.block_size = job_.f.block;
    body.blocks = job_.blocks;
    p.body = otapwire::PutFileBody(body);
    Send(p);
}

// Moves the job on by the clock and returns true when it is over, whether delivered, fetched,
// aborted or timed out. Incoming datagrams are dealt with in FileJobDatagram.
bool OtapServer::RunFileJob(int64_t now_ms) {
    char text[96];
    // FileJobDatagram just sets this flag. If it cleared the job itself, RunStep would find none
    // active and start the same transfer again.
    if (job_.ended) {
        job_ = FileJob{};
        return true;
    }
    if (now_ms - job_.last_heard_ms >= time_a_ms_) {
        std::snprintf(text, sizeof text, "scenario: nothing from the radio for %08X within %lld s: abort", job_.f.sufi,
                      static_cast<long long>(time_a_ms_ / 1000));
        Say(text);
        Transmit(opt_.port, otapwire::EncodeAbort(job_.f.sufi, 0, entity_));
        job_ = FileJob{};
        return true;
    }
    // A fetch is driven by the radio's datagrams; the clock matters to it for the timeout above
    // alone.
    if (job_.fetch) return false;
    while (now_ms >= job_.next_ms) {
        if (job_.pending.empty()) {
            // Every block has gone: ask for the radio's holes, again every
            // time B until it answers.
            SendPutFile(true);
            // With time B at 0 the request would go out on every Poll, hence the fallback of one
            // second.
            job_.next_ms = now_ms + (time_b_ms_ > 0 ? time_b_ms_ : 1000);
            break;
        }
        const uint32_t b = job_.pending.front();
        job_.pending.erase(job_.pending.begin());
        const size_t from = size_t{b} * job_.f.block;
        const size_t to = std::min(job_.file.size(), from + job_.f.block);
        const Bytes block = otapwire::EncodeDataBlock(b, job_.f.sufi, Bytes(job_.file.begin() + from, job_.file.begin() + to));
        // Random() % 100 is 0 to 99, so loss 0 drops nothing and 100 drops everything. A lost
        // block leaves the pending list like a sent one and returns through the radio's hole list.
        if (Random() % 100 < job_.f.loss) {
            std::snprintf(text, sizeof text, "scenario: block %u lost", b);
            Say(text);
        } else {
            Transmit(opt_.file_port, block);
            if (Random() % 100 < job_.f.dup) Transmit(opt_.file_port, block);
        }
        // Counted from the due time and not from now, so a late Poll catches up: with a gap of 20
        // and a block due at 100, a Poll at 165 sends those due at 100, 120, 140 and 160 and
        // leaves 180.
        job_.next_ms += job_.f.gap_ms;
        if (job_.pending.empty()) job_.next_ms = now_ms;  // the PUT with R at once
    }
    return false;
}

// Feeds a datagram to the running job. OnDatagram calls it while a job is active and after
// decoding has succeeded; the datagram must not be empty, as its first byte is read at once.
void OtapServer::FileJobDatagram(const Bytes& datagram) {
    char text[128];
    // Restarts time A for whatever the radio sends, even if it concerns another SUFI.
    job_.last_heard_ms = now_ms_;
    const uint32_t sufi = job_.f.sufi;
    if ((datagram[0] & 0x80) == 0) {
        otapwire::Broadcast b;
        if (!otapwire::DecodeBroadcast(datagram, &b) || b.sufi != sufi) return;
        if (!b.control) {
            // have and parts get their size from the announcement, so a block that comes before
            // it, or lies past the announced count, has no slot and is dropped. A repeated block
            // overwrites its own slot.
            if (!job_.fetch || job_.block_size == 0 || b.block >= job_.blocks) return;
            job_.have[b.block] = true;
            job_.parts[b.block] = b.payload;
            return;
        }
        if (b.control_type == otapwire::kControlAbort) {
            std::snprintf(text, sizeof text, "scenario: %s of %08X aborted by the radio (reason %u)",
                          job_.fetch ? "fetch" : "file", sufi, b.reason);
            Say(text);
            job_.ended = true;
        } else if (!job_.fetch && b.control_type == otapwire::kControlDone) {
            std::snprintf(text, sizeof text, "scenario: file %08X delivered", sufi);
            Say(text);
            job_.ended = true;
        } else if (!job_.fetch && b.control_type == otapwire::kControlHoleList && job_.pending.empty()) {
            for (const otapwire::Range& r : b.holes) {
                // The test against job_.blocks keeps a range that runs past the end from queueing
                // blocks the file doesn't have. Hole lists are taken up once the pending list is
                // empty, so that blocks still waiting aren't queued twice.
                for (uint32_t x = r.first; x <= r.last && x < job_.blocks; ++x) job_.pending.push_back(x);
            }
            if (!job_.pending.empty()) {
                std::snprintf(text, sizeof text, "scenario: %zu blocks of %08X sent again", job_.pending.size(), sufi);
                Say(text);
                // Makes the first missing block due at once instead of after the rest of time B.
                job_.next_ms = now_ms_;
            }
        }
        return;
    }
    Unicast d;
    if (!job_.fetch || !otapwire::Decode(datagram, &d) || d.type != otapwire::kPutFileCommand) return;
    const otapwire::PutFile p = otapwire::ReadPutFile(d);
    if (p.sufi != sufi) return;
    // Kept for the done message, which carries it back to the radio.
    job_.transfer = d.target;
    if (p.blocks != job_.blocks || p.block_size != job_.block_size) {
        // The first announcement: the blocks follow it, nothing to answer yet.
        job_.blocks = p.blocks;
        job_.block_size = p.block_size;
        job_.have.assign(p.blocks, false);
        job_.parts.assign(p.blocks, Bytes{});
        return;
    }
    // A repeated announcement without the response bit asks for nothing; with it, the radio wants
    // the holes or a done.
    if (!d.response) return;
    std::vector<otapwire::Range> holes;
    // Joins neighbouring missing blocks: with 2, 3 and 7 missing the ranges are 2-3 and 7-7. The
    // loop stops as soon as the 30th range is opened, so that one covers a single block; what
    // remains is asked for in a later round.
    for (uint32_t x = 0; x < job_.blocks && holes.size() < 30; ++x) {
        if (job_.have[x]) continue;
        if (!holes.empty() && holes.back().last + 1 == x) {
            holes.back().last = x;
        } else {
            holes.push_back(otapwire::Range{x, x});
        }
    }
    if (!holes.empty()) {
        Transmit(opt_.port, otapwire::EncodeHoleList(sufi, holes));
        return;
    }
    Transmit(opt_.port, otapwire::EncodeDone(sufi, job_.transfer));
    Bytes file;
    // The parts lie by block number, so the file comes out in order however the blocks arrived.
    for (const Bytes& part : job_.parts) file.insert(file.end(), part.begin(), part.end());
    const char* verdict = "";
    // No break: if a SUFI was sent more than once, the verdict is on the last file sent.
    for (const auto& sent : sent_files_) {
        if (sent.first == sufi) verdict = sent.second == file ? ", equal to the file sent" : ", NOT the file sent";
    }
    std::snprintf(text, sizeof text, "scenario: fetched %08X: %zu bytes%s", sufi, file.size(), verdict);
    Say(text);
    fetched_files_.emplace_back(sufi, file);
    job_.ended = true;
}

// The server's clock: runs steps until one has to wait, so several quick steps can finish in a
// single call. Steps and transfers don't advance between calls. Callbacks run from here must not
// call SetScenario, as s refers into steps_ and next_step_ is advanced afterwards.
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
        // Taken after the step has run, so a wait-for that follows a command sees whatever arrives
        // from here on.
        step_start_record_ = records_.size();
        // Reports the number of steps finished, the count that SetScenario takes as steps_done.
        if (progress_) progress_(next_step_);
    }
}

}  // namespace sim
