// Reading a disc's XMCD record text into a TFreeDBrecord, and the small conversions of CD times
// and disc IDs used across the program.
//
// The parse looks for these texts anywhere in a line ("any case" compares after turning ASCII
// a-z into A-Z; every other line is ignored but kept in the lines list):
//   "DTITLE="       exact  the disc title; directly following DTITLE lines continue it
//   "DYEAR="        exact  the year: the line less its first six characters
//   "length"        any    the disc length in seconds: the first whole number of the line
//   "TTITLE0"       exact  starts the track block (the lines holding "TTITLE" from there on)
//   "Track Frame"   any    the next lines hold the track offsets in frames, one per track
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/conversion_error.h"
#include "records/disc_record.h"
#include "records/record_source.h"

namespace melvaro {

// CD time: 75 frames a second.
inline constexpr int32_t kFramesPerSecond = 75;

// Reads the record text of `disc_id` in `category` from `source` into *lines (replaced) and
// parses it into *record: Title, Year, Length, Tracks, TrackTimes and FrameOffsets. Fields whose
// line is missing keep their values; Tracks and TrackTimes are replaced whole.
// Returns false, with *lines empty and *record unchanged, when the text could not be read, is
// empty, or holds no line containing "DISCID=" (a page that is not a record). `show_error_box` is passed on to the
// source (the connection error box of a failed fetch). Throws ConversionError for a track index or frame offset that is
// not a whole number; *record is then partly filled and *lines holds the text.
bool GetDiscInfo(RecordSource& source, const std::string& category, const std::string& disc_id,
                 std::vector<std::string>* lines, bool show_error_box, TFreeDBrecord* record);

// The parse of GetDiscInfo over lines already read (Tracks replaced, then the scan, the offsets
// and the durations). Throws ConversionError as GetDiscInfo does.
void ParseDiscRecord(const std::vector<std::string>& lines, TFreeDBrecord* record);

// Reads only the year and the length of a disc, never showing an error box. Lines are examined in
// order: a "length" line sets Length, and the first DYEAR line sets Year and ends the read.
// Returns true exactly when a DYEAR line was found (Length may be set even when false). No other
// field changes.
bool GetDiscLength(RecordSource& source, const std::string& category, const std::string& disc_id,
                   TFreeDBrecord* record);

// The value of the first word of `line` (words as SplitWords cuts them) that is a whole 32-bit
// number (optional sign, decimal digits); 0 when no word is.
int32_t FirstNumberOf(std::string_view line);

// Frames as minutes, seconds and frames joined by ":" (truncating division; a one-character part
// gets a "0" in front; minutes are not capped): 0 -> "00:00:00", 450000 -> "100:00:00".
std::string FramesToMSF(int32_t frames);

// Seconds as minutes ":" seconds (truncating): 65 -> "1:05", or "01:05" with `pad_minutes`.
std::string SecondsToMinSec(int32_t seconds, bool pad_minutes);

// True when `text` is exactly eight hexadecimal digits, either letter case.
bool IsValidDiscID(std::string_view text);

inline constexpr char kDiscIdNotValidMessage[] = "Disc ID is not valid!";

// The categories of the standard database, in the order a scan of all of them takes.
inline constexpr const char* kStandardCategories[] = {"blues", "classical", "country", "data", "folk",      "jazz",
                                                      "misc",  "newage",    "reggae",  "rock", "soundtrack"};

// The search by disc ID: reads the record of `disc_id` in each of `categories` in turn (never
// showing an error box) and gives one entry per record read, in that order: Category, DiscID as
// given and the record's Title. One scratch record serves the whole search, so a record without
// a title line takes the title of the one read before it. A category whose record cannot be read
// is passed over. Throws ConversionError as GetDiscInfo does, ending the search. `before_category`,
// when given, is called with each category's place (from 0) before it is read; false ends the
// search there, with what was found so far.
TArrayFreeDBrecord FindDiscByID(RecordSource& source, const std::vector<std::string>& categories,
                                const std::string& disc_id,
                                const std::function<bool(size_t)>& before_category = nullptr);

}  // namespace melvaro
