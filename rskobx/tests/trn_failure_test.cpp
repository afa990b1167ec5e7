// The Methods component when the engine refuses or memory runs out: engine
// routines told to fail, Init failing at each of its steps, every
// allocation of a SaveEntry failing in turn, a reply that cannot grow.
#include <set>

#include "kor/engine/routines.h"
#include "trnfixture.h"

namespace trntest {
namespace {

using MethodFailures = TrnTest;

TEST_F(MethodFailures, EngineRoutinesToldToFail) {
    get("CALLPRICE");  // the last parse run is not valid
    // The vector and slot pick the engine routine that is told to fail. None of these replies has
    // a parse run of its own behind it, so each expected Method has valid false, the verdict
    // CALLPRICE left.
    struct Case {
        const char* what;
        int vector, slot;
        std::string method;
        std::vector<const char*> args;
        Method want;
    } cases[] = {
        {"the parser does not start: no parse, the status kept", 381, 210, "GetEntry", {"BONDPRICE"},
         {"BONDPRICE", "N", "", {"* Discounted coupons and notional", "PRICE = NOTIONAL * (1 + COUPON)",
                                 "      / (1 + RATE);"}, false, "", "Unable to initialize method parser."}},
        {"no directory entry", 381, 201, "GetEntry", {"BONDPRICE"}, [] {
             // unknown() describes the reply after a valid run, so the verdict has to be turned to
             // false here.
             Method m = unknown("BONDPRICE");
             m.valid = false;
             return m;
         }()},
        {"the method cannot be made", 381, 204, "NewEntry", {"FRESH", "T", "New"},
         {"FRESH", "T", "New", {}, false, "", "Unable to create new method FRESH."}},
        {"the method cannot be deleted", 381, 205, "DeleteEntry", {"BONDPRICE"},
         {"", "N", "", {}, false, "", "Unable to delete method BONDPRICE."}},
        {"the environment cannot be opened", 383, 22, "CheckMethodVGL", {"PRODUCTION", "<method/>"},
         {"", "N", "", {}, false, "", "Failed to open the environment PRODUCTION."}},
    };
    // The order of the rows matters, as they share one context. The CheckMethodVGL row expects an
    // empty name because DeleteEntry, one row earlier, reset the context and a failed open leaves
    // it as it stands.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h().fail_routine(c.vector, c.slot, 5);
        std::string got = reply(c.method, c.args);
        // Cleared before the next row, so that each row has just its own routine failing.
        h().clear_routine_failures();
        EXPECT_EQ(got, reply_of(c.want));
    }
    EXPECT_EQ(lines_of(record("BONDPRICE")), bondprice().lines) << "still there";
    EXPECT_EQ(record("FRESH"), nullptr);
    // A SaveEntry whose parser does not start changes nothing.
    h().fail_routine(381, 210, 5);
    std::string xml = request("name=\"BONDPRICE\"", "A = 1;");
    Method m = bondprice();  // the record found, its lines as they were
    // No parse run has come since CALLPRICE, so its verdict still shows, although name, kind and
    // description are those of the record found.
    m.valid = false;
    m.errormsg = "Unable to initialize method parser.";
    EXPECT_EQ(save(xml), reply_of(m));
    h().clear_routine_failures();
    EXPECT_EQ(lines_of(record("BONDPRICE")), bondprice().lines);
}

TEST_F(MethodFailures, InitFailingAtEachStepLeavesTheHostClean) {
    // Everything the instance's Init makes, one allocation refused at a
    // time, in a fresh session each time (its translation handle is made
    // too).
    const std::set<std::string> reports = {
        "Unable to create memory pool for OBX.",
        "There is no memory for the method XML reader.",
        "The XML parser extension qjexml cannot be loaded.",
        "Unable to create QJJnl.",
        "The method XML parser cannot be created.",
        "The Methods component cannot start: it has no method XML reader.",
        "Unable to create control structure for OBX.",
    };
    // The fixture's own instances and session go first. The blocks and pools counted next are then
    // what stays open outside any session, the level each pass has to come back to.
    for (auto* i : instances_) client_->destroy(i, cc_);
    instances_.clear();
    session_.reset();
    const size_t blocks = h().ledger().outstanding(), pools = h().open_pools();
    std::set<std::string> seen;
    int failed = 0;
    // Pass n refuses the nth allocation of Init. If Init made 9, passes 1 to 9 would be hit, and
    // pass 10 would count only 9, run undisturbed and end the loop.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        RiskSession s(h());
        ASSERT_TRUE(s.ok());
        s.on_end = &give_back;
        ObxInstance* i = nullptr;
        ASSERT_EQ(client_->create(cls_, cc_, &i), 0u);
        size_t mark = h().log().size();
        h().fail_allocation(n, true);
        u32 rc = client_->init(i, cc_, s.context());
        // The counter tells whether Init got as far as allocation n. It is read before the refusal
        // is switched off.
        bool hit = h().fail().counter >= n;
        h().fail_allocation(0);
        // A report outside the set fails at once; those met are gathered over the passes, so that
        // the end of the test can ask for the whole set.
        for (const std::string& l : log_since(mark)) {
            EXPECT_TRUE(reports.count(l)) << l;
            seen.insert(l);
        }
        if (hit) {
            ++failed;
            EXPECT_EQ(rc, 1u);
            EXPECT_EQ(data_of(i)->handle, nullptr);
            EXPECT_EQ(data_of(i)->context, s.context()) << "the context is kept";
            // An instance without a method context must still answer a call, with return code 1
            // and no reply.
            ObxReply r = client_->call(i, cc_, "GetEntry", {"BONDPRICE"});
            EXPECT_EQ(r.rc, 1u);
            EXPECT_FALSE(r.has_reply);
        } else {
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(client_->call(i, cc_, "GetEntry", {"BONDPRICE"}).text, reply_of(bondprice()));
        }
        client_->destroy(i, cc_);
        s.end();
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        EXPECT_EQ(h().open_pools(), pools);
        EXPECT_EQ(open_xml_parsers(), 0);
        EXPECT_EQ(open_xml_extensions(), 0);
        // The loop is left only here, after the clean-up checks, so the pass in which Init
        // succeeds is checked for leftovers too.
        if (!hit) break;
        ASSERT_LT(n, 100);
    }
    EXPECT_GE(failed, 7);
    // The pool that cannot be made is the one step that reports nothing.
    for (const std::string& r : reports) EXPECT_TRUE(seen.count(r)) << r;
}

