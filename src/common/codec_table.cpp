// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace {

// Searches kCodecTable by code, preview code, header code or typed name, and lists the names it
// takes. Each pass runs in table order and returns the first matching row, so row order would
// settle a duplicate. The rows are constants, so returned pointers stay valid for the whole run.
// Codes are case-folded byte by byte, ASCII letters only.
fourcc upperCase(fourcc code) {
  fourcc upper = 0;
  for (int i = 0; i < 4; ++i) {
    fourcc letter = (code >> (8 * i)) & 0xFF;
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    upper |= letter << (8 * i);
  }
  return upper;
}

fourcc lowerCase(fourcc code) {
  fourcc lower = 0;
  for (int i = 0; i < 4; ++i) {
    fourcc letter = (code >> (8 * i)) & 0xFF;
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
    lower |= letter << (8 * i);
  }
  return lower;
}

// Equal lengths are settled first, so the loop stays inside both strings. The casts matter because
// std::tolower is undefined for negative char values.
bool sameNameAnyCase(const char* a, const char* b, std::size_t length) {
  if (std::strlen(a) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Whether `name` is one of the blank-separated `names`, in any case.
bool amongNames(const char* name, const char* names) {
  if (names == nullptr) return false;
  std::istringstream words(names);
  std::string word;
  while (words >> word) {
    if (sameNameAnyCase(name, word.c_str(), word.size())) return true;
  }
  return false;
}

bool isFourLetters(const char* name) { return std::strlen(name) == 4; }

// Reads four characters unchecked, so callers test isFourLetters first.
fourcc fourccOf(const char* name) { return makeFourcc(name[0], name[1], name[2], name[3]); }

}  // namespace

const CodecInfo* findCodec(fourcc code) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const CodecInfo* findCodecByPreviewCode(fourcc code) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.previewCode == code) return &row;
  }
  return nullptr;
}

const CodecInfo* codecForHeaderCode(fourcc compression) {
  const fourcc wanted = upperCase(compression);
  // Unused headerCodes places hold 0, so a zero code would otherwise match the first row with a
  // free place.
  if (wanted == 0) return nullptr;
  for (const CodecInfo& row : kCodecTable) {
    // Only the wanted code is folded, so a header code written in lower case in the table would
    // never match.
    for (const fourcc code : row.headerCodes) {
      if (code == wanted) return &row;
    }
  }
  return nullptr;
}

fourcc previewCodeOf(fourcc code) {
  const CodecInfo* info = findCodec(code);
  return info != nullptr ? info->previewCode : code;
}

const CodecInfo* findCodecByName(const char* name) {
  if (isFourLetters(name)) {
    // "divx" is the DivX 4 row, "DIVX" the header code of later writers.
    if (const CodecInfo* exact = findCodec(fourccOf(name))) return exact;
    // "DivX" matches no row's code exactly, becomes "DIVX" here and so gives the xvid row, not
    // divx.
    if (const CodecInfo* byHeader = codecForHeaderCode(fourccOf(name))) return byHeader;
    if (const CodecInfo* byCode = findCodec(lowerCase(fourccOf(name)))) return byCode;
  }
  // Four-letter names that failed above come here too: "mp4v" is found only among the xvid row's
  // other names.
  for (const CodecInfo& row : kCodecTable) {
    if (amongNames(name, row.otherNames)) return &row;
  }
  return nullptr;
}

std::string knownCodecNames() {
  std::string names;
  auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  for (const CodecInfo& row : kCodecTable) {
    add(fourccText(row.code));
    std::istringstream words(row.otherNames != nullptr ? row.otherNames : "");
    std::string word;
    while (words >> word) add(word);
  }
  for (const CodecInfo& row : kCodecTable) {
    // Header codes follow in a second pass, so they come after every row's own names; a code may
    // appear in both cases, as "div3" and "DIV3".
    for (const fourcc code : row.headerCodes) {
      if (code != 0) add(fourccText(code));
    }
  }
  return names;
}
