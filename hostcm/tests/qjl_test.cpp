// The journal and logger forwarders reach the kernel's objects
// with their arguments and inserts unchanged.
#include <cstdio>
#include <string>
#include <vector>

#include "helpers_fixture.h"
#include "kor/qjl.h"

using kortest::HelperTest;
using korsim::wide;

namespace {

class QjlTest : public HelperTest {
protected:
    QJJnl* create(const char* name = "journal") {
        // The third attribute word is the non-zero one, so the creation test can read it back as
        // w[2] and see that the attributes arrived in place.
        QJJnlAttr attr{{0, 0, 0x10000, 0, 0, 0, 0}};
        return qj_create_journal(Exported_QJHandle, &attr, name);
    }
    // Narrows exactly n elements and so needs no terminator, which matters for the truncated
    // render that leaves none.
    static std::string text(const u32* w, i32 n) { return korsim::narrow(w, n); }
};

TEST_F(QjlTest, JournalCreationThroughTheKernel) {
    // The count is compared as a difference, so journals made earlier in the same process do not
    // matter.
    long before = korsim::journals_created();
    QJJnl* j = create();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(korsim::journals_created(), before + 1);
    EXPECT_EQ(korsim::journal_name(j), "journal");
    EXPECT_EQ(korsim::journal_attributes(j)->w[2], 0x10000u);
    EXPECT_EQ(korsim::find_journal("journal"), j);
    EXPECT_EQ(j->destroy(j), 0);
    EXPECT_TRUE(korsim::journal_destroyed(j));

    h().fail_allocation(1, true);
    // With the allocation failure armed, creation must answer null. It is disarmed straight
    // afterwards so that it cannot reach later allocations.
    EXPECT_EQ(create(), nullptr);
    h().fail_allocation(0);
}

TEST_F(QjlTest, StatusToJournalRecordsSeverityStatusAndInserts) {
    QJJnl* j = create();
    ASSERT_NE(j, nullptr);
    // Just the low byte of the answer is tested; the upper bits are left open.
    EXPECT_EQ(j->has_messages(j) & 0xFF, 0u);
    EXPECT_EQ(qjlStatusToJnl(j, 4, 0x823fc003u, "CPTY1"), 0);
    // The status decides how the integers are read: here 2 is an insert of its own and appears as
    // "2", while for 0x823fc01a below the 5 is the length of the text after it, cutting "BONDSXYZ"
    // to "BONDS".
    EXPECT_EQ(qjlStatusToJnl(j, 4, 0x823fc001u, 2, "getCounterpartyTypeNames"), 0);
    EXPECT_EQ(qjlStatusToJnl(j, 3, 0x823fc01au, 5, "BONDSXYZ"), 0);
    // Two length and text pairs: 3 of "DEFxx" gives "DEF", 4 of "CLASyy" gives "CLAS". A length
    // taken for an insert would shift the arguments after it.
    EXPECT_EQ(qjlStatusToJnl(j, 4, 0x823fc01du, 3, "DEFxx", 4, "CLASyy"), 0);
    EXPECT_NE(j->has_messages(j) & 0xFF, 0u);
    auto m = korsim::journal_messages(j);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].severity, 4);
    EXPECT_EQ(m[0].status, 0x823fc003u);
    EXPECT_EQ(m[0].inserts, std::vector<std::string>{"CPTY1"});
    EXPECT_EQ(m[0].text, "STATUS 0x823fc003: CPTY1");
    EXPECT_EQ(m[1].inserts, (std::vector<std::string>{"2", "getCounterpartyTypeNames"}));
    EXPECT_EQ(m[1].text, "STATUS 0x823fc001: 2, getCounterpartyTypeNames");
    EXPECT_EQ(m[2].severity, 3);
    EXPECT_EQ(m[2].inserts, std::vector<std::string>{"BONDS"});  // length and text
    EXPECT_EQ(m[3].inserts, (std::vector<std::string>{"DEF", "CLAS"}));
    // The exact size also requires that no entries of earlier tests are left in this log.
    EXPECT_EQ(korsim::journal_log().size(), 4u);
    j->destroy(j);
}

