// The envelope and varstring routines on their own, linked into the test.
#include "cptyfixture.h"
#include "kor/obxkit.h"
#include "kor/qjxml.h"
#include "korsim/xml.h"

namespace cptytest {
namespace {

// Fixture holding one pool and one call buffer in copy_, the handle passed to the routines under
// test. Replies come back as a pointer and a separate length, and share that one buffer, so a test
// compares a reply before it resets the buffer for the next.
class Helpers : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        QJPoolAttr a = {POOL_ZERO, 0, 0};
        pool_ = h().kernel()->pool_create(h().kernel(), &a, 0, "HELPERS");
        sbuff_config c = {pool_, 0, 0};
        copy_.callPool = pool_;
        copy_.callBuffer = sbuff_init(&c);
        ASSERT_NE(copy_.callBuffer, nullptr);
    }
    // The pool goes while the host whose kernel created it still stands. Lists, varstrings and
    // buffers the tests take from it are not released one by one.
    void TearDown() override {
        pool_->destroy(pool_);
        HostTest::TearDown();
    }
    // Gives the reply as a string of its own, so it outlives the next reset of the buffer. A null
    // reply fails the expectation and comes back as an empty string, so the test goes on to its
    // comparison.
    std::string envelope(maplist* payload, i32 status, const char* text) {
        sbuff_reset(copy_.callBuffer);
        // A length the routine never sets stays -1, which as a size_t is too large for a string
        // and throws instead of passing unnoticed.
        i32 n = -1;
        const char* t = obx_generateXMLStringInfo(payload, status, text, &copy_, &n);
        EXPECT_NE(t, nullptr);
        return t ? std::string(t, (size_t)n) : "";
    }
    QJPool* pool_ = nullptr;
    RskObxHandle copy_{};
};

// The kernel's XML parser, watched: at the start of every parse it notes
// whether a word of the callback block other than the three callbacks is
// set (the host parser may take any nonzero word for a callback).
struct ParserWatch {
    using create_fn = QJXmlParser* (*)(QJExtension*, QJXmlAttributes*, void*, const char*);
    using parse_fn = i32 (*)(QJXmlParser*, const char*, u64, i32);
    // Static because the hooks are plain function pointers with no place to carry an object; hence
    // one watch at a time.
    static inline qj_load_extension_fn real_load;
    static inline create_fn real_create;
    static inline parse_fn real_parse;
    static inline QJXmlCallbacks* block;
    static inline int parses, set_words;

    // The hooks are laid in a chain: load replaces the extension's create_parser, create replaces
    // the parser's parse, and parse does the looking. Counts start from zero with each watch.
    explicit ParserWatch(QJHandle* k) : kernel(k), saved(k->load_extension) {
        real_load = (qj_load_extension_fn)saved;
        parses = set_words = 0;
        k->load_extension = (void*)&load;
    }
    ~ParserWatch() { kernel->load_extension = saved; }
    static QJExtension* load(QJHandle* k, const u32* name, i32 n, void* journal) {
        QJExtension* e = real_load(k, name, n, journal);
        // The real routine is saved before its slot is overwritten; the other way round the hook
        // would call itself. A failed load is handed on unhooked.
        if (e) real_create = e->create_parser, e->create_parser = &create;
        return e;
    }
    static QJXmlParser* create(QJExtension* e, QJXmlAttributes* a, void* journal, const char* name) {
        QJXmlParser* p = real_create(e, a, journal, name);
        // Keeps the address of the callback block, not its contents, so parse sees the words as
        // they stand when parsing starts.
        if (p) block = a->callbacks, real_parse = p->parse, p->parse = &parse;
        return p;
    }
    static i32 parse(QJXmlParser* p, const char* text, u64 n, i32 final) {
        ++parses;
        const u32* w = (const u32*)block;
        // Takes the block as 32-bit words and skips 0, 4 and 5, the places of the three callbacks.
        // Set words add up over the parses, so a zero total clears each of them.
        for (int i = 0; i < (int)(sizeof(QJXmlCallbacks) / 4); ++i)
            if (i != 0 && i != 4 && i != 5 && w[i] != 0) ++set_words;
        return real_parse(p, text, n, final);
    }
    QJHandle* kernel;
    void* saved;
};

