// The fast search (index held in memory or read from disk, with or without vector instructions)
// against a plain walk over the lines, step by step, on a generated database and many queries, and
// on random index files full of odd lines.
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "core/accent_fold.h"
#include "core/case_fold.h"
#include "core/files.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/index_builder.h"
#include "local/local_record.h"
#include "local/local_search.h"
#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::KeptStartsAtOnce;
using testing::TempFolder;
using testing::TestData;

struct Outcome {
  TArrayFreeDBrecord results;
  int32_t scanned = 0;
};

bool SameRecords(const TArrayFreeDBrecord& a, const TArrayFreeDBrecord& b, std::string* why) {
  if (a.size() != b.size()) {
    *why = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Title != b[i].Title || a[i].Category != b[i].Category || a[i].DiscID != b[i].DiscID ||
        !a[i].Link.empty() || !b[i].Link.empty()) {
      *why = "record " + std::to_string(i) + ": " + a[i].Title + " | " + b[i].Title;
      return false;
    }
  }
  return true;
}

// The search exactly as the steps go: list the index files, upper-case and cut the words, walk each
// file's lines, test the upper-cased text of every entry, stop at the first match past the limit.
// Unless accents are to match exactly, the words and the text are compared in their search forms.
Outcome PlainSearch(const std::string& folder, std::string_view typed, bool artist, bool album,
                    const LocalSearchSettings& settings) {
  Outcome out;
  uint64_t found = 0;
  std::vector<std::string> files = ListFilesByExt(folder, ".mvr");
  std::vector<std::string> words = SplitWords(LocaleUpper(typed));
  std::vector<std::string> raw_words = SplitWords(typed);
  for (const std::string& name : files) {
    std::string category = name;
    for (size_t at; (at = category.find(".mvr")) != std::string::npos;) category.erase(at, 4);
    std::string bytes;
    ReadWholeFile(AddSlash(folder) + name, &bytes);
    std::vector<std::string> lines = SplitTextLines(bytes);
    size_t p = 0;
    while (p < lines.size()) {
      if (lines[p].empty() || lines[p][0] != '#') {
        ++p;
        continue;
      }
      ++out.scanned;
      std::string id = lines[p].substr(1);
      if (p + 1 >= lines.size() || p + 2 >= lines.size()) break;
      const std::string& a = lines[p + 1];
      const std::string& b = lines[p + 2];
      bool any = artist || album;
      std::string text = artist && album ? a + " " + b : artist ? a : album ? b : "";
      // A word typed with a non-ASCII byte is compared case-folded, in the encoding the title is shown in.
      std::u32string folded_text;
      FoldText(text, IsValidUtf8(a + " / " + b), &folded_text);
      std::string text_form;
      AppendFoldedAccents(text, IsValidUtf8(a + " / " + b), &text_form);
      UpperAsciiInPlace(text);
      bool match = any;
      for (size_t w = 0; w < words.size(); ++w) {
        if (!settings.Options.exact_accents) {
          if (text_form.find(FoldAccents(raw_words[w])) == std::string::npos) match = false;
          continue;
        }
        const bool ascii = std::all_of(raw_words[w].begin(), raw_words[w].end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii ? text.find(words[w]) == std::string::npos
                  : folded_text.find(FoldText(raw_words[w])) == std::u32string::npos) {
          match = false;
        }
      }
      if (match) {
        ++found;
        if (settings.IsLocalSearchLimited && found > settings.LocalSearchLimit) return out;
        TFreeDBrecord record;
        record.Title = a + " / " + b;
        record.Category = category;
        record.DiscID = id;
        out.results.push_back(record);
      }
      p += 3;
    }
  }
  return out;
}

