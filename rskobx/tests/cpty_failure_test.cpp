// Allocation failures anywhere in one names request: from the instance's
// set-up through the request's reading, the risk API, the envelope and the
// reply block, every failure ends cleanly and gives everything back.
#include "cptyfixture.h"

namespace cptytest {
namespace {

using Failure = CptyTest;

TEST_F(Failure, EveryAllocationFailureOfANamesRequestEndsCleanly) {
    // Only the loaded modules stay from one round to the next.
    for (auto* i : instances_) client_->destroy(i, cc_);
    instances_.clear();
    in_ = nullptr;
    session_.reset();
    const size_t blocks = h().ledger().outstanding(), pools = h().open_pools();
    const std::string request = req("<N n=\"START\">1</N><N n=\"END\">2</N>");
    const std::string right = names_reply({"CORP"});

    struct Round {
        ObxReply reply;
        bool hit = false;
        std::string nomem;  // the out-of-memory reply this session would give
    };
    auto round = [&](long n, bool only_that) {
        Round out;
        RiskSession s(h());
        EXPECT_TRUE(s.ok()) << s.error();
        s.on_end = [](void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); };
        ObxInstance* i = nullptr;
        EXPECT_EQ(client_->create(cls_, cc_, &i), 0u);
        EXPECT_EQ(client_->init(i, cc_, s.context()), 0u);
        h().fail_allocation(n, only_that);
        out.reply = client_->call(i, cc_, "GetCounterpartyTypeNames", {"ENV", request.c_str()});
        out.hit = n > 0 && h().fail().counter >= n;
        h().fail_allocation(0);
        auto* api = (RiskApiHandle*)s.api();
        std::string text(api->nomem_text, (size_t)(api->nomem_length > 0 ? api->nomem_length : 0));
        out.nomem = text.empty() ? "  <S n=\"message\" xsi:nil=\"true\" />"
                                 : "  <S n=\"message\"><![CDATA[" + text + "]]></S>";
        client_->destroy(i, cc_);
        return out;
    };

    ASSERT_EQ(round(0, false).reply.text, right);
    EXPECT_EQ(h().ledger().outstanding(), blocks);
    for (bool only_that : {false, true}) {
        int failures = 0, nomem_replies = 0;
        for (long n = 1; n < 2000; ++n) {
            SCOPED_TRACE(testing::Message() << (only_that ? "only allocation " : "allocations from ") << n);
            Round r = round(n, only_that);
            if (r.reply.rc != 0) {
                ++failures;
                EXPECT_FALSE(r.reply.has_reply);
            } else if (r.reply.text != right) {
                // Out of memory is reported as such, never as a short list.
                ++nomem_replies;
                const std::string status = doc({"  <N n=\"status\">-2143305726</N>", r.nomem});
                EXPECT_EQ(r.reply.text.substr(0, status.size() - 5), status.substr(0, status.size() - 5));
            }
            EXPECT_EQ(h().ledger().outstanding(), blocks);
            EXPECT_EQ(h().open_pools(), pools);
            EXPECT_TRUE(h().ledger().faults().empty());
            if (!r.hit) {
                std::printf("%s: %ld rounds, %d without a reply, %d out-of-memory replies\n",
                            only_that ? "one failure" : "failures from n on", n, failures, nomem_replies);
                break;
            }
        }
        EXPECT_GT(failures, 0);
        // With later allocations served, the envelope of the failure is written.
        if (only_that) {
            EXPECT_GT(nomem_replies, 0);
        }
    }
}

}  // namespace
}  // namespace cptytest
