// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/avi_layouts.h"

#include <stdexcept>

#include "common/riff_tags.h"
#include "support/clips.h"

namespace {

// Builds AVI files in memory for the tests, either as a bare header or as an existing clip laid
// out anew. Small writers append numbers, tags, chunks and lists to a byte vector, and the larger
// functions nest their results. A relaid clip takes its chunks from the source's index and is
// written front to back, while its new idx1 grows beside it. Sizes known only at the end are put
// in afterwards.
constexpr std::uint32_t kAvihSize = 56;
constexpr std::uint32_t kMinJunk = 8;           // a JUNK chunk's own header

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
  const std::size_t at = b.size();
  b.resize(at + 4);
  putLe32(b, at, v);
}

// A tag of another length would shift everything behind it, so it throws instead.
void putTag(Bytes& b, const std::string& tag) {
  if (tag.size() != 4) throw std::invalid_argument("tag must be four letters: " + tag);
  b.insert(b.end(), tag.begin(), tag.end());
}

// The size field states the data without the pad byte: three bytes of data give size 3 but take up
// 12 bytes in the file.
void putChunk(Bytes& b, const std::string& tag, const Bytes& data) {
  putTag(b, tag);
  put32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) b.push_back(0);
}

// A list around `body`.
void putList(Bytes& b, const std::string& type, const Bytes& body) {
  putTag(b, "LIST");
  // A list's size counts its four type letters too.
  put32(b, static_cast<std::uint32_t>(body.size() + 4));
  putTag(b, type);
  b.insert(b.end(), body.begin(), body.end());
}

Bytes streamHeader(const HeaderStream& s) {
  // Built with at least 48 bytes so that the field at 44 fits, then cut to the size asked for; a
  // 44-byte header thus loses its sample size.
  Bytes strh(s.strhSize < 48 ? 48 : s.strhSize, 0);
  std::copy(s.type.begin(), s.type.end(), strh.begin());  // fccType
  putLe32(strh, 20, s.scale);                             // dwScale
  putLe32(strh, 24, s.rate);                              // dwRate
  putLe32(strh, 44, s.sampleSize);                        // dwSampleSize
  strh.resize(s.strhSize);
  return strh;
}

// Fills up to the next multiple of `align`. A gap too small for a chunk header grows by one more
// step: at 2044 with align 2048 the gap of 4 becomes 2052, and the next chunk starts at 4096. It
// needs an even `align`, as putChunk would pad an odd gap by another byte.
void putJunkTo(Bytes& b, std::uint32_t align) {
  if (align == 0) return;
  std::size_t gap = (align - b.size() % align) % align;
  if (gap == 0) return;
  if (gap < kMinJunk) gap += align;
  putChunk(b, "JUNK", Bytes(gap - kMinJunk, 0));
}

}  // namespace

Bytes bitmapFormat(std::uint32_t width, std::uint32_t height, const std::string& compression) {
  Bytes f;
  put32(f, 40);      // biSize
  put32(f, width);   // biWidth
  put32(f, height);  // biHeight
  put16(f, 1);       // biPlanes
  put16(f, 24);      // biBitCount
  putTag(f, compression);  // biCompression
  f.resize(40, 0);
  return f;
}

// Gives the 18-byte form with no extra data. The byte rate and block size are fixed and do not
// follow the arguments.
Bytes waveFormat(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate) {
  Bytes f;
  put16(f, formatTag);   // wFormatTag
  put16(f, channels);    // nChannels
  put32(f, sampleRate);  // nSamplesPerSec
  put32(f, 16000);       // nAvgBytesPerSec
  put16(f, 1);           // nBlockAlign
  put16(f, 0);           // wBitsPerSample
  put16(f, 0);           // cbSize
  return f;
}

