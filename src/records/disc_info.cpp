/*
 * Parses XMCD record text into a TFreeDBrecord, fetches such text through a RecordSource, and
 * formats CD times. GetDiscInfo reads the lines, rejects pages without a disc ID line and hands
 * the rest to ParseDiscRecord, which must go in order: the tracks fix how many offsets are read,
 * and the offsets with the length give the durations. FindDiscByID runs GetDiscInfo over several
 * categories, while GetDiscLength scans the lines by itself and stops at the year. Conversion
 * errors pass through to the caller.
 */
#include "records/disc_info.h"

#include <algorithm>
#include <cstddef>

#include "core/text.h"

namespace melvaro {

namespace {

constexpr std::string_view kTitleTag = "DTITLE=";
constexpr std::string_view kYearTag = "DYEAR=";
constexpr std::string_view kLengthWord = "LENGTH";  // compared upper-cased
constexpr std::string_view kTrackBlockStart = "TTITLE0";
constexpr std::string_view kTrackTag = "TTITLE";
constexpr std::string_view kOffsetsHeader = "TRACK FRAME";  // compared upper-cased
constexpr std::string_view kDiscIdTag = "DISCID=";

bool Contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

// upper_word must already be in upper case, since only the line is converted.
bool ContainsAnyCase(std::string_view line, std::string_view upper_word) {
  return Contains(UpperAscii(line), upper_word);
}

// `line` less its first `count` characters (empty when it is no longer).
std::string Tail(std::string_view line, size_t count) {
  return line.size() > count ? std::string(line.substr(count)) : std::string();
}

// Every occurrence goes, wherever it stands in the line; the text around them is joined.
std::string RemoveAll(std::string_view line, std::string_view tag) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = line.find(tag, pos)) != std::string_view::npos; pos = hit + tag.size()) {
    out.append(line.substr(pos, hit - pos));
  }
  out.append(line.substr(pos));
  return out;
}

// a - b and a * b as the 32-bit arithmetic of the record format wraps them, without the
// undefined behaviour of signed overflow (absurd offsets in a damaged record).
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t WholeNumberOrThrow(std::string_view text, const char* what, std::string_view line) {
  int32_t value = 0;
  if (!TryStrToInt(text, &value)) {
    // Appended piece by piece: "'" + std::string(...) makes GCC 12 warn (-Wrestrict) falsely.
    std::string message = "'";
    message.append(text).append("' is not a valid integer value (").append(what);
    message.append(" in the line '").append(line).append("')");
    throw ConversionError(message);
  }
  return value;
}

std::string TrackNumber(size_t number) {
  std::string text = std::to_string(number);
  return number < 10 ? "0" + text : text;
}

// One line of the track block: adds a track, continues the last one, or is dropped.
void AddTrackLine(std::string_view line, std::vector<std::string>* tracks) {
  // The two characters after "TTITLE" hold the index: "TTITLE12=" gives "12", while "TTITLE7="
  // gives "7=", cut to "7" below.
  std::string_view index_text = line.size() > 6 ? line.substr(6, 2) : std::string_view();
  if (index_text.size() == 2 && index_text[1] == '=') index_text = index_text.substr(0, 1);
  index_text = TrimBlanks(index_text);
  const int32_t index = WholeNumberOrThrow(index_text, "track index", line);

  const size_t equals = line.find('=');
  const std::string_view title = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);

  // A negative index names no track: there is nothing it could continue.
  if (index < 0) return;
  // The index decides between adding and continuing, but a new track is numbered by its place.
  // With two tracks held, index 2 adds "03. ", index 1 is the last track and continues its title,
  // and index 0 is dropped.
  const size_t count = tracks->size();
  const size_t wanted = static_cast<size_t>(index) + 1;
  if (count < wanted) {
    tracks->push_back(TrackNumber(count + 1) + ". " + std::string(title));
  } else if (count == wanted) {
    tracks->back().append(title);
  }
}

}  // namespace

