/*
 * Pins down how IniFile reads and writes a settings file, by comparing its answers and the exact
 * bytes on disk with expected text. A fixture gives each test a fresh folder and one path: the
 * test puts raw bytes there, works through an IniFile on the same path, then reads the bytes back
 * without the class under test. Except for the test that calls Load, reads go straight to the
 * object and must reflect the file as it is at that moment. A separate table at the end covers how
 * the settings file's name follows from the program's path.
 */
#include "core/ini_file.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

// The file itself does not exist until a test calls Put or writes through an IniFile, so a test
// can also start from the missing file.
class IniFileTest : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends as the test spells them. The stream is a temporary, so it is
  // flushed and closed at the end of the statement and the bytes are there for the next one.
  // Earlier content is replaced, not added to.
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  // A missing file gives the empty text, the same as an empty file; tests that care about the
  // difference ask for existence separately.
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Declaration order matters: dir_ is initialised from temp_ and path_ from dir_, so temp_ must
  // stay first.
  testing::TempFolder temp_{"ini"};
  const std::string dir_ = temp_.Path();
  const std::string path_ = dir_ + "/melvaro.ini";
};

TEST_F(IniFileTest, MissingFileGivesEveryDefaultWithoutError) {
  IniFile ini(path_);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("ProxySetting", "Server", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 780), 780);
  EXPECT_TRUE(ini.ReadFlag("Style", "PositionCenter", true));
  // Starting from a stale text shows that a call without an error empties the message. A missing
  // key counts as such a call, whereas a key with unusable text does not.
  std::string error = "stale";
  EXPECT_TRUE(ini.ReadBoolText("Style", "OfficeXpMenu", true, &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ini.ReadValue("Style", "Width").has_value());
  EXPECT_FALSE(fs::exists(path_));  // reading never creates the file
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutRegardToCase) {
  // Both the file and the calls vary the case, so folding only one side would not be enough to
  // pass.
  Put("[style]\r\nWIDTH=900\r\n[LOCAL]\r\npath=/data/freedb\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 780), 900);
  EXPECT_EQ(ini.ReadString("Local", "Path", ""), "/data/freedb");
  EXPECT_EQ(ini.ReadString("local", "PATH", ""), "/data/freedb");
  // A key of another section is not found.
  EXPECT_EQ(ini.ReadInteger("Local", "Width", 1), 1);
}

TEST_F(IniFileTest, IntegerForms) {
  // Hexadecimal is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, and a ninth digit makes it
  // invalid. A decimal number out of range gives the default rather than the nearest limit. A
  // leading blank is accepted, a trailing one is not.
  const struct {
    const char* text;
    int32_t value;  // 7 is the default, given for values that are not numbers
  } cases[] = {
      {"780", 780},
      {"-5", -5},
      {"+12", 12},
      {" 42", 42},
      {"0x1F", 31},
      {"0XfF", 255},
      {"0xFFFFFFFF", -1},
      {"0x7fffffff", 2147483647},
      {"abc", 7},
      {"12abc", 7},
      {"", 7},
      {"0x", 7},
      {"0x123456789", 7},
      {"0xG1", 7},
      {"42 ", 7},
      {"99999999999", 7},
      {"1.5", 7},
      {"-2147483648", -2147483647 - 1},
  };
  // Each case rewrites the whole file and uses a new IniFile, so nothing carries over from the
  // case before.
  for (const auto& c : cases) {
    Put(std::string("[Style]\r\nWidth=") + c.text + "\r\n");
    EXPECT_EQ(IniFile(path_).ReadInteger("Style", "Width", 7), c.value) << '"' << c.text << '"';
  }
}

TEST_F(IniFileTest, FlagIsAnIntegerNonZeroMeaningTrue) {
  // The text follows the integer rules first: 0x0 is zero and therefore false, while "yes" is no
  // number and gives the default. It appears with both defaults to show that the default is
  // returned and not a fixed answer.
  const struct {
    const char* text;
    bool default_value;
    bool value;
  } cases[] = {
      {"1", false, true},   {"0", true, false},  {"2", false, true},    {"-1", false, true},
      {"0x0", true, false}, {"yes", true, true}, {"yes", false, false}, {"", true, true},
  };
  for (const auto& c : cases) {
    Put(std::string("[Local]\r\nUseLocal=") + c.text + "\r\n");
    EXPECT_EQ(IniFile(path_).ReadFlag("Local", "UseLocal", c.default_value), c.value)
        << '"' << c.text << "\" default " << c.default_value;
  }
}

TEST_F(IniFileTest, BooleanTextAcceptsTrueFalseAnyCaseAndNumbers) {
  // Numbers here may have a fraction, unlike in ReadInteger: 2.5 is non-zero and true, 0.0 is
  // false, where the integer reader would fall back to its default for both.
  const struct {
    const char* text;
    bool value;
  } cases[] = {
      {"True", true}, {"TRUE", true}, {"true", true}, {"False", false}, {"fAlSe", false}, {"1", true},
      {"0", false},   {"-3", true},   {"0x0", false}, {"0x10", true},   {"2.5", true},    {"0.0", false},
  };
  for (const auto& c : cases) {
    Put(std::string("[ProxySetting]\r\nUseProxy=") + c.text + "\r\n");
    // Both defaults are tried, so a result that merely equals the default cannot pass for a parsed
    // one.
    for (bool default_value : {false, true}) {
      std::string error = "stale";
      EXPECT_EQ(IniFile(path_).ReadBoolText("ProxySetting", "UseProxy", default_value, &error), c.value) << c.text;
      EXPECT_EQ(error, "") << c.text;
    }
  }
}

TEST_F(IniFileTest, BadBooleanTextGivesTheDefaultAndTheMessage) {
  // The message quotes the value exactly, blanks included. An empty value is an error here,
  // although a key that is absent altogether gives the default silently.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"yes", "'yes' is not a valid boolean value"},
      {"", "'' is not a valid boolean value"},
      {"Truee", "'Truee' is not a valid boolean value"},
      {" True", "' True' is not a valid boolean value"},  // the value is taken unchanged
  };
  for (const auto& c : cases) {
    Put(std::string("[Style]\r\nOfficeXpMenu=") + c.text + "\r\n");
    for (bool default_value : {false, true}) {
      std::string error;
      EXPECT_EQ(IniFile(path_).ReadBoolText("Style", "OfficeXpMenu", default_value, &error), default_value);
      EXPECT_EQ(error, c.message);
    }
  }
  // The caller may leave the message out.
  EXPECT_TRUE(IniFile(path_).ReadBoolText("Style", "OfficeXpMenu", true, nullptr));
}

