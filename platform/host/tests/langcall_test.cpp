// The stand-in's component-language calls (positional arguments and
// results), the sweep operator, the allocation check and host lists as
// maplist XML.
#include <cmath>
#include <cstring>

#include "kor/host.h"
#include "korsim/langcall.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"
#include "korsim/sweep.h"
#include "korsim/testing.h"

namespace {

using korsim::CallArg;
using korsim::RoutineCall;

class LangCallTest : public korsim::HostTest {
protected:
    template <class F>
    F* routine(int v, int s) {
        return (F*)h().routine(v, s);
    }
    korsim::sig::posargs_t* posargs() { return routine<korsim::sig::posargs_t>(233, 16); }
    // Frees the lists a test made.
    void TearDown() override {
        for (i32 id : korsim::open_list_ids()) korsim::list_free(id, false);
        HostTest::TearDown();
    }
};

TEST_F(LangCallTest, PosargsConvertsArgumentsTheWayTheLanguageDoes) {
    i32 list = korsim::list_new();
    RoutineCall call({CallArg::num(2.5), CallArg::integer(7), CallArg::str("corr"),
                      CallArg::list_arg(list), CallArg::list_arg(list), CallArg::missing_num(),
                      CallArg::str("u"), CallArg::num_result(), CallArg::text_result()});
    double d = 0, miss_d = 0;
    i32 i = 0, miss_i = 1, id = 0, as_int = 0, miss2 = 0, count = -1;
    const char* t = nullptr;
    i32 tl = 0;
    void* handle = nullptr;
    double m = 0;
    i32 mm = 0;
    char c = 0;
    i32 rc = posargs()(call.record(), call.arguments(), 8, 9, &count,
                       2, &d, &miss_d,       // a number
                       2, &m, &mm,           // an integer serves a number too
                       1, &t, &tl,           // a text
                       9, &handle, &id,      // a list
                       3, &as_int, &miss2,   // a list as an integer: its id
                       3, &i, &miss_i,       // a missing number as an integer
                       7, &c, "U",           // a character, upper-cased (option U)
                       4, nullptr, nullptr,  // a numeric result
                       1, nullptr, nullptr); // a text result
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(m, 7.0);
    EXPECT_EQ(std::string(t, (size_t)tl), "corr");
    EXPECT_EQ(handle, (void*)korsim::list_handle(list));
    EXPECT_EQ(id, list);
    EXPECT_EQ(as_int, list);
    EXPECT_EQ(miss_i, 1);
    EXPECT_EQ(c, 'U');
    (void)miss_d;

    auto posretd = routine<korsim::sig::posretd_t>(233, 17);
    auto posretc = routine<korsim::sig::posretc_t>(233, 18);
    EXPECT_EQ(posretd(call.record(), 9, -997, 0), 0);  // result 9: the argument at position 8
    EXPECT_EQ(posretc(call.record(), 10, "done", 4), 0);
    EXPECT_EQ(call.number_result(8), -997);
    EXPECT_EQ(call.text_result(9), "done");
    // The wrong kind of result, a result past the arguments, a call not made here.
    EXPECT_EQ(posretd(call.record(), 10, 1, 0), korsim::POS_KIND);
    EXPECT_EQ(posretc(call.record(), 11, "x", 1), korsim::POS_COUNT);
    HostCall stranger{};
    EXPECT_EQ(posretd(&stranger, 9, 1, 0), korsim::POS_NOCALL);
}

// A character argument: its first letter, upper-cased only when the
// option text holds 'U'; an empty text hands a blank; no letter is refused.
TEST_F(LangCallTest, PosargsCharacterFollowsTheOptionText) {
    struct Case {
        const char* text;
        const char* options;
        char want;
    } cases[] = {
        {"e", "U", 'E'}, {"e", nullptr, 'e'}, {"e", "", 'e'}, {"x", "U", 'X'},
        {"", "U", ' '},  {"Nb", "U", 'N'},    {"1", "U", '1'},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " / " + (k.options ? k.options : "(none)"));
        RoutineCall call({CallArg::str(k.text)});
        i32 count = 0;
        char c = 0;
        ASSERT_EQ(posargs()(call.record(), call.arguments(), 1, 1, &count, 7, &c, k.options), 0);
        EXPECT_EQ(c, k.want);
    }
}

