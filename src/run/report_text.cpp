// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/report_text.h"

#include <cstdio>
#include <cstring>

namespace {

// strchr also matches the terminator of these lists, so the scan tests for the end of the format
// first.
constexpr char kFlags[] = "-+ #0";
constexpr char kLengths[] = "hlLqjzt";

// Prints one value through snprintf. The directive holds the percent sign, flags, width and
// precision but no length modifier: integers get "ll" here to match the 64-bit argument, so "%5"
// with 'd' becomes "%5lld". A null value prints as zero or as empty text.
std::string formatted(const std::string& directive, const ReportValue* value, char conversion) {
  char small[256];
  int length = 0;
  switch (conversion) {
    case 'd':
    case 'i':
      length = std::snprintf(small, sizeof small, (directive + "ll" + conversion).c_str(), value ? value->asSigned() : 0LL);
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      length = std::snprintf(small, sizeof small, (directive + "ll" + conversion).c_str(),
                             value ? value->asUnsigned() : 0ULL);
      break;
    case 'c':
      length = std::snprintf(small, sizeof small, (directive + 'c').c_str(), value ? static_cast<int>(value->asSigned()) : 0);
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      length = std::snprintf(small, sizeof small, (directive + conversion).c_str(), value ? value->asReal() : 0.0);
      break;
    case 's':
    case 'S': {
      // Texts such as file names may be longer than any buffer here.
      const std::string text = value ? value->text() : std::string();
      if (directive == "%") return text;
      // The first call only measures; the second may write its terminator over the string's own,
      // hence size() + 1.
      const int needed = std::snprintf(nullptr, 0, (directive + 's').c_str(), text.c_str());
      std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
      std::snprintf(&out[0], out.size() + 1, (directive + 's').c_str(), text.c_str());
      return out;
    }
    default:
      return directive + conversion;
  }
  // snprintf returns the full length even when it cut the text, so the copy is limited to the 255
  // characters that small holds.
  if (length < 0) return std::string();
  return std::string(small, static_cast<std::size_t>(length) < sizeof small ? static_cast<std::size_t>(length)
                                                                              : sizeof small - 1);
}

}  // namespace

std::string reportText(const ReportLine& line, ReportValues values) {
  std::string text;
  // A line without console text, such as kHole, gives an empty string.
  if (line.console == nullptr) return text;
  const ReportValue* next = values.begin();
  for (const char* p = line.console; *p != '\0'; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    if (p[1] == '%') {
      text += '%';
      ++p;
      continue;
    }
    std::string directive = "%";
    ++p;
    while (*p != '\0' && std::strchr(kFlags, *p) != nullptr) directive += *p++;
    while (*p >= '0' && *p <= '9') directive += *p++;
    if (*p == '.') {
      directive += *p++;
      while (*p >= '0' && *p <= '9') directive += *p++;
    }
    while (*p != '\0' && std::strchr(kLengths, *p) != nullptr) ++p;
    // The format ended inside a directive: stopping here drops it and keeps the loop's ++p from
    // stepping past the terminator.
    if (*p == '\0') break;
    // Each conversion takes one value, even one that formatted() does not know and prints as it
    // stands.
    const ReportValue* value = next != values.end() ? next++ : nullptr;
    text += formatted(directive, value, *p);
  }
  return text;
}

// Walks the space-separated names, counting index down: for "width height how", index 2 gives
// "how" and index 3 an empty string.
std::string reportFieldName(const ReportLine& line, std::size_t index) {
  const char* p = line.fields != nullptr ? line.fields : "";
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') return std::string();
    const char* end = p;
    while (*end != '\0' && *end != ' ') ++end;
    if (index == 0) return std::string(p, end);
    --index;
    p = end;
  }
}
