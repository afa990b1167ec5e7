// The stand-in kernel's journals, loggers, logging service, status
// catalogue, wide formatter, time-zone block and clock.
#include <sys/time.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "korsim/journal.h"
#include "korsim/testing.h"

using namespace korsim;

namespace {

// The insert lists come as va_lists, as the module forwarders pass them.
i32 status_to_jnl(QJJnl* j, i32 sev, u32 status, ...) {
    // The list starts after status, the last named parameter. The answer is kept in rc because
    // va_end has to run before the return.
    va_list ap;
    va_start(ap, status);
    i32 rc = j->status_to_jnl(j, sev, status, ap);
    va_end(ap);
    return rc;
}
i32 status_to_buf(QJJnl* j, u32 status, u32* buf, i32 cap, i32* len, ...) {
    va_list ap;
    va_start(ap, len);
    i32 rc = j->status_to_buf(j, status, buf, cap, len, ap);
    va_end(ap);
    return rc;
}
std::string fmt(const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    // Kept in a variable so that the wide text lives until wformat has read it.
    auto w = wide(f);
    std::string s = narrow(wformat(w.data(), -1, ap));
    va_end(ap);
    return s;
}
void* capture(QJLogger* l, u32 event, ...) {
    va_list ap;
    va_start(ap, event);
    void* r = l->ops->capture(l, event, ap);
    va_end(ap);
    return r;
}
void* render(QJLogger* l, const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    auto w = wide(f);
    // The vector from wide() includes the terminator, so the length passed is one less than its
    // size.
    void* r = l->ops->render(l, 0, w.data(), (i32)w.size() - 1, ap);
    va_end(ap);
    return r;
}

QJJnl* create(Host& h, const char* name) {
    QJJnlAttr attr{};
    return h.kernel()->journal_create(h.kernel(), &attr, name);
}

using Journals = HostTest;

TEST_F(Journals, CatalogueRendersDeterministically) {
    QJJnl* j = create(h(), "cat");
    u32 buf[128];
    i32 len;
    // Captures by reference, so each call reads the buffer and length of the latest rendering.
    auto text = [&] { return narrow(buf, len); };
    // Catalogued without a template: code and inserts.
    status_to_buf(j, 0x823fc007u, buf, 128, &len, "VARX");
    EXPECT_EQ(text(), "STATUS 0x823fc007: VARX");
    status_to_buf(j, 0x823fc002u, buf, 128, &len, "counterparty", "Environment Save");
    EXPECT_EQ(text(), "STATUS 0x823fc002: counterparty, Environment Save");
    // Registered entries: every insert kind, markers in any order, %% and a
    // marker past the inserts left as written.
    auto w = wide("wide");
    // One letter for each insert: i, u and x are integers, s a byte text, S a wide text, l and L a
    // length followed by a byte or wide text, d a double. The template runs backwards: %8 gives
    // 2.5, %7 the first 3 characters of "wide", %6 the first 2 of "xyz", down to %1 with -5.
    register_status(0x11110001u, "iuxsSlLd", "%8|%7|%6|%5|%4|%3|%2|%1|%9|100%%");
    status_to_buf(j, 0x11110001u, buf, 128, &len, -5, 7u, 255u, "bytes", w.data(), 2, "xyz", 3,
                  w.data(), 2.5);
    EXPECT_EQ(text(), "2.5|wid|xy|wide|bytes|0xff|7|-5|%9|100%");
    register_status(0x11110002u, "", "");  // no inserts, no template
    status_to_buf(j, 0x11110002u, buf, 128, &len);
    // With no inserts the colon goes as well.
    EXPECT_EQ(text(), "STATUS 0x11110002");
    unregister_status(0x11110001u);
    unregister_status(0x11110002u);
    StatusEntry e;
    EXPECT_FALSE(find_status(0x11110001u, &e));
    EXPECT_TRUE(find_status(0x803fc002u, &e));
    EXPECT_EQ(e.text, "Out of memory.");
    // Null texts as inserts.
    status_to_buf(j, 0x823fc003u, buf, 128, &len, (const char*)nullptr);
    EXPECT_EQ(text(), "STATUS 0x823fc003: (null)");
    j->destroy(j);
}

TEST_F(Journals, StatusToBufferEdges) {
    QJJnl* j = create(h(), "buf");
    u32 buf[4] = {9, 9, 9, 9};
    i32 len = 7;
    // A null buffer is refused whatever capacity is claimed, and the length is set to 0 instead of
    // keeping its old 7.
    EXPECT_EQ((u32)status_to_buf(j, 0x803fc002u, nullptr, 10, &len), kBufferTooSmall);
    EXPECT_EQ(len, 0);
    EXPECT_EQ((u32)status_to_buf(j, 0x803fc002u, buf, 0, &len), kBufferTooSmall);
    EXPECT_EQ(buf[0], 9u);
    // The text begins with "STATUS 0x823fc003", far more than 4 characters, so this fails too. The
    // length pointer may be null.
    EXPECT_EQ(status_to_buf(j, 0x823fc003u, buf, 4, nullptr, "") != 0, true);
    register_status(0x11110003u, "", "abcd");
    EXPECT_EQ(status_to_buf(j, 0x11110003u, buf, 4, &len), 0);  // exactly fits, no terminator
    EXPECT_EQ(len, 4);
    unregister_status(0x11110003u);
    // All four calls above are logged, the three refused ones included.
    EXPECT_EQ(render_log().size(), 4u);
    j->destroy(j);
}

TEST_F(Journals, WideFormatter) {
    EXPECT_EQ(fmt("plain"), "plain");
    EXPECT_EQ(fmt("%d|%5d|%-5d|%05d|%+d", 1, 2, 3, 4, 5), "1|    2|3    |00004|+5");
    EXPECT_EQ(fmt("%u %x %X %o %#x", 4000000000u, 255u, 255u, 8u, 16u), "4000000000 ff FF 10 0x10");
    // The length modifiers cut the value: 70000 - 65536 = 4464 for 16 bits, 300 - 256 = 44 for 8
    // bits.
    EXPECT_EQ(fmt("%lld %hd %hhd", -5000000000ll, 70000, 300), "-5000000000 4464 44");
    auto w = wide("wide");
    // Here %s and %ls take wide text, while %hs, %S and %hS take bytes. The reverse choice would
    // read the argument at the wrong character width.
    EXPECT_EQ(fmt("[%s][%ls][%hs][%S][%hS]", w.data(), w.data(), "b1", "b2", "b3"),
              "[wide][wide][b1][b2][b3]");
    // A star takes its number from the arguments, before the text: 3 as a precision, then 4 as a
    // width, padded on the left or, with the minus, on the right.
    EXPECT_EQ(fmt("[%.2s][%.*hs][%*hs][%-*hs]", w.data(), 3, "abcdef", 4, "ab", 4, "cd"),
              "[wi][abc][  ab][cd  ]");
    EXPECT_EQ(fmt("%c%hc", 0x41, 0x142), "AB");  // %c wide, %hc a byte
    EXPECT_EQ(fmt("%.2f %g %e", 3.14159, 0.5, 1000.0), "3.14 0.5 1.000000e+03");
    EXPECT_EQ(fmt("%p", (void*)0x10), "0x10");
    EXPECT_EQ(fmt("100%% %y"), "100% %y");
    EXPECT_EQ(fmt("%hs", (const char*)nullptr), "(null)");
    u32 euro[] = {0x20AC, 0};
    EXPECT_EQ(fmt("%s", euro), "\xE2\x82\xAC");  // kept as UTF-8 in the records
    EXPECT_EQ(narrow(widen("\xE2\x82\xAC")), "\xE2\x82\xAC");
}

TEST_F(Journals, HistoryLogAndHasMessagesLowByte) {
    QJJnl* a = create(h(), "A");
    QJJnl* b = create(h(), "B");
    EXPECT_EQ(a->has_messages(a) & 0xFF, 0u);
    // An empty journal answers a value that is not zero as a whole, so a caller that tests it
    // without masking would see messages where there are none.
    EXPECT_NE(a->has_messages(a), 0u);  // only the low byte answers
    status_to_jnl(a, 4, 0x823fc003u, "X");
    status_to_jnl(b, 3, 0x823fc019u, "Y");
    EXPECT_EQ(a->has_messages(a) & 0xFF, 1u);
    a->clear(a);
    EXPECT_EQ(journal_clears(a), 1);
    EXPECT_TRUE(journal_messages(a).empty());
    // Clearing empties the current messages but not the history, which still holds the one sent to
    // a.
    EXPECT_EQ(journal_history(a).size(), 1u);
    a->destroy(a);
    auto log = journal_log();  // outlives clearing and destroying
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].journal, "A");
    EXPECT_EQ(log[1].journal, "B");
    EXPECT_EQ(log[1].severity, 3);
    // A destroyed journal is no longer found by its name, though its messages stay in the log
    // above.
    EXPECT_EQ(find_journal("A"), nullptr);
    EXPECT_EQ(find_journal("B"), b);
    b->destroy(b);
}

