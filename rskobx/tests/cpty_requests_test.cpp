// The CounterpartyTypes requests end to end: the client's call through the
// class binding, the translation, korbasis on vector 382 and the stand-in
// engine, and the reply bytes back.
#include "cptyfixture.h"

namespace cptytest {
namespace {

using Requests = CptyTest;

// A lambda without captures can go into the table as a function pointer, but it has to find the
// original through a variable like this, which must be set before the double is installed.
void* g_original = nullptr;

TEST_F(Requests, CountNamesAndDefaultsOfTheSampleEnvironment) {
    EXPECT_EQ(reply("GetCounterpartyTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>2</N>", "  </L>"}));
    EXPECT_EQ(names(),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <S><![CDATA[BANK]]></S>",
                   "    <S><![CDATA[CORP]]></S>", "  </L>"}));
    // Defaults: exactly the 8 bytes, no envelope, no terminator.
    ObxReply d = call("GetCounterpartyTypeDefaults", {"ENV"});
    EXPECT_EQ(d.rc, 0u);
    ASSERT_TRUE(d.has_reply);
    EXPECT_EQ(d.text, std::string("DefaultS", 8));
    // The environment identifier is not read.
    EXPECT_EQ(reply("GetCounterpartyTypeCount", {nullptr}), reply("GetCounterpartyTypeCount", {"OTHER"}));
}

TEST_F(Requests, NamesSelectTheirRangeFromStartAndEnd) {
    // Four new types beside BANK and CORP make the six names that the slices below count on.
    for (const char* t : {"ALPHA", "BETA", "GAMMA", "DELTA"})
        ASSERT_EQ(set(set_request(t)), doc({"  <N n=\"status\">0</N>"})) << t;
    // The risk API's own order, read from the full list.
    std::string all = names();
    std::vector<std::string> order;
    // "CDATA[" is 6 characters, so a name starts at at + 6 and runs to the next "]]>". From
    // "<![CDATA[BANK]]>" this cuts out BANK.
    for (size_t at = all.find("CDATA["); at != std::string::npos; at = all.find("CDATA[", at + 1))
        order.push_back(all.substr(at + 6, all.find("]]>", at) - at - 6));
    ASSERT_EQ(order.size(), 6u);
    // Rebuilding the reply from the cut names proves that the cutting lost or altered nothing
    // before the slices rely on it.
    ASSERT_EQ(all, names_reply(order));
    // Positions count from 0 and the end is exclusive, just as for START and END: 2 to 5 gives the
    // entries 2, 3 and 4.
    auto slice = [&](size_t from, size_t to) {
        return std::vector<std::string>(order.begin() + (long)from, order.begin() + (long)to);
    };
    // A key that is absent, nil, of the wrong kind, spelled otherwise or out of range leaves its
    // default: START 0 and END -1, which means up to the last name. 3e10 does not fit a 32-bit
    // integer. Equal START and END make a valid request with an empty list.
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::string> names;
    } cases[] = {
        {"START 2, END 5", req("<N n=\"START\">2</N><N n=\"END\">5</N>"), slice(2, 5)},
        {"START as a text is ignored", req("<S n=\"START\">2</S><N n=\"END\">5</N>"), slice(0, 5)},
        {"END 5.9 reads 5", req("<N n=\"START\">1</N><N n=\"END\">5.9</N>"), slice(1, 5)},
        {"no END: up to the last", req("<N n=\"START\">4</N>"), slice(4, 6)},
        {"END missing reads -1", req("<N n=\"END\" xsi:nil=\"true\" />"), slice(0, 6)},
        {"END out of range keeps -1", req("<N n=\"END\">3e10</N>"), slice(0, 6)},
        {"keys are exact", req("<N n=\"start\">3</N><N n=\"End\">4</N>"), slice(0, 6)},
        {"an empty range", req("<N n=\"START\">3</N><N n=\"END\">3</N>"), {}},
    };
    for (auto& c : cases) EXPECT_EQ(names(c.xml.c_str()), names_reply(c.names)) << c.what;
}

