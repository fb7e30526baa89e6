// melvaro-cli search --stdin over arbitrary standard input, on a small local database indexed
// once: each line is a query (CR LF or LF ends it, blank lines are passed over), and each gives its
// rows and summary. Output goes to /dev/null; the run must end with success.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "cli_output.h"
#include "commands.h"
#include "core/files.h"
#include "core/message_boxes.h"
#include "local/index_builder.h"

namespace {

constexpr char kData[] =
    "#FILENAME=0a0b0c0d\r\nDISCID=0a0b0c0d\r\nDTITLE=Harbour Lights / Evening Tides\r\nDYEAR=1987\r\n"
    "DGENRE=Jazz\r\nTTITLE0=Low Water\r\n"
    "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=\xc3\x89t\xc3\xa9 / \x1b]0;title\x07\r\nDYEAR=\r\nDGENRE=\r\n\r\n"
    "#FILENAME=2a0b0c0d\r\nDISCID=2a0b0c0d\r\nDTITLE=No Slash At All\r\nDYEAR=\r\nDGENRE=\r\n\r\n";

// Answers every question Yes, shows nothing.
class QuietBoxes : public melvaro::MessageBoxes {
 public:
  void ShowError(const std::string&) override {}
  void ShowInfo(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
  bool AskOkCancel(const std::string&) override { return true; }
};

std::string MakeDatabase() {
  std::string templ = melvaro::GetTempFolder() + "melvaro-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  if (!melvaro::MakeFolders(templ + "/jazz") || !melvaro::WriteFileAtomic(templ + "/jazz/00toff", kData)) std::abort();
  static QuietBoxes boxes;
  melvaro::SetMessageBoxes(&boxes);
  melvaro::IndexBuilder builder;
  if (melvaro::StartBuild(builder, templ) != melvaro::BuildStartResult::kReady) std::abort();
  builder.ImportaTutto(nullptr);
  if (!melvaro::FinishBuild(builder)) std::abort();
  // The rows go to /dev/null, and so do the command's messages; standard error stays the fuzzer's,
  // for its statistics and the sanitizers' reports.
  std::FILE* messages = std::fopen("/dev/null", "w");
  if (std::freopen("/dev/null", "w", stdout) == nullptr || messages == nullptr) std::abort();
  melvaro::cli::SetMessageStream(messages);
  return templ;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string db = MakeDatabase();
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  std::streambuf* old = std::cin.rdbuf(input.rdbuf());
  std::cin.clear();
  const int code = melvaro::cli::RunSearch({"--db", db, "--stdin", "--no-limit"});
  std::cin.rdbuf(old);
  if (code != 0) std::abort();
  return 0;
}
