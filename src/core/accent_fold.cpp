#include "core/accent_fold.h"

#include <utf8proc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/text.h"

namespace melvaro {

namespace {

// The letters and punctuation marks that Unicode's decomposition does not take to ASCII but that
// readers type as ASCII, applied to the code points decomposition and case folding give (so Ø,
// which folds to ø, goes to "o" too). ß has a full case folding of its own ("ss"); it stands here
// all the same, as one of the letters. The no-break space and the full-width forms need no line:
// their compatibility decompositions are the ASCII ones.
struct Beyond {
  char32_t code;
  const char* folded;
};
constexpr Beyond kBeyondDecomposition[] = {
    {0x00DF, "ss"},  // ß
    {0x00E6, "ae"},  // æ
    {0x00F0, "d"},   // ð
    {0x00F8, "o"},   // ø
    {0x00FE, "th"},  // þ
    {0x0111, "d"},   // đ
    {0x0131, "i"},   // ı (dotless i)
    {0x0142, "l"},   // ł
    {0x0153, "oe"},  // œ
    {0x2010, "-"},   // ‐ hyphen (also what U+2011, the non-breaking hyphen, decomposes to)
    {0x2013, "-"},   // – en dash
    {0x2014, "-"},   // — em dash
    {0x2018, "'"},   // ‘
    {0x2019, "'"},   // ’
    {0x201C, "\""},  // “
    {0x201D, "\""},  // ”
    {0x2032, "'"},   // ′ prime
};

// The search form of one code point, worked out with utf8proc.
void FoldSlowly(char32_t c, std::string* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    AppendUtf8(c <= 0x10FFFF ? c : 0xFFFD, out);
    return;
  }
  utf8proc_int32_t parts[32];
  int boundclass = 0;
  const utf8proc_ssize_t count = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(c), parts, static_cast<utf8proc_ssize_t>(std::size(parts)),
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK),
      &boundclass);
  if (count < 0 || count > static_cast<utf8proc_ssize_t>(std::size(parts))) {
    AppendUtf8(c, out);  // no room (no code point decomposes this far) or not a code point
    return;
  }
  for (utf8proc_ssize_t i = 0; i < count; ++i) {
    const char32_t part = static_cast<char32_t>(parts[i]);
    const char* beyond = nullptr;
    for (const Beyond& b : kBeyondDecomposition) {
      if (b.code == part) beyond = b.folded;
    }
    if (beyond != nullptr) {
      out->append(beyond);
    } else {
      AppendUtf8(part, out);
    }
  }
}

// The class of an ASCII byte (AsciiClassMask): letters without regard to case, digits, the rest
// shared among 27 bits.
inline int ByteClass(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return 26 + (c - '0');
  return 36 + c % 27;
}

// The search forms of 256 code points in a row, made the first time one of them is folded.
struct Page {
  std::array<uint16_t, 257> at{};    // form i is bytes[at[i], at[i + 1])
  std::array<uint64_t, 256> mask{};  // FoldedClassMask of each
  std::string bytes;
};

constexpr char32_t kPages = 0x110000 / 256;
std::atomic<const Page*> g_pages[kPages];

const Page& PageOf(char32_t c) {
  std::atomic<const Page*>& slot = g_pages[c >> 8];
  const Page* page = slot.load(std::memory_order_acquire);
  if (page != nullptr) return *page;
  auto made = std::make_unique<Page>();
  const char32_t first = c & ~char32_t{0xFF};
  for (char32_t i = 0; i < 256; ++i) {
    const size_t at = made->bytes.size();
    made->at[i] = static_cast<uint16_t>(at);
    FoldSlowly(first + i, &made->bytes);
    made->mask[i] = made->bytes.size() == at ? kEmptyFoldBit : AsciiClassMask(std::string_view(made->bytes).substr(at));
  }
  made->at[256] = static_cast<uint16_t>(made->bytes.size());
  const Page* expected = nullptr;
  // Another thread may have made the same page meanwhile: its page is kept, ours dropped. Pages
  // live as long as the program.
  if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return *made.release();
  return *expected;
}

inline void AppendFolded(char32_t c, std::string* out) {
  if (c >= 0x110000) {
    FoldSlowly(c, out);
    return;
  }
  const Page& page = PageOf(c);
  const size_t i = c & 0xFF;
  out->append(page.bytes, page.at[i], page.at[i + 1] - page.at[i]);
}

}  // namespace

uint64_t AsciiClassMask(std::string_view form) {
  uint64_t mask = 0;
  for (char c : form) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) mask |= uint64_t{1} << ByteClass(b);
  }
  return mask;
}

std::string_view AccentFoldedForm(char32_t c) {
  const Page& page = PageOf(c);
  const size_t i = c & 0xFF;
  return std::string_view(page.bytes).substr(page.at[i], page.at[i + 1] - page.at[i]);
}

uint64_t FoldedClassMask(char32_t c) {
  if (c < 0x80) return uint64_t{1} << ByteClass(static_cast<unsigned char>(c));
  if (c >= 0x110000) {
    std::string form;
    FoldSlowly(c, &form);
    return form.empty() ? kEmptyFoldBit : AsciiClassMask(form);
  }
  return PageOf(c).mask[c & 0xFF];
}

void AppendAccentFolded(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    return;
  }
  AppendFolded(c, out);
}

void AppendFoldedAccents(std::string_view bytes, bool utf8, std::string* out) {
  size_t i = 0;
  const size_t size = bytes.size();
  while (i < size) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out->push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
      ++i;
      continue;
    }
    if (!utf8) {
      AppendFolded(c, out);
      ++i;
      continue;
    }
    AppendFolded(NextUtf8(bytes, &i), out);
  }
}

std::string FoldAccents(std::string_view bytes) {
  std::string out;
  AppendFoldedAccents(bytes, IsValidUtf8(bytes), &out);
  return out;
}

}  // namespace melvaro
