// What melvaro-cli writes: data on standard output as the bytes they are, messages on standard
// error, one line each. On a terminal, control characters in them show as "?" (TerminalSafe), so
// no byte of a record or a page can steer the terminal; files and pipes get the bytes unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/message_boxes.h"
#include "records/disc_record.h"

namespace melvaro::cli {

inline constexpr char kProgramName[] = "melvaro-cli";

// Where the messages and status texts go instead of standard error (null: standard error again).
// For a fuzz target, whose own standard error must stay its own.
void SetMessageStream(std::FILE* stream);

// Writes "melvaro-cli: " and `message` on one line of standard error: the message's line breaks
// (CR, LF, CR LF, as the program's boxes hold them) become single spaces, and trailing blanks go.
void PrintMessage(std::string_view message);

// Writes `text` on standard error as it is, also to a terminal (progress of the program's own,
// with its own control sequences; it holds no outside bytes).
void PrintStatus(std::string_view text);

// Writes a status text ("Found : ...") on one line of standard error, without the program name.
void PrintStatusLine(std::string_view text);

// Writes bytes on standard output, unchanged.
void WriteOut(std::string_view bytes);

// One result row: category, TAB, disc ID, TAB, title, LF. A TAB, CR or LF inside a field would
// break the row apart and is written as a space; every other byte is written as it is.
void WriteResultRow(std::string_view category, std::string_view disc_id, std::string_view title);
void WriteResultRow(const TFreeDBrecord& record);

// Flushes standard output; false (with a message) when it could not be written.
bool FinishOutput();

// The message boxes of the library code, printed on standard error (errors with the program's
// name, information as a status line);
// the one question the commands meet, whether to replace an existing index, is answered Yes, and
// any other question No.
class PrintedMessageBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string& message) override;
  void ShowInfo(const std::string& message) override;
  bool AskYesNo(const std::string& message) override;
  bool AskOkCancel(const std::string& message) override;
};

}  // namespace melvaro::cli
