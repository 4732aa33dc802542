// Reading the binary form of property lists ("bplist00").
//
// Layout: an 8-byte header, the objects, a table of object offsets, and a 32-byte trailer
// that gives the width of an offset and of an object reference, the object count, the top
// object and where the offset table starts. Every number in it comes from outside, so each is
// checked before it is used: widths, counts against the bytes that remain, offsets against
// the object area, references against the object count. Objects shared by several containers
// are built once (unless mutable ones are asked for), a container that holds itself is
// refused, and the total work is bounded by the size of the data. So is what the document
// expands to when walked as a tree (as a printer or a copy walks it): a few shared containers
// could otherwise stand for more objects than any memory holds.
#include "platform/corefoundation/CFStringInternal.h"
#include "platform/corefoundation/PropertyListInternal.h"

#include <cstring>
#include <unordered_map>

namespace cfplist {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;
// Without shared containers every object of the tree takes a reference of at least a byte, so
// a document expands to at most as many objects as it has bytes; beyond that, shared
// containers would multiply it. The allowance keeps small documents that share a little.
constexpr UInt64 kExpansionAllowance = 65536;

// Object markers: the high four bits give the kind, the low four a size or count.
enum : UInt8 {
    kMarkerFalse = 0x08,
    kMarkerTrue = 0x09,
    kKindSimple = 0x0,
    kKindInteger = 0x1,
    kKindReal = 0x2,
    kKindDate = 0x3,
    kKindData = 0x4,
    kKindASCII = 0x5,
    kKindUTF16 = 0x6,
    kKindUID = 0x8,
    kKindArray = 0xA,
    kKindSet = 0xC,
    kKindDict = 0xD,
};

UInt64 readBigEndian(const UInt8* p, size_t width) {
    UInt64 v = 0;
    for (size_t k = 0; k < width; ++k)
        v = (v << 8) | p[k];
    return v;
}

class BinaryReader {
public:
    BinaryReader(const UInt8* bytes, size_t length, const Builder& builder)
        : p_(bytes), n_(length), builder_(builder), budget_(length),
          expansionLimit_(UInt64(length) + kExpansionAllowance) {}

    ~BinaryReader() {
        for (auto& entry : built_)
            CFRelease(entry.second);
    }

    CFPropertyListRef document();

private:
    [[noreturn]] void fail(const std::string& message) const {
        throw Failure(kCFPropertyListReadCorruptError, "binary property list: " + message);
    }
    [[noreturn]] void failObject(UInt64 ref, const std::string& message) const {
        fail("object " + std::to_string(ref) + ": " + message);
    }

    size_t offsetOf(UInt64 ref) const;
    // The count in an object's marker, or the integer object that follows it; moves `at` to
    // the object's contents and checks that count elements of elementSize bytes fit there.
    UInt64 count(UInt64 ref, size_t& at, size_t elementSize) const;
    UInt64 readRef(UInt64 ref, size_t at) const;
    CFPropertyListRef object(UInt64 ref, int depth);
    CFPropertyListRef integer(UInt64 ref, size_t at, UInt8 info) const;
    CFPropertyListRef real(UInt64 ref, size_t at, UInt8 info) const;
    CFPropertyListRef container(UInt64 ref, size_t at, UInt8 kind, int depth);