TEST_F(Journals, ListingFailureAndWriterWithoutLines) {
    QJJnl* j = create(h(), "L");
    status_to_jnl(j, 4, 0x823fc003u, "X");
    // Zeroed, so it has no writeline callback. The planned failure answers 5 first; after it is
    // taken back with 0, the missing callback turns out to be no error.
    QJJnlWriter w{};
    fail_journal_listing(j, 5);
    EXPECT_EQ(j->list(j, QJJNL_LIST_MODE, 0, &w, 0, 0, 0, 0, 0), 5);
    fail_journal_listing(j, 0);
    EXPECT_EQ(j->list(j, QJJNL_LIST_MODE, 0, &w, 0, 0, 0, 0, 0), 0);  // no line callback
    // The failed listing counts as well.
    EXPECT_EQ(journal_lists(j), 2);
    // A writer's failure stops the listing with its answer.
    status_to_jnl(j, 4, 0x823fc003u, "Y");
    // The writer is the first member, so the pointer handed to the callback is also the address of
    // the whole W and can be cast back to reach calls.
    struct W {
        QJJnlWriter w;
        int calls;
    } ww{};
    ww.w.writeline = [](QJJnlWriter* w, const u32*, i32) -> i32 {
        ++reinterpret_cast<W*>(w)->calls;
        return 9;
    };
    EXPECT_EQ(j->list(j, QJJNL_LIST_MODE, 0, &ww.w, 0, 0, 0, 0, 0), 9);
    EXPECT_EQ(ww.calls, 1);
    j->destroy(j);
}

