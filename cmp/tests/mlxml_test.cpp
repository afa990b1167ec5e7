// The string buffer, the maplist XML writer and the reader.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "counting_pool.h"
#include "kor/frame.h"
#include "kor/maplist.h"
#include "kor/mlread.h"
#include "kor/sbuff.h"
#include "korsim/testing.h"
#include "korsim/xml.h"

using namespace korsim;

namespace {

// Text of 140 bytes that the writer puts before the entries. Tests add a body and "</L>" to it,
// both for what they expect from the writer and for what they feed the reader. The xsi declaration
// matters: a root without it is read as a nested list, not as the maplist itself.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n";

// Fixture with a fresh pool from the simulated kernel and one buffer, sb, made from that pool. A
// test that resets the pool must not use sb afterwards.
class MlXml : public HostTest {
protected:
    // The base class goes first because h() is used right after it. The pool has to exist before
    // the buffer's configuration can name it.
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        QJPoolAttr a{0, 0, 0};
        pool = h().kernel()->pool_create(h().kernel(), &a, 0, "TEST");
        // Capacity 0 asks for the default size, which sbuff_init writes back into the
        // configuration; the first test below sees 256 there.
        sbuff_config c{pool, 0, 0};
        sb = sbuff_init(&c);
        ASSERT_NE(sb, nullptr);
    }
    // The pool goes back before the base class takes the host down. It is null if SetUp ended
    // before making it, and sb needs no call of its own because its memory belongs to the pool.
    void TearDown() override {
        if (pool) pool->destroy(pool);
        HostTest::TearDown();
    }
    // A copy made by length, so it stays valid when the buffer is reset and refilled.
    std::string text() const { return std::string(sbuff_getString(sb), sbuff_getLength(sb)); }
    // The reset drops the previous document, so the text returned is that of ml alone. A failed
    // write is reported here, but the test goes on.
    std::string write(maplist* ml) {
        sbuff_reset(sb);
        EXPECT_EQ(ml_to_xml(ml, "", sb), sb);
        return text();
    }
    // The host's missing number is a NaN, so it cannot be checked with ==; tests compare its bytes
    // or the nil form it is written in.
    double missing() const { return h_->missing(); }

    QJPool* pool = nullptr;
    sbuff* sb = nullptr;
};

TEST_F(MlXml, BufferGrowsByDoublingOrToWhatIsNeeded) {
    std::string big(600, 'x');
    sbuff_config c{pool, 0, 0};
    sbuff* a = sbuff_init(&c);
    EXPECT_EQ(c.capacity, 256u);
    EXPECT_EQ(sbuff_append(a, big.data(), 300), 0);
    // 300 bytes do not fit in 256, and one doubling to 512 is enough.
    EXPECT_EQ(a->capacity, 512u);
    sbuff* b = sbuff_init(&c);
    EXPECT_EQ(sbuff_append(b, big.data(), 600), 0);
    // Doubling 256 would give 512, still short of 600, so the capacity becomes exactly what is
    // needed.
    EXPECT_EQ(b->capacity, 600u);
    // A length of all ones means "up to the terminator", here 3 bytes, while a length of 0 adds
    // nothing: 600 + 3 + 0 = 603.
    EXPECT_EQ(sbuff_append(b, "abc", 0xFFFFFFFFu), 0);
    EXPECT_EQ(sbuff_append(b, "abc", 0), 0);
    EXPECT_EQ(sbuff_getLength(b), 603u);

    // A buffer without a pool makes and owns "CMPSBUFF", and gives it back.
    sbuff_config own{nullptr, 0, 1};
    sbuff* o = sbuff_init(&own);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(own.pool, nullptr);
    EXPECT_EQ(o->owns_pool, 1);
    // Counted while the buffer's own pool is still open, so destroying the buffer must lower the
    // count by exactly one.
    size_t pools = h().open_pools();
    sbuff_destroy(o);
    EXPECT_EQ(h().open_pools(), pools - 1);
}

// The expected text fixes the form: two blanks of indent per level, one element per line, and no
// newline after the closing tag.
TEST_F(MlXml, WriterProducesTheFormByteForByte) {
    maplist* ml = ml_create(pool);
    EXPECT_EQ(write(ml), kHead + "</L>");
    // 140 bytes of head and 4 of "</L>".
    EXPECT_EQ(write(ml).size(), 144u);

    ml_add_number(ml, "status", 0);
    maplist* sub = ml_create(pool);
    varstring abc{3, 3, (char*)"ABC"};
    // A null key on a text leaves out the n attribute, whereas the nested list added next without
    // a key is still written with n="".
    ml_add_varstring(sub, nullptr, &abc);
    ml_add_maplist(ml, nullptr, sub);
    // An empty text, a missing number and an empty maplist all take the nil form, so the document
    // does not tell an empty text from a null one.
    ml_add_string(ml, "desc", "");
    ml_add_number(ml, "gone", missing());
    ml_add_maplist(ml, "ACTIONS", ml_create(pool));
    // An entry of the missing kind produces no element at all, unlike a number entry that holds
    // the missing value.
    entry* m = e_create(pool, "skipped", -1, nullptr, E_MISSING);
    ml_add_entry(ml, m);
    ml_add_string(ml, nullptr, "plain");
    EXPECT_EQ(write(ml), kHead +
                             "  <N n=\"status\">0</N>\n"
                             "  <L n=\"\">\n"
                             "    <S><![CDATA[ABC]]></S>\n"
                             "  </L>\n"
                             "  <S n=\"desc\" xsi:nil=\"true\" />\n"
                             "  <N n=\"gone\" xsi:nil=\"true\" />\n"
                             "  <L n=\"ACTIONS\" xsi:nil=\"true\" />\n"
                             "  <S><![CDATA[plain]]></S>\n"
                             "</L>");
}

