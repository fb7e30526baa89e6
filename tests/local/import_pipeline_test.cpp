/*
 * Checks that text buffers handed back to an ImportPipeline leave none of their old content in the
 * results of later files. Twelve small files are taken in order, and each text is compared with a
 * direct import of the same bytes.
 */
#include "local/import_pipeline.h"

#include <gtest/gtest.h>

#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::Record;
using testing::TempFolder;

TEST(ImportPipelineTest, TextsGivenBackCarryNothingIntoLaterFiles) {
  TempFolder dir;
  std::vector<std::string> paths;
  for (int f = 0; f < 12; ++f) {
    std::string data;
    for (int r = 0; r < 3; ++r) {
      char id[16];
      std::snprintf(id, sizeof id, "%02x%06x", f, r);
      data += Record(id, {"Artist " + std::to_string(f) + " / Album " + std::to_string(r)});
    }
    const std::string name = std::to_string(10 + f) + "to" + std::to_string(10 + f);
    dir.Write("rock/" + name, data);
    paths.push_back(dir.Path("rock/" + name));
  }
  ImportPipeline pipeline(paths);
  for (size_t j = 0; j < paths.size(); ++j) {
    std::string text;
    const ImportFileResult result = pipeline.Take(j, &text);
    std::string want;
    ImportDataText(testing::ReadBytes(paths[j]), &want);
    EXPECT_EQ(result.records, 3);
    EXPECT_EQ(text, want) << paths[j];
    // Files past the first few are imported after this: into the room given back here, once
    // emptied.
    std::string spare(size_t{1} << 20, 'x');
    pipeline.GiveBack(std::move(text));
    // One MiB of "x" is far longer than any result here, so bytes left in a reused buffer would
    // show in a later comparison.
    pipeline.GiveBack(std::move(spare));
  }
}

}  // namespace
}  // namespace melvaro
