// The CUE sheet of a disc, built from its title, disc ID, track titles and track offsets:
//
//   PERFORMER "<artist>"
//   TITLE "<album>"
//   REM ID: <disc id>
//   REM Generated with Melvaro 1.2.0.0
//     TRACK 01 AUDIO                  per track, numbered from 01
//       TITLE "<track title>"         the Tracks entry less its "NN. " prefix
//       PREGAP <first offset>         track 1 only
//       INDEX 01 <offset - first offset, as mm:ss:ff>
//
// Every time is counted from the start of the first track, whose own offset (as a rule 150
// frames) stands as its pregap. Nothing in a title is escaped or replaced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/disc_record.h"

namespace melvaro {

// The sheet's lines (no line ends). With no tracks, the four header lines only. A missing offset
// counts as 0.
std::vector<std::string> MakeCueSheet(const TFreeDBrecord& record);

// The line an XMCD record holds when its frame offsets are not the disc's (a source that does not
// know every track's length); the rest of the line says why.
inline constexpr char kOffsetsUnknownMark[] = "# Track offsets unknown:";

// Why no CUE sheet can be made of the record `record_lines`: it holds kOffsetsUnknownMark. Empty
// when a sheet can be made.
std::string CueRefusal(const std::vector<std::string>& record_lines);

// The artist part of a disc title: the text before the first "/", without blanks and control
// characters at either end; the whole title so trimmed when it has no "/".
std::string ArtistOfTitle(std::string_view title);

// The album part: the text after the first "/" up to the next "/" or the end, so trimmed; empty
// when the title has no "/".
std::string AlbumOfTitle(std::string_view title);

}  // namespace melvaro
