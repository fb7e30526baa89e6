#include "cli_output.h"

#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "local/index_builder.h"

namespace melvaro::cli {

namespace {

// `field` with its tabs and line-end bytes as spaces, so the row keeps its columns.
void AppendField(std::string* row, std::string_view field) {
  const size_t from = row->size();
  row->append(field);
  for (size_t i = from; i < row->size(); ++i) {
    char& c = (*row)[i];
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
}

bool IsTerminal(int fd) {
  static const bool terminal[3] = {false, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
  return terminal[fd];
}

// `message` on one line: CR LF, CR and LF become one space each; trailing blanks go.
std::string OneLine(std::string_view message) {
  std::string line;
  for (size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// What goes to a terminal shows as text: no outside byte may steer it (TerminalSafe). Files and
// pipes get the bytes as they are.
std::string ForStream(std::string_view bytes, int fd) {
  if (!IsTerminal(fd)) return std::string(bytes);
  // UTF-8 text, or any text for a UTF-8 locale, is read by the terminal as UTF-8, and so is any
  // text for the plain ASCII ("C") locale, which has no meaning for bytes above 7F: there a byte
  // that is no part of a UTF-8 character shows as "?". Other text in another locale (a single-byte
  // character set) is read byte by byte.
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8_locale = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  const bool ascii_locale = codeset != nullptr && std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
  return TerminalSafe(bytes, utf8_locale || ascii_locale || IsValidUtf8(bytes));
}

std::FILE* g_messages = nullptr;  // standard error unless SetMessageStream said otherwise

void WriteErr(std::string_view text) {
  std::fflush(stdout);  // rows and status interleave in the order written
  std::fwrite(text.data(), 1, text.size(), g_messages != nullptr ? g_messages : stderr);
}

}  // namespace

void SetMessageStream(std::FILE* stream) { g_messages = stream; }

void PrintMessage(std::string_view message) {
  WriteErr(ForStream(std::string(kProgramName) + ": " + OneLine(message) + "\n", STDERR_FILENO));
}

void PrintStatusLine(std::string_view text) { WriteErr(ForStream(OneLine(text) + "\n", STDERR_FILENO)); }

void PrintStatus(std::string_view text) { WriteErr(text); }

void WriteOut(std::string_view bytes) {
  if (!IsTerminal(STDOUT_FILENO)) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return;
  }
  const std::string out = ForStream(bytes, STDOUT_FILENO);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void WriteResultRow(std::string_view category, std::string_view disc_id, std::string_view title) {
  thread_local std::string row;  // one buffer for every row
  row.clear();
  AppendField(&row, category);
  row.push_back('\t');
  AppendField(&row, disc_id);
  row.push_back('\t');
  AppendField(&row, title);
  row.push_back('\n');
  WriteOut(row);
}

void WriteResultRow(const TFreeDBrecord& record) { WriteResultRow(record.Category, record.DiscID, record.Title); }

bool FinishOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintMessage("cannot write the output");
    return false;
  }
  return true;
}

void PrintedMessageBoxes::ShowError(const std::string& message) { PrintMessage(message); }

void PrintedMessageBoxes::ShowInfo(const std::string& message) { PrintStatusLine(message); }

bool PrintedMessageBoxes::AskYesNo(const std::string& message) { return message == kIndexExistsQuestion; }

bool PrintedMessageBoxes::AskOkCancel(const std::string&) { return false; }

}  // namespace melvaro::cli
