// The InstrumentTypes requests end to end: the client's call through the
// class binding, the translation, korbasis on vector 382 and the stand-in
// engine, and the reply bytes back; what a set hands the risk API; out of
// memory, records with parts missing and texts too long, forced.
#include <cmath>
#include <cstdio>

#include "cptyfixture.h"

namespace cptytest {
namespace {

// The risk API's instrument operations, doubled: each call counted, the
// record a set is handed described, the answer of an attributes call
// changed when the test says so.
struct ItpDoubles {
    void* original[64] = {};
    int calls[64] = {};
    std::vector<std::string> sets;  // what each set was handed
    long allocations_at_set = -1;   // the host's allocations of the call when the set was asked
    bool null_answer = false;       // answer no return block, the original not called
    u32 attributes_status = 0;      // nonzero: the attributes call's status is made this
    std::function<void(InstrumentTypeInfo*)> spoil;  // changes the record an attributes call gives
} g;

std::string text_of(const varstring* v) {
    if (!v) return "-";
    if (!v->text) return "(no text)";
    return "'" + std::string(v->text, (size_t)(v->length > 0 ? v->length : 0)) + "'";
}
std::string number_of(double d) {
    if (std::isnan(d)) return "missing";
    char b[32];
    std::snprintf(b, sizeof b, "%g", d);
    return b;
}

// The fields a set fills, as texts; the fields it never fills must stay zero.
std::string describe(const InstrumentTypeInfo* r) {
    std::string s = "name " + text_of(r->name) + ", super " + text_of(r->super) + ", desc " +
                    text_of(r->description) + ", valuation " + std::to_string(r->valuation) + ", variables";
    for (i32 i = 0; i < r->variable_count; ++i) s += " " + text_of(r->variables[i]);
    s += ", input";
    for (i32 i = 0; i < r->input_action_count; ++i) s += " " + text_of(r->input_actions[i]);
    s += ", price " + text_of(r->price_action) + ", numeric";
    for (i32 i = 0; i < r->numeric_default_count; ++i)
        s += " " + text_of(r->numeric_default_names[i]) + "=" +
             (r->numeric_default_values[i] ? number_of(*r->numeric_default_values[i]) : "?");
    s += ", character";
    for (i32 i = 0; i < r->character_default_count; ++i)
        s += " " + text_of(r->character_default_names[i]) + "=" + text_of(r->character_default_values[i]);
    s += ", alias " + std::to_string(r->alias);
    if (r->modified != 0 || r->inheritance != 0 || r->env_name || r->env_path || r->env_description ||
        r->env_library)
        s += ", and fields it does not fill";
    return s;
}

template <class F>
F original(int slot) {
    return (F)g.original[slot];
}
void* counted_count(void* h, i32* n) {
    ++g.calls[6];
    return g.null_answer ? nullptr : original<void* (*)(void*, i32*)>(6)(h, n);
}
void* counted_names(void* h, i32 s, i32 e, void* names, i32* n) {
    ++g.calls[7];
    return g.null_answer ? nullptr : original<void* (*)(void*, i32, i32, void*, i32*)>(7)(h, s, e, names, n);
}
void* counted_attributes(void* h, void* name, void* out) {
    ++g.calls[8];
    if (g.null_answer) return nullptr;
    auto* ret = (RiskApiReturn*)original<void* (*)(void*, void*, void*)>(8)(h, name, out);
    auto* record = *(InstrumentTypeInfo**)out;
    if (ret && ret->status == 0 && record && g.spoil) g.spoil(record);
    if (ret && g.attributes_status) ret->status = g.attributes_status;
    return ret;
}
void* counted_delete(void* h, void* name) {
    ++g.calls[9];
    return g.null_answer ? nullptr : original<void* (*)(void*, void*)>(9)(h, name);
}
void* counted_defaults(void* h, void* out) {
    ++g.calls[10];
    return original<void* (*)(void*, void*)>(10)(h, out);
}
void* recorded_set(void* h, void* record) {
    ++g.calls[11];
    g.allocations_at_set = korsim::host().fail().counter;
    g.sets.push_back(describe((const InstrumentTypeInfo*)record));
    return g.null_answer ? nullptr : original<void* (*)(void*, void*)>(11)(h, record);
}


class InstTest : public ItpTest {
protected:
    void SetUp() override {
        g = ItpDoubles();
        ItpTest::SetUp();
    }
    void TearDown() override {
        api_.reset();
        ItpTest::TearDown();
        g = ItpDoubles();
    }
    // The instrument operations of vector 382 doubled (slots 6 to 11).
    void double_operations() {
        api_ = std::make_unique<TableSwap>(h(), 382, 43);
        void* fns[] = {(void*)&counted_count,  (void*)&counted_names,    (void*)&counted_attributes,
                       (void*)&counted_delete, (void*)&counted_defaults, (void*)&recorded_set};
        for (int slot = 6; slot <= 11; ++slot) {
            g.original[slot] = api_->original(slot);
            api_->set(slot, fns[slot - 6]);
        }
    }
    int asked() const {
        int n = 0;
        for (int slot = 6; slot <= 11; ++slot) n += g.calls[slot];
        return n;
    }
    // The out-of-memory envelope of the fixture's session.
    std::string nomem_reply() const {
        auto* api = (RiskApiHandle*)session_->api();
        std::string text(api->nomem_text, (size_t)(api->nomem_length > 0 ? api->nomem_length : 0));
        return doc({"  <N n=\"status\">-2143305726</N>",
                    text.empty() ? "  <S n=\"message\" xsi:nil=\"true\" />"
                                 : "  <S n=\"message\"><![CDATA[" + text + "]]></S>"});
    }
    std::unique_ptr<TableSwap> api_;
};

const std::string kDone = doc({"  <N n=\"status\">0</N>"});

std::string refusal(const std::string& message) {
    return doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[" + message + "]]></S>"});
}

// Lines of a payload.
std::string text_line(int indent, const std::string& key, const std::string& text) {
    return std::string((size_t)indent, ' ') + "<S" + (key.empty() ? "" : " n=\"" + key + "\"") + "><![CDATA[" +
           text + "]]></S>";
}
std::string nil_line(int indent, const std::string& key) {
    return std::string((size_t)indent, ' ') + "<S n=\"" + key + "\" xsi:nil=\"true\" />";
}
std::string number_line(int indent, const std::string& key, const std::string& number) {
    return std::string((size_t)indent, ' ') + "<N" + (key.empty() ? "" : " n=\"" + key + "\"") + ">" + number +
           "</N>";
}
// A list under key holding the given lines (indented by the caller).
std::vector<std::string> list_lines(int indent, const std::string& key, const std::vector<std::string>& lines) {
    std::vector<std::string> out = {std::string((size_t)indent, ' ') + "<L n=\"" + key + "\">"};
    out.insert(out.end(), lines.begin(), lines.end());
    out.push_back(std::string((size_t)indent, ' ') + "</L>");
    return out;
}
std::vector<std::string> texts(int indent, const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (auto& v : values) out.push_back(text_line(indent, "", v));
    return out;
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The environment keys of the production and the stress environment.
const std::vector<std::string> kProduction = {
    text_line(4, "ENVNAME", "PRODUCTION"), text_line(4, "ENVPATH", "/risk/environments/production"),
    text_line(4, "ENVDESC", "Production risk environment"), text_line(4, "ENVLIB", "RSKPROD")};
const std::vector<std::string> kStress = {
    text_line(4, "ENVNAME", "STRESS"), text_line(4, "ENVPATH", "/risk/environments/stress"),
    text_line(4, "ENVDESC", "Stress scenarios"), text_line(4, "ENVLIB", "RSKSTR")};

// The head of a class's attributes: OBJTYPE, NAME, SUPER (nil when empty),
// DESC, MODIFIED, INHTYPE.
std::vector<std::string> head(const std::string& name, const std::string& super, const std::string& desc,
                              const std::string& modified, const std::string& inheritance) {
    return {text_line(4, "OBJTYPE", "TRANSACTION_TYPE"), text_line(4, "NAME", name),
            super.empty() ? nil_line(4, "SUPER") : text_line(4, "SUPER", super),
            desc.empty() ? nil_line(4, "DESC") : text_line(4, "DESC", desc), number_line(4, "MODIFIED", modified),
            text_line(4, "INHTYPE", inheritance)};
}
// The attributes reply of status 0 around the payload's lines.
std::string attributes_reply(const std::vector<std::string>& payload) {
    return doc(std::vector<std::string>{"  <N n=\"status\">0</N>", "  <L n=\"\">"} + payload +
               std::vector<std::string>{"  </L>"});
}

// What the sample's BOND reads back as after the type head: its valuation,
// actions, variables, defaults and alias.
const std::vector<std::string> kBondActions =
    list_lines(4, "ACTIONS", list_lines(6, "INPUT", texts(8, {"BONDCASHFLOWS", "BONDACCRUED"})) +
                                 list_lines(6, "PRICE", texts(8, {"BONDPRICE"})));
const std::vector<std::string> kBondVariables = list_lines(4, "VARIABLES", texts(6, {"NOTIONAL", "MATDATE", "COUPON"}));
const std::vector<std::string> kBondDefaults =
    list_lines(4, "DEFAULTS", {number_line(6, "COUPON", "0.05"), text_line(6, "CURRENCY", "EUR"),
                               text_line(6, "DAYCOUNT", "ACT/365")});
const std::string kBond = attributes_reply(
    head("BOND", "", "Fixed-rate bonds", "1893456000", "Inherit") + kProduction +
    std::vector<std::string>{text_line(4, "VALRECORD", "CASHFLOWS")} + kBondActions + kBondVariables +
    kBondDefaults + std::vector<std::string>{number_line(4, "ALIAS", "0")});

// The engine stamps a class it defines with its own clock: a reply with
// "MODIFIED" at or after the fixture's time (1600000000, in the host's
// seconds from 1960) has "NOW" in its place.
std::string stamped(std::string reply) {
    const std::string key = "<N n=\"MODIFIED\">";
    size_t at = reply.find(key);
    if (at == std::string::npos) return reply;
    at += key.size();
    size_t end = reply.find('<', at);
    if (std::stod(reply.substr(at, end - at)) >= 1915619200.0) reply.replace(at, end - at, "NOW");
    return reply;
}

const std::vector<std::string> kSampleNames = {"BOND", "CALLBOND", "EQUITY", "FXFWD"};

using InstRequests = InstTest;

TEST_F(InstRequests, CountNamesAndDefaultsOfTheSampleEnvironment) {
    double_operations();
    EXPECT_EQ(reply("GetInstrumentTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>4</N>", "  </L>"}));
    EXPECT_EQ(names(), names_reply(kSampleNames));
    EXPECT_EQ(names(req("<N n=\"START\">1</N><N n=\"END\">3</N>").c_str()), names_reply({"CALLBOND", "EQUITY"}));
    ObxReply d = call("GetInstrumentTypeDefaults", {"ENV"});
    EXPECT_EQ(d.rc, 0u);
    ASSERT_TRUE(d.has_reply);
    EXPECT_EQ(d.text, std::string("DefaultS", 8));
    EXPECT_EQ(g.calls[10], 0) << "the risk API's defaults are not asked";
}

TEST_F(InstRequests, AttributesOfTheSampleClasses) {
    const std::string empty = doc({"  <L n=\"\" xsi:nil=\"true\" />"});
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        // The base environment's (reported as the default one): cash flows,
        // two input actions and a price action, both kinds of defaults, the
        // numbers first.
        {"BOND", kBond},
        // Under BOND in its own environment, both valuation bytes set:
        // quadratic; numeric defaults only.
        {"callbond",
         attributes_reply(head("CALLBOND", "BOND", "Callable bonds", "1893456000", "New") + kProduction +
                          std::vector<std::string>{text_line(4, "VALRECORD", "QUADRATIC")} +
                          list_lines(4, "ACTIONS",
                                     list_lines(6, "INPUT", texts(8, {"BONDCASHFLOWS", "BONDACCRUED"})) +
                                         list_lines(6, "PRICE", texts(8, {"CALLPRICE"}))) +
                          list_lines(4, "VARIABLES", texts(6, {"NOTIONAL", "MATDATE", "COUPON", "CALLDATE"})) +
                          list_lines(4, "DEFAULTS", {number_line(6, "COUPON", "0.05")}) +
                          std::vector<std::string>{number_line(4, "ALIAS", "7")})},
        // No environment, no actions, no defaults.
        {"EQUITY",
         attributes_reply(head("EQUITY", "", "Listed equities", "1893456000", "*unknown*") +
                          std::vector<std::string>{text_line(4, "VALRECORD", "NONE")} +
                          list_lines(4, "VARIABLES", texts(6, {"PRICE"})) +
                          std::vector<std::string>{number_line(4, "ALIAS", "0")})},
        // The stress environment's: one input action and no price action,
        // character defaults only, no valuation, the alias's top bit set
        // read as an unsigned number.
        {"FXFWD",
         attributes_reply(head("FXFWD", "", "FX forwards", "1893456000", "New") + kStress +
                          std::vector<std::string>{text_line(4, "VALRECORD", "NONE")} +
                          list_lines(4, "ACTIONS", list_lines(6, "INPUT", texts(8, {"FXLEGS"}))) +
                          list_lines(4, "VARIABLES", texts(6, {"NOTIONAL"})) +
                          list_lines(4, "DEFAULTS",
                                     {text_line(6, "CURRENCY", "USD"), text_line(6, "SETTLE", "T+2")}) +
                          std::vector<std::string>{number_line(4, "ALIAS", "2147483648")})},
        // No name: nothing is asked, the envelope holds the empty payload only.
        {"", empty},
        {nullptr, empty},
        {"NOSUCH", doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc01a: NOSUCH]]></S>",
                        "  <L n=\"\" xsi:nil=\"true\" />"})},
    };
    for (const Case& c : cases) EXPECT_EQ(attributes(c.name), c.reply) << (c.name ? c.name : "(null)");
}

