/*
 * Converts text between UTF-16 and bytes in UTF-8, ASCII or Mac Roman. decode turns bytes into
 * UTF-16 and answers nothing when the bytes are invalid or the encoding is another one. encode
 * walks the UTF-16 units and stops at the first unit the target cannot hold, reporting how many
 * units it consumed. UTF-8 input goes byte sequence to code point to UTF-16 through decodeUtf8 and
 * appendUtf16, while encoding joins surrogate pairs into code points for appendUtf8. Mac Roman
 * uses the one 128-entry table both ways: indexed by byte when decoding, searched when encoding.
 */
#include "platform/corefoundation/TextEncoding.h"

#include <array>

namespace cfstring {
namespace {

// Unicode of Mac Roman bytes 0x80 to 0xFF (0xDB is the euro sign, as since Mac OS 8.5).
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Answers the Mac Roman byte for a UTF-16 unit, or -1 when the byte set has none. Units below 0x80
// map to themselves; any other unit takes a linear search of the table, whose index plus 0x80 is
// the byte.
int macRomanByte(char16_t unit) {
    if (unit < 0x80) return unit;
    for (size_t i = 0; i < kMacRomanHigh.size(); ++i)
        if (kMacRomanHigh[i] == unit) return int(0x80 + i);
    return -1;
}

// Precondition: cp is at most 0x10FFFF and not a surrogate, which decodeUtf8 checks before
// calling. For example, 0x1F600 minus 0x10000 is 0xF600, giving the pair 0xD83D (0xD800 + 0x3D)
// and 0xDE00 (0xDC00 + 0x200).
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte fixes the sequence length and its payload bits, and each continuation byte adds
// six bits. For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC. A stray continuation byte or
// a lead of 0xF8 and up fails at once, and so does any error later in the input.
std::optional<std::u16string> decodeUtf8(const UInt8* s, size_t n) {
    std::u16string out;
    // No sequence yields more UTF-16 units than it has bytes, so n units is always enough.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        UInt8 b = s[i];
        char32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the input fails rather than reading past n.
        if (i + len > n) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Indexed by sequence length: the smallest code point that really needs that many bytes.
        // C0 80, for example, builds 0 and is rejected.
        static constexpr char32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt; // overlong form, beyond Unicode, or a lone surrogate
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

} // namespace

// Callers pass a code point of at most 0x10FFFF and no lone surrogate; this writes 1 to 4 bytes
// with no checks. For example, 0xE9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// An unsupported encoding answers nothing, the same as invalid bytes, so callers cannot tell the
// two apart.
std::optional<std::u16string> decode(const UInt8* bytes, size_t count, CFStringEncoding encoding) {
    switch (encoding) {
    case kCFStringEncodingUTF8:
        return decodeUtf8(bytes, count);
    case kCFStringEncodingASCII: {
        std::u16string out;
        for (size_t i = 0; i < count; ++i) {
            // A byte at or above 0x80 fails the whole decode, not just that byte.
            if (bytes[i] >= 0x80) return std::nullopt;
            out.push_back(bytes[i]);
        }
        return out;
    }
    case kCFStringEncodingMacRoman: {
        std::u16string out;
        out.reserve(count);
        // Every byte has a mapping here, so a Mac Roman decode never fails.
        for (size_t i = 0; i < count; ++i)
            out.push_back(bytes[i] < 0x80 ? char16_t(bytes[i]) : kMacRomanHigh[bytes[i] - 0x80]);
        return out;
    }
    default:
        return std::nullopt;
    }
}

// On return, converted is the index of the first unit that was not encoded, or text.size() when
// every unit was. An encoding other than the three handled here stops at unit 0 and yields an
// empty string.
std::string encode(const std::u16string& text, CFStringEncoding encoding, size_t& converted) {
    std::string out;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char16_t u = text[i];
        if (encoding == kCFStringEncodingUTF8) {
            char32_t cp = u;
            size_t units = 1;
            // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
                units = 2;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                break; // a lone surrogate has no UTF-8 form
            }
            appendUtf8(out, cp);
            // Together with the loop's ++i this steps past both units of a pair, so converted
            // never points between them.
            i += units - 1;
        } else {
            // ASCII and Mac Roman each map one unit to one byte; -1 marks a unit with no byte,
            // which ends the conversion.
            int b = (encoding == kCFStringEncodingASCII)      ? (u < 0x80 ? int(u) : -1)
                    : (encoding == kCFStringEncodingMacRoman) ? macRomanByte(u)
                                                              : -1;
            if (b < 0) break;
            out.push_back(char(b));
        }
    }
    // After a break, i is the unit that failed, so the bytes in out cover exactly units [0,
    // converted).
    converted = i;
    return out;
}

} // namespace cfstring
