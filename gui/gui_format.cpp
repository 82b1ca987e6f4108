// The checked formatter: see gui_format.h.
#include "gui/gui_format.h"

#include <cstddef>
#include <cstring>

namespace {

// Bounded output: keeps writing into the buffer until one byte is left for
// the NUL, counts nothing beyond.
class Sink {
public:
    Sink(char* out, uint32_t size) : out_(out), size_(size) {}
    void Put(char c) {
        // The + 1 keeps one byte free for the NUL that Finish writes. With size 4, three
        // characters are stored and later ones are dropped silently.
        if (size_ != 0 && len_ + 1 < size_) out_[len_++] = c;
    }
    void Put(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Pad(char c, int n) {
        for (int i = 0; i < n; ++i) Put(c);
    }
    // Call it last, since it terminates the text at the stored length. The result counts only what
    // fitted, unlike snprintf, so it never exceeds size - 1 and does not tell that a text was cut.
    uint32_t Finish() {
        if (size_ != 0) out_[len_] = '\0';
        return len_;
    }

private:
    char* out_;
    uint32_t size_;
    uint32_t len_ = 0;
};

// One conversion's parsed options. -1 means that no width or precision was given, which differs
// from 0: a precision of 0 prints no digits for the value 0 and no characters of a text.
struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool blank = false;
    int width = -1;
    int precision = -1;
};

// Emits a piece (sign/prefix separate for zero padding) within the width.
void Emit(Sink& sink, const Spec& spec, const char* sign, const char* body, size_t body_len, bool numeric) {
    const size_t sign_len = std::strlen(sign);
    size_t digits = body_len;
    int zeros = 0;
    // For numbers the precision is a minimum digit count, filled with zeros. Texts skip this step
    // because GUI_FormatChecked has already cut them to their precision.
    if (numeric && spec.precision >= 0 && static_cast<size_t>(spec.precision) > digits) {
        zeros = spec.precision - static_cast<int>(digits);
    }
    const int total = static_cast<int>(sign_len + digits) + zeros;
    const int pad = spec.width > total ? spec.width - total : 0;
    // Blanks go before the sign but padding zeros go after it, hence two separate places. For -42,
    // "%5d" gives "  -42" and "%05d" gives "-0042". An explicit precision switches the 0 flag off,
    // so "%05.3d" gives " -042".
    if (!spec.left && !(spec.zero && numeric && spec.precision < 0)) sink.Pad(' ', pad);
    sink.Put(sign, sign_len);
    if (!spec.left && spec.zero && numeric && spec.precision < 0) sink.Pad('0', pad);
    sink.Pad('0', zeros);
    sink.Put(body, digits);
    if (spec.left) sink.Pad(' ', pad);
}

void EmitNumber(Sink& sink, const Spec& spec, bool is_signed, int32_t value) {
    char digits[12];
    size_t n = 0;
    uint32_t magnitude;
    const char* sign = "";
    if (is_signed) {
        if (value < 0) {
            // Negating in unsigned arithmetic keeps the smallest value defined: -2147483648
            // becomes the magnitude 2147483648, which a signed negation could not hold.
            magnitude = 0u - static_cast<uint32_t>(value);
            sign = "-";
        } else {
            magnitude = static_cast<uint32_t>(value);
            sign = spec.plus ? "+" : (spec.blank ? " " : "");
        }
    } else {
        magnitude = static_cast<uint32_t>(value);
    }
    char rev[12];
    // Digits come out lowest first and are reversed below. The loop body runs at least once so
    // that 0 yields "0"; a 32-bit magnitude has at most 10 digits, which fits the arrays of 12.
    do {
        rev[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    // precision 0 with value 0 prints no digits
    if (spec.precision == 0 && n == 1 && rev[0] == '0') n = 0;
    for (size_t i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
    Emit(sink, spec, sign, digits, n, true);
}

}  // namespace

extern "C" {

// Walks the format once. Plain characters go straight to the sink; at a "%" the flags, width,
// precision and one "l" are parsed, then the conversion is either substituted or copied from start
// unchanged.
uint32_t GUI_FormatChecked(char* out, uint32_t size, const char* format, const GUI_FormatArgs* args) {
    Sink sink(out, size);
    if (format == nullptr) return sink.Finish();
    GUI_FormatArgs none{};
    const GUI_FormatArgs& a = args != nullptr ? *args : none;
    uint32_t next_text = 0;
    // An argument the caller did not pass counts as already used, so one test covers both absent
    // and spent arguments. With one value, "%d/%d" and 7 give "7/%d".
    bool value_used = a.has_value == 0;
    bool character_used = a.has_character == 0;

    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            sink.Put('%');
            ++p;
            continue;
        }
        Spec spec;
        // Flags may come in any order and may repeat. Leading zeros are taken here as the 0 flag,
        // so the width that follows starts with a non-zero digit.
        for (;; ++p) {
            if (*p == '-') spec.left = true;
            else if (*p == '0') spec.zero = true;
            else if (*p == '+') spec.plus = true;
            else if (*p == ' ') spec.blank = true;
            else break;
        }
        // widths and precisions are bounded so a hostile text cannot ask for
        // huge padding (the sink bounds the output anyway)
        if (*p >= '0' && *p <= '9') {
            spec.width = 0;
            while (*p >= '0' && *p <= '9') {
                // Once the number reaches 1000 further digits are skipped but still consumed, so
                // it stays below 10000 and cannot overflow: "12345" ends as 1234.
                if (spec.width < 1000) spec.width = spec.width * 10 + (*p - '0');
                ++p;
            }
        }
        if (*p == '.') {
            ++p;
            spec.precision = 0;
            while (*p >= '0' && *p <= '9') {
                if (spec.precision < 1000) spec.precision = spec.precision * 10 + (*p - '0');
                ++p;
            }
        }
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        const char conv = *p;
        bool done = false;
        if (conv == 's' && !is_long && next_text < a.text_count) {
            // A null array or entry prints as an empty text, still padded to the width, and uses
            // up its place in the order.
            const char* t = a.texts != nullptr ? a.texts[next_text] : nullptr;
            ++next_text;
            if (t == nullptr) t = "";
            size_t n = std::strlen(t);
            // The length is measured before this cut, so a passed text needs its NUL even when a
            // precision is given.
            if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) n = static_cast<size_t>(spec.precision);
            Emit(sink, spec, "", t, n, false);
            done = true;
        } else if ((conv == 'd' || conv == 'i' || conv == 'u') && !value_used) {
            value_used = true;
            EmitNumber(sink, spec, conv != 'u', a.value);
            done = true;
        } else if (conv == 'c' && !is_long && !character_used) {
            character_used = true;
            // A NUL character gives an empty body, leaving just the padding, so no NUL lands in
            // the middle of the output.
            Emit(sink, spec, "", &a.character, a.character != '\0' ? 1 : 0, false);
            done = true;
        }
        if (done) {
            ++p;
            continue;
        }
        // not substituted: the conversion's text as it stands (a lone "%"
        // at the end included)
        const char* end = conv != '\0' ? p + 1 : p;
        // Copying from the "%" keeps flags and width visible, as in "%5x". At the end of the
        // format, end stays on the NUL so that the loop stops there.
        sink.Put(start, static_cast<size_t>(end - start));
        p = end;
    }
    return sink.Finish();
}

uint32_t GUI_FormatTexts(char* out, uint32_t size, const char* format, const char* text1, const char* text2,
                         const char* text3) {
    const char* texts[3] = {text1, text2, text3};
    // Counting stops at the first null, so a text after a null one is not used: with text1 null,
    // every "%s" stays in the output literally.
    uint32_t count = 0;
    while (count < 3 && texts[count] != nullptr) ++count;
    GUI_FormatArgs args{};
    args.texts = texts;
    args.text_count = count;
    return GUI_FormatChecked(out, size, format, &args);
}

uint32_t GUI_FormatValue(char* out, uint32_t size, const char* format, int32_t value) {
    GUI_FormatArgs args{};
    args.value = value;
    args.has_value = 1;
    return GUI_FormatChecked(out, size, format, &args);
}

uint32_t GUI_FormatTextValue(char* out, uint32_t size, const char* format, const char* text, int32_t value) {
    // Here a null text becomes an empty one and its "%s" disappears, whereas GUI_FormatTexts would
    // leave the "%s" standing.
    const char* texts[1] = {text != nullptr ? text : ""};
    GUI_FormatArgs args{};
    args.texts = texts;
    args.text_count = 1;
    args.value = value;
    args.has_value = 1;
    return GUI_FormatChecked(out, size, format, &args);
}

}  // extern "C"