TEST_F(Requests, ARequestThatCannotBeReadIsRefusedUnasked) {
    // Repeats a piece of XML n times, to build requests large enough to exceed the reader's
    // limits.
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    TableSwap api(h(), 382, 43);
    // Static because the doubles are installed as plain function pointers and so cannot capture.
    // Statics outlive the test body, which is why asked is set to 0 again on each run.
    static int asked;
    static void* names_api;
    static void* set_api;
    asked = 0;
    names_api = api.original(14);
    set_api = api.original(17);
    // Forwards after counting, so that the closing names request still gets a real answer.
    auto names_counted = [](void* h, i32 start, i32 end, void* names, void* count) -> void* {
        ++asked;
        return ((void* (*)(void*, i32, i32, void*, void*))names_api)(h, start, end, names, count);
    };
    auto set_counted = [](void* h, void* record) -> void* {
        ++asked;
        return ((void* (*)(void*, void*))set_api)(h, record);
    };
    // The unary plus turns the lambda into a function pointer, which the cast to void* needs.
    api.set(14, (void*)+names_counted);
    api.set(17, (void*)+set_counted);
    const std::string cannot = "The XML text cannot be read: a value is malformed or the text is too large.";
    // Each case must give exactly a status and a message, with no payload. -2143305725 is
    // 0x803fc003 as a signed 32-bit number and covers both values that do not convert and texts
    // that are too large; -2143305503 is 0x803fc0e1 and covers XML that is not well-formed.
    struct Case {
        const char* what;
        const char* method;
        std::string xml;
        const char* status;
        std::string message;
    } cases[] = {
        // Read as a request without keys it would list every name.
        {"names past the reader's entries", "GetCounterpartyTypeNames",
         req("<N n=\"START\">0</N>" + times("<N n=\"END\">1</N>", 10000)), "-2143305725", cannot},
        {"names not well-formed", "GetCounterpartyTypeNames", req("<N n=\"START\">2</N><L>"), "-2143305503",
         "The XML text is not well-formed."},
        {"names with a number that does not convert", "GetCounterpartyTypeNames", req("<N n=\"END\">1x</N>"),
         "-2143305725", cannot},
        {"set past the reader's pool bytes", "SetCounterpartyTypeAttributes",
         set_request("HUGE", "<L n=\"VARIABLES\">" + times("<L n=\"\"/>", 6000) + "</L>"), "-2143305725", cannot},
        {"set not well-formed", "SetCounterpartyTypeAttributes", set_request("HALF", "<S n=\"DESC\">"),
         "-2143305503", "The XML text is not well-formed."},
    };
    for (auto& c : cases) {
        EXPECT_EQ(reply(c.method, {"ENV", c.xml.c_str()}),
                  doc({std::string("  <N n=\"status\">") + c.status + "</N>",
                       "  <S n=\"message\"><![CDATA[" + c.message + "]]></S>"}))
            << c.what;
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(names(), names_reply({"BANK", "CORP"}));
    // This is the control: one readable request raises the count to 1, so the 0 above shows that
    // nothing was asked, not that the doubles were out of use.
    EXPECT_EQ(asked, 1);
}

// Whole replies are compared, so the order and indentation of the fields count too. A text without
// a value stays as nil, as SUPER does for BANK, while ACTIONS is left out when there is no score.
// Asking for "corp" finds CORP and answers with the stored spelling.
TEST_F(Requests, AttributesOfBankAndCorp) {
    EXPECT_EQ(attributes("BANK"),
              doc({"  <N n=\"status\">0</N>",
                   "  <L n=\"\">",
                   "    <S n=\"OBJTYPE\"><![CDATA[COUNTERPARTY]]></S>",
                   "    <S n=\"NAME\"><![CDATA[BANK]]></S>",
                   "    <S n=\"SUPER\" xsi:nil=\"true\" />",
                   "    <S n=\"DESC\"><![CDATA[Banks and credit institutions]]></S>",
                   "    <N n=\"MODIFIED\">1893456000</N>",
                   "    <S n=\"INHTYPE\"><![CDATA[Inherit]]></S>",
                   "    <S n=\"ENVNAME\"><![CDATA[PRODUCTION]]></S>",
                   "    <S n=\"ENVPATH\"><![CDATA[/risk/environments/production]]></S>",
                   "    <S n=\"ENVDESC\"><![CDATA[Production risk environment]]></S>",
                   "    <S n=\"ENVLIB\"><![CDATA[RSKPROD]]></S>",
                   "    <S n=\"RPX_MODEL\"><![CDATA[BANKPD]]></S>",
                   "    <L n=\"ACTIONS\">",
                   "      <L n=\"SCORE\">",
                   "        <S><![CDATA[BANKSCORE]]></S>",
                   "      </L>",
                   "    </L>",
                   "    <L n=\"VARIABLES\">",
                   "      <S><![CDATA[CPTYTYPE]]></S>",
                   "      <S><![CDATA[RATING]]></S>",
                   "      <S><![CDATA[CPTYID]]></S>",
                   "    </L>",
                   "  </L>"}));
    // No score: no ACTIONS; the super type is named.
    EXPECT_EQ(attributes("corp"),
              doc({"  <N n=\"status\">0</N>",
                   "  <L n=\"\">",
                   "    <S n=\"OBJTYPE\"><![CDATA[COUNTERPARTY]]></S>",
                   "    <S n=\"NAME\"><![CDATA[CORP]]></S>",
                   "    <S n=\"SUPER\"><![CDATA[BANK]]></S>",
                   "    <S n=\"DESC\"><![CDATA[Corporate counterparties]]></S>",
                   "    <N n=\"MODIFIED\">1893456000</N>",
                   "    <S n=\"INHTYPE\"><![CDATA[New]]></S>",
                   "    <S n=\"ENVNAME\"><![CDATA[PRODUCTION]]></S>",
                   "    <S n=\"ENVPATH\"><![CDATA[/risk/environments/production]]></S>",
                   "    <S n=\"ENVDESC\"><![CDATA[Production risk environment]]></S>",
                   "    <S n=\"ENVLIB\"><![CDATA[RSKPROD]]></S>",
                   "    <S n=\"RPX_MODEL\"><![CDATA[CORPPD]]></S>",
                   "    <L n=\"VARIABLES\">",
                   "      <S><![CDATA[CPTYTYPE]]></S>",
                   "      <S><![CDATA[CPTYID]]></S>",
                   "    </L>",
                   "  </L>"}));
}

TEST_F(Requests, ATypeOutsideEveryEnvironmentHasNoEnvironmentFields) {
    // This replaces the session, so in_ has to be made anew on the new session's context before
    // any call.
    open_session(RSKINIT_NO_ENVIRONMENTS);
    in_ = instance();
    ASSERT_NE(in_, nullptr);
    EXPECT_EQ(reply("GetCounterpartyTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>0</N>", "  </L>"}));
    ASSERT_EQ(set(set_request("LONER")), doc({"  <N n=\"status\">0</N>"}));
    // The four ENV fields are absent, not nil, whereas the unset DESC and RPX_MODEL do appear as
    // nil. The test passes no variables, yet CPTYTYPE and CPTYID are listed.
    EXPECT_EQ(attributes("LONER"),
              doc({"  <N n=\"status\">0</N>",
                   "  <L n=\"\">",
                   "    <S n=\"OBJTYPE\"><![CDATA[COUNTERPARTY]]></S>",
                   "    <S n=\"NAME\"><![CDATA[LONER]]></S>",
                   "    <S n=\"SUPER\" xsi:nil=\"true\" />",
                   "    <S n=\"DESC\" xsi:nil=\"true\" />",
                   "    <N n=\"MODIFIED\">1915619200</N>",
                   "    <S n=\"INHTYPE\"><![CDATA[*unknown*]]></S>",
                   "    <S n=\"RPX_MODEL\" xsi:nil=\"true\" />",
                   "    <L n=\"VARIABLES\">",
                   "      <S><![CDATA[CPTYTYPE]]></S>",
                   "      <S><![CDATA[CPTYID]]></S>",
                   "    </L>",
                   "  </L>"}));
}

