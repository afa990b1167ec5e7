// Conversions: varstring arrays, deep copies, host lists both ways, the
// nesting limit, cycles, insert failures and exhaustion.
#include <cstring>
#include <string>
#include <vector>

#include "korsim/lists.h"
#include "maplist_fixture.h"

using namespace mltest;
using namespace korsim;

namespace {

class Conversions : public PoolTest {
protected:
    maplist* make() {
        maplist* ml = ml_create(pool());
        EXPECT_NE(ml, nullptr);
        return ml;
    }
    static VLIST* vl(i32 id) { return reinterpret_cast<VLIST*>(list_handle(id)); }

    // A maplist nested `levels` deep (the top counts), a number at the bottom.
    maplist* ml_chain(int levels) {
        maplist* top = make();
        maplist* at = top;
        for (int i = 1; i < levels; ++i) {
            maplist* sub = make();
            ml_add_maplist(at, "D", sub);
            at = sub;
        }
        ml_add_number(at, "BOTTOM", 1);
        return top;
    }
    static i32 list_chain(int levels) {
        i32 top = list_new();
        i32 at = top;
        for (int i = 1; i < levels; ++i) {
            i32 sub = list_new();
            list_add_list(at, "D", sub);
            at = sub;
        }
        list_add_number(at, "BOTTOM", 1);
        return top;
    }
    static int ml_depth(maplist* ml) {
        int d = 1;
        for (entry* e = ml_get_entry_by_key(ml, "D"); e_is_maplist(e); e = ml_get_entry_by_key(ml, "D")) {
            ml = (maplist*)e->value.ptr;
            ++d;
        }
        return d;
    }
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        for (auto& l : h_->log())
            if (l.failure) out.push_back(l.text);
        return out;
    }
};

// A host list as text: name, kind (T text, N number, L list) and value of
// each item, sublists in brackets.
std::string shape(i32 id) {
    std::string s;
    for (const ListItem& it : list_items(id)) {
        s += it.name ? *it.name : "-";
        if (it.type == 'C' || it.type == 'P' || it.type == '$' || it.type == 'T')
            s += ":T'" + it.text + "'";
        else if (it.type == 'L' || it.type == 'O')
            s += ":L[" + shape(it.list) + "]";
        else
            s += ":N" + std::to_string(it.number);
        s += " ";
    }
    return s;
}

// A maplist in the same form (M a missing entry or a gap, V a varstring).
std::string shape(maplist* ml) {
    std::string s;
    for (i32 i = 0; i < ml_get_size(ml); ++i) {
        entry* e = ml_get_entry_by_index(ml, i);
        s += e && e->key.length ? key_of(e) : "-";
        if (!e || e_is_missing(e))
            s += ":M";
        else if (e_is_varstring(e))
            s += ":V'" + std::string(e->value.vs.text, (size_t)e->value.vs.length) + "'";
        else if (e_is_string(e))
            s += ":T'" + std::string((const char*)e->value.ptr) + "'";
        else if (e_is_maplist(e))
            s += ":L[" + shape((maplist*)e->value.ptr) + "]";
        else
            s += ":N" + std::to_string(e_get_dvalue(e));
        s += " ";
    }
    return s;
}

TEST_F(Conversions, VarstringArraysBothWays) {
    char x[] = "X";
    varstring a = vs_of(x, 1), no_text = vs_of(nullptr, 0), b = vs_of("BB", 2);
    varstring* arr[] = {&a, nullptr, &no_text, &b};
    maplist* ml = make();
    ASSERT_EQ(varstring_to_ml(arr, 4, ml), ml);
    ASSERT_EQ(ml_get_size(ml), 2);
    EXPECT_EQ(e_get_vvalue(ml_get_entry_by_index(ml, 1))->text, b.text);
    EXPECT_EQ(ml_get_entry_by_index(ml, 1)->key.length, 0);
    EXPECT_EQ(varstring_to_ml(arr, 0, ml), ml);
    EXPECT_EQ(varstring_to_ml(nullptr, 4, ml), ml);
    EXPECT_EQ(ml_get_size(ml), 2);
    h().fail_allocation(1);
    EXPECT_EQ(varstring_to_ml(arr, 4, ml), nullptr);  // a lost name is a failure
    h().fail_allocation(0);

    // String, number, varstring and a gap.
    maplist* src = make();
    ml_add_string(src, "S", x);
    ml_add_number(src, "N", 2);
    entry* v = ml_add_varstring(src, "V", &b);
    ml_add_entry(src, e_create(pool(), "G", 4, &b, E_VARSTRING));
    varstring** out = ml_to_varstringlist_ref(src, pool());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0]->size, 1);
    EXPECT_EQ(out[0]->length, 1);
    EXPECT_EQ(out[0]->text, x);
    EXPECT_EQ(out[1]->size, 0);
    EXPECT_EQ(out[1]->length, 0);
    EXPECT_EQ(out[1]->text, nullptr);
    EXPECT_EQ(out[2], e_get_vvalue(v));  // a reference into the entry
    EXPECT_EQ(out[3]->length, 0);        // the gap
    EXPECT_EQ(out[3]->text, nullptr);
    // A text too long for 16 bits fails the conversion.
    std::string big(40000, 'b');
    ml_add_string(src, "BIG", big.c_str());
    EXPECT_EQ(ml_to_varstringlist_ref(src, pool()), nullptr);
    EXPECT_EQ(ml_to_varstringlist_ref(nullptr, pool()), nullptr);
    EXPECT_EQ(ml_to_varstringlist_ref(src, nullptr), nullptr);
}