// Status and list go together: a list comes back exactly when the status is 0, and a refused text
// leaves the pointer null.
TEST_F(Helpers, ARequestIsReadWholeOrRefusedWithItsStatus) {
    // Each of the 10001 entries is well-formed and converts, so the refusal of this text can come
    // only from its amount.
    const std::string many = [] {
        std::string b;
        for (int i = 0; i < 10001; ++i) b += "<N>1</N>";
        return b;
    }();
    struct Case {
        const char* what;
        std::string xml;
        u32 status;
    } cases[] = {
        {"read", req("<N n=\"START\">2</N>"), 0},
        {"a number that does not convert", req("<N n=\"START\">2x</N>"), 0x803fc003u},
        {"past the reader's budget", req(many), 0x803fc003u},
        {"not well-formed", req("<N n=\"START\">2</N><L>"), (u32)XML_PARSE_FAILED},
    };
    // Set before the first read, because the parser is reached through the kernel's
    // load_extension.
    ParserWatch watch(h().kernel());
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        maplist* got = nullptr;
        EXPECT_EQ(obx_readRequest(&copy_, c.xml.c_str(), &got), c.status);
        EXPECT_EQ(got != nullptr, c.status == 0);
        if (got) {
            EXPECT_EQ(ml_get_entry_by_key(got, "START")->value.number, 2.0);
        }
    }
    // The reader kept its stop status to itself.
    EXPECT_EQ(watch.parses, 4);
    EXPECT_EQ(watch.set_words, 0);
    // A missing request text counts as an empty request: status 0 and no entries.
    maplist* empty = nullptr;
    EXPECT_EQ(obx_readRequest(&copy_, nullptr, &empty), 0u);
    EXPECT_EQ(ml_get_size(empty), 0);
    // Uses the text that was read without trouble above, so the refusal can come only from the
    // failed allocation. Serving is switched on again right after the call.
    h().fail_allocation(1);
    EXPECT_EQ(obx_readRequest(&copy_, cases[0].xml.c_str(), &empty), (u32)RSKOBX_NOMEM_STATUS);
    h().fail_allocation(0);
    EXPECT_EQ(empty, nullptr);
}

// The caller gives just the status and the routine finds the text. The status is written as a
// signed 32-bit number: 0x803fc003 comes out as -2143305725.
TEST_F(Helpers, ARefusalCarriesTheStatusAndItsCatalogueText) {
    sbuff_reset(copy_.callBuffer);
    i32 n = -1;
    const char* t = obx_generateRefusal(&copy_, 0x803fc003u, &n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t, (size_t)n),
              doc({"  <N n=\"status\">-2143305725</N>",
                   "  <S n=\"message\"><![CDATA[The XML text cannot be read: a value is malformed or the text is "
                   "too large.]]></S>"}));
}

// 1 to 3 have words. The neighbours 0 and 4, and a negative value, give the unknown word and not
// null, so the result can be written as it is.
TEST_F(Helpers, InheritanceWords) {
    const std::pair<i32, const char*> words[] = {
        {1, "New"}, {2, "Inherit"}, {3, "Overwrite"}, {0, "*unknown*"}, {4, "*unknown*"}, {-1, "*unknown*"}};
    for (auto& [type, word] : words) EXPECT_STREQ(translateInheritanceToXML(type), word) << type;
}

TEST_F(Helpers, EnvelopeFromAStatusAndAText) {
    EXPECT_EQ(envelope(nullptr, 1, "bad"),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[bad]]></S>"}));
    // Status 0 drops the message line altogether, even when a text is passed; a nonzero status
    // without a text, as below, writes it in the nil form.
    EXPECT_EQ(envelope(nullptr, 0, "not shown"), doc({"  <N n=\"status\">0</N>"}));
    maplist* payload = ml_create(pool_);
    ml_add_string(payload, "K", "v");
    EXPECT_EQ(envelope(payload, 7, nullptr),
              doc({"  <N n=\"status\">7</N>", "  <S n=\"message\" xsi:nil=\"true\" />", "  <L n=\"\">",
                   "    <S n=\"K\"><![CDATA[v]]></S>", "  </L>"}));
    // Neither a return block nor a payload: the bare document.
    sbuff_reset(copy_.callBuffer);
    i32 n = -1;
    // Unlike an envelope of status 0, this one has no status line at all.
    const char* t = obx_generateXMLString(nullptr, nullptr, &copy_, &n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t, (size_t)n), doc({}));
}