TEST_F(LangCallTest, PosargsRefusesWithoutStoringAnything) {
    RoutineCall call({CallArg::str("x"), CallArg::num(1.5)});
    struct Case {
        const char* what;
        i32 least, most;
        i32 code1, code2;
        i32 answer;
    };
    const Case cases[] = {
        {"too few arguments", 3, 3, 1, 2, korsim::POS_COUNT},
        {"too many", 0, 1, 1, 2, korsim::POS_COUNT},
        {"a text where a number is wanted", 2, 2, 2, 2, korsim::POS_KIND},
        {"a fraction where an integer is wanted", 2, 2, 1, 3, korsim::POS_KIND},
        {"a literal where a result is wanted", 2, 2, 1, 4, korsim::POS_KIND},
        {"an unknown descriptor", 2, 2, 1, 5, korsim::POS_DESCRIPTOR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const char* t = "untouched";
        i32 tl = -5, count = -5, miss = -5;
        double d = -5;
        void* p1 = k.code1 == 1 ? (void*)&t : (void*)&d;
        void* p2 = k.code1 == 1 ? (void*)&tl : (void*)&miss;
        double d2 = -5;
        i32 m2 = -5;
        void* q1 = k.code2 == 4 ? nullptr : (void*)&d2;
        void* q2 = k.code2 == 4 ? nullptr : (void*)&m2;
        i32 rc = posargs()(call.record(), call.arguments(), k.least, k.most, &count, k.code1, p1,
                           p2, k.code2, q1, q2, 1, nullptr, nullptr);
        EXPECT_EQ(rc, k.answer);
        EXPECT_EQ(count, -5);
        EXPECT_STREQ(t, "untouched");
        EXPECT_EQ(tl, -5);
        EXPECT_EQ(d2, -5);
    }
    RoutineCall other({});
    i32 count = -5;
    EXPECT_EQ(posargs()(call.record(), other.arguments(), 0, 2, &count), korsim::POS_NOCALL);
}

// The sweep against the formula, on a dense copy.
TEST_F(LangCallTest, SweepOnPackedStorageAndItsRefusals) {
    auto zsweep = routine<korsim::sig::zsweep_t>(11, 2);
    // Upper triangle by columns of [[4,2,1],[2,5,3],[1,3,6]].
    const double a0[6] = {4, 2, 5, 1, 3, 6};
    double a[6];
    std::memcpy(a, a0, sizeof a);
    char status[3] = {'0', '0', '0'};
    ASSERT_EQ(zsweep(a, 1, 3, status, nullptr, 1e-12 * 5), 0);
    EXPECT_EQ(std::string(status, 3), "010");
    // d = 5: a(0,0) = 4 - 2·2/5, a(0,2) = 1 - 2·3/5, a(2,2) = 6 - 3·3/5,
    // column 1 divided by d, a(1,1) = -1/d.
    const double want[6] = {4 - 4.0 / 5, 2.0 / 5, -1.0 / 5, 1 - 6.0 / 5, 3.0 / 5, 6 - 9.0 / 5};
    for (int e = 0; e < 6; ++e) EXPECT_DOUBLE_EQ(a[e], want[e]) << e;

    struct Refusal {
        const char* what;
        i32 k;
        char status_k;
        double threshold;
        bool refuse_mode;
    };
    const Refusal refusals[] = {
        {"pivot at or below the threshold", 0, '0', 4, false},
        {"pivot already swept", 0, '1', 0, false},
        {"pivot outside the matrix", 3, '0', 0, false},
        {"refuse mode", 0, '0', 0, true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        std::memcpy(a, a0, sizeof a);
        char st[4] = {r.status_k, '0', '0', '0'};
        korsim::set_sweep_mode(r.refuse_mode ? korsim::SweepMode::Refuse : korsim::SweepMode::Sweep);
        EXPECT_EQ(zsweep(a, r.k, 3, st, nullptr, r.threshold), 1);
        EXPECT_EQ(st[0], r.status_k);
        EXPECT_EQ(std::memcmp(a, a0, sizeof a), 0);
    }
}

TEST_F(LangCallTest, AllocationCheckIsStickyUntilAsked) {
    auto xmemdef = routine<korsim::sig::xmemdef_t>(30, 30);
    vm_handler* m = h().gcb()->memory;
    EXPECT_EQ(xmemdef(), 0);
    h().fail_allocation(1, true);
    void* a = m->alloc(m, 16, 0x2006);  // fails
    void* b = m->alloc(m, 16, 0x2006);  // succeeds: the failure is still remembered
    EXPECT_EQ(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(xmemdef(), 1);
    EXPECT_EQ(xmemdef(), 0);
    m->free(m, b, 0, 4);
}

TEST_F(LangCallTest, ListsReadAndWriteAsMaplistXml) {
    const std::string doc =
        "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<L n=\"A\"><N n=\"A\">2</N><N n=\"B\" xsi:nil=\"true\" /></L>"
        "<S n=\"note\"><![CDATA[a <b> & ]]]]><![CDATA[>c]]></S>"
        "<N>0.1</N><L n=\"empty\" xsi:nil=\"true\" /></L>";
    std::string err;
    i32 id = korsim::list_from_xml(doc, &err);
    ASSERT_NE(id, 0) << err;
    auto items = korsim::list_items(id);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].text, "a <b> & ]]>c");
    EXPECT_FALSE(items[2].name.has_value());
    EXPECT_EQ(korsim::list_size(items[3].list), 0);
    auto row = korsim::list_items(items[0].list);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].number, 2);
    EXPECT_TRUE(std::isnan(row[1].number));

    // Written and read again: the same document.
    const std::string out = korsim::list_to_xml(id);
    EXPECT_NE(out.find("<N>0.1</N>"), std::string::npos) << out;  // shortest exact form
    i32 again = korsim::list_from_xml(out, &err);
    ASSERT_NE(again, 0) << err;
    EXPECT_EQ(korsim::list_to_xml(again), out);

    const size_t before = korsim::open_lists();
    EXPECT_EQ(korsim::list_from_xml("<L><L n=\"x\"><N>1e</N></L></L>", &err), 0);
    EXPECT_NE(err.find("1e"), std::string::npos);
    EXPECT_EQ(korsim::list_from_xml("<L><X/></L>", &err), 0);
    EXPECT_EQ(korsim::list_from_xml("<L>", &err), 0);
    EXPECT_EQ(korsim::open_lists(), before);  // nothing left behind
}