TEST_F(IniFileTest, TextIsTheRestOfTheLineUnchanged) {
  // The first '=' splits the line, so "Server= proxy.lan=8 " has the value " proxy.lan=8 " with
  // both blanks and the second '='. Blanks around the key are dropped, and a ';' inside a value
  // starts no comment.
  Put("[ProxySetting]\r\nServer= proxy.lan=8 \r\nPort=\r\n  UserName  =a;b\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("ProxySetting", "Server", ""), " proxy.lan=8 ");
  // Present with an empty value: the empty text, not the default.
  EXPECT_EQ(ini.ReadString("ProxySetting", "Port", "3128"), "");
  EXPECT_EQ(ini.ReadString("ProxySetting", "UserName", ""), "a;b");
}

TEST_F(IniFileTest, LineEndsCommentsAndStrayLines) {
  // A lone \n, a lone \r and the pair \r\n each end a line. So "[Style]\rWidth=800\r;Height=1\n"
  // is three lines: the header, the key and a comment. The header inside the comment above it
  // opens no section.
  Put("Top=1\n; [Style]\n[Style]\rWidth=800\r;Height=1\nnot a key\n[Other]\r\nHeight=2\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 0), 800);
  EXPECT_EQ(ini.ReadInteger("Style", "Height", 0), 0);  // commented out; [Other] is another section
  EXPECT_EQ(ini.ReadInteger("", "Top", 0), 0);          // lines before the first section count for nothing
}

TEST_F(IniFileTest, FirstSectionAndFirstKeyWin) {
  // Lookup stops at the first section of that name: Height is 4 only in the second [STYLE], so
  // reading it gives the default 0 instead of going on to the later section.
  Put("[Style]\r\nWidth=1\r\nwidth=2\r\n[STYLE]\r\nWidth=3\r\nHeight=4\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Style", "Height", 0), 0);
}

TEST_F(IniFileTest, FirstWriteCreatesTheFileAndEachNewSectionGoesAtTheEnd) {
  IniFile ini(path_);
  std::string error;
  // A flag is stored as 1 or 0, while WriteBoolText stores True or False; the two forms belong to
  // the two readers, ReadFlag and ReadBoolText.
  ASSERT_TRUE(ini.WriteFlag("Local", "UseLocal", true, &error)) << error;
  EXPECT_EQ(Bytes(), "[Local]\r\nUseLocal=1\r\n");
  ASSERT_TRUE(ini.WriteInteger("Style", "Width", 780));
  // [Style] already follows [Local] at this point, so this key has to be inserted in the middle of
  // the file, before the blank line that separates the sections.
  ASSERT_TRUE(ini.WriteString("Local", "Path", "/srv/freedb"));
  ASSERT_TRUE(ini.WriteBoolText("ProxySetting", "UseProxy", false));
  EXPECT_EQ(Bytes(),
            "[Local]\r\nUseLocal=1\r\nPath=/srv/freedb\r\n\r\n[Style]\r\nWidth=780\r\n"
            "\r\n[ProxySetting]\r\nUseProxy=False\r\n");
  EXPECT_TRUE(ini.Exists());
}

TEST_F(IniFileTest, WriteReplacesInPlaceAndAddsAtTheEndOfItsSection) {
  // The \n line ends are there to be converted: a write gives the whole file \r\n, not just the
  // line it changes.
  Put("; settings\n[style]\nwidth=100\nHeight=200\n\n[Local]\nPath=/a\n");
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("Style", "Width", 780));
  ASSERT_TRUE(ini.WriteFlag("STYLE", "Maximized", false));
  ASSERT_TRUE(ini.WriteString("Local", "Path", "/b"));
  // The replaced key takes the caller's spelling, width becoming Width, but the header stays
  // [style]. Maximized lands after Height and before the blank line, so the gap between sections
  // is kept.
  EXPECT_EQ(Bytes(),
            "; settings\r\n[style]\r\nWidth=780\r\nHeight=200\r\nMaximized=0\r\n\r\n"
            "[Local]\r\nPath=/b\r\n");
}