// The reply of a change, secured ahead: written with no memory to be had
// after the securing, the envelope of every return block still comes out;
// only a message longer than the room goes in the nil form.
TEST_F(Helpers, ASecuredReplyIsWrittenWithoutMemory) {
    const std::string long_text(600, 'M');
    RiskApiReturn done = {0, {0, 0, nullptr}, nullptr};
    // The message's size counts the terminator and its length does not: "bad" is 4 and 3, the long
    // text 601 and 600.
    RiskApiReturn refused = {1, {4, 3, (char*)"bad"}, nullptr};
    RiskApiReturn refused_long = {1, {601, 600, (char*)long_text.c_str()}, nullptr};
    RiskApiReturn nomem = {(u32)RSKOBX_NOMEM_STATUS, {0, 0, nullptr}, nullptr};
    const std::string nil_message = "  <S n=\"message\" xsi:nil=\"true\" />";
    struct Case {
        const char* what;
        RiskApiReturn* ret;
        bool memory;  // allocations are served after the securing
        std::string reply;
    } cases[] = {
        {"a change made", &done, false, doc({"  <N n=\"status\">0</N>"})},
        {"a refusal", &refused, false,
         doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[bad]]></S>"})},
        {"a refusal with a long message, room to grow", &refused_long, true,
         doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[" + long_text + "]]></S>"})},
        {"a refusal with a long message, no room", &refused_long, false,
         doc({"  <N n=\"status\">1</N>", nil_message})},
        {"the risk API out of memory", &nomem, false,
         doc({"  <N n=\"status\">-2143305726</N>", nil_message})},
        {"no return block", nullptr, false, doc({"  <N n=\"status\">-2143305726</N>", nil_message})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new buffer for each case instead of a reset: one that had grown for the long message
        // could still have room for it in the next case, where the nil form is expected.
        sbuff_config fresh = {pool_, 0, 0};  // the capacity a lent buffer starts with
        copy_.callBuffer = sbuff_init(&fresh);
        ASSERT_NE(copy_.callBuffer, nullptr);
        RskObxReply secured;
        ASSERT_TRUE(obx_secureReply(&copy_, &secured));
        if (!c.memory) h().fail_allocation(1);
        i32 n = -1;
        const char* t = obx_writeSecuredReply(&secured, c.ret, &copy_, &n);
        // Memory is back before anything is checked, so a failed assertion does not leave the host
        // refusing.
        h().fail_allocation(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t, (size_t)n), c.reply);
        // Just the long message with room to grow gets here. Its secured reply is already
        // compared, so the buffer can be reset and written again.
        if (c.ret && c.memory) {
            // The same bytes as the envelope written the ordinary way.
            sbuff_reset(copy_.callBuffer);
            t = obx_generateXMLString(nullptr, c.ret, &copy_, &n);
            EXPECT_EQ(std::string(t, (size_t)n), c.reply);
        }
    }
}

