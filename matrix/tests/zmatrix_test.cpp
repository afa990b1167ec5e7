// Packed indexing and sizes, fills, the maximum, the missing-value scans,
// the guarded power function and text translation.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kor/zmatrix.h"
#include "korsim/testing.h"

// The frame's image record names the module-record list, which only a
// deliverable defines; these tests link the frame without one.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace {

class ZmatrixTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);  // the missing value and tables are read through the anchors
    }
    bool is_host_missing(double d) const {
        double m = h_->missing();
        return std::memcmp(&d, &m, sizeof d) == 0;
    }
};

TEST(Zisub, EitherOrderAndLargeIndices) {
    EXPECT_EQ(zisub(2, 0), 3);
    EXPECT_EQ(zisub(0, 2), 3);
    EXPECT_EQ(zisub(3, 1), 7);
    for (i32 k = 0; k < 6; ++k) EXPECT_EQ(zisub(k, k), k * (k + 3) / 2) << k;
    // 46341·46342 does not fit a signed 32-bit word; the index does.
    EXPECT_EQ(zisub(0, 46341), 1073767311);
    EXPECT_EQ(zisub(46340, 46340), 1073767310);
}

TEST(PackedSizes, SixtyFourBitCountsAndTheByteCap) {
    EXPECT_EQ(zpacked_count(0), 0);
    EXPECT_EQ(zpacked_count(-5), 0);
    EXPECT_EQ(zpacked_count(3), 6);
    EXPECT_EQ(zpacked_count(65536), 2147516416LL);
    EXPECT_EQ(zpacked_count(2147483647), 2305843008139952128LL);
    // The largest order whose packed matrix of doubles fits one array.
    EXPECT_EQ(zarray_bytes(zpacked_count(23169), 8), 2147302920u);
    EXPECT_EQ(zarray_bytes(zpacked_count(23170), 8), 0u);
    EXPECT_EQ(zarray_bytes(zpacked_count(2147483647), 8), 0u);
    EXPECT_EQ(zarray_bytes(0, 8), 0u);
    EXPECT_EQ(zarray_bytes(-1, 4), 0u);
    EXPECT_EQ(zarray_bytes(10, 4), 40u);
}

TEST(Vzfdl, FillsExactlyNElements) {
    double p[4] = {1, 2, 3, 4};
    vzfdl(9, p, 0);
    vzfdl(9, p, -3);
    EXPECT_EQ(p[0], 1);
    vzfdl(9, p, 3);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[2], 9);
    EXPECT_EQ(p[3], 4);
}

// This file has <cmath>'s fmax in scope too: each name reaches its own.
TEST(Fmax, TakesTheSecondWhenEitherIsNaN) {
    const double nan = std::nan("");
    EXPECT_EQ(kor::fmax(1, 2), 2);
    EXPECT_EQ(kor::fmax(2, 1), 2);
    EXPECT_EQ(kor::fmax(-0.0, 0.0), 0.0);
    EXPECT_TRUE(std::isnan(kor::fmax(1, nan)));
    EXPECT_EQ(kor::fmax(nan, 1), 1);
    EXPECT_EQ(std::fmax(1.0, nan), 1);
    EXPECT_EQ(::fmax(1.0, nan), 1);
}

TEST(Zmissr, NaNsFirstThenMagnitude) {
    const double lim = ZM_LIMIT;
    i32 count = 0;
    EXPECT_EQ(zmissr(std::nan(""), lim, &count), 1);
    EXPECT_EQ(zmissr(-INFINITY, lim, &count), -1);
    EXPECT_EQ(zmissr(2e154, lim, nullptr), -1);
    EXPECT_EQ(zmissr(lim, lim, &count), 0);
    EXPECT_EQ(zmissr(-1e154, lim, &count), 0);
    EXPECT_EQ(count, 1);
}