TEST_F(Journals, UseAfterDestroyIsAFault) {
    QJJnl* j = create(h(), "Z");
    EXPECT_EQ(j->destroy(j), 0);
    // The journal must still be callable after its destroy for this to be reported. The message
    // and the second destroy each add one fault.
    EXPECT_NE(status_to_jnl(j, 4, 0x823fc003u, "X"), 0);
    EXPECT_NE(j->destroy(j), 0);
    auto f = h().ledger().faults();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("after destroy"), std::string::npos);
    h().ledger().clear_faults();
}

TEST_F(Journals, OpenJournalIsAProblemTheDefaultIsNot) {
    QJJnl* d = default_journal();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(h().kernel()->journal, d);
    EXPECT_TRUE(h().problems().empty());
    QJJnl* j = create(h(), "leaky");
    auto p = h().problems();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], "journal still open: leaky");
    j->destroy(j);
    EXPECT_TRUE(h().problems().empty());
    // The default journal belongs to the kernel, so destroying it is refused; the ledger is
    // cleared afterwards.
    EXPECT_NE(d->destroy(d), 0);  // the kernel's own
    h().ledger().clear_faults();
}

TEST_F(Journals, CreationCountsAsAnAllocation) {
    // Just the second allocation fails: "one" is number 1, "two" gets null and "three" is number
    // 3. The refused journal is not among the 2 created.
    h().fail_allocation(2, true);
    QJJnl* a = create(h(), "one");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(create(h(), "two"), nullptr);
    QJJnl* c = create(h(), "three");
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(journals_created(), 2);
    h().fail_allocation(0);
    a->destroy(a);
    c->destroy(c);
}

using Loggers = HostTest;

TEST_F(Loggers, ServiceAnswersOneLoggerPerNameAndCanRefuse) {
    auto* svc = (QJLogService*)h().kernel()->logging;
    auto n = wide("App.X");
    QJLogger* a = svc->get_logger(svc, n.data(), 5);
    // The same name gives the same logger. The length decides where the name ends, so 3 characters
    // of the same text ask for "App", which is another logger.
    EXPECT_EQ(a, svc->get_logger(svc, n.data(), 5));
    EXPECT_EQ(logger_name(a), "App.X");
    EXPECT_EQ(std::string(a->name), "App.X");
    EXPECT_NE(a, svc->get_logger(svc, n.data(), 3));  // "App"
    refuse_logger("App.X");
    EXPECT_EQ(svc->get_logger(svc, n.data(), 5), nullptr);
    refuse_logger("App.X", false);
    // A refusal does not discard the logger: once lifted, the name gives the same pointer as
    // before.
    EXPECT_EQ(svc->get_logger(svc, n.data(), 5), a);
    // Four requests asked for all 5 characters, the refused one among them; the one for "App" is
    // not counted here.
    EXPECT_EQ(logger_requests("App.X"), 4);
}