// The two makers differ in ownership and capacity. createVarstringFromChar copies into the pool
// with a size of length plus 2, so "abc" gives 5; assignCharToVarstring points at the caller's
// text with a size of length plus 1, giving 4. The text must therefore outlive an assigned
// varstring.
TEST_F(Helpers, VarstringsFromTexts) {
    // 32767 is the largest signed 16-bit value and so the longest text a varstring can describe;
    // the second string is one byte past it.
    std::string fits(32767, 'F'), over(32768, 'O');
    EXPECT_EQ(createVarstringFromChar("abc", nullptr), nullptr);
    // No text is not a failure: the result is an empty varstring, whereas a missing pool gives
    // null.
    varstring* empty = createVarstringFromChar(nullptr, pool_);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0);
    EXPECT_EQ(empty->length, 0);
    EXPECT_EQ(empty->text, nullptr);
    const char* abc = "abc";
    varstring* v = createVarstringFromChar(abc, pool_);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->size, 5);
    EXPECT_EQ(v->length, 3);
    EXPECT_NE(v->text, abc) << "a copy";
    EXPECT_STREQ(v->text, "abc");
    v = createVarstringFromChar(fits.c_str(), pool_);
    // 32767 plus 2 does not fit 16 bits, so the size stops at 32767 while the length stays exact.
    EXPECT_EQ(v->size, 32767) << "the capacity saturates";
    EXPECT_EQ(v->length, 32767);
    v = createVarstringFromChar(over.c_str(), pool_);
    EXPECT_EQ(v->length, 0) << "too long: not wrapped";
    EXPECT_EQ(v->text, nullptr);

    // Starts with junk, so that a field left untouched would show.
    varstring t = {9, 9, (char*)"junk"};
    EXPECT_EQ(assignCharToVarstring("abc", nullptr), 0);
    EXPECT_EQ(assignCharToVarstring(nullptr, &t), 0);
    EXPECT_EQ(t.text, nullptr);
    EXPECT_EQ(t.length, 0);
    EXPECT_EQ(assignCharToVarstring(abc, &t), 3);
    EXPECT_EQ(t.text, abc) << "not copied";
    EXPECT_EQ(t.size, 4);
    EXPECT_EQ(assignCharToVarstring(fits.c_str(), &t), 32767);
    EXPECT_EQ(t.size, 32767);
    // The result is the length taken, 0 for no text and -1 for one too long. In the last two cases
    // the text is cleared, so no old pointer remains.
    EXPECT_EQ(assignCharToVarstring(over.c_str(), &t), -1);
    EXPECT_EQ(t.text, nullptr);
    EXPECT_EQ(t.length, 0);
}

// The risk API as the toolkit's count and names see it: a return block of
// the status the case says, the given-back blocks counted.
struct FakeApi {
    // Static, since count and list are called as plain functions; each case sets the block, the
    // flag and the counter anew before calling.
    static inline RiskApiReturn ret{};
    static inline bool none = false;  // answer no return block
    static inline int given_back = 0;
    static inline varstring name_texts[2] = {{2, 1, (char*)"A"}, {2, 1, (char*)"B"}};
    static inline varstring* names[2] = {&name_texts[0], &name_texts[1]};
    // The number is filled in even when no block is returned, so the out-of-memory case shows that
    // it is then ignored. list does the same with its names.
    static void* count(void*, i32* n) {
        *n = 7;
        return none ? nullptr : &ret;
    }
    static void* list(void*, i32, i32, void* out, i32* n) {
        *(varstring***)out = names;
        *n = 2;
        return none ? nullptr : &ret;
    }
    // Counts the block and answers 0.
    static i32 give_back(void*, void*) { return ++given_back, 0; }
};