// Many names at once leave the maplist exactly as adding them one by one
// does, through every growth of the slots, with gaps and after keyed
// entries; memory running out leaves a clean prefix.
TEST_F(Conversions, ManyNamesAsSingleAdds) {
    std::vector<std::string> texts;
    std::vector<varstring> held(300);
    std::vector<varstring*> arr(300);
    for (int i = 0; i < 300; ++i) texts.push_back("N" + std::to_string(i));
    for (int i = 0; i < 300; ++i) {
        held[i] = vs_of(texts[i].c_str(), (i16)texts[i].size());
        arr[i] = i % 37 == 5 ? nullptr : &held[i];
    }
    held[11] = vs_of(nullptr, 0);
    held[12] = vs_of(texts[12].c_str(), 0);  // an empty text is still a name
    auto one_by_one = [&](maplist* ml, i32 n) {
        for (i32 i = 0; i < n; ++i)
            if (arr[i] && arr[i]->text && !ml_add_varstring(ml, nullptr, arr[i])) return false;
        return true;
    };
    auto state = [&](maplist* ml) {
        std::string s = shape(ml) + "|cap " + std::to_string(ml->list->capacity);
        for (i32 i = 0; i < ml_get_size(ml); ++i) {
            entry* e = ml_get_entry_by_index(ml, i);
            if (e && e->index != i) s += " misplaced " + std::to_string(i);
        }
        entry* newest = ml_get_entry_by_key(ml, nullptr);
        s += "|newest " + std::to_string(e_get_index(newest));
        return s;
    };
    for (i32 n : {1, 2, 3, 64, 65, 300}) {
        maplist* a = make();
        maplist* b = make();
        ml_add_number(a, "K", 1);
        ml_add_number(b, "K", 1);
        ASSERT_TRUE(one_by_one(a, n));
        ASSERT_EQ(varstring_to_ml(arr.data(), n, b), b);
        EXPECT_EQ(state(b), state(a)) << n;
        EXPECT_EQ(e_get_dvalue(ml_get_entry_by_key(b, "K")), 1.0);
    }
    // A negative length stops the names there; those before it stay.
    held[200].length = -1;
    {
        maplist* a = make();
        maplist* b = make();
        EXPECT_FALSE(one_by_one(a, 300));
        EXPECT_EQ(varstring_to_ml(arr.data(), 300, b), nullptr);
        EXPECT_EQ(state(b), state(a));
    }
    held[200] = vs_of(texts[200].c_str(), (i16)texts[200].size());
    // Out of memory at any allocation, or at just one: the names are all
    // there, or a failure leaves the first of them, each in its place, the
    // newest findable.
    maplist* whole = make();
    ASSERT_TRUE(one_by_one(whole, 300));
    const std::string all = shape(whole);
    for (bool only_that : {false, true}) {
        for (int fail_at = 1; fail_at < 40; ++fail_at) {
            maplist* b = make();
            h().fail_allocation(fail_at, only_that);
            maplist* many = varstring_to_ml(arr.data(), 300, b);
            h().fail_allocation(0);
            std::string got = shape(b);
            if (many) {
                EXPECT_EQ(got, all) << fail_at;
            } else {
                EXPECT_EQ(all.compare(0, got.size(), got), 0) << fail_at << ": " << got;
            }
            std::string st = state(b);
            EXPECT_EQ(st.find("misplaced"), std::string::npos) << st;
            EXPECT_NE(st.find("|newest " + std::to_string(ml_get_size(b) - 1)), std::string::npos) << st;
        }
    }
}