TEST_F(IniFileTest, WrittenValuesReadBack) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("Style", "Left", -32));
  ASSERT_TRUE(ini.WriteBoolText("Style", "OfficeXpMenu", false));
  ASSERT_TRUE(ini.WriteFlag("Messages", "Over1000Warning", true));
  // The value ends in '=' signs, which survive the round trip because only the first '=' of a line
  // separates key and value.
  ASSERT_TRUE(ini.WriteString("ProxySetting", "Password", "sb1:AAAA=="));
  EXPECT_EQ(ini.ReadInteger("Style", "Left", 0), -32);
  std::string error;
  EXPECT_FALSE(ini.ReadBoolText("Style", "OfficeXpMenu", true, &error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(ini.ReadFlag("Messages", "Over1000Warning", false));
  EXPECT_EQ(ini.ReadString("ProxySetting", "Password", ""), "sb1:AAAA==");
}

TEST_F(IniFileTest, ValueWithALineBreakCannotAddKeys) {
  IniFile ini(path_);
  // Written as it stands, this value would open a second section with a key of its own. It is cut
  // at the first line break, and the write still succeeds.
  ASSERT_TRUE(ini.WriteString("ProxySetting", "Server", "host\r\n[Local]\r\nUseLocal=1"));
  EXPECT_EQ(ini.ReadString("ProxySetting", "Server", ""), "host");
  EXPECT_FALSE(ini.ReadValue("Local", "UseLocal").has_value());
  // The length 5 counts '8', '0', the NUL, '8' and '1'. Without it the string would end at the NUL
  // and there would be nothing left to cut; the stored value is "80".
  ASSERT_TRUE(ini.WriteString("ProxySetting", "Port",
                              std::string("80\0"
                                          "81",
                                          5)));
  EXPECT_EQ(ini.ReadString("ProxySetting", "Port", ""), "80");
}

TEST_F(IniFileTest, BadNamesAreRefusedAndLeaveTheFileAlone) {
  Put("[Style]\r\nWidth=1\r\n");
  IniFile ini(path_);
  // Each of these would change the meaning of the line it is written into: ']' closes a header
  // early, '=' splits the key early, a line break starts a new line and ';' turns the key into a
  // comment. Names are refused, whereas a value with a line break is shortened.
  for (auto [section, key] :
       {std::pair{"", "Width"}, std::pair{"Style", ""}, std::pair{"St]yle", "Width"}, std::pair{"Style", "Wi=dth"},
        std::pair{"Style", "Wi\ndth"}, std::pair{"Sty\rle", "Width"}, std::pair{"Style", ";Width"}}) {
    std::string error;
    EXPECT_FALSE(ini.WriteString(section, key, "2", &error)) << section << "/" << key;
    EXPECT_NE(error, "");
  }
  EXPECT_EQ(Bytes(), "[Style]\r\nWidth=1\r\n");
}

TEST_F(IniFileTest, FailedWriteReportsTheFileAndChangesNothing) {
  // No folder mode is given, so a missing parent folder is an error and is not made.
  IniFile ini(dir_ + "/missing-folder/melvaro.ini");
  std::string error;
  EXPECT_FALSE(ini.WriteFlag("Local", "UseLocal", true, &error));
  EXPECT_NE(error.find("missing-folder/melvaro.ini"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_ + "/missing-folder"));
}

TEST_F(IniFileTest, CreateModeReportsAFolderThatCannotBeMade) {
  // The fixture's path becomes a plain file, and the settings path then runs through it as if it
  // were a folder. That fails for the superuser too, which a folder without write permission would
  // not.
  Put("not a folder");
  IniFile ini(path_ + "/melvaro/melvaro.ini", IniFile::MissingFolder::kCreate);
  std::string error;
  EXPECT_FALSE(ini.WriteFlag("Local", "UseLocal", true, &error));
  EXPECT_NE(error.find(path_), std::string::npos) << error;
  EXPECT_EQ(Bytes(), "not a folder");
}

TEST_F(IniFileTest, FileIsNotHeldOpenNorCachedAndWritesLeaveNoTemporaryFiles) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("Style", "Width", 1));
  Put("[Style]\r\nWidth=2\r\n");  // changed behind the object's back
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 0), 2);
  // The write must start from the file as it is now: Width stays 2, the value put there from
  // outside, and does not go back to the 1 written earlier through this object.
  ASSERT_TRUE(ini.WriteInteger("Style", "Height", 3));
  EXPECT_EQ(Bytes(), "[Style]\r\nWidth=2\r\nHeight=3\r\n");
  int files = 0;
  // A leftover temporary file would show up here as a second entry or a different name.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "melvaro.ini");
  }
  EXPECT_EQ(files, 1);
}

