/*
 * Numbers stored as either an SInt64 or a Float64, chosen by the type given at creation, plus the
 * two Boolean constants held in static storage that is never destroyed. Creation maps each
 * CFNumberType to one of six fixed-width types and widens the value read. CFNumberGetValue
 * converts back through getInteger or getFloat, which clamp out-of-range values and report whether
 * the value survived. Equality and hashing rest on one exact comparison across the integer and
 * float forms, so a float with a whole value matches the equal integer.
 */
#include "platform/corefoundation/CFNumber.h"
#include "platform/corefoundation/CFRuntime.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

struct __CFBoolean : __CFType {
    constexpr explicit __CFBoolean(bool v)
        : __CFType(kCFTypeIDBoolean, __CFConstantTag{}), value(v) {}
    const bool value;
};

struct __CFNumber : __CFType {
    explicit __CFNumber(SInt64 v) : __CFType(kCFTypeIDNumber), i(v) {}
    explicit __CFNumber(Float64 v) : __CFType(kCFTypeIDNumber), isFloat(true), d(v) {}
    bool equal(const __CFType& other) const override;
    CFHashCode hash() const override;

    const bool isFloat = false;
    const SInt64 i = 0;  // the value when !isFloat
    const Float64 d = 0; // the value when isFloat
};

namespace {

// Holds an object in static storage without ever destroying it, so that the Boolean
// constants stay usable while other static objects are torn down at exit.
template <class T> union Constant {
    constexpr explicit Constant(bool v) : object(v) {}
    ~Constant() {}
    T object;
};

// constinit sets both constants before any dynamic initialization, so other static objects can use
// them at start-up.
constinit Constant<__CFBoolean> gTrue(true);
constinit Constant<__CFBoolean> gFalse(false);

const __CFNumber* asNumber(CFNumberRef n) {
    return CFCast<__CFNumber>(n, kCFTypeIDNumber);
}

constexpr double kTwoTo63 = 9223372036854775808.0;

// The fixed-width form of a type; 0 for an unknown type.
CFNumberType fixedWidth(CFNumberType type) {
    // long, CFIndex and NSInteger are mapped to the 64-bit type below, which is right only when
    // both are 8 bytes.
    static_assert(sizeof(long) == 8 && sizeof(CFIndex) == 8, "LP64 assumed");
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return kCFNumberFloat64Type;
    default:
        return 0;
    }
}

// memcpy reads through valuePtr without needing it to be aligned for T.
template <class T> T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Integer targets saturate at their limits; a fraction is cut off toward zero.
template <class T> bool getInteger(const __CFNumber& n, void* out) {
    using L = std::numeric_limits<T>;
    // For SInt8 upper is 128: 300.7 is at least 128 and writes 127 with false, and -3.9 truncates
    // to -3 with false.
    const double upper = -double(L::min()); // 2^(bits-1), exact in a double
    T v;
    bool exact;
    if (!n.isFloat) {
        exact = n.i >= L::min() && n.i <= L::max();
        v = exact ? T(n.i) : (n.i < 0 ? L::min() : L::max());
    } else if (std::isnan(n.d)) {
        v = 0;
        exact = false;
    } else if (n.d < double(L::min()) || n.d >= upper) {
        v = n.d < 0 ? L::min() : L::max();
        exact = false;
    } else {
        double whole = std::trunc(n.d);
        v = T(whole);
        exact = whole == n.d;
    }
    store(out, v);
    return exact;
}

template <class F> bool getFloat(const __CFNumber& n, void* out) {
    F v;
    bool exact;
    if (!n.isFloat) {
        v = F(n.i);
        double back = double(v);
        // The round trip exposes lost precision: 2^53 + 1 becomes 2^53 as a double and reports
        // false, and INT64_MAX rounds to 2^63, which the range test rejects before the cast back.
        exact = back < kTwoTo63 && back >= -kTwoTo63 && SInt64(back) == n.i;
    } else if (std::isfinite(n.d) && std::fabs(n.d) > double(std::numeric_limits<F>::max())) {
        v = std::copysign(std::numeric_limits<F>::max(), F(n.d < 0 ? -1 : 1));
        exact = false;
    } else {
        v = F(n.d);
        // NaN stays NaN and counts as exact; 0.1 stored as Float32 reads back as a different
        // double and gives false.
        exact = std::isnan(n.d) || double(v) == n.d;
    }
    store(out, v);
    return exact;
}

