// The five component modules as the host sees them: module frame, class
// data record, identifiers, loggers, class object and its metadata.
#include <set>

#include "bindfixture.h"

using namespace bindtest;

namespace {

using ClassLevel = BindTest;

// Turns the text form into the 16 bytes held in memory. The first three fields are stored low byte
// first and the last eight bytes in reading order, so 6b753977-ac84-48f8-b9cc... becomes 77 39 75
// 6b, 84 ac, f8 48, b9 cc and so on.
void guid(const char* t, u8* out) {
    unsigned a, b, c, d[8];
    std::sscanf(t, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                &d[4], &d[5], &d[6], &d[7]);
    out[0] = (u8)a, out[1] = (u8)(a >> 8), out[2] = (u8)(a >> 16), out[3] = (u8)(a >> 24);
    out[4] = (u8)b, out[5] = (u8)(b >> 8), out[6] = (u8)c, out[7] = (u8)(c >> 8);
    for (int i = 0; i < 8; ++i) out[8 + i] = (u8)d[i];
}

// Reads one 32-bit word at a byte offset. Copying avoids any demand on the alignment or declared
// type of the record.
u32 word_at(const void* base, size_t off) {
    u32 w;
    std::memcpy(&w, (const u8*)base + off, 4);
    return w;
}

// Checks the record by raw offsets instead of through the struct, so a change in layout is caught
// even if the struct changes with it. The tables lie one after another and their sizes follow from
// the method count, which is why most offsets are computed.
TEST_F(ClassLevel, EachDeliverableCarriesTheFrameAndItsClassDataRecord) {
    // In the order obx_classes() lists the modules, since i steps along with the loop. The names
    // are padded with blanks to 8 characters because the record field has no terminator.
    const char* fields[] = {"korprty ", "korsrc  ", "korins  ", "kormitg ", "kormth  "};
    std::set<u32> module_words;
    int i = 0;
    for (auto& info : obx_classes()) {
        SCOPED_TRACE(info.module);
        ObxClass* c = client().enter(info.module);
        ASSERT_NE(c, nullptr);
        // The class came from enter and not from the fixture's load, so it has to be added here
        // for TearDown to unload it. Its class object has not been initialised at this point.
        loaded_.push_back(c);
        // N counts Init as well. Tables with an Init slot have N entries; the marshalling and
        // interface tables have M + 2, for AddRef and Release in front.
        const int M = (int)info.methods.size(), N = M + 1;
        // The module record.
        const u8* rec = (const u8*)c->module->record;
        EXPECT_EQ(std::string((const char*)rec + 0x0C, 8), fields[i++]);
        EXPECT_EQ(word_at(rec, 0x1C), 1u);
        EXPECT_EQ(word_at(rec, 0x28), 15u);
        module_words.insert(word_at(rec, 0x24));
        Dl_info where{};
        // The word at 0x18 must be an address inside this very module, so the loader is asked
        // which file it belongs to.
        ASSERT_NE(dladdr((void*)(uintptr_t)word_at(rec, 0x18), &where), 0);
        EXPECT_EQ(std::string(where.dli_fname), c->module->path);

        // The class data record: 380 bytes with 7 methods, 356 with 6.
        const u8* cd = (const u8*)c->class_data;
        // For 7 methods the class methods start at 0x100 and take six words, which puts the
        // interface table at 0x118. Its nine words lead to the App loggers at 0x13C, then eight
        // words to the Perf loggers at 0x15C, and eight more end the record at 0x17C, or 380
        // bytes.
        const size_t iface_off = M == 7 ? 0x118 : 0x10C, class_methods = M == 7 ? 0x100 : 0xF4;
        EXPECT_TRUE(h().ledger().owns(cd));
        EXPECT_EQ(std::memcmp(cd + 0x0C, "CLAD", 4), 0);
        EXPECT_EQ(std::memcmp(cd + 0x10, info.clsid, 16), 0);
        EXPECT_EQ(std::memcmp(cd + 0x28, "KORRSKI", 7), 0);
        EXPECT_EQ(word_at(cd, 0x48), 7u);
        EXPECT_EQ(std::string((const char*)cd + 0x4C, info.name.size()), info.name);
        EXPECT_EQ(word_at(cd, 0x6C), (u32)info.name.size());
        EXPECT_EQ(word_at(cd, 0x24), (u32)(uintptr_t)c->monitor);
        EXPECT_EQ(word_at(cd, 0x84), 1u);
        EXPECT_EQ(std::memcmp((const void*)(uintptr_t)word_at(cd, 0x88), info.iid, 16), 0);
        EXPECT_EQ(word_at(cd, 0x8C), (u32)(uintptr_t)(cd + iface_off));
        EXPECT_EQ(word_at(cd, 0x90), 0u);
        EXPECT_EQ(word_at(cd, 0x70), (u32)(uintptr_t)(cd + iface_off + 4 * (M + 2)));
        EXPECT_EQ(word_at(cd, 0x74), (u32)(uintptr_t)(cd + iface_off + 4 * (M + 2) + 4 * N));

        // Every table holds the module's exported functions, in slot order.
        const std::string p = info.prefix + "V1m0";
        auto at = [&](size_t off) { return (void*)(uintptr_t)word_at(cd, off); };
        EXPECT_EQ(at(0x00), sym<void*>(c, p + "ClassInitClassObject"));
        EXPECT_EQ(at(0x04), sym<void*>(c, p + "ClassTermClassObject"));
        EXPECT_EQ(at(0x08), sym<void*>(c, p + "ClassTermClassData"));
        // The destructor's word follows the N implementation pointers that begin at 0x94.
        EXPECT_EQ(at(0x94 + 4 * N), sym<void*>(c, p + "Comp__dtor"));
        // The order is the slot order. Other code picks class methods by index, such as 0 for
        // AddRef and 1 for Release.
        const char* cm[] = {"ClassAddRef", "ClassRelease", "ClassNew", "ClassDelete", "ClassDeleteSelf", "ClassDtor"};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(at(class_methods + 4 * k), sym<void*>(c, p + cm[k])) << cm[k];
        // With 7 methods the local stubs start at 0x94 + 32 + 4 = 0xB8 and the marshalling stubs
        // at 0xB8 + 32 = 0xD8.
        const size_t local = 0x94 + 4 * N + 4, pe = local + 4 * N;
        EXPECT_EQ(at(pe), sym<void*>(c, p + "CompPEStubAddRef"));
        EXPECT_EQ(at(pe + 4), sym<void*>(c, p + "CompPEStubRelease"));
        EXPECT_EQ(at(iface_off), sym<void*>(c, p + "Comp__" + p + "IfaceOBXAddRef"));
        EXPECT_EQ(at(iface_off + 4), sym<void*>(c, p + "Comp__" + p + "IfaceOBXRelease"));
        EXPECT_EQ(at(local + 4 * M), sym<void*>(c, p + "CompLocalStubInit"));
        std::set<void*> impls;
        for (int k = 0; k < M; ++k) {
            const std::string& m = info.methods[(size_t)k].name;
            EXPECT_EQ(at(local + 4 * k), sym<void*>(c, p + "CompLocalStub" + m)) << m;
            // Skips the two words for AddRef and Release. This table has no Init entry, so it ends
            // with the last method.
            EXPECT_EQ(at(pe + 8 + 4 * k), sym<void*>(c, p + "CompPEStub" + m)) << m;
            EXPECT_EQ(at(iface_off + 8 + 4 * k), sym<void*>(c, p + "Comp__" + p + "IfaceOBX" + m)) << m;
        }
        // A set drops repeats, so two slots sharing one function would make it smaller than N.
        for (int k = 0; k < N; ++k) impls.insert(at(0x94 + 4 * k));
        EXPECT_EQ(impls.size(), (size_t)N) << "one implementation per method and Init";
        EXPECT_EQ(pe + 4 * (M + 2) + 4, class_methods) << "9 marshalling entries for 7 methods";

        // The class and method loggers, by their names.
        EXPECT_EQ(at(0x78), (void*)logger(app_name(&info)));
        EXPECT_EQ(at(0x7C), (void*)logger(perf_name(&info)));
        QJLogger** app = (QJLogger**)at(0x70);
        QJLogger** perf = (QJLogger**)at(0x74);
        // Runs one past the methods, because both logger tables end with Init's logger.
        for (int k = 0; k <= M; ++k) {
            std::string m = k < M ? info.methods[(size_t)k].name : "Init";
            EXPECT_EQ(app[k], logger(app_name(&info, m))) << m;
            EXPECT_EQ(perf[k], logger(perf_name(&info, m))) << m;
        }

        // The family's identifiers and the type-management words.
        struct Id {
            const char* name;
            const char* text;
        } ids[] = {{"RSK_V1M0_CLSID", "6b753977-ac84-48f8-b9cc-fa6c95831cf7"},
                   {"RSKP_V1M0_CLSID", "24604a01-d9b6-4cd6-9a30-878afaeae229"},
                   {"RSK_MOD_METADATA_CLSID", "24604a01-d9b6-4cd6-9a30-878afaeae229"},
                   {"CPTY_V1M0_CLSID", "a04c2b04-b06b-11da-8765-001083ffdf46"},
                   {"PDS_V1M0_CLSID", "7b88cf88-c042-11db-a64e-001083ffdf46"},
                   {"ITP_V1M0_CLSID", "4cf71e94-6036-11da-acf9-001083ff8e01"},
                   {"RKMT_V1M0_CLSID", "34649a7e-b9b8-11da-a50b-001083ff8e62"},
                   {"TRN_V1M0_CLSID", "a23b6439-9e2e-4d18-8c8f-a440a04b0530"},
                   {"CPTYP_V1M0_CLSID", "a8ce18f0-b06b-11da-a7c1-001083ffdf46"},
                   {"PDSP_V1M0_CLSID", "b88afe8e-c041-11db-8540-001083ffdf46"},
                   {"ITPP_V1M0_CLSID", "4bd7b1b8-6036-11da-9ff2-001083ff8e01"},
                   {"RKMTP_V1M0_CLSID", "3481ab3c-b9b8-11da-88ec-001083ff8e62"},
                   {"TRNP_V1M0_CLSID", "b600e9da-32e5-4eae-b3fb-4abffb166335"}};
        for (auto& id : ids) {
            u8 want[16];
            guid(id.text, want);
            EXPECT_EQ(std::memcmp(sym<const u8*>(c, id.name), want, 16), 0) << id.name;
        }
        // The interface identifier's symbol uses the class prefix in capitals, while the other
        // symbols built from the prefix keep its case.
        std::string upper = info.prefix;
        for (auto& ch : upper) ch = (char)toupper(ch);
        EXPECT_EQ(std::memcmp(sym<const u8*>(c, upper + "_V1M0_IID"), info.iid, 16), 0);
        // The symbol is a pointer variable, so the lookup gives its address and one dereference is
        // needed to reach the text.
        EXPECT_EQ(std::string(*sym<const char* const*>(c, info.prefix + "Iface_typeManagement")), info.name);
        EXPECT_EQ(std::string(*sym<const char* const*>(c, "rskMod_typeManagement")), "KORRSKI");
        // Calls dlsym directly because the fixture's sym counts a null answer as a failure, and
        // null is what is wanted here.
        EXPECT_EQ(dlsym(c->module->dl, (p + "ClassLoadMetadata").c_str()), nullptr) << "internal names stay hidden";
    }
    // The word at 0x24 must differ between the modules, so five modules leave five values in the
    // set.
    EXPECT_EQ(module_words.size(), 5u);
}

// A failed allocation or a missing class logger makes entry fail with nothing left allocated. A
// missing method logger does not: the load succeeds and its table entry stays null, which is the
// state the call stubs answer with 2.
TEST_F(ClassLevel, EntryTracesAndFreesTheRecordWhenAClassLoggerIsMissing) {
    const ObxClassInfo* info = obx_class("korprty");
    logger(app_name(info))->level = 3;
    struct Case {
        const char* what;
        // 1 makes the next allocation fail and 0 leaves allocation alone.
        int fail_alloc;
        std::string refused;
        u32 rc;
    } cases[] = {{"no memory", 1, "", 0x80000803u},
                 {"no App logger", 0, app_name(info), 0x80000803u},
                 {"no Perf logger", 0, perf_name(info), 0x80000803u},
                 {"no method logger", 0, app_name(info, "GetCounterpartyTypeNames"), 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t mark = logger_emits().size();
        if (!c.refused.empty()) refuse_logger(c.refused);
        h().fail_allocation(c.fail_alloc, true);
        // A value that no case expects, so the answer must really have been written by enter.
        u32 rc = 7;
        ObxClass* cls = client().enter("korprty", &rc);
        h().fail_allocation(0);
        EXPECT_EQ(rc, c.rc);
        if (!c.refused.empty()) refuse_logger(c.refused, false);
        if (rc != 0) {
            EXPECT_EQ(cls, nullptr);
            EXPECT_EQ(h().ledger().outstanding(), 0u);
            continue;
        }
        ASSERT_NE(cls, nullptr);
        // With 7 methods the App logger table starts at 0x13C, and GetCounterpartyTypeNames is
        // slot 1, one word further.
        EXPECT_EQ(word_at(cls->class_data, 0x13C + 4), 0u) << "the missing method logger stays null";
        auto lines = emits_of(app_name(info), mark);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, format("OBX ENTRY CounterpartyTypesU_MAIN() : monitor={%p}", (void*)cls->monitor));
        EXPECT_EQ(lines[1].text, format("OBX NEW-CLASSDATA CounterpartyTypes {%p}", cls->class_data));
        EXPECT_EQ(lines[0].level, 3u);
        EXPECT_EQ(lines[0].source_file, "bindings/src/bindcore.cpp");
        EXPECT_EQ(lines[0].w7, 27u);
        EXPECT_NE(lines[0].line_number, lines[1].line_number);
        client().unload(cls);
    }
}

// Acts as the start callback: it publishes the service under its anchor and answers 0, so the
// lookup that follows can find it.
i32 start_service() {
    set_anchor(process_names(), 1, "__ZOSL_SERVICE", (u32)(uintptr_t)obx_service());
    return 0;
}
// The 5 is expected to reappear in the reported codes, which shows that the callback's own answer
// is passed on.
i32 refuse_to_start() { return 5; }

// Covers the ways the class's metadata can be out of reach. These failures give the same answer,
// 0x8003c804, so the cases are told apart by the extra code reported, if any, and by what stays
// allocated.
TEST_F(ClassLevel, InitClassObjectFindsItsClassEntryOrFreesTheClassObject) {
    const ObxClassInfo* info = obx_class("korsrc");
    logger(app_name(info))->level = 3;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        u32 rc;
        i32 major;
        std::vector<u32> reported;
    } cases[] = {
        {"found", [] {}, 0, 1, {}},
        {"first of two entries", [] { obx_config().metadata_duplicate = true; }, 0, 1, {}},
        {"no kind-10 entry", [] { obx_config().metadata_omit = {"PortfolioDataSources"}; }, 0x8003c804u, 0, {}},
        {"metadata refused", [] { obx_config().metadata_status = (i32)0x8003c805u; }, 0x8003c804u, 0, {}},
        {"no metadata object", [] { obx_config().metadata_null = true; }, 0x8003c804u, 0, {}},
        {"negative entry count", [] { obx_config().metadata_negative_count = true; }, 0x8003c804u, 0, {}},
        {"service down",
         [] {
             // With the down marker present the failure is silent. Without it and without a
             // callback, as in the next case, code 4 is reported.
             remove_anchor(process_names(), 1, "__ZOSL_SERVICE");
             set_anchor(process_names(), 1, "__ZOSL_SERVICE_DOWN", 1);
         },
         0x8003c804u, 0, {}},
        {"service not startable",
         [] { remove_anchor(process_names(), 1, "__ZOSL_SERVICE"); }, 0x8003c804u, 0, {4}},
        {"start callback fails",
         [] {
             remove_anchor(process_names(), 1, "__ZOSL_SERVICE");
             set_anchor(process_names(), 1, "__OBX_ZOSLSTART_CALLBACK", (u32)(uintptr_t)&refuse_to_start);
         },
         0x8003c804u, 0, {5}},
        {"start callback starts it",
         [] {
             remove_anchor(process_names(), 1, "__ZOSL_SERVICE");
             set_anchor(process_names(), 1, "__OBX_ZOSLSTART_CALLBACK", (u32)(uintptr_t)&start_service);
         },
         0, 1, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Configuration and anchors are shared by the whole process, so each case first puts back
        // a working service and then spoils it.
        obx_config() = ObxConfig{};
        set_anchor(process_names(), 1, "__ZOSL_SERVICE", (u32)(uintptr_t)obx_service());
        remove_anchor(process_names(), 1, "__ZOSL_SERVICE_DOWN");
        remove_anchor(process_names(), 1, "__OBX_ZOSLSTART_CALLBACK");
        size_t codes = reported_codes().size();
        // Entry is done before the arranging, so the fault can only meet InitClassObject.
        ObxClass* cls = client().enter("korsrc");
        ASSERT_NE(cls, nullptr);
        size_t mark = logger_emits().size();
        c.arrange();
        EXPECT_EQ(client().init_class(cls), c.rc);
        auto got = reported_codes();
        EXPECT_EQ(std::vector<u32>(got.begin() + (long)codes, got.end()), c.reported);
        ObxCounts n = obx_counts();
        // Each metadata context that was begun must be ended, on the failing paths too.
        EXPECT_EQ(n.contexts_begun, n.contexts_ended);
        auto lines = emits_of(app_name(info), mark);
        ASSERT_FALSE(lines.empty());
        // The answer is printed as a signed number, so 0x8003c804 appears in the trace as
        // -2147235836.
        EXPECT_EQ(lines.back().text, format("OBX RETURN %d=PortfolioDataSourcesInitClassObject()", (i32)c.rc));
        if (c.rc == 0) {
            ClassObject* co = object(cls);
            EXPECT_EQ(co->meta->major, c.major);
            EXPECT_EQ(std::memcmp(co->meta->clsid, info->clsid, 16), 0);
            EXPECT_EQ(co->count, 1);
            EXPECT_EQ(co->class_data, head(cls));
            EXPECT_EQ(co->host_word, 0x484F5354u);
            EXPECT_EQ(std::memcmp(co->tag, "CLAS", 4), 0);
            // The class object keeps one metadata reference while it lives. Unloading the class
            // below must bring the count back to 0.
            EXPECT_EQ(n.metadata_refs, 1);
            bool traced = false;
            for (auto& l : lines)
                traced |= l.text ==
                          "OBX load component metadata - PortfolioDataSources: majorVersion=1, minorVersion=1, "
                          "majorUUID=major-pds, minorUUID=minor-pds";
            EXPECT_TRUE(traced);
        } else {
            EXPECT_EQ(cls->class_object, nullptr);
            EXPECT_EQ(n.metadata_refs, 0);
            EXPECT_EQ(h().ledger().outstanding(), 1u) << "only the class data is left";
        }
        client().unload(cls);
        EXPECT_EQ(obx_counts().metadata_refs, 0);
        EXPECT_EQ(h().ledger().outstanding(), 0u);
    }
    obx_config() = ObxConfig{};
    set_anchor(process_names(), 1, "__ZOSL_SERVICE", (u32)(uintptr_t)obx_service());

    // No memory for the class object.
    ObxClass* cls = client().enter("korsrc");
    // Armed only after entry, whose own allocation for the class data would otherwise be the one
    // to fail.
    h().fail_allocation(1, true);
    EXPECT_EQ(client().init_class(cls), 0x80000803u);
    h().fail_allocation(0);
    client().unload(cls);
}

// Initialising leaves the class object with a count of 1. The test raises it to 2, then releases
// twice, and the second release must free both the object and its metadata reference while the
// class data stays.
TEST_F(ClassLevel, ClassReleaseToZeroTearsTheClassObjectDown) {
    ObxClass* c = client().enter("kormitg");
    ASSERT_EQ(client().init_class(c), 0u);
    CallContext* cc = client().context();
    auto add = (u32(*)(void*, CallContext*, i32*))client().class_method(c, 0);
    auto release = (u32(*)(void*, CallContext*, i32*))client().class_method(c, 1);
    i32 n = 0;
    EXPECT_EQ(add(c->class_object, cc, &n), 0u);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(release(c->class_object, cc, &n), 0u);
    EXPECT_EQ(n, 1);
    // One allocation for the class data and one for the class object.
    EXPECT_EQ(h().ledger().outstanding(), 2u);
    // The count pointer is optional; passing null also covers the path where the object is gone by
    // the time the call returns.
    EXPECT_EQ(release(c->class_object, cc, nullptr), 0u);
    // The object has just been freed, so the pointer is cleared before unload can use it.
    c->class_object = nullptr;
    EXPECT_EQ(h().ledger().outstanding(), 1u) << "the class object went at 0";
    EXPECT_EQ(obx_counts().metadata_refs, 0);
    client().unload(c);
    EXPECT_EQ(h().ledger().outstanding(), 0u);
    // TermClassData of nothing reads nothing.
    auto term = (u32(*)(void*))sym<void*>(c, "rkmtV1m0ClassTermClassData");
    EXPECT_EQ(term(nullptr), 0u);
}

}  // namespace