// Lists nest as deep as the support library's reader lets them, the root
// counting as one level: a document one level deeper is refused (without a
// list left behind or the stack run out), and a list deeper than that is
// written only down to the limit, so the writer's document reads back.
TEST_F(LangCallTest, ListXmlNestsAtMostTheReadersDepth) {
    const int limit = korsim::kListXmlMaxDepth;
    ASSERT_EQ(limit, 256);  // the support library's ML_MAX_DEPTH
    auto nested = [](int levels) {
        std::string doc;
        for (int i = 0; i < levels; ++i) doc += "<L n=\"x\">";
        for (int i = 0; i < levels; ++i) doc += "</L>";
        return doc;
    };
    std::string err;
    const size_t before = korsim::open_lists();
    i32 deepest = korsim::list_from_xml(nested(limit), &err);
    ASSERT_NE(deepest, 0) << err;
    EXPECT_EQ(korsim::open_lists(), before + (size_t)limit);
    for (int levels : {limit + 1, 10000}) {
        err.clear();
        EXPECT_EQ(korsim::list_from_xml(nested(levels), &err), 0) << levels;
        EXPECT_EQ(err, "lists nested more than 256 deep") << levels;
        EXPECT_EQ(korsim::open_lists(), before + (size_t)limit) << levels;
    }

    // One level more, made by hand, and written.
    i32 top = korsim::list_new();
    ASSERT_EQ(korsim::list_add_list(top, "x", deepest), korsim::SL_OK);
    const std::string out = korsim::list_to_xml(top);
    EXPECT_NE(out.find("nested too deep -->"), std::string::npos);
    i32 again = korsim::list_from_xml(out, &err);
    ASSERT_NE(again, 0) << err;
    // The copy holds limit levels: the innermost list is left out.
    EXPECT_EQ(korsim::open_lists(), before + (size_t)limit + 1 + (size_t)limit);
}

}  // namespace
