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
    EXPECT_EQ(n, 2);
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

// The names operations over tables of many and long chains, against what
// the table's own iterator answers: the same items in the same order for
// every range, also when a node without an item or an item count below the
// number of nodes ends the iteration early.
class NamesWalkTest : public RiskApiTest {
protected:
    void TearDown() override {
        if (saved_) con()->cpty_con->types = saved_;
        if (pool_) pool_->destroy(pool_);
        RiskApiTest::TearDown();
    }
    // A table of n names "T00000" ... in place of the counterparty types;
    // expected sets the number of buckets as the engine's tables do.
    shash* swap_in(i32 expected, int n) {
        QJPoolAttr attr = {POOL_ZERO, 0, 0};
        if (!pool_) pool_ = h().kernel()->pool_create(h().kernel(), &attr, 0, "NAMES WALK");
        shash* t = shash_init_table(pool_, expected > 0 ? expected : 0, -1);
        if (expected < 0) t->hash = [](const void*, u32, i32) -> u32 { return 3; };  // one chain
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "T%05d", i);
            varstring* v = vs(name);
            EXPECT_EQ(shash_insert_item(t, v->text, v), 0);
        }
        if (!saved_) saved_ = con()->cpty_con->types;
        con()->cpty_con->types = t;
        return t;
    }
    // The iterator's items, then the range rule over the item count.
    static std::vector<std::string> expected(shash* t, i32 start, i32 end) {
        std::vector<std::string> seq;
        shashi* it = shash_create_iterator(t);
        for (void* item = shashi_first_item(it); item; item = shashi_next_item(it))
            seq.push_back(str((varstring*)item));
        shash_delete_iterator(it);
        i32 n = (i32)shash_get_num_items(t);
        i32 e = end < 0 || end > n ? n : end;
        i32 s = start < 0 || start > e ? 0 : start;
        if (e > (i32)seq.size()) e = (i32)seq.size();
        return s >= e ? std::vector<std::string>{} : std::vector<std::string>(seq.begin() + s, seq.begin() + e);
    }
    // Ranges around the start of every chain and a few wide ones.
    static std::vector<std::pair<i32, i32>> ranges(shash* t) {
        i32 n = (i32)shash_get_num_items(t);
        std::vector<std::pair<i32, i32>> out = {{0, -1}, {0, 1}, {1, n - 1}, {n / 3, n / 2}, {n - 1, n}, {n, -1}};
        i32 pos = 0;
        for (u32 b = 0; b < t->num_buckets; ++b) {
            for (shash_node* node = t->buckets[b]; node; node = node->next) ++pos;
            if (pos > 0 && pos < n) out.insert(out.end(), {{pos - 1, pos + 1}, {pos, -1}, {0, pos}, {pos, pos + 3}});
        }
        return out;
    }
    void check_all(shash* t) {
        for (auto [start, end] : ranges(t)) {
            SCOPED_TRACE(std::to_string(start) + "," + std::to_string(end));
            ASSERT_EQ(type_names(start, end), expected(t, start, end));
        }
    }
    // The node at position pos of the iteration order.
    static shash_node* node_at(shash* t, i32 pos) {
        for (u32 b = 0; b < t->num_buckets; ++b)
            for (shash_node* node = t->buckets[b]; node; node = node->next)
                if (pos-- == 0) return node;
        return nullptr;
    }

    QJPool* pool_ = nullptr;
    shash* saved_ = nullptr;
};

TEST_F(NamesWalkTest, NamesFollowTheTablesIteration) {
    struct Shape {
        i32 expected;  // buckets: 0 → 29, 700 → 37, 1000 → 59 (the engine's), 3000 → 157, 20000 → 1009; -1: one chain
        int names;
    } shapes[] = {{0, 1}, {0, 40}, {1000, 30}, {1000, 2500}, {3000, 1200}, {700, 3000}, {20000, 300}, {-1, 500}};
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(std::to_string(sh.expected) + " expected, " + std::to_string(sh.names) + " names");
        shash* t = swap_in(sh.expected, sh.names);
        ASSERT_EQ(type_names().size(), (size_t)sh.names);
        check_all(t);
    }
}

TEST_F(NamesWalkTest, AnEarlyEndOfTheIterationEndsTheNames) {
    // Short chains, and chains long enough to be followed side by side.
    struct Shape {
        i32 expected;
        i32 names;
    } shapes[] = {{3000, 1200}, {1000, 2500}};
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(std::to_string(sh.expected) + " expected, " + std::to_string(sh.names) + " names");
        const i32 n = sh.names;
        shash* t = swap_in(sh.expected, n);
        for (i32 pos : {0, 1, 7, n / 2 - 1, n - 1}) {
            SCOPED_TRACE("no item at " + std::to_string(pos));
            shash_node* node = node_at(t, pos);
            void* item = node->item;
            node->item = nullptr;
            EXPECT_EQ(type_names().size(), (size_t)pos);
            check_all(t);
            node->item = item;
        }
        for (u32 count : {0u, 1u, 150u, (u32)n - 1}) {
            SCOPED_TRACE("item count " + std::to_string(count));
            t->num_items = count;
            EXPECT_EQ(type_names().size(), (size_t)count);
            check_all(t);
        }
        t->num_items = (u32)n;
    }
}

}  // namespace
}  // namespace risktest