TEST_F(MlXml, KeysAndTextsCannotChangeTheDocumentsStructure) {
    maplist* ml = ml_create(pool);
    // The key carries the characters that would end the attribute or open markup. The text closes
    // a CDATA section twice and has an element in between, which must come back as text and not as
    // an entry.
    ml_add_string(ml, "a\"b<c&d>", "x]]><S>injected</S>]]>y");
    std::string xml = write(ml);
    EXPECT_NE(xml.find("n=\"a&quot;b&lt;c&amp;d&gt;\""), std::string::npos);
    maplist* back = ml_create(pool);
    ASSERT_EQ(xml_to_ml(xml.c_str(), (i32)xml.size(), back), back);
    ASSERT_EQ(ml_get_size(back), 1);
    entry* e = ml_get_entry_by_index(back, 0);
    EXPECT_EQ(std::string(e->key.text, e->key.length), "a\"b<c&d>");
    EXPECT_STREQ((const char*)e->value.ptr, "x]]><S>injected</S>]]>y");
    // "]]>", a CR or a control byte at every place of the scan's groups of
    // 16 bytes, and a ">" that ends no section.
    for (const char* mark : {"]]>", "\r", "\x01", "]>"}) {
        // Forty start positions cover two whole groups of 16 and half of a third, so a mark also
        // falls across a group's edge: at 15, "]]>" has its first byte in one group and the other
        // two in the next.
        for (int at = 0; at < 40; ++at) {
            std::string t = std::string((size_t)at, 'a') + mark + "b";
            maplist* one = ml_create(pool);
            ml_add_string(one, nullptr, t.c_str());
            sbuff_reset(sb);
            bool written = ml_to_xml(one, "", sb) != nullptr;
            // Of the four marks, the control byte alone makes the writer refuse, since XML 1.0 has
            // no way to carry it.
            ASSERT_EQ(written, mark[0] != '\x01') << at;
            if (!written) continue;
            std::string doc = text();
            // mark[1] is '>' for "]>" alone, the one mark that may stand in a single unbroken
            // section. "]]>" would end the section early, and a parser turns a bare CR into LF, so
            // those two must be written differently.
            EXPECT_EQ(doc.find("<S><![CDATA[" + t + "]]></S>") != std::string::npos, mark[1] == '>') << doc;
            maplist* read = ml_create(pool);
            ASSERT_EQ(xml_to_ml(doc.c_str(), (i32)doc.size(), read), read) << doc;
            EXPECT_STREQ((const char*)ml_get_entry_by_index(read, 0)->value.ptr, t.c_str()) << doc;
        }
    }
}

