// Blank-padded text routines, min and max.
#include <algorithm>  // must live with kor/text.h: min and max are no macros
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "helpers_fixture.h"
#include "kor/text.h"

using kortest::HelperTest;

namespace {

using TextTest = HelperTest;

// --- wzstcom ------------------------------------------------------------------

TEST(Wzstcom, EdgeCasesOfThePart) {
    EXPECT_EQ(wzstcom("AB", 2, "AB  ", 4), 0);
    EXPECT_EQ(wzstcom("AB", 2, "ABC", 3), -3);
    EXPECT_EQ(wzstcom("ABD", 3, "ABC", 3), 3);
    EXPECT_EQ(wzstcom(nullptr, 5, "", 0), 0);
    EXPECT_EQ(wzstcom("A", 1, "A\t", 2), 2);  // the tab sorts below the padding blank
}

TEST(Wzstcom, SignedPositionsBothWays) {
    EXPECT_EQ(wzstcom("ABC", 3, "ABD", 3), -3);
    EXPECT_EQ(wzstcom("ABC", 3, "AB", 2), 3);        // 'C' above the padding blank
    EXPECT_EQ(wzstcom("A\t", 2, "A", 1), -2);
    EXPECT_EQ(wzstcom("AB  ", 4, "AB", 2), 0);
    EXPECT_EQ(wzstcom("", 0, nullptr, 3), 0);
    EXPECT_EQ(wzstcom(nullptr, 0, " ", 1), 0);       // null is length 0: blanks equal it
    EXPECT_EQ(wzstcom(nullptr, 4, "x", 1), -1);
    EXPECT_EQ(wzstcom("x", 1, nullptr, 9), 1);
    // Unsigned bytes: 0xE9 is above 'e'.
    EXPECT_EQ(wzstcom("\xE9", 1, "e", 1), 1);
    EXPECT_EQ(wzstcom("abc", 3, "abc", 3), 0);
    EXPECT_EQ(wzstcom("abcdefgh", 8, "abcdefgX", 8), 8);
}

// --- wzstjls ------------------------------------------------------------------

struct JlsCase {
    char code;
    const char* after;
    i32 length;
    i32 offset;
};

TEST(Wzstjls, TenByteFieldOfThePart) {
    const JlsCase cases[] = {
        {'C', "   abc    ", 3, 3}, {'c', "   abc    ", 3, 3}, {'R', "       abc", 3, 7},
        {'r', "       abc", 3, 7}, {'L', "abc       ", 3, 0}, {'l', "abc       ", 3, 0},
        {'X', "  abc     ", 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.code));
        char f[10];
        std::memcpy(f, "  abc     ", 10);
        i32 len = -1, off = -1;
        wzstjls(f, 10, c.code, &len, &off);
        EXPECT_EQ(std::string(f, 10), c.after);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(off, c.offset);
    }
}

TEST(Wzstjls, BlankFieldsZeroWidthAndNullOutPointers) {
    char f[7];
    std::memcpy(f, "       ", 7);
    i32 len = 9, off = 9;
    wzstjls(f, 7, 'R', &len, &off);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(std::string(f, 7), "       ");
    len = off = 9;
    wzstjls(f, 0, 'C', &len, &off);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(off, 0);
    std::memcpy(f, " ab c  ", 7);
    wzstjls(f, 7, 'R', nullptr, nullptr);
    EXPECT_EQ(std::string(f, 7), "   ab c");  // inner blanks belong to the text
    wzstjls(f, 7, 'L', &len, nullptr);
    EXPECT_EQ(std::string(f, 7), "ab c   ");
    EXPECT_EQ(len, 4);
    wzstjls(f, 7, 'C', nullptr, &off);
    EXPECT_EQ(std::string(f, 7), " ab c  ");
    EXPECT_EQ(off, 1);
}

TEST(Wzstjls, FullFieldAndCentreRounding) {
    char f[5];
    std::memcpy(f, "abcde", 5);
    i32 len, off;
    for (char code : {'L', 'R', 'C', 'Z'}) {
        wzstjls(f, 5, code, &len, &off);
        EXPECT_EQ(std::string(f, 5), "abcde");
        EXPECT_EQ(len, 5);
        EXPECT_EQ(off, 0);
    }
    // Width 6, text 3: floor(3 / 2) = 1 blank on the left.
    char g[6];
    std::memcpy(g, "abc   ", 6);
    wzstjls(g, 6, 'C', &len, &off);
    EXPECT_EQ(std::string(g, 6), " abc  ");
    EXPECT_EQ(off, 1);
}

