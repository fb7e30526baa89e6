// The search forms words and entries are compared in when accents do not count.
#include "core/accent_fold.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(AccentFoldTest, TypedWordsFindEntryTextsInEitherEncoding) {
  // An entry text (UTF-8 or Latin-1 bytes) holds a typed word when the word's search form occurs
  // in the text's search form.
  struct Case {
    const char* typed;
    const char* entry;
    bool found;
  } cases[] = {
      {"bjork", "Bj\xc3\xb6rk", true},     // UTF-8
      {"bjork", "BJ\xd6RK", true},         // Latin-1, capitals
      {"BJORK", "bj\xf6rk", true},         // Latin-1
      {"bj\xc3\xb6rk", "Bjork", true},     // typed with the accent, stored without
      {"bj\xf6rk", "Bj\xc3\xb6rk", true},  // typed in Latin-1, stored in UTF-8
      {"motorhead", "Mot\xc3\xb6rhead", true},
      {"sigur ros", "Sigur R\xc3\xb3s", true},  // one text: the space belongs to it
      {"mylene", "Myl\xc3\xa8ne Farmer", true},
      {"mylene", "MYL\xc8NE FARMER", true},          // Latin-1 È
      {"e\xcc\x81l\xc3\xa8ve", "ELEVE", true},       // decomposed input: e + U+0301
      {"eleve", "e\xcc\x81le\xcc\x80ve", true},      // a decomposed entry
      {"senor", "Se\xc3\xb1or", true},               // ñ
      {"garcon", "Gar\xc3\xa7on", true},             // ç
      {"angstrom", "\xc3\x85ngstr\xc3\xb6m", true},  // Å
      {"oresund", "\xc3\x98resund", true},           // Ø
      {"oresund", "\xd8resund", true},               // Ø in Latin-1
      {"aether", "\xc3\x86ther", true},              // Æ
      {"aether", "\xc6ther", true},                  // Æ in Latin-1
      {"coeur", "C\xc5\x93ur", true},                // œ
      {"strasse",
       "Stra\xc3\x9f"
       "e",
       true},  // ß
      {"strasse",
       "STRA\xe1\xba\x9e"
       "E",
       true},  // capital ẞ
      {"strasse",
       "Stra\xdf"
       "e",
       true},  // ß in Latin-1
      {"dorde",
       "\xc4\x90or\xc4\x91"
       "e",
       true},  // Đ đ
      {"edda",
       "E\xc3\xb0"
       "da",
       true},  // ð
      {"edda",
       "E\xf0"
       "da",
       true},  // ð in Latin-1
      {"lodz",
       "\xc5\x81\xc3\xb3"
       "d\xc5\xba",
       true},                                              // Ł ó ź
      {"thorn", "\xc3\x9eorn", true},                      // Þ
      {"thorn", "\xdeorn", true},                          // Þ in Latin-1
      {"istanbul", "\xc4\xb0stanbul", true},               // İ
      {"kirik", "k\xc4\xb1r\xc4\xb1k", true},              // ı
      {"don't", "Don\xe2\x80\x99t", true},                 // ’
      {"don't", "Don\xe2\x80\x98t", true},                 // ‘
      {"6'", "6\xe2\x80\xb2", true},                       // ′
      {"\"live\"", "\xe2\x80\x9cLive\xe2\x80\x9d", true},  // “ ”
      {"a-b",
       "A\xe2\x80\x93"
       "B",
       true},  // –
      {"a-b",
       "A\xe2\x80\x94"
       "B",
       true},  // —
      {"a-b",
       "A\xe2\x80\x90"
       "B",
       true},  // ‐
      {"a-b",
       "A\xe2\x80\x91"
       "B",
       true},  // non-breaking hyphen
      {"a b",
       "A\xc2\xa0"
       "B",
       true},  // no-break space
      {"a b",
       "A\xa0"
       "B",
       true},                                                 // no-break space in Latin-1
      {"abc", "\xef\xbc\xa1\xef\xbd\x82\xef\xbd\x83", true},  // full-width Ａｂｃ
      {"fin", "\xef\xac\x81n", true},                         // the ligature ﬁ
      {"\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1", "\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", true},  // Greek
      {"bjork", "Bjark", false},     // other letters stay other letters
      {"ore", "\xc3\x86re", false},  // Æ is "ae", not "o"
      {"motorhead",
       "Mot\xc3\xb6rh\xc3\xa4"
       "d",
       false},  // ä is a, not ea
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldAccents(c.entry).find(FoldAccents(c.typed)) != std::string::npos, c.found)
        << c.typed << " in " << c.entry << ": " << FoldAccents(c.entry) << " / " << FoldAccents(c.typed);
  }
}

TEST(AccentFoldTest, SearchFormsOfLettersAndTexts) {
  EXPECT_EQ(FoldAccents("Bj\xc3\xb6rk Gu\xc3\xb0mundsd\xc3\xb3ttir"), "bjork gudmundsdottir");
  EXPECT_EQ(FoldAccents("Bj\xf6rk Gu\xf0mundsd\xf3ttir"), "bjork gudmundsdottir");  // Latin-1
  // Not valid UTF-8: Latin-1 Ã, the control U+0096 (as UTF-8) and ÿ.
  EXPECT_EQ(FoldAccents("\xc3\x96\xff"), "a\xc2\x96y");
  EXPECT_EQ(FoldAccents("PLAIN ascii 123 !?"), "plain ascii 123 !?");
  EXPECT_EQ(FoldAccents("\xcc\x81"), "");  // a lone mark leaves nothing
  EXPECT_EQ(FoldAccents(""), "");
  std::string out = "x";
  AppendAccentFolded(U'\u00C5', &out);
  AppendAccentFolded(U'\u0153', &out);
  AppendAccentFolded(U'\U0001D400', &out);  // mathematical bold capital A
  EXPECT_EQ(out, "xaoea");
  out.clear();
  AppendFoldedAccents("\xc9t\xe9", false, &out);  // Latin-1 asked for
  EXPECT_EQ(out, "ete");
  // Code points beyond the folded ones stay themselves, lower case.
  EXPECT_EQ(FoldAccents("\xe5\xbf\x83"), "\xe5\xbf\x83");
  EXPECT_EQ(FoldAccents("\xd0\x81\xd0\xb6"), "\xd0\xb5\xd0\xb6");  // Ё: е with its mark removed
}

}  // namespace
}  // namespace melvaro
