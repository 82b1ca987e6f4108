/*
 * Turns a JSON script into reply rules and timed notifications and plays them through a
 * CoapEndpoint. Parse first builds a tree of Value nodes by recursive descent, then copies the
 * fields it knows into rules_ and notifications_ and ignores others. After Attach the endpoint
 * gets its replies from Answer, which picks a rule and counts its use, while the owner calls Poll
 * with the time to send what is due. Both change state inside the lists, so replaying a script
 * from its start needs a new Parse.
 */
#include "sim/coap_script.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

namespace sim {

namespace {

namespace cw = coapwire;

// The JSON this format needs: objects, arrays, strings (with the common
// escapes), numbers, true, false, null.
struct Value {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;
};

class Parser {
public:
    explicit Parser(const std::string& t) : t_(t) {}
    bool Parse(Value* v, std::string* error) {
        // The comma runs Skip before the end test: blanks after the value are fine, other text is
        // an error. i_ is then the zero-based offset where reading stopped.
        if (!ParseValue(v) || (Skip(), i_ != t_.size())) {
            *error = "JSON error near character " + std::to_string(i_);
            return false;
        }
        return true;
    }

private:
    void Skip() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    bool Literal(const char* word) {
        const std::string w(word);
        if (t_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    bool ParseString(std::string* out) {
        if (t_[i_] != '"') return false;
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            if (c == '\\') {
                if (i_ >= t_.size()) return false;
                const char e = t_[i_++];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            out->push_back(c);
        }
        if (i_ >= t_.size()) return false;
        ++i_;
        return true;
    }
    // Reads one value at i_ and leaves i_ just past it; objects and arrays call it again for their
    // members. A comma must be followed by another member, so [1,] fails when the ] is tried as a
    // value. On false *v may be half filled.
    bool ParseValue(Value* v) {
        Skip();
        if (i_ >= t_.size()) return false;
        const char c = t_[i_];
        if (c == '{') {
            v->kind = Value::kObject;
            ++i_;
            Skip();
            if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
            for (;;) {
                Skip();
                std::string key;
                if (i_ >= t_.size() || !ParseString(&key)) return false;
                Skip();
                if (i_ >= t_.size() || t_[i_++] != ':') return false;
                if (!ParseValue(&v->fields[key])) return false;
                Skip();
                if (i_ >= t_.size()) return false;
                if (t_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return t_[i_++] == '}';
            }
        }
        if (c == '[') {
            v->kind = Value::kArray;
            ++i_;
            Skip();
            if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
            for (;;) {
                v->items.emplace_back();
                if (!ParseValue(&v->items.back())) return false;
                Skip();
                if (i_ >= t_.size()) return false;
                if (t_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return t_[i_++] == ']';
            }
        }
        if (c == '"') {
            v->kind = Value::kString;
            return ParseString(&v->text);
        }
        if (Literal("true")) return v->kind = Value::kBool, v->boolean = true, true;
        if (Literal("false")) return v->kind = Value::kBool, true;
        if (Literal("null")) return true;
        char* end = nullptr;
        v->number = std::strtod(t_.c_str() + i_, &end);
        if (end == t_.c_str() + i_) return false;
        v->kind = Value::kNumber;
        i_ = static_cast<size_t>(end - t_.c_str());
        return true;
    }

    const std::string& t_;
    size_t i_ = 0;
};

// Works on a node of any kind: only objects fill fields, so others give null. Text and Number turn
// that, and a field of another type, into their default.
const Value* Field(const Value& o, const char* name) {
    auto it = o.fields.find(name);
    return it == o.fields.end() ? nullptr : &it->second;
}

std::string Text(const Value& o, const char* name, const std::string& fallback = "") {
    const Value* v = Field(o, name);
    return v != nullptr && v->kind == Value::kString ? v->text : fallback;
}

int64_t Number(const Value& o, const char* name) {
    const Value* v = Field(o, name);
    return v != nullptr && v->kind == Value::kNumber ? static_cast<int64_t>(v->number) : 0;
}

// Gathers the digits first, so spaces may stand anywhere: "08 01" and "0801" both give the bytes
// 08 and 01. Since only hex digits are kept, std::stoul below cannot throw.
bool Hex(const std::string& text, cw::Bytes* out, std::string* error) {
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
        else if (c != ' ') return *error = "bad hex payload \"" + text + "\"", false;
    }
    if (digits.size() % 2 != 0) return *error = "odd hex payload \"" + text + "\"", false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        out->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

bool ParseCode(const std::string& text, uint8_t* code, std::string* error) {
    unsigned cls = 0, detail = 0;
    // The limits are those of a CoAP code byte, 3 bits of class and 5 of detail. %u reads decimal,
    // so 2.05 gives class 2 and detail 5, the same as 2.5.
    if (std::sscanf(text.c_str(), "%u.%u", &cls, &detail) != 2 || cls > 7 || detail > 31) {
        *error = "bad code \"" + text + "\"";
        return false;
    }
    *code = cw::Code(cls, detail);
    return true;
}

bool ParseReply(const Value& o, CoapEndpoint::Reply* r, std::string* error) {
    if (!ParseCode(Text(o, "code", "2.05"), &r->code, error)) return false;
    if (!Hex(Text(o, "payload"), &r->payload, error)) return false;
    if (!r->payload.empty()) r->options.push_back({cw::kContentFormat, cw::UintValue(42)});
    const std::string location = Text(o, "location");
    size_t start = 0;
    // Adds one option per path segment: voice/v0 gives voice from start 0, then v0 from start 6,
    // where no slash is found and the loop ends. A trailing slash adds an empty segment.
    while (!location.empty() && start <= location.size()) {
        const size_t slash = location.find('/', start);
        const std::string part = location.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        r->options.push_back({cw::kLocationPath, cw::Bytes(part.begin(), part.end())});
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    r->delay_ms = Number(o, "delay_ms");
    const std::string answer = Text(o, "answer", "reply");
    if (answer == "none") r->silent = true;
    else if (answer == "reset") r->reset = true;
    else if (answer != "reply") return *error = "bad answer \"" + answer + "\"", false;
    return true;
}

bool PathMatches(const std::string& pattern, const std::string& path) {
    if (pattern == "*") return true;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
        const std::string prefix = pattern.substr(0, pattern.size() - 2);
        return path == prefix || path.rfind(prefix + "/", 0) == 0;
    }
    return pattern == path;
}

const char* MethodName(uint8_t code) {
    switch (code) {
        case cw::kGet: return "GET";
        case cw::kPost: return "POST";
        case cw::kPut: return "PUT";
        case cw::kDelete: return "DELETE";
        default: return "?";
    }
}

}  // namespace

bool CoapScript::Parse(const std::string& text, std::string* error) {
    Value root;
    if (!Parser(text).Parse(&root, error)) return false;
    if (root.kind != Value::kObject) return *error = "the script is not an object", false;
    // Cleared only once the JSON has proved well formed, so a syntax error leaves earlier entries
    // in place. An error further down leaves the new lists partly filled.
    rules_.clear();
    notifications_.clear();
    if (const Value* rules = Field(root, "rules"); rules != nullptr) {
        for (const Value& o : rules->items) {
            Rule r;
            r.method = Text(o, "method", "*");
            r.path = Text(o, "path");
            if (r.path.empty()) return *error = "a rule without a path", false;
            r.times = static_cast<uint32_t>(Number(o, "times"));
            if (!ParseReply(o, &r.reply, error)) return false;
            rules_.push_back(std::move(r));
        }
    }
    if (const Value* list = Field(root, "notifications"); list != nullptr) {
        for (const Value& o : list->items) {
            Notification n;
            n.path = Text(o, "path");
            n.at_ms = Number(o, "at_ms");
            if (!ParseReply(o, &n.reply, error)) return false;
            notifications_.push_back(std::move(n));
        }
    }
    return true;
}

void CoapScript::Attach(CoapEndpoint* endpoint) {
    endpoint_ = endpoint;
    // The lambda keeps this object's address, so the script must not be moved after this. rules_
    // is read at each request, so a later Parse takes effect without a new Attach.
    endpoint->ServeOthers([this](const CoapEndpoint::Message& request) { return Answer(request); });
}

CoapEndpoint::Reply CoapScript::Answer(const CoapEndpoint::Message& request) {
    const std::string path = request.Path();
    for (Rule& r : rules_) {
        if (r.method != "*" && r.method != MethodName(request.code)) continue;
        if (!PathMatches(r.path, path)) continue;
        // A used-up rule is passed over, so script order makes sequences: with times 2 on the
        // first of two matching rules, requests one and two take it and the third takes the next.
        // Only the rule that answers is counted.
        if (r.times != 0 && r.used >= r.times) continue;
        ++r.used;
        return r.reply;
    }
    CoapEndpoint::Reply none;
    none.code = cw::Code(4, 4);
    return none;
}

size_t CoapScript::Poll(int64_t now_ms) {
    size_t sent = 0;
    for (Notification& n : notifications_) {
        if (n.sent || now_ms < n.at_ms || endpoint_ == nullptr) continue;
        // Marked whether or not the path has observers, so an entry is sent once at most and an
        // observer registered later does not get it. Before Attach nothing is marked, and due
        // entries wait.
        n.sent = true;
        sent += endpoint_->Notify(n.path, n.reply);
    }
    return sent;
}

}  // namespace sim
