// The real FreeDB records and CUE sheets the tests read, copied with attribution to
// tests/data/records.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace melvaro::testing {

// The full path of the record file `name`.
inline std::string FixtureRecordPath(const std::string& name) {
  return std::string(MELVARO_TEST_DATA) + "/records/xmcd/" + name;
}

// The bytes of the record file `name`; throws when it is missing.
inline std::string ReadFixtureRecord(const std::string& name) {
  std::ifstream in(FixtureRecordPath(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of the CUE sheet `name` of tests/data/records/cue; throws when it is missing.
inline std::string ReadFixtureCueSheet(const std::string& name) {
  std::ifstream in(std::string(MELVARO_TEST_DATA) + "/records/cue/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace melvaro::testing
