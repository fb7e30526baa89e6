#include "local/line_window.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::TempFolder;
using Fill = LineWindowReader::Fill;

// Reads `bytes` from a real file in windows of `window` bytes, handing out each window's whole
// lines (and the rest at the end); the chunks joined must be the text before any NUL.
std::vector<std::string> Chunks(const std::string& bytes, size_t window) {
  TempFolder dir;
  dir.Write("f", bytes);
  LineWindowReader reader(window);
  EXPECT_TRUE(reader.Open(dir.Path("f")));
  EXPECT_TRUE(reader.IsRegularFile());
  std::vector<std::string> chunks;
  for (;;) {
    const Fill fill = reader.Read();
    EXPECT_NE(fill, Fill::kError);
    if (fill != Fill::kFull) {
      if (!reader.Text().empty()) chunks.emplace_back(reader.Text());
      return chunks;
    }
    const size_t limit = reader.LastLineEnd();
    if (limit > 0) chunks.emplace_back(reader.Text().substr(0, limit));
    reader.Drop(limit);
  }
}

std::string Joined(const std::vector<std::string>& chunks) {
  std::string all;
  for (const std::string& chunk : chunks) all += chunk;
  return all;
}

TEST(LineWindowReaderTest, WindowsEndAtLineEndsAndGrowForLongLines) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t window;
    std::vector<std::string> chunks;
  };
  const std::vector<Case> cases = {
      {"fits one window", "ab\ncd\n", 64, {"ab\ncd\n"}},
      {"cut at the last LF", "ab\ncd\nef", 7, {"ab\ncd\n", "ef"}},
      // A CR as the window's last byte may be the first half of CR LF: it waits for the next window.
      {"CR LF across windows", "ab\r\ncd\r\n", 3, {"ab\r\n", "cd\r\n"}},
      {"a CR before the last byte ends a line", "a\rb\rc", 4, {"a\r", "b\rc"}},
      // No line end in a full window: the window doubles until the line fits.
      {"line longer than the window", "abcdefghij\nklmnopqrstu\nv", 2, {"abcdefghij\n", "klmnopqrstu\nv"}},
      {"NUL ends the text", std::string("ab\ncd\0ef\n", 9), 64, {"ab\ncd"}},
      {"NUL in a later window", std::string("ab\ncd\nef\0gh", 11), 4, {"ab\n", "cd\n", "ef"}},
      {"empty file", "", 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Chunks(c.bytes, c.window), c.chunks);
  }
  // Any window gives the same text.
  const std::string text = "#FILENAME=01\r\nDTITLE=A / B\r\n\r\nx\ry\n" + std::string(300, 'z') + "\nend";
  for (size_t window = 1; window < 40; ++window) EXPECT_EQ(Joined(Chunks(text, window)), text) << window;
}

TEST(LineWindowReaderTest, FullSizeWindowsGrowPastTheirMemory) {
  // The window the readers use, and a line that makes it grow several times over, past the 2 MB
  // units its memory is laid on.
  const std::string text =
      "a\r\n" + std::string(size_t{5} << 20, 'x') + "\nb\n" + std::string(kLineWindowBytes * 3 + 5, 'y');
  EXPECT_EQ(Joined(Chunks(text, kLineWindowBytes)), text);
}

#if defined(__SANITIZE_ADDRESS__)
// The window's memory is not from new[], so the address checker is told where it ends.
TEST(LineWindowReaderDeathTest, ReadingPastTheWindowIsCaught) {
  TempFolder dir;
  dir.Write("f", std::string(kLineWindowBytes * 2, 'x'));
  LineWindowReader reader(kLineWindowBytes);
  ASSERT_TRUE(reader.Open(dir.Path("f")));
  ASSERT_EQ(reader.Read(), Fill::kFull);
  const volatile char* past = reader.Text().data() + reader.Text().size();
  EXPECT_EQ(reader.Text().size(), kLineWindowBytes);
  EXPECT_DEATH((void)*past, "");
}
#endif

TEST(LineWindowReaderTest, FailuresAreResultsNotEnds) {
  TempFolder dir;
  dir.MakeFolder("folder");
  LineWindowReader reader(16);
  EXPECT_FALSE(reader.Open(dir.Path("missing")));
  EXPECT_EQ(reader.Read(), Fill::kError);

  // A folder (or a FIFO, a device) is no plain file: refused at once, an error, never an empty
  // text's end.
  EXPECT_FALSE(reader.Open(dir.Path("folder")));
  EXPECT_EQ(reader.Read(), Fill::kError);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(reader.Open(dir.Path("fifo")));  // without waiting for a writer
  EXPECT_EQ(reader.Read(), Fill::kError);
  EXPECT_EQ(reader.Read(), Fill::kError);

  // The same reader goes on with the next file from its start.
  dir.Write("f", "one\ntwo\n");
  ASSERT_TRUE(reader.Open(dir.Path("f")));
  EXPECT_EQ(reader.Read(), Fill::kEnd);
  EXPECT_EQ(reader.Text(), "one\ntwo\n");

  // Closed early, it reads no further.
  ASSERT_TRUE(reader.Open(dir.Path("f")));
  reader.Close();
  EXPECT_EQ(reader.Read(), Fill::kError);
}

}  // namespace
}  // namespace melvaro
