// The PortfolioDataSources requests end to end: the client's call through
// the class binding, the translation for the kind the type text names,
// korbasis on vector 382 and the stand-in engine, and the reply bytes back;
// what a set hands the risk API; out of memory and texts too long, forced.
//
// The sample environment: counterparty data sources CPTYDATA and
// RATINGDATA (base environment, default variables, held by the source set
// DAILY), mitigation data source MITDATA, instrument data sources
// POSITIONS, TRADES and LIMITS.
#include <algorithm>

#include "cptyfixture.h"

namespace cptytest {
namespace {

// The risk API's data-source operations (slots 26 to 39), doubled: each
// call counted, the record a set is handed described, the answer changed
// when the test says so.
struct PdsDoubles {
    void* original[40] = {};
    int calls[40] = {};
    std::vector<std::string> sets;  // what each set was handed
    bool null_answer = false;       // answer no return block, the original not called
    bool refuse = false;            // count and names asked without their out-argument
    u32 attributes_status = 0;      // nonzero: the attributes call's status is made this
    bool holes = false;             // the record an attributes call gives loses fields
} g;

std::string text_of(const varstring* v) {
    if (!v) return "-";
    if (!v->text) return "(no text)";
    return "'" + std::string(v->text, (size_t)(v->length > 0 ? v->length : 0)) + "'";
}

// The fields a set fills, as texts; the fields it never fills must stay zero.
std::string describe(const DataSourceInfo* r) {
    std::string s = "kind " + std::to_string(r->kind) + ", name " + text_of(r->name) + ", desc " +
                    text_of(r->description) + ", class " + text_of(r->class_name) + ", location " +
                    text_of(r->location) + ", variables " + std::to_string(r->variable_count) + ":";
    for (i32 i = 0; i < r->variable_count; ++i) {
        s += " " + (r->variable_names ? text_of(r->variable_names[i]) : "(no array)") + ">" +
             (r->mapped_names ? text_of(r->mapped_names[i]) : "(no array)");
    }
    if (r->modified != 0 || r->inheritance != 0 || r->env_name || r->env_path || r->env_description ||
        r->env_library || r->table_library || r->table_member || r->table2_library || r->table2_member ||
        r->last)
        s += ", and fields it does not fill";
    return s;
}

template <class F>
F original(int slot) {
    return (F)g.original[slot];
}
template <int slot>
void* counted_count(void* h, i32* n) {
    ++g.calls[slot];
    if (g.null_answer) return nullptr;
    return original<void* (*)(void*, i32*)>(slot)(h, g.refuse ? nullptr : n);
}
template <int slot>
void* counted_names(void* h, i32 s, i32 e, void* names, i32* n) {
    ++g.calls[slot];
    if (g.null_answer) return nullptr;
    return original<void* (*)(void*, i32, i32, void*, i32*)>(slot)(h, s, e, g.refuse ? nullptr : names, n);
}
template <int slot>
void* counted_attributes(void* h, void* name, void* out) {
    ++g.calls[slot];
    if (g.null_answer) return nullptr;
    auto* ret = (RiskApiReturn*)original<void* (*)(void*, void*, void*)>(slot)(h, name, out);
    if (ret && g.attributes_status) ret->status = g.attributes_status;
    if (ret && ret->status == 0 && g.holes) {
        // A kind without a word, no description, a location without text,
        // no table member, a variable entry missing, no mapped names.
        static varstring no_text = {0, 0, nullptr};
        auto* info = *(DataSourceInfo**)out;
        info->kind = 7;
        info->description = nullptr;
        info->location = &no_text;
        info->table_member = nullptr;
        info->variable_names[1] = nullptr;
        info->mapped_names = nullptr;
    }
    return ret;
}
template <int slot>
void counted_init(void* record) {
    ++g.calls[slot];
    original<void (*)(void*)>(slot)(record);
}
template <int slot>
void* counted_delete(void* h, void* name) {
    ++g.calls[slot];
    return g.null_answer ? nullptr : original<void* (*)(void*, void*)>(slot)(h, name);
}
template <int slot>
void* recorded_set(void* h, void* record) {
    ++g.calls[slot];
    g.sets.push_back(describe((const DataSourceInfo*)record));
    return g.null_answer ? nullptr : original<void* (*)(void*, void*)>(slot)(h, record);
}

// The operations that answer a work record, by kind: count, names,
// attributes, set, delete (0: the kind has none).
struct KindSlots {
    int count, names, attributes, set, remove;
};
const KindSlots kCounterpartySlots = {26, 27, 28, 31, 30};
const KindSlots kMitigationSlots = {32, 33, 34, 37, 36};
const KindSlots kInstrumentSlots = {38, 39, 0, 0, 0};

class DataSourcesTest : public PdsTest {
protected:
    void SetUp() override {
        g = PdsDoubles();
        PdsTest::SetUp();
    }
    void TearDown() override {
        api_.reset();
        PdsTest::TearDown();
        g = PdsDoubles();
    }
    // The data-source operations of vector 382 doubled (slots 26 to 39).
    void double_operations() {
        api_ = std::make_unique<TableSwap>(h(), 382, 43);
        const struct {
            int slot;
            void* fn;
        } doubles[] = {
            {26, (void*)&counted_count<26>},      {27, (void*)&counted_names<27>},
            {28, (void*)&counted_attributes<28>}, {29, (void*)&counted_init<29>},
            {30, (void*)&counted_delete<30>},     {31, (void*)&recorded_set<31>},
            {32, (void*)&counted_count<32>},      {33, (void*)&counted_names<33>},
            {34, (void*)&counted_attributes<34>}, {35, (void*)&counted_init<35>},
            {36, (void*)&counted_delete<36>},     {37, (void*)&recorded_set<37>},
            {38, (void*)&counted_count<38>},      {39, (void*)&counted_names<39>},
        };
        for (const auto& d : doubles) {
            g.original[d.slot] = api_->original(d.slot);
            api_->set(d.slot, d.fn);
        }
    }
    // Calls of the operations that answer a work record (the record
    // initialisers 29 and 35 are not among them).
    static int asked() {
        int n = 0;
        for (int slot = 26; slot <= 39; ++slot)
            if (slot != 29 && slot != 35) n += g.calls[slot];
        return n;
    }
    static void forget_calls() { std::fill(std::begin(g.calls), std::end(g.calls), 0); }

