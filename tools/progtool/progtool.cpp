// Framing and answer parsing of the serial programming protocol (host side).
#include "tools/progtool/progtool.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace progtool {

namespace {
bool Special(uint8_t b) { return b == kCr || b == kDle || b == kPrompt || b == kBreak; }
int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

uint8_t Checksum(const Bytes& bytes, uint8_t start) {
    uint8_t sum = start;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(-sum);
}

Bytes EncodeCommand(const std::string& name, uint8_t code, const Bytes& payload, bool binary) {
    Bytes line;
    if (binary) {
        line.push_back(code);
        for (uint8_t b : payload) {
            if (Special(b)) line.push_back(kDle);
            line.push_back(b);
        }
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        line.assign(name.begin(), name.end());
        for (uint8_t b : payload) {
            line.push_back(static_cast<uint8_t>(kHex[b >> 4]));
            line.push_back(static_cast<uint8_t>(kHex[b & 15]));
        }
    }
    line.push_back(kCr);
    return line;
}

bool AnswerParser::Feed(uint8_t b) {
    if (escape_) {
        escape_ = false;
        current_.push_back(b);
        return false;
    }
    if (b == kDle) {
        escape_ = true;
        return false;
    }
    if (b == kCr) {
        EndFrame();
        return false;
    }
    if (b == kPrompt && current_.empty()) {
        answer_.prompt = true;
        return true;
    }
    current_.push_back(b);
    return false;
}

void AnswerParser::EndFrame() {
    Frame f;
    const Bytes raw = current_;
    current_.clear();
    if (raw.empty()) return;
    if (binary_) {
        f.code = raw[0];
        Bytes body(raw.begin() + 1, raw.end());
        if (f.code != 160 && f.code != 164 && !body.empty()) {
            const uint8_t sum = body.back();
            body.pop_back();
            f.checksum_ok = Checksum(body, f.code) == sum;
        }
        if ((f.code == 162 || f.code == 163) && !body.empty()) f.error = body[0];
        if (f.code == 164) f.text.assign(body.begin(), body.end());
        f.data = body;
    } else if (raw[0] == '{' && raw.size() >= 5) {
        f.code = raw[1] == 'E' ? 163 : 162;
        f.error = static_cast<uint32_t>((raw[2] - '0') * 10 + (raw[3] - '0'));
        f.text.assign(raw.begin(), raw.end());
    } else if (raw.size() >= 2 && raw[0] == 'a' && raw[1] == 'c') {
        f.code = 164;
        f.text.assign(raw.begin(), raw.end());
    } else {
        f.code = 161;
        Bytes data;
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            const int hi = HexDigit(raw[i]), lo = HexDigit(raw[i + 1]);
            if (hi < 0 || lo < 0) {
                f.checksum_ok = false;
                break;
            }
            data.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        // A 161 frame ends with the checksum pair; a 160 frame (the CRC) has
        // none: a frame whose last byte is not the checksum is taken as 160.
        if (!data.empty()) {
            Bytes body(data.begin(), data.end() - 1);
            if (Checksum(body) == data.back()) {
                f.data = body;
            } else {
                f.code = 160;
                f.data = data;
            }
        }
    }
    answer_.frames.push_back(f);
}

bool BitReader::Read(uint32_t width, uint32_t* value) {
    if (width > 32 || BitsLeft() < width) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i, ++pos_) {
        if (data_[pos_ / 8] >> (pos_ % 8) & 1) v |= uint64_t{1} << i;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

Bytes StreamData(const Answer& a, size_t prefix) {
    Bytes out;
    for (const Frame& f : a.frames) {
        if (f.code != 161 || f.data.size() < prefix + 2) continue;
        const size_t n = std::min<size_t>(f.data[prefix + 1], f.data.size() - prefix - 2);
        out.insert(out.end(), f.data.begin() + static_cast<std::ptrdiff_t>(prefix + 2),
                   f.data.begin() + static_cast<std::ptrdiff_t>(prefix + 2 + n));
    }
    return out;
}

std::vector<TableEntry> DecodeTables(const Bytes& stream) {
    std::vector<TableEntry> out;
    BitReader r(stream);
    TableEntry e{};
    while (r.Read(8, &e.table) && r.Read(16, &e.entry_bits) && r.Read(16, &e.entries) && r.Read(8, &e.table_bytes) &&
           r.Read(8, &e.fields)) {
        out.push_back(e);
    }
    return out;
}

std::vector<FieldEntry> DecodeFields(const Bytes& stream) {
    std::vector<FieldEntry> out;
    BitReader r(stream);
    FieldEntry e{};
    while (r.Read(8, &e.table) && r.Read(8, &e.field) && r.Read(8, &e.width) && r.Read(8, &e.prefix) &&
           r.Read(16, &e.count) && r.Read(8, &e.group)) {
        out.push_back(e);
    }
    return out;
}

bool DecodeTable(const Bytes& stream, const TableEntry& table, const std::vector<FieldEntry>& layout,
                 TableValues* out) {
    out->clear();
    for (const FieldEntry& f : layout) {
        if (f.width == 0 || f.width > 32 || f.prefix > 4) return false;
    }
    BitReader r(stream);
    for (uint32_t record = 0; record < table.entries; ++record) {
        std::vector<std::vector<uint32_t>> fields;
        for (const FieldEntry& f : layout) {
            uint32_t used = f.count;
            if (f.prefix != 0 && !r.Read(8 * f.prefix, &used)) return false;
            if (used > f.count) return false;
            std::vector<uint32_t> elements(used);
            for (uint32_t& v : elements) {
                if (!r.Read(f.width, &v)) return false;
            }
            fields.push_back(std::move(elements));
        }
        out->push_back(std::move(fields));
    }
    return true;
}

std::string TableText(uint32_t db, const TableEntry& table, const std::vector<FieldEntry>& layout,
                      const TableValues& values) {
    std::ostringstream out;
    char id[16];
    std::snprintf(id, sizeof id, "0x%02X%02X", db & 0xFF, table.table & 0xFF);
    out << "table " << id << " entries " << table.entries << "\n";
    for (size_t record = 0; record < values.size(); ++record) {
        for (size_t i = 0; i < layout.size() && i < values[record].size(); ++i) {
            const std::vector<uint32_t>& v = values[record][i];
            // A prefixed field gets exactly the values given (its zeros stay);
            // one of length 0 and a field of zeros are the text's default.
            size_t n = v.size();
            if (layout[i].prefix == 0) {
                while (n > 0 && v[n - 1] == 0) --n;
            }
            if (n == 0) continue;
            std::snprintf(id, sizeof id, "0x%02X%02X%02X", db & 0xFF, table.table & 0xFF, layout[i].field & 0xFF);
            out << id;
            if (record != 0) out << "[" << record << "]";
            out << " =";
            for (size_t e = 0; e < n; ++e) out << " " << v[e];
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace progtool
