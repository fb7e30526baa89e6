/*
 * Checks how the options are written to the settings file and how the request timeout, the search
 * limit and the online source are read. Reading tests write small ini texts and compare the values
 * that come out, with defaults standing in for absent or unusable ones. Writing tests store one
 * fixed set of options and look at the file itself. The fixture sends the password key to a
 * temporary folder, which must happen before a password is protected.
 */
#include "ui/options_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/protected_password.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

TEST(FetchLimitsSettingTest, RequestTimeoutInSecondsWith120WhenAbsentOrUnusable) {
  testing::TempFolder dir;
  const std::string path = dir.Path("melvaro.ini");
  EXPECT_EQ(ReadFetchLimits(IniFile(path)).request_timeout_ms, 120000);
  // The file gives seconds and the result is in milliseconds, so "5" becomes 5000. Zero and
  // negative numbers parse but are refused like "soon", and the default of 120 seconds takes their
  // place.
  const struct {
    const char* value;
    int64_t ms;
  } cases[] = {{"5", 5000}, {"600", 600000}, {"0", 120000}, {"-3", 120000}, {"soon", 120000}, {"", 120000}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomic(path, std::string("[online]\r\nrequesttimeout=") + c.value + "\r\n"));
    const FetchLimits limits = ReadFetchLimits(IniFile(path));
    EXPECT_EQ(limits.request_timeout_ms, c.ms) << c.value;
    // The timeout setting leaves the other limit at its default.
    EXPECT_EQ(limits.stall_seconds, FetchLimits().stall_seconds);
  }
}

TEST(SearchLimitTest, WholeNonNegativeNumbersOnly) {
  // A leading blank or plus sign is accepted, a trailing blank is not. "-0" passes because its
  // value is zero, while "-1" is refused.
  const struct {
    const char* text;
    bool ok;
    uint32_t limit;
  } cases[] = {{"1000", true, 1000}, {"0", true, 0},     {" 25", true, 25}, {"+7", true, 7},
               {"9999", true, 9999}, {"", false, 0},     {"abc", false, 0}, {"12a", false, 0},
               {"-1", false, 0},     {"-999", false, 0}, {"1 ", false, 0},  {"-0", true, 0}};
  for (const auto& c : cases) {
    // A value that no case uses: finding it again after a refused text proves that the parser left
    // the output alone.
    uint32_t limit = 4242;
    EXPECT_EQ(ParseSearchLimit(c.text, &limit), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(limit, c.ok ? c.limit : 4242u) << "'" << c.text << "'";
  }
  EXPECT_EQ(NotAValidIntegerMessage("-5"), "'-5' is not a valid integer value");
  EXPECT_EQ(UnableToWriteMessage("/x/melvaro.ini"), "Unable to write to /x/melvaro.ini");
}

class OptionsSettingsTest : public ::testing::Test {
 protected:
  // The key folder is one setting for the whole process, so TearDown clears it; otherwise a later
  // test would be pointed into a folder that is removed together with dir_.
  void SetUp() override { SetPasswordKeyFolder(Path("keys")); }
  void TearDown() override { SetPasswordKeyFolder(""); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The password holds a blank and an equals sign, which must survive the way into the ini file
  // and back. GnudbUrl and MusicBrainzUrl are not set here, so the written file shows their
  // defaults.
  static TOptionsValues Values() {
    TOptionsValues values;
    values.Proxy = {"proxy.lan", "3128", "joe", "pa ss=word", true};
    values.OfficeXpMenu = false;
    values.LocalPath = "/data/freedb";
    values.Over1000Warning = false;
    values.IndexInMemory = true;
    values.IsLocalSearchLimited = false;
    values.LocalSearchLimit = 250;
    values.ExactAccents = true;
    values.PositionCenter = false;
    values.Online = OnlineKind::kCddb;
    values.Cddb = {"https://cddb.example.org/~cddb/cddb.cgi", "jo@mail.example.org"};
    return values;
  }

  testing::TempFolder dir_;
};

TEST_F(OptionsSettingsTest, EveryKeyInItsOrderWithThePasswordProtected) {
  const std::string path = Path("melvaro.ini");
  ASSERT_TRUE(WriteOptionsSettings(path, Values()));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, &text));
  const IniFile ini(path);
  // The protected text is taken from the file and put into the expected contents below, so the
  // test does not depend on its exact form.
  const std::string stored = ini.ReadString("ProxySetting", "Password", "");
  ASSERT_TRUE(IsProtectedPassword(stored)) << stored;
  EXPECT_EQ(text.find("pa ss=word"), std::string::npos);
  EXPECT_EQ(UnprotectPassword(stored), "pa ss=word");
  // Fixes the order of sections and keys and the way each switch is spelled: UseProxy and
  // OfficeXpMenu as True or False, the others as 1 or 0.
  EXPECT_EQ(text,
            "[ProxySetting]\r\nServer=proxy.lan\r\nPort=3128\r\nUserName=joe\r\nPassword=" + stored +
                "\r\nUseProxy=True\r\n\r\n[Style]\r\nOfficeXpMenu=False\r\nPositionCenter=0\r\n\r\n"
                "[Local]\r\nPath=/data/freedb\r\nIndexInMemory=1\r\nIsLocalSearchLimited=0\r\n"
                "LocalSearchLimit=250\r\nExactAccents=1\r\n\r\n[Messages]\r\nOver1000Warning=0\r\n\r\n[Online]\r\n"
                "Source=cddb\r\nCddbUrl=https://cddb.example.org/~cddb/cddb.cgi\r\n"
                "Email=jo@mail.example.org\r\nGnudbUrl=https://gnudb.org\r\n"
                "MusicBrainzUrl=https://musicbrainz.org/ws/2/\r\n");
}

