// The bond-list read (rsoyrdl) and the write-back of edited curves
// (rsoysvl) through the loaded module.
#include <fstream>
#include <sstream>

#include "yctest.h"

namespace {

using namespace yctest;
using korsim::CallArg;

class BondListTest : public YcTest {
protected:
    i32 sample_bonds() {
        std::ifstream f(korsim::sample_library_dir() + "/bonds.xml");
        std::stringstream s;
        s << f.rdbuf();
        return xml_list(s.str());
    }
    // A point list of n points (MATURITY i, YIELD y).
    static std::string points(int n, double y = 4) {
        std::string t = "<L n=\"COORDS\">";
        for (int i = 1; i <= n; ++i)
            t += "<L n=\"" + std::to_string(i) + "\"><N n=\"LOGMATUR\">0</N><N n=\"YIELD\">" + std::to_string(y) +
                 "</N><N n=\"MATURITY\">" + std::to_string(i) + "</N></L>";
        return t + "</L>";
    }
    // Marks a BondEntry edited (or not) and gives it new points, as the
    // display does.
    static void edit(i32 obj, const std::string& curve, const char* mark, double yield) {
        const i32 a = attributes(obj);
        korsim::list_set_text(at(a, "BONDS/" + curve + "/ATTR")->list, "EDITED", mark);
        const i32 coords = at(a, "BONDS/" + curve + "/COORDS")->list;
        korsim::list_clear(coords, true);
        const i32 p = korsim::list_new();
        korsim::list_add_number(p, "MATURITY", 9);
        korsim::list_add_number(p, "YIELD", yield);
        korsim::list_add_list(coords, "1", p);
    }
};

TEST_F(BondListTest, SampleBondListSkipsTheCurveWithoutPoints) {
    const i32 obj = object();
    const i32 bonds = sample_bonds();
    const std::string given = xml(bonds);
    const size_t from = log_size();
    Outcome o = read_bonds(obj, bonds, "Bonds   ");
    EXPECT_EQ(o.answer, 0);
    EXPECT_EQ(o.code, 0);
    const i32 a = attributes(obj);
    EXPECT_EQ(xml(bonds), given);
    EXPECT_EQ(names(a), (std::vector<std::string>{"BONDS", "VARLIST", "LABEL"}));
    EXPECT_EQ(text_at(a, "LABEL"), "Bonds");
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"TREASURY", "AGENCY"}));
    EXPECT_EQ(names_at(a, "VARLIST"), (std::vector<std::string>{"TREASURY", "AGENCY"}));
    EXPECT_EQ(names_at(a, "VARLIST/TREASURY"), (std::vector<std::string>{"MATNAME", "MATLABEL", "YLDNAME", "YLDLABEL"}));
    EXPECT_EQ(text_at(a, "VARLIST/TREASURY/MATNAME"), "TMAT");
    EXPECT_EQ(text_at(a, "VARLIST/TREASURY/YLDLABEL"), "Treasury yields");
    EXPECT_EQ(text_at(a, "VARLIST/AGENCY/MATNAME"), "MATURITY2");
    EXPECT_EQ(text_at(a, "VARLIST/AGENCY/MATLABEL"), "Bond maturity");
    EXPECT_EQ(text_at(a, "VARLIST/AGENCY/YLDNAME"), "YIELD2");
    EXPECT_EQ(text_at(a, "VARLIST/AGENCY/YLDLABEL"), "Bond yield");
    EXPECT_EQ(text_at(a, "BONDS/TREASURY/ATTR/LABEL"), "Treasury yields");
    EXPECT_EQ(text_at(a, "BONDS/AGENCY/ATTR/LABEL"), "Yield Curve");
    EXPECT_EQ(text_at(a, "BONDS/TREASURY/ATTR/COLOR"), "BLUE");
    EXPECT_EQ(text_at(a, "BONDS/AGENCY/ATTR/COLOR"), "GREEN");  // DRAFT used up CYAN
    EXPECT_EQ(text_at(a, "BONDS/TREASURY/ATTR/PICKED"), "Y");
    EXPECT_EQ(text_at(a, "BONDS/AGENCY/ATTR/PICKED"), "N");
    // The points are copies of the caller's, as they are.
    EXPECT_EQ(xml(at(a, "BONDS/TREASURY/COORDS")->list), xml(at(bonds, "TREASURY/COORDS")->list));
    EXPECT_NE(at(a, "BONDS/TREASURY/COORDS")->list, at(bonds, "TREASURY/COORDS")->list);
    EXPECT_EQ(curve_object(obj)->curves, 2);
    EXPECT_EQ(curve_object(obj)->bond_list, bonds);
    const std::vector<std::string> log = log_from(from);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "---------------- KORCURVE:RSKGYRL --------------------------");
    EXPECT_EQ(log[1], "Reading Bonds   ");
    EXPECT_EQ(log[2].rfind("BONDLIST", 0), 0u);
    EXPECT_TRUE(logged("rskgyr rc=0", from));
}

