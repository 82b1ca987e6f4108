// The DSP model's voice privacy side (see dsp_model.h).
#include <algorithm>

#include "board/dsp_model.h"

namespace plat {
namespace {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] << 8 | b[at + 1]) : 0;
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

constexpr size_t kKeyWordsAt = 6;  // in the 38-byte key record
constexpr size_t kKeyRecord = 38;

}  // namespace

void DspModel::SetPrivacyError(uint16_t request_id, uint16_t error) {
    if (request_id == 115) key_error_ = error;
    if (request_id == 116) iv_error_ = error;
}

bool DspModel::PrivacyKeyIs(unsigned direction, const std::array<uint16_t, 16>& words) const {
    return direction < 2 && privacy_key_[direction] == words;
}

void DspModel::PrivacyTake(Request& r) {
    if (r.id != 115 && r.id != 116 && r.id != 117 && r.id != 100) return;
    if (r.items.empty()) return;
    std::vector<uint8_t>& rec = r.items[0].bytes;
    const auto scripted = replies_.find(r.id);
    const bool answer = scripted == replies_.end() || !scripted->second.withheld;
    PrivacyEntry e{r.id, 0, 0, 0, 0};
    switch (r.id) {
        case 115: {
            if (rec.size() < kKeyRecord) return;
            e.direction = Get16(rec, 0);
            e.key_type = Get16(rec, 2);
            e.key_id = Get16(rec, 4);
            if (e.direction < 2) {
                for (size_t i = 0; i < 16; ++i) privacy_key_[e.direction][i] = Get16(rec, kKeyWordsAt + 2 * i);
                privacy_on_[e.direction] = true;
            }
            // The key words stay with the model: the logged request and the
            // assembled frames keep zeros in their place.
            const auto at = std::search(r.frame.begin(), r.frame.end(), rec.begin(), rec.end());
            if (at != r.frame.end()) std::fill(at + kKeyWordsAt, at + kKeyRecord, 0);
            std::fill(rec.begin() + kKeyWordsAt, rec.begin() + kKeyRecord, 0);
            std::fill(frame_.begin(), frame_.end(), 0);
            if (answer) {
                std::vector<uint8_t> p;
                Put16(p, e.direction);
                Put16(p, key_error_);
                SendMessage(87, p, kPrivacyAnswerUs);
            }
            break;
        }
        case 116: {
            if (rec.size() < 6) return;
            e.direction = Get16(rec, 0);
            e.iv = static_cast<uint32_t>(Get16(rec, 2)) << 16 | Get16(rec, 4);
            if (answer) {
                std::vector<uint8_t> p;
                Put16(p, e.direction);
                Put16(p, iv_error_);
                SendMessage(88, p, kPrivacyAnswerUs);
            }
            break;
        }
        case 117:
            e.direction = Get16(rec, 0);
            if (e.direction < 2) {
                privacy_on_[e.direction] = false;
                privacy_key_[e.direction].fill(0);
            }
            break;
        default: {  // 100: a fresh IV
            if (rec.size() < 4) return;
            // xorshift32: a fixed sequence for a given seed.
            iv_state_ ^= iv_state_ << 13;
            iv_state_ ^= iv_state_ >> 17;
            iv_state_ ^= iv_state_ << 5;
            e.iv = iv_state_;
            if (answer) {
                const uint8_t code = rec[2] != 0 ? rec[2] : 1;
                std::vector<uint8_t> p{0, 0, code, 0};
                Put16(p, static_cast<uint16_t>(e.iv >> 16));
                Put16(p, static_cast<uint16_t>(e.iv));
                SendMessage(93, p, kPrivacyAnswerUs);
            }
            break;
        }
    }
    privacy_log_.push_back(e);
    Trim(privacy_log_);
}

}  // namespace plat
