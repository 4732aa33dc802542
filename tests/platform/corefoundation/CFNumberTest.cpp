/*
 * Tests CFNumber conversions between widths and between integers and floats. CFNumberGetValue
 * returns true only when the value comes through unchanged, and on a loss it still writes a
 * saturated, truncated or rounded value. Each case builds a number with the i64/f64 helpers,
 * converts it into an aligned scratch buffer, and reads the result back through written. Other
 * tests check that numbers compare equal by value across forms, with matching hashes; that each
 * creatable type is either an integer or a float; and that the boolean constants differ from
 * numbers and survive unbalanced release.
 */
#include "CFTestSupport.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using CFNumberTest = CFLeakCheck;

constexpr SInt64 kMax64 = std::numeric_limits<SInt64>::max();
constexpr SInt64 kMin64 = std::numeric_limits<SInt64>::min();
// 2^53 is the point beyond which doubles can't hold every integer. 2^63, one past INT64_MAX, is
// the double that INT64_MAX rounds to.
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo63 = 9223372036854775808.0;

// Reads what CFNumberGetValue wrote for a type, widened to a double.
double written(CFNumberType type, const void* out) {
    // Only the target types used in the cases are decoded; default reads a Float64. A Float32
    // widens to double exactly, so 0.1f compares as itself.
    switch (type) {
    case kCFNumberSInt8Type:
        return *static_cast<const SInt8*>(out);
    case kCFNumberSInt32Type:
        return *static_cast<const SInt32*>(out);
    case kCFNumberSInt64Type:
        // The SInt64 results expected here are INT64_MAX, which becomes 2^63, and -2^63, which is
        // exact. Both compare equal once widened.
        return double(*static_cast<const SInt64*>(out));
    case kCFNumberFloat32Type:
        return *static_cast<const Float32*>(out);
    default:
        return *static_cast<const Float64*>(out);
    }
}

TEST_F(CFNumberTest, ConversionsReportLoss) {
    struct Case {
        const char* what;
        Owned number;
        CFNumberType to;
        bool exact;
        double expected;
    };
    // Integers that don't fit saturate: 300 gives 127, and -129 gives -128. Fractions are cut
    // toward zero (-2.5 gives -2), NaN gives 0, 2^63 saturates to INT64_MAX, and 1e300 clamps to
    // FLT_MAX. Each of these reports false.
    const Case kCases[] = {
        {"int fits SInt8", i64(127), kCFNumberSInt8Type, true, 127},
        {"int saturates SInt8", i64(300), kCFNumberSInt8Type, false, 127},
        {"negative saturates SInt8", i64(-129), kCFNumberSInt8Type, false, -128},
        {"2^31 too big for SInt32", i64(2147483648), kCFNumberSInt32Type, false, 2147483647},
        {"2^53 exact in Float64", i64(9007199254740992), kCFNumberFloat64Type, true, kTwo53},
        {"2^53+1 rounds in Float64", i64(9007199254740993), kCFNumberFloat64Type, false, kTwo53},
        {"2^24+1 rounds in Float32", i64(16777217), kCFNumberFloat32Type, false, 16777216},
        {"INT64_MAX rounds in Float64", i64(kMax64), kCFNumberFloat64Type, false, kTwo63},
        {"fraction cut", f64(2.5), kCFNumberSInt32Type, false, 2},
        {"negative fraction cut toward zero", f64(-2.5), kCFNumberSInt32Type, false, -2},
        {"whole float", f64(3.0), kCFNumberSInt32Type, true, 3},
        {"NaN to integer", f64(std::nan("")), kCFNumberSInt32Type, false, 0},
        {"2^63 beyond SInt64", f64(kTwo63), kCFNumberSInt64Type, false, double(kMax64)},
        {"-2^63 is SInt64's least", f64(-kTwo63), kCFNumberSInt64Type, true, -kTwo63},
        {"0.1 loses precision in Float32", f64(0.1), kCFNumberFloat32Type, false, 0.1f},
        {"0.5 exact in Float32", f64(0.5), kCFNumberFloat32Type, true, 0.5},
        {"1e300 beyond Float32", f64(1e300), kCFNumberFloat32Type, false, FLT_MAX},
    };
    for (const Case& c : kCases) {
        // 8 bytes aligned to 8 hold the widest target. The zero fill means a conversion that
        // writes nothing also reads back as 0.
        alignas(8) unsigned char out[8] = {};
        EXPECT_EQ(bool(CFNumberGetValue(static_cast<CFNumberRef>(c.number.get()), c.to, out)),
                  c.exact)
            << c.what;
        EXPECT_EQ(written(c.to, out), c.expected) << c.what;
    }

    // A Float32 made from a float gives that float back exactly, in both widths.
    Float32 tenth = 0.1f;
    // Made from a C float, so the stored value is exactly 0.1f and not the decimal 0.1.
    CFOwned<CFNumberRef> f(CFNumberCreate(nullptr, kCFNumberFloatType, &tenth));
    Float32 f32 = 0;
    Float64 f64value = 0;
    EXPECT_TRUE(CFNumberGetValue(f.get(), kCFNumberFloat32Type, &f32));
    EXPECT_TRUE(CFNumberGetValue(f.get(), kCFNumberFloat64Type, &f64value));
    EXPECT_EQ(f32, tenth);
    // double(tenth) differs from 0.1, so the Float64 read must widen the stored float and not
    // round again from the decimal.
    EXPECT_EQ(f64value, double(tenth));
}