TEST_F(MlXml, WriterTouchesNothingPastTheDocument) {
    // Keys and texts that end right before an unreadable page, of every
    // length up to 40, at depths 1 to 3, into a buffer asked zero-filled that
    // is just large enough or has room to spare: each element comes out
    // whole and every byte past the document stays zero.
    long page = sysconf(_SC_PAGESIZE);
    // Two readable pages, each followed by an unreadable one.
    char* area = (char*)mmap(nullptr, (size_t)(4 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, (size_t)page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(area + 3 * page, (size_t)page, PROT_NONE), 0);
    for (i32 len = 1; len <= 40; ++len) {
        SCOPED_TRACE(len);
        // With its terminator in the last readable byte, a scan that reads even one byte beyond
        // the terminator faults.
        char* text = area + page - len - 1;  // terminated, the terminator last before the page
        memset(text, 'a' + len % 26, (size_t)len);
        text[len] = 0;
        // No terminator follows the key, so treating it as a C string instead of using its length
        // faults as well.
        char* key = area + 3 * page - len;   // counted: its last byte last before the page
        memset(key, 'K', (size_t)len);
        maplist* ml = ml_create(pool);
        maplist* sub = ml_create(pool);
        maplist* subsub = ml_create(pool);
        // Both varstrings point at the same bytes, so the counted text is tested against the
        // unreadable page in the same way as the key.
        varstring vk{(i16)len, (i16)len, key};
        varstring vt{(i16)len, (i16)len, key};
        ml_add_string_v(ml, &vk, text);
        ml_add_varstring_v(sub, &vk, &vt);
        ml_add_number_v(subsub, &vk, 0.25);
        ml_add_string_v(subsub, &vk, nullptr);
        ml_add_maplist_v(sub, &vk, subsub);
        ml_add_maplist_v(ml, &vk, sub);
        std::string k(key, (size_t)len), t(text, (size_t)len);
        // Built by hand and not by the writer, because its size sets the capacity below. For len 1
        // the key is "K" and the text "b", so the first element is <S n="K"><![CDATA[b]]></S>.
        std::string want = kHead + "  <S n=\"" + k + "\"><![CDATA[" + t + "]]></S>\n" + "  <L n=\"" + k +
                           "\">\n" + "    <S n=\"" + k + "\"><![CDATA[" + k + "]]></S>\n" + "    <L n=\"" + k +
                           "\">\n" + "      <N n=\"" + k + "\">0.25</N>\n" + "      <S n=\"" + k +
                           "\" xsi:nil=\"true\" />\n" + "    </L>\n" + "  </L>\n" + "</L>";
        // Spare 0 is an exact fit; 1 and 7 leave less room than one group of 16 bytes, and 64
        // leaves room for several.
        for (u32 spare : {0u, 1u, 7u, 64u}) {
            sbuff_config c{pool, (u32)want.size() + spare, 1};
            sbuff* z = sbuff_init(&c);
            ASSERT_EQ(ml_to_xml(ml, "", z), z);
            EXPECT_EQ(std::string(sbuff_getString(z), sbuff_getLength(z)), want) << spare;
            // An unchanged capacity shows that the writer managed with the document's own length
            // and did not grow the buffer for working room.
            EXPECT_EQ(z->capacity, (u32)want.size() + spare);
            for (u32 i = z->length; i < z->capacity; ++i) ASSERT_EQ(z->text[i], 0) << spare << " at " << i;
        }
    }
    munmap(area, (size_t)(4 * page));
}

// Structural comparison of two maplists: kinds, keys, texts, numbers.
std::string dump(maplist* ml) {
    // Recursion follows nested maplists with no depth or cycle check, so it must be given finite
    // trees.
    std::string out = "(";
    for (i32 i = 0; i < ml_get_size(ml); ++i) {
        entry* e = ml_get_entry_by_index(ml, i);
        // Gaps are skipped, so a maplist with a gap dumps the same as one without it.
        if (!e) continue;
        out += "[" + std::string(e->key.text ? e->key.text : "", e->key.length) + "]";
        switch (e->datatype) {
            case E_NUMBER:
                // Ten significant digits hide small rounding: 123456789012 dumps as
                // 1.23456789e+11. A NaN gets a fixed mark, so its bits and the way it prints do
                // not matter.
                out += std::isnan(e->value.number) ? "N:." : "N:" + format("%.10g", e->value.number);
                break;
            case E_STRING: out += "S:" + std::string(e->value.ptr ? (char*)e->value.ptr : "<nil>"); break;
            // Counted texts get the same "S:" as plain strings, because the reader returns a plain
            // string for a varstring that was written.
            case E_VARSTRING:
                out += "S:" + (e->value.vs.text ? std::string(e->value.vs.text, e->value.vs.length) : "<nil>");
                break;
            // A null nested pointer and an empty maplist both dump as "()", which lets the nil
            // form of a list compare equal to its source.
            case E_MAPLIST: out += "L:" + (e->value.ptr ? dump((maplist*)e->value.ptr) : "()"); break;
            default: out += "?";
        }
        out += ";";
    }
    return out + ")";
}

// The byte b in a text of the session's encoding (UTF-8 here): alone
// below 0x80, else inside the shortest sequence that holds it; bytes that
// no sequence holds alone.
std::string with_byte(int b) {
    std::string c(1, (char)b);
    // Bytes below 0x80 are whole characters; 0xC0, 0xC1 and those above 0xF4 occur in no valid
    // UTF-8 sequence.
    if (b < 0x80 || b == 0xC0 || b == 0xC1 || b > 0xF4) return c;
    // A continuation byte needs a lead byte in front: 0xA9 becomes C2 A9.
    if (b < 0xC0) return "\xC2" + c;
    if (b < 0xE0) return c + "\x80";
    // After 0xE0 a second byte below 0xA0 would be an overlong form, which parsers reject. The
    // same holds for 0xF0 and a second byte below 0x90, hence the two special cases.
    if (b == 0xE0) return c + "\xA0\x80";
    if (b < 0xF0) return c + "\x80\x80";
    if (b == 0xF0) return c + "\x90\x80\x80";
    return c + "\x80\x80\x80";
}

TEST_F(MlXml, EveryByteOfAKeyOrATextReadsBackOrTheWriterRefuses) {
    // Byte by byte: TAB, LF, CR and every byte from the blank up read back
    // as they were, alone and between letters, in keys, texts and counted
    // texts, written whole or piece by piece; the other control bytes make
    // the writer refuse the document.  Bytes from 0x80 up are written as
    // they are (the session's encoding); those no UTF-8 sequence holds are
    // not read back by the parser.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        bool writable = b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
        // Covers the bytes that with_byte puts into a valid sequence, 0x80 to 0xBF included, since
        // those get a lead byte.
        bool utf8 = b < 0xC0 || (b >= 0xC2 && b <= 0xF4);
        std::string piece = with_byte(b);
        for (const std::string& t : {piece, "a" + piece + "z"}) {
            maplist* ml = ml_create(pool);
            varstring key{(i16)t.size(), (i16)t.size(), (char*)t.data()};
            // A zero byte cannot stand inside a C string, so for b = 0 the value is a plain "x"
            // and the refusal has to come from the counted key or the counted text.
            ml_add_string_v(ml, &key, b ? t.c_str() : "x");
            maplist* sub = ml_create(pool);
            ml_add_varstring(sub, "v", &key);
            ml_add_maplist_v(ml, &key, sub);
            sbuff_reset(sb);
            sbuff* whole = ml_to_xml(ml, "", sb);
            sbuff_config tiny_config{pool, 1, 0};
            sbuff* tiny = sbuff_init(&tiny_config);  // no room: every element piece by piece
            sbuff* pieces = ml_to_xml(ml, "", tiny);
            if (!writable) {
                EXPECT_EQ(whole, nullptr);
                EXPECT_EQ(pieces, nullptr);
                continue;
            }
            ASSERT_EQ(whole, sb);
            ASSERT_EQ(pieces, tiny);
            std::string xml = text();
            // The path with room and the path without it must produce the same bytes, so a change
            // to one has to be made in the other.
            EXPECT_EQ(std::string(sbuff_getString(tiny), sbuff_getLength(tiny)), xml);
            if (b >= 0x80) {
                EXPECT_NE(xml.find(t), std::string::npos) << "written as it is";
            }
            if (!utf8) continue;
            maplist* back = ml_create(pool);
            ASSERT_EQ(xml_to_ml(xml.c_str(), (i32)xml.size(), back), back) << xml;
            EXPECT_EQ(dump(back), dump(ml)) << xml;
            entry* e = ml_get_entry_by_index(back, 0);
            ASSERT_EQ(std::string(e->key.text ? e->key.text : "", (size_t)e->key.length), t);
            EXPECT_EQ(std::string((const char*)e->value.ptr), b ? t : "x");
        }
    }
    // Gives back the maplists and small buffers of all 256 rounds at once, and sb with them;
    // nothing here uses sb after this.
    pool->reset(pool);
}

