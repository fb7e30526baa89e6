// The settings the Options dialog edits: reading its limit field and storing its values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ini_file.h"
#include "core/proxy_record.h"
#include "web/cddb_client.h"
#include "web/gnudb_site.h"
#include "web/http_client.h"
#include "web/musicbrainz.h"

namespace melvaro {

// Where online mode reads discs: the gnudb web site, a CDDB server, a site with the FreeDB
// site's pages, or the MusicBrainz web service.
enum class OnlineKind { kGnudb, kCddb, kWeb, kMusicBrainz };

// The values confirmed with OK, as the dialog's fields hold them.
struct TOptionsValues {
  TProxyRecord Proxy;  // Password plain; stored in its protected form
  bool OfficeXpMenu = true;
  std::string LocalPath;
  bool Over1000Warning = true;
  bool IndexInMemory = false;
  bool IsLocalSearchLimited = true;
  uint32_t LocalSearchLimit = 1000;
  bool ExactAccents = false;  // "Match Accents Exactly"
  bool PositionCenter = true;
  OnlineKind Online = OnlineKind::kGnudb;
  CddbServer Cddb;
  std::string GnudbUrl = kDefaultGnudbUrl;
  std::string MusicBrainzUrl = kDefaultMusicBrainzUrl;
};

// The settings file's [Online] Source values.
inline constexpr char kOnlineSourceWeb[] = "web";
inline constexpr char kOnlineSourceCddb[] = "cddb";
inline constexpr char kOnlineSourceGnudb[] = "gnudb";
inline constexpr char kOnlineSourceMusicBrainz[] = "musicbrainz";

// The online source the settings file's [Online] section chooses: Source "gnudb", "cddb" or
// "web" (any letter case); without a Source key, or with another value, `fallback` (the gnudb
// web site unless a site with the FreeDB site's pages was named where the program started).
// CddbUrl (the gnudb CDDB address when missing or empty), Email, and GnudbUrl (the gnudb web
// site when missing or empty; trailing slashes dropped). Source "musicbrainz" chooses the
// MusicBrainz web service at MusicBrainzUrl (its base, with one trailing slash; the public service
// when missing or empty).
struct OnlineSource {
  OnlineKind Kind = OnlineKind::kGnudb;
  CddbServer Cddb;
  std::string GnudbUrl = kDefaultGnudbUrl;
  std::string MusicBrainzUrl = kDefaultMusicBrainzUrl;
};
OnlineSource ReadOnlineSource(const IniFile& ini, OnlineKind fallback = OnlineKind::kGnudb);

// The settings file's Source value of `kind`.
const char* OnlineSourceName(OnlineKind kind);

// The bounds of every fetch, from [Online] RequestTimeout (seconds a request may take in all,
// 120 when absent, not a number or not positive); the other bounds keep their defaults.
FetchLimits ReadFetchLimits(const IniFile& ini);

// "'<text>' is not a valid integer value".
std::string NotAValidIntegerMessage(std::string_view text);

// The limit field read as a whole number: decimal digits, leading blanks and a "+" allowed.
// False for an empty field, letters, anything after the digits, and for a negative number,
// which cannot be a number of results.
bool ParseSearchLimit(std::string_view text, uint32_t* limit);

// The keys OK writes, in the order it writes them; `protected_password` is the stored form of
// values.Proxy.Password.
std::vector<IniValue> OptionsSettingsValues(const TOptionsValues& values, const std::string& protected_password);

// Writes those keys to the settings file at `path` in one replacement of the file: either all of
// them are written or the file is left as it was. The password is stored protected, never in the
// clear; when it cannot be protected nothing is written. On failure *error (when given) says why.
bool WriteOptionsSettings(const std::string& path, const TOptionsValues& values, std::string* error = nullptr);

// "Unable to write to <path>".
std::string UnableToWriteMessage(const std::string& path);

}  // namespace melvaro