// Ends right behind the "movi" letters. The list and RIFF sizes already count `movieBytes` of
// chunks, which the caller has to append.
Bytes builtHeader(const std::vector<HeaderStream>& streams, std::uint32_t movieBytes, std::uint32_t junkAfter) {
  Bytes hdrl;
  Bytes avih(kAvihSize, 0);
  putLe32(avih, 24, static_cast<std::uint32_t>(streams.size()));  // dwStreams
  putChunk(hdrl, "avih", avih);
  for (const HeaderStream& s : streams) {
    Bytes strl;
    putChunk(strl, "strh", streamHeader(s));
    putChunk(strl, "strf", s.format);
    for (const auto& [tag, data] : s.extra) putChunk(strl, tag, data);
    putList(hdrl, "strl", strl);
  }
  Bytes body;
  putTag(body, "AVI ");
  putList(body, "hdrl", hdrl);
  if (junkAfter != 0) putChunk(body, "JUNK", Bytes(junkAfter, 0));
  putTag(body, "LIST");
  put32(body, movieBytes + 4);
  putTag(body, "movi");
  Bytes file;
  putTag(file, "RIFF");
  put32(file, static_cast<std::uint32_t>(body.size() + movieBytes));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::size_t movieListOffset(const Bytes& bytes) {
  // Starts behind "RIFF", the size and "AVI ", and steps over whole chunks with their padding, so
  // lists nested in others are not looked into.
  for (std::size_t at = 12; at + 12 <= bytes.size();) {
    if (tagAt(bytes, at) == "LIST" && tagAt(bytes, at + 8) == "movi") return at;
    at += 8 + riffPadded(le32(bytes, at + 4));
  }
  throw std::runtime_error("no movie list");
}

Bytes relaidClip(const std::string& clip, const Relayout& how, const Bytes& header) {
  const Bytes source = readFileBytes(clip);
  const std::vector<IndexedChunk> chunks = readAviIndex(clip);
  // Both kinds of header must end with the "movi" letters, as the chunks are appended straight
  // behind them.
  Bytes file = header.empty() ? Bytes(source.begin(), source.begin() + movieListOffset(source) + 12) : header;
  const std::size_t movi = movieListOffset(file) + 8;  // idx1 offsets count from the "movi" letters
  if (how.indexChunk) {
    // A standard index of the video chunks: wLongsPerEntry 2, sub-type 0,
    // type 1 (chunks), entries, chunk id, base offset, reserved, then
    // offset and size of each.
    Bytes ix;
    std::uint32_t entries = 0;
    for (const IndexedChunk& c : chunks) entries += c.tag == "00dc" ? 1 : 0;
    put16(ix, 2);
    ix.push_back(0);
    ix.push_back(1);
    put32(ix, entries);
    putTag(ix, "00dc");
    put32(ix, 0);
    put32(ix, 0);
    put32(ix, 0);
    for (const IndexedChunk& c : chunks) {
      if (c.tag != "00dc") continue;
      put32(ix, c.tagOffset + 8);
      put32(ix, c.size);
    }
    putChunk(file, "ix00", ix);
    putJunkTo(file, how.align);
  }
  Bytes idx1;
  Bytes pendingAudio;
  std::string audioTag;
  // The index entry is written before the chunk, while the file's size is still the place where
  // the chunk will start.
  auto putAudio = [&](const Bytes& data) {
    putTag(idx1, audioTag);
    put32(idx1, 0x10);
    put32(idx1, static_cast<std::uint32_t>(file.size() - movi));
    put32(idx1, static_cast<std::uint32_t>(data.size()));
    putChunk(file, audioTag, data);
  };
  bool firstKey = true;
  std::size_t inRecord = 0;
  std::size_t recordStart = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const IndexedChunk& c = chunks[i];
    if (how.audioChunkBytes != 0 && c.tag.compare(2, 2, "wb") == 0) {
      pendingAudio.insert(pendingAudio.end(), source.begin() + c.tagOffset + 8,
                          source.begin() + c.tagOffset + 8 + c.size);
      audioTag = c.tag;
      // Audio is cut anew regardless of the source's chunks: with 400 bytes asked for, two chunks
      // of 500 give two of 400, and 200 bytes wait for the end.
      while (pendingAudio.size() >= how.audioChunkBytes) {
        putAudio(Bytes(pendingAudio.begin(), pendingAudio.begin() + how.audioChunkBytes));
        pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + how.audioChunkBytes);
      }
      continue;
    }
    if (how.recordLists && inRecord == 0) {
      recordStart = file.size();
      putTag(file, "LIST");
      put32(file, 0);  // set when the list is closed
      putTag(file, "rec ");
    }
    std::string tag = c.tag;
    // Only the first video keyframe is renamed. The next line looks at the source's tag, because
    // `tag` may have changed here.
    if (how.keyframeAsDb && c.keyframe() && tag == "00dc" && firstKey) tag = "00db";
    if (c.keyframe() && c.tag == "00dc") firstKey = false;
    putTag(idx1, tag);
    put32(idx1, c.flags);
    put32(idx1, static_cast<std::uint32_t>(file.size() - movi));
    put32(idx1, c.size);
    putChunk(file, tag, Bytes(source.begin() + c.tagOffset + 8, source.begin() + c.tagOffset + 8 + c.size));
    // A record closes after two chunks or with the last one. Its size leaves out the "LIST"
    // letters and the size field, hence the 8.
    if (how.recordLists && (++inRecord == 2 || i + 1 == chunks.size())) {
      putLe32(file, recordStart + 4, static_cast<std::uint32_t>(file.size() - recordStart - 8));
      inRecord = 0;
    }
    // Padding goes between records, not inside an open one, where it would count towards the
    // record's size.
    if (!how.recordLists || inRecord == 0) putJunkTo(file, how.align);
  }
  if (!pendingAudio.empty()) putAudio(pendingAudio);
  // Must come before idx1 is added, since the index lies outside the movie list. The size field
  // sits just ahead of the "movi" letters, from which it counts.
  putLe32(file, movi - 4, static_cast<std::uint32_t>(file.size() - movi));
  putChunk(file, "idx1", idx1);
  putLe32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
  return file;
}
