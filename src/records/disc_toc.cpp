/*
 * Builds a DiscToc from a TOC string, a CUE sheet with its audio length, or a record, and packs a
 * table into its freedb ID. Both text readers fill a local table, run CheckDiscToc on it and only
 * then move it into *toc, so a refused input leaves the caller's table as it was. TocFromRecord
 * copies without that check. Everything is held in frames, and seconds come from whole-number
 * division by 75.
 */
#include "records/disc_toc.h"

#include <cstdio>

#include "core/program_info.h"
#include "core/text.h"

namespace melvaro {
namespace {

constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kLeadInFrames = 150;

int DigitSum(int32_t n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += static_cast<int>(n % 10);
  return sum;
}

// "mm:ss:ff" in frames; false unless it is three whole numbers with seconds below 60 and frames
// below 75.
bool ParseMsf(std::string_view text, int32_t* frames) {
  std::vector<int32_t> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    std::string_view part = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    int32_t value = 0;
    // The digit test comes before the conversion, so a sign or blank is refused whatever
    // TryStrToInt accepts; an empty part, as in "3:", fails too.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos || !TryStrToInt(part, &value)) {
      return false;
    }
    parts.push_back(value);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Two numbers are mm:ss with no frames: "3:20" becomes 3, 20, 0 and gives 200 × 75 = 15000.
  if (parts.size() == 2) parts.push_back(0);
  // With minutes held to 999 the largest result is 4499999 frames, well inside int32_t.
  if (parts.size() != 3 || parts[1] >= 60 || parts[2] >= kFramesPerSecond || parts[0] > 999) return false;
  *frames = (parts[0] * 60 + parts[1]) * kFramesPerSecond + parts[2];
  return true;
}

}  // namespace

std::string FreedbDiscId(const DiscToc& toc) {
  uint32_t n = 0;
  for (int32_t offset : toc.Offsets) n += static_cast<uint32_t>(DigitSum(offset / kFramesPerSecond));
  const int32_t first = toc.Offsets.empty() ? 0 : toc.Offsets.front() / kFramesPerSecond;
  // Both times are cut to whole seconds before the subtraction, which can differ from cutting the
  // difference: lead-out 30000 and first offset 182 give 400 - 2 = 398, while 29818 / 75 would
  // give 397.
  const uint32_t t = static_cast<uint32_t>(toc.LeadOut / kFramesPerSecond - first);
  // Offsets 150 and 15000 with lead-out 30000 start at seconds 2 and 200, so n is 2 + 2 = 4, t is
  // 398 (0x18e) and the ID is 04018e02.
  const uint32_t id = ((n % 0xff) << 24) | ((t & 0xffff) << 8) | (static_cast<uint32_t>(toc.Offsets.size()) & 0xff);
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", id);
  return text;
}

bool CheckDiscToc(const DiscToc& toc, std::string* error) {
  if (toc.Offsets.empty()) {
    *error = "the table of contents has no tracks";
  } else if (toc.FirstTrack < 1 || toc.LastTrack() > 99) {
    *error = "track numbers must lie within 1 to 99";
  } else if (toc.Offsets.front() < 0) {
    *error = "a track offset is negative";
  } else {
    // Equal offsets are refused as well. Since the first offset is not negative and each later one
    // is larger, none is negative and the last is the largest, so the lead-out need only be
    // compared with that one.
    for (size_t i = 1; i < toc.Offsets.size(); ++i) {
      if (toc.Offsets[i] <= toc.Offsets[i - 1]) {
        *error = "the track offsets do not rise (track " + std::to_string(toc.FirstTrack + i) + ")";
        return false;
      }
    }
    if (toc.LeadOut <= toc.Offsets.back()) {
      *error = "the lead-out does not come after the last track";
      return false;
    }
    return true;
  }
  return false;
}

bool ParseTocString(std::string_view text, DiscToc* toc, std::string* error) {
  std::vector<int32_t> numbers;
  for (const std::string& word : SplitWords(text)) {
    int32_t value = 0;
    if (word.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(word, &value)) {
      *error = "'" + word + "' is not a whole number";
      return false;
    }
    numbers.push_back(value);
  }
  if (numbers.size() < 4) {
    *error = "expected FIRST LAST LEADOUT OFFSET1 ... OFFSETn";
    return false;
  }
  const int32_t first = numbers[0];
  const int32_t last = numbers[1];
  // The order test comes first so that a negative difference is never turned into a huge size_t.
  // "1 2 30000 150 15000" has five numbers, less three leading ones makes two offsets, matching 2
  // - 1 + 1.
  if (last < first || static_cast<size_t>(last - first + 1) != numbers.size() - 3) {
    *error = "tracks " + std::to_string(first) + " to " + std::to_string(last) + " need " +
             std::to_string(last >= first ? last - first + 1 : 0) + " offsets, got " +
             std::to_string(numbers.size() - 3);
    return false;
  }
  DiscToc parsed;
  parsed.FirstTrack = first;
  parsed.LeadOut = numbers[2];
  parsed.Offsets.assign(numbers.begin() + 3, numbers.end());
  if (!CheckDiscToc(parsed, error)) return false;
  *toc = std::move(parsed);
  return true;
}

