// A stand-in for libFuzzer where there is none (the test build): feeds a fuzz target every file of
// the folders and files named on the command line, then a fixed series of generated inputs
// (random bytes, and text made of the bytes record and page parsers care about). A target aborts
// on a finding, which fails the run; so the targets keep building and their checks keep running.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void FeedFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Feed(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace

int main(int argc, char** argv) {
  size_t files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) {
          FeedFile(entry.path());
          ++files;
        }
      }
    } else {
      FeedFile(path);
      ++files;
    }
  }
  // The same series on every run: xorshift from a fixed seed.
  uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const char* const kPieces[] = {
      "#FILENAME=", "0a0b0c0d", "DISCID=", "DTITLE=", " / ", "TTITLE0=", "DYEAR=1987", "\r\n", "\n", "\r",
      "#", "# Track frame offsets:\n#\t150\n", "# Disc length: 2000 seconds\n", "[Online]\n", "Source=",
      "<a href=\"/cd/rock/0a0b0c0d\">", "<tr><td>", "</td></tr>", "&amp;", "\xc3\xa9", "\xe9", "\0", "love",
      "LOVE", "=", "\t"};
  constexpr size_t kInputs = 400;
  for (size_t n = 0; n < kInputs; ++n) {
    std::string input;
    const size_t length = next() % (n < kInputs / 2 ? 64 : 4096);
    if (n % 2 == 0) {
      while (input.size() < length) input += static_cast<char>(next() & 0xff);
    } else {
      while (input.size() < length) input += kPieces[next() % std::size(kPieces)];
    }
    Feed(input);
  }
  std::printf("%zu files and %zu generated inputs replayed\n", files, kInputs);
  return 0;
}
