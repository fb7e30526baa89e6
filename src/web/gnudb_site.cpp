/*
 * Searches the gnudb web site and reads disc records from it by taking its HTML pages apart.
 * SearchGnudb fetches result pages one after another, has each turned into discs by
 * ParseGnudbResultsPage, drops repeats and rows that miss the wanted fields, and decides from
 * links and totals whether to go on. GnudbRecordSource fetches a single record page and keeps the
 * reason of its last failure for the caller. IdentifyByRecords finds a CD in hand by reading its
 * computed disc ID in each standard category and comparing track offsets. Parsing works on raw
 * bytes with ASCII-only case rules; titles become UTF-8 before their entities are decoded.
 */
#include "web/gnudb_site.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/accent_fold.h"
#include "core/case_fold.h"
#include "core/message_boxes.h"
#include "core/text.h"
#include "records/conversion_error.h"
#include "records/disc_info.h"
#include "web/curl_library.h"
#include "web/http_client.h"

namespace melvaro {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes above 0x7F pass unchanged, so page text can be compared before its charset is known.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first `needle` (ASCII, lower case) at or after `from` in `text`, letter case ignored.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  // Only the text is lowered, so a needle with a capital letter would never match. An empty needle
  // counts as not found, and so does a start beyond the end, since the loop then does not run.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerAscii(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Every Latin-1 byte is the code point of the same value: 0xE9 becomes the two bytes C3 A9.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) AppendUtf8(c, &out);
  return out;
}

// Names are compared with letter case, as "Eacute" and "eacute" are different letters.
struct NamedEntity {
  const char* name;
  char32_t code;
};
// The entities of markup and of the Latin letters titles use most.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},    {"nbsp", ' '},
    {"copy", 0xA9},    {"reg", 0xAE},      {"deg", 0xB0},     {"Agrave", 0xC0},  {"Aacute", 0xC1},  {"Acirc", 0xC2},
    {"Atilde", 0xC3},  {"Auml", 0xC4},     {"Aring", 0xC5},   {"AElig", 0xC6},   {"Ccedil", 0xC7},  {"Egrave", 0xC8},
    {"Eacute", 0xC9},  {"Ecirc", 0xCA},    {"Euml", 0xCB},    {"Igrave", 0xCC},  {"Iacute", 0xCD},  {"Icirc", 0xCE},
    {"Iuml", 0xCF},    {"Ntilde", 0xD1},   {"Ograve", 0xD2},  {"Oacute", 0xD3},  {"Ocirc", 0xD4},   {"Otilde", 0xD5},
    {"Ouml", 0xD6},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},  {"Uacute", 0xDA},  {"Ucirc", 0xDB},   {"Uuml", 0xDC},
    {"Yacute", 0xDD},  {"szlig", 0xDF},    {"agrave", 0xE0},  {"aacute", 0xE1},  {"acirc", 0xE2},   {"atilde", 0xE3},
    {"auml", 0xE4},    {"aring", 0xE5},    {"aelig", 0xE6},   {"ccedil", 0xE7},  {"egrave", 0xE8},  {"eacute", 0xE9},
    {"ecirc", 0xEA},   {"euml", 0xEB},     {"igrave", 0xEC},  {"iacute", 0xED},  {"icirc", 0xEE},   {"iuml", 0xEF},
    {"ntilde", 0xF1},  {"ograve", 0xF2},   {"oacute", 0xF3},  {"ocirc", 0xF4},   {"otilde", 0xF5},  {"ouml", 0xF6},
    {"oslash", 0xF8},  {"ugrave", 0xF9},   {"uacute", 0xFA},  {"ucirc", 0xFB},   {"uuml", 0xFC},    {"yacute", 0xFD},
    {"yuml", 0xFF},    {"ndash", 0x2013},  {"mdash", 0x2014}, {"rsquo", 0x2019}, {"lsquo", 0x2018}, {"rdquo", 0x201D},
    {"ldquo", 0x201C}, {"hellip", 0x2026},
};