// Against a plain reading of the Part's algorithm, over every width up to 24
// and every placement of a text, for each code; the field lives in an exact
// heap block so that a read outside it is seen by the sanitizer build.
TEST(Wzstjls, AgreesWithTheAlgorithmEverywhere) {
    std::mt19937 rng(7);
    for (i32 width = 1; width <= 24; ++width) {
        for (i32 start = 0; start < width; ++start) {
            for (i32 len = 1; start + len <= width; ++len) {
                for (char code : {'L', 'R', 'C', 'Q'}) {
                    std::string field(width, ' ');
                    for (i32 i = 0; i < len; ++i) field[start + i] = (char)('a' + rng() % 26);
                    if (len > 2) field[start + 1] = ' ';  // an inner blank
                    i32 s = 0;
                    i32 n = width - start;
                    if (code == 'L') s = n - width;
                    if (code == 'R') s = n - len;
                    if (code == 'C') s = n - ((len + width + 1) >> 1);
                    std::string want(width, ' ');
                    want.replace(start + s, len, field.substr(start, len));
                    std::vector<char> buf(field.begin(), field.end());
                    char* exact = new char[width];
                    std::memcpy(exact, buf.data(), width);
                    i32 got_len = -1, got_off = -1;
                    wzstjls(exact, width, code, &got_len, &got_off);
                    ASSERT_EQ(std::string(exact, width), want) << width << " " << start << " " << len << code;
                    ASSERT_EQ(got_len, len);
                    ASSERT_EQ(got_off, start + s);
                    delete[] exact;
                }
            }
        }
    }
}

// --- wzstrip ------------------------------------------------------------------

TEST(Wzstrip, EdgeCasesOfThePart) {
    EXPECT_EQ(wzstrip("        ", 8), 0);
    EXPECT_EQ(wzstrip("A               ", 16), 1);
    EXPECT_EQ(wzstrip("abc", -3), -3);
    EXPECT_EQ(wzstrip("abc", 0), 0);
    EXPECT_EQ(wzstrip("abc", 3), 3);
    EXPECT_EQ(wzstrip("a b ", 4), 3);
}

i32 strip_by_bytes(const char* p, i32 w) {
    if (w <= 0) return w;
    while (w > 0 && p[w - 1] == ' ') --w;
    return w;
}

// Word-at-a-time scanning gives the byte scan's answers at every alignment,
// and never reads outside the field (exact heap blocks, sanitizer build).
TEST(Wzstrip, AgreesWithAByteScanAtEveryAlignment) {
    std::mt19937 rng(11);
    for (i32 width = 1; width <= 48; ++width) {
        for (int align = 0; align < 4; ++align) {
            for (int trial = 0; trial < 12; ++trial) {
                // One block per case: the field starts `align` bytes in and
                // ends exactly at the block's end.
                char* block = new char[align + width];
                char* f = block + align;
                std::memset(block, 'Z', align);
                for (i32 i = 0; i < width; ++i) f[i] = ' ';
                i32 last = (i32)(rng() % (width + 1));  // 0: all blank
                if (last > 0) {
                    f[last - 1] = (char)(trial % 3 == 0 ? '\t' : 'x');
                    for (i32 i = 0; i < last - 1; ++i)
                        if (rng() % 2) f[i] = 'y';
                }
                ASSERT_EQ(wzstrip(f, width), strip_by_bytes(f, width))
                    << "width " << width << " align " << align << " last " << last;
                delete[] block;
            }
        }
    }
}

// --- vzmp -----------------------------------------------------------------------

TEST(Vzmp, EdgeCasesOfThePart) {
    char f[8];
    std::memset(f, '#', sizeof f);
    vzmp("ABCDEF", 6, f, 4);
    EXPECT_EQ(std::string(f, 5), "ABCD#");
    std::memset(f, '#', sizeof f);
    vzmp("AB", 2, f, 5);
    EXPECT_EQ(std::string(f, 6), "AB   #");
    std::memset(f, '#', sizeof f);
    vzmp("XYZ", 0, f, 3);
    EXPECT_EQ(std::string(f, 4), "   #");
    std::memset(f, '#', sizeof f);
    vzmp("XYZ", 3, f, 3);
    EXPECT_EQ(std::string(f, 4), "XYZ#");
    vzmp("XYZ", 0, f, 0);  // nothing to do
    EXPECT_EQ(std::string(f, 4), "XYZ#");
}