// Count and names by the payload rule: the types' replies carry what the
// risk API answered whatever the status, the data sources' only on status
// 0; no return block is the out-of-memory envelope; every block goes back.
TEST_F(Helpers, CountAndNamesByThePayloadRule) {
    // Slot 4 is where the toolkit gives a return block back; the other slots keep the host's
    // routines. count and list need no slot, being passed to the toolkit directly.
    TableSwap api(h(), 382, 43);
    api.set(4, (void*)&FakeApi::give_back);
    const std::string failed = "  <S n=\"message\"><![CDATA[bad]]></S>";
    const std::string nomem = doc({"  <N n=\"status\">-2143305726</N>", "  <S n=\"message\" xsi:nil=\"true\" />"});
    const std::vector<std::string> seven = {"  <L n=\"\">", "    <N>7</N>", "  </L>"};
    const std::vector<std::string> two = {"  <L n=\"\">", "    <S><![CDATA[A]]></S>", "    <S><![CDATA[B]]></S>",
                                          "  </L>"};
    // Joins the status lines and the payload lines into one document; the head is taken by value
    // because it is extended.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return doc(head);
    };
    const std::string ok = "  <N n=\"status\">0</N>", one = "  <N n=\"status\">1</N>";
    const std::string empty = "  <L n=\"\" xsi:nil=\"true\" />";
    struct Case {
        const char* what;
        i32 rule;
        u32 status;
        bool none;
        // Two expected replies, because a refusal under the on-success rule shows differently: the
        // count leaves its list out, the names write it in the nil form.
        std::string count, names;
    } cases[] = {
        {"always, done", RSKOBX_PAYLOAD_ALWAYS, 0, false, with({ok}, seven), with({ok}, two)},
        {"always, refused", RSKOBX_PAYLOAD_ALWAYS, 1, false, with({one, failed}, seven), with({one, failed}, two)},
        {"on success, done", RSKOBX_PAYLOAD_ON_SUCCESS, 0, false, with({ok}, seven), with({ok}, two)},
        {"on success, refused", RSKOBX_PAYLOAD_ON_SUCCESS, 1, false, doc({one, failed}), doc({one, failed, empty})},
        {"no return block", RSKOBX_PAYLOAD_ALWAYS, 0, true, nomem, nomem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is set for status 0 as well; the replies expected there have no message line.
        FakeApi::ret = {c.status, {4, 3, (char*)"bad"}, nullptr};
        FakeApi::none = c.none;
        FakeApi::given_back = 0;
        i32 n = -1;
        sbuff_reset(copy_.callBuffer);
        const char* t = obx_count(&copy_, &FakeApi::count, c.rule, &n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t, (size_t)n), c.count);
        sbuff_reset(copy_.callBuffer);
        t = obx_names(&copy_, &FakeApi::list, nullptr, c.rule, &n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t, (size_t)n), c.names);
        // One block from the count and one from the names; where none was answered, nothing may be
        // given back.
        EXPECT_EQ(FakeApi::given_back, c.none ? 0 : 2);
    }
    // A call that asks nothing: the envelope without "status".
    sbuff_reset(copy_.callBuffer);
    i32 n = -1;
    // The flag chooses between a nil list and the bare document.
    const char* t = obx_uncalled(&copy_, true, &n);
    EXPECT_EQ(std::string(t, (size_t)n), doc({empty}));
    sbuff_reset(copy_.callBuffer);
    t = obx_uncalled(&copy_, false, &n);
    EXPECT_EQ(std::string(t, (size_t)n), doc({}));
}

