// An installed program: the settings file in the user's folder when the program's folder cannot
// be written, and the program's picture as the window icon.
#include <sys/stat.h>

#include <QCheckBox>
#include <filesystem>
#include <fstream>

#include "app/main_window_pictures.h"
#include "core/ini_file.h"
#include "core/program_places.h"
#include "support/scoped_env.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;

class InstalledProgramTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    bin_ = Path("bin");
    fs::create_directory(bin_);
    std::ofstream(bin_ + "/melvaro") << "the program";
  }
  void TearDown() override {
    chmod(bin_.c_str(), 0755);
    WindowTest::TearDown();
  }
  std::vector<std::string> BesideProgram() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bin_)) names.push_back(entry.path().filename());
    return names;
  }
  std::string bin_;
};

// With the program's folder read-only (for root too: its write bits are off), the settings go to
// and come back from $XDG_CONFIG_HOME/melvaro, made at the first close; nothing is written beside
// the program.
TEST_F(InstalledProgramTest, ReadOnlyProgramFolderKeepsTheSettingsInTheUserFolder) {
  const std::string config = Path("config");
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  ASSERT_EQ(chmod(bin_.c_str(), 0555), 0);

  const SettingsLocation chosen = ChooseSettingsFile(bin_ + "/melvaro");
  EXPECT_FALSE(chosen.BesideProgram);
  EXPECT_EQ(chosen.Path, config + "/melvaro/melvaro.ini");
  settings_path_ = chosen.Path;

  TForm1& form = Start();
  EXPECT_EQ(form.SettingsPath(), chosen.Path);
  EXPECT_FALSE(fs::exists(config));  // nothing made before the first write
  form.CheckBox1->setChecked(false);
  form.CheckBox2->setChecked(true);
  form.close();
  EXPECT_TRUE(boxes_.Calls().empty()) << boxes_.Calls().front().message;
  ASSERT_TRUE(FileExists(chosen.Path));
  EXPECT_EQ((fs::status(config + "/melvaro").permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ(BesideProgram(), std::vector<std::string>{"melvaro"});

  TForm1& again = Start();
  EXPECT_FALSE(again.CheckBox1->isChecked());
  EXPECT_TRUE(again.CheckBox2->isChecked());
  again.close();
  EXPECT_EQ(BesideProgram(), std::vector<std::string>{"melvaro"});
}

TEST_F(InstalledProgramTest, WritableProgramFolderKeepsTheSettingsBesideTheProgram) {
  const std::string config = Path("config");
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  const SettingsLocation chosen = ChooseSettingsFile(bin_ + "/melvaro");
  EXPECT_TRUE(chosen.BesideProgram);
  EXPECT_EQ(chosen.Path, bin_ + "/melvaro.ini");
  settings_path_ = chosen.Path;
  Start().close();
  EXPECT_TRUE(FileExists(bin_ + "/melvaro.ini"));
  EXPECT_FALSE(fs::exists(config));
}

TEST_F(InstalledProgramTest, WindowIconIsTheProgramsPicture) {
  const QImage picture = RenderProgramPicture(48);
  // A picture, not an empty square: the disc covers the centre, the corners stay clear.
  EXPECT_GT(qAlpha(picture.pixel(24, 10)), 200);
  EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(46, 1)), 0);

  TForm1& form = Start();
  const QIcon icon = form.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int side : {16, 32, 48, 256}) {
    EXPECT_EQ(icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              RenderProgramPicture(side))
        << side;
  }
}

}  // namespace
}  // namespace melvaro::testing