TEST_F(Loggers, LevelTestCaptureRenderAndEmit) {
    QJLogger* l = logger("Perf.Y");
    EXPECT_EQ(l->level, 0u);
    EXPECT_EQ(l->inherited_level, 0u);
    EXPECT_EQ(l->ops->enabled(l, 3), 0);  // none enabled by default
    // The threshold is the lowest level enabled: with 3, level 2 is off while 3 and 6 are on.
    set_logger_threshold(l, 3);
    EXPECT_EQ(l->ops->enabled(l, 2), 0);
    EXPECT_EQ(l->ops->enabled(l, 3), 1);
    EXPECT_EQ(l->ops->enabled(l, 6), 1);

    void* ev = capture(l, 0x807fc10au, l->id, 0, 0, 0, 0);
    void* unknown = capture(l, 0x12345678u, 1, 2);  // no signature: no inserts read
    ASSERT_NE(ev, nullptr);
    auto caps = logger_captures();
    ASSERT_EQ(caps.size(), 2u);
    // The five inserts are the logger's id and the four zeros. The unknown event was given 1 and
    // 2, but without a signature their types are not known, so none is recorded, though it still
    // gets a handle.
    EXPECT_EQ(caps[0].inserts.size(), 5u);
    EXPECT_TRUE(caps[1].inserts.empty());
    EXPECT_NE(unknown, nullptr);

    void* line = render(l, "hello %hs", "there");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(logger_renders()[0].format, "hello %hs");
    // Joins the two handles: the text comes from the rendered line and the event code from the
    // capture.
    EXPECT_EQ(l->ops->emit(l, 2, 0, 0, 0, "7", "src.cpp", 27, line, ev), 0);
    auto es = logger_emits();
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].text, "hello there");
    EXPECT_EQ(es[0].event, 0x807fc10au);
    EXPECT_EQ(es[0].w7, 27u);
    EXPECT_EQ(es[0].source_file, "src.cpp");

    // An address that render did not hand out is refused and entered as a fault.
    int bogus = 0;
    EXPECT_NE(l->ops->emit(l, 2, 0, 0, 0, "7", "src.cpp", 27, &bogus, nullptr), 0);
    EXPECT_EQ(h().ledger().faults().size(), 1u);
    h().ledger().clear_faults();

    fail_logger_capture(l);
    EXPECT_EQ(capture(l, 0x807fc109u, l->id, 0, 0, 0, 0), nullptr);
    // A capture made to fail is still recorded, with its null answer.
    EXPECT_EQ(logger_captures().back().answer, nullptr);
}

using TimeZone = HostTest;

TEST_F(TimeZone, RefreshHookCountsAndWritesTheOffset) {
    qj_timezone* tz = h().kernel()->timezone;
    ASSERT_EQ(tz, timezone_block());
    ASSERT_NE(tz->refresh, nullptr);
    EXPECT_EQ(timezone_refreshes(), 0);
    // The hook writes the offset and does not add to it: after two refreshes it is -3600, not
    // -7200.
    set_zone_offset(-3600);
    tz->refresh();
    tz->refresh();
    EXPECT_EQ(timezone_refreshes(), 2);
    EXPECT_EQ(tz->offset, -3600);
}

TEST(Clock, SettableAndNormalised) {
    // Two microseconds more make 1000001, which carries into 101 seconds and 1 microsecond.
    set_clock(100, 999999);
    advance_clock(0, 2);
    EXPECT_EQ(clock_seconds(), 101);
    struct timeval tv;
    EXPECT_EQ(sim_gettimeofday(&tv, nullptr), 0);
    EXPECT_EQ(tv.tv_sec, 101);
    EXPECT_EQ(tv.tv_usec, 1);
    // Going back borrows a second: 1 - 2 = -1 becomes 999999 microseconds of second 100, so the
    // microseconds stay from 0 to 999999.
    advance_clock(0, -2);
    sim_gettimeofday(&tv, nullptr);
    EXPECT_EQ(tv.tv_sec, 100);
    EXPECT_EQ(tv.tv_usec, 999999);
}

}  // namespace