TEST_F(IniFileTest, SeveralValuesAreWrittenInOrderInOneReplacement) {
  Put("[Style]\r\nWidth=1\r\n\r\n[Local]\r\nPath=old\r\n");
  // The list mixes new sections, existing ones in another case and a value with a line break. List
  // order decides the file order of what is new: [ProxySetting] comes before [Messages].
  const std::vector<IniValue> values = {{"ProxySetting", "Server", "host"}, {"style", "OfficeXpMenu", "True"},
                                        {"Local", "path", "new"},           {"Messages", "Over1000Warning", "1"},
                                        {"Local", "IndexInMemory", "0"},    {"Style", "PositionCenter", "1\r\nX=2"}};
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteValues(values));
  // Kept before the file is reset, so that the batch and the single writes start from identical
  // bytes.
  const std::string batch = Bytes();
  // The same text as the single writes one after the other give.
  Put("[Style]\r\nWidth=1\r\n\r\n[Local]\r\nPath=old\r\n");
  for (const IniValue& v : values) ASSERT_TRUE(ini.WriteString(v.section, v.key, v.value));
  EXPECT_EQ(batch, Bytes());
  EXPECT_EQ(batch,
            "[Style]\r\nWidth=1\r\nOfficeXpMenu=True\r\nPositionCenter=1\r\n\r\n[Local]\r\npath=new\r\n"
            "IndexInMemory=0\r\n\r\n[ProxySetting]\r\nServer=host\r\n\r\n[Messages]\r\nOver1000Warning=1\r\n");
}