TEST_F(Requests, AttributesWithoutANameOrOfAnUnknownType) {
    // No name: nothing is asked, the envelope holds the empty payload only.
    const std::string empty = doc({"  <L n=\"\" xsi:nil=\"true\" />"});
    // An empty name and a null one are treated alike. This envelope has no status element at all,
    // which sets it apart from a success with status 0 and from the unknown type below, which is
    // asked for and answers 1.
    EXPECT_EQ(attributes(""), empty);
    EXPECT_EQ(attributes(nullptr), empty);
    EXPECT_EQ(attributes("NOSUCH"),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc003: NOSUCH]]></S>",
                   "  <L n=\"\" xsi:nil=\"true\" />"}));
}

TEST_F(Requests, SetANewTypeThenReadAndDeleteIt) {
    // CPTYID is sent twice around RATING, and the type reads back as RATING, CPTYID: a repeated
    // variable is kept once, at its later place. The "&" needs no escaping in either direction
    // because it travels inside CDATA.
    EXPECT_EQ(set(set_request("SOVEREIGN",
                              "<S n=\"SUPER\"><![CDATA[BANK]]></S>"
                              "<S n=\"DESC\"><![CDATA[States & central banks]]></S>"
                              "<S n=\"RPX_MODEL\"><![CDATA[SOVPD]]></S><N n=\"MODIFIED\">5</N>"
                              "<L n=\"ACTIONS\"><L n=\"SCORE\"><S><![CDATA[SOVSCORE]]></S></L></L>"
                              "<L n=\"VARIABLES\"><S><![CDATA[CPTYID]]></S><S><![CDATA[RATING]]></S>"
                              "<S><![CDATA[CPTYID]]></S></L>")),
              doc({"  <N n=\"status\">0</N>"}));
    // Stamped now (MODIFIED is not read), filed in the default environment.
    EXPECT_EQ(attributes("SOVEREIGN"),
              doc({"  <N n=\"status\">0</N>",
                   "  <L n=\"\">",
                   "    <S n=\"OBJTYPE\"><![CDATA[COUNTERPARTY]]></S>",
                   "    <S n=\"NAME\"><![CDATA[SOVEREIGN]]></S>",
                   "    <S n=\"SUPER\"><![CDATA[BANK]]></S>",
                   "    <S n=\"DESC\"><![CDATA[States & central banks]]></S>",
                   "    <N n=\"MODIFIED\">1915619200</N>",
                   "    <S n=\"INHTYPE\"><![CDATA[New]]></S>",
                   "    <S n=\"ENVNAME\"><![CDATA[PRODUCTION]]></S>",
                   "    <S n=\"ENVPATH\"><![CDATA[/risk/environments/production]]></S>",
                   "    <S n=\"ENVDESC\"><![CDATA[Production risk environment]]></S>",
                   "    <S n=\"ENVLIB\"><![CDATA[RSKPROD]]></S>",
                   "    <S n=\"RPX_MODEL\"><![CDATA[SOVPD]]></S>",
                   "    <L n=\"ACTIONS\">",
                   "      <L n=\"SCORE\">",
                   "        <S><![CDATA[SOVSCORE]]></S>",
                   "      </L>",
                   "    </L>",
                   "    <L n=\"VARIABLES\">",
                   "      <S><![CDATA[RATING]]></S>",
                   "      <S><![CDATA[CPTYID]]></S>",
                   "    </L>",
                   "  </L>"}));
    // A score whose first entry is a number is no score.
    set(set_request("PLAIN", "<L n=\"ACTIONS\"><L n=\"SCORE\"><N>1</N></L></L>"));
    EXPECT_EQ(attributes("PLAIN").find("ACTIONS"), std::string::npos);

    EXPECT_EQ(reply("DeleteCounterpartyTypeAttributes", {"ENV", "SOVEREIGN"}), doc({"  <N n=\"status\">0</N>"}));
    EXPECT_EQ(names().find("SOVEREIGN"), std::string::npos);
    // A null name is refused here with a status and a message, unlike the read of attributes,
    // which answers an envelope with only the empty payload.
    EXPECT_EQ(reply("DeleteCounterpartyTypeAttributes", {"ENV", nullptr}),
              doc({"  <N n=\"status\">1</N>",
                   "  <S n=\"message\"><![CDATA[STATUS 0x823fc001: 2, deleteCounterpartyType]]></S>"}));
    // BANK is a base type and may not be deleted.
    EXPECT_EQ(reply("DeleteCounterpartyTypeAttributes", {"ENV", "BANK"}),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc004: BANK]]></S>"}));
}