TEST_F(Conversions, DeepCopySharesTextsAndCopiesNesting) {
    maplist* src = make();
    maplist* sub = make();
    const char* text = "t";
    varstring vs = vs_of("vs", 2);
    ml_add_string(src, "S", text);
    ml_add_maplist(src, "M", sub);
    ml_add_number(sub, "N", 3);
    ml_add_varstring(sub, nullptr, &vs);
    ml_add_entry(src, e_create(pool(), "GAPPED", 3, nullptr, E_MISSING));  // slot 2 is a gap
    maplist* dst = make();
    ASSERT_EQ(ml_to_ml(src, dst), dst);
    EXPECT_EQ(shape(dst), shape(src));
    entry* s = ml_get_entry_by_key(dst, "S");
    EXPECT_EQ(s->value.ptr, text);
    EXPECT_EQ(s->key.text, ml_get_entry_by_key(src, "S")->key.text);
    maplist* copy = (maplist*)ml_get_entry_by_key(dst, "M")->value.ptr;
    EXPECT_NE(copy, sub);
    EXPECT_EQ(e_get_vvalue(ml_get_entry_by_index(copy, 1))->text, vs.text);
    EXPECT_EQ(e_get_vvalue(ml_get_entry_by_index(copy, 1)), &ml_get_entry_by_index(copy, 1)->value.vs);
    entry* gap = ml_get_entry_by_index(dst, 2);
    ASSERT_NE(gap, nullptr);
    EXPECT_TRUE(e_is_missing(gap));
    EXPECT_EQ(gap->index, 2);
    EXPECT_EQ(ml_to_ml(nullptr, dst), dst);
    EXPECT_EQ(ml_to_ml(src, nullptr), nullptr);
    EXPECT_EQ(ml_to_ml(src, src), nullptr);
}

TEST_F(Conversions, HostListsRoundTripThroughMaplists) {
    i32 top = list_new();
    i32 sub = list_new();
    i32 obj = list_new();
    list_add_text(top, "C", "see", 'C');
    list_add_text(top, "P", "pee", 'P');
    list_add_text(top, "D", "", '$');
    list_add_text(top, "T", "tee", 'T');
    list_add_number(top, "N", 1.5);
    list_add_integer(top, "I", -70000);
    list_add_short(top, "SH", -3);
    list_add_byte(top, "B", 250);
    list_add_variable(top, "V", 6.25);
    list_add_list(top, "SUB", sub);
    list_add_text(sub, "", "unnamed");
    list_add_list(sub, "INNER", list_new());
    list_add_list(top, "OBJ", obj, 'O');
    list_add_number(obj, "X", 1);
    const std::string want = shape(top);

    maplist* ml = make();
    VLIST* handle = vl(top);
    ASSERT_EQ(sl_to_ml(handle, ml), ml);
    EXPECT_EQ(handle->cursor_index, 11);
    EXPECT_EQ((void*)handle->cursor, (void*)list_handle(top)->last);
    // The maplist keeps its own copies of names and texts.
    ASSERT_TRUE(list_free(top, true));
    EXPECT_EQ(shape(ml), want);

    i32 back = list_new();
    ASSERT_EQ(ml_to_sl(ml, vl(back), nullptr), vl(back));
    EXPECT_EQ(shape(back), want);
    EXPECT_EQ(list_item(back, 1)->type, 'C');
    EXPECT_EQ(list_item(back, 6)->type, 'N');
    EXPECT_EQ(list_item(back, 11)->type, 'L');
    // A list appended to again keeps what it held.
    ASSERT_EQ(sl_to_ml(vl(back), ml), ml);
    EXPECT_EQ(ml_get_size(ml), 22);
    list_free(back, true);
    EXPECT_EQ(open_lists(), 0u);

    // Null and empty ends.
    i32 empty = list_new();
    EXPECT_EQ(sl_to_ml(nullptr, ml), ml);
    EXPECT_EQ(sl_to_ml(vl(empty), ml), ml);
    EXPECT_EQ(sl_to_ml(vl(empty), nullptr), nullptr);
    EXPECT_EQ(ml_to_sl(nullptr, vl(empty), nullptr), vl(empty));
    EXPECT_EQ(ml_to_sl(ml, nullptr, nullptr), nullptr);
    EXPECT_EQ(list_size(empty), 0);
    list_free(empty);
}

TEST_F(Conversions, InsertFailuresLogOnceAndFreeTheOrphanedSublist) {
    struct Case {
        int slot;
        i32 code;
        const char* line;
        i32 kept;  // items left in the target list
    } cases[] = {
        {76, 1, "Attempt to insert STRING failed.", 0},
        {77, 1, "Attempt to insert NUMBER failed.", 1},  // inside the nested list
        {94, 0, "Out of memory.", 1},
        {79, 1, "Attempt to insert VLIST failed.", 1},
    };
    maplist* ml = make();
    maplist* sub = make();
    ml_add_string(ml, "S", "s");
    ml_add_maplist(ml, "M", sub);
    ml_add_number(sub, "X", 1);
    ml_add_number(ml, "N", 2);
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        i32 target = list_new();
        size_t logged = failures().size();
        h().fail_routine(232, c.slot, c.code);
        EXPECT_EQ(ml_to_sl(ml, vl(target), nullptr), nullptr);
        h().clear_routine_failures();
        auto f = failures();
        ASSERT_EQ(f.size(), logged + 1);
        EXPECT_EQ(f.back(), c.line);
        EXPECT_EQ(list_size(target), c.kept);
        EXPECT_EQ(open_lists(), 1u);  // the target only
        list_free(target);
    }
}