TEST_F(QjlTest, StatusToBufferRendersIntoWideCharacters) {
    QJJnl* j = create();
    u32 buf[32];
    // The filler makes elements that the call did not write recognisable.
    for (auto& c : buf) c = 0xEEEE;
    i32 len = -1;
    EXPECT_EQ(qjlStatusToBuf(j, 0x803fc002u, buf, 32, &len), 0);
    EXPECT_EQ(text(buf, len), "Out of memory.");
    EXPECT_EQ(len, 14);
    // A terminator follows the 14 characters but is not counted in len.
    EXPECT_EQ(buf[14], 0u);

    // Too small: as much as fits, and a status.
    for (auto& c : buf) c = 0xEEEE;
    // With room for 5, len reports the characters stored, not the 14 of the full text. No
    // terminator is stored, and buf[5] must keep its filler.
    EXPECT_EQ((u32)qjlStatusToBuf(j, 0x803fc002u, buf, 5, &len), korsim::kBufferTooSmall);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(text(buf, 5), "Out o");
    EXPECT_EQ(buf[5], 0xEEEEu);

    // A template with inserts; the record keeps code and inserts.
    korsim::register_status(0x823fcf01u, "sl", "Thing %1 in %2 failed (100%%).");
    // %1 takes "A"; %2 takes the pair 3 and "BCDEF" and becomes "BCD"; %% gives one percent sign.
    // The "sl" of the registration has one letter for each of these inserts.
    EXPECT_EQ(qjlStatusToBuf(j, 0x823fcf01u, buf, 32, &len, "A", 3, "BCDEF"), 0);
    EXPECT_EQ(text(buf, len), "Thing A in BCD failed (100%).");
    // The made-up status is withdrawn so that later tests do not find it in the catalogue.
    korsim::unregister_status(0x823fcf01u);
    auto r = korsim::journal_renders(j);
    // The truncated render counts too, so the template's render is the third, at index 2.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].status, 0x823fcf01u);
    EXPECT_EQ(r[2].inserts, (std::vector<std::string>{"A", "BCD"}));

    // A status the catalogue does not know: its code, no inserts read.
    EXPECT_EQ(qjlStatusToBuf(j, 0x8badf00du, buf, 32, &len), 0);
    EXPECT_EQ(text(buf, len), "STATUS 0x8badf00d");
    // Rendering records nothing in the journal.
    EXPECT_EQ(j->has_messages(j) & 0xFF, 0u);
    j->destroy(j);
}

TEST_F(QjlTest, MessageToBufferFormatsWideFormats) {
    QJJnl* j = create();
    u32 buf[256];
    i32 len = 0;
    // The method reader's out-of-memory text.
    auto f = wide("%.*hS");
    // The format is 5 characters long. Its * takes the 13 as precision, which bounds the text that
    // follows.
    EXPECT_EQ(qjlMessageToBuf(j, f.data(), 5, buf, 256, &len, 13, "Out of memory"), 0);
    EXPECT_EQ(len, 13);
    EXPECT_EQ(text(buf, len), "Out of memory");

    auto g = wide("n=%d s=%s b=%hs x=%04X end");
    auto ws = wide("wide");
    // wide() adds a terminator, hence size() - 1. %s takes wide characters and %hs takes bytes, so
    // swapping the two text arguments would misread both.
    EXPECT_EQ(qjlMessageToBuf(j, g.data(), (i32)g.size() - 1, buf, 256, &len, -12, ws.data(),
                              "bytes", 0xBEEFu),
              0);
    EXPECT_EQ(text(buf, len), "n=-12 s=wide b=bytes x=BEEF end");
    // The format length counts: the rest of the format is not read.
    EXPECT_EQ(qjlMessageToBuf(j, g.data(), 4, buf, 256, &len, 77), 0);
    EXPECT_EQ(text(buf, len), "n=77");
    j->destroy(j);
}

