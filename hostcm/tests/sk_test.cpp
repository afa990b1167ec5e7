// The kernel-style string and memory family.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "helpers_fixture.h"
#include "kor/sk.h"

using kortest::HelperTest;

namespace {

using SkTest = HelperTest;

// Short name for korsim::wide, whose result ends in a zero element, as the wide length and copy
// calls need.
std::vector<u32> w(const char* s) { return korsim::wide(s); }

TEST(SkStrings, LengthsAndNull) {
    EXPECT_EQ(skStrLen(nullptr), 0u);
    EXPECT_EQ(skStrLen(""), 0u);
    EXPECT_EQ(skStrLen("abcd"), 4u);
    EXPECT_EQ(skStrTLen(nullptr), 0u);
    auto t = w("wide!");
    EXPECT_EQ(skStrTLen(t.data()), 5u);
    // Both values contain zero bytes, so a length taken byte by byte would stop early; elements
    // are what count.
    const u32 big[] = {0x10FFFF, 0x20AC, 0};
    EXPECT_EQ(skStrTLen(big), 2u);
}

TEST(SkStrings, CopyTakesTheSourceFirst) {
    char dst[8];
    // The filler shows the extent of the write: three letters and the terminator, then four
    // untouched bytes.
    std::memset(dst, '#', sizeof dst);
    skStrCpy("abc", dst);
    EXPECT_EQ(std::memcmp(dst, "abc\0####", 8), 0);
    skStrCpy(nullptr, dst);  // null source: empty text
    EXPECT_EQ(dst[0], 0);
    // A null source writes just the terminator, so the old 'b' behind it stays.
    EXPECT_EQ(dst[1], 'b');
    skStrCpy("abc", nullptr);  // null destination: nothing

    u32 wd[6];
    for (auto& c : wd) c = 0xEEEE;
    auto src = w("xyz");
    skStrTCpy(src.data(), wd);
    EXPECT_EQ(wd[0], (u32)'x');
    EXPECT_EQ(wd[2], (u32)'z');
    EXPECT_EQ(wd[3], 0u);
    // The copy ends with its zero element and leaves the next one alone.
    EXPECT_EQ(wd[4], 0xEEEEu);
    skStrTCpy(nullptr, wd);
    EXPECT_EQ(wd[0], 0u);
    EXPECT_EQ(wd[1], (u32)'y');
    skStrTCpy(src.data(), nullptr);
}

TEST(SkStrings, UpAndLowChangeOnlyLettersOfTheCount) {
    // '{' follows 'z' and '@' precedes 'A', so a range check off by one would change them. The
    // count of 9 ends at the \xE9, which stays as it is, and leaves "xyz" in lower case.
    char t[] = "abC-z{@Z\xE9xyz";
    skStrUp(t, 9);
    EXPECT_STREQ(t, "ABC-Z{@Z\xE9xyz");
    skStrLow(t, 8);
    EXPECT_STREQ(t, "abc-z{@z\xE9xyz");
    skStrUp(t, 0);
    EXPECT_STREQ(t, "abc-z{@z\xE9xyz");
}

TEST(SkMemory, SetAndCopyTakeTheirOwnOrders) {
    char b[8];
    skMemSet(b, 'q', 8);
    EXPECT_EQ(std::string(b, 8), "qqqqqqqq");
    // A count of 0 writes nothing, so the first byte stays 'q'.
    skMemSet(b, 0, 0);
    EXPECT_EQ(b[0], 'q');
    u32 words[4] = {1, 2, 3, 4};
    // The count is in elements, not bytes: three words change and the fourth keeps its 4.
    skMemTSet(words, 0xDEADBEEF, 3);
    EXPECT_EQ(words[2], 0xDEADBEEFu);
    EXPECT_EQ(words[3], 4u);

    char d[8] = {};
    skMemCpy("source", d, 6);  // source first
    EXPECT_EQ(std::string(d, 6), "source");

    char o[] = "abcdefgh";
    // The source is o and the target two bytes on. A plain ascending byte copy would read bytes it
    // had already overwritten and give "abababah".
    skMemSCpy(o, o + 2, 5);  // forward overlap
    EXPECT_STREQ(o, "ababcdeh");
    char p[] = "abcdefgh";
    // Here the target lies below the source, the case that a descending copy would spoil.
    skMemSCpy(p + 2, p, 5);  // backward overlap
    EXPECT_STREQ(p, "cdefgfgh");
}

TEST_F(SkTest, MemDupCopiesIntoThePool) {
    QJPoolAttr attr{0, 0, 0};
    QJPool* pool = h().kernel()->pool_create(h().kernel(), &attr, 0, "dup");
    ASSERT_NE(pool, nullptr);
    const char text[] = "duplicate me";
    // sizeof includes the terminator, so the copy can be compared as a string.
    char* copy = (char*)skMemDup(text, sizeof text, pool);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    EXPECT_EQ(pool->free(pool, copy), 0);  // it is the pool's block

    EXPECT_EQ(skMemDup(nullptr, 4, pool), nullptr);
    EXPECT_EQ(skMemDup(text, 4, nullptr), nullptr);
    // A failing pool allocation must come back as null. The failure is disarmed before the pool is
    // destroyed.
    h().fail_allocation(1, true);
    EXPECT_EQ(skMemDup(text, 4, pool), nullptr);
    h().fail_allocation(0);
    pool->destroy(pool);
}

TEST(SkMemory, CompareAnswersMinusOneZeroOne) {
    EXPECT_EQ(skMemCmp("abc", "abc", 3), 0);
    EXPECT_EQ(skMemCmp("abc", "abd", 3), -1);
    // The bytes differ by 25, yet the answer is 1: just the sign of the difference is reported.
    EXPECT_EQ(skMemCmp("abz", "aba", 3), 1);
    EXPECT_EQ(skMemCmp("\x80", "\x01", 1), 1);  // unsigned
    EXPECT_EQ(skMemCmp("a", "b", 0), 0);
    // The difference sits in the ninth byte, so comparing eight bytes at once must still handle
    // the remainder.
    EXPECT_EQ(skMemCmp("abcdefgh1", "abcdefgh9", 9), -1);
}

TEST(SkMemory, WideCompareDecidesByTheWrappingDifference) {
    const u32 a[] = {1, 2, 3};
    const u32 b[] = {1, 2, 4};
    EXPECT_EQ(skWMemCmp(a, a, 3), 0);
    EXPECT_EQ(skWMemCmp(a, b, 3), -1);
    EXPECT_EQ(skWMemCmp(b, a, 3), 1);
    EXPECT_EQ(skWMemCmp(a, b, 2), 0);
    // 0 - 0x80000001 wraps to 0x7FFFFFFF: positive, although 0 is the smaller.
    const u32 x[] = {0};
    const u32 y[] = {0x80000001u};
    EXPECT_EQ(skWMemCmp(x, y, 1), 1);
    // 0x80000000 - 1 = 0x7FFFFFFF: positive.
    const u32 p[] = {0x80000000u};
    const u32 q[] = {1};
    EXPECT_EQ(skWMemCmp(p, q, 1), 1);
    // 1 - 0x80000000 wraps to 0x80000001, which is negative as a signed value, hence -1.
    EXPECT_EQ(skWMemCmp(q, p, 1), -1);
}

// Plain reference for both scans: with equal true it finds the first byte that is b, with false
// the first that is not. It answers -1 when there is none.
i32 scan_ref(const u8* d, u32 n, u8 b, bool equal) {
    for (u32 i = 0; i < n; ++i)
        if ((d[i] == b) == equal) return (i32)i;
    return -1;
}

TEST(SkMemory, ScansAgreeWithAnElementScan) {
    EXPECT_EQ(skMemScan(nullptr, 5, 'a'), -1);
    EXPECT_EQ(skMemScan("abc", 0, 'a'), -1);
    EXPECT_EQ(skMemNScan(nullptr, 5, 'a'), -1);
    EXPECT_EQ(skMemNScan("aaa", 0, 'b'), -1);
    EXPECT_EQ(skMemTNScan(nullptr, 5, 1), -1);
    EXPECT_EQ(skMemScan("abcabc", 6, 'c'), 2);
    EXPECT_EQ(skMemScan("abcabc", 6, 'z'), -1);
    EXPECT_EQ(skMemNScan("    x ", 6, ' '), 4);
    // The fixed seed makes a failing case repeatable.
    std::mt19937 rng(3);
    // Lengths 1 to 23 with the odd byte at each position put hits at the start, in the middle and
    // in any remainder left by a scan in larger steps.
    for (u32 n = 1; n <= 23; ++n) {
        for (u32 pos = 0; pos <= n; ++pos) {  // pos == n: no hit
            u8* d = new u8[n];  // exact block: the sanitizer sees a read past it
            std::memset(d, 'a', n);
            if (pos < n) d[pos] = 'b';
            ASSERT_EQ(skMemScan(d, n, 'b'), scan_ref(d, n, 'b', true)) << n << " " << pos;
            ASSERT_EQ(skMemNScan(d, n, 'a'), scan_ref(d, n, 'a', false)) << n << " " << pos;
            // Random contents as well.
            for (u32 i = 0; i < n; ++i) d[i] = (u8)("ab\xff"[rng() % 3]);
            ASSERT_EQ(skMemScan(d, n, 0xFF), scan_ref(d, n, 0xFF, true));
            ASSERT_EQ(skMemNScan(d, n, 'a'), scan_ref(d, n, 'a', false));
            delete[] d;

            u32* wd = new u32[n];
            for (u32 i = 0; i < n; ++i) wd[i] = 0x12345678;
            // The odd element differs in its lowest bit alone, so the whole element has to be
            // compared.
            if (pos < n) wd[pos] = 0x12345679;
            ASSERT_EQ(skMemTNScan(wd, n, 0x12345678), pos < n ? (i32)pos : -1);
            // The value comes first here, and the answer is a flag: 1 when no element differs,
            // where the scan says -1.
            ASSERT_EQ(skMemTNot(0x12345678, wd, n), pos < n ? 0 : 1);
            delete[] wd;
        }
    }
}

TEST(SkMemory, NotTestsEveryElement) {
    // An empty range has no element that differs, so the answer is 1.
    EXPECT_EQ(skMemNot('a', "", 0), 1);
    EXPECT_EQ(skMemNot('a', "aaaaaaaaaa", 10), 1);
    EXPECT_EQ(skMemNot('a', "aaaaaaaaab", 10), 0);
    EXPECT_EQ(skMemNot('a', "baaaaaaaaa", 10), 0);
    const u32 z[] = {7, 7, 7};
    EXPECT_EQ(skMemTNot(7, z, 0), 1);
    EXPECT_EQ(skMemTNot(7, z, 3), 1);
    EXPECT_EQ(skMemTNot(8, z, 3), 0);
}

TEST_F(SkTest, MissArrayFindsNaNsButNotInfinities) {
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity shares the all-ones exponent with NaN and differs by its zero fraction, so testing
    // the exponent alone would report it.
    const double a[] = {1.0, inf};
    const double b[] = {1.0, std::nan("")};
    EXPECT_EQ(skMissArray(a, 2), 0);
    EXPECT_EQ(skMissArray(b, 2), 1);
    // Both zeros and values near the two ends of the double range must not count as missing.
    const double c[] = {-inf, 0.0, -0.0, 1e308, 5e-324};
    EXPECT_EQ(skMissArray(c, 5), 0);
    // The sign bit must not hide a NaN.
    const double d[] = {2.0, -std::nan("")};
    EXPECT_EQ(skMissArray(d, 2), 1);
    const double e[] = {h().missing()};
    EXPECT_EQ(skMissArray(e, 1), 1);  // the host's missing value
    EXPECT_EQ(skMissArray(b, 1), 0);  // only the first n count
    EXPECT_EQ(skMissArray(nullptr, 0), 0);
    // A signalling NaN pattern: exponent all ones, smallest fraction.
    u64 bits = 0x7FF0000000000001ull;
    double snan;
    // Copying the bytes keeps the exact pattern, with no numeric conversion of the value.
    std::memcpy(&snan, &bits, 8);
    EXPECT_EQ(skMissArray(&snan, 1), 1);
}

// The status has its top bit set, so it is compared as unsigned.
TEST(SkMemory, UnsupportedService) { EXPECT_EQ(skUnsup(), 0x803fc004u); }

}  // namespace