void ParseDiscRecord(const std::vector<std::string>& lines, TFreeDBrecord* record) {
  record->Tracks.clear();
  const size_t n = lines.size();

  size_t i = 0;
  while (i < n) {
    if (Contains(lines[i], kTitleTag)) {
      record->Title = RemoveAll(lines[i], kTitleTag);
      // Leaves i on the last title line of the run, so the scan goes on from there.
      while (i + 1 < n && Contains(lines[i + 1], kTitleTag)) {
        ++i;
        record->Title += RemoveAll(lines[i], kTitleTag);
      }
    }
    const std::string& line = lines[i];
    if (Contains(line, kTrackBlockStart)) {
      size_t j = i;
      // Tracks are filled in place so that a conversion error leaves those read so far.
      while (j < n && Contains(lines[j], kTrackTag)) {
        AddTrackLine(lines[j], &record->Tracks);
        ++j;
      }
      i = j + 1;  // the line that ended the block is not examined
      continue;
    }
    // Tested before the year, so a line holding both sets the length only.
    if (ContainsAnyCase(line, kLengthWord)) {
      record->Length = FirstNumberOf(line);
    } else if (Contains(line, kYearTag)) {
      record->Year = Tail(line, 6);
    }
    ++i;
  }

  const size_t track_count = record->Tracks.size();
  // Offsets already in the record stay where no offset line replaces them; added places start at
  // 0.
  record->FrameOffsets.resize(track_count, 0);
  for (size_t f = 0; f < n; ++f) {
    if (!ContainsAnyCase(lines[f], kOffsetsHeader)) continue;
    // One line is read for each track found, or fewer when the text ends first.
    for (size_t j = 1; j <= track_count && f + j < n; ++j) {
      const std::string& offset_line = lines[f + j];
      // Drops the "#" that opens an XMCD comment line, so "# 150" leaves "150" once trimmed.
      const std::string rest = Tail(offset_line, 1);
      record->FrameOffsets[j - 1] = WholeNumberOrThrow(TrimBlanks(rest), "frame offset", offset_line);
    }
    break;
  }

  std::vector<std::string> times;
  times.reserve(track_count);
  // A track lasts until the next one starts, and the last until the disc's end: offsets 150 and
  // 15150 with a length of 400 seconds give 15000 frames and 30000 - 15150 = 14850 frames, or
  // 03:20:00 and 03:18:00.
  for (size_t j = 0; j + 1 < track_count; ++j) {
    times.push_back(FramesToMSF(WrapSub(record->FrameOffsets[j + 1], record->FrameOffsets[j])));
  }
  if (track_count > 0) {
    times.push_back(
        FramesToMSF(WrapSub(WrapMul(record->Length, kFramesPerSecond), record->FrameOffsets[track_count - 1])));
  }
  // Replaced last, so an error thrown above leaves the earlier times in place.
  record->TrackTimes = std::move(times);
}

bool GetDiscInfo(RecordSource& source, const std::string& category, const std::string& disc_id,
                 std::vector<std::string>* lines, bool show_error_box, TFreeDBrecord* record) {
  lines->clear();
  if (!source.ReadRecord(category, disc_id, show_error_box, lines)) {
    // The source may have added lines before it failed.
    lines->clear();
    return false;
  }
  // A page without a "DISCID=" line (an HTML page, a redirect's body) is no record.
  if (std::none_of(lines->begin(), lines->end(), [](const std::string& line) { return Contains(line, kDiscIdTag); })) {
    lines->clear();
    return false;
  }
  ParseDiscRecord(*lines, record);
  return true;
}

bool GetDiscLength(RecordSource& source, const std::string& category, const std::string& disc_id,
                   TFreeDBrecord* record) {
  std::vector<std::string> lines;
  if (!source.ReadRecord(category, disc_id, false, &lines)) return false;
  for (const std::string& line : lines) {
    // The year is tested before the length here, the reverse of ParseDiscRecord, and ends the
    // read, so a length line after it is not seen.
    if (Contains(line, kYearTag)) {
      record->Year = Tail(line, 6);
      return true;
    }
    if (ContainsAnyCase(line, kLengthWord)) record->Length = FirstNumberOf(line);
  }
  return false;
}

int32_t FirstNumberOf(std::string_view line) {
  // In "# Disc length: 2663 seconds" the words before 2663 are not numbers, so 2663 is the result.
  for (const std::string& word : SplitWords(line)) {
    int32_t value = 0;
    if (TryStrToInt(word, &value)) return value;
  }
  return 0;
}

namespace {

std::string TwoDigitsAtLeast(int32_t value) {
  std::string text = std::to_string(value);
  // Goes by the characters, not the value: 5 becomes "05", but -5 has two already and stays.
  return text.size() == 1 ? "0" + text : text;
}

}  // namespace

std::string FramesToMSF(int32_t frames) {
  const int32_t seconds = frames / kFramesPerSecond;
  return TwoDigitsAtLeast(seconds / 60) + ":" + TwoDigitsAtLeast(seconds % 60) + ":" +
         TwoDigitsAtLeast(frames % kFramesPerSecond);
}

std::string SecondsToMinSec(int32_t seconds, bool pad_minutes) {
  // Minutes run past 59, with no hours: 3725 gives "62:05".
  const int32_t minutes = seconds / 60;
  const std::string minutes_text = pad_minutes ? TwoDigitsAtLeast(minutes) : std::to_string(minutes);
  return minutes_text + ":" + TwoDigitsAtLeast(seconds % 60);
}

bool IsValidDiscID(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

TArrayFreeDBrecord FindDiscByID(RecordSource& source, const std::vector<std::string>& categories,
                                const std::string& disc_id, const std::function<bool(size_t)>& before_category) {
  TFreeDBrecord scratch;
  std::vector<std::string> lines;
  TArrayFreeDBrecord found;
  for (size_t place = 0; place < categories.size(); ++place) {
    // An empty function object counts as permission to go on.
    if (before_category && !before_category(place)) break;
    const std::string& category = categories[place];
    if (!GetDiscInfo(source, category, disc_id, &lines, false, &scratch)) continue;
    TFreeDBrecord entry;
    entry.Category = category;
    entry.DiscID = disc_id;
    // Copied, not moved: a later record without a title line still needs scratch.Title.
    entry.Title = scratch.Title;
    found.push_back(std::move(entry));
  }
  return found;
}

}  // namespace melvaro
