// The loadable modules' tables carry the version of the interface they were built with: a
// table of another version is refused with one line naming both numbers, and one of this
// program's version is taken as it is.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "devices/module_loader.h"
#include "devices/source_module.h"
#include "frontends/window/window_module.h"
#include "grabmovie/encode/encode_module.h"

namespace {

template <typename Table>
struct ModuleOf;
template <>
struct ModuleOf<devices::SourceModuleTable> {
  static constexpr const char* kFile = devices::kSourceModuleFile;
};
template <>
struct ModuleOf<frontends::WindowModuleTable> {
  static constexpr const char* kFile = frontends::kWindowModuleFile;
};
template <>
struct ModuleOf<grabmovie::encode::EncodeModuleTable> {
  static constexpr const char* kFile = grabmovie::encode::kEncodeModuleFile;
};

template <typename Table>
class ModuleVersion : public ::testing::Test {};
using Tables = ::testing::Types<devices::SourceModuleTable, frontends::WindowModuleTable,
                                grabmovie::encode::EncodeModuleTable>;
TYPED_TEST_SUITE(ModuleVersion, Tables);

TYPED_TEST(ModuleVersion, ATableOfAnotherVersionIsRefusedWithBothNumbers) {
  const char* const file = ModuleOf<TypeParam>::kFile;
  const std::uint32_t ours = TypeParam::kVersion;
  for (const std::uint32_t theirs : {ours + 1, ours - 1}) {
    SCOPED_TRACE(theirs);
    TypeParam table{};
    table.version = theirs;
    std::string error;
    EXPECT_EQ(devices::CheckedTable(&table, file, error), nullptr);
    EXPECT_EQ(error, std::string("cannot load ") + file + ": it is version " +
                         std::to_string(theirs) + ", this program needs version " +
                         std::to_string(ours));
  }
}

TYPED_TEST(ModuleVersion, ATableOfThisVersionIsTaken) {
  TypeParam table{};
  table.version = TypeParam::kVersion;
  std::string error;
  EXPECT_EQ(devices::CheckedTable(&table, ModuleOf<TypeParam>::kFile, error), &table);
  EXPECT_EQ(error, "");
}

// As the loader meets it: a module file whose table is of a later version is not taken.
TEST(ModuleLoader, RefusesAModuleOfAnotherVersion) {
  using grabmovie::encode::EncodeModuleTable;
  std::string error;
  EXPECT_EQ(devices::ModuleTable<EncodeModuleTable>("libgrab_stale_module.so",
                                                    grabmovie::encode::kEncodeModuleEntry, error),
            nullptr);
  EXPECT_EQ(error, "cannot load libgrab_stale_module.so: it is version " +
                       std::to_string(EncodeModuleTable::kVersion + 1) +
                       ", this program needs version " +
                       std::to_string(EncodeModuleTable::kVersion));
}

}  // namespace