    std::string count(const char* type) { return reply(methods_.count, {"ENV", type}); }
    std::string names(const char* type, const char* xml = nullptr) {
        return reply(methods_.names, {"ENV", type, xml});
    }
    std::string attributes(const char* type, const char* name) {
        return reply(methods_.attributes, {"ENV", type, name});
    }
    std::string set(const char* type, const std::string& xml) {
        return reply(methods_.set, {"ENV", type, xml.c_str()});
    }
    std::string remove(const char* type, const char* name) { return reply(methods_.remove, {"ENV", type, name}); }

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

using PdsRequests = DataSourcesTest;

const std::string kDone = doc({"  <N n=\"status\">0</N>"});
const std::string kEmptyEnvelope = doc({});
const std::string kEmptyPayload = doc({"  <L n=\"\" xsi:nil=\"true\" />"});

std::string refusal(const std::string& message) {
    return doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[" + message + "]]></S>"});
}
std::string refusal_with_payload(const std::string& message) {
    return doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[" + message + "]]></S>",
                "  <L n=\"\" xsi:nil=\"true\" />"});
}
std::string count_reply(int n) {
    return doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>" + std::to_string(n) + "</N>", "  </L>"});
}

// A text entry of an attributes reply at the given depth: key (none: a
// keyless one) and text (none: the nil form).
std::string S(int indent, const char* key, const char* text) {
    std::string line(indent, ' ');
    line += "<S";
    if (key) line += std::string(" n=\"") + key + "\"";
    return line + (text ? std::string("><![CDATA[") + text + "]]></S>" : " xsi:nil=\"true\" />");
}

const std::vector<std::string> kProduction = {
    S(4, "ENVNAME", "PRODUCTION"), S(4, "ENVPATH", "/risk/environments/production"),
    S(4, "ENVDESC", "Production risk environment"), S(4, "ENVLIB", "RSKPROD")};
const std::vector<std::string> kBase = {S(4, "ENVNAME", "BASE"), S(4, "ENVPATH", "/risk/environments/base"),
                                        S(4, "ENVDESC", "Base risk environment"), S(4, "ENVLIB", "RSKLIB")};

// The head of a data source's attributes: "OBJTYPE" to "INHTYPE".
std::vector<std::string> head(const char* objtype, const char* name, const char* desc, const char* modified,
                              const char* inheritance) {
    return {S(4, "OBJTYPE", objtype), S(4, "NAME", name), "    <L n=\"PROPERTIES\">", S(6, "DESC", desc),
            std::string("      <N n=\"MODIFIED\">") + modified + "</N>", "    </L>",
            S(4, "INHTYPE", inheritance)};
}
// "VARIABLES": one keyless list per variable, "VARNAME" then "NAME".
std::vector<std::string> variables(const std::vector<std::pair<const char*, const char*>>& vars) {
    std::vector<std::string> lines = {"    <L n=\"VARIABLES\">"};
    for (auto& [varname, name] : vars) {
        lines.push_back("      <L n=\"\">");
        lines.push_back(S(8, "VARNAME", varname));
        lines.push_back(S(8, "NAME", name));
        lines.push_back("      </L>");
    }
    lines.push_back("    </L>");
    return lines;
}
// An attributes reply of status 0 holding the given parts, in order.
std::string attributes_reply(const std::vector<std::vector<std::string>>& parts) {
    std::vector<std::string> lines = {"  <N n=\"status\">0</N>", "  <L n=\"\">"};
    for (auto& p : parts) lines.insert(lines.end(), p.begin(), p.end());
    lines.push_back("  </L>");
    return doc(lines);
}

