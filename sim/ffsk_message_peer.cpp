// Another radio's FFSK message layer (see the header).
#include "sim/ffsk_message_peer.h"

namespace sim {

std::vector<uint16_t> EncodeFfskMessage(const FfskMessageFrame& f) {
    std::string a = f.address.substr(0, 8);
    a.resize(8, ' ');
    auto c = [&](unsigned i) -> uint16_t { return static_cast<uint8_t>(a[i]); };
    auto b = [&](size_t i) -> uint16_t { return i < f.payload.size() ? f.payload[i] : 0; };
    const size_t length = f.payload.size() + kFfskMessageOverhead;
    std::vector<uint16_t> w = {
        static_cast<uint16_t>(kFfskMessageMark << 8 | f.kind),
        static_cast<uint16_t>((length & 0xFF) << 8),
        static_cast<uint16_t>(f.time_units << 8 | c(0)),
        static_cast<uint16_t>(c(1) << 8 | c(2)),
        static_cast<uint16_t>(c(3) << 8 | c(4)),
        static_cast<uint16_t>(c(5) << 8 | c(6)),
        static_cast<uint16_t>(c(7) << 8 | b(0)),
    };
    for (size_t i = 1; i < f.payload.size(); i += 2) w.push_back(static_cast<uint16_t>(b(i) << 8 | b(i + 1)));
    return w;
}

bool DecodeFfskMessage(const std::vector<uint16_t>& w, FfskMessageFrame* out) {
    if (w.size() < 7 || w[0] >> 8 != kFfskMessageMark || (w[1] & 0xFF) != 0) return false;
    const unsigned length = w[1] >> 8;
    if (length < kFfskMessageOverhead) return false;
    const unsigned payload = length - kFfskMessageOverhead;
    if (7 + payload / 2 > w.size()) return false;
    FfskMessageFrame f;
    f.kind = static_cast<uint8_t>(w[0]);
    f.time_units = static_cast<uint8_t>(w[2] >> 8);
    // Byte k of the stream: word k / 2, high byte first.
    auto byte = [&](unsigned k) { return static_cast<uint8_t>(k % 2 == 0 ? w[k / 2] >> 8 : w[k / 2]); };
    for (unsigned i = 0; i < 8; ++i) f.address.push_back(static_cast<char>(byte(5 + i)));
    for (unsigned i = 0; i < payload; ++i) f.payload.push_back(byte(13 + i));
    *out = std::move(f);
    return true;
}

std::optional<FfskMessageAnswer> FfskMessagePeer::OnBlock(const std::vector<uint16_t>& words, uint64_t end_us) {
    FfskMessageFrame f;
    if (!DecodeFfskMessage(words, &f)) return std::nullopt;
    received_.push_back(f);
    for (unsigned i = 0; i < 8; ++i) {
        const char a = f.address[i];
        if (a != '*' && (i >= config_.address.size() || a != config_.address[i])) return std::nullopt;
    }
    if (config_.silent) return std::nullopt;
    return FfskMessageAnswer{end_us + uint64_t{config_.hold_ms} * 1000, {config_.answer_word}};
}

}  // namespace sim
