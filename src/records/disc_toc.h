// A CD's table of contents and the freedb disc ID computed from it.
//
// Offsets are in frames (75 a second) from the very start of the disc, so the first track of an
// ordinary audio CD starts at 150 (the two seconds of lead-in), as the track frame offsets of an
// XMCD record give them. The lead-out is where the last track ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/disc_record.h"

namespace melvaro {

struct DiscToc {
  int FirstTrack = 1;
  std::vector<int32_t> Offsets;  // one per track, in track order
  int32_t LeadOut = 0;

  int LastTrack() const { return FirstTrack + static_cast<int>(Offsets.size()) - 1; }
  // The disc's length in whole seconds, lead-in included: what the query and the records give.
  int32_t Seconds() const { return LeadOut / 75; }
};

// The freedb (CDDB) disc ID, eight lower-case hexadecimal digits: the sum of the digit sums of
// every track's start in whole seconds, modulo 255, in the top byte; the disc's playing time in
// seconds (lead-out less the first track's start, both in whole seconds) in the middle two bytes;
// the number of tracks in the low byte.
std::string FreedbDiscId(const DiscToc& toc);

// Checks a table of contents: 1 to 99 tracks numbered within 1..99, offsets rising and not
// negative, the lead-out after the last track. False with the reason in *error.
bool CheckDiscToc(const DiscToc& toc, std::string* error);

// The TOC string form "FIRST LAST LEADOUT OFF1 ... OFFn" (whole numbers separated by blanks),
// checked with CheckDiscToc. False with the reason in *error.
bool ParseTocString(std::string_view text, DiscToc* toc, std::string* error);

// A CUE sheet of one audio file (the INDEX 01 of each TRACK, mm:ss:ff from the start of the file)
// and the length of that audio (`total`, as "mm:ss", "mm:ss:ff" or whole seconds) as a table of
// contents: the 150 frames of lead-in and the first track's PREGAP (silence the file does not
// hold) are added to every offset and to the length. In the sheets this program writes (their
// "REM Generated with" line names it) the PREGAP is the first track's whole start instead.
bool TocFromCueSheet(const std::vector<std::string>& cue_lines, std::string_view total, DiscToc* toc,
                     std::string* error);

// The table of contents of a record read with GetDiscInfo: its frame offsets and its length
// (lead-out at Length × 75).
DiscToc TocFromRecord(const TFreeDBrecord& record);

// A length "mm:ss", "mm:ss:ff" or whole seconds in frames; false when it is none of them.
bool ParseDiscLength(std::string_view text, int32_t* frames);

}  // namespace melvaro
