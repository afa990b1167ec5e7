// The binding's object-service context and trace routines, linked directly.
#include <cstring>

#include "../src/bindcore.h"
#include "kor/frame.h"
#include "korsim/journal.h"
#include "korsim/obxtesting.h"

using namespace korsim;

// This test links module code directly: it has no module record of its own.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace {

class Woi : public ObxTest {
protected:
    void SetUp() override {
        ObxTest::SetUp();
        // The module code is linked in, so the test runs its entry itself, once the host's control
        // block exists and before any routine is called.
        mcn_main(h().gcb(), nullptr);
    }
    static std::vector<std::string> messages(QJJnl* j) {
        std::vector<std::string> out;
        for (auto& e : journal_messages(j)) out.push_back(e.text);
        return out;
    }
};

TEST_F(Woi, TraceFormatsReadTheirTextsAsByteTexts) {
    QJJnl* j = make_journal("trace");
    voiTraceHVXJnl(j, (const u32*)U"name=%s count=%d", "abc", 5);
    // 300 characters plus " %s" make 303, too long for the direct routine, which writes the notice
    // in place of the message and leaves "abc" out.
    std::u32string long_format(300, U'x');
    long_format += U" %s";
    voiTraceHVXJnl(j, (const u32*)long_format.c_str(), "abc");
    EXPECT_EQ(messages(j), (std::vector<std::string>{
                               "name=abc count=5",
                               "***** Trace format string exceeded maximum length - ignoring ..."}));
    // Cleared so that the next comparison sees only what came through the monitor.
    j->clear(j);

    // Through a monitor, a long format is rewritten in a block of the
    // monitor's memory and given back.
    QJJnl* word = j;
    ObxMonitorJournal mj{};
    mj.journal = &word;
    ObxMonitor mon{};
    mon.memory = h().memory();
    mon.journal = &mj;
    voiTraceHVXMonitor(&mon, (const u32*)long_format.c_str(), "abc");
    // A null monitor is accepted and writes nothing: the journal must hold just the one message
    // before it.
    voiTraceHVXMonitor(nullptr, (const u32*)U"%s", "ignored");
    EXPECT_EQ(messages(j), std::vector<std::string>{std::string(300, 'x') + " abc"});
    EXPECT_EQ(h().ledger().outstanding(), 0u);
    j->destroy(j);
}

TEST_F(Woi, ObjectServiceContextsComeFromTheServiceOrTheExtension) {
    CallContext ctx;
    // Without options the defaults come from the service; the pool holder, for one, must match its
    // w90 word in the low 32 bits.
    ASSERT_EQ(woiContextInitializeHVX(&ctx, sizeof ctx, nullptr), 0u);
    EXPECT_NE(ctx.ops, nullptr);
    EXPECT_EQ(ctx.iface_descriptor, nullptr) << "words the template carries are cleared";
    EXPECT_EQ(ctx.class_descriptor, nullptr);
    EXPECT_EQ(ctx.status_object, nullptr);
    EXPECT_EQ((u32)(uintptr_t)ctx.pool_holder, obx_service()->w90);
    EXPECT_NE(ctx.text_allocator, nullptr);
    ctx.ctx_ops->end(&ctx);

    // Options give the text allocator and the word at +0x2C.
    ObxTextAllocator mine{};
    ObxContextOptions opt = {obx_service(), &mine, 0x2C2C};
    ASSERT_EQ(woiContextInitializeHVX(&ctx, sizeof ctx, &opt), 0u);
    EXPECT_EQ(ctx.text_allocator, &mine);
    EXPECT_EQ((u32)(uintptr_t)ctx.lock, 0x2C2Cu);

    // Zeroed so that the values checked next can come only from this initialisation and not from
    // the one before.
    std::memset(&ctx, 0, sizeof ctx);
    EXPECT_EQ(woiContextInitializeQJ(&ctx, sizeof ctx, nullptr), 0u);
    EXPECT_EQ(ctx.ops, ((CallContext*)obx_service()->context_template)->ops);
    EXPECT_EQ(obxen_loads(), 0) << "the extension is released once the context object is made";
    ctx.ctx_ops->end(&ctx);

    h().fail_allocation(1, true);  // the extension cannot be loaded
    // The caller gets the last status recorded. The journal holds 0x803fe002 first, then the
    // returned 0x803fe069, and nothing from the successful initialisations above.
    EXPECT_EQ(woiContextInitializeQJ(&ctx, sizeof ctx, nullptr), 0x803fe069u);
    h().fail_allocation(0);
    std::vector<u32> recorded;
    for (auto& e : journal_log()) recorded.push_back(e.status);
    EXPECT_EQ(recorded, (std::vector<u32>{0x803fe002u, 0x803fe069u}));
}

}  // namespace