// Runs one query every way (from disk and held in memory, accents exact and folded) and compares
// each with the plain walk. `base` says how the index is read (windows, plain loops).
void CheckQuery(const std::string& folder, const std::string& typed, bool artist, bool album,
                const LocalSearchSettings& base, MemoryIndex& memory) {
  for (bool exact : {false, true}) {
    LocalSearchSettings with_accents = base;
    with_accents.Options.exact_accents = exact;
    Outcome plain = PlainSearch(folder, typed, artist, album, with_accents);
    for (bool in_memory : {false, true}) {
      LocalSearchSettings settings = with_accents;
      settings.IndexInMemory = in_memory;
      settings.kept_starts = KeptStartsAtOnce::Rules();  // every caller keeps starts in a folder of its own
      Outcome fast;
      SearchLocalIndex(folder, typed, artist, album, settings, memory, &fast.results, &fast.scanned);
      std::string why;
      ASSERT_TRUE(SameRecords(plain.results, fast.results, &why))
          << why << " query [" << typed << "] artist " << artist << " album " << album << " memory " << in_memory
          << " exact accents " << exact << " plain loops " << base.Options.plain_byte_search << " window "
          << base.Options.window_bytes << " limit "
          << (base.IsLocalSearchLimited ? std::to_string(base.LocalSearchLimit) : "none");
      ASSERT_EQ(plain.scanned, fast.scanned) << "query [" << typed << "] memory " << in_memory << " exact " << exact;
    }
  }
}

// The reading of the index a query number asks for: plain loops instead of vector instructions
// every `plain_every`th time, windows of `window` bytes (0: the normal ones).
LocalSearchSettings Reading(LocalSearchSettings settings, bool plain, size_t window) {
  settings.Options.plain_byte_search = plain;
  settings.Options.window_bytes = window;
  return settings;
}

std::string MixCase(std::string text, std::mt19937& random) {
  for (char& c : text) {
    if (random() % 2 == 0) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return text;
}

class DifferentialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kept_ = new KeptStartsAtOnce();  // every search after a file's first reads its kept starts
    folder_ = new TempFolder();
    std::filesystem::copy(TestData("local/gen_db"), folder_->Path(), std::filesystem::copy_options::recursive);
    IndexBuilder builder;
    ASSERT_EQ(StartBuild(builder, folder_->Path()), BuildStartResult::kReady);
    builder.ImportaTutto(nullptr);
    ASSERT_TRUE(builder.WriteErrors().empty());
    ASSERT_EQ(builder.UnreadableFiles() + builder.TruncatedFiles(), 0);
    records_ = builder.BuildRecords;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
    delete kept_;
    kept_ = nullptr;
  }
  static KeptStartsAtOnce* kept_;
  static TempFolder* folder_;
  static int64_t records_;
};

KeptStartsAtOnce* DifferentialTest::kept_ = nullptr;
TempFolder* DifferentialTest::folder_ = nullptr;
int64_t DifferentialTest::records_ = 0;

