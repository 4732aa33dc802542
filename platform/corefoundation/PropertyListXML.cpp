// The XML form of property lists.
//
// A small reader of our own rather than a general XML library: property lists use a handful of
// elements, and a reader that knows no DTDs or entity declarations cannot be made to expand,
// fetch or loop on them. Whatever it does not know is an error.
#include "platform/corefoundation/CFStringInternal.h"
#include "platform/corefoundation/PropertyListInternal.h"
#include "platform/corefoundation/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>

namespace cfplist {
namespace {

// The standard base64 alphabet, indexed by a 6-bit value; appendBase64 writes with it and
// base64Value is its inverse.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// White space as XML defines it: only space, tab, newline and carriage return, so a form feed or a
// non-ASCII space counts as content.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ASCII letters, digits and '_', ':', '-', '.' only; a name ends at the first other byte, and
// tag() then judges that byte.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

// Inverse of kBase64: 'A' gives 0, 'a' gives 26, '0' gives 52. '=' and every other byte give -1,
// so data() deals with '=' before calling this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Letters map to 10 to 15 and non-digits to 99, so the v < base test rejects both: in base 10 'a'
// gives 10 and fails, in base 16 'g' gives 99 and fails.
int digitValue(char c, int base) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    return v < base ? v : -1;
}

// Strips isSpace characters from both ends without copying; the view still points into the
// caller's storage, which must stay alive while it is used.
std::string_view trim(std::string_view t) {
    while (!t.empty() && isSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back()))
        t.remove_suffix(1);
    return t;
}

// Messages quote only an excerpt, so long or binary input never goes whole into an error text.
std::string quoted(std::string_view t) {
    std::string out(1, '\'');
    out += excerpt(t.data(), t.size());
    out += '\'';
    return out;
}

// Reads one document by moving pos_ forward through the caller's bytes; each method starts at pos_
// and leaves it just past what it consumed. Containers recurse through value(), and depth bounds
// that recursion. Every error throws Failure with the line of the offending offset.
class XMLReader {
public:
    XMLReader(const UInt8* bytes, size_t length, const Builder& builder)
        : s_(reinterpret_cast<const char*>(bytes)), n_(length), builder_(builder) {}

    CFPropertyListRef document();

private:
    // For <a/> end is false and empty is true; text(), dict() and array() then read nothing more
    // for it.
    struct Tag {
        std::string name;
        size_t at;  // offset of its '<'
        bool end;   // </name>
        bool empty; // <name/>
    };

    // Every read error passes through here, so each message starts with the line of offset at.
    [[noreturn]] void fail(size_t at, const std::string& message) const {
        throw Failure(kCFPropertyListReadCorruptError,
                      "line " + std::to_string(lineOf(at)) + ": " + message);
    }
    // Lines count from 1: one plus the newlines before at. Clamping at to n_ lets failEnd, which
    // passes n_, name the last line. The scan starts at the beginning each time, a cost paid only
    // while building a message.
    size_t lineOf(size_t at) const {
        return 1 + size_t(std::count(s_, s_ + std::min(at, n_), '\n'));
    }
    std::string opened(const Tag& tag) const {
        return "<" + tag.name + "> opened on line " + std::to_string(lineOf(tag.at));
    }
    // Reported at the end of the data, naming the line where the unclosed element began.
    [[noreturn]] void failEnd(const Tag& open) const {
        fail(n_, "the data ends inside " + opened(open));
    }

    // The length test comes before memcmp so the comparison never reads past n_; it needs pos_ <=
    // n_, which every caller keeps.
    bool at(std::string_view literal) const {
        return n_ - pos_ >= literal.size() &&
               std::memcmp(s_ + pos_, literal.data(), literal.size()) == 0;
    }
    // Gives an absolute offset, not one relative to from; from must not exceed n_.
    size_t find(std::string_view literal, size_t from) const {
        std::string_view rest(s_ + from, n_ - from);
        size_t k = rest.find(literal);
        return k == std::string_view::npos ? std::string_view::npos : from + k;
    }
    void skipSpace() {
        while (pos_ < n_ && isSpace(s_[pos_]))
            ++pos_;
    }
    // The search for close starts after the opener, so "<!-->" does not open and close a comment
    // at once. For "<!-- x -->" at pos_ 0 the search starts at 4, finds "-->" at 7, and pos_
    // becomes 10.
    void skipPast(std::string_view open, std::string_view close, const char* what) {
        size_t end = find(close, pos_ + open.size());
        if (end == std::string_view::npos) fail(pos_, std::string("unterminated ") + what);
        pos_ = end + close.size();
    }
    void skipComment() { skipPast("<!--", "-->", "comment"); }

