// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/json_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/console_frame.h"
#include "run/json_text.h"
#include "run/report_text.h"

namespace {

// Gives a value as finished JSON text, ready to be pasted into an object.
std::string jsonValue(const ReportValue& value) {
  switch (value.kind()) {
    case ReportValue::Kind::Signed:
      return std::to_string(value.asSigned());
    case ReportValue::Kind::Unsigned:
      return std::to_string(value.asUnsigned());
    case ReportValue::Kind::Real: {
      const double real = value.asReal();
      // JSON has no form for infinity or NaN.
      if (!std::isfinite(real)) return "null";
      // The shortest form that reads back as the same number.
      char text[64];
      // 0.1 already reads back at 15 digits and prints as 0.1; 17 digits are enough for every IEEE
      // double, so the last round needs no fallback.
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, real);
        if (std::strtod(text, nullptr) == real) break;
      }
      return text;
    }
    case ReportValue::Kind::Text:
      return jsonString(value.text());
  }
  return "null";
}

// A console text as one line: without its line ends and the progress
// line's returns.
std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      // "a\r\nb" becomes "a b": the return adds the space and the newline finds it there. Breaks
      // at the start add nothing.
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

// Replaces a field in place or appends a new one, so names stay unique and keep the order in which
// they first came. `json` must already be JSON text, since render() quotes only the names.
void JsonReport::set(Object& object, const std::string& name, std::string json) {
  for (auto& field : object) {
    if (field.first == name) {
      field.second = std::move(json);
      return;
    }
  }
  object.emplace_back(name, std::move(json));
}

std::string JsonReport::render(const Object& object) {
  std::string out = "{";
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (i > 0) out += ", ";
    out += jsonString(object[i].first) + ": " + object[i].second;
  }
  return out + "}";
}

// Records one line twice over: as an entry in the event list, and, depending on its topic, in the
// section that text() prints for it.
void JsonReport::tell(const ReportLine& line, ReportValues values) {
  if (line.topic == ReportTopic::Progress) return;
  // Blank lines are the console's layout, not events.
  if (line.topic == ReportTopic::Note && values.size() == 0 && line.console != nullptr &&
      std::strspn(line.console, "\n") == std::strlen(line.console)) {
    return;
  }
  Object fields;
  std::size_t index = 0;
  for (const ReportValue& value : values) {
    // Names and values pair by position, and the index advances for skipped values too. In
    // "inferred_format channels - sample_rate how" the third value, the plural ending, is dropped
    // and the fourth is still sample_rate.
    const std::string name = reportFieldName(line, index++);
    // "-" names a value the console text needs and the report does not.
    if (!name.empty() && name != "-") set(fields, name, jsonValue(value));
  }
  Object event;
  set(event, "event", jsonString(line.name));
  for (const auto& field : fields) event.push_back(field);
  events_.push_back(event);

  // Each case must either point this at a section or return, because the merge after the switch
  // dereferences it.
  Object* filed = nullptr;
  switch (line.topic) {
    case ReportTopic::Input:
    case ReportTopic::DataStart:
    case ReportTopic::Container:
      filed = &input_;
      break;
    case ReportTopic::Codec:
      filed = &codec_;
      break;
    case ReportTopic::PictureSize:
      filed = &size_;
      break;
    case ReportTopic::FrameRate:
      filed = &rate_;
      break;
    case ReportTopic::Audio:
      filed = &audio_;
      break;
    case ReportTopic::Counters:
      filed = &counters_;
      break;
    case ReportTopic::Output:
      filed = &output_;
      break;
    case ReportTopic::SizeEvidence:
      evidence_.push_back(event);
      return;
    case ReportTopic::Hole:
      holes_.push_back(fields);
      return;
    case ReportTopic::Refusal:
      // A later refusal replaces an earlier one, so the outcome gives the last reason told.
      reason_ = oneLine(reportText(line, values));
      return;
    case ReportTopic::Note:
    case ReportTopic::Progress:
    case ReportTopic::Question:
      return;
  }
  // A field told again overwrites the section's value, while the event list keeps both tellings.
  for (const auto& field : fields) set(*filed, field.first, field.second);
}

