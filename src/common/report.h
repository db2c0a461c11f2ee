// SPDX-License-Identifier: GPL-2.0-or-later
// The run's report channel. A stage tells what it found or did as an event:
// one of its report lines (a name, the topic it belongs to, its values'
// names) with the values themselves. Renderers above decide what becomes of
// it: the console renderer prints the line's console text with the values
// in, the JSON renderer files the values under the line's topic. Nothing
// here does any I/O.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Where a line's values belong in the structured report.
enum class ReportTopic : std::uint8_t {
  Note,         // told on the console only
  Input,        // the input file: path, size
  DataStart,    // where its data begins
  Container,    // what kind of file it is
  Codec,        // the video codec and where it came from
  PictureSize,  // the picture size and how it was found
  SizeEvidence, // what the size was found from: sweeps, padding, keyframes
  FrameRate,    // the frame rate and how it was found
  Audio,        // the audio format and how it was found
  Counters,     // what the copy kept, skipped and dropped
  Hole,         // one piece of damage: where it lies and how long it is
  Output,       // the files written
  Refusal,      // why the run ends without a preview
  Progress,     // the progress line, rewritten in place
  Question,     // a question the run waits on an answer to
};

// One kind of event. `console` is a printf format whose conversions take
// the values in order (values past the last conversion are not printed);
// nullptr when the line prints nothing. `fields` names the values, blank
// between names.
struct ReportLine {
  const char* name;
  ReportTopic topic;
  const char* console;
  const char* fields;
};

// One value of an event: a whole number, a real number or a text.
class ReportValue {
 public:
  enum class Kind : std::uint8_t { Signed, Unsigned, Real, Text };

  ReportValue(int v) : kind_(Kind::Signed), signed_(v) {}
  ReportValue(long v) : kind_(Kind::Signed), signed_(v) {}
  ReportValue(long long v) : kind_(Kind::Signed), signed_(v) {}
  ReportValue(unsigned v) : kind_(Kind::Unsigned), unsigned_(v) {}
  ReportValue(unsigned long v) : kind_(Kind::Unsigned), unsigned_(v) {}
  ReportValue(unsigned long long v) : kind_(Kind::Unsigned), unsigned_(v) {}
  ReportValue(double v) : kind_(Kind::Real), real_(v) {}
  ReportValue(bool v) : kind_(Kind::Unsigned), unsigned_(v ? 1 : 0) {}
  ReportValue(const char* v) : kind_(Kind::Text), text_(v != nullptr ? v : "") {}
  ReportValue(std::string v) : kind_(Kind::Text), text_(std::move(v)) {}

  Kind kind() const { return kind_; }
  long long asSigned() const {
    return kind_ == Kind::Signed ? signed_ : kind_ == Kind::Unsigned ? static_cast<long long>(unsigned_)
                                                                      : static_cast<long long>(real_);
  }
  unsigned long long asUnsigned() const {
    return kind_ == Kind::Unsigned ? unsigned_ : static_cast<unsigned long long>(asSigned());
  }
  double asReal() const {
    return kind_ == Kind::Real ? real_ : kind_ == Kind::Signed ? static_cast<double>(signed_)
                                                                : static_cast<double>(unsigned_);
  }
  const std::string& text() const { return text_; }

 private:
  Kind kind_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  double real_ = 0.0;
  std::string text_;
};

using ReportValues = std::initializer_list<ReportValue>;

class Report {
 public:
  virtual ~Report() = default;
  virtual void tell(const ReportLine& line, ReportValues values = {}) = 0;
};
