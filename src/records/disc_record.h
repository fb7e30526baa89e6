// One disc as it travels through the program: a search result, the shown disc, a saved file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace melvaro {

// A new record has empty texts, Length 0 and no list entries. The lists are values: a copy of a
// record owns copies of them, and replacing a copy's list never touches the original. A list
// that was never filled reads as empty.
struct TFreeDBrecord {
  std::string Link;                      // address of the disc's link on the FreeDB results page (online only)
  std::string Title;                     // as a rule "artist / album"
  std::string Category;                  // FreeDB category
  std::string DiscID;                    // eight hex digits, letter case as found
  std::string Year;                      // DYEAR value, possibly empty
  int32_t Length = 0;                    // disc length in seconds; 0 until read
  std::vector<std::string> Tracks;       // "NN. title", one per track
  std::vector<std::string> TrackTimes;   // each track's duration as mm:ss:ff
  std::vector<int32_t> FrameOffsets;     // each track's start in CD frames (75 a second)
  std::vector<std::string> RecordLines;  // the record text, when a batch save read it
};

// A growable array of records, indexed from 0 (the results of a search).
using TArrayFreeDBrecord = std::vector<TFreeDBrecord>;

}  // namespace melvaro