TEST_F(CFNumberTest, EveryTypeIsAnIntegerOrAFloat) {
    struct {
        CFNumberType created;
        bool isFloat;
    } const kTypes[] = {
        {kCFNumberCharType, false},  {kCFNumberShortType, false},   {kCFNumberIntType, false},
        {kCFNumberLongType, false},  {kCFNumberCFIndexType, false}, {kCFNumberFloatType, true},
        {kCFNumberDoubleType, true},
    };
    for (auto t : kTypes) {
        // The value bytes are zero, since only the float-or-integer classification is checked.
        alignas(8) unsigned char value[8] = {};
        CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, t.created, value));
        EXPECT_EQ(bool(CFNumberIsFloatType(n.get())), t.isFloat) << t.created;
    }
    SInt32 v = 1;
    // CFNumberCreate returns null for type 99 and for a null value pointer.
    EXPECT_EQ(CFNumberCreate(nullptr, 99, &v), nullptr);
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr), nullptr);
}

// Comparison must be exact. 2^53+1 and INT64_MAX both round to the doubles they are paired with,
// yet must stay unequal. NaN equals NaN here, and -0.0 equals integer 0.
TEST_F(CFNumberTest, EqualityIsByValueAcrossForms) {
    struct {
        Owned a, b;
        bool equal;
    } const kPairs[] = {
        {i64(1), f64(1.0), true},
        {i64(1), f64(1.5), false},
        {i64(-1), f64(-1.5), false},
        // Precision traps: converting the integer to a double would call these equal.
        {i64(9007199254740993), f64(kTwo53), false},
        {i64(kMax64), f64(kTwo63), false},
        {i64(kMin64), f64(-kTwo63), true},
        {f64(std::nan("")), f64(std::nan("")), true},
        {f64(std::nan("")), i64(kMin64), false},
        {f64(-0.0), i64(0), true},
    };
    for (auto& p : kPairs) {
        auto a = static_cast<CFNumberRef>(p.a.get());
        auto b = static_cast<CFNumberRef>(p.b.get());
        // Both orders are checked, so comparing an integer with a float gives the same answer
        // whichever comes first; equal pairs must also hash alike.
        EXPECT_EQ(bool(CFEqual(a, b)), p.equal);
        EXPECT_EQ(bool(CFEqual(b, a)), p.equal);
        if (p.equal) {
            EXPECT_EQ(CFHash(a), CFHash(b));
        }
    }
}

TEST_F(CFNumberTest, BooleansAreConstants) {
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_NE(CFBooleanGetTypeID(), CFNumberGetTypeID());
    // True is not equal to the number 1, since booleans have their own type ID.
    EXPECT_FALSE(CFEqual(kCFBooleanTrue, i64(1).get()));
    EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
    // Releasing more often than retaining must never free them.
    for (int k = 0; k < 3; ++k)
        CFRelease(kCFBooleanTrue);
    CFRetain(kCFBooleanFalse);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

} // namespace
