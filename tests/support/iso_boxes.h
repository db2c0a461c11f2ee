// SPDX-License-Identifier: GPL-2.0-or-later
// ISO media boxes built in memory, big-endian as the files hold them.
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_bytes.h"

inline void putBe(Bytes& out, std::uint64_t value, int bytes) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

inline Bytes be32(std::uint32_t value) {
  Bytes out;
  putBe(out, value, 4);
  return out;
}

// Bytes joined in order.
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A box of `type` around `body`, with a 32-bit size.
inline Bytes box(const std::string& type, const Bytes& body) {
  Bytes out;
  out.reserve(8 + body.size());
  putBe(out, 8 + body.size(), 4);
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The same with size 1 and a 64-bit size after the type.
inline Bytes largeBox(const std::string& type, const Bytes& body) {
  Bytes out;
  putBe(out, 1, 4);
  out.insert(out.end(), type.begin(), type.end());
  putBe(out, 16 + body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A full box: version and flags, then the 32-bit fields given.
inline Bytes fullBox(const std::string& type, std::initializer_list<std::uint32_t> fields, std::uint8_t version = 0) {
  Bytes body = {version, 0, 0, 0};
  for (const std::uint32_t f : fields) putBe(body, f, 4);
  return box(type, body);
}

// One track of a file made by isoMediaFile.
struct IsoTrack {
  std::string handler;  // "vide" or "soun"
  Bytes sampleEntry;    // the stsd entry, a whole box
  std::vector<Bytes> samples;
  std::vector<std::uint32_t> sync;  // 1-based; empty: no stss
  std::uint32_t timescale = 1000;
  std::uint32_t delta = 40;
};

// A visual sample entry of `type` at `width` x `height` with `children`.
inline Bytes visualEntry(const std::string& type, std::uint16_t width, std::uint16_t height, const Bytes& children) {
  Bytes body(8 + 16, 0);
  putBe(body, width, 2);
  putBe(body, height, 2);
  body.resize(8 + 70, 0);
  body.insert(body.end(), children.begin(), children.end());
  return box(type, body);
}

// A version 0 sound sample entry.
inline Bytes soundEntry(const std::string& type, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate,
                        const Bytes& children = {}) {
  Bytes body(8 + 8, 0);
  putBe(body, channels, 2);
  putBe(body, bits, 2);
  putBe(body, 0, 4);
  putBe(body, std::uint64_t{rate} << 16, 4);
  body.insert(body.end(), children.begin(), children.end());
  return box(type, body);
}

// ftyp, an mdat of the tracks' samples (one of each track in turn), and
// the moov after it, or before it when `moovFirst`.
inline Bytes isoMediaFile(const std::vector<IsoTrack>& tracks, bool moovFirst = false) {
  const Bytes ftyp = box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0});
  // The moov's size does not depend on the offsets, so it is built twice:
  // once to learn its size, then with the real offsets.
  auto build = [&](std::uint64_t mdatBody, Bytes& mdat) {
    std::vector<std::vector<std::uint32_t>> offsets(tracks.size());
    mdat.clear();
    std::size_t most = 0;
    for (const IsoTrack& t : tracks) most = std::max(most, t.samples.size());
    for (std::size_t i = 0; i < most; ++i) {
      for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (i >= tracks[k].samples.size()) continue;
        offsets[k].push_back(static_cast<std::uint32_t>(mdatBody + mdat.size()));
        mdat.insert(mdat.end(), tracks[k].samples[i].begin(), tracks[k].samples[i].end());
      }
    }
    Bytes traks;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      const IsoTrack& t = tracks[k];
      Bytes stsz = {0, 0, 0, 0};
      putBe(stsz, 0, 4);
      putBe(stsz, t.samples.size(), 4);
      for (const Bytes& s : t.samples) putBe(stsz, s.size(), 4);
      Bytes stco = {0, 0, 0, 0};
      putBe(stco, offsets[k].size(), 4);
      for (const std::uint32_t o : offsets[k]) putBe(stco, o, 4);
      Bytes stss = {0, 0, 0, 0};
      putBe(stss, t.sync.size(), 4);
      for (const std::uint32_t s : t.sync) putBe(stss, s, 4);
      Bytes stsd = {0, 0, 0, 0, 0, 0, 0, 1};
      stsd.insert(stsd.end(), t.sampleEntry.begin(), t.sampleEntry.end());
      const Bytes stbl = join({box("stsd", stsd), box("stsz", stsz), box("stco", stco),
                               fullBox("stsc", {1, 1, 1, 1}), fullBox("stts", {1, static_cast<std::uint32_t>(t.samples.size()), t.delta}),
                               t.sync.empty() ? Bytes{} : box("stss", stss)});
      const Bytes mdhd = fullBox("mdhd", {0, 0, t.timescale, 0, 0});
      Bytes hdlr = {0, 0, 0, 0, 0, 0, 0, 0};
      hdlr.insert(hdlr.end(), t.handler.begin(), t.handler.end());
      hdlr.resize(hdlr.size() + 13, 0);
      traks = join({traks, box("trak", join({fullBox("tkhd", std::initializer_list<std::uint32_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000, 0, 0}),
                                              box("mdia", join({mdhd, box("hdlr", hdlr), box("minf", box("stbl", stbl))}))}))});
    }
    return box("moov", join({fullBox("mvhd", {0, 0, 1000, 0, 0x10000}), traks}));
  };
  Bytes mdat;
  const std::size_t moovSize = build(0, mdat).size();
  const std::uint64_t mdatBody = ftyp.size() + (moovFirst ? moovSize : 0) + 8;
  const Bytes moov = build(mdatBody, mdat);
  return moovFirst ? join({ftyp, moov, box("mdat", mdat)}) : join({ftyp, box("mdat", mdat), moov});
}