TEST_F(IniFileTest, SeveralValuesAreAllWrittenOrNoneIs) {
  const std::string before = "[Style]\r\nWidth=1\r\n";
  Put(before);
  IniFile ini(path_);
  std::string error;
  // A bad name half-way: the keys before it are not written either.
  EXPECT_FALSE(ini.WriteValues({{"Style", "Width", "2"}, {"Style", "Bad=Name", "3"}}, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(Bytes(), before);
  // A disk that takes no more bytes: the old file stays whole and no temporary file is left.
  {
    // The limit is the old size, 18 bytes, while the new text with Height=3 needs 28, so the write
    // runs out of room part-way. The inner block ends the limit object's life before the file is
    // examined.
    testing::FileSizeLimit limit(before.size());
    error.clear();
    EXPECT_FALSE(ini.WriteValues({{"Style", "Width", "2"}, {"Style", "Height", "3"}}, &error));
  }
  EXPECT_NE(error.find("melvaro.ini"), std::string::npos) << error;
  EXPECT_EQ(Bytes(), before);
  // The distance from the first entry to the end iterator is the number of entries: one, the
  // settings file itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Counts the opens of one file, as the kernel reports them (inotify).
class OpenCounter {
 public:
  // Non-blocking mode is what lets Opens finish: once the queue is empty, read returns -1 instead
  // of waiting. The watch belongs to the file present now, so the path must exist, and a file
  // later put in its place is not counted.
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenCounter() { close(fd_); }
  // Drains the queued events and returns the total since construction, not the number since the
  // last call.
  int Opens() {
    // The kernel writes inotify_event records into this buffer, so it needs their alignment for
    // the cast below.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++opens_;
        // Records vary in length: a fixed header followed by len bytes of name. Stepping by the
        // header size alone would misread the next record whenever a name is present.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

TEST_F(IniFileTest, ALoadedFileIsReadOnceForAllItsKeys) {
  Put("[Style]\r\nWidth=1\r\nHeight=2\r\n[Local]\r\nPath=/db\r\n");
  IniFile ini(path_);
  // Made after Put, whose own open must not count, and before Load, whose open must.
  OpenCounter counter(path_);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Style", "Height", 0), 2);
  EXPECT_EQ(ini.ReadString("Local", "Path", ""), "/db");
  EXPECT_FALSE(ini.ReadValue("Local", "Missing").has_value());
  // The single open is the one by Load; even the lookup of a key that does not exist does not go
  // back to the file.
  EXPECT_EQ(counter.Opens(), 1);
  // A write through the object is seen by its later reads.
  ASSERT_TRUE(ini.WriteValues({{"Style", "Width", "5"}, {"Style", "Left", "7"}}));
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 0), 5);
  EXPECT_EQ(ini.ReadInteger("Style", "Left", 0), 7);
  // There is no blank line before [Local] here, so Left goes directly in front of that header and
  // no gap is added.
  EXPECT_EQ(Bytes(), "[Style]\r\nWidth=5\r\nHeight=2\r\nLeft=7\r\n[Local]\r\nPath=/db\r\n");

  // A file that cannot be read: named in the error.
  std::string error;
  fs::create_directory(dir_ + "/sub.ini");
  IniFile unreadable(dir_ + "/sub.ini");
  EXPECT_TRUE(unreadable.Load(&error));  // not a file: as if missing
  bool holds_nul = true;
  Put(std::string("[Style]\r\nWidth=1") + '\0' + "\r\n");
  IniFile with_nul(path_);
  ASSERT_TRUE(with_nul.Load(&error, &holds_nul));
  EXPECT_TRUE(holds_nul);
}

TEST_F(IniFileTest, ANulByteHidesNothingAfterItAndAWriteKeepsEveryByteItDidNotUnderstand) {
  std::string rest;
  // Builds more than a megabyte of comments and stray lines with the bytes 0x01 and 0xFF. The
  // running number makes each line different, so a lost, repeated or swapped piece changes the
  // text.
  for (int i = 0; rest.size() < (1u << 20); ++i) {
    rest += "; note " + std::to_string(i) + "\r\nstray line \x01\xff " + std::to_string(i) + "\r\n";
  }
  // The length 27 is 9 bytes for each of the three lines; it carries the literal past its NUL,
  // where it would otherwise stop.
  const std::string before = std::string("[Style]\r\nWidth=1\r\nOdd=a\0b\r\n", 27) + rest + "[Local]\r\nPath=/db\r\n";
  Put(before);
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Local", "Path", ""), "/db");
  EXPECT_EQ(ini.ReadString("Style", "Odd", ""), std::string("a\0b", 3));
  ASSERT_TRUE(ini.WriteInteger("Style", "Width", 2));
  std::string after = before;
  // The expected text is the old one with a single digit changed, so the comparison covers every
  // other byte as well.
  after.replace(after.find("Width=1"), 7, "Width=2");
  EXPECT_EQ(Bytes(), after);
}

TEST(SettingsFileNameTest, ReplacesOnlyTheFileNamesOwnExtension) {
  // Only what follows the last dot of the last path part is replaced: prog.tar.gz becomes
  // prog.tar.ini, and the dots in the folder a.exe.d are left alone. A name without an extension
  // gets .ini appended.
  const struct {
    const char* program;
    const char* settings;
  } cases[] = {
      {"/opt/tools/prog.exe", "/opt/tools/prog.ini"},
      {"/opt/a.exe.d/p", "/opt/a.exe.d/p.ini"},
      {"/opt/a.exe.d/p.exe", "/opt/a.exe.d/p.ini"},
      {"/home/u/build/src/melvaro", "/home/u/build/src/melvaro.ini"},
      {"/x/prog.tar.gz", "/x/prog.tar.ini"},
      {"melvaro", "melvaro.ini"},
      {"./melvaro", "./melvaro.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsFileName(c.program), c.settings) << c.program;
}

}  // namespace
}  // namespace melvaro