// Decodes the entity starting at text[i] ('&'); true with its code point and length.
bool DecodeEntity(std::string_view text, size_t i, char32_t* code, size_t* length) {
  const size_t semicolon = text.find(';', i);
  // The name may have at most 11 characters, so a bare "&" in a title does not pair with a
  // semicolon far behind it. Refusing "&;" also guarantees that name[0] exists.
  if (semicolon == std::string_view::npos || semicolon - i > 12 || semicolon == i + 1) return false;
  std::string_view name = text.substr(i + 1, semicolon - i - 1);
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    uint32_t value = 0;
    // Both bases share this loop: "&#233;" and "&#xE9;" (14 * 16 + 9) give 233. A digit that does
    // not belong to the base makes the whole entity invalid, and its text is then kept as written.
    for (char c : digits) {
      int digit = IsDigit(c) ? c - '0' : -1;
      if (hex && digit < 0 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) digit = LowerAscii(c) - 'a' + 10;
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      // Checked after each digit, so the next multiplication cannot overflow 32 bits however many
      // digits follow.
      if (value > 0x10FFFF) return false;
    }
    // No NUL, no surrogate: they would not make valid text.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *code = value;
  } else {
    const auto* found = std::find_if(std::begin(kNamedEntities), std::end(kNamedEntities),
                                     [name](const NamedEntity& entity) { return name == entity.name; });
    if (found == std::end(kNamedEntities)) return false;
    *code = found->code;
  }
  *length = semicolon - i + 1;
  return true;
}

// Entities decoded in UTF-8 text; anything that is no entity stays as it is.
std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = 0;
    size_t length = 0;
    if (text[i] == '&' && DecodeEntity(text, i, &code, &length)) {
      AppendUtf8(code, &out);
      // The loop's own step passes the last character. Decoded text is not scanned again:
      // "&amp;lt;" becomes "&lt;" and not "<".
      i += length - 1;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string DropTags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const size_t end = html.find('>', i);
      // A tag that never closes takes the rest of the text with it. Nothing is put in a tag's
      // place, so "a<b>c" gives "ac".
      if (end == std::string_view::npos) break;
      i = end;
    } else {
      out.push_back(html[i]);
    }
  }
  return out;
}

// The charset a Content-Type value or a page names: 'u' UTF-8, 'l' Latin-1, 0 none or another.
char CharsetIn(std::string_view text, size_t limit) {
  // The limit bounds only where "charset=" may be found; the name after it may run past the limit.
  const size_t at = FindNoCase(text.substr(0, std::min(limit, text.size())), "charset=");
  if (at == std::string_view::npos) return 0;
  size_t start = at + 8;
  while (start < text.size() && (text[start] == '"' || text[start] == '\'' || text[start] == ' ')) ++start;
  size_t end = start;
  while (end < text.size() && (IsAsciiLetter(text[end]) || IsDigit(text[end]) || text[end] == '-' || text[end] == '_'))
    ++end;
  const std::string name = UpperAscii(text.substr(start, end - start));
  if (name == "UTF-8" || name == "UTF8") return 'u';
  if (name == "ISO-8859-1" || name == "LATIN1" || name == "ISO-8859-15" || name == "WINDOWS-1252" || name == "CP1252" ||
      name == "US-ASCII")
    return 'l';
  return 0;
}

// The value of the href attribute of the tag text[tag..end), quoted either way or not at all.
std::string_view HrefOf(std::string_view tag) {
  size_t at = 0;
  while ((at = FindNoCase(tag, "href", at)) != std::string_view::npos) {
    // A blank must stand before the name, so the "href" inside "data-href" is passed over and the
    // search goes on behind it.
    const bool starts_word =
        at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r');
    size_t i = at + 4;
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (!starts_word || i >= tag.size() || tag[i] != '=') {
      at += 4;
      continue;
    }
    ++i;
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i >= tag.size()) return {};
    if (tag[i] == '"' || tag[i] == '\'') {
      const size_t close = tag.find(tag[i], i + 1);
      // A value whose quote is never closed runs to the end of the tag.
      return close == std::string_view::npos ? tag.substr(i + 1) : tag.substr(i + 1, close - i - 1);
    }
    size_t end = i;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '>' && tag[end] != '\t') ++end;
    return tag.substr(i, end - i);
  }
  return {};
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "/cd/<two letters><eight hex digits>" in an address: the category and the disc ID.
bool DiscOfPageLink(std::string_view href, std::string* category, std::string* disc_id) {
  const size_t at = FindNoCase(href, "/cd/");
  // The length needed is the 4 characters of "/cd/" plus 10 of code, which makes the substr below
  // exactly ten long.
  if (at == std::string_view::npos || href.size() < at + 4 + 10) return false;
  std::string_view code = href.substr(at + 4, 10);
  if (!IsAsciiLetter(code[0]) || !IsAsciiLetter(code[1])) return false;
  if (!std::all_of(code.begin() + 2, code.end(), IsHexDigit)) return false;
  // A ninth hex digit means a longer number than a disc ID, so the link is not taken for a disc.
  if (href.size() > at + 14 && IsHexDigit(href[at + 14])) return false;
  *category = GnudbCategoryOf(code.substr(0, 2));
  *disc_id = std::string(code.substr(2));
  // Letters of no standard category leave *category empty. Both outputs have been written by then,
  // so the caller must go by the result alone.
  return !category->empty();
}