    void declaration();
    void doctype();
    void skipEpilogue();
    Tag tag();
    Tag nextTagIn(const Tag& container);
    std::string text(const Tag& open);
    void entity(std::string& out);

    CFPropertyListRef value(const Tag& open, int depth);
    CFPropertyListRef dict(const Tag& open, int depth);
    CFPropertyListRef array(const Tag& open, int depth);
    CFPropertyListRef string(const Tag& open);
    CFPropertyListRef integer(const Tag& open);
    CFPropertyListRef real(const Tag& open);
    CFPropertyListRef data(const Tag& open);

    // The bytes are the caller's and are not copied; they and builder_ must outlive the reader,
    // which lives only for one readXML call.
    const char* s_;
    size_t n_;
    size_t pos_ = 0;
    const Builder& builder_;
};

// Prologue, root, epilogue in that order; result is a CFOwned so the value is released if the
// epilogue check throws.
CFPropertyListRef XMLReader::document() {
    if (at("\xEF\xBB\xBF")) pos_ += 3; // UTF-8 byte order mark
    // The declaration is taken only at the very start, after an optional byte order mark, and only
    // when white space follows "<?xml"; "<?xml-stylesheet" or a later "<?xml" falls to the generic
    // processing-instruction skip below.
    if (at("<?xml") && pos_ + 5 < n_ && isSpace(s_[pos_ + 5])) declaration();
    bool seenDoctype = false;
    for (;;) {
        skipSpace();
        // Reached on empty input, or input holding only white space, comments, processing
        // instructions or a DOCTYPE.
        if (pos_ >= n_) fail(pos_, "the document holds no property list");
        if (at("<!--")) {
            skipComment();
        } else if (at("<?")) {
            skipPast("<?", "?>", "processing instruction");
        } else if (at("<!DOCTYPE")) {
            if (seenDoctype) fail(pos_, "a second DOCTYPE");
            doctype();
            seenDoctype = true;
        } else if (at("<!")) {
            fail(pos_, "declarations are not accepted");
        } else if (s_[pos_] == '<') {
            break;
        } else {
            fail(pos_, "text " + quoted(std::string_view(s_ + pos_, n_ - pos_)) +
                           " before the first element");
        }
    }
    // pos_ is on a '<' here, so tag() reads the root's start tag.
    Tag root = tag();
    if (root.end) fail(root.at, "</" + root.name + "> closes nothing");
    CFOwned<CFPropertyListRef> result;
    // The <plist> wrapper is optional: a bare root such as <dict> is read as the value itself.
    // Inside <plist> exactly one value must come before </plist>.
    if (root.name == "plist") {
        if (root.empty) fail(root.at, "<plist/> holds no value");
        Tag first = nextTagIn(root);
        if (first.end) fail(first.at, "<plist> holds no value");
        // Starts at depth 0; value() adds one only for a dict or array, so the outermost container
        // is checked at depth 1.
        result.reset(value(first, 0));
        Tag close = nextTagIn(root);
        if (!close.end) fail(close.at, "<plist> holds more than one value");
    } else {
        result.reset(value(root, 0));
    }
    skipEpilogue();
    return result.release();
}