// RSKOBX_NAME_EXACT makes the size equal to the length, RSKOBX_NAME_SPARE adds one up to 32767:
// "ABC" gives 3 or 4, the empty name 1. No name is accepted as an empty varstring, while one of
// 32768 bytes is refused and the varstring cleared.
TEST_F(Helpers, NameArgumentsAndTheRangeOfANamesRequest) {
    const std::string fits(32767, 'F'), over(32768, 'O');
    struct Case {
        const char* what;
        const char* name;
        i32 spare;
        bool ok;
        i16 size, length;
    } cases[] = {
        {"a type's name", "ABC", RSKOBX_NAME_EXACT, true, 3, 3},
        {"a data source's name", "ABC", RSKOBX_NAME_SPARE, true, 4, 3},
        {"the longest, exact", fits.c_str(), RSKOBX_NAME_EXACT, true, 32767, 32767},
        {"the longest, the spare byte saturates", fits.c_str(), RSKOBX_NAME_SPARE, true, 32767, 32767},
        {"too long", over.c_str(), RSKOBX_NAME_SPARE, false, 0, 0},
        {"none", nullptr, RSKOBX_NAME_SPARE, true, 0, 0},
        {"empty", "", RSKOBX_NAME_SPARE, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        varstring v = {9, 9, (char*)"junk"};
        EXPECT_EQ(obx_nameArg(c.name, c.spare, &v), c.ok);
        EXPECT_EQ(v.size, c.size);
        EXPECT_EQ(v.length, c.length);
        EXPECT_EQ(v.text, c.ok ? c.name : nullptr) << "the name itself, not a copy";
    }

    // START is a number and is taken; END is a text and is passed over, so a request changes just
    // the bounds it gives as numbers.
    maplist* r = nullptr;
    ASSERT_EQ(obx_readRequest(&copy_, req("<N n=\"START\">3</N><S n=\"END\">9</S>").c_str(), &r), 0u);
    i32 start = 5, end = 6;
    obx_namesRange(r, &start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 6) << "a text END leaves it as it was";
    // Without a request both bounds are overwritten, with 0 and -1, rather than left as they were.
    obx_namesRange(nullptr, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, -1);
    start = 5;
    obx_namesRange(nullptr, &start, nullptr);
    EXPECT_EQ(start, 5) << "nothing without both addresses";
}

// The action text of a set request: the first entry of its list in
// "ACTIONS" when that is a text, what the component says otherwise.
TEST_F(Helpers, TheFirstTextOfAnActionList) {
    struct Case {
        const char* what;
        std::string actions;
        const char* none_or_empty;  // what a first entry of another kind gives
        const char* text;
    } cases[] = {
        {"a text first", "<L n=\"ACTIONS\"><L n=\"K\"><S>ONE</S><S>TWO</S></L></L>", nullptr, "ONE"},
        {"a number first, none", "<L n=\"ACTIONS\"><L n=\"K\"><N>1</N><S>TWO</S></L></L>", nullptr, nullptr},
        {"a number first, the empty text", "<L n=\"ACTIONS\"><L n=\"K\"><N>1</N></L></L>", "", ""},
        {"a list first, the empty text", "<L n=\"ACTIONS\"><L n=\"K\"><L/></L></L>", "", ""},
        {"an empty list", "<L n=\"ACTIONS\"><L n=\"K\"/></L>", "", nullptr},
        {"the key a text", "<L n=\"ACTIONS\"><S n=\"K\">ONE</S></L>", "", nullptr},
        {"another key", "<L n=\"ACTIONS\"><L n=\"J\"><S>ONE</S></L></L>", "", nullptr},
        {"ACTIONS a text", "<S n=\"ACTIONS\">ONE</S>", "", nullptr},
        {"no ACTIONS", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        maplist* r = nullptr;
        ASSERT_EQ(obx_readRequest(&copy_, req(c.actions).c_str(), &r), 0u);
        const char* t = obx_actionText(r, "K", c.none_or_empty);
        if (!c.text) {
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t, c.text);
        }
    }
    // No list gives null here too, although a fallback is passed.
    EXPECT_EQ(obx_firstText(nullptr, ""), nullptr);
}

// Entries under a key a record names by a varstring: the key is the bytes
// of its length; no key, one without text or of no positive length is
// keyless (never refused); a value without text is the nil form.
TEST_F(Helpers, EntriesUnderARecordsKey) {
    // The first key has 12 characters of text but a length of 8, so just "DAYCOUNT" may reach the
    // reply. The negative length stands with real text, to show that the length decides and not
    // the pointer.
    static varstring cut = {13, 8, (char*)"DAYCOUNTJUNK"}, none = {0, 0, nullptr}, empty = {1, 0, (char*)""},
                     negative = {4, -3, (char*)"NEG"}, usd = {4, 3, (char*)"USD"};
    struct Case {
        const char* what;
        const varstring* key;
        bool number;
        const varstring* value;  // of a text entry
        std::string line;
    } cases[] = {
        {"a key shorter than its text", &cut, false, &usd, "    <S n=\"DAYCOUNT\"><![CDATA[USD]]></S>"},
        {"a number under it", &cut, true, nullptr, "    <N n=\"DAYCOUNT\">0.5</N>"},
        {"no key", nullptr, true, nullptr, "    <N>0.5</N>"},
        {"a key without text", &none, false, &usd, "    <S><![CDATA[USD]]></S>"},
        {"a key of no length", &empty, true, nullptr, "    <N>0.5</N>"},
        {"a key of a negative length", &negative, false, &usd, "    <S><![CDATA[USD]]></S>"},
        {"no value", &cut, false, nullptr, "    <S n=\"DAYCOUNT\" xsi:nil=\"true\" />"},
        {"a value of no length", &cut, false, &empty, "    <S n=\"DAYCOUNT\" xsi:nil=\"true\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so the reply holds the one entry under test.
        maplist* payload = ml_create(pool_);
        ASSERT_NE(payload, nullptr);
        entry* e = c.number ? obx_addNumberUnder(payload, c.key, 0.5) : obx_addTextUnder(payload, c.key, c.value);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(envelope(payload, 0, nullptr),
                  doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", c.line, "  </L>"}));
    }
    // A missing list is the case that adds nothing and gives null, unlike a missing key.
    EXPECT_EQ(obx_addNumberUnder(nullptr, &cut, 1.0), nullptr);
}

}  // namespace
}  // namespace cptytest