TEST_F(Requests, RefusedAndEmptySets) {
    // The risk API's refusal: status and message, no payload, answer 0.
    EXPECT_EQ(set(set_request("ODD", "<L n=\"VARIABLES\"><S><![CDATA[NOSUCHVAR]]></S></L>")),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc007: NOSUCHVAR]]></S>"}));
    // A request without a NAME is still readable XML, so it is refused with a STATUS message and
    // not with one of the reader's own texts.
    EXPECT_EQ(set(req("<S n=\"DESC\"><![CDATA[no name]]></S>")),
              doc({"  <N n=\"status\">1</N>",
                   "  <S n=\"message\"><![CDATA[STATUS 0x823fc001: 2, setCounterpartyTypeAttributes]]></S>"}));
    // Both refusals must leave the environment as it was, with neither ODD nor a nameless type
    // added.
    EXPECT_EQ(names(), names_reply({"BANK", "CORP"}));
    // No request at all: a reply of no bytes, nothing asked.
    ObxReply r = call("SetCounterpartyTypeAttributes", {"ENV", nullptr});
    // Answer 0 with a reply of length 0 is not the same as answer 1 with no reply, so has_reply is
    // checked apart from the text.
    EXPECT_EQ(r.rc, 0u);
    EXPECT_TRUE(r.has_reply);
    EXPECT_EQ(r.text, "");
}