    const UInt8* p_;
    const size_t n_;
    const Builder& builder_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    UInt64 objectCount_ = 0;
    size_t tableAt_ = 0;                          // the object area is [kHeaderSize, tableAt_)
    size_t budget_;                               // objects still allowed to be built or looked up
    std::vector<UInt64> path_;                    // containers being built, outermost first
    std::unordered_map<UInt64, CFTypeRef> built_; // shared objects already built (owned)
    // Objects of the tree each shared object stands for (itself included), and that count for
    // the object object() returned last.
    std::unordered_map<UInt64, UInt64> expanded_;
    UInt64 lastExpanded_ = 0;
    const UInt64 expansionLimit_;
};

CFPropertyListRef BinaryReader::document() {
    if (n_ < kHeaderSize + kTrailerSize + 2) fail("too short to hold a header and a trailer");
    if (std::memcmp(p_, "bplist00", kHeaderSize) != 0)
        throw Failure(kCFPropertyListReadUnknownVersionError,
                      "binary property list: version " +
                          excerpt(reinterpret_cast<const char*>(p_) + 6, 2) +
                          " is not supported (only 00)");
    const UInt8* trailer = p_ + n_ - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    UInt64 top = readBigEndian(trailer + 16, 8);
    UInt64 tableAt = readBigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8)
        fail("offset width " + std::to_string(offsetSize_) + " is not 1 to 8 bytes");
    if (refSize_ < 1 || refSize_ > 8)
        fail("reference width " + std::to_string(refSize_) + " is not 1 to 8 bytes");
    const size_t trailerAt = n_ - kTrailerSize;
    if (tableAt <= kHeaderSize || tableAt > trailerAt)
        fail("offset table at " + std::to_string(tableAt) + " lies outside the data");
    tableAt_ = size_t(tableAt);
    if (objectCount_ == 0) fail("no objects");
    if (objectCount_ > (trailerAt - tableAt_) / offsetSize_)
        fail(std::to_string(objectCount_) + " objects do not fit into the offset table");
    if (top >= objectCount_)
        fail("top object " + std::to_string(top) + " is beyond the " +
             std::to_string(objectCount_) + " objects");
    return object(top, 0);
}

size_t BinaryReader::offsetOf(UInt64 ref) const {
    UInt64 offset = readBigEndian(p_ + tableAt_ + size_t(ref) * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= tableAt_)
        failObject(ref, "offset " + std::to_string(offset) + " lies outside the object area");
    return size_t(offset);
}

UInt64 BinaryReader::count(UInt64 ref, size_t& at, size_t elementSize) const {
    UInt8 info = p_[at] & 0x0F;
    ++at;
    UInt64 n = info;
    if (info == 0x0F) {
        // The count follows as an integer object of 1, 2, 4 or 8 bytes.
        if (at >= tableAt_) failObject(ref, "its count runs past the object area");
        UInt8 marker = p_[at];
        size_t width = size_t(1) << (marker & 0x0F);
        if ((marker >> 4) != kKindInteger || width > 8)
            failObject(ref, "its count is not an integer of 1 to 8 bytes");
        ++at;
        if (width > tableAt_ - at) failObject(ref, "its count runs past the object area");
        n = readBigEndian(p_ + at, width);
        at += width;
    }
    if (n > (tableAt_ - at) / elementSize)
        failObject(ref, "its " + std::to_string(n) + " elements run past the object area");
    return n;
}

UInt64 BinaryReader::readRef(UInt64 ref, size_t at) const {
    UInt64 target = readBigEndian(p_ + at, refSize_);
    if (target >= objectCount_)
        failObject(ref, "reference " + std::to_string(target) + " is beyond the " +
                            std::to_string(objectCount_) + " objects");
    return target;
}

CFPropertyListRef BinaryReader::object(UInt64 ref, int depth) {
    if (budget_ == 0) fail("shared objects expand to more than the data can hold");
    --budget_;
    for (UInt64 open : path_)
        if (open == ref) failObject(ref, "it contains itself (a reference cycle)");
    lastExpanded_ = 1;
    if (auto it = built_.find(ref); it != built_.end()) {
        lastExpanded_ = expanded_[ref];
        return CFRetain(it->second);
    }

    size_t at = offsetOf(ref);
    UInt8 marker = p_[at];
    UInt8 kind = marker >> 4;
    UInt8 info = marker & 0x0F;
    CFOwned<CFPropertyListRef> result;
    bool shareable = !builder_.mutableLeaves;
    switch (kind) {
    case kKindSimple:
        if (marker != kMarkerFalse && marker != kMarkerTrue)
            failObject(ref, "marker " + std::to_string(marker) +
                                " (null or fill) is no property-list value");
        return marker == kMarkerTrue ? kCFBooleanTrue : kCFBooleanFalse;
    case kKindInteger:
        result.reset(integer(ref, at, info));
        shareable = true;
        break;
    case kKindReal:
        result.reset(real(ref, at, info));
        shareable = true;
        break;
    case kKindData: {
        UInt64 n = count(ref, at, 1);
        result.reset(builder_.data(p_ + at, size_t(n)));
        break;
    }
    case kKindASCII: {
        UInt64 n = count(ref, at, 1);
        std::u16string text(size_t(n), u'\0');
        for (size_t k = 0; k < n; ++k) {
            if (p_[at + k] >= 0x80) failObject(ref, "an ASCII string holds a byte above 127");
            text[k] = p_[at + k];
        }
        result.reset(builder_.string(std::move(text)));
        break;
    }
    case kKindUTF16: {
        UInt64 n = count(ref, at, 2);
        std::u16string text(size_t(n), u'\0');
        for (size_t k = 0; k < n; ++k)
            text[k] = char16_t(readBigEndian(p_ + at + 2 * k, 2));
        result.reset(builder_.string(std::move(text)));
        break;
    }
    case kKindArray:
    case kKindDict:
        if (depth + 1 > kCFPropertyListMaxDepth)
            failObject(ref, "containers nest deeper than " +
                                std::to_string(kCFPropertyListMaxDepth) + " levels");
        result.reset(container(ref, at, kind, depth + 1));
        shareable = !builder_.mutableContainers;
        break;
    case kKindDate:
        failObject(ref, "dates are not supported");
    case kKindUID:
        failObject(ref, "UIDs (keyed-archive references) are no property-list value");
    case kKindSet:
        failObject(ref, "sets are no property-list value");
    default:
        failObject(ref, "unknown marker " + std::to_string(marker));
    }
    if (shareable) {
        built_.emplace(ref, CFRetain(result.get()));
        expanded_.emplace(ref, lastExpanded_);
    }
    return result.release();
}