// Items that are skipped use up their colour position but no sequence
// number; the fifth entry made is visible.
TEST_F(BondListTest, SkippedItemsKeepColourPositionsAndSequenceNumbersCountEntries) {
    const i32 obj = object();
    const std::string p = points(2);
    const i32 bonds = xml_list("<L><L n=\"A\">" + p + "</L><S n=\"TEXT\">x</S><L>" + p + "</L><L n=\"   \">" + p +
                               "</L><L n=\"NOPTS\"><S n=\"MATNAME\">M</S></L><L n=\"B\">" + p +
                               "<S n=\"MATNAME\">BM  </S><S n=\"MATLABEL\"></S></L><L n=\"C\">" + p +
                               "</L><L n=\"D\">" + p + "</L><L n=\"E\">" + p + "</L><L n=\"F\">" + p + "</L></L>");
    EXPECT_EQ(read_bonds(obj, bonds, "").code, 0);
    const i32 a = attributes(obj);
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(text_at(a, "LABEL"), "Yield Curve");
    struct Entry {
        const char* name;
        const char* color;
        const char* matname;
        const char* matlabel;
        const char* visible;
    } const entries[] = {{"A", "BLUE", "MATURITY1", "Bond maturity", "N"},
                         {"B", "BROWN", "BM", "Bond maturity", "N"},
                         {"C", "ORANGE", "MATURITY3", "Bond maturity", "N"},
                         {"E", "YELLOW", "MATURITY5", "Bond maturity", "Y"},
                         {"F", "BLUE", "MATURITY6", "Bond maturity", "N"}};
    for (const Entry& e : entries) {
        const std::string b = std::string("BONDS/") + e.name + "/ATTR/";
        EXPECT_EQ(text_at(a, b + "COLOR"), e.color) << e.name;
        EXPECT_EQ(text_at(a, b + "VISIBILE"), e.visible) << e.name;
        EXPECT_EQ(text_at(a, std::string("VARLIST/") + e.name + "/MATNAME"), e.matname) << e.name;
        EXPECT_EQ(text_at(a, std::string("VARLIST/") + e.name + "/MATLABEL"), e.matlabel) << e.name;
    }
}

TEST_F(BondListTest, ReadsTheFirst999Items) {
    const i32 obj = object();
    std::string t = "<L>";
    for (int i = 1; i <= 1000; ++i) t += "<L n=\"C" + std::to_string(i) + "\">" + points(1) + "</L>";
    const i32 bonds = xml_list(t + "</L>");
    EXPECT_EQ(read_bonds(obj, bonds).code, 0);
    const std::vector<std::string> n = names_at(attributes(obj), "BONDS");
    ASSERT_EQ(n.size(), 999u);
    EXPECT_EQ(n.back(), "C999");
    EXPECT_EQ(text_at(attributes(obj), "VARLIST/C999/YLDNAME"), "YIELD999");
    EXPECT_EQ(curve_object(obj)->curves, 999);
}

TEST_F(BondListTest, SecondReadReplacesTheCurvesAndAddsALabel) {
    const i32 obj = object();
    ASSERT_EQ(read_bonds(obj, sample_bonds(), "First").code, 0);
    const i32 other = xml_list("<L><L n=\"ONLY\">" + points(3) + "</L></L>");
    ASSERT_EQ(read_bonds(obj, other, "Second").code, 0);
    const i32 a = attributes(obj);
    EXPECT_EQ(names(a), (std::vector<std::string>{"BONDS", "VARLIST", "LABEL", "LABEL"}));
    EXPECT_EQ(korsim::list_item(a, 3)->text, "First");
    EXPECT_EQ(korsim::list_item(a, 4)->text, "Second");
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"ONLY"}));
    EXPECT_EQ(names_at(a, "VARLIST"), (std::vector<std::string>{"ONLY"}));
    EXPECT_EQ(curve_object(obj)->bond_list, other);
}

TEST_F(BondListTest, EmptyOrNoBondListIsRefused) {
    const i32 obj = object();
    ASSERT_EQ(read_bonds(obj, sample_bonds()).code, 0);
    const std::string before = state(obj);
    for (i32 list : {xml_list("<L/>"), 0}) {
        const size_t from = log_size();
        Outcome o = read_bonds(obj, list);
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.message, "The curves cannot be read from the bond list.");
        EXPECT_TRUE(logged("Empty bond list", from));
        EXPECT_EQ(state(obj), before);
    }
}

