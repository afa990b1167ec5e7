// Data-source registration through vector 382 (slots 40 to 42): source sets
// of the counterparty and mitigation containers and positions data sources
// of the catalog, reported through catalogue messages.
#include <functional>

#include "kor/engine/examine.h"
#include "riskapi_fixture.h"

namespace risktest {
namespace {

namespace ri = rskinspect;

struct SourcesApi {
    decltype(&positions_sources) positions;
    decltype(&counterparty_sources) cpty;
    decltype(&mitigation_sources) mit;
};

class SourcesTest : public RiskApiTest {
protected:
    void SetUp() override {
        RiskApiTest::SetUp();
        src_ = {slot<decltype(src_.positions)>(40), slot<decltype(src_.cpty)>(41),
                slot<decltype(src_.mit)>(42)};
    }
    // The log lines written since the last call.
    std::vector<std::string> new_log() {
        std::vector<std::string> out;
        for (size_t i = seen_; i < h().log().size(); ++i) out.push_back(h().log()[i].text);
        seen_ = h().log().size();
        return out;
    }
    // Set name -> sorted data-source names of a container's source sets.
    std::vector<std::string> sets(shash* table) {
        std::vector<std::string> out;
        for (auto& [key, set] : ri::entries(table)) {
            std::string line = key + ":";
            for (auto& k : ri::keys(static_cast<shash*>(set))) line += " " + k;
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> cpty_sets() { return sets(con()->cpty_con->source_sets); }

    SourcesApi src_{};
    size_t seen_ = 0;
};

TEST_F(SourcesTest, AddingCounterpartySourcesToSets) {
    varstring* set = vs("daily");
    varstring* ds = vs("cptyData");
    EXPECT_EQ(src_.cpty(con(), set, 0, ds, nullptr), 0);
    // The caller's texts are upper-cased; the set is filed in upper case.
    EXPECT_EQ(str(set), "DAILY");
    EXPECT_EQ(str(ds), "CPTYDATA");
    // The set keeps no key in the caller's texts.
    std::memset(ds->text, 'x', (size_t)ds->length);
    EXPECT_EQ(src_.cpty(con(), vs("Daily"), 0, vs("cptydata"), nullptr), 0);
    // The sample's set DAILY holds RATINGDATA already.
    EXPECT_EQ(cpty_sets(), (std::vector<std::string>{"DAILY: CPTYDATA RATINGDATA"}));
    EXPECT_TRUE(new_log().empty());

    // An unknown data source: 1 and a message, and the new set is filed all
    // the same.
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    varstring msg = {(i16)sizeof buffer, 0, buffer};
    EXPECT_EQ(src_.cpty(con(), vs("weekly"), 0, vs("NOSUCH"), &msg), 1);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"MSG 667/16: NOSUCH, WEEKLY"}));
    EXPECT_EQ(str(&msg), "MSG 667/16: NOSUCH, WEEKLY");
    EXPECT_EQ(cpty_sets(), (std::vector<std::string>{"DAILY: CPTYDATA RATINGDATA", "WEEKLY:"}));

    // A message varstring with little or no room: never written past it.
    std::memset(buffer, '#', sizeof buffer);
    msg = {8, 0, buffer};
    EXPECT_EQ(src_.cpty(con(), vs("WEEKLY"), 0, vs("NOSUCH"), &msg), 1);
    EXPECT_EQ(msg.length, 8);
    EXPECT_EQ(std::string(buffer, 9), "MSG 667/#");
    for (varstring none : {varstring{0, 5, buffer}, varstring{-4, 5, buffer}, varstring{64, 5, nullptr}}) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(src_.cpty(con(), vs("WEEKLY"), 0, vs("NOSUCH"), &none), 1);
        EXPECT_EQ(none.length, 5);
        EXPECT_EQ(buffer[0], '#');
    }
    EXPECT_EQ(new_log().size(), 4u);  // the log has every message

    // A data source in a set is in use.
    RiskApiReturn* r = api_.ds_delete(handle_, vs("CPTYDATA"));
    EXPECT_EQ(r->status, 1u);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc00a/4,CPTYDATA");
}