TEST_F(Conversions, NestingLimitAndCyclesFailEveryConversion) {
    // 256 levels convert, 257 do not.
    maplist* ok = ml_chain(ML_MAX_DEPTH);
    maplist* deep = ml_chain(ML_MAX_DEPTH + 1);
    maplist* copy = make();
    ASSERT_EQ(ml_to_ml(ok, copy), copy);
    EXPECT_EQ(ml_depth(copy), ML_MAX_DEPTH);
    EXPECT_EQ(ml_to_ml(deep, make()), nullptr);

    i32 target = list_new();
    ASSERT_EQ(ml_to_sl(ok, vl(target), nullptr), vl(target));
    EXPECT_EQ(open_lists(), (size_t)ML_MAX_DEPTH);
    maplist* back = make();
    ASSERT_EQ(sl_to_ml(vl(target), back), back);
    EXPECT_EQ(ml_depth(back), ML_MAX_DEPTH);
    list_free(target, true);

    target = list_new();
    EXPECT_EQ(ml_to_sl(deep, vl(target), nullptr), nullptr);
    EXPECT_EQ(failures().size(), 1u);
    EXPECT_EQ(open_lists(), 1u);  // every sublist made on the way was freed
    EXPECT_EQ(list_size(target), 0);
    list_free(target);

    i32 too_deep = list_chain(ML_MAX_DEPTH + 1);
    EXPECT_EQ(sl_to_ml(vl(too_deep), make()), nullptr);
    list_free(too_deep, true);

    // A maplist inside itself, and a host list inside itself.
    maplist* cyc = make();
    maplist* mid = make();
    ml_add_number(cyc, "A", 1);
    ml_add_maplist(cyc, "MID", mid);
    ml_add_maplist(mid, "UP", cyc);
    EXPECT_EQ(ml_to_ml(cyc, make()), nullptr);
    target = list_new();
    EXPECT_EQ(ml_to_sl(cyc, vl(target), nullptr), nullptr);
    EXPECT_EQ(open_lists(), 1u);
    list_free(target);
    i32 self = list_new();
    list_add_number(self, "A", 1);
    list_add_list(self, "SELF", self);
    EXPECT_EQ(sl_to_ml(vl(self), make()), nullptr);
    list_free(self, true);

    // The same maplist twice is no cycle.
    maplist* shared = make();
    maplist* twice = make();
    ml_add_number(shared, "X", 1);
    ml_add_maplist(twice, "A", shared);
    ml_add_maplist(twice, "B", shared);
    target = list_new();
    ASSERT_EQ(ml_to_sl(twice, vl(target), nullptr), vl(target));
    EXPECT_EQ(shape(target), "A:L[X:N1.000000 ] B:L[X:N1.000000 ] ");
    list_free(target, true);
    EXPECT_EQ(open_lists(), 0u);
}

TEST_F(Conversions, ExhaustionAnswersCleanly) {
    i32 src = list_new();
    i32 sub = list_new();
    list_add_text(src, "T", "text");
    list_add_list(src, "SUB", sub);
    list_add_number(sub, "N", 2);
    list_add_text(sub, "U", "u");
    const std::string want = shape(src);
    maplist* full = make();
    ASSERT_EQ(sl_to_ml(vl(src), full), full);

    // Each allocation in turn fails: a conversion answers its result in
    // full, or null; a failed one into a host list leaves no list behind.
    int failed_in = 0, failed_out = 0;
    for (long n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        maplist* ml = make();
        ASSERT_NE(ml, nullptr);
        h().fail_allocation(n, true);
        maplist* got = sl_to_ml(vl(src), ml);
        h().fail_allocation(0);
        if (got) {
            EXPECT_EQ(shape(got), want);
        } else {
            ++failed_in;
        }

        i32 target = list_new();
        h().fail_allocation(n, true);
        VLIST* out = ml_to_sl(full, vl(target), nullptr);
        h().fail_allocation(0);
        if (out) {
            EXPECT_EQ(shape(target), want);
        } else {
            ++failed_out;
            EXPECT_FALSE(failures().empty());
        }
        EXPECT_EQ(open_lists(), out ? 4u : 3u);  // src, sub, the target and its new sublist
        list_free(target, true);
    }
    EXPECT_GT(failed_in, 0);
    EXPECT_GT(failed_out, 0);
    list_free(src, true);
}

}  // namespace