TEST_F(InstRequests, SetANewClassThenReadAndDeleteIt) {
    double_operations();
    EXPECT_EQ(set(set_request("FRN", "<S n=\"SUPER\"><![CDATA[BOND]]></S>"
                                     "<S n=\"DESC\"><![CDATA[Floating-rate notes & co]]></S>"
                                     "<S n=\"VALRECORD\">CASHFLOWS</S><N n=\"MODIFIED\">5</N>"
                                     "<S n=\"ENVNAME\">STRESS</S>"
                                     "<L n=\"VARIABLES\"><S>NOTIONAL</S><S>COUPON</S></L>"
                                     "<L n=\"ACTIONS\"><L n=\"INPUT\"><S>FRNFLOWS</S><S>FRNRESET</S></L>"
                                     "<L n=\"PRICE\"><S>FRNPRICE</S><S>LATER</S></L></L>"
                                     "<L n=\"DEFAULTS\"><N n=\"SPREAD\">0.25</N><S n=\"CURRENCY\">USD</S></L>"
                                     "<N n=\"ALIAS\">12</N>")),
              kDone);
    ASSERT_EQ(g.sets.size(), 1u);
    EXPECT_EQ(g.sets[0],
              "name 'FRN', super 'BOND', desc 'Floating-rate notes & co', valuation 1, variables 'NOTIONAL' "
              "'COUPON', input 'FRNFLOWS' 'FRNRESET', price 'FRNPRICE', numeric 'SPREAD'=0.25, character "
              "'CURRENCY'='USD', alias 12");
    // Stamped now (MODIFIED is not read), defined in the base environment
    // (ENVNAME is not read either), which reads as the default one.
    EXPECT_EQ(stamped(attributes("FRN")),
              attributes_reply(
                  head("FRN", "BOND", "Floating-rate notes & co", "NOW", "New") + kProduction +
                  std::vector<std::string>{text_line(4, "VALRECORD", "CASHFLOWS")} +
                  list_lines(4, "ACTIONS",
                             list_lines(6, "INPUT", texts(8, {"FRNFLOWS", "FRNRESET"})) +
                                 list_lines(6, "PRICE", texts(8, {"FRNPRICE"}))) +
                  list_lines(4, "VARIABLES", texts(6, {"NOTIONAL", "COUPON"})) +
                  list_lines(4, "DEFAULTS", {number_line(6, "SPREAD", "0.25"), text_line(6, "CURRENCY", "USD")}) +
                  std::vector<std::string>{number_line(4, "ALIAS", "12")}));
    EXPECT_EQ(names(), names_reply(kSampleNames + std::vector<std::string>{"FRN"}));
    EXPECT_EQ(reply("DeleteInstrumentTypeAttributes", {"ENV", "frn"}), kDone);
    EXPECT_EQ(names(), names_reply(kSampleNames));
    EXPECT_EQ(g.calls[10], 0);
}

