/*
 * Tests how lines are written to an export file and how the names of such files are formed. The
 * tests that touch the disk work in a temporary folder of their own, put files there as the
 * starting state, call the function and then compare the bytes or the folder's whole listing. The
 * naming tests go from recognising a type by its extension, through cleaning and cutting a title,
 * to numbering a name until it clashes with nothing in the folder.
 */
#include "records/export_files.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ExportFilesTest : public ::testing::Test {
 protected:
  // Creates the file or empties an existing one. Binary mode keeps the bytes as given. A failure
  // to open is not reported here, so a test that depends on the file has to check for it.
  void Touch(const std::string& name, const std::string& content = "") {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
  // after a failed read the test goes on.
  std::string Read(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(dir_ + "/" + name, &bytes)) << name;
    return bytes;
  }
  // Sorted because directory_iterator gives no fixed order. Folders are listed too, so a leftover
  // temporary file or an unexpected entry breaks an exact comparison.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before dir_, which is initialised from it; members are built in the order
  // of declaration.
  testing::TempFolder temp_{"export"};
  const std::string dir_ = temp_.Path();
};

TEST_F(ExportFilesTest, WritesCrLfAfterEveryLine) {
  std::string error;
  // The last line gets its CR LF as well, the empty line becomes a bare pair, and the Latin-1 byte
  // E9 goes out unconverted.
  ASSERT_TRUE(WriteLinesFile(dir_ + "/a.xmcd", {"# xmcd", "", "DTITLE=A / B\xe9"}, &error)) << error;
  EXPECT_EQ(Read("a.xmcd"), "# xmcd\r\n\r\nDTITLE=A / B\xe9\r\n");

  ASSERT_TRUE(WriteLinesFile(dir_ + "/empty.xmcd", {}, &error)) << error;
  EXPECT_EQ(Read("empty.xmcd"), "");
}

TEST_F(ExportFilesTest, ReplacesAnExistingFileWhole) {
  Touch("disc.cue", "a much longer old content that must not survive in any part\r\n");
  std::string error;
  ASSERT_TRUE(WriteLinesFile(dir_ + "/disc.cue", {"TITLE \"x\""}, &error)) << error;
  EXPECT_EQ(Read("disc.cue"), "TITLE \"x\"\r\n");
  EXPECT_THAT(Entries(), ElementsAre("disc.cue"));
}

// A write that fails half-way (here the process's file size limit stands in for a full disk)
// must leave the old file as it was and no partial file behind.
TEST_F(ExportFilesTest, FailedWriteLeavesTheOldFileUntouched) {
  const std::string old_content = "DTITLE=Old / Disc\r\n";
  Touch("disc.xmcd", old_content);
  // Each line takes 62 bytes with its CR LF, so 200 lines make 12400 bytes, well past the 4096
  // allowed below.
  const std::vector<std::string> lines(200, std::string(60, 'x'));

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error instead.
  sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it again
  // afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = WriteLinesFile(dir_ + "/disc.xmcd", lines, &error);
  // Limit and handler belong to the whole process, so both are put back before any check can print
  // or a later test can write.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(written);
  EXPECT_THAT(error, HasSubstr(dir_ + "/disc.xmcd"));
  EXPECT_THAT(error, HasSubstr("too large"));  // the system's reason
  EXPECT_EQ(Read("disc.xmcd"), old_content);
  EXPECT_THAT(Entries(), ElementsAre("disc.xmcd"));
}

