#include "cli_output.h"

#include <cstdio>

#include "core/text.h"
#include "local/index_builder.h"

namespace melvaro::cli {

namespace {

void AppendField(std::string* row, std::string_view field) {
  for (char c : field) row->push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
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

}  // namespace

void PrintMessage(std::string_view message) { PrintStatus(std::string(kProgramName) + ": " + OneLine(message) + "\n"); }

void PrintStatusLine(std::string_view text) { PrintStatus(OneLine(text) + "\n"); }

void PrintStatus(std::string_view text) {
  std::fflush(stdout);  // rows and status interleave in the order written
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void WriteOut(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void WriteResultRow(const TFreeDBrecord& record) {
  std::string row;
  AppendField(&row, record.Category);
  row.push_back('\t');
  AppendField(&row, record.DiscID);
  row.push_back('\t');
  AppendField(&row, record.Title);
  row.push_back('\n');
  WriteOut(row);
}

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