// <?xml version="1.0" encoding="UTF-8"?>: only UTF-8 (or no encoding named) is read.
void XMLReader::declaration() {
    // The declaration is scanned as raw text between "<?xml" and "?>": the first "encoding" and
    // the quote after it give the name, and no encoding named means UTF-8. The test is ASCII
    // case-insensitive, so "UTF-8" passes while "UTF8" or "ISO-8859-1" are refused.
    size_t start = pos_;
    skipPast("<?xml", "?>", "XML declaration");
    std::string_view decl(s_ + start, pos_ - start);
    size_t k = decl.find("encoding");
    if (k == std::string_view::npos) return;
    size_t open = decl.find_first_of("\"'", k);
    if (open == std::string_view::npos) fail(start, "malformed encoding in the XML declaration");
    // The closing quote must match the opening one, so encoding="utf-8' counts as malformed.
    size_t close = decl.find(decl[open], open + 1);
    if (close == std::string_view::npos) fail(start, "malformed encoding in the XML declaration");
    std::string_view name = decl.substr(open + 1, close - open - 1);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (lower != "utf-8")
        fail(start, "encoding " + quoted(name) + " is not supported; property lists are UTF-8");
}

// <!DOCTYPE plist PUBLIC "..." "...">. An internal subset ([...]) is where entities and
// elements are declared; it is refused outright.
void XMLReader::doctype() {
    // Walks to the closing '>', skipping each quoted literal whole, so a '>' or '[' inside a
    // public or system identifier neither ends the DOCTYPE nor counts as a subset.
    size_t start = pos_;
    pos_ += std::strlen("<!DOCTYPE");
    for (;;) {
        if (pos_ >= n_) fail(start, "unterminated DOCTYPE");
        char c = s_[pos_];
        if (c == '>') {
            ++pos_;
            return;
        }
        if (c == '[')
            fail(pos_, "a DOCTYPE with an internal subset (entity or element declarations) is "
                       "not accepted");
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(s_ + pos_ + 1, c, n_ - pos_ - 1);
            if (!close) fail(start, "unterminated DOCTYPE");
            // pos_ lands on the closing quote; the ++pos_ below steps past it.
            pos_ = size_t(static_cast<const char*>(close) - s_);
        }
        ++pos_;
    }
}

// After the root only white space, comments and processing instructions may follow.
void XMLReader::skipEpilogue() {
    for (;;) {
        skipSpace();
        if (pos_ >= n_) return;
        if (at("<!--"))
            skipComment();
        else if (at("<?"))
            skipPast("<?", "?>", "processing instruction");
        else
            fail(pos_, "content after the end of the property list");
    }
}

// A start or end tag at '<'. Attributes are checked for form and otherwise ignored.
XMLReader::Tag XMLReader::tag() {
    // t.at keeps the offset of the '<' so messages and opened() point at the tag's start.
    Tag t{{}, pos_, false, false};
    ++pos_;
    if (pos_ < n_ && s_[pos_] == '/') {
        t.end = true;
        ++pos_;
    }
    size_t nameStart = pos_;
    while (pos_ < n_ && isNameChar(s_[pos_]))
        ++pos_;
    t.name.assign(s_ + nameStart, pos_ - nameStart);
    // Used wherever the data runs out mid-tag; fail never returns, so the code after each such
    // check may assume pos_ < n_.
    auto ended = [&] { fail(t.at, "the data ends inside the tag <" + t.name); };
    if (pos_ >= n_) ended();
    if (t.name.empty()) fail(t.at, "'<' is not followed by an element name");
    for (;;) {
        skipSpace();
        if (pos_ >= n_) ended();
        char c = s_[pos_];
        if (c == '>') {
            ++pos_;
            return t;
        }
        // "/>" makes a start tag an empty element; in an end tag a '/' instead reaches the check
        // below and is refused.
        if (c == '/' && !t.end) {
            if (pos_ + 1 >= n_) ended();
            if (s_[pos_ + 1] != '>') fail(pos_, "'/' not followed by '>' in <" + t.name + ">");
            pos_ += 2;
            t.empty = true;
            return t;
        }
        // An end tag may hold only its name and white space.
        if (t.end) fail(pos_, "</" + t.name + "> holds more than its name");
        size_t nameAt = pos_;
        while (pos_ < n_ && isNameChar(s_[pos_]))
            ++pos_;
        if (pos_ == nameAt)
            fail(pos_,
                 "unexpected " + quoted(std::string_view(s_ + pos_, 1)) + " in <" + t.name + ">");
        skipSpace();
        if (pos_ >= n_) ended();
        if (s_[pos_] != '=') fail(pos_, "an attribute without a value in <" + t.name + ">");
        ++pos_;
        skipSpace();
        if (pos_ >= n_) ended();
        char quote = s_[pos_];
        if (quote != '"' && quote != '\'')
            fail(pos_, "an attribute value not in quotes in <" + t.name + ">");
        // An attribute value runs to the matching quote; it is checked but never stored, and a '<'
        // inside it is refused as XML requires.
        const void* close = std::memchr(s_ + pos_ + 1, quote, n_ - pos_ - 1);
        if (!close) ended();
        size_t closeAt = size_t(static_cast<const char*>(close) - s_);
        if (std::memchr(s_ + pos_, '<', closeAt - pos_))
            fail(pos_, "'<' in an attribute value of <" + t.name + ">");
        pos_ = closeAt + 1;
    }
}

