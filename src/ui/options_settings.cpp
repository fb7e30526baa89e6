/*
 * Translates between the settings file's keys and the values the program works with. The readers
 * fill in defaults for missing or unusable entries, so their callers get a complete value without
 * checking. In the other direction the confirmed options become one list of keys, which is written
 * in a single call after the password has been put into its protected form.
 */
#include "ui/options_settings.h"

#include "core/protected_password.h"
#include "core/text.h"

namespace melvaro {

namespace {

// The settings file holds two spellings of a boolean, "True"/"False" here and "1"/"0" from Flag;
// each key in OptionsSettingsValues must keep the one it has.
std::string BoolText(bool value) { return value ? "True" : "False"; }
std::string Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

OnlineSource ReadOnlineSource(const IniFile& ini, OnlineKind fallback) {
  OnlineSource source;
  // Both sides are upper-cased and the blanks around the value are dropped, so " Gnudb " still
  // matches; an empty or unknown name falls through to the fallback.
  const std::string name = UpperAscii(TrimBlanks(ini.ReadString("Online", "Source", "")));
  source.Kind = name == UpperAscii(kOnlineSourceCddb)          ? OnlineKind::kCddb
                : name == UpperAscii(kOnlineSourceWeb)         ? OnlineKind::kWeb
                : name == UpperAscii(kOnlineSourceGnudb)       ? OnlineKind::kGnudb
                : name == UpperAscii(kOnlineSourceMusicBrainz) ? OnlineKind::kMusicBrainz
                                                               : fallback;
  source.GnudbUrl = GnudbBase(ini.ReadString("Online", "GnudbUrl", kDefaultGnudbUrl));
  // The default passed to ReadString covers a missing key; this second test covers a value that
  // GnudbBase turns into nothing.
  if (source.GnudbUrl.empty()) source.GnudbUrl = kDefaultGnudbUrl;
  source.Cddb.Url = ini.ReadString("Online", "CddbUrl", kDefaultCddbUrl);
  if (source.Cddb.Url.empty()) source.Cddb.Url = kDefaultCddbUrl;
  source.Cddb.Email = ini.ReadString("Online", "Email", "");
  source.MusicBrainzUrl = MusicBrainzBase(ini.ReadString("Online", "MusicBrainzUrl", kDefaultMusicBrainzUrl));
  if (source.MusicBrainzUrl.empty()) source.MusicBrainzUrl = kDefaultMusicBrainzUrl;
  return source;
}

FetchLimits ReadFetchLimits(const IniFile& ini) {
  FetchLimits limits;
  const int32_t seconds = ini.ReadInteger("Online", "RequestTimeout", 0);
  // Widened to 64 bits before the multiplication: 3000000 seconds give 3000000000 ms, which would
  // overflow a 32-bit integer. Zero and negative values leave the default bound in place.
  if (seconds > 0) limits.request_timeout_ms = int64_t{seconds} * 1000;
  return limits;
}

const char* OnlineSourceName(OnlineKind kind) {
  switch (kind) {
    case OnlineKind::kCddb:
      return kOnlineSourceCddb;
    case OnlineKind::kWeb:
      return kOnlineSourceWeb;
    case OnlineKind::kMusicBrainz:
      return kOnlineSourceMusicBrainz;
    case OnlineKind::kGnudb:
      break;
  }
  // Serves kGnudb and also a value outside the enumeration, so the result is never null.
  return kOnlineSourceGnudb;
}

std::string NotAValidIntegerMessage(std::string_view text) {
  std::string message(1, '\'');
  message += text;
  message += "' is not a valid integer value";
  return message;
}

bool ParseSearchLimit(std::string_view text, uint32_t* limit) {
  int32_t value = 0;
  // On failure *limit is left untouched; the sign is tested before the cast, which would turn -1
  // into 4294967295.
  if (!TryStrToInt(text, &value) || value < 0) return false;
  *limit = static_cast<uint32_t>(value);
  return true;
}

std::vector<IniValue> OptionsSettingsValues(const TOptionsValues& values, const std::string& protected_password) {
  return {
      {"ProxySetting", "Server", values.Proxy.Server},
      {"ProxySetting", "Port", values.Proxy.Port},
      {"ProxySetting", "UserName", values.Proxy.UserName},
      {"ProxySetting", "Password", protected_password},
      {"ProxySetting", "UseProxy", BoolText(values.Proxy.UseProxy)},
      {"Style", "OfficeXpMenu", BoolText(values.OfficeXpMenu)},
      {"Local", "Path", values.LocalPath},
      {"Messages", "Over1000Warning", Flag(values.Over1000Warning)},
      {"Local", "IndexInMemory", Flag(values.IndexInMemory)},
      {"Local", "IsLocalSearchLimited", Flag(values.IsLocalSearchLimited)},
      {"Local", "LocalSearchLimit", std::to_string(values.LocalSearchLimit)},
      {"Local", "ExactAccents", Flag(values.ExactAccents)},
      {"Style", "PositionCenter", Flag(values.PositionCenter)},
      {"Online", "Source", OnlineSourceName(values.Online)},
      {"Online", "CddbUrl", values.Cddb.Url},
      {"Online", "Email", values.Cddb.Email},
      {"Online", "GnudbUrl", values.GnudbUrl},
      {"Online", "MusicBrainzUrl", values.MusicBrainzUrl},
  };
}

bool WriteOptionsSettings(const std::string& path, const TOptionsValues& values, std::string* error) {
  std::string reason;
  const std::string stored = ProtectPassword(values.Proxy.Password, &reason);
  // An empty stored form is a failure only when there was a password to protect; an empty password
  // is allowed and is stored as whatever ProtectPassword returned. Returning before the file
  // object is made leaves the settings as they were.
  if (stored.empty() && !values.Proxy.Password.empty()) {
    if (error) *error = "the password cannot be protected: " + reason;
    return false;
  }
  // The first write of a settings file in the user's folder makes that folder.
  IniFile ini(path, IniFile::MissingFolder::kCreate);
  return ini.WriteValues(OptionsSettingsValues(values, stored), error);
}

std::string UnableToWriteMessage(const std::string& path) { return "Unable to write to " + path; }

}  // namespace melvaro
