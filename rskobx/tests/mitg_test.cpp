// The MitigationTypes requests end to end: the client's call through the
// class binding, the translation on the counterparty path, korbasis on
// vector 382 and the stand-in engine, and the reply bytes back; what a set
// hands the risk API; out of memory and texts too long, forced.
#include "cptyfixture.h"

namespace cptytest {
namespace {

// The risk API's mitigation operations, doubled: each call counted, the
// record a set is handed described, the answer of a set or an attributes
// call changed when the test says so.
struct MitDoubles {
    void* original[64] = {};
    int calls[64] = {};
    std::vector<std::string> sets;  // what each set was handed
    bool null_answer = false;       // answer no return block, the original not called
    u32 attributes_status = 0;      // nonzero: the attributes call's status is made this
} g;

std::string text_of(const varstring* v) {
    if (!v) return "-";
    if (!v->text) return "(no text)";
    return "'" + std::string(v->text, (size_t)(v->length > 0 ? v->length : 0)) + "'";
}

// The fields a set fills, as texts; the fields it never fills must stay zero.
std::string describe(const MitigationTypeInfo* r) {
    std::string s = "name " + text_of(r->name) + ", super " + text_of(r->super) + ", desc " +
                    text_of(r->description) + ", mitigate " + text_of(r->mitigate) + ", variables";
    for (i32 i = 0; i < r->variable_count; ++i) s += " " + (r->variables ? text_of(r->variables[i]) : "?");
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
    ++g.calls[19];
    return g.null_answer ? nullptr : original<void* (*)(void*, i32*)>(19)(h, n);
}
void* counted_names(void* h, i32 s, i32 e, void* names, i32* n) {
    ++g.calls[20];
    return g.null_answer ? nullptr : original<void* (*)(void*, i32, i32, void*, i32*)>(20)(h, s, e, names, n);
}
void* counted_attributes(void* h, void* name, void* out) {
    ++g.calls[21];
    if (g.null_answer) return nullptr;
    auto* ret = (RiskApiReturn*)original<void* (*)(void*, void*, void*)>(21)(h, name, out);
    if (ret && g.attributes_status) ret->status = g.attributes_status;
    return ret;
}
void* counted_delete(void* h, void* name) {
    ++g.calls[22];
    return g.null_answer ? nullptr : original<void* (*)(void*, void*)>(22)(h, name);
}
void* recorded_set(void* h, void* record) {
    ++g.calls[23];
    g.sets.push_back(describe((const MitigationTypeInfo*)record));
    return g.null_answer ? nullptr : original<void* (*)(void*, void*)>(23)(h, record);
}

class MitTest : public MitgTest {
protected:
    void SetUp() override {
        g = MitDoubles();
        MitgTest::SetUp();
    }
    void TearDown() override {
        api_.reset();
        MitgTest::TearDown();
        g = MitDoubles();
    }
    // The mitigation operations of vector 382 doubled (slots 19 to 23).
    void double_operations() {
        api_ = std::make_unique<TableSwap>(h(), 382, 43);
        void* fns[] = {(void*)&counted_count, (void*)&counted_names, (void*)&counted_attributes,
                       (void*)&counted_delete, (void*)&recorded_set};
        for (int slot = 19; slot <= 23; ++slot) {
            g.original[slot] = api_->original(slot);
            api_->set(slot, fns[slot - 19]);
        }
    }
    int asked() const { return g.calls[19] + g.calls[20] + g.calls[21] + g.calls[22] + g.calls[23]; }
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

using MitRequests = MitTest;

const std::string kDone = doc({"  <N n=\"status\">0</N>"});

std::string refusal(const std::string& message) {
    return doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[" + message + "]]></S>"});
}

const std::vector<std::string> kEnvironment = {
    "    <S n=\"ENVNAME\"><![CDATA[PRODUCTION]]></S>",
    "    <S n=\"ENVPATH\"><![CDATA[/risk/environments/production]]></S>",
    "    <S n=\"ENVDESC\"><![CDATA[Production risk environment]]></S>",
    "    <S n=\"ENVLIB\"><![CDATA[RSKPROD]]></S>",
};

// The attributes reply of a type: the head lines, the environment, the rest.
std::string attributes_reply(const std::vector<std::string>& head, const std::vector<std::string>& rest) {
    std::vector<std::string> lines = {"  <N n=\"status\">0</N>", "  <L n=\"\">"};
    lines.insert(lines.end(), head.begin(), head.end());
    lines.insert(lines.end(), kEnvironment.begin(), kEnvironment.end());
    lines.insert(lines.end(), rest.begin(), rest.end());
    lines.push_back("  </L>");
    return doc(lines);
}

TEST_F(MitRequests, CountNamesAndDefaultsOfTheSampleEnvironment) {
    EXPECT_EQ(reply("GetMitigationTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>2</N>", "  </L>"}));
    EXPECT_EQ(names(), names_reply({"COLLATERAL", "GUARANTEE"}));
    EXPECT_EQ(names(req("<N n=\"START\">1</N>").c_str()), names_reply({"GUARANTEE"}));
    ObxReply d = call("GetMitigationTypeDefaults", {"ENV"});
    EXPECT_EQ(d.rc, 0u);
    ASSERT_TRUE(d.has_reply);
    EXPECT_EQ(d.text, std::string("DefaultS", 8));
}

TEST_F(MitRequests, AttributesOfTheSampleTypes) {
    const std::string empty = doc({"  <L n=\"\" xsi:nil=\"true\" />"});
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        // A base type with its mitigate action; no "RPX_MODEL".
        {"COLLATERAL", attributes_reply({"    <S n=\"OBJTYPE\"><![CDATA[MITIGATION]]></S>",
                                         "    <S n=\"NAME\"><![CDATA[COLLATERAL]]></S>",
                                         "    <S n=\"SUPER\" xsi:nil=\"true\" />",
                                         "    <S n=\"DESC\"><![CDATA[Financial collateral]]></S>",
                                         "    <N n=\"MODIFIED\">1893456000</N>",
                                         "    <S n=\"INHTYPE\"><![CDATA[Inherit]]></S>"},
                                        {"    <L n=\"ACTIONS\">", "      <L n=\"MITIGATE\">",
                                         "        <S><![CDATA[COLLMITIGATE]]></S>", "      </L>", "    </L>",
                                         "    <L n=\"VARIABLES\">", "      <S><![CDATA[MITID]]></S>",
                                         "      <S><![CDATA[VALUE]]></S>", "      <S><![CDATA[MITTYPE]]></S>",
                                         "    </L>"})},
        // Under COLLATERAL, without an action: no "ACTIONS"; names are case-blind.
        {"guarantee", attributes_reply({"    <S n=\"OBJTYPE\"><![CDATA[MITIGATION]]></S>",
                                        "    <S n=\"NAME\"><![CDATA[GUARANTEE]]></S>",
                                        "    <S n=\"SUPER\"><![CDATA[COLLATERAL]]></S>",
                                        "    <S n=\"DESC\"><![CDATA[Guarantees]]></S>",
                                        "    <N n=\"MODIFIED\">1893456000</N>",
                                        "    <S n=\"INHTYPE\"><![CDATA[New]]></S>"},
                                       {"    <L n=\"VARIABLES\">", "      <S><![CDATA[MITID]]></S>",
                                        "      <S><![CDATA[MITTYPE]]></S>", "    </L>"})},
        // No name: nothing is asked, the envelope holds the empty payload only.
        {"", empty},
        {nullptr, empty},
        {"NOSUCH", doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc00d: NOSUCH]]></S>",
                        "  <L n=\"\" xsi:nil=\"true\" />"})},
    };
    for (const Case& c : cases) EXPECT_EQ(attributes(c.name), c.reply) << (c.name ? c.name : "(null)");
}