// The next tag inside a dict, array or plist, past white space and comments. An end tag must
// close the container.
XMLReader::Tag XMLReader::nextTagIn(const Tag& container) {
    // Only white space and comments may sit between items; any other text, including references or
    // CDATA, is an error here.
    for (;;) {
        skipSpace();
        if (pos_ >= n_) failEnd(container);
        if (at("<!--")) {
            skipComment();
            continue;
        }
        if (s_[pos_] != '<') {
            size_t end = find("<", pos_);
            if (end == std::string_view::npos) end = n_;
            fail(pos_, "text " + quoted(std::string_view(s_ + pos_, end - pos_)) + " inside <" +
                           container.name + ">");
        }
        if (at("<!") || at("<?"))
            fail(pos_, "markup other than elements and comments inside <" + container.name + ">");
        Tag t = tag();
        // An end tag for the container itself comes back with end set, which is how dict() and
        // array() know to stop.
        if (t.end && t.name != container.name)
            fail(t.at, "</" + t.name + "> closes " + opened(container));
        return t;
    }
}

// The text of a leaf element up to its end tag, with references resolved, CDATA sections
// taken as they are and comments dropped.
std::string XMLReader::text(const Tag& open) {
    // Returns raw bytes with white space kept; string() checks them as UTF-8, while integer(),
    // real() and the booleans trim them themselves.
    std::string out;
    if (open.empty) return out;
    for (;;) {
        if (pos_ >= n_) failEnd(open);
        char c = s_[pos_];
        if (c == '&') {
            entity(out);
        } else if (c != '<') {
            // Copies a whole run of plain text up to the next '<' or '&' at once.
            size_t end = pos_;
            while (end < n_ && s_[end] != '<' && s_[end] != '&')
                ++end;
            out.append(s_ + pos_, end - pos_);
            pos_ = end;
        } else if (at("<!--")) {
            skipComment();
        } else if (at("<![CDATA[")) {
            // CDATA content is copied byte for byte; '&' and '<' inside it are not interpreted.
            size_t start = pos_ + std::strlen("<![CDATA[");
            size_t end = find("]]>", start);
            if (end == std::string_view::npos) fail(pos_, "unterminated CDATA section");
            out.append(s_ + start, end - start);
            pos_ = end + 3;
        } else if (at("<!") || at("<?")) {
            fail(pos_, "markup inside <" + open.name + ">, which holds text only");
        } else {
            // Any other '<' must be this element's end tag; a start tag here would be mixed
            // content, which a leaf cannot hold.
            Tag t = tag();
            if (!t.end)
                fail(t.at, "<" + t.name + "> inside <" + open.name + ">, which holds text only");
            if (t.name != open.name) fail(t.at, "</" + t.name + "> closes " + opened(open));
            return out;
        }
    }
}

