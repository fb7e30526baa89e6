// Feeds arbitrary bytes, as a record text, through GetDiscInfo and GetDiscLength and builds the
// CUE sheet of whatever came out. The first byte chooses how the text is cut into lines: as a
// fetched page (CR LF, CR or LF; a NUL ends it) or at LF only, keeping every other byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "records/cue_sheet.h"
#include "records/disc_info.h"

namespace {

class BytesSource : public melvaro::RecordSource {
 public:
  explicit BytesSource(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool ReadRecord(const std::string&, const std::string&, bool, std::vector<std::string>* lines) override {
    *lines = lines_;
    return true;
  }

 private:
  std::vector<std::string> lines_;
};

std::vector<std::string> SplitAtLf(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  BytesSource source((data[0] & 1) ? SplitAtLf(text) : melvaro::SplitTextLines(text));

  melvaro::TFreeDBrecord record;
  std::vector<std::string> lines;
  // Twice into the same record: a second read starts from the first one's offsets.
  for (int pass = 0; pass < 2; ++pass) {
    try {
      if (!melvaro::GetDiscInfo(source, "misc", "00000000", &lines, false, &record)) return 0;
    } catch (const melvaro::ConversionError&) {
      return 0;
    }
    const size_t tracks = record.Tracks.size();
    Check(record.FrameOffsets.size() == tracks);
    Check(record.TrackTimes.size() == tracks);
    for (size_t t = 0; t < tracks; ++t) {
      const std::string number = std::to_string(t + 1);
      Check(record.Tracks[t].rfind((t < 9 ? "0" + number : number) + ". ", 0) == 0);
    }
    const std::vector<std::string> sheet = melvaro::MakeCueSheet(record);
    Check(sheet.size() == (tracks == 0 ? 4 : 5 + 3 * tracks));
  }

  melvaro::TFreeDBrecord scratch;
  melvaro::GetDiscLength(source, "misc", "00000000", &scratch);
  melvaro::FramesToMSF(scratch.Length);
  melvaro::SecondsToMinSec(scratch.Length, true);
  return 0;
}