TEST_F(ExportFilesTest, UnwritableTargetsReportTheFileAndReason) {
  // A folder holding the target's name cannot be replaced by a file. The two listings below show
  // that nothing was left beside it or inside it.
  fs::create_directory(dir_ + "/taken.cue");
  std::string error;
  EXPECT_FALSE(WriteLinesFile(dir_ + "/taken.cue", {"x"}, &error));
  EXPECT_THAT(error, HasSubstr(dir_ + "/taken.cue"));
  EXPECT_THAT(Entries(), ElementsAre("taken.cue"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/taken.cue"));

  error.clear();
  EXPECT_FALSE(WriteLinesFile(dir_ + "/missing/disc.cue", {"x"}, &error));
  EXPECT_THAT(error, HasSubstr(dir_ + "/missing/disc.cue"));
  EXPECT_THAT(error, HasSubstr("No such file"));
}

// Only the end of the last path part counts: "disc.cue.txt" and "/a/dir.cue/disc" are kOther, and
// so is "disc.cue " because of its trailing blank.
TEST(ExportTypeOfNameTest, ExtensionInAnyCase) {
  const struct {
    const char* name;
    ExportType type;
  } cases[] = {
      {"disc.xmcd", ExportType::kXmcd},     {"/a/b/disc.XmCd", ExportType::kXmcd},
      {"disc.Cue", ExportType::kCue},       {"disc.CUE", ExportType::kCue},
      {"disc.txt", ExportType::kOther},     {"disc", ExportType::kOther},
      {"disc.cue.txt", ExportType::kOther}, {"/a/dir.cue/disc", ExportType::kOther},
      {"disc.cue ", ExportType::kOther},    {"", ExportType::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportTypeOfName(c.name), c.type) << c.name;
}

TEST(ProposedSaveNameTest, SlashesDashesBadCharactersAndLength) {
  EXPECT_EQ(ProposedSaveName("Artist / Best: Of?"), "Artist - Best_ Of_");
  EXPECT_EQ(ProposedSaveName("a\\b*c\"d<e>f|g/h"), "a_b_c_d_e_f_g-h");
  EXPECT_EQ(ProposedSaveName("Bj\xc3\xb6rk / Post"), "Bj\xc3\xb6rk - Post");
  // A Latin-1 title is proposed in UTF-8.
  EXPECT_EQ(ProposedSaveName("Bj\xf6rk / Post"), "Bj\xc3\xb6rk - Post");

  // Cut so that the name with ".xmcd" fits the file system's 255 bytes.
  EXPECT_EQ(ProposedSaveName(std::string(321, 'a')), std::string(250, 'a'));
  // The longest title that stays whole: 250 + 5 for ".xmcd" is exactly 255.
  EXPECT_EQ(ProposedSaveName(std::string(250, 'c')), std::string(250, 'c'));
  // 150 two-byte characters (300 bytes): cut between characters, never inside one.
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xc3\xbc";
  const std::string cut = ProposedSaveName(umlauts);
  EXPECT_EQ(cut.size(), 250u);
  EXPECT_TRUE(IsValidUtf8(cut));
  // Three-byte characters: 83 of them (249 bytes) fit, the 84th would not.
  std::string wide;
  // Cutting at 250 bytes would keep the first byte of the 84th character (83 x 3 = 249). The
  // two-byte title cannot show this, as 250 bytes hold exactly 125 of its characters.
  for (int i = 0; i < 100; ++i) wide += "\xe2\x82\xac";
  EXPECT_EQ(ProposedSaveName(wide).size(), 249u);
  EXPECT_TRUE(IsValidUtf8(ProposedSaveName(wide)));
}

// An extension of the chosen type is kept in its typed case, one of the other type is refused, and
// anything else, such as ".txt" or the ". 2" of a volume number, counts as part of the name and
// gets the extension added.
TEST(SaveNameForTypeTest, TypedNamesAndExtensions) {
  const struct {
    const char* typed;
    ExportType chosen;
    const char* written;  // nullptr: refused
  } cases[] = {
      {"/m/disc", ExportType::kXmcd, "/m/disc.xmcd"},
      {"/m/disc", ExportType::kCue, "/m/disc.cue"},
      {"/m/disc.xmcd", ExportType::kXmcd, "/m/disc.xmcd"},
      {"/m/disc.XmCd", ExportType::kXmcd, "/m/disc.XmCd"},
      {"/m/disc.Cue", ExportType::kCue, "/m/disc.Cue"},
      {"/m/Greatest Hits Vol. 2", ExportType::kXmcd, "/m/Greatest Hits Vol. 2.xmcd"},
      {"/m/Greatest Hits Vol. 2", ExportType::kCue, "/m/Greatest Hits Vol. 2.cue"},
      {"/m/disc.txt", ExportType::kXmcd, "/m/disc.txt.xmcd"},
      {"/m/disc.cue.txt", ExportType::kCue, "/m/disc.cue.txt.cue"},
      {"/m/dir.cue/disc", ExportType::kXmcd, "/m/dir.cue/disc.xmcd"},
      {"/m/disc.cue", ExportType::kXmcd, nullptr},
      {"/m/disc.XMCD", ExportType::kCue, nullptr},
  };
  for (const auto& c : cases) {
    // A name that is accepted but not filled in would fail the comparison below with this text.
    std::string written = "untouched";
    std::string refusal;
    const bool taken = SaveNameForType(c.typed, c.chosen, &written, &refusal);
    if (c.written == nullptr) {
      EXPECT_FALSE(taken) << c.typed;
      // The box names both extensions.
      EXPECT_THAT(refusal, HasSubstr(".cue")) << c.typed;
      EXPECT_THAT(refusal, HasSubstr(".xmcd")) << c.typed;
    } else {
      EXPECT_TRUE(taken) << c.typed;
      EXPECT_EQ(written, c.written);
      // Whatever was typed, the name written is of the chosen type.
      EXPECT_EQ(ExportTypeOfName(written), c.chosen) << c.typed;
    }
  }
}

TEST_F(ExportFilesTest, BatchNamesNeverTakeAnExistingName) {
  Touch("Artist - Album.xmcd");
  const std::string first = BatchSaveName(dir_, "Artist / Album", ".XMCD");
  EXPECT_EQ(first, "Artist - Album_1.xmcd");
  // BatchSaveName only proposes a name, so the file must be made before the next call can move on
  // to _2.
  Touch(first);
  EXPECT_EQ(BatchSaveName(dir_, "Artist / Album", ".XMCD"), "Artist - Album_2.xmcd");

  // Another type does not count; the extension comes out in lower case.
  EXPECT_EQ(BatchSaveName(dir_, "Artist / Album", ".CUE"), "Artist - Album.cue");
}

TEST_F(ExportFilesTest, BatchNamesIgnoreLetterCase) {
  Touch("ARTIST - ALBUM.XMCD");
  Touch("artist - album_1.Xmcd");
  // A folder takes a name just as a file does, so with the plain name and _1 also in use, the
  // first free number is 3.
  fs::create_directory(dir_ + "/Artist - Album_2.xmcd");
  EXPECT_EQ(BatchSaveName(dir_, "Artist / Album", ".XMCD"), "Artist - Album_3.xmcd");
  EXPECT_EQ(BatchSaveName(dir_, "Who? / What*", ".CUE"), "Who_ - What_.cue");
}

TEST_F(ExportFilesTest, LongTitlesAreCutToFitWithTheirSuffixes) {
  // A 321-character title and a 300-byte UTF-8 one: every name fits 255 bytes, is whole UTF-8,
  // keeps its extension and numbers its clashes; each can really be made.
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xc3\xbc";
  for (const std::string& title : {std::string(321, 'x'), umlauts}) {
    for (const char* extension : {".XMCD", ".CUE"}) {
      const std::string lower = extension == std::string(".CUE") ? ".cue" : ".xmcd";
      std::set<std::string> names;
      for (int i = 0; i < 3; ++i) {
        const std::string name = BatchSaveName(dir_, title, extension);
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_TRUE(IsValidUtf8(name)) << name;
        // Guards the subtraction below, which would wrap around for a shorter name and make substr
        // throw.
        ASSERT_GE(name.size(), lower.size());
        EXPECT_EQ(name.substr(name.size() - lower.size()), lower);
        if (i > 0) {
          // Numbering starts afresh for each extension, so the second .cue name ends in "_1.cue"
          // although three .xmcd files of the same title are already there.
          EXPECT_NE(name.find("_" + std::to_string(i) + lower), std::string::npos) << name;
        }
        names.insert(name);
        Touch(name);
        EXPECT_TRUE(fs::exists(dir_ + "/" + name)) << name;
      }
      EXPECT_EQ(names.size(), 3u);
    }
  }
  // A title that fits is left whole.
  EXPECT_EQ(BatchSaveName("/nonexistent-melvaro-folder", std::string(250, 'y'), ".CUE"),
            std::string(250, 'y') + ".cue");
}

TEST_F(ExportFilesTest, Latin1TitlesGiveUtf8Names) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the "b"
  // of "but" is one.
  EXPECT_EQ(BatchSaveName(dir_,
                          "Bj\xf6rk / D\xe9"
                          "but",
                          ".XMCD"),
            "Bj\xc3\xb6rk - D\xc3\xa9"
            "but.xmcd");
  // The clash is planted under the UTF-8 name, so it is found only if the title is converted
  // before the folder is searched.
  Touch(
      "Bj\xc3\xb6rk - D\xc3\xa9"
      "but.xmcd");
  EXPECT_EQ(BatchSaveName(dir_,
                          "Bj\xf6rk / D\xe9"
                          "but",
                          ".XMCD"),
            "Bj\xc3\xb6rk - D\xc3\xa9"
            "but_1.xmcd");
  // A UTF-8 title stays as it is.
  EXPECT_EQ(BatchSaveName(dir_, "Bj\xc3\xb6rk / Post", ".CUE"), "Bj\xc3\xb6rk - Post.cue");
}

}  // namespace
}  // namespace melvaro
