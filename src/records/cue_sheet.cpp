/*
 * Builds the text lines of a CUE sheet from a parsed disc record, and tells from a record's raw
 * lines when its track times cannot be used. MakeCueSheet cuts the title with ArtistOfTitle and
 * AlbumOfTitle and lets FramesToMSF format the times. It does not look for the mark that
 * CueRefusal seeks, so a caller that has the raw lines must ask CueRefusal itself before making a
 * sheet.
 */
#include "records/cue_sheet.h"

#include <cstdint>

#include "core/program_info.h"
#include "core/text.h"
#include "records/disc_info.h"

namespace melvaro {

namespace {

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";  // not "\"" + std::string(...), which GCC 12 warns about falsely
  quoted.append(text).push_back('"');
  return quoted;
}

}  // namespace

std::string ArtistOfTitle(std::string_view title) {
  const size_t slash = title.find('/');
  return std::string(TrimBlanks(title.substr(0, slash)));
}

std::string AlbumOfTitle(std::string_view title) {
  const size_t slash = title.find('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view rest = title.substr(slash + 1);
  // A second slash ends the album: "A / B / C" gives "B".
  return std::string(TrimBlanks(rest.substr(0, rest.find('/'))));
}

std::vector<std::string> MakeCueSheet(const TFreeDBrecord& record) {
  std::vector<std::string> sheet;
  // Four header lines, four for the first track and three for each later one, so this is enough.
  sheet.reserve(4 + 4 * record.Tracks.size());
  sheet.push_back("PERFORMER " + Quoted(ArtistOfTitle(record.Title)));
  sheet.push_back("TITLE " + Quoted(AlbumOfTitle(record.Title)));
  sheet.push_back("REM ID: " + record.DiscID);
  sheet.push_back(std::string("REM Generated with ") + kProgramNameAndVersion);

  auto offset_of = [&record](size_t track) -> int32_t {
    return track < record.FrameOffsets.size() ? record.FrameOffsets[track] : 0;
  };
  const int32_t first_offset = offset_of(0);
  for (size_t t = 0; t < record.Tracks.size(); ++t) {
    const std::string number = std::to_string(t + 1);
    sheet.push_back("  TRACK " + (t + 1 < 10 ? "0" + number : number) + " AUDIO");
    const std::string& entry = record.Tracks[t];
    // Entries read "NN. title": the first four characters are the number.
    sheet.push_back("    TITLE " + Quoted(entry.size() > 4 ? entry.substr(4) : std::string()));
    if (t == 0) {
      sheet.push_back("    PREGAP " + FramesToMSF(first_offset));
      sheet.push_back("    INDEX 01 00:00:00");
    } else {
      // Wrapping subtraction: a damaged record must not make this undefined.
      const int32_t relative =
          static_cast<int32_t>(static_cast<uint32_t>(offset_of(t)) - static_cast<uint32_t>(first_offset));
      // With offsets 150 and 15150 the second track starts 15000 frames, or 200 seconds, in:
      // 03:20:00.
      sheet.push_back("    INDEX 01 " + FramesToMSF(relative));
    }
  }
  return sheet;
}

std::string CueRefusal(const std::vector<std::string>& record_lines) {
  const std::string_view mark = kOffsetsUnknownMark;
  for (const std::string& line : record_lines) {
    // The mark counts only at the very start of a line; a shorter line compares unequal.
    if (line.compare(0, mark.size(), mark) != 0) continue;
    std::string why(line.substr(mark.size()));
    while (!why.empty() && why.front() == ' ') why.erase(0, 1);
    return "No CUE sheet can be made of this disc: its track times are not known (" + why + ").";
  }
  return "";
}

}  // namespace melvaro
