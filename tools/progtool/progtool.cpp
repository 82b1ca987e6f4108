// Framing and answer parsing of the serial programming protocol (host side).
#include "tools/progtool/progtool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "tools/codeplug/text_forms.h"

namespace progtool {

namespace {
// Turns programming commands into line bytes and the answering bytes into frames, then converts
// between packed table streams and an editable text form. Reading runs from AnswerParser through
// StreamData to DecodeTables, DecodeFields and DecodeTable, and TableText prints the result.
// Writing runs the other way: ParseTableText fills the values, EncodeTable packs them and
// WriteBlocks cuts the stream into checksummed payloads for EncodeCommand. The table and field
// lists must be decoded first, because a table stream holds no field widths or counts of its own.
bool Special(uint8_t b) { return b == kCr || b == kDle || b == kPrompt || b == kBreak; }
// Only uppercase digits count; lowercase gives -1, which EndFrame treats as a damaged frame.
int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// The result makes start, the bytes and the checksum add up to 0 modulo 256. With start 0xA1 and
// bytes 01 02 the sum is 0xA4, so the checksum is 0x5C.
uint8_t Checksum(const Bytes& bytes, uint8_t start) {
    uint8_t sum = start;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(-sum);
}

// The binary form uses code and ignores name; the text form does the reverse. No checksum is added
// here, so the payload must already carry one where the command needs it, as the blocks of
// WriteBlocks do.
Bytes EncodeCommand(const std::string& name, uint8_t code, const Bytes& payload, bool binary) {
    Bytes line;
    if (binary) {
        line.push_back(code);
        for (uint8_t b : payload) {
            // The prefix makes the receiver take the next byte as data; a bare kCr in the payload
            // would otherwise end the line early.
            if (Special(b)) line.push_back(kDle);
            line.push_back(b);
        }
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        line.assign(name.begin(), name.end());
        // Each byte becomes two uppercase digits, high half first: 0x3F is sent as "3F". Digits
        // never collide with the control bytes, so no escaping is needed.
        for (uint8_t b : payload) {
            line.push_back(static_cast<uint8_t>(kHex[b >> 4]));
            line.push_back(static_cast<uint8_t>(kHex[b & 15]));
        }
    }
    line.push_back(kCr);
    return line;
}

// Takes one received byte and returns true only when the prompt ends the answer. Finished frames
// collect in answer_; a partial frame and a pending escape are kept between calls, so input may
// arrive in pieces of any size.
bool AnswerParser::Feed(uint8_t b) {
    // This test comes before the others so that an escaped kCr, kDle or kPrompt is stored as data
    // instead of acting as a control byte.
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
    // The prompt counts only between frames. Inside a frame the same byte falls through and is
    // stored as data.
    if (b == kPrompt && current_.empty()) {
        answer_.prompt = true;
        return true;
    }
    current_.push_back(b);
    return false;
}

void AnswerParser::EndFrame() {
    Frame f;
    // The buffer is copied and cleared before the early return, so the next frame starts empty on
    // every path.
    const Bytes raw = current_;
    current_.clear();
    // Empty lines produce no frame, and the raw[0] accesses below need at least one byte.
    if (raw.empty()) return;
    if (binary_) {
        f.code = raw[0];
        Bytes body(raw.begin() + 1, raw.end());
        // Frames 160 and 164 keep their last byte as data. For the others it is the checksum,
        // which also covers the code: A1 01 02 5C passes and leaves the data 01 02.
        if (f.code != 160 && f.code != 164 && !body.empty()) {
            const uint8_t sum = body.back();
            body.pop_back();
            f.checksum_ok = Checksum(body, f.code) == sum;
        }
        if ((f.code == 162 || f.code == 163) && !body.empty()) f.error = body[0];
        if (f.code == 164) f.text.assign(body.begin(), body.end());
        f.data = body;
    } else if (raw[0] == '{' && raw.size() >= 5) {
        // Text errors carry two decimal digits after the letter: "{E07}" gives code 163 and error
        // 7. The size test above guarantees that both digits exist.
        f.code = raw[1] == 'E' ? 163 : 162;
        f.error = static_cast<uint32_t>((raw[2] - '0') * 10 + (raw[3] - '0'));
        f.text.assign(raw.begin(), raw.end());
    } else if (raw.size() >= 2 && raw[0] == 'a' && raw[1] == 'c') {
        // The lowercase "ac" cannot be the start of a hex frame, as HexDigit refuses lowercase
        // letters.
        f.code = 164;
        f.text.assign(raw.begin(), raw.end());
    } else {
        f.code = 161;
        Bytes data;
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            const int hi = HexDigit(raw[i]), lo = HexDigit(raw[i + 1]);
            // Decoding stops at the first bad digit. The pairs before it still go through the test
            // below, but checksum_ok stays false.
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

// Bits are taken from the least significant end of each byte. From 0xB5 a read of 3 bits gives 5
// and a following read of 5 bits gives 22. A failed read leaves both the position and *value
// unchanged.
bool BitReader::Read(uint32_t width, uint32_t* value) {
    if (width > 32 || BitsLeft() < width) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i, ++pos_) {
        if (data_[pos_ / 8] >> (pos_ % 8) & 1) v |= uint64_t{1} << i;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// Joins the data parts of the 161 frames in order of arrival. The byte at index prefix + 1 is the
// count of data bytes that follow: with prefix 1, the data starts at index 3.
Bytes StreamData(const Answer& a, size_t prefix) {
    Bytes out;
    for (const Frame& f : a.frames) {
        // This also keeps the unsigned subtraction on the next line from wrapping below zero.
        if (f.code != 161 || f.data.size() < prefix + 2) continue;
        // The count is limited to the bytes that really arrived, so the copy cannot run past the
        // frame.
        const size_t n = std::min<size_t>(f.data[prefix + 1], f.data.size() - prefix - 2);
        out.insert(out.end(), f.data.begin() + static_cast<std::ptrdiff_t>(prefix + 2),
                   f.data.begin() + static_cast<std::ptrdiff_t>(prefix + 2 + n));
    }
    return out;
}

// One entry takes 56 bits, 7 bytes. It is stored only when all five reads succeed, so an
// incomplete tail is dropped.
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

// An entry is 7 bytes here too, and an incomplete one at the end is dropped. The order of the
// reads is the order on the wire.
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

// Fills out as [record][position in layout][element]. Fields follow each other bit by bit without
// padding between fields or records. On false, out holds the records completed before the failure.
bool DecodeTable(const Bytes& stream, const TableEntry& table, const std::vector<FieldEntry>& layout,
                 TableValues* out) {
    out->clear();
    for (const FieldEntry& f : layout) {
        // BitReader reads at most 32 bits at a time, which bounds both the element width and the
        // length prefix of 8 * prefix bits.
        if (f.width == 0 || f.width > 32 || f.prefix > 4) return false;
    }
    BitReader r(stream);
    for (uint32_t record = 0; record < table.entries; ++record) {
        std::vector<std::vector<uint32_t>> fields;
        for (const FieldEntry& f : layout) {
            uint32_t used = f.count;
            // A prefixed field starts with its element count. With prefix 1 and width 8, the bytes
            // 02 41 42 give two elements, 0x41 and 0x42; without a prefix all f.count elements are
            // present.
            if (f.prefix != 0 && !r.Read(8 * f.prefix, &used)) return false;
            // Checked before the vector is sized, so a corrupt prefix cannot ask for a huge
            // allocation.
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

// Writes the text that ParseTableText reads back. Fields left out are restored there from its
// defaults.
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
            // The values 5 0 0 are written as "5", and ParseTableText pads the zeros again. In a
            // prefixed field the length itself is data, so nothing is trimmed.
            if (layout[i].prefix == 0) {
                while (n > 0 && v[n - 1] == 0) --n;
            }
            if (n == 0) continue;
            std::snprintf(id, sizeof id, "0x%02X%02X%02X", db & 0xFF, table.table & 0xFF, layout[i].field & 0xFF);
            out << id;
            // Without a selection the parser assumes record 0, so that record needs no index.
            if (record != 0) out << "[" << record << "]";
            out << " =";
            // An 8-bit field of printable characters is a text, as the
            // codeplug tool writes it.
            const std::vector<uint32_t> shown(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
            if (layout[i].width == 8 && codeplug::Printable(shown)) {
                out << " " << codeplug::Quote(shown);
            } else {
                for (const uint32_t e : shown) out << " " << e;
            }
            out << "\n";
        }
    }
    return out.str();
}

// The counterpart of BitReader: writing 5 in 3 bits and 22 in 5 bits gives the byte 0xB5. Fewer
// than 8 bits stay in acc_ between calls, so another 32 always fit in its 64.
void BitWriter::Write(uint32_t width, uint32_t value) {
    // Excess high bits would spill into the next field. Width 32 skips the mask because shifting a
    // 32-bit value by 32 is undefined.
    if (width < 32) value &= (uint32_t{1} << width) - 1;
    acc_ |= static_cast<uint64_t>(value) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
        out_.push_back(static_cast<uint8_t>(acc_));
        acc_ >>= 8;
        bits_ -= 8;
    }
}

// Pads the last partial byte with zero bits and leaves the writer empty, ready for another stream.
Bytes BitWriter::Take() {
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
    Bytes out;
    out.swap(out_);
    return out;
}

// The reverse of DecodeTable: the layout must be in the same order, since nothing in the stream
// identifies a field.
Bytes EncodeTable(const std::vector<FieldEntry>& layout, const TableValues& values) {
    BitWriter w;
    for (const auto& record : values) {
        for (size_t i = 0; i < layout.size(); ++i) {
            const FieldEntry& f = layout[i];
            const std::vector<uint32_t> none;
            // A field missing from the record is written as zeros, or as length 0 if it is
            // prefixed, so the later fields keep their places.
            const std::vector<uint32_t>& v = i < record.size() ? record[i] : none;
            uint32_t n = f.count;
            if (f.prefix != 0) {
                n = static_cast<uint32_t>(std::min<size_t>(v.size(), f.count));
                w.Write(8 * f.prefix, n);
            }
            for (uint32_t e = 0; e < n; ++e) w.Write(f.width, e < v.size() ? v[e] : 0);
        }
    }
    return w.Take();
}

namespace {

// Base 0 accepts decimal, 0x hex and octal with a leading zero, so "010" is 8. The whole word must
// be used: "12x" fails, as does a number too large for 64 bits.
bool ParseNumber(const std::string& word, int64_t* v) {
    if (word.empty()) return false;
    size_t used = 0;
    try {
        *v = std::stoll(word, &used, 0);
    } catch (...) {
        return false;
    }
    return used == word.size();
}

}  // namespace

// Starts from default values and lets each line overwrite its field in the selected entries, so a
// later line wins over an earlier one. It stops at the first bad line with its number in *error;
// values is then only partly filled and must not be used.
bool ParseTableText(const std::string& text, uint32_t db, const TableEntry& table,
                    const std::vector<FieldEntry>& layout, TableValues* values, std::string* error) {
    values->assign(table.entries, std::vector<std::vector<uint32_t>>(layout.size()));
    for (size_t i = 0; i < layout.size(); ++i) {
        // Prefixed fields stay empty, which means length 0; the others need all their elements
        // present.
        if (layout[i].prefix != 0) continue;
        for (auto& record : *values) record[i].assign(layout[i].count, 0);
    }
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        line = std::string(codeplug::StripComment(line));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (first == "table") {
            std::string id, entries_word;
            int64_t t = 0, entries = 0;
            if (!(words >> id >> entries_word) || entries_word != "entries" || !(words >> entries_word) ||
                !ParseNumber(id, &t) || !ParseNumber(entries_word, &entries)) {
                *error = where + "a table line is \"table 0xDDTT entries N\"";
                return false;
            }
            if (t != static_cast<int64_t>(db << 8 | table.table)) {
                *error = where + "another table";
                return false;
            }
            // Refuses text made for a table of another size, whose entry numbers might not match.
            if (entries != static_cast<int64_t>(table.entries)) {
                *error = where + "the radio's table has " + std::to_string(table.entries) + " entries";
                return false;
            }
            continue;
        }
        // 0xDDTTFF[E] or [E..F], "=", values.
        std::string id = first, range;
        const size_t bracket = first.find('[');
        if (bracket != std::string::npos) {
            if (first.back() != ']') {
                *error = where + "bad entry selection";
                return false;
            }
            id = first.substr(0, bracket);
            range = first.substr(bracket + 1, first.size() - bracket - 2);
        }
        int64_t param = 0, from = 0, to = 0;
        // The low byte is the field and the rest must name this table: 0x012305 is field 5 of
        // table 0x23 in database 1.
        if (!ParseNumber(id, &param) || param < 0 || (param >> 8) != static_cast<int64_t>(db << 8 | table.table)) {
            char name[16];
            std::snprintf(name, sizeof name, "0x%02X%02X", db & 0xFF, table.table & 0xFF);
            *error = where + "not a parameter of table " + name;
            return false;
        }
        if (!range.empty()) {
            const size_t dots = range.find("..");
            // "[2..5]" selects entries 2 to 5, both included. Without dots, substr takes the whole
            // text and "[3]" becomes 3 to 3.
            if (!ParseNumber(range.substr(0, dots), &from) ||
                !ParseNumber(dots == std::string::npos ? range : range.substr(dots + 2), &to)) {
                *error = where + "bad entry selection";
                return false;
            }
        }
        // Keeps the indexing at the end of the loop in range. It also refuses an assignment
        // without a selection when the table has no entries.
        if (from < 0 || to < from || to >= static_cast<int64_t>(table.entries)) {
            *error = where + "entry beyond the table's " + std::to_string(table.entries);
            return false;
        }
        size_t index = layout.size();
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i].field == static_cast<uint32_t>(param & 0xFF)) index = i;
        }
        if (index == layout.size()) {
            *error = where + "the table has no field " + std::to_string(param & 0xFF);
            return false;
        }
        std::string eq;
        if (!(words >> eq) || eq != "=") {
            *error = where + "\"=\" expected";
            return false;
        }
        const FieldEntry& f = layout[index];
        std::vector<uint32_t> v;
        std::string word;
        std::string rest;
        // The rest is taken as one piece because splitting at spaces would break a quoted text.
        std::getline(words, rest);
        const size_t start = rest.find_first_not_of(" \t");
        rest = start == std::string::npos ? "" : rest.substr(start);
        if (!rest.empty() && rest.front() == '"') {
            if (f.width != 8) {
                *error = where + "a text needs a field of 8-bit elements (this one has " + std::to_string(f.width) +
                         ")";
                return false;
            }
            std::string why;
            const size_t last = rest.find_last_not_of(" \t\r");
            if (!codeplug::ParseQuoted(std::string_view(rest).substr(0, last + 1), v, why)) {
                *error = where + why;
                return false;
            }
            // Leaves the number loop nothing to read, so texts and numbers share the length check
            // and the store below.
            rest.clear();
        }
        std::istringstream numbers(rest);
        while (numbers >> word) {
            // The field's bits as an unsigned number, as dump writes them:
            // the radio's field list does not say which fields are signed,
            // so a negative value is refused, as the codeplug tool refuses
            // it for an unsigned field (-1 would be written as all ones).
            int64_t x = 0;
            const int64_t hi = f.width >= 32 ? int64_t{0xFFFFFFFF} : (int64_t{1} << f.width) - 1;
            if (!ParseNumber(word, &x) || x > hi || x < 0) {
                *error = where + "value " + word + " does not fit " + std::to_string(f.width) + " bits";
                return false;
            }
            v.push_back(static_cast<uint32_t>(x) & static_cast<uint32_t>(hi));
        }
        // Must come before the resize, which would silently cut off the extra elements.
        if (v.size() > f.count) {
            *error = where + "more than " + std::to_string(f.count) + " elements";
            return false;
        }
        // A prefixed field keeps the number of values given, as that becomes its length; an empty
        // list is length 0.
        if (f.prefix == 0) v.resize(f.count, 0);
        for (int64_t e = from; e <= to; ++e) (*values)[static_cast<size_t>(e)][index] = v;
    }
    return true;
}

// Returns string literals, so the caller never frees them. Codes without a case, such as 11, get
// the default text.
const char* ErrorMeaning(uint32_t code) {
    switch (code) {
        case 1: return "unknown command, or a command not available on this link";
        case 2: return "payload checksum wrong";
        case 3: return "block sequence number wrong";
        case 4: return "the selected database or table is not available";
        case 5: return "line too short or payload of the wrong length";
        case 6: return "data left over after the table's last field";
        case 7: return "no database update session for the operation";
        case 8: return "line too long";
        case 9: return "the store command was refused";
        case 10: return "no database update session (none open, or it could not be opened)";
        case 12: return "unsupported baud rate, record range outside the table, or database not available";
        case 13: return "the radio serial number or a field descriptor is not available";
        case 14: return "database number above 3";
        case 21:
        case 33: return "the database failed its consistency checks";
        case 22: return "platform byte does not match this radio";
        case 24: return "CRC mismatch";
        case 25: return "authentication failed or not possible";
        case 26:
        case 27:
        case 28:
        case 29:
        case 30: return "the voice annunciation slot operation failed";
        case 34: return "refused while the write lock is set";
        default: return "an error the tool does not know";
    }
}

// Tells whether the text would change anything: blank lines, comments and table lines do not
// count. It does not check the syntax; that is left to ParseTableText.
bool TextAssigns(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = std::string(codeplug::StripComment(line));
        std::istringstream words(line);
        std::string first;
        if (words >> first && first != "table") return true;
    }
    return false;
}

// Each block is table, sequence, length, data and checksum. A stream of 600 bytes gives blocks of
// 255, 255 and 90 bytes with sequence numbers 0, 1 and 2. An empty stream still gives one block of
// length 0, because the loop tests at its end.
std::vector<Bytes> WriteBlocks(uint32_t table, const Bytes& stream) {
    std::vector<Bytes> blocks;
    uint8_t sequence = 0;
    size_t pos = 0;
    do {
        // 255 is the largest count the one-byte length can hold.
        const size_t n = std::min<size_t>(255, stream.size() - pos);
        Bytes b{static_cast<uint8_t>(table), sequence, static_cast<uint8_t>(n)};
        b.insert(b.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                 stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
        // Added last so that it covers the three header bytes as well as the data.
        b.push_back(Checksum(b));
        blocks.push_back(std::move(b));
        pos += n;
        // After 127 the count returns to 1, so 0 appears only on the first block.
        sequence = sequence == 127 ? 1 : static_cast<uint8_t>(sequence + 1);
    } while (pos < stream.size());
    return blocks;
}

}  // namespace progtool