TEST_F(MlXml, RoundTripKeepsStructureKeysTextsAndNumbers) {
    struct Case {
        const char* name;
        std::function<void(maplist*)> fill;
        int piece;
    } cases[] = {
        {"empty", [](maplist*) {}, 0},
        {"flat", [](maplist* m) {
             ml_add_string(m, "a", "alpha");
             ml_add_number(m, "n", -0.5);
             // Adding a key a second time makes a second entry, and both have to survive the trip
             // in order.
             ml_add_string(m, "a", "duplicate key");
         }, 0},
        {"nested and nil", [&](maplist* m) {
             maplist* s = ml_create(pool);
             ml_add_string(s, "inner", "x");
             maplist* s2 = ml_create(pool);
             ml_add_number(s2, "deep", 42);
             ml_add_maplist(s, "s2", s2);
             ml_add_maplist(m, "sub", s);
             ml_add_maplist(m, "none", ml_create(pool));
             ml_add_string(m, "nilS", nullptr);
             ml_add_number(m, "nilN", missing());
             // An entry behind the nil ones shows that a nil element ends properly and does not
             // take over what follows it.
             ml_add_string(m, "after", "still here");
         }, 0},
        {"special characters", [](maplist* m) {
             ml_add_string(m, "q\"<&", "a < b & c \"d\" ]]> e");
             ml_add_string(m, "ml", "line one\nline two\n  indented");
         }, 0},
        {"one-byte pieces", [](maplist* m) {
             ml_add_string(m, "ml", "line one\nline two & three");
             // Twelve digits, which just fill the twelve characters a number may take.
             ml_add_number(m, "n", 123456789012.0);
         }, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        maplist* ml = ml_create(pool);
        c.fill(ml);
        std::string xml = write(ml);
        // Set after the writing, so it affects the parse alone. With 1 the reader gets a text in
        // many parts and must join them; 0 restores the normal size for the next case.
        set_xml_piece_size(c.piece);
        maplist* back = ml_create(pool);
        ASSERT_EQ(xml_to_ml(xml.c_str(), (i32)xml.size(), back), back) << xml;
        set_xml_piece_size(0);
        // Nil texts come back as no text, written or read.
        EXPECT_EQ(dump(back), dump(ml)) << xml;
    }
}

TEST_F(MlXml, NumbersReadBackAsFarAsTwelveCharactersCarryThem) {
    const double inf = HUGE_VAL;
    struct Case {
        double value;
        const char* text;  // what the element holds; null: not looked at
        // Relative, not absolute: 1e12 may be off by 1e6, while 0 must come back exactly.
        double precision = 1e-6;
    } cases[] = {
        // Infinities are written as the reader takes them: the host's number
        // input takes finite numbers only.
        {inf, "INF"}, {-inf, "-INF"},
        {0, "0"}, {-0.0, nullptr}, {-0.5, "-0.5"}, {1e-7, nullptr}, {123456789012.0, nullptr}, {1e12, nullptr},
        {-1e11, nullptr}, {1e300, nullptr}, {3.14159265358979, nullptr}, {-2.5e-300, nullptr},
        // Twelve characters hold five or six digits of these; rounded up, the
        // text of the largest negative number would lie past the range.
        {DBL_MIN, nullptr, 1e-5}, {DBL_TRUE_MIN, nullptr, 1e-5}, {DBL_MAX, nullptr, 1e-4}, {-DBL_MAX, nullptr, 1e-4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        maplist* ml = ml_create(pool);
        ml_add_number(ml, "v", c.value);
        std::string xml = write(ml);
        if (c.text) {
            EXPECT_EQ(xml, kHead + "  <N n=\"v\">" + c.text + "</N>\n</L>");
        }
        maplist* back = ml_create(pool);
        // Size 0 makes the reader take the length from the terminator.
        ASSERT_EQ(xml_to_ml(xml.c_str(), 0, back), back) << xml;
        double got = ml_get_entry_by_key(back, "v")->value.number;
        // Infinities are compared directly, because the difference of two equal infinities is a
        // NaN and no tolerance accepts it.
        if (std::isinf(c.value)) {
            EXPECT_EQ(got, c.value) << xml;
        } else {
            EXPECT_NEAR(got, c.value, std::fabs(c.value) * c.precision) << xml;
        }
        // Needed for -0.0, which equals 0 in the comparison above and differs in its sign bit
        // alone.
        EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << xml;
    }
    // Any NaN is the missing value: written in the nil form, read back as
    // the host's missing value.
    maplist* ml = ml_create(pool);
    // A NaN with a payload of its own. The byte comparison at the end shows that the payload is
    // lost and the host's missing value comes back.
    ml_add_number(ml, "v", std::nan("7"));
    std::string xml = write(ml);
    EXPECT_EQ(xml, kHead + "  <N n=\"v\" xsi:nil=\"true\" />\n</L>");
    maplist* back = ml_create(pool);
    ASSERT_EQ(xml_to_ml(xml.c_str(), 0, back), back);
    double got = ml_get_entry_by_key(back, "v")->value.number;
    double missing_value = missing();
    EXPECT_EQ(std::memcmp(&got, &missing_value, sizeof got), 0);
}

TEST_F(MlXml, ReaderFollowsTheMaplistForm) {
    // The expected dumps show how the root counts: with the xsi declaration its children land
    // directly in the target, without it the root becomes one entry with an empty key. A key may
    // also come from an attribute called name.
    struct Case {
        const char* name;
        std::string xml;
        std::string want;  // dump of the result; empty: the read fails
    } cases[] = {
        {"root without namespace is a nested list", "<L><S n=\"a\">x</S></L>", "([]L:([a]S:x;);)"},
        {"other elements and their text are ignored", kHead + "<Q n=\"q\">zz</Q><S name=\"k\">v</S></L>",
         "([k]S:v;)"},
        {"nil S keeps no text between elements", kHead + "<S n=\"a\" xsi:nil=\"true\"/>text<S n=\"b\">y</S></L>",
         "([a]S:<nil>;[b]S:y;)"},
        {"number that does not convert", kHead + "<N n=\"x\">12abc</N></L>", ""},
        {"infinities as written, in other cases and spelt out",
         kHead + "<N n=\"a\">INF</N><N n=\"b\">-INF</N><N n=\"c\"> +Infinity </N><N n=\"d\">-inf</N></L>",
         "([a]N:inf;[b]N:-inf;[c]N:inf;[d]N:-inf;)"},
        {"an infinity and more", kHead + "<N n=\"x\">INFX</N></L>", ""},
        {"malformed", kHead + "<S n=\"a\">x</L>", ""},
        {"keyless nested list gets the empty key", kHead + "<L n=\"\"><N>1</N></L></L>", "([]L:([]N:1;);)"},
        {"a nested element declaring the namespace is skipped with all it holds",
         kHead + "<L n=\"A\"><L n=\"B\" xmlns:xsi=\"u\"><S n=\"in\">1</S><L n=\"C\"><N n=\"c\">2</N></L></L>"
                 "<S n=\"after\">3</S></L><S n=\"top\">4</S></L>",
         "([A]L:([after]S:3;);[top]S:4;)"},
        {"any element declaring it, at any depth", kHead + "<L n=\"A\"><L n=\"B\"><Q xmlns:xsi=\"u\"><N>1</N></Q>"
                                                           "<N n=\"b\">2</N></L><N n=\"a\">3</N></L></L>",
         "([A]L:([B]L:([b]N:2;);[a]N:3;);)"},
        {"an empty one skips only itself", kHead + "<L n=\"A\"><S n=\"x\" xmlns:xsi=\"u\"/><S n=\"y\">2</S></L></L>",
         "([A]L:([y]S:2;);)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        maplist* ml = ml_create(pool);
        maplist* r = xml_to_ml(c.xml.c_str(), (i32)c.xml.size(), ml);
        if (c.want.empty()) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_EQ(r, ml);
            EXPECT_EQ(dump(ml), c.want);
        }
    }
}

// A reader as xml_to_ml makes it, with the budget given: the status of the
// read of xml into ml.
u32 read_with_budget(const std::string& xml, maplist* ml, u32 bytes, u32 entries) {
    xml_parser* r = init_xml_parser(ml->pool, 0);
    EXPECT_NE(r, nullptr);
    if (!r) return 0;
    // Set between making the parser and the read, in place of the default limits that xml_to_ml
    // works under.
    xml_parser_set_budget(r, bytes, entries);
    maplist* got = xml2ml(xml.c_str(), (i32)xml.size(), ml, r);
    // Fetched before the parser is deleted, since the status lives in it. Zero and a non-null
    // result must always go together.
    u32 status = xml_parser_status(r);
    EXPECT_EQ(got != nullptr, status == 0);
    delete_xml_parser(r);
    return status;
}

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(MlXml, AReadPastItsBudgetFailsAndGivesBackAllItTook) {
    // The largest u32 takes one limit out of play, so that the other alone decides the case.
    const u32 kAll = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::string body;
        u32 bytes, entries;
        bool reads;
    } cases[] = {
        {"entries up to the budget", times("<N>1</N>", 100), kAll, 100, true},
        {"one entry more", times("<N>1</N>", 101), kAll, 100, false},
        {"entries at every depth count", "<L n=\"a\">" + times("<S>x</S>", 98) + "</L><N>1</N>", kAll, 100, true},
        {"one of them more", "<L n=\"a\">" + times("<S>x</S>", 99) + "</L><N>1</N>", kAll, 100, false},
        {"ignored elements are no entries", times("<Q>1</Q>", 500) + "<N>1</N>", kAll, 1, true},
        {"empty lists, 9 bytes each, by their pool bytes", times("<L n=\"\"/>", 100), 50000, kAll, false},
        {"a long text by its pool bytes", "<S n=\"t\">" + std::string(60000, 'x') + "</S>", 50000, kAll, false},
        {"texts and lists within them", "<S n=\"t\">" + std::string(20000, 'x') + "</S><L n=\"l\"><N>1</N></L>",
         50000, kAll, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run on an empty target and on one that already holds an entry, since a failed read must
        // keep what was there before.
        for (bool filled : {false, true}) {
            CountingPool counted(pool);
            maplist* ml = ml_create(&counted.api);
            if (filled) ml_add_number(ml, "K", 1);
            const std::string before = dump(ml);
            // Both counts are taken after the target is made and filled, so they measure the read
            // alone. The parser uses the same pool, but it is deleted before they are compared.
            const long live = counted.live;
            const u64 bytes = counted.bytes();
            u32 status = read_with_budget(kHead + c.body + "</L>", ml, c.bytes, c.entries);
            if (c.reads) {
                EXPECT_EQ(status, 0u) << filled;
                EXPECT_GT(ml_get_size(ml), filled ? 1 : 0);
                // What the read left in the pool is within its budget.
                EXPECT_LE(counted.bytes() - bytes, (u64)c.bytes) << filled;
            } else {
                EXPECT_EQ(status, MLREAD_BUDGET) << filled;
                EXPECT_EQ(dump(ml), before) << filled;
                EXPECT_EQ(counted.live, live) << filled;
                EXPECT_EQ(counted.bytes(), bytes) << filled;
            }
        }
    }
}

// xml_to_ml sets its own limits: 10,000 entries pass and one more fails. The 6,000 empty lists
// stay under that count and are refused for the pool memory they need.
TEST_F(MlXml, TheDefaultBudgetBoundsWhatARequestCosts) {
    struct Case {
        const char* name;
        std::string body;
        i32 size;  // entries read; 0: the read is refused
    } cases[] = {
        {"10,000 entries", times("<N>1</N>", 10000), 10000},
        {"10,001 entries", times("<N>1</N>", 10001), 0},
        {"10,000 distinct keys in one list", [] {
             std::string b;
             for (int i = 0; i < 10000; ++i) b += "<N n=\"k" + std::to_string(i) + "\">1</N>";
             return b;
         }(), 10000},
        // About 1.7 KB of pool each: 10 MB asked by a 54 KB text.
        {"6,000 empty lists", times("<L n=\"\"/>", 6000), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = kHead + c.body + "</L>";
        maplist* ml = ml_create(pool);
        EXPECT_EQ(xml_to_ml(xml.c_str(), (i32)xml.size(), ml) != nullptr, c.size > 0);
        // A refused read leaves the target empty, which is why size 0 can stand for a refusal.
        EXPECT_EQ(ml_get_size(ml), c.size);
        pool->reset(pool);
    }
}

TEST_F(MlXml, KeysAndVarstringTextsHoldUpTo32767Bytes) {
    for (i32 n : {32766, 32767, 32768}) {
        SCOPED_TRACE(n);
        // Lengths are 16-bit signed, so 32767 is the last that fits; 32768 must be refused and not
        // wrap to a negative length.
        bool fits = n <= VARSTRING_MAX_LENGTH;
        std::string big((size_t)n, 'k');
        std::string keyed = kHead + "<N n=\"" + big + "\">1</N></L>";
        maplist* ml = ml_create(pool);
        ASSERT_EQ(xml_to_ml(keyed.c_str(), 0, ml) != nullptr, fits);
        if (fits) {
            EXPECT_EQ(ml_get_entry_by_index(ml, 0)->key.length, n);
        }
        std::string text = kHead + "<S>" + big + "</S></L>";
        ml = ml_create(pool);
        // This variant stores texts as varstrings, so the limit applies to the text here and not
        // just to the key.
        ASSERT_EQ(xml_to_ml_v(text.c_str(), 0, ml) != nullptr, fits);
        if (fits) {
            EXPECT_EQ(ml_get_entry_by_index(ml, 0)->value.vs.length, n);
        }
        varstring vs = {0, 0, nullptr};
        EXPECT_EQ(varstring_set_cstr(&vs, big.c_str()) == 0, fits);
        // A text that is too long leaves the varstring as it was, with length 0.
        EXPECT_EQ(vs.length, fits ? n : 0);
        pool->reset(pool);
    }
}

TEST_F(MlXml, AReaderTellsWhyItsReadFailed) {
    struct Case {
        const char* name;
        std::string xml;
        u32 status;
    } cases[] = {
        {"read", kHead + "<N n=\"x\">1</N></L>", 0},
        {"a number that does not convert", kHead + "<N n=\"x\">12abc</N></L>", MLREAD_BADTEXT},
        {"not well-formed", kHead + "<S n=\"a\">x</L>", (u32)XML_PARSE_FAILED},
        {"past the budget", kHead + times("<N>1</N>", 10001) + "</L>", MLREAD_BUDGET},
    };
    xml_parser* r = init_xml_parser(pool, 0);
    ASSERT_NE(r, nullptr);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_xml_parser(r);  // a parser that stopped takes no more text until it is reset
        maplist* ml = ml_create(pool);
        EXPECT_EQ(xml2ml(c.xml.c_str(), (i32)c.xml.size(), ml, r) != nullptr, c.status == 0);
        EXPECT_EQ(xml_parser_status(r), c.status);
    }
    // Out of memory while the text is read.
    reset_xml_parser(r);
    maplist* ml = ml_create(pool);
    // Armed after the target is made, so the failure falls inside the read.
    h().fail_allocation(1);
    std::string xml = cases[0].xml;
    EXPECT_EQ(xml2ml(xml.c_str(), (i32)xml.size(), ml, r), nullptr);
    h().fail_allocation(0);
    EXPECT_EQ(xml_parser_status(r), MLREAD_NOMEM);
    delete_xml_parser(r);
    // A null reader, as left by a failed init_xml_parser, reports out of memory, so the status can
    // be asked without a null check.
    EXPECT_EQ(xml_parser_status(nullptr), MLREAD_NOMEM);
}

TEST_F(MlXml, AReaderWhoseResetFailedRefusesToParse) {
    xml_parser* r = init_xml_parser(pool, 0);
    ASSERT_NE(r, nullptr);
    std::string xml = kHead + "<N n=\"x\">1</N></L>";
    h().fail_allocation(1);
    reset_xml_parser(r);
    h().fail_allocation(0);
    // Memory is available again by now, so the refusal comes from the state the failed reset left
    // in the reader. The next reset, which gets its memory, makes it usable again.
    EXPECT_EQ(xml2ml(xml.c_str(), 0, ml_create(pool), r), nullptr);
    EXPECT_NE(xml_parser_status(r), 0u);
    reset_xml_parser(r);
    maplist* ml = ml_create(pool);
    EXPECT_EQ(xml2ml(xml.c_str(), 0, ml, r), ml);
    EXPECT_EQ(dump(ml), "([x]N:1;)");
    delete_xml_parser(r);
}

TEST_F(MlXml, ReaderRefusesNestingBeyondTheLimit) {
    std::string xml = kHead;
    for (int i = 0; i < 300; ++i) xml += "<L n=\"d\">";
    for (int i = 0; i < 300; ++i) xml += "</L>";
    xml += "</L>";
    maplist* ml = ml_create(pool);
    EXPECT_EQ(xml_to_ml(xml.c_str(), (i32)xml.size(), ml), nullptr);
    // The writer stops at the same depth.
    maplist* top = ml_create(pool);
    maplist* cur = top;
    for (int i = 0; i < 300; ++i) {
        maplist* n = ml_create(pool);
        // A number at every level keeps the innermost list from being empty, which would be
        // written in the nil form.
        ml_add_number(n, "x", i);
        ml_add_maplist(cur, "d", n);
        cur = n;
    }
    sbuff_reset(sb);
    EXPECT_EQ(ml_to_xml(top, "", sb), nullptr);
    sbuff_reset(sb);
    EXPECT_EQ(ml_to_xml(ml_create(pool), "", sb), sb) << "the buffer is usable after a reset";
}

TEST_F(MlXml, ReadsLeaveNothingBehind) {
    std::string xml = kHead + "<S n=\"a\">x</S><L n=\"b\"><N n=\"c\">2</N></L></L>";
    size_t pools = h().open_pools();
    for (int i = 0; i < 1000; ++i) {
        maplist* ml = ml_create(pool);
        ASSERT_EQ(xml_to_ml(xml.c_str(), 0, ml), ml);
    }
    // Compares pools, parsers and parser extensions after 1,000 reads, so even one left open per
    // read would show. The maplists themselves stay in the pool until the reset.
    EXPECT_EQ(h().open_pools(), pools);
    EXPECT_EQ(open_xml_parsers(), 0);
    EXPECT_EQ(open_xml_extensions(), 0);
    pool->reset(pool);
}

TEST_F(MlXml, AllocationFailureAtEveryStepFailsCleanly) {
    maplist* src = ml_create(pool);
    ml_add_string(src, "a", "text");
    maplist* s = ml_create(pool);
    ml_add_number(s, "n", 7);
    ml_add_maplist(src, "sub", s);
    std::string want = dump(src);
    std::string xml = write(src);
    for (long n = 1; n < 200; ++n) {
        QJPoolAttr a{0, 0, 0};
        // A pool per round, destroyed at its end, so a failed round cannot affect the next.
        QJPool* p = h().kernel()->pool_create(h().kernel(), &a, 0, "SWEEP");
        maplist* ml = ml_create(p);
        h().fail_allocation(n, true);
        maplist* r = xml_to_ml(xml.c_str(), 0, ml);
        // Read before the failure is switched off. A counter below n means the read finished
        // without reaching the nth allocation, so all of them have had their turn and the loop can
        // stop; with 30 allocations that would be at n = 31.
        bool hit = h().fail().counter >= n;
        h().fail_allocation(0);
        // A read may get over a failed allocation, but then its result must be complete.
        if (r) {
            EXPECT_EQ(dump(r), want) << n;
        } else {
            EXPECT_EQ(ml_get_size(ml), 0) << n << ": a read that failed adds nothing";
        }
        EXPECT_EQ(open_xml_parsers(), 0) << n;
        p->destroy(p);
        if (!hit) break;
    }
    // Writing into a buffer that cannot grow answers null, not half a document.
    sbuff_config c{pool, 16, 0};
    sbuff* small = sbuff_init(&c);
    h().fail_allocation(1);
    EXPECT_EQ(ml_to_xml(src, "", small), nullptr);
    h().fail_allocation(0);
    sbuff_reset(small);
    EXPECT_EQ(ml_to_xml(src, "", small), small);
}

TEST_F(MlXml, TypedLookups) {
    maplist* ml = ml_create(pool);
    ml_add_number(ml, "max", 2147483647.0);
    ml_add_number(ml, "neg", -5.9);
    ml_add_number(ml, "zero", 0);
    ml_add_string(ml, "s", "hello");
    ml_add_string(ml, "empty", "");
    i32 i = 0;
    mlread_int(ml, "max", &i, 11);
    // The largest i32 is answered with the default, as if the key were not there.
    EXPECT_EQ(i, 11);
    mlread_int(ml, "neg", &i, 11);
    // The fraction is cut off toward zero, so -5.9 gives -5 and not -6.
    EXPECT_EQ(i, -5);
    u32 u = 0;
    mlread_ulong(ml, "zero", &u, 9);
    // A stored 0 also gives the default, so the caller cannot tell it from an absent key.
    EXPECT_EQ(u, 9u);
    i32 b = 0;
    mlread_boolean(ml, "nosuch", &b, 7);
    // The default is reduced to 0 or 1 as well: 7 comes back as 1.
    EXPECT_EQ(b, 1);
    const char* t = nullptr;
    mlread_string(ml, "empty", &t, "dflt");
    // An empty text counts as absent and gives the default.
    EXPECT_STREQ(t, "dflt");
    char ch = 0;
    mlread_char(ml, "s", &ch, '?');
    EXPECT_EQ(ch, 'h');
}

}  // namespace
