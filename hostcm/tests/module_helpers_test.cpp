// The helpers as module code: the fixture module that carries them all loads
// on its own and its copies answer as the linked ones do.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "kor/sk.h"
#include "kor/text.h"
#include "korsim/testing.h"

namespace {

// Positions in fixture_helper_table (fixture_helpers.cpp).
enum { kWzstcom = 3, kWzstrip = 2, kQjAtomicAdd = 31, kBkIncMax = 36, kCount = 46 };

TEST(ModuleHelpers, FixtureModuleCarriesWorkingCopies) {
    std::string path = korsim::env_or("KOR_FIXTURE_DIR", "fixtures") + "/helpers/korsegw.so";
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    auto table = (void* const*)dlsym(dl, "fixture_helper_table");
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < kCount; ++i) EXPECT_NE(table[i], nullptr) << i;
    EXPECT_EQ(table[kCount], nullptr);
    EXPECT_NE(table[kWzstcom], (void*)&wzstcom);  // the module's own copy

    auto com = (decltype(&wzstcom))table[kWzstcom];
    EXPECT_EQ(com("AB", 2, "ABC", 3), -3);
    auto strip = (decltype(&wzstrip))table[kWzstrip];
    EXPECT_EQ(strip("A               ", 16), 1);
    auto add = (decltype(&qjAtomicAdd))table[kQjAtomicAdd];
    i32 w = 40;
    EXPECT_EQ(add(&w, 2), 42);
    auto inc = (decltype(&bkIncMax_t))table[kBkIncMax];
    u64 c = 0xFFFFFFFFull;
    EXPECT_EQ(inc(&c), 0x100000000ull);
    dlclose(dl);
}

}  // namespace