TEST(Zmissrn, FirstOffenderDecides) {
    const double nan = std::nan(""), lim = ZM_LIMIT;
    double neg_nan;
    const u64 neg_nan_bits = 0xFFF0000000000001ull;  // sign set, signalling
    std::memcpy(&neg_nan, &neg_nan_bits, sizeof neg_nan);
    struct Case {
        const char* name;
        std::vector<double> p;
        i32 result, counted;
    } cases[] = {
        {"empty", {}, 0, 0},
        {"numbers within the limit", {1, -lim, lim, 0}, 0, 0},
        {"large before NaN", {2e154, nan}, -1, 1},
        {"NaN before large", {nan, 2e154}, 1, 0},
        {"infinity", {1, INFINITY}, -1, 1},
        {"negative signalling NaN", {0, neg_nan}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        i32 count = 0;
        EXPECT_EQ(zmissrn(c.p.data(), (i32)c.p.size(), lim, &count), c.result);
        EXPECT_EQ(count, c.counted);
        EXPECT_EQ(zmissrn(c.p.data(), (i32)c.p.size(), lim, nullptr), c.result);
    }
}

TEST_F(ZmatrixTest, ZpowerResultsAndCodes) {
    const double missing = NAN;  // stands for the host's missing value
    struct Case {
        double x, y, result;
        i32 code;
    } cases[] = {
        {0, 2, 0, 0},
        {-0.0, 2, 0, 0},
        {0, 0, missing, 3},
        {0, -1, missing, 3},
        {0, NAN, missing, 3},
        {-3.5, 1, -3.5, 0},
        {5, 0, 1, 0},
        {10, 3, 1000, 0},
        {10, -2, 1.0 / 100, 0},
        {10, 22, 1e22, 0},
        {-2, 3, -8, 0},
        {-2, -3, -0.125, 0},
        {-3, 2, 9, 0},
        {-8, 1.0 / 3, missing, 2},
        {-1, 5, -1, 0},
        {-1, 4, 1, 0},
        {1, 1e300, 1, 0},
        // 3e9 is beyond a 32-bit integer: never integral.
        {-1, 3e9, missing, 2},
        {10, 400, missing, 1},
        {10, -400, 0, 0},
        {2, 2e154, missing, 1},
        {0.5, 2e154, 0, 0},
        {2, -2e154, 0, 0},
        {0.5, -2e154, missing, 1},
        // t = y·ln x, raised by three units in the last place.
        {2, 1024, missing, 1},
        {2, 1023, 0x1p1023, 0},
        {10, 308, 1e308, 0},
        {2, -1021, 0x1p-1021, 0},
        // -708.39641853 is at or below -708.3964185: 0, although 2^-1022 is normal.
        {2, -1022, 0, 0},
        // Square and multiply below |t| = 52·2 ln 2, every product rounded:
        // not the correctly rounded 0x1.30a90161ee3b5p+41.
        {1.1, 300, 0x1.30a90161ee3a0p+41, 0},
        {0.9, 500, 0x1.ff738d5b704bap-77, 0},
        {1.1, 800, std::pow(1.1, 800.0), 0},  // t = 76.2: pow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zpower(" << c.x << ", " << c.y << ")");
        i32 code = -1;
        double r = zpower(c.x, c.y, &code);
        EXPECT_EQ(code, c.code);
        if (std::isnan(c.result))
            EXPECT_TRUE(is_host_missing(r)) << r;
        else
            EXPECT_EQ(r, c.result);
    }
}

// ---------------------------------------------------------------------------
// wztxxlt through the stand-in host's tables and multi-byte routines.

class WztxxltTest : public ZmatrixTest {
protected:
    // A session encoding: descriptor present or not, multi-byte flag, number.
    void session(bool descriptor, bool multibyte, i32 encoding) {
        HostSession* s = h().gcb()->session;
        s->encoding_descriptor = descriptor ? &descriptor_ : nullptr;
        s->multibyte = multibyte;
        s->encoding = encoding;
    }
    std::string xlt(i32 index, const std::string& text) {
        std::string out(text.size(), '?');
        EXPECT_EQ(wztxxlt(index, text.data(), out.data(), (i32)text.size()), 0u);
        return out;
    }
    long oxf() { return h().calls(korsim::sig::wzsxoff_v, korsim::sig::wzsxoff_s); }
    long upr() { return h().calls(korsim::sig::wzsxupr_v, korsim::sig::wzsxupr_s); }
    u32 descriptor_[4] = {};
};

TEST_F(WztxxltTest, TableOutsideZeroToFourIsRefusedUntouched) {
    for (i32 index : {5, 100, -1, -4}) {
        char dst[4] = {'k', 'e', 'e', 'p'};
        EXPECT_EQ(wztxxlt(index, "abcd", dst, 4), 0x8000200Au) << index;
        EXPECT_EQ(std::string(dst, 4), "keep");
    }
}

TEST_F(WztxxltTest, SingleByteSessionTranslatesEveryByte) {
    session(false, false, 0);
    EXPECT_EQ(xlt(2, "Straße 9a\x81z"), "STRAßE 9A\x81Z");
    EXPECT_EQ(xlt(1, "MiXed"), "mixed");
    EXPECT_EQ(xlt(0, "MiXed"), "MiXed");
    // Multi-byte flag without a descriptor, or a descriptor without the flag.
    session(false, true, 9);
    EXPECT_EQ(xlt(2, "x\x81" "ay"), "X\x81" "AY");
    session(true, false, 9);
    EXPECT_EQ(xlt(2, "x\x81" "ay"), "X\x81" "AY");
    EXPECT_EQ(oxf(), 0);
    // In place, and nothing for no bytes.
    char buf[] = "abc";
    EXPECT_EQ(wztxxlt(2, buf, buf, 3), 0u);
    EXPECT_STREQ(buf, "ABC");
    EXPECT_EQ(wztxxlt(2, buf, buf, 0), 0u);
    EXPECT_EQ(wztxxlt(2, buf, buf, -1), 0u);
    EXPECT_STREQ(buf, "ABC");
}

TEST_F(WztxxltTest, MultiByteSessionKeepsTheBytesOfMultiByteCharacters) {
    session(true, true, 9);  // double-byte: 0x81 leads, any byte follows
    // The 'a' after 0x81 is the second byte of a character: not a letter.
    EXPECT_EQ(xlt(2, "x\x81" "ay\x82" "bz"), "X\x81" "aY\x82" "bZ");
    EXPECT_EQ(xlt(4, "aB\x9F" "cD"), "Ab\x9F" "cd");
    // A character cut off by the end of the text stays as it is.
    EXPECT_EQ(xlt(2, "ab\x81"), "AB\x81");
    char buf[] = "q\x81qq";
    EXPECT_EQ(wztxxlt(2, buf, buf, 4), 0u);
    EXPECT_STREQ(buf, "Q\x81qQ");
    EXPECT_GT(oxf(), 0);
    EXPECT_EQ(upr(), 0);

    session(true, true, 20);  // UTF-8, but a table other than upper-casing
    EXPECT_EQ(xlt(1, "AÀB"), "aÀb");
    EXPECT_EQ(upr(), 0);
}

TEST_F(WztxxltTest, UpperCasingInEncoding20IsTheHosts) {
    session(true, true, 20);
    const long before = oxf();
    EXPECT_EQ(xlt(2, "straße àé÷"), "STRAßE ÀÉ÷");
    EXPECT_EQ(upr(), 1);
    EXPECT_EQ(oxf(), before);
    // Encoding 20 with only a descriptor still goes to the host's upper-caser.
    session(true, false, 20);
    char buf[] = "ok";
    EXPECT_EQ(wztxxlt(2, buf, buf, 2), 0u);
    EXPECT_STREQ(buf, "OK");
    EXPECT_EQ(upr(), 2);
}

}  // namespace
