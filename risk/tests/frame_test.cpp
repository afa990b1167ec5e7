// korbasis as the host sees it: the published table, the handle, and the
// work records every operation lends and takes back.
#include <dlfcn.h>

#include "korsim/catalogue.h"
#include "riskapi_fixture.h"

namespace risktest {
namespace {

using korsim::Host;

class TableTest : public RiskApiTest {
protected:
    TableTest() { start_handle_ = false; }
};

TEST_F(TableTest, EntryPublishesTheTableAndSlotOneWithdrawsIt) {
    ASSERT_EQ(h().exports().size(), 1u);
    const korsim::Export& e = h().exports()[0];
    EXPECT_EQ(e.vector_id, 0xE017Eu);
    EXPECT_NE(e.pidb, nullptr);
    // Three header words and slot 0 are zero; slot S is word S + 3.
    for (int w = 0; w < 4; ++w) EXPECT_EQ(e.table[w], nullptr) << "word " << w;
    EXPECT_EQ(e.table[4 + 3], h().routine(382, 4));
    EXPECT_TRUE(h().vector_installed(382));

    auto rskbtrm = slot<i32 (*)()>(1);
    EXPECT_EQ(rskbtrm(), 0);
    EXPECT_FALSE(h().is_exported(382));
    // A second entry publishes it again.
    std::string err;
    EXPECT_EQ(h().enter(module_, &err), 0u) << err;
    EXPECT_TRUE(h().is_exported(382));
}

TEST_F(TableTest, ModuleFrameAsTheHostReadsIt) {
    const ImageInfo* info = module_->info;
    EXPECT_EQ(std::memcmp(info->text, "KOR_Image_Information=\0\0", 24), 0);
    EXPECT_EQ(info->magic, KOR_IMAGE_MAGIC);
    ASSERT_NE(info->pcns[0], nullptr);
    EXPECT_EQ(info->pcns[1], nullptr);
    const ModuleRecord* rec = module_->record;
    EXPECT_EQ(std::string(rec->name, 8), "korbasis");
    EXPECT_EQ(rec->w00, 0xFFFF0000u);
    EXPECT_EQ(rec->kind, 1u);
    EXPECT_EQ(rec->build, KOR_BUILD_NUMBER);
    EXPECT_EQ(rec->module_word, kor_word_KORBASIS);
    EXPECT_EQ(rec->w28, 15u);
    // The host finds the table through hiexprt only.
    EXPECT_EQ(dlsym(module_->dl, "rskbtbl"), nullptr);
    EXPECT_EQ(dlsym(module_->dl, "korbasis"), nullptr);
    EXPECT_EQ(dlsym(module_->dl, "riskapi_init"), nullptr);
}

struct InitCase {
    const char* what;
    int fail_allocation;       // 0: none
    int fail_routine_v, fail_routine_s;  // 0: none
    bool null_out;
    i32 answer;
    const char* debug_line;    // expected debug line, or 0
    const char* log_line;      // expected log line, or 0
    bool engine_called;
};

TEST_F(TableTest, InitFailuresAnswerTheirCodeAndLeaveNothingBehind) {
    const InitCase cases[] = {
        {"no out word", 0, 0, 0, true, 3, nullptr, nullptr, false},
        {"KORRISKA not loadable", 0, 0, 84, false, 3, "RISK cannot load KORRISKA appendage.",
         nullptr, false},
        {"no working pool", 1, 0, 0, false, 1, nullptr, nullptr, false},
        {"no memory for the handle", 2, 0, 0, false, 2, nullptr,
         "MSG 667/3334: 4, Risk control structure", false},
        {"rskinit fails", 0, 381, 2, false, 3, nullptr, nullptr, true},
    };
    // The appendages are loaded once, by a first handle.
    open(RSKINIT_SAMPLE);
    close();
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        size_t logs = h().log().size(), debugs = h().debug_lines().size();
        size_t exits = h().exit_requests().size();
        long inits = h().calls(381, 2);
        if (c.fail_routine_s) h().fail_routine(c.fail_routine_v, c.fail_routine_s, 7);
        if (c.fail_allocation) h().fail_allocation(c.fail_allocation, true);
        RiskApiHandle* sentinel = reinterpret_cast<RiskApiHandle*>(0x1234);
        RiskApiHandle* out = sentinel;
        EXPECT_EQ(api_.init(c.null_out ? nullptr : &out, 0, 0, 0), c.answer);
        h().fail_allocation(0);
        h().clear_routine_failures();
        EXPECT_EQ(out, sentinel);
        if (c.debug_line) {
            ASSERT_EQ(h().debug_lines().size(), debugs + 1);
            EXPECT_EQ(h().debug_lines().back(), c.debug_line);
            ASSERT_EQ(h().exit_requests().size(), exits + 1);
            EXPECT_EQ(h().exit_requests().back(), std::make_pair(9999, 0));
        } else {
            EXPECT_EQ(h().debug_lines().size(), debugs);
        }
        if (c.log_line) {
            ASSERT_EQ(h().log().size(), logs + 1);
            EXPECT_EQ(h().log().back().text, c.log_line);
        }
        EXPECT_EQ(h().calls(381, 2) > inits, c.engine_called);
        EXPECT_EQ(h().open_pools(), 0u);
    }
    // And afterwards a handle can be had and given up.
    open(RSKINIT_SAMPLE);
    EXPECT_NE(con(), nullptr);
}

TEST_F(RiskApiTest, RecordsAreLentDistinctAndTheLastReturnedIsLentNext) {
    i32 n1 = 0, n2 = 0;
    RiskApiReturn* a = api_.type_count(handle_, &n1);
    RiskApiReturn* b = api_.type_count(handle_, &n2);
    ASSERT_NE(a->owner, nullptr);
    ASSERT_NE(b->owner, nullptr);
    EXPECT_NE(a->owner, b->owner);
    EXPECT_EQ(&a->owner->ret, a);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(handle_->in_use, b->owner);  // newest first
    RiskApiThread* first = a->owner;
    RiskApiThread* second = b->owner;
    give_back(a);
    give_back(b);
    EXPECT_EQ(handle_->in_use, nullptr);
    // A second hand-back, a null return and a block nobody owns change
    // nothing.
    api_.give_back(handle_, b);
    api_.give_back(handle_, nullptr);
    RiskApiReturn orphan = {0, {0, 0, nullptr}, nullptr};
    api_.give_back(handle_, &orphan);
    EXPECT_EQ(handle_->free_list, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->next, nullptr);

    // The record given back last is lent next.
    RiskApiReturn* c = api_.type_count(handle_, &n1);
    RiskApiReturn* d = api_.type_count(handle_, &n2);
    EXPECT_EQ(c->owner, second);
    EXPECT_EQ(d->owner, first);
    give_back(c);
    give_back(d);
    EXPECT_EQ(handle_->in_use, nullptr);
}

TEST_F(RiskApiTest, ACallAfterAFailedOneStartsClean) {
    CounterpartyTypeInfo* info = nullptr;
    RiskApiReturn* r = api_.type_get(handle_, vs("NOSUCH"), &info);
    EXPECT_EQ(r->status, 1u);
    EXPECT_NE(message(r).find("0x823fc003"), std::string::npos) << message(r);
    EXPECT_NE(message(r).find("NOSUCH"), std::string::npos);
    EXPECT_EQ(info, nullptr);
    give_back(r);

    // A successful read fills the result area ...
    r = api_.type_get(handle_, vs("BANK"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ((void*)info, (void*)r->owner->result);
    RiskApiThread* t = r->owner;
    give_back(r);

    // ... and the next call on that record sees it zero, with status 0 and
    // no message (a call that journals nothing answers text 0, length 0).
    i32 n = 0;
    r = api_.type_count(handle_, &n);
    ASSERT_EQ(r->owner, t);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->message.text, nullptr);
    EXPECT_EQ(r->message.length, 0);
    std::vector<u8> zero(RISKAPI_RESULT_AREA, 0);
    EXPECT_EQ(std::memcmp(t->result, zero.data(), zero.size()), 0);
    give_back(r);
}

TEST_F(RiskApiTest, ExhaustionAfterAWarningAnswersTheOutOfMemoryTextOnly) {
    // The unknown variable is a warning; the failing variable constructor
    // then ends the call with exhaustion.
    DataSourceInfo rec{};
    api_.init_ds(&rec);
    rec.name = vs("NEWDS");
    rec.location = vs("LIB.MEMBER");
    rec.variable_count = 2;
    rec.variable_names = vs_array({"NOSUCH", "RATING"});
    h().fail_routine(381, 266, 0);
    RiskApiReturn* r = api_.ds_set(handle_, &rec);
    h().clear_routine_failures();
    EXPECT_EQ(r->status, RISKAPI_NOMEM);
    EXPECT_EQ(message(r), "Out of memory.");
    EXPECT_EQ(r->message.size, 0);
    RiskApiThread* t = r->owner;
    give_back(r);
    // Nothing of it reaches the next call of that record.
    i32 n = 0;
    r = api_.ds_count(handle_, &n);
    EXPECT_EQ(r->owner, t);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(r->message.text, nullptr);
    give_back(r);
}

TEST_F(RiskApiTest, WithoutAWorkRecordTheHandleAnswersItsFallback) {
    // A record is made and rendered the text once; keep it lent so that the
    // next call must make a new one, and let that fail.
    i32 n = 0;
    RiskApiReturn* held = api_.type_count(handle_, &n);
    h().fail_allocation(1);
    RiskApiReturn* r = api_.type_count(handle_, &n);
    h().fail_allocation(0);
    EXPECT_EQ(r->status, RISKAPI_NOMEM);
    EXPECT_EQ(r->owner, nullptr);
    EXPECT_EQ(message(r), "Out of memory.");
    give_back(r);  // ignored
    give_back(held);
    EXPECT_EQ(status_of(api_.type_count(handle_, &n)), 0u);
}

TEST_F(RiskApiTest, OutOfMemoryTextKeeps31Bytes) {
    const std::string long_text = "Out of memory: the risk API could not get what it needed.";
    korsim::register_status(RISKAPI_NOMEM, "", long_text);
    i32 n = 0;
    RiskApiReturn* r = api_.type_count(handle_, &n);  // makes the first record
    korsim::register_status(RISKAPI_NOMEM, "", "Out of memory.");
    give_back(r);
    EXPECT_EQ(handle_->nomem_length, 31);
    EXPECT_EQ(std::string(handle_->nomem_text), long_text.substr(0, 31));
}

TEST_F(RiskApiTest, MessagesPastAVarstringsRangeAreClamped) {
    // Forty warnings of nearly 1000 bytes each.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(std::string(990, (char)('A' + i % 26)));
    DataSourceInfo rec{};
    api_.init_ds(&rec);
    rec.name = vs("LOUD");
    rec.location = vs("LIB.MEMBER");
    rec.variable_count = (i32)names.size();
    rec.variable_names = vs_array(names);
    RiskApiReturn* r = api_.ds_set(handle_, &rec);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->message.length, 32767);
    EXPECT_EQ(r->message.size, 32767);
    EXPECT_GT(std::strlen(r->message.text), 32767u);
    give_back(r);
}

TEST_F(RiskApiTest, NamesRangeRule) {
    CounterpartyTypeInfo rec{};
    api_.init_type(&rec);
    rec.name = vs("SOVEREIGN");
    ASSERT_EQ(status_of(api_.type_set(handle_, &rec)), 0u);
    std::vector<std::string> all = type_names();
    ASSERT_EQ(all.size(), 3u);
    struct Case {
        i32 start, end;
        std::vector<std::string> want;
    } cases[] = {
        {0, -1, all},
        {2, 1, {all[0]}},   // start past end: from the first
        {-5, 99, all},
        {3, 3, {}},         // an empty range is success
        {1, 2, {all[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        EXPECT_EQ(type_names(c.start, c.end), c.want);
    }
}

}  // namespace
}  // namespace risktest