TEST_F(Requests, TextsTooLongForAVarstringAreRefusedUnasked) {
    // 32768 bytes would wrap the 16-bit length into another name.
    std::string huge(32768, 'B');
    // The name begins with BANK, an existing type, so a wrongly shortened name could hit a real
    // entry. The largest signed 16-bit value is 32767, which is the length of fits and one less
    // than that of huge.
    huge.replace(0, 4, "BANK");
    std::string fits(32767, 'X');
    TableSwap api(h(), 382, 43);
    static int asked;
    asked = 0;
    // Counts slot 15 only, which the read of attributes goes through. For the delete and the sets,
    // the proof is the answer 1 and the unchanged names at the end.
    auto count = [](void* h, void* n, void* out) -> void* {
        ++asked;
        return ((void* (*)(void*, void*, void*))g_original)(h, n, out);
    };
    g_original = api.original(15);
    api.set(15, (void*)+count);
    EXPECT_EQ(call("GetCounterpartyTypeAttributes", {"ENV", huge.c_str()}).rc, 1u);
    EXPECT_EQ(call("DeleteCounterpartyTypeAttributes", {"ENV", huge.c_str()}).rc, 1u);
    // The temporary string from set_request lives until the end of the whole expression, so its
    // pointer stays valid throughout the call.
    EXPECT_EQ(call("SetCounterpartyTypeAttributes", {"ENV", set_request(huge).c_str()}).rc, 1u);
    // Here the type's name is short and only a variable's name is too long: the length rule holds
    // for texts inside lists as well.
    EXPECT_EQ(call("SetCounterpartyTypeAttributes",
                   {"ENV", set_request("LONGVAR", "<L n=\"VARIABLES\"><S><![CDATA[" + huge + "]]></S></L>").c_str()})
                  .rc,
              1u);
    EXPECT_EQ(asked, 0);
    // The longest name that fits is asked for.
    EXPECT_NE(attributes(fits.c_str()).find("<N n=\"status\">1</N>"), std::string::npos);
    // 32767 bytes pass the length check, so the name is asked for once, and being unknown it comes
    // back with status 1.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(names(), names_reply({"BANK", "CORP"}));
}

}  // namespace
}  // namespace cptytest