// A reference at '&': one of the five predefined entities or a character reference.
void XMLReader::entity(std::string& out) {
    constexpr size_t kLongest = 10; // "#x10FFFF" and a little room
    size_t start = pos_;
    // The ';' is looked for only within a short window, at most 11 bytes after the '&', so a stray
    // '&' in long text fails at once instead of scanning far ahead.
    size_t limit = std::min(n_, pos_ + 2 + kLongest);
    size_t semi = pos_ + 1;
    while (semi < limit && s_[semi] != ';')
        ++semi;
    if (semi >= limit) fail(start, "'&' is not followed by a reference ending in ';'");
    std::string_view name(s_ + pos_ + 1, semi - pos_ - 1);
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    // pos_ moves past the ';' before the name is judged; failures still report start.
    pos_ = semi + 1;
    for (auto& [entityName, ch] : kPredefined) {
        if (name == entityName) {
            out.push_back(ch);
            return;
        }
    }
    if (name.empty() || name[0] != '#')
        fail(start, "unknown entity '&" + excerpt(name.data(), name.size()) +
                        ";' (only &lt; &gt; &amp; &quot; &apos; and character references)");
    std::string_view digits = name.substr(1);
    int base = 10;
    // Only a lowercase 'x' marks hex; in "&#X41;" the 'X' is not a digit, so it is refused.
    if (!digits.empty() && digits[0] == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    // Once cp passes 0x10FFFF accumulation stops, so long digit strings cannot overflow char32_t;
    // "&#x41;" gives 65, "&#x110000;" fails.
    char32_t cp = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
        int d = digitValue(c, base);
        if (d < 0 || cp > 0x10FFFF) valid = false;
        if (valid) cp = cp * char32_t(base) + char32_t(d);
    }
    // Zero, values beyond the Unicode range and surrogate code points name no character and are
    // refused rather than encoded.
    if (!valid || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        fail(start, "'&" + excerpt(name.data(), name.size()) + ";' is not a valid character");
    cfstring::appendUtf8(out, cp);
}

// Dispatches on the element name; only containers raise depth, since leaves do not recurse.
CFPropertyListRef XMLReader::value(const Tag& open, int depth) {
    const std::string& name = open.name;
    if (name == "dict") return dict(open, depth + 1);
    if (name == "array") return array(open, depth + 1);
    if (name == "string") return string(open);
    if (name == "integer") return integer(open);
    if (name == "real") return real(open);
    if (name == "data") return data(open);
    if (name == "true" || name == "false") {
        if (!trim(text(open)).empty()) fail(open.at, "<" + name + "> must be empty");
        return name == "true" ? kCFBooleanTrue : kCFBooleanFalse;
    }
    // A date element is recognised only to give a clearer message; it is never read.
    if (name == "date") fail(open.at, "<date> values are not supported");
    if (name == "key") fail(open.at, "<key> where a value belongs");
    if (name == "plist") fail(open.at, "<plist> inside a property list");
    fail(open.at, "unknown element <" + excerpt(name.data(), name.size()) + ">");
}

// Keys and values gather in parallel owned vectors and pair by index in Builder::dictionary; if
// anything below throws, the vectors release what was already read.
CFPropertyListRef XMLReader::dict(const Tag& open, int depth) {
    if (depth > kCFPropertyListMaxDepth)
        fail(open.at,
             "containers nest deeper than " + std::to_string(kCFPropertyListMaxDepth) + " levels");
    std::vector<CFOwned<CFTypeRef>> keys, values;
    if (!open.empty) {
        for (;;) {
            Tag keyTag = nextTagIn(open);
            if (keyTag.end) break;
            if (keyTag.name != "key")
                fail(keyTag.at, "<" + keyTag.name + "> in a <dict> where a <key> belongs");
            // A key is read through string(), so it may hold references and CDATA like any string
            // and must close with </key>.
            keys.emplace_back(string(keyTag));
            Tag valueTag = nextTagIn(open);
            // The dict's end or a second <key> right after a key means that key has no value.
            if (valueTag.end || valueTag.name == "key")
                fail(valueTag.at,
                     "the <key> on line " + std::to_string(lineOf(keyTag.at)) + " has no value");
            values.emplace_back(value(valueTag, depth));
        }
    }
    return builder_.dictionary(keys, values);
}

CFPropertyListRef XMLReader::array(const Tag& open, int depth) {
    if (depth > kCFPropertyListMaxDepth)
        fail(open.at,
             "containers nest deeper than " + std::to_string(kCFPropertyListMaxDepth) + " levels");
    std::vector<CFOwned<CFTypeRef>> values;
    if (!open.empty) {
        for (;;) {
            Tag t = nextTagIn(open);
            if (t.end) break;
            values.emplace_back(value(t, depth));
        }
    }
    return builder_.array(values);
}

// Decoding the bytes as UTF-8 into UTF-16 units both checks them and gives the Builder the form it
// takes.
CFPropertyListRef XMLReader::string(const Tag& open) {
    std::string bytes = text(open);
    auto units = cfstring::decode(reinterpret_cast<const UInt8*>(bytes.data()), bytes.size(),
                                  kCFStringEncodingUTF8);
    if (!units) fail(open.at, "<" + open.name + "> holds bytes that are not UTF-8");
    return builder_.string(std::move(*units));
}

// Accepts an optional sign, then decimal digits or a 0x/0X prefix and hex digits, after trimming
// white space. The magnitude is gathered unsigned so that the most negative value still fits.
CFPropertyListRef XMLReader::integer(const Tag& open) {
    std::string content = text(open);
    std::string_view t = trim(content);
    auto notInteger = [&] { fail(open.at, "<integer> holds " + quoted(t) + ", not an integer"); };
    if (t.empty()) fail(open.at, "<integer> is empty");
    size_t k = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        k = 1;
    }
    int base = 10;
    // The size test needs a digit after the prefix: "0x" alone fails it, stays base 10 and is then
    // refused at 'x'.
    if (t.size() - k > 2 && t[k] == '0' && (t[k + 1] == 'x' || t[k + 1] == 'X')) {
        base = 16;
        k += 2;
    }
    // A lone sign such as "-" leaves no digits.
    if (k >= t.size()) notInteger();
    UInt64 magnitude = 0;
    bool overflow = false;
    for (; k < t.size(); ++k) {
        int d = digitValue(t[k], base);
        if (d < 0) notInteger();
        // Tests before multiplying whether magnitude * base + d would pass UINT64_MAX. After
        // overflow is set, digits are still checked, so trailing junk on a huge number is reported
        // as not an integer.
        if (magnitude > (UINT64_MAX - UInt64(d)) / UInt64(base))
            overflow = true;
        else
            magnitude = magnitude * UInt64(base) + UInt64(d);
    }
    // Negative values may reach 2^63 and positive ones 2^63 - 1: "-0x8000000000000000" is
    // accepted, "0x8000000000000000" refused.
    const UInt64 limit = negative ? UInt64(1) << 63 : (UInt64(1) << 63) - 1;
    if (overflow || magnitude > limit)
        fail(open.at, "<integer> " + quoted(t) + " is outside the signed 64-bit range");
    // 0 - magnitude wraps in unsigned arithmetic, avoiding signed overflow; magnitude 5 becomes
    // 2^64 - 5, read as -5, and 2^63 becomes INT64_MIN.
    SInt64 v = negative ? SInt64(0 - magnitude) : SInt64(magnitude); // two's complement
    // Every integer becomes a 64-bit CFNumber, whatever its size.
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
}