// A whole number at text[i...], skipping blanks before it; -1 when none.
int64_t NumberAt(std::string_view text, size_t i, size_t* end = nullptr) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t value = -1;
  // A comma or point counts as a thousands separator only between digits: "1,234" and "1.234" both
  // give 1234, while in "12, 5" the number ends at 12.
  while (i < text.size() && (IsDigit(text[i]) || ((text[i] == ',' || text[i] == '.') && value >= 0 &&
                                                  i + 1 < text.size() && IsDigit(text[i + 1])))) {
    if (IsDigit(text[i])) value = (value < 0 ? 0 : value) * 10 + (text[i] - '0');
    // Stopping above 2^40 keeps the multiplication far from overflow. The value returned is then
    // just the leading part of the number.
    if (value > (int64_t{1} << 40)) break;
    ++i;
  }
  if (end != nullptr) *end = i;
  return value;
}

// "mm:ss" or "h:mm:ss" at text[i...] in seconds; 0 when none.
int32_t DurationAt(std::string_view text, size_t i) {
  int64_t total = 0;
  int parts = 0;
  while (parts < 3) {
    size_t end = i;
    while (i < text.size() && text[i] == ' ') ++i;
    end = i;
    int64_t value = 0;
    while (end < text.size() && IsDigit(text[end]) && end - i < 6) value = value * 10 + (text[end++] - '0');
    if (end == i) break;
    // Each further part moves the earlier ones up by 60: "74:05" gives 74 * 60 + 5 = 4445, and
    // "1:02:03" gives 3723.
    total = total * 60 + value;
    ++parts;
    if (end >= text.size() || text[end] != ':') break;
    i = end + 1;
  }
  // A number without a colon is no duration, and a total of 2^30 seconds or more is taken as none.
  return parts >= 2 && total < (int64_t{1} << 30) ? static_cast<int32_t>(total) : 0;
}

// The text of one disc's block after `label` (lower case), up to the end of its line or tag.
std::string_view LabelledText(std::string_view block, std::string_view label) {
  const size_t at = FindNoCase(block, label);
  if (at == std::string_view::npos) return {};
  const size_t start = at + label.size();
  // A comma ends the value too, so one line can hold several labelled values.
  size_t end = block.find_first_of("<\r\n,", start);
  if (end == std::string_view::npos) end = block.size();
  return block.substr(start, end - start);
}

// "rock / 920b810c" (tags already dropped).
bool DiscOfDiscidText(std::string_view text, std::string* category, std::string* disc_id) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view cat = TrimBlanks(text.substr(0, slash));
  std::string_view id = TrimBlanks(text.substr(slash + 1));
  // Whatever follows the first eight characters is ignored, so the ID may have more text behind
  // it.
  if (id.size() > 8) id = id.substr(0, 8);
  // The outputs are written only after this check, so on failure the caller keeps the category and
  // ID it had. The test for an empty category is needed because all_of is true for an empty range.
  if (cat.empty() || !std::all_of(cat.begin(), cat.end(), IsAsciiLetter) || !IsValidDiscID(id)) return false;
  std::string lower(cat);
  for (char& c : lower) c = LowerAscii(c);
  *category = lower;
  *disc_id = std::string(id);
  return true;
}

std::string TitleText(std::string_view html, char charset) {
  const std::string text = DropTags(html);
  // Text that is not valid UTF-8 is read as Latin-1 even if the page claims UTF-8. A page that
  // names Latin-1 is believed without looking at the bytes.
  const bool latin1 = charset == 'l' || (charset == 0 && !IsValidUtf8(text)) || (charset == 'u' && !IsValidUtf8(text));
  // The conversion comes first because decoded entities are already UTF-8; converting afterwards
  // would encode them twice.
  std::string plain = DecodeEntities(latin1 ? Latin1ToUtf8(text) : text);
  for (char& c : plain) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return std::string(TrimBlanks(plain));
}

}  // namespace