TEST_F(SourcesTest, MitigationSourcesUseTheMitigationContainer) {
    EXPECT_EQ(src_.mit(con(), vs("daily"), 0, vs("mitdata"), nullptr), 0);
    EXPECT_EQ(sets(con()->mit_con->source_sets), (std::vector<std::string>{"DAILY: MITDATA"}));
    EXPECT_EQ(cpty_sets(), (std::vector<std::string>{"DAILY: RATINGDATA"}));
    // A counterparty data source is not in the mitigation container.
    EXPECT_EQ(src_.mit(con(), vs("DAILY"), 0, vs("CPTYDATA"), nullptr), 1);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"MSG 667/16: CPTYDATA, DAILY"}));
    RiskApiReturn* r = reinterpret_cast<decltype(&deleteMitigationData)>(h().routine(382, 36))(
        handle_, vs("MITDATA"));
    EXPECT_EQ(r->status, 1u);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc014/4,MITDATA");
}

TEST_F(SourcesTest, MissingArgumentsAnswerOneWithAMessage) {
    varstring no_text = {8, 4, nullptr};
    struct Case {
        const char* what;
        bool null_con;
        varstring* set;
        varstring* ds;
        const char* message;
    } cases[] = {
        {"no set name", false, nullptr, vs("CPTYDATA"), "MSG 667/15"},
        {"set name without text", false, &no_text, vs("CPTYDATA"), "MSG 667/15"},
        {"no data-source name", false, vs("NEWSET"), nullptr, "MSG 667/16: , NEWSET"},
        {"data-source name without text", false, vs("NEWSET"), &no_text, "MSG 667/16: , NEWSET"},
        {"no control block", true, vs("NEWSET"), vs("CPTYDATA"), "MSG 667/16: CPTYDATA, NEWSET"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(src_.cpty(c.null_con ? nullptr : con(), c.set, 0, c.ds, nullptr), 1);
        EXPECT_EQ(src_.mit(c.null_con ? nullptr : con(), c.set, 0, c.ds, nullptr), 1);
        EXPECT_EQ(new_log(), (std::vector<std::string>{c.message, c.message}));
    }
    // Nothing was made: the sample's one set is all there is.
    EXPECT_EQ(cpty_sets(), (std::vector<std::string>{"DAILY: RATINGDATA"}));
    EXPECT_EQ(con()->mit_con->source_sets, nullptr);
}

// A data source that sets hold is replaced: the sets hold the new record,
// keyed by its own name, before the old one is deleted.
TEST_F(SourcesTest, ReplacingASourceKeepsItsSetsOnTheNewRecord) {
    struct Kind {
        const char* name;  // as the replacement writes it
        const char* variable;
        decltype(&counterparty_sources) add;
        int set_slot, delete_slot;
        shash* (*sets)(RSKCON*);
        shash* (*sources)(RSKCON*);
        const char* in_use;
        const char* daily;  // what the sample's set DAILY holds besides
    } kinds[] = {
        {"cptyData", "RATING", src_.cpty, 31, 30, [](RSKCON* c) { return c->cpty_con->source_sets; },
         [](RSKCON* c) { return c->cpty_con->data_sources; }, "823fc00a/4,cptyData", "RATINGDATA "},
        {"mitData", "VALUE", src_.mit, 37, 36, [](RSKCON* c) { return c->mit_con->source_sets; },
         [](RSKCON* c) { return c->mit_con->data_sources; }, "823fc014/4,mitData", ""},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        for (const char* set : {"DAILY", "WEEKLY"}) ASSERT_EQ(k.add(con(), vs(set), 0, vs(k.name), nullptr), 0);
        DataSourceInfo rec;
        std::memset(&rec, 0, sizeof rec);
        rec.name = vs(k.name);
        rec.location = vs("NEWLIB.MEMBERS");
        rec.variable_count = 1;
        rec.variable_names = vs_array({k.variable});
        auto set_ds = reinterpret_cast<decltype(&setCptyDataAttributes)>(h().routine(382, k.set_slot));
        ASSERT_EQ(status_of(set_ds(handle_, &rec)), 0u);

        auto* fresh = static_cast<varstring*>(shash_query_item(k.sources(con()), k.name));
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(str(fresh), k.name);
        EXPECT_EQ(sets(k.sets(con())),
                  (std::vector<std::string>{std::string("DAILY: ") + k.daily + k.name,
                                            std::string("WEEKLY: ") + k.name}));
        for (auto& [set_name, set] : ri::entries(k.sets(con()))) {
            SCOPED_TRACE(set_name);
            EXPECT_EQ(shash_query_item(static_cast<shash*>(set), k.name), fresh);
        }
        // Still in use: the sets hold the new record.
        auto delete_ds = reinterpret_cast<decltype(&deleteCptyData)>(h().routine(382, k.delete_slot));
        EXPECT_EQ(status_of(delete_ds(handle_, vs(k.name))), 1u);
        EXPECT_EQ(journalled().back(), k.in_use);
    }
}

class NoContainerTest : public SourcesTest {
protected:
    NoContainerTest() { engine_build_ = RSKINIT_EMPTY; }
};

TEST_F(NoContainerTest, AContainerThatIsNotThereHoldsNoSource) {
    EXPECT_EQ(src_.cpty(con(), vs("DAILY"), 0, vs("CPTYDATA"), nullptr), 1);
    EXPECT_EQ(src_.mit(con(), vs("DAILY"), 0, vs("MITDATA"), nullptr), 1);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"MSG 667/16: CPTYDATA, DAILY",
                                                   "MSG 667/16: MITDATA, DAILY"}));
    EXPECT_EQ(con()->cpty_con, nullptr);
}

