// The addresses and texts of the Help menu and the About box: the home page, the mail links, the
// readme file beside the program, and the update check against the version file on the home page.
#pragma once

#include <string>
#include <string_view>

#include "core/ini_file.h"

namespace melvaro {

inline constexpr char kHelpMessage[] = "I am too lazy to write help! Read Readme.txt!";
inline constexpr char kLastVersionMessage[] = "This is the last version!";

// "Home" and "Donate !": the home page address as it stands.
std::string HomePageAddress();
// The About box's home page and donation links: the home page address followed by "/".
std::string HomePageLinkAddress();
// The home page as the About box shows it: the address without its scheme.
std::string HomePageLinkText();
// "mailto:" and the maker's e-mail address (the About box's mail link).
std::string MailLinkAddress();
// The mail links of "Report Bugs" and "New Ideas", with their subjects.
std::string ReportBugsMailLink();
std::string NewIdeasMailLink();
// "Version 1.2.0.0", as the About box shows it.
std::string AboutVersionText();

// The version file's address: the key Url in the section Update of the settings file when it
// holds one (a distribution may point the check elsewhere), else the home page address followed
// by "/updates/mvr.txt".
std::string DefaultVersionFileUrl();
std::string VersionFileUrl(const IniFile& settings);

// What the version file says about this program.
struct UpdateCheckResult {
  enum Verdict { kNewer, kLatest, kNotANumber } verdict = kLatest;
  std::string message;  // the text of the box to show
};

// Compares the version file's text with `program_version`: both with every "." removed, read as
// whole decimal numbers and compared as numbers (so 1.2.0.1 is newer than 1.2.0.0, 2.0 is not).
// A text that is not a number gives kNotANumber and the integer error message.
UpdateCheckResult CheckVersionText(std::string_view page, std::string_view program_version);

}  // namespace melvaro
