// The list-access helpers of class methods, as one table: each case one
// call on a small list, what it answers, what its output holds, the
// message it logs and how often it dumps the list.
#include <cmath>
#include <functional>

#include "yctest.h"

namespace {

using namespace yctest;

class ListAccessTest : public YcTest {};

// The rows share these lists and run in order, so a row that inserts changes what later rows find.
// Positions count from 1: T, E, D, S and L are items 1 to 5, which the itm rows rely on.
struct Probe {
    VLIST* list;    // <S n="T">abc</S> <S n="E"></S> <N n="D">2.5</N> <N n="S">7</N> <L n="L">...</L>
    i32 sublist;    // its "L"
    VLIST* sorted;  // texts AB, AD
    VLIST* numbers; // numbers 1, 3
    VLIST* typed;   // OBJTYPE "CURVE", NAME "ZC"
    VLIST* unnamed; // OBJTYPE "BOND", no NAME
    i32 stale;      // a list id that is gone
};

// Written as size/length/text, for example "4/3/abc". A negative length is taken as 0, since the
// cast to size_t would make it huge.
std::string vs(const varstring& v) {
    return std::to_string(v.size) + "/" + std::to_string(v.length) + "/" +
           (v.text ? std::string(v.text, (size_t)(v.length > 0 ? v.length : 0)) : "null");
}
// A missing value is a NaN, whose printed form varies between C libraries, so it gets a fixed
// word.
std::string num(double d) {
    if (std::isnan(d)) return "missing";
    char b[32];
    std::snprintf(b, sizeof b, "%g", d);
    return b;
}

TEST_F(ListAccessTest, HelpersAnswerReportAndLeaveTheListAsItWas) {
    Probe p{};
    const i32 list = xml_list(
        "<L><S n=\"T\">abc</S><S n=\"E\"></S><N n=\"D\">2.5</N><N n=\"S\">7</N><L n=\"L\"><N n=\"X\">1</N></L>"
        "<N n=\"BIG\">40000</N></L>");
    p.list = (VLIST*)korsim::list_handle(list);
    // The sublist rows compare ids and print 1 for this sublist, 0 for another list and -1 for a
    // null pointer.
    p.sublist = at(list, "L")->list;
    // Kept in ascending order, as the sorted-insert rows expect. The items have no names, so those
    // rows look them up by position.
    p.sorted = (VLIST*)korsim::list_handle(xml_list("<L><S>AB</S><S>AD</S></L>"));
    p.numbers = (VLIST*)korsim::list_handle(xml_list("<L><N>1</N><N>3</N></L>"));
    p.typed = (VLIST*)korsim::list_handle(xml_list("<L><S n=\"OBJTYPE\">CURVE</S><S n=\"NAME\">ZC</S></L>"));
    p.unnamed = (VLIST*)korsim::list_handle(xml_list("<L><S n=\"OBJTYPE\">BOND</S></L>"));
    // Made and freed at once, to get an id that was valid but no longer names a list.
    p.stale = korsim::list_new();
    korsim::list_free(p.stale);
    const double kMissing = std::nan("");
    // The method name the helpers put in their messages; the 4 after it in the calls is its
    // length.
    const char* m = "meth";
    // A call with host routine (v, s) refusing.
    auto refused = [&](int v, int slot, std::function<i32()> f) {
        h().fail_routine(v, slot, 5);
        const i32 r = f();
        h().clear_routine_failures();
        return std::to_string(r);
    };

    // The get helpers look up by name, the itm helpers by position. The number after a name is its
    // length, and a negative one has the helper measure the name; a null name with -1 counts as
    // empty. An item of the wrong type is reported like a missing one: T read as a number logs
    // 667/55, just as NO does. The two q forms log nothing, and their failure codes differ: 3 for
    // a missing text, 1 for an item that is no sublist.
    struct Case {
        // Not only a label: the loop below recognises the row starting with "insc measures" by
        // this text, so renaming that row breaks its exemption.
        const char* what;
        // Outputs are seeded with junk where it matters. On failure the logging helpers reset
        // them: 32767 for a short, missing for a double, null for a list, length 0 for a text.
        // rsogetlq instead leaves its output as it was, which the row proves with the address of
        // p, a pointer that is compared but not followed. rsoitmc sets length and text but keeps
        // the caller's size, hence "50/3/abc".
        std::function<std::string(Probe&)> run;  // "answer out"
        // The sorted inserts build on each other. Into AB, AD goes AC at position 2, making three;
        // AB is already there, and so is "AB" with trailing blanks, so the count stays 3; ZZ goes
        // last as item 4. Into 1, 3 goes 2 at position 2; 3 is present and a missing value is not
        // inserted, so the count stays 3; -1 then becomes item 1.
        const char* result;
        // Compared as a whole line, values included. For a wrong item type the sorted inserts name
        // the position they tried: item 1 of the two numbers, item 2 of the four texts. The second
        // holds only because earlier rows grew that list to four, so moving rows can change the
        // expected text. rsoltyp reports the wanted type, the list's NAME and the type found, with
        // "*missing name*" when there is no NAME.
        const char* message;  // the line logged, or "" for none
        // A logged failure usually dumps the list once. A refused sublist insert dumps twice, the
        // list and the sublist, but a stale id leaves only the list to dump. A null list gives a
        // message and no dump.
        int dumps;
    } const cases[] = {
        {"getc", [&](Probe& p) { varstring v{}; i32 r = rsogetc(p.list, "T", 1, &v, m, 4); return std::to_string(r) + " " + vs(v); },
         "0 4/3/abc", "", 0},
        {"getc measures a terminated name", [&](Probe& p) { varstring v{}; i32 r = rsogetc(p.list, "T", -1, &v, m, 4); return std::to_string(r) + " " + vs(v); },
         "0 4/3/abc", "", 0},
        {"getc missing", [&](Probe& p) { varstring v{9, 9, (char*)"x"}; i32 r = rsogetc(p.list, "NO", 2, &v, m, 4); return std::to_string(r) + " " + vs(v); },
         "1 0/0/null", "MSG 667/54: NO, meth", 1},
        {"getc null name", [&](Probe& p) { varstring v{}; i32 r = rsogetc(p.list, nullptr, -1, &v, m, 4); return std::to_string(r) + " " + vs(v); },
         "1 0/0/null", "MSG 667/54: , meth", 1},
        {"getcq", [&](Probe& p) { varstring v{}; i32 r = rsogetcq(p.list, "T", 1, &v); return std::to_string(r) + " " + vs(v); },
         "0 4/3/abc", "", 0},
        {"getcq empty text", [&](Probe& p) { varstring v{5, 5, (char*)"kept!"}; i32 r = rsogetcq(p.list, "E", 1, &v); return std::to_string(r) + " " + std::to_string(v.size) + "/" + std::to_string(v.length); },
         "0 0/0", "", 0},
        {"getcq missing", [&](Probe& p) { varstring v{5, 5, nullptr}; i32 r = rsogetcq(p.list, "NO", 2, &v); return std::to_string(r) + " " + vs(v); },
         "3 0/0/null", "", 0},
        {"getlq", [&](Probe& p) { VLIST* out = nullptr; i32 r = rsogetlq(p.list, "L", 1, &out); return std::to_string(r) + " " + std::to_string(out ? out->id == p.sublist : -1); },
         "0 1", "", 0},
        {"getlq not a sublist", [&](Probe& p) { VLIST* out = (VLIST*)&p; i32 r = rsogetlq(p.list, "T", 1, &out); return std::to_string(r) + " " + std::to_string(out == (VLIST*)&p); },
         "1 1", "", 0},
        {"gets", [&](Probe& p) { i16 v = 0; i32 r = rsogets(p.list, "S", 1, &v, m, 4); return std::to_string(r) + " " + std::to_string(v); },
         "0 7", "", 0},
        {"gets missing", [&](Probe& p) { i16 v = 0; i32 r = rsogets(p.list, "NO", 2, &v, m, 4); return std::to_string(r) + " " + std::to_string(v); },
         "1 32767", "MSG 667/55: NO, meth", 1},
        {"getd", [&](Probe& p) { double v = 0; i32 r = rsogetd(p.list, "D", 1, &v, m, 4); return std::to_string(r) + " " + num(v); },
         "0 2.5", "", 0},
        {"getd a text", [&](Probe& p) { double v = 0; i32 r = rsogetd(p.list, "T", 1, &v, m, 4); return std::to_string(r) + " " + num(v); },
         "1 missing", "MSG 667/55: T, meth", 1},
        {"getl", [&](Probe& p) { VLIST* out = nullptr; i32 r = rsogetl(p.list, "L", 1, &out, m, 4); return std::to_string(r) + " " + std::to_string(out ? out->id == p.sublist : -1); },
         "0 1", "", 0},
        {"getl missing", [&](Probe& p) { VLIST* out = (VLIST*)&p; i32 r = rsogetl(p.list, "NO", 2, &out, m, 4); return std::to_string(r) + " " + std::to_string(out == nullptr); },
         "1 1", "MSG 667/56: NO, meth", 1},
        {"itmc", [&](Probe& p) { varstring v{50, 0, nullptr}; i32 r = rsoitmc(p.list, 1, nullptr, &v, m, 4); return std::to_string(r) + " " + vs(v); },
         "0 50/3/abc", "", 0},
        {"itmc not a text", [&](Probe& p) { varstring v{50, 9, nullptr}; i32 r = rsoitmc(p.list, 3, nullptr, &v, m, 4); return std::to_string(r) + " " + std::to_string(v.length); },
         "1 0", "MSG 667/90: 3, meth", 1},
        {"itmd", [&](Probe& p) { double v = 0; i32 r = rsoitmd(p.list, 3, nullptr, &v, m, 4); return std::to_string(r) + " " + num(v); },
         "0 2.5", "", 0},
        {"itmd outside", [&](Probe& p) { double v = 0; i32 r = rsoitmd(p.list, 99, nullptr, &v, m, 4); return std::to_string(r) + " " + num(v); },
         "1 missing", "MSG 667/92: 99, meth", 1},
        {"itml", [&](Probe& p) { VLIST* out = nullptr; i32 r = rsoitml(p.list, 5, nullptr, &out, m, 4); return std::to_string(r) + " " + std::to_string(out ? out->id == p.sublist : -1); },
         "0 1", "", 0},
        {"itml not a sublist", [&](Probe& p) { VLIST* out = (VLIST*)&p; i32 r = rsoitml(p.list, 1, nullptr, &out, m, 4); return std::to_string(r) + " " + std::to_string(out == nullptr); },
         "1 1", "MSG 667/93: 1, meth", 1},
        {"insc measures its name", [&](Probe& p) { varstring v{3, 3, (char*)"xyz"}; return std::to_string(rsoinsc(p.list, &v, "BAD", -5, m, 4)); },
         "0", "", 0},
        {"insc refused", [&](Probe& p) { varstring v{3, 3, (char*)"xyz"}; return refused(232, 76, [&] { return rsoinsc(p.list, &v, "N", 1, m, 4); }); },
         "1", "MSG 667/60: N, meth, xyz", 1},
        {"inss refused", [&](Probe& p) { return refused(232, 81, [&] { return rsoinss(p.list, 4, "N", 1, m, 4); }); },
         "1", "MSG 667/61: N, meth, 4", 1},
        {"insd refused", [&](Probe& p) { return refused(232, 77, [&] { return rsoinsd(p.list, 2.5, "N", 1, m, 4); }); },
         "1", "MSG 667/61: N, meth, 2.5", 1},
        {"insl refused", [&](Probe& p) { return refused(232, 79, [&] { return rsoinsl(p.list, p.sublist, "N", 1, m, 4); }); },
         "1", "MSG 667/62: N, meth", 2},
        {"insl of a stale id", [&](Probe& p) { return std::to_string(rsoinsl(p.numbers, p.stale, "S", 1, m, 4)); },
         "1", "MSG 667/62: S, meth", 1},
        {"sric insert refused", [&](Probe& p) { varstring v{1, 1, (char*)"B"}; return refused(232, 76, [&] { return rsosric(p.sorted, &v, "B", 1, m, 4); }); },
         "1", "MSG 667/54: B, meth", 1},
        {"sric between", [&](Probe& p) { varstring v{2, 2, (char*)"AC"}; i32 r = rsosric(p.sorted, &v, "", 0, m, 4); return std::to_string(r) + " " + korsim::list_item(p.sorted->id, 2)->text + " " + std::to_string(p.sorted->count); },
         "0 AC 3", "", 0},
        {"sric present", [&](Probe& p) { varstring v{2, 2, (char*)"AB"}; i32 r = rsosric(p.sorted, &v, "", 0, m, 4); return std::to_string(r) + " " + std::to_string(p.sorted->count); },
         "0 3", "", 0},
        {"sric present with blanks", [&](Probe& p) { varstring v{5, 5, (char*)"AB   "}; i32 r = rsosric(p.sorted, &v, "", 0, m, 4); return std::to_string(r) + " " + std::to_string(p.sorted->count); },
         "0 3", "", 0},
        {"sric last", [&](Probe& p) { varstring v{2, 2, (char*)"ZZ"}; i32 r = rsosric(p.sorted, &v, "Z", 1, m, 4); return std::to_string(r) + " " + korsim::list_item(p.sorted->id, 4)->text; },
         "0 ZZ", "", 0},
        {"sric not texts", [&](Probe& p) { varstring v{1, 1, (char*)"A"}; return std::to_string(rsosric(p.numbers, &v, "", 0, m, 4)); },
         "1", "MSG 667/90: 1, meth", 1},
        {"srid between", [&](Probe& p) { i32 r = rsosrid(p.numbers, 2, "", 0, m, 4); return std::to_string(r) + " " + num(korsim::list_item(p.numbers->id, 2)->number); },
         "0 2", "", 0},
        {"srid present", [&](Probe& p) { i32 r = rsosrid(p.numbers, 3, "", 0, m, 4); return std::to_string(r) + " " + std::to_string(p.numbers->count); },
         "0 3", "", 0},
        {"srid missing value", [&](Probe& p) { i32 r = rsosrid(p.numbers, kMissing, "", 0, m, 4); return std::to_string(r) + " " + std::to_string(p.numbers->count); },
         "0 3", "", 0},
        {"srid first", [&](Probe& p) { i32 r = rsosrid(p.numbers, -1, "", 0, m, 4); return std::to_string(r) + " " + num(korsim::list_item(p.numbers->id, 1)->number); },
         "0 -1", "", 0},
        {"srid not numbers", [&](Probe& p) { return std::to_string(rsosrid(p.sorted, 1, "", 0, m, 4)); },
         "1", "MSG 667/92: 2, meth", 1},
        {"ltyp", [&](Probe& p) { return std::to_string(rsoltyp(p.typed, "CURVE", m, 4)); }, "0", "", 0},
        {"ltyp padded", [&](Probe& p) { return std::to_string(rsoltyp(p.typed, "CURVE  ", m, 4)); }, "0", "", 0},
        {"ltyp other", [&](Probe& p) { return std::to_string(rsoltyp(p.typed, "BOND", m, 4)); },
         "1", "MSG 667/70: meth, BOND, ZC, CURVE", 1},
        {"ltyp without a name", [&](Probe& p) { return std::to_string(rsoltyp(p.unnamed, "CURVE", m, 4)); },
         "1", "MSG 667/70: meth, CURVE, *missing name*, BOND", 2},
        {"ltyp without a type", [&](Probe& p) { return std::to_string(rsoltyp(p.list, "CURVE", m, 4)); },
         "1", "MSG 667/54: OBJTYPE, meth", 1},
        {"ltyp no list", [&](Probe& p) { return std::to_string(rsoltyp(nullptr, "CURVE", m, 4)); },
         "1", "MSG 667/67: CURVE, meth", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken per row and not once for the table, because the "insc measures" row adds an item
        // that later rows must find unchanged.
        const std::string before = xml(list);
        const size_t from = log_size();
        EXPECT_EQ(c.run(p), c.result);
        const std::vector<std::string> log = log_from(from);
        int dumps = 0;
        // Starts out true when no message is expected, so the search below can only fail rows that
        // name one.
        bool found = !*c.message;
        for (const std::string& l : log) {
            // List and sublist dumps have different headings; both count towards the row's number.
            dumps += l.rfind("The invalid list: ", 0) == 0 || l.rfind("The invalid sublist: ", 0) == 0;
            found = found || l == c.message;
        }
        EXPECT_TRUE(found) << c.message << " in\n" << testing::PrintToString(log);
        // A row without a message must log nothing at all, so a stray dump or an unexpected
        // message fails it too.
        if (!*c.message) {
            EXPECT_TRUE(log.empty()) << testing::PrintToString(log);
        }
        EXPECT_EQ(dumps, c.dumps);
        // This row's insert succeeds, so the main list is meant to change. The check covers only
        // that list; the sorted texts and numbers do change, and their rows check them through the
        // result.
        if (std::string(c.what).rfind("insc measures", 0) != 0) {
            EXPECT_EQ(xml(list), before);
        }
    }
    // The append that worked.
    varstring v{3, 3, (char*)"xyz"};
    // The length -1 is measured here, while the next three calls give the exact length 2.
    EXPECT_EQ(rsoinsc(p.list, &v, "NEW", -1, m, 4), 0);
    EXPECT_EQ(rsoinss(p.list, 4, "NS", 2, m, 4), 0);
    EXPECT_EQ(rsoinsd(p.list, 0.5, "ND", 2, m, 4), 0);
    // Registered as the test's own until the insert succeeds, then taken off again, because a
    // sublist belongs to the list that holds it. pop_back removes the right entry only while
    // nothing else is registered in between.
    const i32 sub = own(korsim::list_new());
    EXPECT_EQ(rsoinsl(p.list, sub, "NL", 2, m, 4), 0);
    caller_.pop_back();  // the list holds it now
    const std::vector<std::string> n = names(list);
    // New items are appended, so the last five names show the order of the calls. BAD comes from
    // the table row that passed length -5, which makes this check depend on that row having run.
    EXPECT_EQ(std::vector<std::string>(n.end() - 5, n.end()),
              (std::vector<std::string>{"BAD", "NEW", "NS", "ND", "NL"}));
    // The short is stored as an ordinary number item and reads back through the same field as a
    // double.
    EXPECT_EQ(at(list, "NS")->number, 4);
}

}  // namespace
