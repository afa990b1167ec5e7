// The kernel's XML parser extension as the readers rely on it.
#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "kor/qjxml.h"
#include "korsim/testing.h"
#include "korsim/xml.h"

using namespace korsim;

namespace {

// A reader record: the callback block first, then what the test records.
struct Recorder {
    // Must stay the first member: the callbacks receive the address of this block and cast it
    // straight to Recorder.
    QJXmlCallbacks cb{};
    std::vector<std::string> events;
    // The default -1 never matches, because starts counts up from 0.
    i32 stop_at_start = -1;  // answer 7 at this element start (0-based)
    int starts = 0;
};

// A null pointer is only allowed with n 0; the empty literal has no further bytes to copy.
std::string s(const char* p, i32 n) { return std::string(p ? p : "", (size_t)n); }

i32 rec_start(void* block, const char* prefix, i32 plen, const char* uri, i32 ulen,
              const char* local, i32 llen, u32 empty, u32, void*, i32 n, QJXmlAttr* attrs) {
    auto* r = (Recorder*)block;
    std::string e = "start " + s(local, llen);
    if (plen) e += " prefix=" + s(prefix, plen);
    if (ulen) e += " uri=" + s(uri, ulen);
    if (empty) e += " empty";
    for (i32 i = 0; i < n; ++i)
        e += " [" + s(attrs[i].name, attrs[i].name_len) + "=" + s(attrs[i].value, attrs[i].value_len) + "]";
    r->events.push_back(e);
    // The event is stored before this answer, so the element that stops the parse is still
    // recorded. With stop_at_start 1, the first start compares 0 and goes on, the second compares
    // 1 and answers 7.
    return r->starts++ == r->stop_at_start ? 7 : 0;
}

// Prefix and URI are dropped here, so the end of a:b is recorded as plain "end b".
i32 rec_end(void* block, const char*, i32, const char*, i32, const char* local, i32 llen) {
    ((Recorder*)block)->events.push_back("end " + s(local, llen));
    return 0;
}

i32 rec_text(void* block, const char* text, u64 len) {
    ((Recorder*)block)->events.push_back("text " + s(text, (i32)len));
    return 0;
}

class XmlParserTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        rec.cb.char_data = &rec_text;
        rec.cb.elem_end = &rec_end;
        rec.cb.elem_start = &rec_start;
        auto load = (qj_load_extension_fn)h().kernel()->load_extension;
        // One 32-bit word per character and no terminator, which is why the length 6 is passed
        // separately.
        const u32 name[] = {'q', 'j', 'e', 'x', 'm', 'l'};
        ext = load(h().kernel(), name, 6, nullptr);
        ASSERT_NE(ext, nullptr);
        QJXmlAttributes a{};
        a.callbacks = &rec.cb;
        parser = ext->create_parser(ext, &a, nullptr, "TestParser");
        ASSERT_NE(parser, nullptr);
    }
    // The parser goes before the extension that created it, and the base fixture last. The null
    // checks cover a SetUp that stopped early and tests that have already given both back.
    void TearDown() override {
        if (parser) parser->destroy(parser);
        if (ext) ext->release(ext);
        HostTest::TearDown();
    }
    i32 parse(const std::string& text) { return parser->parse(parser, text.data(), text.size(), 1); }

    Recorder rec;
    QJExtension* ext = nullptr;
    QJXmlParser* parser = nullptr;
};

TEST_F(XmlParserTest, EmptyElementsStartWithTheFlagAndNeverEnd) {
    // The input holds both forms of an element without content: the self-closing S gets the empty
    // flag and no end event, while the inner L, written with a separate end tag, gets a plain
    // start and an end.
    ASSERT_EQ(parse("<L xmlns:xsi=\"urn:i\"><S n=\"a\"><![CDATA[x<y]]></S><S n=\"b\" xsi:nil=\"true\"/>"
                    "<N n=\"c\">1.5</N><L n=\"d\"></L></L>"),
              0);
    std::vector<std::string> want = {
        "start L [xmlns:xsi=urn:i]",
        "start S [n=a]",
        "text x<y",
        "end S",
        "start S empty [n=b] [xsi:nil=true]",
        "start N [n=c]",
        "text 1.5",
        "end N",
        "start L [n=d]",
        "end L",
        "end L",
    };
    EXPECT_EQ(rec.events, want);
}

TEST_F(XmlParserTest, QualifiedNamesSplitIntoPrefixAndLocalName) {
    ASSERT_EQ(parse("<a:b xmlns:a=\"urn:x\"><a:c/></a:b>"), 0);
    ASSERT_EQ(rec.events.size(), 3u);
    // The namespace declaration is still listed among the attributes. The child a:c inherits the
    // URI but has no attribute of its own.
    EXPECT_EQ(rec.events[0], "start b prefix=a uri=urn:x [xmlns:a=urn:x]");
    EXPECT_EQ(rec.events[1], "start c prefix=a uri=urn:x empty");
    EXPECT_EQ(rec.events[2], "end b");
}