TEST_F(SourcesTest, DefiningPositionsSources) {
    RskChain& chain = con()->current_env->data_sources;
    i32 word = 17;
    // Known to the catalog: no message.
    EXPECT_EQ(src_.positions(con(), vs("CLIENT"), 0, vs("POSITIONS"), &word, nullptr), 0);
    EXPECT_TRUE(new_log().empty());
    // Unknown, then defined: a warning and 0.
    char buffer[64] = {};
    varstring msg = {(i16)sizeof buffer, 0, buffer};
    EXPECT_EQ(src_.positions(con(), vs("CLIENT"), 0, vs("HOLDINGS"), &word, &msg), 0);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"MSG 667/18: HOLDINGS, CLIENT"}));
    EXPECT_EQ(str(&msg), "MSG 667/18: HOLDINGS, CLIENT");
    EXPECT_EQ(ri::chain_names(chain),
              (std::vector<std::string>{"POSITIONS", "TRADES", "LIMITS", "HOLDINGS"}));
    EXPECT_EQ(static_cast<RskCatalogItem*>(ri::items(chain)[3])->word, 17);

    // The engine refuses: its code, at least 1.
    for (i32 code : {5, -3}) {
        SCOPED_TRACE(code);
        h().fail_routine(381, 143, code);
        EXPECT_EQ(src_.positions(con(), vs("CLIENT"), 0, vs("TRADES"), &word, nullptr),
                  code > 1 ? code : 1);
        h().clear_routine_failures();
        EXPECT_EQ(new_log(), (std::vector<std::string>{"MSG 667/19: TRADES, CLIENT"}));
    }

    // Missing arguments: 1 and a message, and the engine is not asked.
    long defined = h().calls(381, 143);
    EXPECT_EQ(src_.positions(con(), vs("CLIENT"), 0, vs("TRADES"), nullptr, nullptr), 1);
    EXPECT_EQ(src_.positions(con(), nullptr, 0, nullptr, &word, nullptr), 1);
    EXPECT_EQ(src_.positions(nullptr, vs("CLIENT"), 0, vs("TRADES"), &word, nullptr), 1);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"MSG 667/19: TRADES, CLIENT", "MSG 667/19: ,",
                                                   "MSG 667/19: TRADES, CLIENT"}));
    EXPECT_EQ(h().calls(381, 143), defined);
}

// Every allocation from the N-th on fails while a new set is filed: the
// answer is 0, or 1 or 2 with nothing filed and nothing left behind.
TEST_F(SourcesTest, FilingANewSetWithoutMemory) {
    EXPECT_EQ(src_.cpty(con(), vs("FIRST"), 0, vs("CPTYDATA"), nullptr), 0);
    size_t blocks = h().ledger().outstanding();
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        h().fail_allocation(nth);
        i32 rc = src_.cpty(con(), vs("SWEPT"), 0, vs("CPTYDATA"), nullptr);
        bool failed_some = h().fail().counter >= nth;
        h().fail_allocation(0);
        if (rc == 0) {
            EXPECT_EQ(cpty_sets(), (std::vector<std::string>{"DAILY: RATINGDATA", "FIRST: CPTYDATA",
                                                             "SWEPT: CPTYDATA"}));
            break;
        }
        EXPECT_TRUE(rc == 1 || rc == 2) << rc;
        EXPECT_EQ(cpty_sets(), (std::vector<std::string>{"DAILY: RATINGDATA", "FIRST: CPTYDATA"}));
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        ASSERT_TRUE(failed_some);
        ASSERT_LT(nth, 100);
    }
}

}  // namespace
}  // namespace risktest
