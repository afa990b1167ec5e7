// The envelope and varstring routines on their own, linked into the test.
#include "cptyfixture.h"
#include "kor/qjxml.h"
#include "korsim/xml.h"

namespace cptytest {
namespace {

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
    void TearDown() override {
        pool_->destroy(pool_);
        HostTest::TearDown();
    }
    std::string envelope(maplist* payload, i32 status, const char* text) {
        sbuff_reset(copy_.callBuffer);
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
    static inline qj_load_extension_fn real_load;
    static inline create_fn real_create;
    static inline parse_fn real_parse;
    static inline QJXmlCallbacks* block;
    static inline int parses, set_words;

    explicit ParserWatch(QJHandle* k) : kernel(k), saved(k->load_extension) {
        real_load = (qj_load_extension_fn)saved;
        parses = set_words = 0;
        k->load_extension = (void*)&load;
    }
    ~ParserWatch() { kernel->load_extension = saved; }
    static QJExtension* load(QJHandle* k, const u32* name, i32 n, void* journal) {
        QJExtension* e = real_load(k, name, n, journal);
        if (e) real_create = e->create_parser, e->create_parser = &create;
        return e;
    }
    static QJXmlParser* create(QJExtension* e, QJXmlAttributes* a, void* journal, const char* name) {
        QJXmlParser* p = real_create(e, a, journal, name);
        if (p) block = a->callbacks, real_parse = p->parse, p->parse = &parse;
        return p;
    }
    static i32 parse(QJXmlParser* p, const char* text, u64 n, i32 final) {
        ++parses;
        const u32* w = (const u32*)block;
        for (int i = 0; i < (int)(sizeof(QJXmlCallbacks) / 4); ++i)
            if (i != 0 && i != 4 && i != 5 && w[i] != 0) ++set_words;
        return real_parse(p, text, n, final);
    }
    QJHandle* kernel;
    void* saved;
};

TEST_F(Helpers, ARequestIsReadWholeOrRefusedWithItsStatus) {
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
    maplist* empty = nullptr;
    EXPECT_EQ(obx_readRequest(&copy_, nullptr, &empty), 0u);
    EXPECT_EQ(ml_get_size(empty), 0);
    h().fail_allocation(1);
    EXPECT_EQ(obx_readRequest(&copy_, cases[0].xml.c_str(), &empty), (u32)RSKOBX_NOMEM_STATUS);
    h().fail_allocation(0);
    EXPECT_EQ(empty, nullptr);
}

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

TEST_F(Helpers, InheritanceWords) {
    const std::pair<i32, const char*> words[] = {
        {1, "New"}, {2, "Inherit"}, {3, "Overwrite"}, {0, "*unknown*"}, {4, "*unknown*"}, {-1, "*unknown*"}};
    for (auto& [type, word] : words) EXPECT_STREQ(translateInheritanceToXML(type), word) << type;
}

TEST_F(Helpers, EnvelopeFromAStatusAndAText) {
    EXPECT_EQ(envelope(nullptr, 1, "bad"),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[bad]]></S>"}));
    EXPECT_EQ(envelope(nullptr, 0, "not shown"), doc({"  <N n=\"status\">0</N>"}));
    maplist* payload = ml_create(pool_);
    ml_add_string(payload, "K", "v");
    EXPECT_EQ(envelope(payload, 7, nullptr),
              doc({"  <N n=\"status\">7</N>", "  <S n=\"message\" xsi:nil=\"true\" />", "  <L n=\"\">",
                   "    <S n=\"K\"><![CDATA[v]]></S>", "  </L>"}));
    // Neither a return block nor a payload: the bare document.
    sbuff_reset(copy_.callBuffer);
    i32 n = -1;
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
        sbuff_config fresh = {pool_, 0, 0};  // the capacity a lent buffer starts with
        copy_.callBuffer = sbuff_init(&fresh);
        ASSERT_NE(copy_.callBuffer, nullptr);
        RskObxReply secured;
        ASSERT_TRUE(obx_secureReply(&copy_, &secured));
        if (!c.memory) h().fail_allocation(1);
        i32 n = -1;
        const char* t = obx_writeSecuredReply(&secured, c.ret, &copy_, &n);
        h().fail_allocation(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t, (size_t)n), c.reply);
        if (c.ret && c.memory) {
            // The same bytes as the envelope written the ordinary way.
            sbuff_reset(copy_.callBuffer);
            t = obx_generateXMLString(nullptr, c.ret, &copy_, &n);
            EXPECT_EQ(std::string(t, (size_t)n), c.reply);
        }
    }
}

TEST_F(Helpers, VarstringsFromTexts) {
    std::string fits(32767, 'F'), over(32768, 'O');
    EXPECT_EQ(createVarstringFromChar("abc", nullptr), nullptr);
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
    EXPECT_EQ(v->size, 32767) << "the capacity saturates";
    EXPECT_EQ(v->length, 32767);
    v = createVarstringFromChar(over.c_str(), pool_);
    EXPECT_EQ(v->length, 0) << "too long: not wrapped";
    EXPECT_EQ(v->text, nullptr);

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
    EXPECT_EQ(assignCharToVarstring(over.c_str(), &t), -1);
    EXPECT_EQ(t.text, nullptr);
    EXPECT_EQ(t.length, 0);
}

}  // namespace
}  // namespace cptytest