TEST_F(XmlParserTest, CharacterDataArrivesInPieces) {
    ASSERT_EQ(parse("<S>ab\ncd&amp;e</S>"), 0);
    std::string joined;
    int pieces = 0;
    for (auto& e : rec.events)
        if (e.rfind("text ", 0) == 0) {
            // Drops the five characters of "text " that rec_text puts in front, leaving the parsed
            // characters alone.
            joined += e.substr(5);
            ++pieces;
        }
    EXPECT_EQ(joined, "ab\ncd&e");
    // Only a lower bound is checked, so readers must join the pieces and not count on where the
    // splits fall.
    EXPECT_GE(pieces, 2) << "line ends and entities split the text";

    rec.events.clear();
    set_xml_piece_size(1);
    ASSERT_EQ(parse("<S>hello</S>"), 0);
    // One start, one end and five texts of one character each for "hello".
    EXPECT_EQ(rec.events.size(), 2u + 5u);
}

TEST_F(XmlParserTest, MalformedInputAnswersAnErrorAndCallsNothingAfter) {
    // The end tag names L while S is still open. The last event stays the text, so neither element
    // receives an end callback.
    EXPECT_EQ(parse("<L><S>text</L>"), XML_PARSE_FAILED);
    EXPECT_EQ(rec.events.back(), "text text");
    EXPECT_FALSE(last_xml_error().message.empty());
    // The next document after a reset parses again.
    QJXmlAttributes a{};
    a.callbacks = &rec.cb;
    // The reset is handed the attributes again, with the same callback block, so events keep going
    // to rec.
    ASSERT_EQ(parser->reset(parser, &a), 0);
    rec.events.clear();
    EXPECT_EQ(parse("<L/>"), 0);
    EXPECT_EQ(rec.events.size(), 1u);
}

TEST_F(XmlParserTest, ACallbackStatusStopsTheParse) {
    rec.stop_at_start = 1;
    EXPECT_EQ(parse("<L><S>a</S><S>b</S></L>"), 7);
    // Start 0 is L and start 1 is the first S, where the callback answers 7. That leaves two
    // events, with no text, no end and no second S, and parse hands the 7 back unchanged.
    EXPECT_EQ(rec.events.size(), 2u);
}

// Readers on four threads at once: every load and instance is counted
// exactly, so the host reports no parser or extension that is not there,
// and the last malformed-input report is always a whole one.
TEST_F(XmlParserTest, ParsersOnManyThreadsAreCountedExactly) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    // Failures are counted here rather than asserted in the threads, so every thread runs on
    // through its rounds and the main thread checks one total.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, &wrong] {
            auto load = (qj_load_extension_fn)h().kernel()->load_extension;
            const u32 name[] = {'q', 'j', 'e', 'x', 'm', 'l'};
            for (int i = 0; i < kRounds; ++i) {
                QJExtension* e = load(h().kernel(), name, 6, nullptr);
                if (!e) {
                    ++wrong;
                    continue;
                }
                // Each round has its own recorder and parser, so the threads share only the host's
                // own state, such as its counts and its last error.
                Recorder r;
                r.cb.char_data = &rec_text;
                r.cb.elem_end = &rec_end;
                r.cb.elem_start = &rec_start;
                QJXmlAttributes a{};
                a.callbacks = &r.cb;
                QJXmlParser* p = e->create_parser(e, &a, nullptr, "ThreadParser");
                if (!p) {
                    ++wrong;
                } else {
                    const std::string bad = "<L><S>x</L>";
                    if (p->parse(p, bad.data(), bad.size(), 1) != XML_PARSE_FAILED) ++wrong;
                    // All threads parse the same bad text, so whichever thread reported last, the
                    // message must not be empty.
                    if (last_xml_error().message.empty()) ++wrong;
                    // Parser before extension, in every round: a round that leaves either one
                    // behind would raise the final counts above 1.
                    p->destroy(p);
                }
                e->release(e);
            }
        });
    // All threads must be finished before the totals are read, since a running one may still hold
    // a parser and an extension.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(open_xml_parsers(), 1) << "the fixture's own";
    EXPECT_EQ(open_xml_extensions(), 1);
}

TEST_F(XmlParserTest, UnreleasedParsersAndExtensionsAreReported) {
    // The two problems are the parser and the extension that SetUp opened and nobody has released
    // yet.
    EXPECT_EQ(h().problems().size(), 2u);
    parser->destroy(parser);
    // Cleared so that TearDown does not destroy the parser a second time; the same holds for ext
    // below.
    parser = nullptr;
    ext->release(ext);
    ext = nullptr;
    EXPECT_TRUE(h().problems().empty());
}

}  // namespace