// Exact comparison of an integer with a non-NaN float.
int compareIntFloat(SInt64 i, double d) {
    // Floats outside the SInt64 range lie beyond every integer, so they decide the result before
    // the cast below.
    if (d >= kTwoTo63) return -1;
    if (d < -kTwoTo63) return 1;
    double whole = std::trunc(d);
    SInt64 w = SInt64(whole);
    if (i != w) return i < w ? -1 : 1;
    double fraction = d - whole;
    // The fraction breaks a tie between whole parts: 3 against 3.5 gives -1, and -3 against -3.5
    // gives 1.
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

int compare(const __CFNumber& a, const __CFNumber& b) {
    if (!a.isFloat && !b.isFloat) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    if (a.isFloat && b.isFloat) {
        bool an = std::isnan(a.d), bn = std::isnan(b.d);
        // NaN sorts below every other number and equals another NaN, so CFEqual holds for two NaNs
        // and the order stays total.
        if (an || bn) return an && bn ? 0 : an ? -1 : 1;
        return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
    }
    if (!a.isFloat) return std::isnan(b.d) ? 1 : compareIntFloat(a.i, b.d);
    return std::isnan(a.d) ? -1 : -compareIntFloat(b.i, a.d);
}

} // namespace

bool __CFNumber::equal(const __CFType& other) const {
    return compare(*this, static_cast<const __CFNumber&>(other)) == 0;
}

CFHashCode __CFNumber::hash() const {
    // Equal values hash alike across integer and float forms.
    if (!isFloat) return std::hash<SInt64>{}(i);
    // All NaNs hash to one value, because compare treats them as equal.
    if (std::isnan(d)) return 0x7FF8;
    // -0.0 passes the whole-number test and hashes as the integer 0, matching 0 and 0.0, which
    // compare equal to it.
    if (d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63) return std::hash<SInt64>{}(SInt64(d));
    return std::hash<double>{}(d);
}

const CFBooleanRef kCFBooleanTrue = &gTrue.object;
const CFBooleanRef kCFBooleanFalse = &gFalse.object;

CFTypeID CFBooleanGetTypeID() {
    return kCFTypeIDBoolean;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    auto* b = CFCast<__CFBoolean>(boolean, kCFTypeIDBoolean);
    return b && b->value;
}

CFTypeID CFNumberGetTypeID() {
    return kCFTypeIDNumber;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    CFNumberType type = fixedWidth(theType);
    if (!valuePtr || !type) return nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
        return new __CFNumber(SInt64(load<SInt8>(valuePtr)));
    case kCFNumberSInt16Type:
        return new __CFNumber(SInt64(load<SInt16>(valuePtr)));
    case kCFNumberSInt32Type:
        return new __CFNumber(SInt64(load<SInt32>(valuePtr)));
    case kCFNumberSInt64Type:
        return new __CFNumber(load<SInt64>(valuePtr));
    case kCFNumberFloat32Type:
        return new __CFNumber(Float64(load<Float32>(valuePtr)));
    default:
        // Only Float64 reaches here, since the type is nonzero and every other fixed width is
        // handled above.
        return new __CFNumber(load<Float64>(valuePtr));
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    auto* n = asNumber(number);
    return n && n->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    auto* n = asNumber(number);
    if (!n || !valuePtr) return false;
    switch (fixedWidth(theType)) {
    case kCFNumberSInt8Type:
        return getInteger<SInt8>(*n, valuePtr);
    case kCFNumberSInt16Type:
        return getInteger<SInt16>(*n, valuePtr);
    case kCFNumberSInt32Type:
        return getInteger<SInt32>(*n, valuePtr);
    case kCFNumberSInt64Type:
        return getInteger<SInt64>(*n, valuePtr);
    case kCFNumberFloat32Type:
        return getFloat<Float32>(*n, valuePtr);
    case kCFNumberFloat64Type:
        return getFloat<Float64>(*n, valuePtr);
    default:
        // An unknown type writes nothing.
        return false;
    }
}