const std::string kCptyData = attributes_reply(
    {head("CDATA", "CPTYDATA", "Counterparty master data", "1893456000", "New"), kProduction,
     {S(4, "CLASSNAME", "BANK"), S(4, "LOCATION", "CPTYLIB.COUNTERPARTIES CPTYLIB.RATINGS"),
      S(4, "MEMNAME", "COUNTERPARTIES"), S(4, "DATASET", "CPTYLIB")},
     variables({{"CPTYTYPE", "CPTYTYPE"}, {"RATING", "RATING_CODE"}, {"CPTYID", "CUSTOMER_ID"}})});
// No description (nil), class name or library (absent); the base
// environment, whose data sources inherit.
const std::string kRatingData = attributes_reply(
    {head("CDATA", "RATINGDATA", nullptr, "1893456000", "Inherit"), kBase,
     {S(4, "LOCATION", "RATINGS"), S(4, "MEMNAME", "RATINGS")},
     variables({{"CPTYTYPE", "CPTYTYPE"}, {"CPTYID", "CPTYID"}})});
const std::string kMitData = attributes_reply(
    {head("MDATA", "MITDATA", "Collateral holdings", "1893456000", "New"), kProduction,
     {S(4, "CLASSNAME", "COLLATERAL"), S(4, "LOCATION", "MITLIB.COLLATERAL"), S(4, "MEMNAME", "COLLATERAL"),
      S(4, "DATASET", "MITLIB")},
     variables({{"MITID", "COLLATERAL_ID"}, {"VALUE", "MARKET_VALUE"}, {"MITTYPE", "MITTYPE"}})});