// What a set hands slot 23: the texts of the request in place, the mitigate
// action from the first entry of "MITIGATE" (a first entry that is no text
// the empty text, an empty list none), "RPX_MODEL" not read at all.
TEST_F(MitRequests, ASetHandsTheRiskApiWhatTheRequestSays) {
    double_operations();
    const std::string huge(32768, 'M');
    auto mitigate = [](const std::string& list) { return "<L n=\"ACTIONS\">" + list + "</L>"; };
    struct Case {
        const char* what;
        const char* name;
        std::string request;
        std::string handed;
        bool acted;  // the type read back has "ACTIONS"
    } cases[] = {
        {"every key", "M1", set_request("M1", "<S n=\"SUPER\"><![CDATA[COLLATERAL]]></S><S n=\"DESC\"><![CDATA[Netting]]></S>" +
                                            mitigate("<L n=\"MITIGATE\"><S><![CDATA[NETACT]]></S><S>LATER</S></L>") +
                                            "<L n=\"VARIABLES\"><S><![CDATA[VALUE]]></S></L>"),
         "name 'M1', super 'COLLATERAL', desc 'Netting', mitigate 'NETACT', variables 'VALUE'", true},
        {"a number first", "M2", set_request("M2", mitigate("<L n=\"MITIGATE\"><N>1</N><S>LATER</S></L>")),
         "name 'M2', super -, desc -, mitigate '', variables", false},
        {"a list first", "M3", set_request("M3", mitigate("<L n=\"MITIGATE\"><L/><S>LATER</S></L>")),
         "name 'M3', super -, desc -, mitigate '', variables", false},
        {"an empty list", "M4", set_request("M4", mitigate("<L n=\"MITIGATE\"/>")),
         "name 'M4', super -, desc -, mitigate -, variables", false},
        {"MITIGATE a text, not a list", "M5", set_request("M5", mitigate("<S n=\"MITIGATE\">ACT</S>")),
         "name 'M5', super -, desc -, mitigate -, variables", false},
        {"SCORE is no mitigate action", "M6", set_request("M6", mitigate("<L n=\"SCORE\"><S>ACT</S></L>")),
         "name 'M6', super -, desc -, mitigate -, variables", false},
        // Not read: even a model too long to pass does not stop the set.
        {"RPX_MODEL", "M7", set_request("M7", "<S n=\"RPX_MODEL\"><![CDATA[" + huge + "]]></S>"),
         "name 'M7', super -, desc -, mitigate -, variables", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.sets.clear();
        EXPECT_EQ(set(c.request), kDone);
        ASSERT_EQ(g.sets.size(), 1u);
        EXPECT_EQ(g.sets[0], c.handed);
        std::string back = attributes(c.name);
        EXPECT_NE(back.find(std::string("<S n=\"NAME\"><![CDATA[") + c.name + "]]></S>"), std::string::npos) << back;
        EXPECT_EQ(back.find("ACTIONS") != std::string::npos, c.acted) << back;
        EXPECT_EQ(back.find("RPX_MODEL"), std::string::npos) << back;
    }
}

TEST_F(MitRequests, SetANewTypeThenReadAndDeleteIt) {
    EXPECT_EQ(set(set_request("NETTING", "<S n=\"SUPER\"><![CDATA[COLLATERAL]]></S>"
                                         "<S n=\"DESC\"><![CDATA[Netting & set-off]]></S>"
                                         "<N n=\"MODIFIED\">5</N><S n=\"RPX_MODEL\"><![CDATA[NETPD]]></S>"
                                         "<L n=\"ACTIONS\"><L n=\"MITIGATE\"><S><![CDATA[NETACT]]></S></L></L>"
                                         "<L n=\"VARIABLES\"><S><![CDATA[VALUE]]></S><S><![CDATA[HAIRCUT]]></S>"
                                         "<S><![CDATA[VALUE]]></S></L>")),
              kDone);
    // Stamped now (MODIFIED is not read), filed in the default environment;
    // under a super type, no default variables are added.
    EXPECT_EQ(attributes("NETTING"),
              attributes_reply({"    <S n=\"OBJTYPE\"><![CDATA[MITIGATION]]></S>",
                                "    <S n=\"NAME\"><![CDATA[NETTING]]></S>",
                                "    <S n=\"SUPER\"><![CDATA[COLLATERAL]]></S>",
                                "    <S n=\"DESC\"><![CDATA[Netting & set-off]]></S>",
                                "    <N n=\"MODIFIED\">1915619200</N>",
                                "    <S n=\"INHTYPE\"><![CDATA[New]]></S>"},
                               {"    <L n=\"ACTIONS\">", "      <L n=\"MITIGATE\">",
                                "        <S><![CDATA[NETACT]]></S>", "      </L>", "    </L>",
                                "    <L n=\"VARIABLES\">", "      <S><![CDATA[HAIRCUT]]></S>",
                                "      <S><![CDATA[VALUE]]></S>", "    </L>"}));
    EXPECT_EQ(names(), names_reply({"COLLATERAL", "GUARANTEE", "NETTING"}));
    EXPECT_EQ(reply("DeleteMitigationTypeAttributes", {"ENV", "netting"}), kDone);
    EXPECT_EQ(names(), names_reply({"COLLATERAL", "GUARANTEE"}));
}

TEST_F(MitRequests, RefusedSetsAndDeletes) {
    double_operations();
    struct Case {
        const char* what;
        const char* method;
        const char* arg;
        std::string reply;
        int sets;  // calls of slot 23
    } cases[] = {
        // COLLATERAL is a base type and may not be deleted.
        {"delete COLLATERAL", "DeleteMitigationTypeAttributes", "COLLATERAL",
         refusal("STATUS 0x823fc00e: COLLATERAL"), 0},
        {"delete a type that is not there", "DeleteMitigationTypeAttributes", "NOSUCH",
         refusal("STATUS 0x823fc00d: NOSUCH"), 0},
        {"delete without a name", "DeleteMitigationTypeAttributes", nullptr,
         refusal("STATUS 0x823fc001: 2, deleteMitigationType"), 0},
        {"set without a name", "SetMitigationTypeAttributes", "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                                               "<S n=\"DESC\">no name</S></L>",
         refusal("STATUS 0x823fc001: 2, setMitigationTypeAttributes"), 1},
        {"set with a variable the environment lacks", "SetMitigationTypeAttributes",
         "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><S n=\"NAME\">ODD</S>"
         "<L n=\"VARIABLES\"><S>NOSUCHVAR</S></L></L>",
         refusal("STATUS 0x823fc011: NOSUCHVAR"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.calls[23] = 0;
        EXPECT_EQ(reply(c.method, {"ENV", c.arg}), c.reply);
        EXPECT_EQ(g.calls[23], c.sets);
    }
    EXPECT_EQ(names(), names_reply({"COLLATERAL", "GUARANTEE"}));
    // No request at all: a reply of no bytes, nothing asked.
    ObxReply r = call("SetMitigationTypeAttributes", {"ENV", nullptr});
    EXPECT_EQ(r.rc, 0u);
    EXPECT_TRUE(r.has_reply);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(g.calls[23], 1);
}

TEST_F(MitRequests, WithoutContainersTheCountIsZeroAndNoTypeIsFound) {
    open_session(RSKINIT_EMPTY);
    in_ = instance();
    ASSERT_NE(in_, nullptr);
    EXPECT_EQ(reply("GetMitigationTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>0</N>", "  </L>"}));
    EXPECT_EQ(names(), names_reply({}));
    EXPECT_EQ(attributes("COLLATERAL"),
              doc({"  <N n=\"status\">1</N>",
                   "  <S n=\"message\"><![CDATA[STATUS 0x823fc00d: COLLATERAL]]></S>",
                   "  <L n=\"\" xsi:nil=\"true\" />"}));
}

// Every text a set passes is within the limit of a varstring, or nothing is
// asked and the method answers 1 (32768 bytes would wrap the 16-bit length).
TEST_F(MitRequests, TextsTooLongForAVarstringAreRefusedUnasked) {
    double_operations();
    const std::string huge(32768, 'T'), fits(32767, 'F');
    auto text = [](const char* key, const std::string& t) {
        return std::string("<S n=\"") + key + "\"><![CDATA[" + t + "]]></S>";
    };
    struct Case {
        const char* what;
        const char* method;
        std::string arg;
    } cases[] = {
        {"NAME", "SetMitigationTypeAttributes", req(text("NAME", huge))},
        {"SUPER", "SetMitigationTypeAttributes", set_request("LONG", text("SUPER", huge))},
        {"DESC", "SetMitigationTypeAttributes", set_request("LONG", text("DESC", huge))},
        {"the mitigate action", "SetMitigationTypeAttributes",
         set_request("LONG", "<L n=\"ACTIONS\"><L n=\"MITIGATE\">" + text("", huge) + "</L></L>")},
        {"a variable", "SetMitigationTypeAttributes",
         set_request("LONG", "<L n=\"VARIABLES\"><S>VALUE</S>" + text("", huge) + "</L>")},
        {"the name of an attributes request", "GetMitigationTypeAttributes", huge},
        {"the name of a delete", "DeleteMitigationTypeAttributes", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObxReply r = call(c.method, {"ENV", c.arg.c_str()});
        EXPECT_EQ(r.rc, 1u);
        EXPECT_FALSE(r.has_reply);
    }
    EXPECT_EQ(asked(), 0);
    // The longest text that fits is passed.
    EXPECT_EQ(set(set_request("LONG", text("DESC", fits))), kDone);
    EXPECT_EQ(g.calls[23], 1);
    EXPECT_NE(attributes("LONG").find(fits), std::string::npos);
}

// Out of memory is never an empty success: a call that gives no return
// block is answered with the out-of-memory envelope, and an attributes call
// that failed writes no payload from the record it pointed at (it may be
// partial).
TEST_F(MitRequests, NoReturnBlockOrAFailedAttributesCallIsNoSuccess) {
    double_operations();
    const std::string define = set_request("NEWM");
    g.null_answer = true;
    struct Case {
        const char* method;
        const char* arg;
        int slot;
    } cases[] = {
        {"GetMitigationTypeCount", nullptr, 19},
        {"GetMitigationTypeNames", nullptr, 20},
        {"GetMitigationTypeAttributes", "COLLATERAL", 21},
        {"DeleteMitigationTypeAttributes", "GUARANTEE", 22},
        {"SetMitigationTypeAttributes", define.c_str(), 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<const char*> args = {"ENV"};
        if (c.slot != 19) args.push_back(c.arg);
        EXPECT_EQ(reply(c.method, args), nomem_reply());
        EXPECT_EQ(g.calls[c.slot], 1);
    }
    g.null_answer = false;
    g.attributes_status = RISKAPI_NOMEM;
    EXPECT_EQ(attributes("COLLATERAL"),
              doc({"  <N n=\"status\">-2143305726</N>", "  <S n=\"message\" xsi:nil=\"true\" />",
                   "  <L n=\"\" xsi:nil=\"true\" />"}));
}

using MitFailure = MitTest;

// Every allocation failure of a set, one at a time and from the N-th on: the
// risk API is asked only with the whole record, or not at all and the reply
// is the out-of-memory envelope (a request list, a variables array or a
// secured reply that cannot be had) or none; once the engine has changed,
// its reply always comes, and the type holds all of the request.
TEST_F(MitFailure, EveryAllocationFailureOfASetEndsWholeOrUnasked) {
    double_operations();
    const std::string define = set_request(
        "NEWM", "<S n=\"SUPER\"><![CDATA[COLLATERAL]]></S><S n=\"DESC\"><![CDATA[New kind]]></S>"
                "<L n=\"ACTIONS\"><L n=\"MITIGATE\"><S><![CDATA[NEWACT]]></S></L></L>"
                "<L n=\"VARIABLES\"><S><![CDATA[VALUE]]></S><S><![CDATA[HAIRCUT]]></S></L>");
    const std::string handed =
        "name 'NEWM', super 'COLLATERAL', desc 'New kind', mitigate 'NEWACT', variables 'VALUE' 'HAIRCUT'";
    const std::string whole = attributes_reply(
        {"    <S n=\"OBJTYPE\"><![CDATA[MITIGATION]]></S>", "    <S n=\"NAME\"><![CDATA[NEWM]]></S>",
         "    <S n=\"SUPER\"><![CDATA[COLLATERAL]]></S>", "    <S n=\"DESC\"><![CDATA[New kind]]></S>",
         "    <N n=\"MODIFIED\">1915619200</N>", "    <S n=\"INHTYPE\"><![CDATA[New]]></S>"},
        {"    <L n=\"ACTIONS\">", "      <L n=\"MITIGATE\">", "        <S><![CDATA[NEWACT]]></S>", "      </L>",
         "    </L>", "    <L n=\"VARIABLES\">", "      <S><![CDATA[HAIRCUT]]></S>", "      <S><![CDATA[VALUE]]></S>",
         "    </L>"});
    int unasked_nomem = 0;
    ChangeTally t = sweep_change(
        "SetMitigationTypeAttributes", {"ENV", define.c_str()},
        [](const Caller& call) { return call("GetMitigationTypeAttributes", {"ENV", "NEWM"}).text; },
        [](const std::string& after) { return status_line(after) == "<N n=\"status\">0</N>"; }, whole,
        [&](const Round& r) {
            expect_set_handed(r, g.sets, handed, &unasked_nomem);
            g.sets.clear();
        });
    EXPECT_GT(t.unchanged, 0);
    EXPECT_GT(t.refused_block, 0);
    EXPECT_GT(t.told, 1) << "the failures after the change were met";
    EXPECT_GT(unasked_nomem, 2) << "the request list, the variables array, the secured reply";
}

}  // namespace
}  // namespace cptytest
