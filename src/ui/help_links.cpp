/*
 * Builds the addresses and texts behind the Help menu and judges whether a fetched version text is
 * newer than this program. The addresses are put together from the program's constants, and only
 * the version file's address can be replaced from the settings. Nothing is fetched here: the
 * caller passes the page text to CheckVersionText and gets back a verdict with the message to
 * show.
 */
#include "ui/help_links.h"

#include "core/files.h"
#include "core/program_info.h"
#include "core/text.h"
#include "ui/options_settings.h"

namespace melvaro {

namespace {

std::string MailLink(const char* subject) {
  return MailLinkAddress() + "?subject=" + kProgramNameAndVersion + " : " + subject;
}

std::string WithoutDots(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '.') out += c;
  }
  return out;
}

// The text of the error box names what it could not read; a whole page (an error page served in
// place of the version file) is cut short so the box stays on the screen.
constexpr size_t kShownTextMax = 80;

}  // namespace

std::string HomePageAddress() { return kHomePage; }

std::string HomePageLinkAddress() { return std::string(kHomePage) + "/"; }

std::string HomePageLinkText() {
  const std::string_view address = kHomePage;
  // Without a "://" the whole address is shown; otherwise the 3 skips exactly those three
  // characters.
  const size_t scheme_end = address.find("://");
  return std::string(scheme_end == std::string_view::npos ? address : address.substr(scheme_end + 3));
}

std::string MailLinkAddress() { return std::string("mailto:") + kMakerEmail; }

std::string ReportBugsMailLink() { return MailLink("Report Bugs"); }

std::string NewIdeasMailLink() { return MailLink("New Ideas"); }

std::string AboutVersionText() { return std::string("Version ") + kProgramVersion; }

std::string DefaultVersionFileUrl() { return std::string(kHomePage) + "/updates/mvr.txt"; }

std::string VersionFileUrl(const IniFile& settings) {
  const std::string url = settings.ReadString("Update", "Url", "");
  return url.empty() ? DefaultVersionFileUrl() : url;
}

UpdateCheckResult CheckVersionText(std::string_view page, std::string_view program_version) {
  const std::string digits = WithoutDots(page);
  int32_t newest = 0;
  int32_t ours = 0;
  if (!TryStrToInt(digits, &newest) || !TryStrToInt(WithoutDots(program_version), &ours)) {
    std::string shown = digits.size() > kShownTextMax ? digits.substr(0, kShownTextMax) + "..." : digits;
    return {UpdateCheckResult::kNotANumber, NotAValidIntegerMessage(shown)};
  }
  if (newest > ours) {
    return {UpdateCheckResult::kNewer, "New version " + std::string(page) + " has been released!"};
  }
  return {UpdateCheckResult::kLatest, kLastVersionMessage};
}

}  // namespace melvaro