TEST_F(MethodFailures, EveryAllocationOfASaveEntryFailingInTurn) {
    const std::vector<std::string> old_lines = bondprice().lines;
    const std::vector<std::string> new_lines = {"* Priced again", "PRICE = NOTIONAL", "  * (1 + COUPON) / (1 + RATE);",
                                                "", "CHECK = PRICE * 2;"};
    std::string source;
    for (auto& l : new_lines) source += l + "\n";
    const std::string xml = request("name=\"BONDPRICE\" description=\"Priced again\"", source);
    const std::string right = reply_of({"BONDPRICE", "P", "Priced again", new_lines});
    for (auto* i : instances_) client_->destroy(i, cc_);
    instances_.clear();
    session_.reset();
    const size_t blocks = h().ledger().outstanding(), pools = h().open_pools();
    int shapes[5] = {};  // right, cannot allocate, out of memory, clean 1, block refused
    // The first sweep refuses one allocation and lets later ones through; the second refuses
    // everything from the nth on, so that handling the first failure has to do without memory as
    // well.
    for (bool only_that : {true, false}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << (only_that ? "only allocation " : "allocations from ") << n);
            RiskSession s(h());
            ASSERT_TRUE(s.ok());
            s.on_end = &give_back;
            ObxInstance* i = nullptr;
            ASSERT_EQ(client_->create(cls_, cc_, &i), 0u);
            ASSERT_EQ(client_->init(i, cc_, s.context()), 0u);
            // The method read and its parser made before the sweep starts.
            ASSERT_EQ(client_->call(i, cc_, "GetEntry", {"BONDPRICE"}).text, reply_of(bondprice()));
            ObxReply r;
            bool hit, block_refused;
            {
                // The watch tells a refusal of the caller's reply block from one inside the
                // component. Its flag is copied out before the scope ends, for the sorting below.
                ReplyWatch watch(cc_);
                h().fail_allocation(n, only_that);
                r = client_->call(i, cc_, "SaveEntry", {xml.c_str()});
                hit = h().fail().counter >= n;
                h().fail_allocation(0);
                block_refused = ReplyWatch::refused;
            }
            auto* con = (RSKCON*)s.word(RISKCTX_RSKCON);
            std::vector<std::string> now;
            // The fixture's session is gone, so the record is looked up through the RSKCON of this
            // pass's session. If BONDPRICE were missing, the list would stay empty and match
            // neither version.
            for (void* p : rskinspect::items(con->current_env->methods)) {
                auto* e = static_cast<RskMethodEntry*>(p);
                if (rskinspect::text(e->name) == "BONDPRICE") now = lines_of(e->record);
            }
            bool changed = now == new_lines;
            // The lines are replaced as a whole or not at all: a mixture of old and new would fail
            // here.
            EXPECT_TRUE(changed || now == old_lines);
            const size_t at = r.text.find("<errormsg><![CDATA[");
            // The marker is 19 bytes long, 10 for the errormsg tag and 9 for the CDATA opening.
            // The rest of the reply stays attached, which is why the messages are compared by
            // their beginning.
            const std::string message = at == std::string::npos ? "" : r.text.substr(at + 19);
            // A pass that was hit may also end here, if the refused allocation was one the
            // operation can do without.
            if (r.rc == 0 && r.text == right) {
                EXPECT_TRUE(changed);
                ++shapes[0];
            } else if (r.rc == 0 && message.rfind("Cannot allocate ", 0) == 0) {
                EXPECT_FALSE(changed);
                EXPECT_NE(message.find(" bytes of memory for \"Updating Method from XML\".]]>"), std::string::npos);
                ++shapes[1];
            } else if (r.rc == 0 && message.rfind("Improper XML code: Out of memory]]>", 0) == 0) {
                EXPECT_FALSE(changed);
                ++shapes[2];
            } else if (r.rc == 1 && !r.has_reply && block_refused) {
                ++shapes[4];  // the caller's block: the change stands, the reply is lost
            } else {
                EXPECT_EQ(r.rc, 1u) << r.text;
                EXPECT_FALSE(r.has_reply);
                EXPECT_FALSE(changed) << "never a clean 1 once the record changed";
                ++shapes[3];
            }
            client_->destroy(i, cc_);
            s.end();
            EXPECT_EQ(h().ledger().outstanding(), blocks);
            EXPECT_EQ(h().open_pools(), pools);
            EXPECT_TRUE(h().ledger().faults().empty());
            if (!hit) {
                EXPECT_EQ(r.text, right);
                // This ends the inner loop only; the other kind of refusal then starts again at
                // allocation 1.
                break;
            }
            ASSERT_LT(n, 500);
        }
    }
    // The clean 1 has no such check, since a sweep need not produce one.
    EXPECT_GT(shapes[0], 0);
    EXPECT_GT(shapes[1], 0) << "the engine's blocks and the reply's room";
    EXPECT_GT(shapes[2], 0) << "the source text";
    EXPECT_GT(shapes[4], 0);
}