// 1, 2 and 4-byte integers are unsigned, 8-byte ones signed; wider ones are refused.
CFPropertyListRef BinaryReader::integer(UInt64 ref, size_t at, UInt8 info) const {
    if (info > 3) failObject(ref, "an integer wider than 64 bits");
    size_t width = size_t(1) << info;
    if (width > tableAt_ - at - 1) failObject(ref, "the integer runs past the object area");
    SInt64 v = SInt64(readBigEndian(p_ + at + 1, width)); // two's complement for 8 bytes
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
}

CFPropertyListRef BinaryReader::real(UInt64 ref, size_t at, UInt8 info) const {
    if (info != 2 && info != 3) failObject(ref, "a real that is neither 4 nor 8 bytes");
    size_t width = size_t(1) << info;
    if (width > tableAt_ - at - 1) failObject(ref, "the real runs past the object area");
    UInt64 bits = readBigEndian(p_ + at + 1, width);
    if (width == 4) {
        UInt32 bits32 = UInt32(bits);
        Float32 f;
        std::memcpy(&f, &bits32, sizeof f);
        return CFNumberCreate(nullptr, kCFNumberFloat32Type, &f);
    }
    Float64 d;
    std::memcpy(&d, &bits, sizeof d);
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
}

CFPropertyListRef BinaryReader::container(UInt64 ref, size_t at, UInt8 kind, int depth) {
    const size_t perEntry = kind == kKindDict ? 2 * refSize_ : refSize_;
    UInt64 n = count(ref, at, perEntry);
    path_.push_back(ref);
    std::vector<CFOwned<CFTypeRef>> keys, values;
    values.reserve(size_t(n));
    // The container and everything under it, as a tree; never above the limit, so no overflow.
    UInt64 expanded = 1;
    const auto add = [&] {
        expanded += lastExpanded_;
        if (expanded > expansionLimit_)
            failObject(ref, "shared containers expand to over " + std::to_string(expansionLimit_) +
                                " objects, more than a document of " + std::to_string(n_) +
                                " bytes can hold");
    };
    if (kind == kKindDict) {
        keys.reserve(size_t(n));
        for (UInt64 k = 0; k < n; ++k) {
            UInt64 keyRef = readRef(ref, at + size_t(k) * refSize_);
            keys.emplace_back(object(keyRef, depth));
            add();
            if (CFGetTypeID(keys.back().get()) != CFStringGetTypeID())
                failObject(ref, "dictionary key (object " + std::to_string(keyRef) +
                                    ") is not a string");
        }
        at += size_t(n) * refSize_;
    }
    for (UInt64 k = 0; k < n; ++k) {
        values.emplace_back(object(readRef(ref, at + size_t(k) * refSize_), depth));
        add();
    }
    path_.pop_back();
    lastExpanded_ = expanded;
    return kind == kKindDict ? builder_.dictionary(keys, values) : builder_.array(values);
}

} // namespace

CFPropertyListRef readBinary(const UInt8* bytes, size_t length, const Builder& builder) {
    return BinaryReader(bytes, length, builder).document();
}

} // namespace cfplist