TEST_F(PdsRequests, CountAndNamesOfEachKind) {
    struct Case {
        const char* type;
        int count;
        std::vector<std::string> names;
    } cases[] = {
        {"COUNTERPARTY", 2, {"RATINGDATA", "CPTYDATA"}},
        {"MITIGATION", 1, {"MITDATA"}},
        {"INSTRUMENT", 3, {"POSITIONS", "TRADES", "LIMITS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(count(c.type), count_reply(c.count));
        EXPECT_EQ(names(c.type), names_reply(c.names));
    }
    // START and END over the instrument data sources, in the catalog's order.
    struct Range {
        std::string request;
        std::vector<std::string> names;
    } ranges[] = {
        {req("<N n=\"START\">0</N><N n=\"END\">2</N>"), {"POSITIONS", "TRADES"}},
        {req("<N n=\"START\">1</N>"), {"TRADES", "LIMITS"}},
        {req("<N n=\"START\">2</N><N n=\"END\">5.9</N>"), {"LIMITS"}},
        {req("<S n=\"START\">2</S><N n=\"END\">1</N>"), {"POSITIONS"}},
    };
    for (const Range& r : ranges) EXPECT_EQ(names("INSTRUMENT", r.request.c_str()), names_reply(r.names)) << r.request;
}

// The defaults method takes type before env_identifier and answers the 8
// bytes "DefaultS", whatever either says.
TEST_F(PdsRequests, DefaultsTakeTheTypeFirst) {
    const ObxClassInfo* info = obx_class("korsrc");
    ASSERT_NE(info, nullptr);
    auto defaults = std::find_if(info->methods.begin(), info->methods.end(),
                                 [](const ObxMethodInfo& m) { return m.name == "GetPortfolioDataSourceDefaults"; });
    ASSERT_NE(defaults, info->methods.end());
    EXPECT_EQ(defaults->args, (std::vector<std::string>{"type", "env_identifier"}));
    for (const char* type : {"COUNTERPARTY", "MITIGATION", "", static_cast<const char*>(nullptr)}) {
        ObxReply d = call(methods_.defaults, {type, "ENV"});
        EXPECT_EQ(d.rc, 0u);
        ASSERT_TRUE(d.has_reply);
        EXPECT_EQ(d.text, std::string("DefaultS", 8));
    }
}

// The type text names the kind by its leading characters, case mattering;
// anything else is instrument data.
TEST_F(PdsRequests, TheTypeTextChoosesTheKind) {
    double_operations();
    struct Case {
        const char* type;
        int slot;  // the count operation asked
        int count;
    } cases[] = {
        {"COUNTERPARTY", 26, 2},
        {"COUNTERPARTYDATA", 26, 2},
        {"COUNTERPARTY MITIGATION", 26, 2},
        {"MITIGATION", 32, 1},
        {"MITIGATIONDATA", 32, 1},
        {"MITIGATIONCOUNTERPARTY", 32, 1},
        {"counterparty", 38, 3},
        {"Mitigation", 38, 3},
        {"COUNTERPART", 38, 3},
        {"MITIGATIO", 38, 3},
        {"C", 38, 3},
        {"M", 38, 3},
        {" COUNTERPARTY", 38, 3},
        {"INSTRUMENT", 38, 3},
        {"", 38, 3},
        {nullptr, 38, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(null)");
        forget_calls();
        EXPECT_EQ(count(c.type), count_reply(c.count));
        EXPECT_EQ(g.calls[c.slot], 1);
        EXPECT_EQ(asked(), 1);
    }
}

TEST_F(PdsRequests, AttributesOfTheSampleDataSources) {
    double_operations();
    struct Case {
        const char* type;
        const char* name;
        std::string reply;
        int slot;  // the attributes operation asked, or 0
    } cases[] = {
        {"COUNTERPARTY", "CPTYDATA", kCptyData, 28},
        {"COUNTERPARTY", "cptydata", kCptyData, 28},  // names are case-blind
        {"COUNTERPARTY", "RATINGDATA", kRatingData, 28},
        {"MITIGATION", "MITDATA", kMitData, 34},
        {"COUNTERPARTY", "NOSUCH", refusal_with_payload("STATUS 0x823fc008: NOSUCH"), 28},
        // A counterparty data source is no mitigation data source.
        {"MITIGATION", "CPTYDATA", refusal_with_payload("STATUS 0x823fc012: CPTYDATA"), 34},
        // No name: nothing is asked, the envelope holds the empty payload only.
        {"COUNTERPARTY", "", kEmptyPayload, 0},
        {"COUNTERPARTY", nullptr, kEmptyPayload, 0},
        {"MITIGATION", nullptr, kEmptyPayload, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.name ? c.name : "(null)"));
        forget_calls();
        EXPECT_EQ(attributes(c.type, c.name), c.reply);
        EXPECT_EQ(asked(), c.slot ? 1 : 0);
        if (c.slot) {
            EXPECT_EQ(g.calls[c.slot], 1);
        }
    }
}

// A record with fields missing reads as far as it goes: a text field that
// is null or without text in the nil form, a kind without a word without
// "OBJTYPE", a variable entry or array that is missing as a nil name.
TEST_F(PdsRequests, AttributesOfARecordWithHoles) {
    double_operations();
    g.holes = true;
    EXPECT_EQ(attributes("COUNTERPARTY", "CPTYDATA"),
              attributes_reply({{S(4, "NAME", "CPTYDATA"), "    <L n=\"PROPERTIES\">", S(6, "DESC", nullptr),
                                 "      <N n=\"MODIFIED\">1893456000</N>", "    </L>", S(4, "INHTYPE", "New")},
                                kProduction,
                                {S(4, "CLASSNAME", "BANK"), S(4, "LOCATION", nullptr), S(4, "MEMNAME", nullptr),
                                 S(4, "DATASET", "CPTYLIB")},
                                variables({{"CPTYTYPE", nullptr}, {nullptr, nullptr}, {"CPTYID", nullptr}})}));
}

// Instrument data sources have no attributes, set or delete in the risk
// API: each answers 0 with an envelope without "status" and asks nothing.
TEST_F(PdsRequests, InstrumentDataAttributesSetAndDeleteAskNothing) {
    double_operations();
    const std::string everything = set_request(
        "POSITIONS", "<S n=\"LOCATION\"><![CDATA[LIB.POS]]></S>"
                     "<L n=\"VARIABLES\"><L><S n=\"NAME\">RATING</S></L></L>");
    for (const char* type : {"INSTRUMENT", "counterparty", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(type ? type : "(null)");
        forget_calls();
        EXPECT_EQ(attributes(type, "POSITIONS"), kEmptyPayload);
        EXPECT_EQ(set(type, everything), kEmptyEnvelope);
        EXPECT_EQ(remove(type, "POSITIONS"), kEmptyEnvelope);
        EXPECT_EQ(remove(type, nullptr), kEmptyEnvelope);
        EXPECT_EQ(asked(), 0);
    }
    EXPECT_EQ(names("INSTRUMENT"), names_reply({"POSITIONS", "TRADES", "LIMITS"}));
    // No request text at all, for any kind: a reply of no bytes, nothing asked.
    forget_calls();
    for (const char* type : {"INSTRUMENT", "COUNTERPARTY", "MITIGATION"}) {
        ObxReply r = call(methods_.set, {"ENV", type, nullptr});
        EXPECT_EQ(r.rc, 0u);
        EXPECT_TRUE(r.has_reply);
        EXPECT_EQ(r.text, "") << type;
    }
    EXPECT_EQ(asked(), 0);
}

// What a set hands slots 31 and 37: the record zeroed by the kind's
// initialiser, its kind, the request's texts in place, "MEMNAME" as the
// location when "LOCATION" is absent, and per "VARIABLES" item "NAME" as
// the variable and "VARNAME" as its mapped name.
TEST_F(PdsRequests, ASetHandsTheRiskApiWhatTheRequestSays) {
    double_operations();
    auto text = [](const char* key, const char* t) {
        return std::string("<S n=\"") + key + "\"><![CDATA[" + t + "]]></S>";
    };
    auto item = [](const std::string& body) { return "<L>" + body + "</L>"; };
    auto vars = [](const std::string& items) { return "<L n=\"VARIABLES\">" + items + "</L>"; };
    struct Case {
        const char* what;
        const char* type;
        std::string request;
        int slot, init;
        std::string handed;
        std::string reply;
    } cases[] = {
        {"MEMNAME as the location", "COUNTERPARTY",
         set_request("NEWDS", text("MEMNAME", "NEWLIB.TABLE") + text("DATASET", "OTHER") +
                                  vars(item(text("NAME", "RATING") + text("VARNAME", "RATING_CODE")))),
         31, 29, "kind 1, name 'NEWDS', desc -, class -, location 'NEWLIB.TABLE', variables 1: 'RATING'>'RATING_CODE'",
         kDone},
        {"LOCATION before MEMNAME", "COUNTERPARTY",
         set_request("NEWDS", text("MEMNAME", "C.D") + text("LOCATION", "A.B")), 31, 29,
         "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 0:", kDone},
        {"description and class name", "COUNTERPARTYDATA",
         set_request("NEWDS", text("DESC", "New data") + text("CLASSNAME", "BANK") + text("LOCATION", "A.B")), 31,
         29, "kind 1, name 'NEWDS', desc 'New data', class 'BANK', location 'A.B', variables 0:", kDone},
        {"an item with NAME only", "COUNTERPARTY",
         set_request("NEWDS", text("LOCATION", "A.B") + vars(item(text("NAME", "RATING")))), 31, 29,
         "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 1: 'RATING'>-", kDone},
        {"two items", "COUNTERPARTY",
         set_request("NEWDS", text("LOCATION", "A.B") +
                                  vars(item(text("VARNAME", "R") + text("NAME", "RATING")) +
                                       item(text("NAME", "CPTYID") + text("VARNAME", "ID")))),
         31, 29, "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 2: 'RATING'>'R' 'CPTYID'>'ID'",
         kDone},
        // An item that is no list, or has no "NAME" text, passes no variable
        // name: the risk API refuses it.
        {"an item that is no list", "COUNTERPARTY",
         set_request("NEWDS", text("LOCATION", "A.B") + vars("<S>RATING</S>")), 31, 29,
         "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 1: ->-",
         refusal("STATUS 0x823fc017: NEWDS")},
        {"an item without NAME", "COUNTERPARTY",
         set_request("NEWDS", text("LOCATION", "A.B") + vars(item(text("VARNAME", "R") + "<N n=\"NAME\">1</N>"))),
         31, 29, "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 1: ->'R'",
         refusal("STATUS 0x823fc017: NEWDS")},
        {"an empty VARIABLES list", "COUNTERPARTY", set_request("NEWDS", text("LOCATION", "A.B") + vars("")), 31,
         29, "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 0:", kDone},
        {"VARIABLES a text", "COUNTERPARTY",
         set_request("NEWDS", text("LOCATION", "A.B") + text("VARIABLES", "RATING")), 31, 29,
         "kind 1, name 'NEWDS', desc -, class -, location 'A.B', variables 0:", kDone},
        // The name is always passed, without text when the request has none.
        {"no NAME", "COUNTERPARTY", req(text("LOCATION", "A.B")), 31, 29,
         "kind 1, name (no text), desc -, class -, location 'A.B', variables 0:",
         refusal("STATUS 0x823fc001: 2, setCptyDataAttributes")},
        {"no location", "COUNTERPARTY", set_request("NEWDS"), 31, 29,
         "kind 1, name 'NEWDS', desc -, class -, location -, variables 0:",
         refusal("STATUS 0x823fc001: 2, setCptyDataAttributes")},
        {"mitigation data", "MITIGATIONS",
         set_request("NEWMIT", text("LOCATION", "MITLIB.NEW") + text("CLASSNAME", "COLLATERAL") +
                                   vars(item(text("NAME", "VALUE") + text("VARNAME", "MV")))),
         37, 35, "kind 2, name 'NEWMIT', desc -, class 'COLLATERAL', location 'MITLIB.NEW', variables 1: 'VALUE'>'MV'",
         kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget_calls();
        g.sets.clear();
        EXPECT_EQ(set(c.type, c.request), c.reply);
        EXPECT_EQ(g.calls[c.init], 1);
        EXPECT_EQ(g.calls[c.slot], 1);
        EXPECT_EQ(asked(), 1);
        ASSERT_EQ(g.sets.size(), 1u);
        EXPECT_EQ(g.sets[0], c.handed);
    }
}

// A set's variable names and mapped names read back crosswise: "NAME" of
// the request is "VARNAME" of the reply and "VARNAME" "NAME"; a list read
// and sent back unchanged exchanges the two.
TEST_F(PdsRequests, ASetReadsBackWithTheTwoNamesExchanged) {
    EXPECT_EQ(set("COUNTERPARTY", set_request("NEWDS", "<S n=\"DESC\"><![CDATA[Daily ratings & limits]]></S>"
                                                       "<S n=\"CLASSNAME\"><![CDATA[CORP]]></S>"
                                                       "<S n=\"MEMNAME\"><![CDATA[NEWLIB.TABLE]]></S>"
                                                       "<L n=\"VARIABLES\">"
                                                       "<L><S n=\"NAME\">RATING</S><S n=\"VARNAME\">RATING_CODE</S></L>"
                                                       "<L><S n=\"NAME\">counterpartyId</S></L></L>")),
              kDone);
    // Stamped now, filed in the default environment; the variable given
    // without a mapped name is mapped under its own name as written; the
    // default variable CPTYTYPE is added.
    const std::string back = attributes_reply(
        {head("CDATA", "NEWDS", "Daily ratings & limits", "1915619200", "New"), kProduction,
         {S(4, "CLASSNAME", "CORP"), S(4, "LOCATION", "NEWLIB.TABLE"), S(4, "MEMNAME", "TABLE"),
          S(4, "DATASET", "NEWLIB")},
         variables({{"CPTYTYPE", "CPTYTYPE"}, {"RATING", "RATING_CODE"}, {"CPTYID", "counterpartyId"}})});
    EXPECT_EQ(attributes("COUNTERPARTY", "NEWDS"), back);
    EXPECT_EQ(names("COUNTERPARTY"), names_reply({"RATINGDATA", "NEWDS", "CPTYDATA"}));

    // The read-back items sent back as they are: "NAME" RATING_CODE is now
    // the variable, which the environment lacks (a warning only), and
    // RATING goes.
    EXPECT_EQ(set("COUNTERPARTY", set_request("NEWDS", "<S n=\"LOCATION\"><![CDATA[NEWLIB.TABLE]]></S>"
                                                       "<L n=\"VARIABLES\"><L><S n=\"VARNAME\">RATING</S>"
                                                       "<S n=\"NAME\">RATING_CODE</S></L></L>")),
              kDone);
    EXPECT_EQ(attributes("COUNTERPARTY", "NEWDS"),
              attributes_reply({head("CDATA", "NEWDS", nullptr, "1915619200", "New"), kProduction,
                                {S(4, "LOCATION", "NEWLIB.TABLE"), S(4, "MEMNAME", "TABLE"), S(4, "DATASET", "NEWLIB")},
                                variables({{"CPTYTYPE", "CPTYTYPE"}, {"CPTYID", "CPTYID"}})}));
    EXPECT_EQ(remove("COUNTERPARTY", "newds"), kDone);
    EXPECT_EQ(names("COUNTERPARTY"), names_reply({"RATINGDATA", "CPTYDATA"}));
}

TEST_F(PdsRequests, DeletesAndTheirRefusals) {
    struct Case {
        const char* what;
        const char* type;
        const char* name;
        std::string reply;
    } cases[] = {
        // The source set DAILY holds RATINGDATA.
        {"a data source in use", "COUNTERPARTY", "RATINGDATA", refusal("STATUS 0x823fc00a: RATINGDATA")},
        {"not there", "COUNTERPARTY", "NOSUCH", refusal("STATUS 0x823fc008: NOSUCH")},
        {"not a mitigation data source", "MITIGATION", "CPTYDATA", refusal("STATUS 0x823fc012: CPTYDATA")},
        // A null or empty name is asked for too: the risk API refuses it.
        {"a null name", "COUNTERPARTY", nullptr, refusal("STATUS 0x823fc001: 2, deleteCptyData")},
        {"an empty name", "COUNTERPARTY", "", refusal("STATUS 0x823fc001: 2, deleteCptyData")},
        {"a null mitigation name", "MITIGATION", nullptr, refusal("STATUS 0x823fc001: 2, deleteMitigationData")},
        {"counterparty data", "COUNTERPARTY", "cptydata", kDone},
        {"mitigation data", "MITIGATION", "MITDATA", kDone},
    };
    for (const Case& c : cases) EXPECT_EQ(remove(c.type, c.name), c.reply) << c.what;
    EXPECT_EQ(names("COUNTERPARTY"), names_reply({"RATINGDATA"}));
    EXPECT_EQ(attributes("COUNTERPARTY", "RATINGDATA"), kRatingData);
    EXPECT_EQ(count("MITIGATION"), count_reply(0));
}

// A count the risk API refuses has no payload list at all; refused names
// have an empty one.
TEST_F(PdsRequests, ARefusedCountHasNoPayload) {
    double_operations();
    g.refuse = true;
    struct Case {
        const char* type;
        const char* count_routine;
        const char* names_routine;
    } cases[] = {
        {"COUNTERPARTY", "getCptyDataCount", "getCptyDataNames"},
        {"MITIGATION", "getMitigationDataCount", "getMitigationDataNames"},
        {"INSTRUMENT", "getInstrumentDataSourceCount", "getInstrumentDataNames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(count(c.type), refusal(std::string("STATUS 0x823fc001: 2, ") + c.count_routine));
        EXPECT_EQ(names(c.type), refusal_with_payload(std::string("STATUS 0x823fc001: 2, ") + c.names_routine));
    }
}

// Every text a set passes is within the limit of a varstring, or nothing is
// asked and the method answers 1 (32768 bytes would wrap the 16-bit length).
TEST_F(PdsRequests, TextsTooLongForAVarstringAreRefusedUnasked) {
    double_operations();
    const std::string huge(32768, 'T'), fits(32767, 'F');
    auto text = [](const char* key, const std::string& t) {
        return std::string("<S n=\"") + key + "\"><![CDATA[" + t + "]]></S>";
    };
    const std::string at = text("LOCATION", "A.B");
    struct Case {
        const char* what;
        const char* method;
        std::string arg;
    } cases[] = {
        {"NAME", "SetPortfolioDataSourceAttributes", req(text("NAME", huge) + at)},
        {"DESC", "SetPortfolioDataSourceAttributes", set_request("LONG", at + text("DESC", huge))},
        {"LOCATION", "SetPortfolioDataSourceAttributes", set_request("LONG", text("LOCATION", huge))},
        {"MEMNAME as the location", "SetPortfolioDataSourceAttributes", set_request("LONG", text("MEMNAME", huge))},
        {"CLASSNAME", "SetPortfolioDataSourceAttributes", set_request("LONG", at + text("CLASSNAME", huge))},
        {"a variable", "SetPortfolioDataSourceAttributes",
         set_request("LONG", at + "<L n=\"VARIABLES\"><L>" + text("NAME", "RATING") + "</L><L>" + text("NAME", huge) +
                                 "</L></L>")},
        {"a mapped name", "SetPortfolioDataSourceAttributes",
         set_request("LONG", at + "<L n=\"VARIABLES\"><L>" + text("NAME", "RATING") + text("VARNAME", huge) +
                                 "</L></L>")},
        {"the name of an attributes request", "GetPortfolioDataSourceAttributes", huge},
        {"the name of a delete", "DeletePortfolioDataSourceAttributes", huge},
    };
    for (const char* type : {"COUNTERPARTY", "MITIGATION"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.what);
            ObxReply r = call(c.method, {"ENV", type, c.arg.c_str()});
            EXPECT_EQ(r.rc, 1u);
            EXPECT_FALSE(r.has_reply);
        }
    }
    EXPECT_EQ(asked(), 0);
    // Texts the set does not pass do not stop it: a MEMNAME besides a
    // LOCATION, a DATASET, a key of an item other than NAME and VARNAME.
    EXPECT_EQ(set("COUNTERPARTY", set_request("LONG", at + text("MEMNAME", huge) + text("DATASET", huge) +
                                                           "<L n=\"VARIABLES\"><L>" + text("NAME", "RATING") +
                                                           text("LABEL", huge) + "</L></L>")),
              kDone);
    // The longest texts that fit are passed.
    EXPECT_EQ(set("COUNTERPARTY", set_request("LONG", text("DESC", fits) + text("LOCATION", "A." + fits.substr(2)))),
              kDone);
    EXPECT_EQ(g.calls[31], 2);
    std::string back = attributes("COUNTERPARTY", "LONG");
    EXPECT_NE(back.find("<S n=\"DESC\"><![CDATA[" + fits + "]]></S>"), std::string::npos);
    EXPECT_NE(back.find("<S n=\"LOCATION\"><![CDATA[A." + fits.substr(2) + "]]></S>"), std::string::npos);
}

// Out of memory is never an empty success: a call that gives no return
// block is answered with the out-of-memory envelope, and an attributes call
// that failed writes no payload from the record it pointed at.
TEST_F(PdsRequests, NoReturnBlockOrAFailedAttributesCallIsNoSuccess) {
    double_operations();
    const std::string define = set_request("NEWDS", "<S n=\"LOCATION\">A.B</S>");
    struct Case {
        const char* type;
        const char* method;
        const char* arg;
        int slot;
    } cases[] = {
        {"COUNTERPARTY", "GetPortfolioDataSourceCount", nullptr, 26},
        {"COUNTERPARTY", "GetPortfolioDataSourceNames", nullptr, 27},
        {"COUNTERPARTY", "GetPortfolioDataSourceAttributes", "CPTYDATA", 28},
        {"COUNTERPARTY", "DeletePortfolioDataSourceAttributes", "CPTYDATA", 30},
        {"COUNTERPARTY", "SetPortfolioDataSourceAttributes", define.c_str(), 31},
        {"MITIGATION", "GetPortfolioDataSourceAttributes", "MITDATA", 34},
        {"MITIGATION", "SetPortfolioDataSourceAttributes", define.c_str(), 37},
        {"INSTRUMENT", "GetPortfolioDataSourceCount", nullptr, 38},
        {"INSTRUMENT", "GetPortfolioDataSourceNames", nullptr, 39},
    };
    g.null_answer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.method);
        forget_calls();
        std::vector<const char*> args = {"ENV", c.type};
        if (std::string(c.method) != "GetPortfolioDataSourceCount") args.push_back(c.arg);
        EXPECT_EQ(reply(c.method, args), nomem_reply());
        EXPECT_EQ(g.calls[c.slot], 1);
    }
    g.null_answer = false;
    g.attributes_status = RISKAPI_NOMEM;
    for (const char* type : {"COUNTERPARTY", "MITIGATION"})
        EXPECT_EQ(attributes(type, type[0] == 'C' ? "CPTYDATA" : "MITDATA"),
                  doc({"  <N n=\"status\">-2143305726</N>", "  <S n=\"message\" xsi:nil=\"true\" />",
                       "  <L n=\"\" xsi:nil=\"true\" />"}))
            << type;
    g.attributes_status = 0;
    EXPECT_EQ(names("COUNTERPARTY"), names_reply({"RATINGDATA", "CPTYDATA"})) << "nothing changed";
}

using PdsFailure = DataSourcesTest;

// Every allocation failure of a counterparty set with two variables, one at
// a time and from the N-th on: the risk API is asked only with the whole
// record, or not at all and the reply is the out-of-memory envelope (a
// request list, a variable array or entry, or a secured reply that cannot
// be had) or none; once the engine has changed, its reply always comes,
// and the data source holds all of the request.
TEST_F(PdsFailure, EveryAllocationFailureOfACounterpartySetEndsWholeOrUnasked) {
    double_operations();
    const std::string define =
        set_request("NEWDS", "<S n=\"DESC\"><![CDATA[New data]]></S><S n=\"CLASSNAME\"><![CDATA[BANK]]></S>"
                             "<S n=\"LOCATION\"><![CDATA[NEWLIB.TABLE]]></S><L n=\"VARIABLES\">"
                             "<L><S n=\"NAME\">RATING</S><S n=\"VARNAME\">RATING_CODE</S></L>"
                             "<L><S n=\"NAME\">CPTYID</S><S n=\"VARNAME\">ID</S></L></L>");
    const std::string handed =
        "kind 1, name 'NEWDS', desc 'New data', class 'BANK', location 'NEWLIB.TABLE', variables 2: "
        "'RATING'>'RATING_CODE' 'CPTYID'>'ID'";
    const std::string whole = attributes_reply(
        {head("CDATA", "NEWDS", "New data", "1915619200", "New"), kProduction,
         {S(4, "CLASSNAME", "BANK"), S(4, "LOCATION", "NEWLIB.TABLE"), S(4, "MEMNAME", "TABLE"),
          S(4, "DATASET", "NEWLIB")},
         variables({{"CPTYTYPE", "CPTYTYPE"}, {"RATING", "RATING_CODE"}, {"CPTYID", "ID"}})});
    int unasked_nomem = 0;
    ChangeTally t = sweep_change(
        "SetPortfolioDataSourceAttributes", {"ENV", "COUNTERPARTY", define.c_str()},
        [](const Caller& call) {
            return call("GetPortfolioDataSourceAttributes", {"ENV", "COUNTERPARTY", "NEWDS"}).text;
        },
        [](const std::string& after) { return status_line(after) == "<N n=\"status\">0</N>"; }, whole,
        [&](const Round& r) {
            expect_set_handed(r, g.sets, handed, &unasked_nomem);
            g.sets.clear();
        });
    EXPECT_GT(t.unchanged, 0);
    EXPECT_GT(t.refused_block, 0);
    EXPECT_GT(t.told, 1) << "the failures after the change were met";
    EXPECT_GE(unasked_nomem, 8) << "the request list, two arrays, four entries, the secured reply";
}

}  // namespace
}  // namespace cptytest