// Works on copies of the sections it completes, so rendering leaves the collected report
// unchanged.
std::string JsonReport::text(const RunEnding& ending) const {
  Object size = size_;
  std::string evidence = "[";
  for (std::size_t i = 0; i < evidence_.size(); ++i) evidence += (i > 0 ? ", " : "") + render(evidence_[i]);
  set(size, "evidence", evidence + "]");
  std::string holes = "[";
  for (std::size_t i = 0; i < holes_.size(); ++i) holes += (i > 0 ? ", " : "") + render(holes_[i]);
  Object damage;
  set(damage, "holes", holes + "]");
  // Only a committed preview and sheet are named: a refused run, and -i,
  // leave none.
  Object output;
  set(output, "preview", "null");
  set(output, "sheet", "null");
  if (ending.exitStatus == kExitFinished && !ending.infoOnly) {
    for (const auto& field : output_) set(output, field.first, field.second);
  }
  // Where no stage counted them, the holes are those told one by one, and
  // no frame was dropped.
  Object counters = counters_;
  const std::pair<const char*, std::string> defaults[] = {{"dropped", "0"}, {"holes", std::to_string(holes_.size())}};
  for (const auto& counted : defaults) {
    // Counters that were never told stay an empty object. If some were told but not these two,
    // three holes on the list give dropped 0 and holes 3.
    bool there = counters.empty();
    for (const auto& field : counters) there = there || field.first == counted.first;
    if (!there) set(counters, counted.first, counted.second);
  }
  Object outcome;
  // Order decides: running out of memory wins over the exit status, and "info" is reached only by
  // a run that finished.
  const char* result = ending.outOfMemory ? "out of memory"
                       : ending.exitStatus != kExitFinished ? "refused"
                       : ending.infoOnly                    ? "info"
                                                            : "written";
  set(outcome, "result", jsonString(result));
  set(outcome, "exit_status", std::to_string(ending.exitStatus));
  // Memory exhaustion has its own fixed reason, whatever refusal was told before. A finished run
  // gives null even if one was told.
  const std::string reason = ending.outOfMemory ? "Out of memory, the preview cannot be made." : reason_;
  set(outcome, "reason", ending.exitStatus == kExitFinished || reason.empty() ? "null" : jsonString(reason));
  std::string events = "[";
  for (std::size_t i = 0; i < events_.size(); ++i) events += (i > 0 ? ",\n    " : "\n    ") + render(events_[i]);
  events += events_.empty() ? "]" : "\n  ]";

  std::string out = "{\n";
  out += "  \"version\": " + std::to_string(kJsonReportVersion) + ",\n";
  out += "  \"program\": " + jsonString(std::string("KinotrailC ") + kProgramVersion) + ",\n";
  out += "  \"mode\": " + jsonString(ending.infoOnly ? "info" : "preview") + ",\n";
  out += "  \"input\": " + render(input_) + ",\n";
  out += "  \"codec\": " + render(codec_) + ",\n";
  out += "  \"picture_size\": " + render(size) + ",\n";
  out += "  \"frame_rate\": " + render(rate_) + ",\n";
  out += "  \"audio\": " + render(audio_) + ",\n";
  out += "  \"counters\": " + render(counters) + ",\n";
  out += "  \"damage\": " + render(damage) + ",\n";
  out += "  \"output\": " + render(output) + ",\n";
  out += "  \"outcome\": " + render(outcome) + ",\n";
  out += "  \"events\": " + events + "\n";
  return out + "}\n";
}

// Writes a temporary file beside the target and renames it over the target, so a failure before
// the rename leaves an existing report as it was. On false, `failure` holds the system's error
// text.
bool writeReportFile(const std::string& path, const std::string& text, std::string& failure) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the X's in the string itself; the rename and the unlink below rely on that
  // name.
  const int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) {
    failure = std::strerror(errno);
    return false;
  }
  // A new file's mode, 0666 less the umask, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  const char* bytes = text.data();
  std::size_t left = text.size();
  bool written = true;
  while (left > 0) {
    const ssize_t wrote = ::write(fd, bytes, left);
    // A signal that interrupts the write is no failure; the same bytes are tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the message.
      if (wrote == 0) errno = ENOSPC;
      written = false;
      break;
    }
    // write may take only part of the data; the loop goes on from the first byte not taken.
    bytes += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  // Synced before the rename, so that the final name is not given to data still waiting to reach
  // the disk.
  if (written && ::fsync(fd) != 0) written = false;
  // Kept now because close may overwrite the errno of a failed write or fsync.
  const int error = errno;
  if (::close(fd) != 0 && written) written = false;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  // If `written` still holds, the rename failed and errno is its own; otherwise the saved error is
  // used.
  failure = std::strerror(written ? errno : error);
  ::unlink(temporary.c_str());
  return false;
}