TEST(Vzmp, OverlappingSourceAndField) {
    char b[12];
    std::memcpy(b, "abcdefghijkl", 12);
    vzmp(b + 2, 4, b, 6);  // source ahead of the field
    EXPECT_EQ(std::string(b, 12), "cdef  ghijkl");
    std::memcpy(b, "abcdefghijkl", 12);
    vzmp(b, 4, b + 2, 8);  // source behind the field
    EXPECT_EQ(std::string(b, 12), "ababcd    kl");
    std::memcpy(b, "abcdefghijkl", 12);
    vzmp(b, 10, b + 3, 6);  // longer than the field
    EXPECT_EQ(std::string(b, 12), "abcabcdefjkl");
}

// --- wzbcup, wzstlen, min, max --------------------------------------------------------

TEST_F(TextTest, WzbcupIsCaseBlindThroughTheHostTable) {
    EXPECT_EQ(wzbcup("Hello", "hELLO", 5), 0);
    EXPECT_EQ(wzbcup("abd", "ABC", 3), 'D' - 'C');
    EXPECT_EQ(wzbcup("abc", "abd", 3), 'C' - 'D');
    EXPECT_EQ(wzbcup("a", "[", 1), 'A' - '[');
    EXPECT_EQ(wzbcup("xyz", "abc", 0), 0);
    EXPECT_EQ(wzbcup("xyz", "abc", -4), 0);
    EXPECT_EQ(wzbcup("\xFF", "\x01", 1), 0xFF - 0x01);  // unsigned bytes
    EXPECT_EQ(wzbcup("abX", "ABY", 2), 0);
}

TEST_F(TextTest, WzbcupReadsTheTableOfTheControlBlock) {
    // A table of the host's own: 'q' and '9' both become '#'.
    u8 table[256];
    for (int c = 0; c < 256; ++c) table[c] = (u8)c;
    table['q'] = table['9'] = '#';
    const u8* saved = h().gcb()->upcase;
    h().gcb()->upcase = table;
    EXPECT_EQ(wzbcup("q", "9", 1), 0);
    EXPECT_EQ(wzbcup("a", "A", 1), 'a' - 'A');  // no longer case-blind
    h().gcb()->upcase = saved;
}

TEST(Wzstlen, LengthsAndNull) {
    EXPECT_EQ(wzstlen(nullptr), 0);
    EXPECT_EQ(wzstlen(""), 0);
    EXPECT_EQ(wzstlen("abc de"), 6);
}

TEST(Wzstpos, FirstOccurrenceWithinTheCount) {
    struct Case {
        const char* text;
        i32 n;
        char c;
        i32 want;
    } cases[] = {
        {"ab\ncd", 5, '\n', 2},   // a line feed third of five bytes
        {"ab\ncd", 2, '\n', -1},  // not among the first two
        {"ab\ncd", 0, '\n', -1},
        {"ab\ncd", -1, 'a', -1},
        {nullptr, 4, 'a', -1},
        {"a\nb\n", 4, '\n', 1},  // the first of two
        {"x\0y", 3, 'y', 2},      // a NUL is just a byte
        {"\xE9t\xE9", 3, '\xE9', 0},  // unsigned bytes
    };
    for (const Case& c : cases) EXPECT_EQ(wzstpos(c.text, c.n, c.c), c.want) << c.n << " " << (int)c.c;
}

TEST(Wzcichr, DecimalTextWithoutTerminator) {
    struct Case {
        i32 value;
        const char* want;
    } cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {999, "999"}, {-1, "-1"}, {-40, "-40"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        const i32 n = wzcichr(c.value, buf);
        EXPECT_EQ(std::string(buf, (size_t)n), c.want);
        EXPECT_EQ(buf[n], '#');  // nothing written after the text
    }
}

TEST(MinMax, SignedAndBesideStd) {
    EXPECT_EQ(::min(3, -4), -4);
    EXPECT_EQ(::max(3, -4), 3);
    EXPECT_EQ(::min(INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(::max(INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(std::min(2.5, 1.5), 1.5);  // std's still reachable and unchanged
    EXPECT_EQ(std::max<long long>(1, 7), 7);
    {
        using namespace std;
        EXPECT_EQ(min(1, 2), 1);  // the plain function wins, no ambiguity
        EXPECT_EQ(max(1, 2), 2);
    }
}

}  // namespace