TEST_F(QjlTest, MessageToJournalAndListingThroughAWriter) {
    QJJnl* j = create();
    auto f = wide("trace %hs %d");
    EXPECT_EQ(qjlMessageToJnl(j, 1, f.data(), (i32)f.size() - 1, "line", 42), 0);
    EXPECT_EQ(qjlStatusToJnl(j, 4, 0x823fc00du, "MITI"), 0);
    auto m = korsim::journal_messages(j);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].kind, korsim::JournalEntry::Message);
    EXPECT_EQ(m[0].severity, 1);
    EXPECT_EQ(m[0].text, "trace line 42");

    struct Writer {
        // This must stay the first member: the callback gets a pointer to w and casts it back to
        // the whole Writer.
        QJJnlWriter w;
        std::vector<std::string> lines;
    } wr{};
    wr.w.tag = 0x6f76656e;
    // A lambda without captures converts to the plain function pointer the writer holds, so it can
    // reach lines just through its first argument.
    wr.w.writeline = [](QJJnlWriter* w, const u32* line, i32 count) -> i32 {
        reinterpret_cast<Writer*>(w)->lines.push_back(korsim::narrow(line, count));
        return 0;
    };
    // Listing hands over one line per entry, oldest first, with messages and statuses mixed in the
    // order they were recorded.
    EXPECT_EQ(j->list(j, QJJNL_LIST_MODE, 0, &wr.w, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(wr.lines, (std::vector<std::string>{"trace line 42", "STATUS 0x823fc00d: MITI"}));
    EXPECT_EQ(j->clear(j), 0);
    EXPECT_EQ(j->has_messages(j) & 0xFF, 0u);
    // A null writer is passed here just after clearing, when there is no entry to hand it.
    EXPECT_EQ(j->list(j, QJJNL_LIST_MODE, 0, nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(korsim::journal_history(j).size(), 2u);  // the history outlives clearing
    j->destroy(j);
}

TEST_F(QjlTest, NullJournalAndNullLogger) {
    u32 buf[4];
    i32 len = 0;
    EXPECT_EQ(qjlStatusToJnl(nullptr, 4, 1), -1);
    EXPECT_EQ(qjlStatusToBuf(nullptr, 1, buf, 4, &len), -1);
    // With a format length of 0, buf serves merely as a non-null format pointer.
    EXPECT_EQ(qjlMessageToBuf(nullptr, buf, 0, buf, 4, &len), -1);
    EXPECT_EQ(qjlMessageToJnl(nullptr, 1, buf, 0), -1);
    // The logger forwarders return pointers, so their failure answer is null where the journal
    // ones give -1.
    EXPECT_EQ(LoggerCapture(nullptr, 0x807fc109u), nullptr);
    EXPECT_EQ(LoggerRender(nullptr, buf, 0), nullptr);
}

TEST_F(QjlTest, LoggerForwardersReachCaptureAndRender) {
    auto* svc = (QJLogService*)Exported_QJHandle->logging;
    ASSERT_NE(svc, nullptr);
    auto name = wide("Perf.ARM.OBX.CounterpartyTypes");
    QJLogger* perf = svc->get_logger(svc, name.data(), (u32)name.size() - 1);
    ASSERT_NE(perf, nullptr);
    // Looking the name up through the service and through korsim must give one and the same
    // object.
    EXPECT_EQ(perf, korsim::logger("Perf.ARM.OBX.CounterpartyTypes"));

    void* ev = LoggerCapture(perf, 0x807fc109u, perf->id, 0, 0, 0, 0);
    ASSERT_NE(ev, nullptr);
    auto caps = korsim::logger_captures();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].logger, "Perf.ARM.OBX.CounterpartyTypes");
    EXPECT_EQ(caps[0].event, 0x807fc109u);
    char id[16];
    // The id is known only at run time, so the expected insert is built from it; captured inserts
    // appear in hexadecimal.
    std::snprintf(id, sizeof id, "0x%x", perf->id);
    EXPECT_EQ(caps[0].inserts, (std::vector<std::string>{id, "0x0", "0x0", "0x0", "0x0"}));
    // The forwarder must return the very pointer that the capture produced, since the caller
    // passes it on to emit.
    EXPECT_EQ(caps[0].answer, ev);

    QJLogger* app = korsim::logger("App.CounterpartyTypes");
    auto fmt = wide("OBX CALL {compRef:%p}->CounterpartyTypes::Init() rc=%d");
    // The casted constant gives %p a fixed value, so the expected text can be spelled out.
    void* line = LoggerRender(app, fmt.data(), (i32)fmt.size() - 1, (void*)0x1234, 8);
    ASSERT_NE(line, nullptr);
    auto rs = korsim::logger_renders();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].zero, 0u);
    EXPECT_EQ(rs[0].text, "OBX CALL {compRef:0x1234}->CounterpartyTypes::Init() rc=8");

    // The caller then emits what it got.
    EXPECT_EQ(app->ops->emit(app, 3, 0, 0, 0, "120", "cptyV1m0.cpp", 27, line, nullptr), 0);
    // A rendered line and a captured event travel in different arguments: the call above fills the
    // first and leaves the event null, this one does the reverse.
    EXPECT_EQ(perf->ops->emit(perf, 3, 0, 0, 0, "121", "cptyV1m0.cpp", 27, nullptr, ev), 0);
    auto es = korsim::logger_emits();
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].text, rs[0].text);
    EXPECT_EQ(es[0].line_number, "120");
    EXPECT_TRUE(es[1].has_event);
    EXPECT_EQ(es[1].event, 0x807fc109u);

    // Armed last, because the render above has to succeed. The null must come back to the caller
    // as it is.
    korsim::fail_logger_render(app);
    EXPECT_EQ(LoggerRender(app, fmt.data(), 3), nullptr);
}

}  // namespace
