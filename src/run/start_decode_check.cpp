// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/start_decode_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/codec_table.h"
#include "detect/keyframe_check.h"
#include "run/parameter_sets.h"
#include "run/stream_form.h"
#include "source/chunk_walk.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

void reportOtherCodec(const RunPlan& plan) {
  runReport().tell(kNoDecode, {fourccText(plan.codec), plan.width, plan.height});
}

}  // namespace

bool previewKeyframesDecode(const RunPlan& plan, const ChunkScanner& scanner, ChunkRef previewStart) {
  const CodecInfo& row = *findCodec(plan.codec);
  const StreamSyntax* syntax = row.syntax;
  const bool setsApart = syntax != nullptr && syntax->lacksParameterSets != nullptr;
  KeyframeCheck check(plan.codec, plan.width, plan.height);
  // A keyframe lacking its parameter sets is decoded with those in force
  // where it stands, as the copy gives them to the first one.
  std::vector<std::uint8_t> sets;
  if (setsApart) sets = parameterSetsBefore(row, scanner, plan.dataStart, previewStart, plan.videoForm.parameterSets);
  const std::uint32_t checked = std::min<std::uint32_t>(kCheckedKeyframes, plan.keyframeLimit);
  // Without a decoder (or the memory for its picture) nothing is checked,
  // and without a keyframe the copy says that none could be kept.
  if (!check.ready()) return true;
  std::uint32_t tried = 0;
  bool clean = false;        // a keyframe decoded strictly, without errors
  bool setsMissing = false;  // a keyframe lacked them and none were known
  ChunkWalk walk(scanner, previewStart - 4, ChunkWalk::Order::BySize);
  while (!clean && tried < checked && walk.next()) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody body = walk.read();
    if (!body.sizeFits) continue;
    std::vector<std::uint8_t> payload = inStreamForm(row, plan.videoForm, body.data, body.declaredSize);
    if (payload.empty()) payload.assign(body.data, body.data + body.declaredSize);
    const bool keyframe = walk.kind() == ChunkKind::Keyframe;
    if (setsApart) {
      const bool lacks = keyframe && syntax->lacksParameterSets(payload.data(), payload.size());
      syntax->keepParameterSets(payload.data(), payload.size(), sets);
      if (lacks) payload.insert(payload.begin(), sets.begin(), sets.end());
      setsMissing = setsMissing || (lacks && sets.empty());
    }
    if (!keyframe) continue;
    ++tried;
    clean = check.decodesCleanly(payload.data(), payload.size());
  }
  if (tried == 0 || clean) return true;
  if (setsMissing) runReport().tell(kSetsMissing);
  reportOtherCodec(plan);
  return false;
}

void explainNoKeyframe(const RunPlan& plan, const ChunkScanner& scanner) {
  if (plan.width == 0 || plan.height == 0) return;
  KeyframeCheck check(plan.codec, plan.width, plan.height);
  if (!check.ready()) return;
  const CodecInfo& row = *findCodec(plan.codec);
  int tried = 0;
  ChunkWalk walk(scanner, plan.dataStart, ChunkWalk::Order::BySize);
  while (tried < kCheckedKeyframes && walk.next()) {
    if (!isVideoChunk(walk.kind())) continue;
    const ChunkBody body = walk.read();
    if (!body.sizeFits) continue;
    ++tried;
    std::vector<std::uint8_t> payload = inStreamForm(row, plan.videoForm, body.data, body.declaredSize);
    if (payload.empty()) payload.assign(body.data, body.data + body.declaredSize);
    if (check.decodesCleanly(payload.data(), payload.size())) return;
  }
  if (tried > 0) reportOtherCodec(plan);
}
