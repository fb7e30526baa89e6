// The byte search against a plain reference: every occurrence, exact and ignoring ASCII letter
// case, with and without the vector instructions, at every length where the vector rounds hand
// over to the plain loop.
#include "local/byte_search.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace melvaro {
namespace {

// Every offset from `from` on where `needle` occurs; with `ignore_case` a needle byte A-Z also
// matches a-z.
std::vector<size_t> Reference(const std::string& text, const std::string& needle, bool ignore_case, size_t from) {
  std::vector<size_t> hits;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool match = true;
    for (size_t j = 0; j < needle.size() && match; ++j) {
      char c = text[i + j];
      if (ignore_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      match = c == needle[j];
    }
    if (match) hits.push_back(i);
  }
  return hits;
}

TEST(BytePatternTest, FindGivesEveryOccurrence) {
  std::mt19937 random(5);
  // A small alphabet, so needles occur often: both letter cases, a digit, "=", a line end and
  // bytes above 127 (one of them 0x20 away from a capital letter's code: no letter).
  const std::string alphabet = "lLeEnNaAmM=5\n\xc3\xa9\xcd";
  for (int round = 0; round < 400; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string needle(1 + random() % 6, ' ');
    for (char& c : needle) c = alphabet[random() % alphabet.size()];
    const bool ignore_case = round % 2 == 0;
    if (ignore_case) {
      for (char& c : needle) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    const size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const std::vector<size_t> want = Reference(text, needle, ignore_case, from);
    for (bool plain : {false, true}) {
      const BytePattern pattern(needle, ignore_case, plain);
      std::vector<size_t> all;
      for (size_t at = pattern.Find(text.data(), text.size(), from); at != kNotFound;
           at = pattern.Find(text.data(), text.size(), at + 1)) {
        all.push_back(at);
      }
      EXPECT_EQ(all, want) << "needle '" << needle << "' from " << from << (plain ? " (plain)" : "");
    }
  }
}

TEST(BytePatternTest, FindInKeepsToItsStretchAndReadsNoFurtherThanAllowed) {
  std::mt19937 random(7);
  const std::string alphabet = "lLeEnNaA=\r\n\xc3";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 70, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string needle(1 + random() % 4, ' ');
    for (char& c : needle) c = alphabet[random() % alphabet.size()];
    const bool ignore_case = round % 2 == 0;
    if (ignore_case) {
      for (char& c : needle) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    const size_t readable = random() % (text.size() + 1);
    const size_t end = random() % (readable + 1);
    const size_t begin = random() % (end + 1);
    // Exactly `readable` bytes on the heap: reading past them is caught by the address checker.
    std::unique_ptr<char[]> held(new char[readable > 0 ? readable : 1]);
    std::memcpy(held.get(), text.data(), readable);
    size_t want = kNotFound;
    for (size_t hit : Reference(text.substr(0, end), needle, ignore_case, begin)) {
      want = hit;
      break;
    }
    EXPECT_EQ(BytePattern(needle, ignore_case).FindIn(held.get(), begin, end, readable), want)
        << "needle '" << needle << "' in [" << begin << ", " << end << ") readable " << readable;
  }
}

}  // namespace
}  // namespace melvaro