// A set's "VALRECORD" and "ALIAS" as handed to slot 11 and read back.  The
// valuation record: the first nine characters of a text decide, case
// counting.  The alias: truncated toward zero; from -2147483648 to
// 4294967295 kept as its 32-bit word (read back unsigned), anything else 0.
// Without "SUPER" and "DESC" the record holds empty texts for them, not
// null.
TEST_F(InstRequests, ValuationRecordAndAliasRoundTrips) {
    double_operations();
    auto valrecord = [](const char* t) { return std::string("<S n=\"VALRECORD\">") + t + "</S>"; };
    auto alias = [](const char* n) { return std::string("<N n=\"ALIAS\">") + n + "</N>"; };
    const char* const words[] = {"NONE", "CASHFLOWS", "QUADRATIC"};
    struct Case {
        const char* what;
        std::string fragment;
        int valuation;
        u32 alias;
    } cases[] = {
        {"neither", "", 0, 0},
        {"CASHFLOWS", valrecord("CASHFLOWS"), 1, 0},
        {"CASHFLOWS and more", valrecord("CASHFLOWS-ANNUAL"), 1, 0},
        {"QUADRATIC", valrecord("QUADRATIC"), 2, 0},
        {"QUADRATIC and more", valrecord("QUADRATICALLY"), 2, 0},
        {"NONE", valrecord("NONE"), 0, 0},
        {"lower case", valrecord("cashflows"), 0, 0},
        {"eight characters", valrecord("CASHFLOW"), 0, 0},
        {"VALRECORD a number", "<N n=\"VALRECORD\">1</N>", 0, 0},
        {"7.9", alias("7.9"), 0, 7},
        {"-7.9", alias("-7.9"), 0, 0xFFFFFFF9u},
        {"-1", alias("-1"), 0, 0xFFFFFFFFu},
        {"4294967295", alias("4294967295"), 0, 4294967295u},
        {"4294967295.5", alias("4294967295.5"), 0, 4294967295u},
        {"4294967296", alias("4294967296"), 0, 0},
        {"-2147483648", alias("-2147483648"), 0, 0x80000000u},
        {"-2147483649", alias("-2147483649"), 0, 0},
        {"1e10", alias("1e10"), 0, 0},
        {"missing", "<N n=\"ALIAS\"></N>", 0, 0},
        {"ALIAS a text", "<S n=\"ALIAS\">7</S>", 0, 0},
        {"both", valrecord("QUADRATIC") + alias("2147483648"), 2, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.sets.clear();
        EXPECT_EQ(set(set_request("RT", c.fragment)), kDone);
        ASSERT_EQ(g.sets.size(), 1u);
        EXPECT_EQ(g.sets[0], "name 'RT', super '', desc '', valuation " + std::to_string(c.valuation) +
                                 ", variables, input, price -, numeric, character, alias " + std::to_string(c.alias));
        std::string back = attributes("RT");
        EXPECT_NE(back.find(text_line(4, "VALRECORD", words[c.valuation])), std::string::npos) << back;
        EXPECT_NE(back.find(number_line(4, "ALIAS", std::to_string(c.alias))), std::string::npos) << back;
    }
}

// The defaults of a set: its number entries the numeric defaults, its text
// entries the character defaults (a copy of the text), each under its key;
// entries of other kinds are skipped.
TEST_F(InstRequests, DefaultsAreTheNumbersAndTextsOfTheList) {
    double_operations();
    struct Case {
        const char* what;
        std::string defaults;
        std::string handed;
        std::vector<std::string> back;  // the DEFAULTS read back
    } cases[] = {
        {"a nested list between a number and a text",
         "<N n=\"SPREAD\">0.25</N><L n=\"NESTED\"><S n=\"X\">Y</S></L><S n=\"CCY\">USD</S>",
         "numeric 'SPREAD'=0.25, character 'CCY'='USD'",
         list_lines(4, "DEFAULTS", {number_line(6, "SPREAD", "0.25"), text_line(6, "CCY", "USD")})},
        {"texts first, the numbers read back first",
         "<S n=\"CCY\">USD</S><N n=\"CAP\">3</N><S n=\"SETTLE\">T+2</S><N n=\"FLOOR\">-1.5</N>",
         "numeric 'CAP'=3 'FLOOR'=-1.5, character 'CCY'='USD' 'SETTLE'='T+2'",
         list_lines(4, "DEFAULTS", {number_line(6, "CAP", "3"), number_line(6, "FLOOR", "-1.5"),
                                    text_line(6, "CCY", "USD"), text_line(6, "SETTLE", "T+2")})},
        {"a missing number and an empty text", "<N n=\"CAP\"></N><S n=\"CCY\"></S>",
         "numeric 'CAP'=missing, character 'CCY'=(no text)",
         list_lines(4, "DEFAULTS", {"      <N n=\"CAP\" xsi:nil=\"true\" />", nil_line(6, "CCY")})},
        {"only a nested list", "<L n=\"NESTED\"><N n=\"X\">1</N></L>", "numeric, character", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.sets.clear();
        EXPECT_EQ(set(set_request("DF", "<L n=\"DEFAULTS\">" + c.defaults + "</L>")), kDone);
        ASSERT_EQ(g.sets.size(), 1u);
        EXPECT_EQ(g.sets[0], "name 'DF', super '', desc '', valuation 0, variables, input, price -, " + c.handed +
                                 ", alias 0");
        std::string back = attributes("DF");
        std::string lines;
        for (auto& l : c.back) lines += l + "\n";
        if (c.back.empty()) {
            EXPECT_EQ(back.find("DEFAULTS"), std::string::npos) << back;
        } else {
            EXPECT_NE(back.find(lines), std::string::npos) << back;
        }
    }
}

TEST_F(InstRequests, RefusedSetsAndDeletes) {
    double_operations();
    struct Case {
        const char* what;
        const char* method;
        std::string arg;
        std::string reply;
        int sets;  // calls of slot 11
    } cases[] = {
        // BOND comes from the base environment and may not be deleted.
        {"delete BOND", "DeleteInstrumentTypeAttributes", "BOND", refusal("STATUS 0x823fc01b: BOND"), 0},
        {"delete a class that is not there", "DeleteInstrumentTypeAttributes", "NOSUCH",
         refusal("STATUS 0x823fc01a: NOSUCH"), 0},
        {"delete without a name", "DeleteInstrumentTypeAttributes", "",
         refusal("STATUS 0x823fc001: 2, deleteInstrumentType"), 0},
        {"set without a name", "SetInstrumentTypeAttributes", req("<S n=\"DESC\">no name</S>"),
         refusal("STATUS 0x823fc001: 2, setInstrumentTypeAttributes"), 1},
        {"NAME a number", "SetInstrumentTypeAttributes", req("<N n=\"NAME\">1</N>"),
         refusal("STATUS 0x823fc001: 2, setInstrumentTypeAttributes"), 1},
        // A default without a key goes nameless, and the risk API refuses it.
        {"a default without a key", "SetInstrumentTypeAttributes",
         set_request("NOKEY", "<L n=\"DEFAULTS\"><N>1</N></L>"),
         refusal("STATUS 0x823fc001: 2, setInstrumentTypeAttributes"), 1},
        {"a variable the catalog lacks", "SetInstrumentTypeAttributes",
         set_request("ODD", "<L n=\"VARIABLES\"><S>NOSUCHVAR</S></L>"), refusal("STATUS 0x823fc01c: ODD"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.calls[11] = 0;
        EXPECT_EQ(reply(c.method, {"ENV", c.arg.c_str()}), c.reply);
        EXPECT_EQ(g.calls[11], c.sets);
    }
    // The class whose variable failed stays defined with what came before.
    EXPECT_EQ(names(), names_reply(kSampleNames + std::vector<std::string>{"ODD"}));
    // No request at all: a reply of no bytes, nothing asked.
    g.calls[11] = 0;
    ObxReply r = call("SetInstrumentTypeAttributes", {"ENV", nullptr});
    EXPECT_EQ(r.rc, 0u);
    EXPECT_TRUE(r.has_reply);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(g.calls[11], 0);
}

TEST_F(InstRequests, WithoutClassesTheCountIsZeroAndNoClassIsFound) {
    open_session(RSKINIT_EMPTY);
    in_ = instance();
    ASSERT_NE(in_, nullptr);
    EXPECT_EQ(reply("GetInstrumentTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>0</N>", "  </L>"}));
    EXPECT_EQ(names(), names_reply({}));
    EXPECT_EQ(attributes("BOND"), doc({"  <N n=\"status\">1</N>",
                                       "  <S n=\"message\"><![CDATA[STATUS 0x823fc01a: BOND]]></S>",
                                       "  <L n=\"\" xsi:nil=\"true\" />"}));
}

// Every text a set passes is within the limit of a varstring, or nothing is
// asked and the method answers 1 (32768 bytes would wrap the 16-bit length).
TEST_F(InstRequests, TextsTooLongForAVarstringAreRefusedUnasked) {
    double_operations();
    const std::string huge(32768, 'T'), fits(32767, 'F');
    auto text = [](const char* key, const std::string& t) {
        return std::string("<S") + (*key ? std::string(" n=\"") + key + "\"" : "") + "><![CDATA[" + t + "]]></S>";
    };
    auto actions = [](const std::string& lists) { return "<L n=\"ACTIONS\">" + lists + "</L>"; };
    struct Case {
        const char* what;
        const char* method;
        std::string arg;
    } cases[] = {
        {"NAME", "SetInstrumentTypeAttributes", req(text("NAME", huge))},
        {"SUPER", "SetInstrumentTypeAttributes", set_request("LONG", text("SUPER", huge))},
        {"DESC", "SetInstrumentTypeAttributes", set_request("LONG", text("DESC", huge))},
        {"a variable", "SetInstrumentTypeAttributes",
         set_request("LONG", "<L n=\"VARIABLES\"><S>PRICE</S>" + text("", huge) + "</L>")},
        {"an input action", "SetInstrumentTypeAttributes",
         set_request("LONG", actions("<L n=\"INPUT\"><S>IN</S>" + text("", huge) + "</L>"))},
        {"the price action", "SetInstrumentTypeAttributes",
         set_request("LONG", actions("<L n=\"PRICE\">" + text("", huge) + "</L>"))},
        {"a character default", "SetInstrumentTypeAttributes",
         set_request("LONG", "<L n=\"DEFAULTS\"><N n=\"CAP\">1</N>" + text("CCY", huge) + "</L>")},
        {"the name of an attributes request", "GetInstrumentTypeAttributes", huge},
        {"the name of a delete", "DeleteInstrumentTypeAttributes", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObxReply r = call(c.method, {"ENV", c.arg.c_str()});
        EXPECT_EQ(r.rc, 1u);
        EXPECT_FALSE(r.has_reply);
    }
    EXPECT_EQ(asked(), 0);
    // Texts a set does not pass do not stop it: a valuation word, the price
    // list past its first entry, a list nested in the defaults.
    EXPECT_EQ(set(set_request("LONG", text("VALRECORD", huge) + text("DESC", fits) +
                                          actions("<L n=\"PRICE\"><S>P</S>" + text("", huge) + "</L>") +
                                          "<L n=\"DEFAULTS\"><L n=\"NESTED\">" + text("X", huge) + "</L></L>")),
              kDone);
    EXPECT_EQ(g.calls[11], 1);
    EXPECT_NE(attributes("LONG").find(fits), std::string::npos);
}

// Out of memory is never an empty success: a call that gives no return
// block is answered with the out-of-memory envelope, and an attributes call
// that failed writes no payload from the record it pointed at (it may be
// partial).
TEST_F(InstRequests, NoReturnBlockOrAFailedAttributesCallIsNoSuccess) {
    double_operations();
    const std::string define = set_request("NEWI", "<L n=\"DEFAULTS\"><S n=\"CCY\">USD</S></L>");
    g.null_answer = true;
    struct Case {
        const char* method;
        const char* arg;
        int slot;
    } cases[] = {
        {"GetInstrumentTypeCount", nullptr, 6},
        {"GetInstrumentTypeNames", nullptr, 7},
        {"GetInstrumentTypeAttributes", "BOND", 8},
        {"DeleteInstrumentTypeAttributes", "EQUITY", 9},
        {"SetInstrumentTypeAttributes", define.c_str(), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<const char*> args = {"ENV"};
        if (c.slot != 6) args.push_back(c.arg);
        EXPECT_EQ(reply(c.method, args), nomem_reply());
        EXPECT_EQ(g.calls[c.slot], 1);
    }
    g.null_answer = false;
    g.attributes_status = RISKAPI_NOMEM;
    EXPECT_EQ(attributes("BOND"),
              doc({"  <N n=\"status\">-2143305726</N>", "  <S n=\"message\" xsi:nil=\"true\" />",
                   "  <L n=\"\" xsi:nil=\"true\" />"}));
}

// A record with parts missing is written as far as it goes: a null array
// writes none of its entries, a null entry of a text list is skipped, a
// default without its name is keyless, without its value the missing value
// or the nil form; a default's name is the bytes of its length.
TEST_F(InstRequests, ARecordWithPartsMissingIsWrittenAsFarAsItGoes) {
    double_operations();
    static varstring cut = {13, 8, (char*)"DAYCOUNTJUNK"};
    static varstring no_length = {1, 0, (char*)""};
    const std::string cash = text_line(4, "VALRECORD", "CASHFLOWS");
    const std::string zero = number_line(4, "ALIAS", "0");
    const std::vector<std::string> price_only = list_lines(4, "ACTIONS", list_lines(6, "PRICE", texts(8, {"BONDPRICE"})));
    const std::vector<std::string> inputs_only =
        list_lines(4, "ACTIONS", list_lines(6, "INPUT", texts(8, {"BONDCASHFLOWS", "BONDACCRUED"})));
    auto defaults = [](const std::vector<std::string>& lines) { return list_lines(4, "DEFAULTS", lines); };
    const std::string coupon = number_line(6, "COUPON", "0.05"), eur = text_line(6, "CURRENCY", "EUR"),
                      daycount = text_line(6, "DAYCOUNT", "ACT/365");
    struct Case {
        const char* what;
        std::function<void(InstrumentTypeInfo*)> spoil;
        std::vector<std::string> rest;  // the payload after the environment keys
    } cases[] = {
        {"no input action array", [](InstrumentTypeInfo* r) { r->input_actions = nullptr; },
         std::vector<std::string>{cash} + price_only + kBondVariables + kBondDefaults + std::vector<std::string>{zero}},
        {"a null input action", [](InstrumentTypeInfo* r) { r->input_actions[0] = nullptr; },
         std::vector<std::string>{cash} +
             list_lines(4, "ACTIONS", list_lines(6, "INPUT", texts(8, {"BONDACCRUED"})) +
                                          list_lines(6, "PRICE", texts(8, {"BONDPRICE"}))) +
             kBondVariables + kBondDefaults + std::vector<std::string>{zero}},
        {"a price action of no length", [](InstrumentTypeInfo* r) { r->price_action = &no_length; },
         std::vector<std::string>{cash} + inputs_only + kBondVariables + kBondDefaults + std::vector<std::string>{zero}},
        {"no variable array", [](InstrumentTypeInfo* r) { r->variables = nullptr; },
         std::vector<std::string>{cash} + kBondActions + kBondDefaults + std::vector<std::string>{zero}},
        {"a null variable", [](InstrumentTypeInfo* r) { r->variables[1] = nullptr; },
         std::vector<std::string>{cash} + kBondActions + list_lines(4, "VARIABLES", texts(6, {"NOTIONAL", "COUPON"})) +
             kBondDefaults + std::vector<std::string>{zero}},
        {"a null numeric value", [](InstrumentTypeInfo* r) { r->numeric_default_values[0] = nullptr; },
         std::vector<std::string>{cash} + kBondActions + kBondVariables +
             defaults({"      <N n=\"COUPON\" xsi:nil=\"true\" />", eur, daycount}) + std::vector<std::string>{zero}},
        {"no numeric value array", [](InstrumentTypeInfo* r) { r->numeric_default_values = nullptr; },
         std::vector<std::string>{cash} + kBondActions + kBondVariables +
             defaults({"      <N n=\"COUPON\" xsi:nil=\"true\" />", eur, daycount}) + std::vector<std::string>{zero}},
        {"no numeric name array", [](InstrumentTypeInfo* r) { r->numeric_default_names = nullptr; },
         std::vector<std::string>{cash} + kBondActions + kBondVariables +
             defaults({number_line(6, "", "0.05"), eur, daycount}) + std::vector<std::string>{zero}},
        {"a null character value", [](InstrumentTypeInfo* r) { r->character_default_values[0] = nullptr; },
         std::vector<std::string>{cash} + kBondActions + kBondVariables +
             defaults({coupon, nil_line(6, "CURRENCY"), daycount}) + std::vector<std::string>{zero}},
        {"no character arrays",
         [](InstrumentTypeInfo* r) { r->character_default_names = r->character_default_values = nullptr; },
         std::vector<std::string>{cash} + kBondActions + kBondVariables +
             defaults({coupon, "      <S xsi:nil=\"true\" />", "      <S xsi:nil=\"true\" />"}) +
             std::vector<std::string>{zero}},
        {"a name shorter than its text", [](InstrumentTypeInfo* r) { r->character_default_names[1] = &cut; },
         std::vector<std::string>{cash} + kBondActions + kBondVariables + kBondDefaults + std::vector<std::string>{zero}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.spoil = c.spoil;
        EXPECT_EQ(attributes("BOND"),
                  attributes_reply(head("BOND", "", "Fixed-rate bonds", "1893456000", "Inherit") + kProduction + c.rest));
    }
}

using InstFailure = InstTest;

// Every allocation failure of a set with defaults, one at a time and from
// the N-th on: the risk API is asked only with the whole record, or not at
// all and the reply is the out-of-memory envelope (a request list, a
// secured reply, an array of the record or the copy of a character default
// that cannot be had) or none; once the engine has changed, its reply
// always comes, and the class holds all of the request.  The record's own
// allocations are the last before the set is asked: each of them failing
// alone answers the out-of-memory envelope, unasked.
TEST_F(InstFailure, EveryAllocationFailureOfASetEndsWholeOrUnasked) {
    double_operations();
    const std::string define = set_request(
        "NEWI", "<S n=\"SUPER\"><![CDATA[BOND]]></S><S n=\"VALRECORD\">QUADRATIC</S>"
                "<L n=\"VARIABLES\"><S>NOTIONAL</S></L>"
                "<L n=\"ACTIONS\"><L n=\"INPUT\"><S>NEWFLOWS</S></L><L n=\"PRICE\"><S>NEWPRICE</S></L></L>"
                "<L n=\"DEFAULTS\"><N n=\"SPREAD\">0.25</N><L n=\"NESTED\"/><S n=\"CCY\">USD</S></L>"
                "<N n=\"ALIAS\">-1</N>");
    const std::string handed =
        "name 'NEWI', super 'BOND', desc '', valuation 2, variables 'NOTIONAL', input 'NEWFLOWS', price "
        "'NEWPRICE', numeric 'SPREAD'=0.25, character 'CCY'='USD', alias 4294967295";
    const std::string whole = attributes_reply(
        head("NEWI", "BOND", "", "NOW", "New") + kProduction +
        std::vector<std::string>{text_line(4, "VALRECORD", "QUADRATIC")} +
        list_lines(4, "ACTIONS",
                   list_lines(6, "INPUT", texts(8, {"NEWFLOWS"})) + list_lines(6, "PRICE", texts(8, {"NEWPRICE"}))) +
        list_lines(4, "VARIABLES", texts(6, {"NOTIONAL"})) +
        list_lines(4, "DEFAULTS", {number_line(6, "SPREAD", "0.25"), text_line(6, "CCY", "USD")}) +
        std::vector<std::string>{number_line(4, "ALIAS", "4294967295")});
    // The record's allocations, counted back from the set: the copy of
    // "USD" and its varstring, the character and the numeric defaults'
    // arrays (values, names), the input actions' varstring and array.
    const int kRecordAllocations = 8;
    long at_set = -1;
    int unasked_nomem = 0, record_failures = 0, partial = 0;
    // The risk API leaves a class it ran out of memory for defined with the
    // parts attached so far, and says the set failed: only the whole class
    // is the change, and a class in part must come with a failure's reply.
    ChangeTally t = sweep_change(
        "SetInstrumentTypeAttributes", {"ENV", define.c_str()},
        [](const Caller& call) { return stamped(call("GetInstrumentTypeAttributes", {"ENV", "NEWI"}).text); },
        [&](const std::string& after) { return after == whole; }, "",
        [&](const Round& r) {
            if (r.n == 0) at_set = g.allocations_at_set;
            expect_set_handed(r, g.sets, handed, &unasked_nomem);
            if (r.after != whole && status_line(r.after) == "<N n=\"status\">0</N>") {
                ++partial;
                EXPECT_FALSE(g.sets.empty());
                if (!r.block_refused) {
                    EXPECT_EQ(r.reply.rc, 0u);
                    EXPECT_NE(status_line(r.reply.text), "<N n=\"status\">0</N>") << r.reply.text;
                }
            }
            if (r.only_that && r.n > at_set - kRecordAllocations && r.n <= at_set) {
                ++record_failures;
                EXPECT_TRUE(g.sets.empty()) << "allocation " << r.n << " of the record failed";
                EXPECT_EQ(r.reply.rc, 0u);
                EXPECT_TRUE(is_nomem_reply(r)) << r.reply.text;
            }
            g.sets.clear();
        });
    EXPECT_GT(at_set, 0);
    EXPECT_EQ(record_failures, kRecordAllocations);
    EXPECT_GT(t.unchanged, 0);
    EXPECT_GT(t.refused_block, 0);
    EXPECT_GT(t.told, 1) << "the failures after the change were met";
    EXPECT_GT(unasked_nomem, kRecordAllocations) << "the request list and the secured reply too";
    EXPECT_GT(partial, 0) << "the engine ran out of memory mid-definition";
}

}  // namespace
}  // namespace cptytest
