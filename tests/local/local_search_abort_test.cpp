// The local search's abort flag, for a program that is closing.
#include <atomic>

#include <gtest/gtest.h>

#include "local/database.h"
#include "local/local_search.h"
#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::TempFolder;

class LocalSearchAbortTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (const char* category : {"jazz", "rock"}) {
      std::string index = IndexHeaderText();
      // The IDs run from 00001000 to 00002999, eight characters each. Two files of 2000 entries
      // with a matching artist give the 4000 found and scanned in the test.
      for (int i = 0; i < 2000; ++i) AppendIndexEntry(&index, "0000" + std::to_string(1000 + i), "Band / Album");
      dir_.Write(std::string(category) + ".mvr", index);
    }
  }

  int32_t Scanned(const std::atomic<bool>* abort, size_t* found) {
    LocalSearchSettings settings;
    // With the default limit of 1000 results the search would end early and never reach 4000.
    settings.IsLocalSearchLimited = false;
    settings.IndexInMemory = GetParam();
    // A small window spreads each index file over many reads when it is searched from disk.
    settings.Options.window_bytes = 1024;
    MemoryIndex memory;
    TArrayFreeDBrecord results;
    int32_t scanned = -1;
    SearchLocalIndex(dir_.Path(), "band", true, false, settings, memory, &results, &scanned, abort);
    *found = results.size();
    return scanned;
  }

  TempFolder dir_;
};

TEST_P(LocalSearchAbortTest, ARaisedFlagStopsTheSearchAndAnUnraisedOneChangesNothing) {
  size_t found = 0;
  std::atomic<bool> abort{false};
  EXPECT_EQ(Scanned(nullptr, &found), 4000);
  EXPECT_EQ(found, 4000u);
  EXPECT_EQ(Scanned(&abort, &found), 4000);
  EXPECT_EQ(found, 4000u);
  abort = true;
  // The flag is up before the call, so not one entry is counted; scanned is still set to 0 and not
  // left at -1.
  EXPECT_EQ(Scanned(&abort, &found), 0);
  EXPECT_EQ(found, 0u);
}

INSTANTIATE_TEST_SUITE_P(FromDiskAndInMemory, LocalSearchAbortTest, ::testing::Bool());

}  // namespace
}  // namespace melvaro