TEST_F(MethodFailures, AReplyThatCannotGrowIsLostWithItsArea) {
    // A method whose reply is far larger than the area a first reply makes.
    std::vector<std::string> lines(400, std::string(60, 'A') + " = 1;");
    ASSERT_EQ(call("NewEntry", {"BIG", "T", "Big"}).rc, 0u);
    MethodRecord* big = record("BIG");
    // Each line has 65 bytes, so the 400 lines alone come to 26000 bytes before any tags.
    set_lines(big, lines);
    // Its parser state made beforehand: the reply's growth is the first
    // allocation of a GetEntry.
    big->parser.con = con();
    ASSERT_EQ(((rskitrn_fn*)h().routine(381, 210))(&big->parser), 0);
    get("DRAFT");
    // The short DRAFT reply has left an area behind, so BIG's reply has to enlarge an existing one
    // instead of making the first.
    ASSERT_GT(ctx()->answer_capacity, 0);
    int lost = 0;
    // Unlike the sweeps above, the passes share one session: each starts with the answer area the
    // previous one left, or with none after a lost reply.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        size_t mark = h().log().size();
        ObxReply r;
        bool hit;
        {
            ReplyWatch watch(cc_);
            h().fail_allocation(n, true);
            r = call("GetEntry", {"BIG"});
            hit = h().fail().counter >= n;
            h().fail_allocation(0);
            // Return code 1 has two causes. With the caller's block refused the reply had been
            // written and the area is not in question, so only the other case counts as lost.
            if (r.rc == 1 && !ReplyWatch::refused) {
                ++lost;
                EXPECT_FALSE(r.has_reply);
                EXPECT_EQ(ReplyWatch::asked, 0) << "no block for a reply not written";
                EXPECT_EQ(log_since(mark), (std::vector<std::string>{"Memory error."}));
                EXPECT_EQ(ctx()->answer, nullptr) << "the old area went too";
                EXPECT_EQ(ctx()->answer_capacity, 0);
            }
        }
        if (r.rc == 0) {
            EXPECT_EQ(r.text, reply_of({"BIG", "T", "Big", lines}));
        }
        if (!hit) break;
        ASSERT_LT(n, 50);
    }
    EXPECT_GE(lost, 1);
    EXPECT_EQ(get("DRAFT"), reply_of(draft())) << "the next reply makes a new area";
}

}  // namespace
}  // namespace trntest