// The paths added to a base begin with "/", so trailing slashes go. Applying this twice changes
// nothing, which lets the address functions call it on any base.
std::string GnudbBase(std::string_view url) {
  std::string base(TrimBlanks(url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Words are encoded one by one before they are joined; encoding the joined text would put the
// separating "+" at risk.
std::string GnudbEscapeWords(std::string_view words) {
  std::string out;
  for (const std::string& word : SplitWords(words)) {
    if (!out.empty()) out.push_back('+');
    out += PercentEncode(word);
  }
  return out;
}

// Pages count from 0 in the address, as in the loop of SearchGnudb.
std::string GnudbSearchUrl(std::string_view base, std::string_view words, int page) {
  return GnudbBase(base) + "/search/" + GnudbEscapeWords(words) + "?page=" + std::to_string(page);
}

std::string GnudbRecordUrl(std::string_view base, std::string_view category, std::string_view disc_id) {
  return GnudbBase(base) + "/gnudb/" + std::string(category) + "/" + std::string(disc_id);
}

// Builds the form DiscOfPageLink reads: "rock" with "920b810c" ends in "/cd/ro920b810c".
std::string GnudbDiscPage(std::string_view base, std::string_view category, std::string_view disc_id) {
  std::string code(category.substr(0, 2));
  for (char& c : code) c = LowerAscii(c);
  return GnudbBase(base) + "/cd/" + code + std::string(disc_id);
}

// The first standard category beginning with both letters wins; an empty result means that none
// does.
std::string GnudbCategoryOf(std::string_view letters) {
  if (letters.size() != 2) return "";
  for (const char* category : kStandardCategories) {
    if (LowerAscii(letters[0]) == category[0] && LowerAscii(letters[1]) == category[1]) return category;
  }
  return "";
}

std::string GnudbPlainText(std::string_view html, bool latin1) {
  const std::string text = DropTags(html);
  return DecodeEntities(latin1 ? Latin1ToUtf8(text) : text);
}

// Works in two passes: the first collects the disc links and page numbers, the second reads each
// disc from the text between its link and the next. The first pass has to finish first, since a
// block's end is the start of the following disc link.
GnudbResultsPage ParseGnudbResultsPage(std::string_view page, std::string_view content_type, std::string_view base) {
  GnudbResultsPage result;
  // Nothing after a NUL byte is looked at; without one, find returns npos and the page stays
  // whole.
  page = page.substr(0, page.find('\0'));
  // The HTTP header's charset goes before the page's own, which is looked for only near the top,
  // where it is declared.
  char charset = CharsetIn(content_type, content_type.size());
  if (charset == 0) charset = CharsetIn(page, 8192);

  if (const size_t heading = FindNoCase(page, "search results"); heading != std::string_view::npos) {
    const size_t found = FindNoCase(page, "found", heading);
    // The total must stand between the two words, and these within 200 bytes of each other, so
    // that an unrelated "found" further down supplies no number. "Search Results, 1,234 albums
    // found" gives 1234.
    if (found != std::string_view::npos && found - heading < 200) {
      size_t i = heading + 14;
      while (i < found && !IsDigit(page[i])) ++i;
      if (i < found) result.Total = NumberAt(page, i);
    }
  }

  // Each disc's block runs from its link to its page ("/cd/...") to the next such link.
  struct Anchor {
    // Also the end of the previous disc's block.
    size_t tag_start;
    size_t tag_end;  // just after the tag's ">"
    std::string category;
    std::string disc_id;
  };
  std::vector<Anchor> anchors;
  size_t at = 0;
  while ((at = FindNoCase(page, "<a", at)) != std::string_view::npos) {
    const size_t close = page.find('>', at);
    if (close == std::string_view::npos) break;
    // Only a blank after "<a" makes it a link; "<abbr" is skipped.
    if (at + 2 < page.size() &&
        !(page[at + 2] == ' ' || page[at + 2] == '\t' || page[at + 2] == '\n' || page[at + 2] == '\r')) {
      at += 2;
      continue;
    }
    const std::string_view href = HrefOf(page.substr(at, close - at));
    Anchor anchor{at, close + 1, "", ""};
    if (DiscOfPageLink(href, &anchor.category, &anchor.disc_id)) anchors.push_back(std::move(anchor));
    // The character before "page=" must begin a parameter, which rules out "homepage=". The
    // semicolon is accepted because the address still has its entities, as in "&amp;page=2".
    if (const size_t number = FindNoCase(href, "page=");
        number != std::string_view::npos &&
        (number == 0 || href[number - 1] == '?' || href[number - 1] == '&' || href[number - 1] == ';')) {
      const int64_t value = NumberAt(href, number + 5);
      if (value >= 0 && value < 1000000) result.LinkedPages.push_back(static_cast<int>(value));
    }
    at = close + 1;
  }

  for (size_t k = 0; k < anchors.size(); ++k) {
    const Anchor& anchor = anchors[k];
    const size_t block_end = k + 1 < anchors.size() ? anchors[k + 1].tag_start : page.size();
    std::string_view block = page.substr(anchor.tag_end, block_end - anchor.tag_end);
    TFreeDBrecord disc;
    const size_t text_end = FindNoCase(block, "</a");
    // Without a closing "</a" the whole block is the title, and details below stays empty.
    disc.Title = TitleText(block.substr(0, text_end == std::string_view::npos ? block.size() : text_end), charset);
    std::string category = anchor.category;
    std::string disc_id = anchor.disc_id;
    // The details follow the title, which may hold any words.
    const std::string_view details = text_end == std::string_view::npos ? std::string_view() : block.substr(text_end);
    // The "Discid:" text names the category in full; the link only abbreviates it.
    if (const size_t label = FindNoCase(details, "discid:"); label != std::string_view::npos) {
      size_t end = FindNoCase(details, "<br", label);
      if (end == std::string_view::npos) end = details.find('\n', label);
      if (end == std::string_view::npos) end = details.size();
      // The result is not needed: if the text does not parse, category and disc_id keep the values
      // from the link.
      DiscOfDiscidText(DropTags(details.substr(label + 7, end - label - 7)), &category, &disc_id);
    }
    disc.Category = category;
    disc.DiscID = disc_id;
    disc.Link = GnudbDiscPage(base, category, disc_id);
    disc.Length = DurationAt(LabelledText(details, "total time:"), 0);
    const std::string_view year = TrimBlanks(LabelledText(details, "year:"));
    if (year.size() == 4 && std::all_of(year.begin(), year.end(), IsDigit) && year != "0000") disc.Year = year;
    // Two links to one disc give two entries here; SearchGnudb drops the second by its key.
    result.Discs.push_back(std::move(disc));
  }
  return result;
}

std::string GnudbRecordText(std::string_view page) {
  page = page.substr(0, page.find('\0'));
  std::string text;
  if (const size_t pre = FindNoCase(page, "<pre"); pre != std::string_view::npos) {
    const size_t start = page.find('>', pre);
    if (start == std::string_view::npos) return "";
    size_t end = FindNoCase(page, "</pre", start);
    // A page cut before "</pre" still gives the text it has.
    if (end == std::string_view::npos) end = page.size();
    text = GnudbPlainText(page.substr(start + 1, end - start - 1), false);
    // The line break right after "<pre>" belongs to the markup.
    if (!text.empty() && text[0] == '\r') text.erase(0, 1);
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  } else {
    // A page without a "<pre" is taken as the record itself, with its entities left undecoded.
    text = std::string(page);
  }
  // The mark of a record is its "DISCID=" line; an error page or any other text without it becomes
  // empty, which callers treat as no record.
  return text.find("DISCID=") == std::string::npos ? std::string() : text;
}

bool GnudbRowMatches(std::string_view title, std::string_view words, bool artist, bool album, bool tracks, bool rest,
                     bool exact_accents) {
  // A title cannot show whether a track or another field matched, so such searches keep every row,
  // as does one with neither artist nor album chosen.
  if (tracks || rest || (!artist && !album)) return true;
  std::string_view part = title;
  if (!(artist && album)) {
    const size_t slash = title.find(" / ");
    // The first " / " divides artist from album: "A / B / C" has the artist "A" and the album "B /
    // C". A title without it is searched whole for either.
    if (slash != std::string_view::npos) part = artist ? title.substr(0, slash) : title.substr(slash + 3);
  }
  if (!exact_accents) {
    const std::string form = FoldAccents(part);
    // Every word must occur, in any order and also inside a longer word: "art" is found in
    // "party". With no words, every row matches.
    for (const std::string& word : SplitWords(words)) {
      if (form.find(FoldAccents(word)) == std::string::npos) return false;
    }
    return true;
  }
  // The same test as above, with FoldText instead of FoldAccents on both sides.
  const std::u32string folded = FoldText(part);
  for (const std::string& word : SplitWords(words)) {
    if (folded.find(FoldText(word)) == std::u32string::npos) return false;
  }
  return true;
}

// A negative total is unknown and left out: "Page 2 ... 50 of 120 discs" or just "Page 2 ... 50
// discs".
std::string GnudbProgressText(const GnudbSearchProgress& progress) {
  std::string text = "Page " + std::to_string(progress.page) + " ... " + std::to_string(progress.listed);
  if (progress.total >= 0) text += " of " + std::to_string(progress.total);
  return text + " discs";
}

GnudbSearchOutcome SearchGnudb(HttpClient& client, const GnudbSearchRequest& request, const std::function<bool()>& stop,
                               const std::function<void(const GnudbSearchProgress&)>& progress) {
  GnudbSearchOutcome outcome;
  std::set<std::string> seen;  // "category/discid" of every disc listed, kept or not
  size_t first_page_size = 0;
  int64_t claimed = -1;
  // A limit of 0 is settled before any request is sent.
  if (request.limited && request.limit == 0) {
    outcome.cut = true;
    return outcome;
  }
  for (int page = 0; page < kGnudbMaxPages; ++page) {
    // The stop function is first asked before the second page, so one page is always tried.
    if (page > 0 && stop && stop()) {
      outcome.stopped = true;
      break;
    }
    FetchExtras extras;
    extras.user_agent = kGnudbUserAgent;
    std::string body;
    if (!HttpGetPage(GnudbSearchUrl(request.base, request.words, page), client, request.proxy, &body, &extras)) {
      // Failure on the first page fails the search. On a later page the discs found so far are
      // kept and a notice says that the list is incomplete, unless the client was aborted.
      if (page == 0) {
        outcome.failed = true;
        outcome.failure = client.LastFailure();
        return outcome;
      }
      if (!client.Aborted()) {
        outcome.notice = "Page " + std::to_string(page + 1) +
                         " of the results could not be read: the list holds the discs of the pages before it.";
      }
      break;
    }
    const GnudbResultsPage parsed = ParseGnudbResultsPage(body, extras.content_type, request.base);
    // Only the first page's size and total are used to judge the site's claim for the whole
    // search.
    if (page == 0) {
      first_page_size = parsed.Discs.size();
      claimed = parsed.Total;
    }
    size_t added = 0;
    for (const TFreeDBrecord& disc : parsed.Discs) {
      // The key is in upper case so that the same disc written in another letter case counts as a
      // repeat.
      std::string key = UpperAscii(disc.Category + "/" + disc.DiscID);
      if (!seen.insert(std::move(key)).second) continue;
      // Counted before the row filter: a page of new discs that all miss the filter must not end
      // the search, while a page that only repeats known discs must.
      ++added;
      if (!GnudbRowMatches(disc.Title, request.words, request.artist, request.album, request.tracks, request.rest,
                           request.exact_accents))
        continue;
      outcome.discs.push_back(disc);
      if (request.limited && outcome.discs.size() >= request.limit) {
        outcome.cut = true;
        break;
      }
    }
    ++outcome.pages;
    // A total beyond what the pages can hold, or below what they held, is not believed.
    const bool believed = claimed >= static_cast<int64_t>(seen.size()) &&
                          claimed <= static_cast<int64_t>(first_page_size) * kGnudbMaxPages;
    // The claim is judged anew on each page: a total of 60 is shown until more than 60 discs have
    // been seen, then -1 takes its place.
    if (progress) progress(GnudbSearchProgress{page + 1, outcome.discs.size(), believed ? claimed : -1});
    if (outcome.cut || added == 0) break;
    // Linked page numbers count from 0 like the loop, so page + 1 is the next page's number in the
    // address.
    const bool linked =
        std::find(parsed.LinkedPages.begin(), parsed.LinkedPages.end(), page + 1) != parsed.LinkedPages.end();
    if (linked) continue;
    // The first page has been seen without its link onward: ask for the second whenever the first
    // did not list every disc the site says it found.
    if (page == 0 && (claimed < 0 || claimed > static_cast<int64_t>(seen.size()))) continue;
    break;
  }
  return outcome;
}

std::string GnudbConnectionErrorMessage(std::string_view base) {
  // If libcurl did not load, no request went out, so advice about the connection or a proxy would
  // mislead.
  if (CurlLoadFailed()) return CurlLoadError();
  const std::string host = UrlServer(GnudbBase(base));
  return "Error Connecting to " + host + " ! Please check your Internet Connection ...\r" +
         "... or maybe you need a proxy to access Internet\r" + "... or maybe " + host +
         " is down at the moment, so please try later ";
}

std::string GnudbFetchErrorMessage(FetchFailure failure, std::string_view base) {
  std::string text = FetchFailureText(failure);
  // Failures without a text of their own get the general connection message.
  return text.empty() ? GnudbConnectionErrorMessage(base) : text;
}

// The proxy and base are functions called at every read, so a changed setting applies from the
// next record on. The client is held by reference and must outlive this object.
GnudbRecordSource::GnudbRecordSource(HttpClient& client, std::function<TProxyRecord()> proxy,
                                     std::function<std::string()> base)
    : client_(client), proxy_(std::move(proxy)), base_(std::move(base)) {}

bool GnudbRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                                   std::vector<std::string>* lines) {
  // The output and the last-failure fields are reset first, so nothing from an earlier read
  // remains after this one.
  lines->clear();
  last_base_ = GnudbBase(base_());
  last_unreachable_ = false;
  last_failure_ = FetchFailure::kNone;
  FetchExtras extras;
  extras.user_agent = kGnudbUserAgent;
  std::string page;
  if (!HttpGetPage(GnudbRecordUrl(last_base_, category, disc_id), client_, proxy_(), &page, &extras)) {
    last_failure_ = client_.LastFailure();
    // A 404 is the site's answer that it has no such record; every other failed fetch counts as
    // unreachable and may show a box.
    last_unreachable_ = client_.LastStatus() != 404;
    // An aborted client means the program is closing: no box then.
    if (show_error_box && last_unreachable_ && !client_.Aborted()) {
      ShowError(GnudbFetchErrorMessage(last_failure_, last_base_));
    }
    return false;
  }
  const std::string text = GnudbRecordText(page);
  // The page arrived but holds no record: the result is false with last_unreachable_ still false,
  // so this looks to the caller like a missing disc.
  if (text.empty()) return false;
  *lines = SplitTextLines(text);
  return true;
}

bool RecordMatchesToc(const TFreeDBrecord& record, const DiscToc& toc) {
  constexpr int64_t kSlack = 75;
  // Track counts must agree before offsets are compared by index, and an empty table of contents
  // matches nothing.
  if (record.FrameOffsets.size() != toc.Offsets.size() || toc.Offsets.empty()) return false;
  for (size_t i = 0; i < toc.Offsets.size(); ++i) {
    // Widening to 64 bits first lets the difference go negative without wrapping.
    if (std::llabs(int64_t{record.FrameOffsets[i]} - toc.Offsets[i]) > kSlack) return false;
  }
  // The record's length is in whole seconds, so up to 74 frames are lost in it. With a lead-out at
  // 200000, 2666 seconds (199950 frames) match and 2665 (199875) do not.
  return std::llabs(int64_t{record.Length} * kFramesPerSecond - toc.LeadOut) <= kSlack;
}

// A disc ID is a short checksum that different discs can share, so each record found under it is
// compared with the CD's offsets. Several categories may match, and the results come in category
// order.
TArrayFreeDBrecord IdentifyByRecords(RecordSource& source, const DiscToc& toc) {
  const std::string disc_id = FreedbDiscId(toc);
  TArrayFreeDBrecord found;
  for (const char* category : kStandardCategories) {
    TFreeDBrecord record;
    std::vector<std::string> lines;
    try {
      // A category that cannot be read is passed over like one without the disc, so an empty
      // result does not prove that the disc is unknown.
      if (!GetDiscInfo(source, category, disc_id, &lines, false, &record)) continue;
    } catch (const ConversionError&) {
      continue;  // a damaged record names no disc
    }
    if (!RecordMatchesToc(record, toc)) continue;
    // The entry carries just what a result list needs; the offsets and the rest of the record are
    // dropped.
    TFreeDBrecord entry;
    entry.Category = category;
    entry.DiscID = disc_id;
    entry.Title = record.Title;
    found.push_back(std::move(entry));
  }
  return found;
}

}  // namespace melvaro