TEST_F(DifferentialTest, GeneratedQueriesOverGeneratedDatabase) {
  ASSERT_GT(records_, 550);
  std::vector<std::string> queries = SplitTextLines(testing::ReadBytes(TestData("local/gen_queries.txt")));
  ASSERT_GE(queries.size(), 300u);
  queries.insert(queries.end(), {"", "   ", "a", "e e e", "the", "/", " / ", "#", "\t", "ZZZZZZZZ"});
  std::mt19937 random(5);
  MemoryIndex memory;
  const LocalSearchSettings limits[] = {{false, 0, false, {}, {}},
                                        {true, 0, false, {}, {}},
                                        {true, 1, false, {}, {}},
                                        {true, 3, false, {}, {}},
                                        {true, 1000, false, {}, {}}};
  for (size_t q = 0; q < queries.size(); ++q) {
    // Index files read from disk in small windows too, so entries straddle window ends.
    const bool plain = q % 5 == 4;
    const size_t window = q % 3 == 1 ? 97 + q % 200 : 0;
    const std::string variants[] = {queries[q], LocaleLower(queries[q]), MixCase(queries[q], random)};
    for (const std::string& typed : variants) {
      for (int flags = 0; flags < 4; ++flags) {
        const LocalSearchSettings limit = Reading(limits[(q + flags) % 5], plain, window);
        CheckQuery(folder_->Path(), typed, flags & 1, flags & 2, limit, memory);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(DifferentialTest, QueriesUnderAUtf8Locale) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  std::vector<std::string> queries = SplitTextLines(testing::ReadBytes(TestData("local/gen_queries.txt")));
  MemoryIndex memory;
  for (const std::string& typed : queries) {
    CheckQuery(folder_->Path(), typed, true, true, LocalSearchSettings{true, 5, false, {}, {}}, memory);
    CheckQuery(folder_->Path(), LocaleLower(typed), true, false, LocalSearchSettings{false, 0, false, {}, {}}, memory);
    if (HasFatalFailure()) break;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(DifferentialTest, AccentedWordsOfTheDatabaseTypedEveryWay) {
  // The words of the index that hold bytes of 0x80 or more (UTF-8 and Latin-1 entries), typed as
  // they are, as their search forms (what a keyboard without accents gives), in capitals, and with
  // their first letter decomposed: every way through the fast search equals the plain walk.
  std::vector<std::string> words;
  for (const std::string& name : ListIndexFiles(folder_->Path())) {
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextLines(folder_->Path(name), &lines));
    for (const std::string& line : lines) {
      for (const std::string& word : SplitWords(line)) {
        const bool high =
            std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (high && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
      }
    }
  }
  ASSERT_GE(words.size(), 40u);
  MemoryIndex memory;
  for (size_t i = 0; i < words.size() && i < 40; ++i) {
    const std::string form = FoldAccents(words[i]);
    const std::string typed[] = {words[i], form, UpperAscii(form), form + " " + words[(i * 7) % words.size()],
                                 "e\xcc\x81" + form.substr(std::min<size_t>(form.size(), 1))};
    for (size_t t = 0; t < std::size(typed); ++t) {
      const LocalSearchSettings reading =
          Reading({t % 2 == 0, 3, false, {}, {}}, i % 4 == 3, i % 3 == 1 ? 61 + i % 150 : 0);
      CheckQuery(folder_->Path(), typed[t], true, t != 2, reading, memory);
      CheckQuery(folder_->Path(), typed[t], false, true, reading, memory);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(DifferentialTest, RecordLookupFindsEveryIndexedDisc) {
  // Every entry of every index file leads to its record, which starts with the disc's comment
  // lines and holds its DISCID line (the first record with that ID in the chosen file).
  int checked = 0;
  for (const std::string& name : ListIndexFiles(folder_->Path())) {
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextLines(folder_->Path(name), &lines));
    const std::string category = CategoryOfIndexFile(name);
    for (size_t i = 6; i + 2 < lines.size(); i += 3) {
      const std::string id = lines[i].substr(1);
      std::vector<std::string> record = ReadLocalRecord(folder_->Path(), category, (i % 2) ? UpperAscii(id) : id);
      ASSERT_FALSE(record.empty()) << category << " " << id;
      EXPECT_EQ(record[0].substr(0, 6), "# xmcd") << id;
      bool has_id = false;
      for (const std::string& line : record) has_id = has_id || line == "DISCID=" + id;
      EXPECT_TRUE(has_id) << category << " " << id;
      EXPECT_EQ(record.back().substr(0, 10), "PLAYORDER=") << id;
      ++checked;
    }
  }
  EXPECT_EQ(checked, records_);
}

// Random index files built from pieces that stress the reading rules.
std::string RandomIndexText(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "#",    "#0a0b0c0d", "#ABCDEF01", "Harbour", "harbour", "LIGHTS",   "tides", "a",        "ab",  "b a",
      " ",    "",          ";",         "; ",      "#hash",   "\xc3\xa9", "\xe9",  "\xc3\x89", "x/y", "\t",
      "abab", "BAB",       "zz",        "#zz",     "Z",       "\x01",     "~",     "{",        "`",   "@"};
  static const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\r\n", "\r\n", "\r\n"};
  std::string text;
  if (random() % 3 == 0) text = IndexHeaderText();
  const int lines = static_cast<int>(random() % 40);
  for (int i = 0; i < lines; ++i) {
    const int parts = static_cast<int>(random() % 4);
    for (int k = 0; k < parts; ++k) text += pieces[random() % pieces.size()];
    if (i + 1 < lines || random() % 2 == 0) text += ends[random() % ends.size()];
  }
  if (random() % 10 == 0) text.insert(random() % (text.size() + 1), 1, '\0');
  return text;
}

std::string RandomQuery(std::mt19937& random) {
  static const std::vector<std::string> words = {"harbour",  "HARB",     "ab",   "BA", "a",   "b",   "#",    "#hash",
                                                 "\xc3\xa9", "\xc3\x89", "\xe9", "zz", "z",   "x/y", "/",    "LIGHTS",
                                                 "ights",    "{",        "@",    "~",  "bab", "\t",  "abab", "0a0b"};
  std::string query;
  const int count = static_cast<int>(random() % 4);
  for (int i = 0; i < count; ++i) query += (random() % 4 == 0 ? "  " : " ") + words[random() % words.size()];
  return MixCase(query, random);
}

TEST(DifferentialRandomTest, OddIndexFiles) {
  KeptStartsAtOnce kept;
  std::mt19937 random(11);
  for (int round = 0; round < 150; ++round) {
    TempFolder dir;
    const int files = static_cast<int>(random() % 4);
    for (int f = 0; f < files; ++f) dir.Write("c" + std::to_string(f) + ".mvr", RandomIndexText(random));
    MemoryIndex memory;
    for (int q = 0; q < 25; ++q) {
      LocalSearchSettings settings;
      settings.Options.plain_byte_search = q % 3 == 0;
      settings.Options.window_bytes = q % 2 == 0 ? 1 + random() % 40 : 0;
      settings.IsLocalSearchLimited = random() % 2 == 0;
      settings.LocalSearchLimit = static_cast<uint32_t>(random() % 4);
      CheckQuery(dir.Path(), RandomQuery(random), random() % 2, random() % 2, settings, memory);
      if (::testing::Test::HasFatalFailure()) break;
    }
    if (::testing::Test::HasFatalFailure()) break;
  }
}

TEST(DifferentialRandomTest, LongLinesAcrossVectorBlocks) {
  // Entries and words placed around every offset of the 64-byte blocks the scan works in.
  KeptStartsAtOnce kept;
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    TempFolder dir;
    std::string text;
    for (int e = 0; e < 60; ++e) {
      text += "#" + std::string(random() % 70, 'i') + "\r\n";
      text += std::string(random() % 90, 'x') + (random() % 3 == 0 ? "NEEDLE" : "") + std::string(random() % 5, 'y');
      text += random() % 2 ? "\r\n" : "\n";
      text += std::string(random() % 130, 'q') + (random() % 4 == 0 ? "needle" : "") + "\r";
      if (random() % 3 == 0) text += std::string(random() % 70, '#') + "\n";
    }
    dir.Write("x.mvr", text);
    MemoryIndex memory;
    for (bool plain : {false, true}) {
      const size_t window = plain ? 0 : 150 + random() % 300;
      CheckQuery(dir.Path(), "needle", true, true, Reading({false, 0, false, {}, {}}, plain, window), memory);
      CheckQuery(dir.Path(), "NEEDLE xxx", true, false, Reading({true, 2, false, {}, {}}, plain, window), memory);
      CheckQuery(dir.Path(), "qq", false, true, Reading({true, 7, false, {}, {}}, plain, window), memory);
      if (::testing::Test::HasFatalFailure()) break;
    }
  }
}

}  // namespace
}  // namespace melvaro