bool ParseDiscLength(std::string_view text, int32_t* frames) {
  text = TrimBlanks(text);
  if (text.find(':') != std::string_view::npos) return ParseMsf(text, frames);
  int32_t seconds = 0;
  // The cap of 356400 seconds keeps the product with 75 at 26730000 or less, so it cannot
  // overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || !TryStrToInt(text, &seconds) ||
      seconds > 99 * 60 * 60) {
    return false;
  }
  *frames = seconds * kFramesPerSecond;
  return true;
}

bool TocFromCueSheet(const std::vector<std::string>& cue_lines, std::string_view total, DiscToc* toc,
                     std::string* error) {
  DiscToc parsed;
  int32_t pregap = 0;
  bool own_sheet = false;  // written by this program: its PREGAP is the first track's whole start
  int files = 0;
  int track = 0;
  bool first_track_seen = false;
  for (const std::string& raw : cue_lines) {
    std::vector<std::string> words = SplitWords(raw);
    if (words.empty()) continue;
    const std::string keyword = UpperAscii(words[0]);
    if (keyword == "REM" && TrimBlanks(raw) == std::string("REM Generated with ") + kProgramNameAndVersion) {
      own_sheet = true;
    } else if (keyword == "FILE" && ++files > 1) {
      *error = "the CUE sheet has one file per track, whose times do not give the disc's layout";
      return false;
    } else if (keyword == "TRACK" && words.size() >= 2) {
      int32_t number = 0;
      if (!TryStrToInt(words[1], &number)) {
        *error = "bad TRACK line: " + std::string(TrimBlanks(raw));
        return false;
      }
      if (!first_track_seen) parsed.FirstTrack = number;
      first_track_seen = true;
      track = number;
    } else if (keyword == "PREGAP" && words.size() >= 2 && track == parsed.FirstTrack && parsed.Offsets.empty()) {
      // Only a PREGAP of the first track that stands before its INDEX 01 gets here.
      if (!ParseMsf(words[1], &pregap)) {
        *error = "bad PREGAP line: " + std::string(TrimBlanks(raw));
        return false;
      }
    } else if (keyword == "INDEX" && words.size() >= 3 && words[1] == "01" && track > 0) {
      int32_t frames = 0;
      if (!ParseMsf(words[2], &frames)) {
        *error = "bad INDEX line: " + std::string(TrimBlanks(raw));
        return false;
      }
      // The offsets gathered so far must equal the track's distance from the first one: on a sheet
      // starting at track 3, track 4 needs exactly one before it. A repeated INDEX 01 finds one
      // too many, a skipped track one too few.
      if (static_cast<int>(parsed.Offsets.size()) != track - parsed.FirstTrack) {
        *error = "track " + std::to_string(track) + " is out of order or has two INDEX 01 lines";
        return false;
      }
      parsed.Offsets.push_back(frames);
    }
  }
  if (parsed.Offsets.empty()) {
    *error = "the CUE sheet has no track with an INDEX 01 line";
    return false;
  }
  int32_t length = 0;
  if (!ParseDiscLength(total, &length)) {
    *error = "the total length '" + std::string(total) + "' is not mm:ss, mm:ss:ff or seconds";
    return false;
  }
  // A first track's PREGAP is silence before it that the audio does not hold, after the lead-in.
  const int32_t start = own_sheet ? pregap : kLeadInFrames + pregap;
  // Offsets and length move by the same amount, so track durations stay as they were. Times
  // 00:00:00 and 03:20:00 with total 6:40 and no PREGAP become 150 and 15150, lead-out 30150.
  for (int32_t& offset : parsed.Offsets) offset += start;
  parsed.LeadOut = length + start;
  if (!CheckDiscToc(parsed, error)) return false;
  *toc = std::move(parsed);
  return true;
}

// FirstTrack stays 1, and a record not yet read gives no offsets and lead-out 0, which
// CheckDiscToc would refuse.
DiscToc TocFromRecord(const TFreeDBrecord& record) {
  DiscToc toc;
  toc.Offsets = record.FrameOffsets;
  toc.LeadOut = record.Length * kFramesPerSecond;
  return toc;
}

}  // namespace melvaro
