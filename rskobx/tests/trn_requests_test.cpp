// The Methods component's requests through the object server: the replies
// of every operation, what the context keeps between them, the request
// reader and the writer's escaping.
#include "trnfixture.h"

namespace trntest {
namespace {

using MethodRequests = TrnTest;

TEST_F(MethodRequests, GetEntryOfTheSampleMethods) {
    struct Case {
        const char* name;
        Method want;
    } cases[] = {
        {"BONDPRICE", bondprice()},
        {"bondprice", [] { Method m = bondprice(); m.name = "bondprice"; return m; }()},
        // Not valid: the engine's code is the status, its message the parse
        // message, no description.
        {"CALLPRICE", callprice()},
        {"DRAFT", draft()},  // no lines: the end line alone is valid
        // Unknown: the previous parse run's verdict stays (DRAFT's).
        {"NOSUCH", unknown("NOSUCH")},
        // The name and its message both show its first 32 bytes.
        {"NOSUCHMETHODWITHANAMELONGERTHAN32BYTES", unknown("NOSUCHMETHODWITHANAMELONGERTHAN3")},
    };
    MethodRecord* call = record("CALLPRICE");
    call->flag94 = call->flag95 = 1;
    const long reads = h().calls(383, 56);
    for (const Case& c : cases) EXPECT_EQ(get(c.name), reply_of(c.want)) << c.name;
    EXPECT_EQ(h().calls(383, 56), reads + 4) << "no record asked for an entry that is none";
    EXPECT_EQ(call->flag94, 0) << "a parse run that is not valid clears both";
    EXPECT_EQ(call->flag95, 0);
    // After a parse run that is not valid an unknown name shows "false".
    get("CALLPRICE");
    Method m = unknown("NOSUCH");
    m.valid = false;
    EXPECT_EQ(get("NOSUCH"), reply_of(m));
}

TEST_F(MethodRequests, IsEditableIsFalseUntilTheFirstReset) {
    Method fresh{"", "", "", {}};
    fresh.editable = false;
    EXPECT_EQ(check(""), reply_of(fresh)) << "a fresh context: kind NUL, status 0";
    ObxReply r = call("CheckEntry", {nullptr});
    EXPECT_EQ(r.text, reply_of(fresh));
    get("DRAFT");
    EXPECT_EQ(check(""), reply_of(draft())) << "CheckEntry of nothing keeps the context";
    reply("DeleteEntry", {"NOSUCH"});
    EXPECT_EQ(check(""), reply_of(reset_reply()));
}

TEST_F(MethodRequests, NewEntry) {
    struct Case {
        const char* what;
        const char* name;
        const char* kind;
        const char* description;
        Method want;
    } cases[] = {
        {"kind from a word", "NEW1", "PRICE", "Priced", {"NEW1", "P", "Priced", {}}},
        {"empty kind: NUL", "NEW2", "", "No kind", {"NEW2", "", "No kind", {}}},
        {"no kind, no description", "NEW3", nullptr, nullptr, {"NEW3", "", "", {}}},
        {"texts cut to 32 and 40 bytes", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", "I",
         "A description that runs on for fifty bytes, really",
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "I", "A description that runs on for fifty byt", {}}},
        {"a name filed already", "bondPrice", "P", "Again",
         {"bondPrice", "P", "Again", {}, true, "", "Unable to create new method bondPrice."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply("NewEntry", {c.name, c.kind, c.description}), reply_of(c.want)) << c.what;
    }
    MethodRecord* r = record("NEW2");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 0);
    EXPECT_EQ(rskinspect::text(r->description), "No kind");
    EXPECT_EQ(rskinspect::text(record("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")->description),
              "A description that runs on for fifty byt");
    EXPECT_EQ(record("BONDPRICE")->kind, 'P') << "the filed one is untouched";
    // No parse run: the reply shows the last run's verdict.
    get("CALLPRICE");
    Method m{"NEW4", "T", "", {}};
    m.valid = false;
    EXPECT_EQ(reply("NewEntry", {"NEW4", "T", ""}), reply_of(m));
    // A new method is checked and read like any other.
    EXPECT_EQ(get("NEW4"), reply_of({"NEW4", "T", "", {}}));
}

TEST_F(MethodRequests, DeleteEntryThenGetEntry) {
    EXPECT_EQ(reply("DeleteEntry", {"BONDPRICE"}), reply_of(reset_reply()))
        << "the reply shows the reset context, its name empty";
    EXPECT_EQ(record("BONDPRICE"), nullptr);
    EXPECT_EQ(get("BONDPRICE"), reply_of(unknown("BONDPRICE")));
    EXPECT_EQ(reply("DeleteEntry", {"BONDPRICE"}), reply_of(reset_reply())) << "unknown: silent";
    EXPECT_EQ(reply("DeleteEntry", {nullptr}), reply_of(reset_reply()));
    EXPECT_EQ(get("DRAFT"), reply_of(draft()));
}

TEST_F(MethodRequests, CheckEntryOfEmptyMalformedAndOverlongText) {
    get("BONDPRICE");
    Method kept = bondprice();
    EXPECT_EQ(check(""), reply_of(kept)) << "nothing to read: the context as it was";
    // Not well-formed: the reader's error after "Improper XML code: ".
    Method bad{"BONDPRICE", "P", "Price of a fixed-rate bond", {}};
    bad.errormsg = "Improper XML code: The XML text is not well-formed.";
    EXPECT_EQ(check("<method name=\"BONDPRICE\"><korcode>"), reply_of(bad));
    // A reader reset after the failure reads the next request.
    EXPECT_EQ(check(request("name=\"BONDPRICE\"", nullptr)), reply_of(bondprice()))
        << "no korcode: the record's lines are checked again";
    // A line of 32767 bytes is one too many; one of 32766 goes in.
    for (i32 n : {32767, 32766}) {
        SCOPED_TRACE(n);
        std::string line(n, 'A');
        // The request gives no description: the record's stays.
        Method m = n > 32766 ? bondprice() : Method{"BONDPRICE", "P", "Price of a fixed-rate bond", {"X = 1;", line}};
        if (n > 32766) m.errormsg = "Line 2 is longer than 32766 bytes.";
        if (n <= 32766) {
            m.valid = false;  // a statement left open
            m.parsemsg = "The method is incomplete.";
        }
        EXPECT_EQ(check(request("name=\"BONDPRICE\"", "X = 1;\n" + line)), reply_of(m));
        if (n > 32766) {
            EXPECT_EQ(lines_of(record("BONDPRICE")), bondprice().lines) << "the record unchanged";
        }
    }
}

TEST_F(MethodRequests, SaveEntryChangesTheRecordAndKeepsWhatTheRequestDoesNotGive) {
    get("CALLPRICE");  // the context's kind and description are now P and ""
    std::string xml = request("name=\"BONDACCRUED\"", "ACCRUED = COUPON * 0.25;\n\nDAYS = 30;\n");
    Method m{"BONDACCRUED", "I", "Accrued interest", {"ACCRUED = COUPON * 0.25;", "", "DAYS = 30;"}};
    EXPECT_EQ(save(xml), reply_of(m)) << "kind and description: the record's own";
    MethodRecord* r = record("BONDACCRUED");
    EXPECT_EQ(lines_of(r), m.lines) << "an empty line kept, no empty last line";
    EXPECT_EQ(r->kind, 'I');
    EXPECT_EQ(rskinspect::text(r->description), "Accrued interest");
    EXPECT_EQ(get("BONDACCRUED"), reply_of(m));
    // A missing name works on the previous one; an empty value is not given.
    // A CR travels as a reference (in a CDATA section it would read as a
    // line feed).
    std::string next =
        "<method name=\"\" kind=\"Q\" description=\"Now with a kind\"><korcode>A = 1;&#13;\nB = 2;</korcode></method>";
    Method n{"BONDACCRUED", "Q", "Now with a kind", {"A = 1;\r", "B = 2;"}};
    n.valid = false;
    n.parsemsg = "Line 1, column 7: unexpected character \"\r\".";
    // The CR is written outside the section as a reference, as is the
    // parse message's.
    std::string want = reply_of(n);
    auto cr = [](std::string s) {
        for (size_t at; (at = s.find('\r')) != std::string::npos;) s.replace(at, 1, "]]>&#13;<![CDATA[");
        return s;
    };
    EXPECT_EQ(save(next), cr(want));
    EXPECT_EQ(lines_of(r), (std::vector<std::string>{"A = 1;\r", "B = 2;"}));
    EXPECT_EQ(r->kind, 'Q');
    EXPECT_EQ(rskinspect::text(r->description), "Now with a kind");
}

TEST_F(MethodRequests, ARepliedMethodSavedBackIsTheSameMethod) {
    // Values that need escaping: every structural character, TAB, LF and
    // CR in attributes, "]]>" and CR in lines, empty lines.
    struct Case {
        const char* what;
        std::string name, description;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain", "RT1", "Round trip", {"A = 1;", "B = A * 2;"}},
        {"attributes", "RT&<2>\"", "a\tb\nc\rd & <e> \"f\" 'g'", {"A = 1;"}},
        {"sections", "RT3", "", {"X = \"]]>\";", "\r", "]]]]>>", "A]]", ">B", "\r]]\r>", "  \t  "}},
        {"empty lines", "RT4", "d", {"", "", "A = 1;", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(call("NewEntry", {c.name.c_str(), "T", c.description.c_str()}).rc, 0u);
        set_lines(record(c.name.c_str()), c.lines);
        std::string first = get(c.name.c_str());
        EXPECT_EQ(save(first), first) << "read back: the same method, checked the same way";
        EXPECT_EQ(lines_of(record(c.name.c_str())), c.lines);
        EXPECT_EQ(rskinspect::text(record(c.name.c_str())->description), c.description);
        EXPECT_EQ(get(c.name.c_str()), first);
    }
    // The writer's forms, byte for byte.
    EXPECT_EQ(get("RT&<2>\""), reply_of({"RT&amp;&lt;2&gt;&quot;", "T",
                                          "a&#9;b&#10;c&#13;d &amp; &lt;e&gt; &quot;f&quot; 'g'", {"A = 1;"}}))
        << "a valid method shows the record's description";
    std::string sections = get("RT3");
    EXPECT_NE(sections.find("<korcode><![CDATA[X = \"]]]]><![CDATA[>\";\n]]>&#13;<![CDATA[\n]]]]]]><![CDATA[>>\n"
                            "A]]\n>B\n]]>&#13;<![CDATA[]]]]>&#13;<![CDATA[>\n  \t  \n]]></korcode>"),
              std::string::npos)
        << sections;
    ASSERT_EQ(call("NewEntry", {"RT5", "\"", "a\tb\nc\rd & <e> \"f\""}).rc, 0u);
    EXPECT_NE(get("RT5").find("kind=\"&quot;\" description=\"a&#9;b&#10;c&#13;d &amp; &lt;e&gt; &quot;f&quot;\" "),
              std::string::npos);
}

TEST_F(MethodRequests, CheckMethodVGL) {
    get("BONDPRICE");
    // An environment that cannot be opened: the context as it was, with the
    // message; no update.
    std::string xml = request("name=\"BONDPRICE\"", "A = #;");
    Method m = bondprice();
    m.errormsg = "Failed to open the environment NOSUCH.";
    EXPECT_EQ(reply("CheckMethodVGL", {"NOSUCH", xml.c_str()}), reply_of(m));
    EXPECT_EQ(lines_of(record("BONDPRICE")), bondprice().lines);
    std::string huge(32768, 'E');
    ObxReply r = call("CheckMethodVGL", {huge.c_str(), xml.c_str()});
    EXPECT_NE(r.text.find("<errormsg><![CDATA[Failed to open the environment EEEE"), std::string::npos)
        << "a name too long for a varstring is not opened";
    EXPECT_EQ(lines_of(record("BONDPRICE")), bondprice().lines);
    // Known (case-blind): the request is read and checked.
    Method checked{"BONDPRICE", "P", "Price of a fixed-rate bond", {"A = #;"}};
    checked.valid = false;
    checked.parsemsg = "Line 1, column 5: unexpected character \"#\".";
    EXPECT_EQ(reply("CheckMethodVGL", {"production", xml.c_str()}), reply_of(checked));
    EXPECT_EQ(reply("CheckMethodVGL", {"BASE", ""}), reply_of(checked)) << "nothing to read";
}

TEST_F(MethodRequests, EveryPieceSizeKeepsEveryLine) {
    std::vector<std::string> lines;
    std::string source;
    for (int i = 0; i < 40; ++i) {
        lines.push_back("X" + std::to_string(i) + " = " + std::string((size_t)i % 9, ' ') + std::to_string(i * 7) + ";");
        source += lines.back() + "\n";
    }
    lines.push_back("");
    source += "\nZ = 0;";
    lines.push_back("Z = 0;");
    // Text, a reference and a CDATA section in one korcode element: the
    // parser delivers them as separate pieces, cut further here.
    std::string xml = "<method name=\"BONDPRICE\"><korcode>" + source.substr(0, 20) + "<![CDATA[" +
                      source.substr(20) + "]]></korcode></method>";
    get("DRAFT");
    struct Case {
        int piece;
    } cases[] = {{1}, {2}, {7}, {0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        set_xml_piece_size(c.piece);
        Method m{"BONDPRICE", "P", "Price of a fixed-rate bond", lines};
        EXPECT_EQ(save(xml), reply_of(m));
        EXPECT_EQ(lines_of(record("BONDPRICE")), lines);
    }
}

TEST_F(MethodRequests, TheReaderTakesTheMethodElementByItsLocalName) {
    get("DRAFT");
    struct Case {
        const char* what;
        std::string xml;
        Method want;
    } cases[] = {
        {"a prefixed method element",
         "<m:method xmlns:m=\"urn:m\" name=\"DRAFT\" kind=\"Quick\"><m:korcode>A = 1;</m:korcode></m:method>",
         {"DRAFT", "Q", "Work in progress", {"A = 1;"}}},
        {"korcode outside the method element; other elements and texts ignored",
         "<doc>text<method name=\"DRAFT\"/><x>B = 2;</x><korcode>C = 3;</korcode>tail</doc>",
         {"DRAFT", "Q", "Work in progress", {"C = 3;"}}},
        {"an empty korcode captures nothing: the record's lines stay",
         "<method name=\"DRAFT\"><korcode/><x>D = 4;</x></method>",
         {"DRAFT", "Q", "Work in progress", {"C = 3;"}}},
        {"whitespace outside a section counts",
         "<method name=\"DRAFT\"><korcode>\n  <![CDATA[E = 5;]]>\n</korcode></method>",
         {"DRAFT", "Q", "Work in progress", {"", "  E = 5;"}}},
        {"names and descriptions keep 32 and 40 bytes",
         "<method name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\" "
         "description=\"A description that runs on for fifty bytes, really\"/>",
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "Q", "A description that runs on for fifty byt", {}, true, "",
          "Unable to find method ABCDEFGHIJKLMNOPQRSTUVWXYZ012345."}},
    };
    for (const Case& c : cases) EXPECT_EQ(save(c.xml), reply_of(c.want)) << c.what;
    ASSERT_EQ(call("NewEntry", {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "I", ""}).rc, 0u);
    Method m{"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "I", "A description that runs on for fifty byt", {"A;"}};
    EXPECT_EQ(save("<method name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\" "
                   "description=\"A description that runs on for fifty bytes, really\"><korcode>A;</korcode></method>"),
              reply_of(m));
}

TEST_F(MethodRequests, EveryRequestIsEchoedToTheLog) {
    size_t mark = h().log().size();
    std::string xml =
        "<r:root xmlns:r=\"urn:r\"><r:method name=\"DRAFT\" description=\"" + std::string(40, 'd') +
        "\"><korcode>A = 1;</korcode></r:method></r:root>";
    save(xml);
    std::vector<std::string> want = {
        "<r:root(namespace urn:r) xmlns:r='urn:r'>",
        " <r:method(namespace urn:r) name='DRAFT' description='" + std::string(32, 'd') + "'>",
        "  <korcode>",
        "   A = 1;",
        "  </korcode>",
        " </r:method(namespace urn:r)>",
        "</r:root(namespace urn:r)>",
    };
    EXPECT_EQ(log_since(mark), want);
    // Deep elements are indented by 30 blanks at most; a format in a name
    // or value is text.
    mark = h().log().size();
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "<e>";
    deep += "<method name=\"%s%n\" kind=\"%p\"/>";
    for (int i = 0; i < 33; ++i) deep += "</e>";
    save(deep);
    auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 67u);
    // Depth starts at 0 with every parse, also after one that failed deep.
    check("<a><b><c>");
    mark = h().log().size();
    check("<method name=\"DRAFT\"/>");
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{"<method name='DRAFT'>"}));
    EXPECT_EQ(lines[33], std::string(30, ' ') + "<method name='%s%n' kind='%p'>");
    EXPECT_EQ(lines[32], std::string(30, ' ') + "<e>");
    EXPECT_EQ(lines[34], std::string(30, ' ') + "</e>");
}

TEST_F(MethodRequests, AReplyXmlCannotCarryIsNotMade) {
    ObxReply r;
    {
        ReplyWatch watch(cc_);
        r = call("NewEntry", {"CTRL", "\x01", "A method"});
        EXPECT_EQ(ReplyWatch::asked, 0) << "no block is asked for a reply not written";
    }
    EXPECT_EQ(r.rc, 1u);
    EXPECT_FALSE(r.has_reply);
    EXPECT_NE(record("CTRL"), nullptr) << "the method was made all the same";
    r = call("NewEntry", {"CTRL2", "T", "bell\x07"});
    EXPECT_EQ(r.rc, 1u);
    EXPECT_FALSE(r.has_reply);
    EXPECT_EQ(get("DRAFT"), reply_of(draft())) << "the next reply is whole";
}

TEST_F(MethodRequests, WhatTheContextAndTheRecordHoldIsReadWithinBounds) {
    // Line entries without text are passed over, by the parser and the writer.
    MethodRecord* r = record("BONDPRICE");
    set_lines(r, {"A = 1 +", "#", "2;"});
    r->lines[1].text = nullptr;
    EXPECT_EQ(get("BONDPRICE"), reply_of({"BONDPRICE", "P", "Price of a fixed-rate bond", {"A = 1 +", "2;"}}));
    // Message lengths are read as 0 to 1024.
    ctx()->message_length = -3;
    std::string none = check("");
    EXPECT_NE(none.find("<errormsg></errormsg>"), std::string::npos);
    std::memset(ctx()->message, 'm', 1024);
    ctx()->message_length = 3000;
    std::string full = check("");
    EXPECT_NE(full.find("<errormsg><![CDATA[" + std::string(1024, 'm') + "]]></errormsg>"), std::string::npos);
}

TEST_F(MethodRequests, OnlyTheEnginesCompleteAndValidIsValid) {
    MethodRecord* r = record("DRAFT");
    r->flag94 = r->flag95 = 1;
    h().fail_routine(381, 211, 0);  // every line answers 0
    EXPECT_EQ(get("DRAFT"), reply_of([] {
                  Method m = draft();
                  m.description = "";
                  m.valid = false;
                  return m;
              }()));
    h().clear_routine_failures();
    EXPECT_EQ(r->flag94, 0);
    EXPECT_EQ(r->flag95, 0);
    EXPECT_EQ(get("DRAFT"), reply_of(draft()));
}

}  // namespace
}  // namespace trntest
