// The settings file at start-up and close-down, and the temporary files removed at close.
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>

#include "app/main_window.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "core/protected_password.h"
#include "core/temp_folder.h"
#include "core/text.h"
#include "ui/help_links.h"
#include "ui/options_settings.h"

namespace melvaro {

namespace {

constexpr char kProxySection[] = "ProxySetting";
constexpr char kStyleSection[] = "Style";
constexpr char kSearchSection[] = "SearchOptions";
constexpr char kMessagesSection[] = "Messages";
constexpr char kLocalSection[] = "Local";

// A boolean text; a value that is neither a number nor True/False is reported and gives the
// default.
bool ReadBoolTextReported(const IniFile& ini, const char* section, const char* key, bool default_value) {
  std::string error;
  const bool value = ini.ReadBoolText(section, key, default_value, &error);
  if (!error.empty()) ShowError(error);
  return value;
}

}  // namespace

void TForm1::ReadSettings() {
  IniFile ini = SettingsFile();
  // One read of the file for all the keys; one that cannot be read gives every default.
  ini.Load();

  state_.Proxy.Server = ini.ReadString(kProxySection, "Server", "");
  state_.Proxy.Port = ini.ReadString(kProxySection, "Port", "");
  state_.Proxy.UserName = ini.ReadString(kProxySection, "UserName", "");
  std::string password_error;
  state_.Proxy.Password = UnprotectPassword(ini.ReadString(kProxySection, "Password", ""), &password_error);
  if (!password_error.empty()) {
    // Said once, here: otherwise the user meets only a proxy refusal much later.
    const std::string key_file = PasswordKeyFile();
    ShowError("The proxy password stored as Password in [ProxySetting] of " + settings_path_ +
              " cannot be decrypted (" + password_error + ").\rIts key file " +
              (key_file.empty() ? std::string("(no configuration folder)") : key_file) +
              " was lost or replaced: the proxy password stays empty until it is entered again.");
  }
  state_.Proxy.UseProxy = ReadBoolTextReported(ini, kProxySection, "UseProxy", false);

  SetOfficeXpMenu(ReadBoolTextReported(ini, kStyleSection, "OfficeXpMenu", true));
  if (ini.ReadFlag(kStyleSection, "Maximized", false)) {
    // Restoring gives the design size, centred.
    ApplyOuterSize(design_outer_width_, design_outer_height_);
    CenterOnDesktop();
    setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    // A stored size below the layout's minimum is raised to it.
    ApplyOuterSize(ini.ReadInteger(kStyleSection, "Width", design_outer_width_),
                   ini.ReadInteger(kStyleSection, "Height", design_outer_height_));
    const int width = wanted_outer_width_;
    const int height = wanted_outer_height_;
    if (ini.ReadFlag(kStyleSection, "PositionCenter", true)) {
      CenterOnDesktop();
    } else {
      QScreen* screen = QGuiApplication::primaryScreen();
      const QSize desktop = screen != nullptr ? screen->geometry().size() : QSize(width, height);
      const int32_t left = ini.ReadInteger(kStyleSection, "Left", (desktop.width() - width) / 2);
      const int32_t top = ini.ReadInteger(kStyleSection, "Top", (desktop.height() - height) / 2);
      MoveOntoScreen(left, top);
    }
  }

  // Each change of a box rebuilds the search URL.
  CheckBox1->setChecked(ini.ReadFlag(kSearchSection, "Artist", true));
  CheckBox3->setChecked(ini.ReadFlag(kSearchSection, "Album", true));
  CheckBox2->setChecked(ini.ReadFlag(kSearchSection, "Tracks", false));
  CheckBox5->setChecked(ini.ReadFlag(kSearchSection, "Rest", false));
  CheckBox4->setChecked(ini.ReadFlag(kSearchSection, "PlayTime", false));

  state_.Over1000Warning = ini.ReadFlag(kMessagesSection, "Over1000Warning", true);

  state_.IsLocalSearchLimited = ini.ReadFlag(kLocalSection, "IsLocalSearchLimited", true);
  state_.LocalSearchLimit = static_cast<uint32_t>(ini.ReadInteger(kLocalSection, "LocalSearchLimit", 1000));
  state_.LocalPath = ini.ReadString(kLocalSection, "Path", "");
  state_.UseLocal = ini.ReadFlag(kLocalSection, "UseLocal", false);
  state_.IndexInMemory = ini.ReadFlag(kLocalSection, "IndexInMemory", false);
  state_.ExactAccents = ini.ReadFlag(kLocalSection, "ExactAccents", false);

  const OnlineSource online = ReadOnlineSource(ini, DefaultOnlineKind());
  state_.Online = online.Kind;
  state_.Cddb = online.Cddb;
  const FetchLimits limits = ReadFetchLimits(ini);
  IdHTTP1.SetLimits(limits);
  update_client_.SetLimits(limits);
  version_file_url_ = VersionFileUrl(ini);
  state_.GnudbUrl = online.GnudbUrl;
  state_.MusicBrainzUrl = online.MusicBrainzUrl;
}

void TForm1::WriteSettings() {
  IniFile ini = SettingsFile();
  const QRect outer = frameGeometry();
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  std::string error;
  // One replacement of the file for all the keys: every key written, or none.
  const bool written = ini.WriteValues({{kStyleSection, "Width", std::to_string(outer.width())},
                                        {kStyleSection, "Height", std::to_string(outer.height())},
                                        {kStyleSection, "Left", std::to_string(outer.x())},
                                        {kStyleSection, "Top", std::to_string(outer.y())},
                                        {kStyleSection, "Maximized", flag(isMaximized())},
                                        {kSearchSection, "Artist", flag(CheckBox1->isChecked())},
                                        {kSearchSection, "Album", flag(CheckBox3->isChecked())},
                                        {kSearchSection, "Tracks", flag(CheckBox2->isChecked())},
                                        {kSearchSection, "Rest", flag(CheckBox5->isChecked())},
                                        {kSearchSection, "PlayTime", flag(CheckBox4->isChecked())},
                                        {kLocalSection, "UseLocal", flag(state_.UseLocal)}},
                                       &error);
  // The window closes all the same.
  if (!written) ShowError("Unable to save the settings! " + error);
}

// Only the program's own folder: other programs' files in the shared temporary folder stay,
// whatever their names.
void TForm1::CleanTempFiles() { CleanProgramTempFolder(); }

}  // namespace melvaro