// Which online source the [Online] section chooses, and the gnudb web site by default.
TEST_F(OptionsSettingsTest, OnlineSourceOfTheSettings) {
  // The fallback is the kind taken when Source is absent or unknown, as with "other". Source names
  // match in either case, so "CDDB" gives kCddb. A trailing slash on GnudbUrl is dropped, and an
  // empty address counts as not set.
  const struct {
    const char* text;
    OnlineKind fallback;
    OnlineKind kind;
    const char* gnudb_url;
  } cases[] = {
      {"", OnlineKind::kGnudb, OnlineKind::kGnudb, kDefaultGnudbUrl},
      {"[Online]\r\nEmail=a@b.c\r\n", OnlineKind::kGnudb, OnlineKind::kGnudb, kDefaultGnudbUrl},
      {"", OnlineKind::kWeb, OnlineKind::kWeb, kDefaultGnudbUrl},  // a FreeDB-kind site given at start
      {"[Online]\r\nSource=web\r\n", OnlineKind::kGnudb, OnlineKind::kWeb, kDefaultGnudbUrl},
      {"[Online]\r\nSource=CDDB\r\n", OnlineKind::kGnudb, OnlineKind::kCddb, kDefaultGnudbUrl},
      {"[Online]\r\nSource=Gnudb\r\nGnudbUrl=http://www.gnudb.org/\r\n", OnlineKind::kWeb, OnlineKind::kGnudb,
       "http://www.gnudb.org"},
      {"[Online]\r\nSource=gnudb\r\nGnudbUrl=\r\n", OnlineKind::kGnudb, OnlineKind::kGnudb, kDefaultGnudbUrl},
      {"[Online]\r\nSource=other\r\n", OnlineKind::kGnudb, OnlineKind::kGnudb, kDefaultGnudbUrl},
  };
  for (const auto& c : cases) {
    const std::string path = Path("online.ini");
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view(c.text)));
    const OnlineSource source = ReadOnlineSource(IniFile(path), c.fallback);
    EXPECT_EQ(source.Kind, c.kind) << c.text;
    EXPECT_EQ(source.GnudbUrl, c.gnudb_url) << c.text;
  }
  // A missing file chooses nothing either.
  EXPECT_EQ(ReadOnlineSource(IniFile(Path("missing.ini"))).Kind, OnlineKind::kGnudb);
}

// Source=musicbrainz and the service's address, kept with one trailing slash.
TEST_F(OptionsSettingsTest, MusicBrainzOfTheSettings) {
  // Blanks around the address are dropped, a missing slash is added and a double one reduced, so
  // ".../ws/2" and ".../ws/2//" both end in "/ws/2/". The address is read even when Source names
  // another service.
  const struct {
    const char* text;
    OnlineKind kind;
    const char* url;
  } cases[] = {
      {"[Online]\r\nSource=MusicBrainz\r\n", OnlineKind::kMusicBrainz, kDefaultMusicBrainzUrl},
      {"[Online]\r\nSource=musicbrainz\r\nMusicBrainzUrl= http://mb.lan:5000/ws/2 \r\n", OnlineKind::kMusicBrainz,
       "http://mb.lan:5000/ws/2/"},
      {"[Online]\r\nSource=gnudb\r\nMusicBrainzUrl=http://mb.lan/ws/2//\r\n", OnlineKind::kGnudb,
       "http://mb.lan/ws/2/"},
      {"[Online]\r\nSource=musicbrainz\r\nMusicBrainzUrl=\r\n", OnlineKind::kMusicBrainz, kDefaultMusicBrainzUrl},
  };
  for (const auto& c : cases) {
    const std::string path = Path("online.ini");
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view(c.text)));
    const OnlineSource source = ReadOnlineSource(IniFile(path));
    EXPECT_EQ(source.Kind, c.kind) << c.text;
    EXPECT_EQ(source.MusicBrainzUrl, c.url) << c.text;
  }
  EXPECT_EQ(std::string(OnlineSourceName(OnlineKind::kMusicBrainz)), "musicbrainz");
}

TEST_F(OptionsSettingsTest, AnEmptyPasswordIsStoredEmpty) {
  TOptionsValues values = Values();
  values.Proxy.Password.clear();
  const std::string path = Path("melvaro.ini");
  ASSERT_TRUE(WriteOptionsSettings(path, values));
  // ReadValue tells an absent key from an empty one, so the test proves that the key was written.
  EXPECT_EQ(IniFile(path).ReadValue("ProxySetting", "Password").value_or("<absent>"), "");
}

TEST_F(OptionsSettingsTest, APasswordThatCannotBeProtectedIsNeverStoredInTheClear) {
  // The key folder cannot be made: a plain file stands where it should be.
  ASSERT_TRUE(WriteFileAtomic(Path("blocker"), "x"));
  // A folder cannot be created below a plain file, so making the key fails whatever rights the
  // test runs with.
  SetPasswordKeyFolder(Path("blocker/keys"));
  const std::string path = Path("melvaro.ini");
  // Earlier contents, to show that a refused write leaves the file as it was: the password has to
  // be protected before the file is touched.
  ASSERT_TRUE(WriteFileAtomic(path, "[Style]\r\nWidth=700\r\n"));
  std::string error;
  EXPECT_FALSE(WriteOptionsSettings(path, Values(), &error));
  EXPECT_NE(error, "");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, &text));
  EXPECT_EQ(text, "[Style]\r\nWidth=700\r\n");
}

}  // namespace
}  // namespace melvaro