// The write-back: entries whose EDITED does not begin with "N" replace
// the points of the caller's item of their name (the same COORDS list)
// and set its EDITED to "Y"; the others, and entries the caller's list no
// longer has, change nothing.
TEST_F(BondListTest, WriteBackCopiesTheEditedCurves) {
    struct Case {
        const char* mark;
        bool written;
    } const cases[] = {{"Y", true}, {"n", true}, {"yes", true}, {"N", false}, {"No", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("EDITED \"") + c.mark + "\"");
        const i32 obj = object();
        const i32 bonds = sample_bonds();
        ASSERT_EQ(read_bonds(obj, bonds).code, 0);
        const i32 coords = at(bonds, "TREASURY/COORDS")->list;
        const std::string before = xml(bonds);
        edit(obj, "TREASURY", c.mark, 7.5);
        const size_t from = log_size();
        Outcome o = save(obj);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(at(bonds, "TREASURY/COORDS")->list, coords);
        if (c.written) {
            EXPECT_EQ(names(coords), (std::vector<std::string>{"1"}));
            EXPECT_EQ(at(bonds, "TREASURY/COORDS/1/YIELD")->number, 7.5);
            EXPECT_EQ(text_at(bonds, "TREASURY/EDITED"), "Y");
            EXPECT_TRUE(logged("RSKGYRL() nedited=1", from));
        } else {
            EXPECT_EQ(xml(bonds), before);
            EXPECT_TRUE(logged("RSKGYRL() nedited=0", from));
        }
        term(obj);
    }
}

TEST_F(BondListTest, WriteBackSkipsItemsTheCallerNoLongerHasAndRefusesAFreedList) {
    const i32 obj = object();
    const i32 bonds = sample_bonds();
    ASSERT_EQ(read_bonds(obj, bonds).code, 0);
    edit(obj, "TREASURY", "Y", 1);
    edit(obj, "AGENCY", "Y", 2);
    // AGENCY's item loses its points list, TREASURY's item is gone.
    korsim::list_clear(at(bonds, "AGENCY")->list, true);
    own(at(bonds, "TREASURY")->list);  // no longer the bond list's
    korsim::list_set_text(bonds, "TREASURY", "not a list");
    const std::string before = xml(bonds);
    EXPECT_EQ(save(obj).code, 0);
    EXPECT_EQ(xml(bonds), before);

    // The bond list freed since it was read.
    korsim::list_free(bonds, true);
    Outcome o = save(obj);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.message, "The edited curves cannot be saved into the bond list.");
}

TEST_F(BondListTest, WriteBackWithoutABondListDoesNothing) {
    const i32 obj = object();
    ASSERT_EQ(read_dataset(obj, "KORSAMP.CURVES").code, 0);
    const std::string before = state(obj);
    EXPECT_EQ(save(obj).code, 0);
    EXPECT_EQ(state(obj), before);
}

// Every allocation of the write-back failing in turn: the curve is
// written whole, or the save fails.  A failure while the new points are
// made leaves the caller's item as it was; the host has no way to put
// points back once its COORDS is emptied, so a failure in the refill or
// in setting EDITED leaves the refill as far as it got (never the old and
// new points mixed), and nothing else of the bond list changes.
TEST_F(BondListTest, WriteBackFailuresBeforeTheRefillLeaveTheCallersItemIntact) {
    int intact = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        const i32 obj = object();
        const i32 bonds = sample_bonds();
        ASSERT_EQ(read_bonds(obj, bonds).code, 0);
        edit(obj, "TREASURY", "Y", 7.5);
        const std::string before = xml(bonds);
        const std::string agency = xml(at(bonds, "AGENCY")->list);
        const i32 coords = at(bonds, "TREASURY/COORDS")->list;
        h().fail_allocation(n);
        Outcome o = save(obj);
        h().fail_allocation(0);
        EXPECT_EQ(at(bonds, "TREASURY/COORDS")->list, coords);
        EXPECT_EQ(xml(at(bonds, "AGENCY")->list), agency);
        if (o.code == 0) {
            EXPECT_EQ(names(coords), (std::vector<std::string>{"1"}));
            EXPECT_EQ(at(bonds, "TREASURY/COORDS/1/YIELD")->number, 7.5);
            EXPECT_EQ(text_at(bonds, "TREASURY/EDITED"), "Y");
            term(obj);
            break;
        }
        EXPECT_EQ(o.code, 1);
        if (xml(bonds) == before) {
            ++intact;
        } else {
            EXPECT_LE(korsim::list_size(coords), 1);
            if (korsim::list_size(coords) == 1) {
                EXPECT_EQ(at(bonds, "TREASURY/COORDS/1/YIELD")->number, 7.5);
            }
            EXPECT_EQ(text_at(bonds, "TREASURY/EDITED"), "(none)");
        }
        term(obj);
        ASSERT_LT(n, 200);
    }
    EXPECT_GT(intact, 0);
}

}  // namespace