CFPropertyListRef XMLReader::real(const Tag& open) {
    std::string content = text(open);
    std::string t(trim(content));
    if (t.empty()) fail(open.at, "<real> is empty");
    // The lowercase copy lets the special spellings match in any case; from_chars reads 'e'
    // exponents from it as well.
    std::string lower = t;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    double v;
    // The spellings here include those formatReal writes ("nan", "+infinity", "-infinity"), so
    // written reals read back.
    if (lower == "nan" || lower == "+nan" || lower == "-nan") {
        v = std::nan("");
    } else if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") {
        v = HUGE_VAL;
    } else if (lower == "-inf" || lower == "-infinity") {
        v = -HUGE_VAL;
    } else {
        // from_chars takes no '+'; a second sign after it is still refused by from_chars.
        const char* first = lower.data() + (lower[0] == '+' && lower.size() > 1 && lower[1] != '-');
        const char* last = lower.data() + lower.size();
        auto [end, ec] = std::from_chars(first, last, v);
        // Too large a magnitude, such as "1e400", lands here.
        if (ec == std::errc::result_out_of_range)
            fail(open.at, "<real> " + quoted(t) + " is outside the range of a double");
        // end != last means trailing characters, as in "1.5x"; surrounding white space was already
        // trimmed.
        if (ec != std::errc() || end != last)
            fail(open.at, "<real> holds " + quoted(t) + ", not a number");
    }
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
}

// White space is skipped anywhere, since written data is split into indented lines. Each character
// adds 6 bits to bits; once 8 or more are held, one byte is emitted and the rest kept in the low
// count bits. For "TWE=": 6 bits, then 12 emit a byte leaving 4, then 10 emit another leaving 2,
// giving two bytes.
CFPropertyListRef XMLReader::data(const Tag& open) {
    std::string t = text(open);
    std::vector<UInt8> bytes;
    // Three bytes per four characters plus room for a last partial group; white space only makes
    // this an overestimate.
    bytes.reserve(t.size() / 4 * 3 + 3);
    UInt32 bits = 0;
    int count = 0; // bits held in `bits`
    int padding = 0;
    for (char c : t) {
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = base64Value(c);
        if (v < 0)
            fail(open.at, "<data> holds " + quoted(std::string_view(&c, 1)) + ", not base64");
        // Only '=' and white space may follow the first '='.
        if (padding) fail(open.at, "<data> goes on after its '=' padding");
        bits = (bits << 6) | UInt32(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(UInt8(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    // One leftover character holds 6 bits, too few for a byte, and no group needs more than two
    // '='. Padding is otherwise optional, so "TWE" reads the same as "TWE=".
    if (count == 6 || padding > 2) fail(open.at, "<data> is cut off inside a base64 group");
    return builder_.data(bytes.data(), bytes.size());
}

// ---- Writing ----

std::string formatReal(double v) {
    // Non-finite values get spellings that real() accepts.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    char buffer[32];
    // 32 bytes exceeds the longest such form, e.g. "-1.7976931348623157e+308" at 24.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v); // shortest exact form
    return std::string(buffer, result.ptr);
}

// Write errors use kCFPropertyListWriteStreamError, while the reader's use
// kCFPropertyListReadCorruptError.
[[noreturn]] void refuse(const std::string& message) {
    throw Failure(kCFPropertyListWriteStreamError, message);
}

// Only '&', '<' and '>' are escaped; text is never written inside an attribute, so quotes need no
// escape.
void appendEscaped(std::string& out, CFStringRef str) {
    const std::u16string& units = *cfstring::textOf(str);
    size_t converted = 0;
    std::string bytes = cfstring::encode(units, kCFStringEncodingUTF8, converted);
    // converted counts the UTF-16 units taken; a count short of units.size() means encoding
    // stopped at a unit with no UTF-8 form.
    if (converted != units.size())
        refuse("a string holds a lone UTF-16 surrogate, which has no UTF-8 form");
    for (char c : bytes) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

// Base64 in lines that, with their tabs counted as 8 columns, stay within 76 columns.
void appendBase64(std::string& out, CFDataRef data, int indent) {
    const UInt8* p = CFDataGetBytePtr(data);
    size_t n = size_t(CFDataGetLength(data));
    const std::string tabs(size_t(indent), '\t');
    // width counts characters after the tabs: at indent 2 it is 76 - 16 = 60, fifteen groups per
    // line. Indents past 8 all get 12.
    const size_t width = size_t(76 - 8 * std::min(indent, 8));
    std::string line;
    // Each step turns three bytes into four characters, padding a last group of one or two bytes
    // with '='. Every width is a multiple of 4, so lines break only between groups, and the last
    // line is flushed however short.
    for (size_t k = 0; k < n; k += 3) {
        UInt32 group = UInt32(p[k]) << 16;
        if (k + 1 < n) group |= UInt32(p[k + 1]) << 8;
        if (k + 2 < n) group |= UInt32(p[k + 2]);
        line.push_back(kBase64[(group >> 18) & 63]);
        line.push_back(kBase64[(group >> 12) & 63]);
        line.push_back(k + 1 < n ? kBase64[(group >> 6) & 63] : '=');
        line.push_back(k + 2 < n ? kBase64[group & 63] : '=');
        if (line.size() >= width || k + 3 >= n) {
            out += tabs + line + "\n";
            line.clear();
        }
    }
}

// depth counts the containers around v; refusing past kCFPropertyListMaxDepth also stops endless
// recursion into a container that holds itself.
void writeValue(CFPropertyListRef v, int indent, int depth, std::string& out) {
    const std::string tabs(size_t(indent), '\t');
    CFTypeID type = CFGetTypeID(v);
    if (!v) refuse("a null value cannot be written");
    // Only containers count: the outermost container is checked as depth 1, the same count the
    // reader applies, so what is written can be read back.
    if ((type == CFArrayGetTypeID() || type == CFDictionaryGetTypeID()) &&
        depth + 1 > kCFPropertyListMaxDepth)
        refuse("containers nest deeper than " + std::to_string(kCFPropertyListMaxDepth) +
               " levels, or one holds itself");
    out += tabs;
    if (type == CFStringGetTypeID()) {
        out += "<string>";
        appendEscaped(out, static_cast<CFStringRef>(v));
        out += "</string>\n";
    } else if (type == CFNumberGetTypeID()) {
        auto number = static_cast<CFNumberRef>(v);
        // Float types go out as <real> through a double, all others as <integer> through SInt64.
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &d);
            out += "<real>" + formatReal(d) + "</real>\n";
        } else {
            SInt64 i = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &i);
            out += "<integer>" + std::to_string(i) + "</integer>\n";
        }
    } else if (type == CFBooleanGetTypeID()) {
        out += CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "<true/>\n" : "<false/>\n";
    } else if (type == CFDataGetTypeID()) {
        // Base64 lines sit at the element's own indent between tags on their own lines; the reader
        // skips that white space.
        out += "<data>\n";
        appendBase64(out, static_cast<CFDataRef>(v), indent);
        out += tabs + "</data>\n";
    } else if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(v);
        CFIndex count = CFArrayGetCount(array);
        // Empty containers are written as <array/> and <dict/>, which the reader takes as empty.
        if (count == 0) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (CFIndex k = 0; k < count; ++k)
            writeValue(CFArrayGetValueAtIndex(array, k), indent + 1, depth + 1, out);
        out += tabs + "</array>\n";
    } else if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(v);
        size_t count = size_t(CFDictionaryGetCount(dict));
        if (count == 0) {
            out += "<dict/>\n";
            return;
        }
        // keys[k] pairs with values[k]; every key is checked before any of this dict is written.
        std::vector<const void*> keys(count), values(count);
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        for (const void* key : keys)
            if (CFGetTypeID(key) != CFStringGetTypeID()) refuse("a dictionary key is not a string");
        // Sorting an index list by key text, compared as UTF-16 code units, gives the same key
        // order whatever the dictionary's storage order, so equal dictionaries yield equal XML.
        std::vector<size_t> order(count);
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return *cfstring::textOf(static_cast<CFStringRef>(keys[a])) <
                   *cfstring::textOf(static_cast<CFStringRef>(keys[b]));
        });
        out += "<dict>\n";
        for (size_t k : order) {
            out += tabs + "\t<key>";
            appendEscaped(out, static_cast<CFStringRef>(keys[k]));
            out += "</key>\n";
            writeValue(values[k], indent + 1, depth + 1, out);
        }
        out += tabs + "</dict>\n";
    } else {
        // The numeric type ID goes into the message, since no name for it is looked up.
        refuse("an object of CF type " + std::to_string(type) + " is no property-list value");
    }
}

} // namespace

// The reader is a temporary; the caller owns the returned value.
CFPropertyListRef readXML(const UInt8* bytes, size_t length, const Builder& builder) {
    return XMLReader(bytes, length, builder).document();
}

// The declared UTF-8 matches what appendEscaped produces; the plist element wraps the single root
// value written at indent 0.
void writeXML(CFPropertyListRef plist, std::string& out) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n";
    writeValue(plist, 0, 0, out);
    out += "</plist>\n";
}

} // namespace cfplist
