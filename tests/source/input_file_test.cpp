// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "support/chunk_fixture.h"
#include "run/run_report.h"

namespace {

// Saves `bytes` as a scratch file and opens it with stdout captured, so the messages of opening
// stay out of the test log. A failed open is recorded with EXPECT_TRUE, since ASSERT_TRUE can't be
// used in a function that returns a value; the caller then goes on with a default InputFile.
InputFile openBytes(const std::string& name, const Bytes& bytes) {
  testing::internal::CaptureStdout();
  std::optional<InputFile> opened = openInput(saveScratch(name, bytes), runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(opened);
  return opened ? std::move(*opened) : InputFile();
}

// An `at` at or past `size` sets nothing and leaves the bytes all zero, which is how a case asks
// for a file without data.
Bytes withByte(std::size_t size, std::size_t at, std::uint8_t value) {
  Bytes bytes(size, 0);
  if (at < size) bytes[at] = value;
  return bytes;
}

}  // namespace

// The printed size is in units of 2^20 bytes: 1500000 / 1048576 = 1.430511. The output is compared
// whole, so one more line printed on opening would fail here.
TEST(InputFile, ReportsSizeOnOpen) {
  const std::string path = saveScratch("size.bin", Bytes(1500000, 1));
  testing::internal::CaptureStdout();
  const std::optional<InputFile> input = openInput(path, runReport());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(input);
  EXPECT_EQ(out, "File " + path + " opened successfully.\nFile size: 1500000 bytes (1.430511 MB)\n");
  EXPECT_EQ(input->size(), 1500000u);
}

TEST(InputFile, RefusesMissingFilesAndDirectories) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(openInput(scratchPath("no-such-file.avi"), runReport()));
  EXPECT_FALSE(openInput("/tmp", runReport()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no-such-file.avi not found. Check your thingie.\n"), std::string::npos);
  EXPECT_NE(out.find("File /tmp is not a regular file."), std::string::npos);
}

// `length` keeps what was asked for and `count` what the file could give: 50 bytes asked at 80 in
// a file of 100 give 20, the last of them byte 99.
TEST(InputFile, ReadAtReturnsShortCountPastTheEnd) {
  Bytes bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  InputFile input = openBytes("short.bin", bytes);
  const ReadBlock inside = input.readAt(20, 10);
  EXPECT_EQ(inside.count, 10u);
  EXPECT_EQ(inside.bytes[0], 20);
  const ReadBlock tail = input.readAt(80, 50);
  EXPECT_EQ(tail.length, 50u);
  EXPECT_EQ(tail.count, 20u);
  EXPECT_EQ(tail.bytes[19], 99);
  EXPECT_EQ(input.readAt(100, 8).count, 0u);
  // Offsets far past the end must count 0 as well; the next read's range even runs across
  // kNotFound itself.
  EXPECT_EQ(input.readAt(0xFFFFFFF0u, 8).count, 0u);
  EXPECT_EQ(input.readAt(kNotFound - 4, 8).count, 0u);
}

TEST(InputFile, FindsDataStartInEveryByte) {
  struct Case {
    std::size_t size;
    std::size_t at;  // the one non-zero byte; >= size for none
    std::uint64_t expected;
  };
  // An empty file gives the same answer as one of zeros only: kNotFound, not 0, which would mean
  // data at the first byte.
  const Case cases[] = {
      {8192, 0, 0},
      {16000, 9000, 9000},  // in the final partial window
      {5000, 4999, 4999},   // shorter than one window
      {10000, 4096, 4096},
      {8192, 9999, kNotFound},
      {0, 1, kNotFound},
  };
  for (const auto& c : cases) {
    InputFile input = openBytes("zeros.bin", withByte(c.size, c.at, 7));
    EXPECT_EQ(input.findDataStart(), c.expected) << c.size << " " << c.at;
  }
}

TEST(InputFile, ProbesAviHeaderAtFixedOffsets) {
  Bytes header(8192, 0);
  std::copy_n("RIFF", 4, header.begin());
  std::copy_n("AVI ", 4, header.begin() + 8);
  putLe32(header, 128, 2);
  putLe32(header, 132, 49);
  putLe32(header, 176, 0x10280);  // only the low 16 bits count
  putLe32(header, 180, 480);
  InputFile input = openBytes("header.bin", header);
  EXPECT_TRUE(input.hasAviHeader());
  EXPECT_EQ(input.headerWidth(), 0x0280);
  EXPECT_EQ(input.headerHeight(), 480);
  // The value at 132 over the one at 128: 49 / 2 = 24.5.
  EXPECT_DOUBLE_EQ(input.headerFrameRate(), 24.5);

  // With 0 at 128 the rate has no finite value, and the caller has to be able to see that. The X
  // makes the form tag "AVIX".
  putLe32(header, 128, 0);
  header[11] = 'X';
  input = openBytes("header.bin", header);
  EXPECT_FALSE(input.hasAviHeader());
  EXPECT_FALSE(std::isfinite(input.headerFrameRate()));
}

// Both tags end by byte 12, so 20 bytes are enough to know an AVI, while width and height at 176
// and 180 lie past the end.
TEST(InputFile, ShortHeaderReadsMissingBytesAsZero) {
  Bytes header(20, 0);
  std::copy_n("RIFF", 4, header.begin());
  std::copy_n("AVI ", 4, header.begin() + 8);
  InputFile input = openBytes("tiny-header.bin", header);
  EXPECT_TRUE(input.hasAviHeader());
  EXPECT_EQ(input.headerWidth(), 0);
  EXPECT_EQ(input.headerHeight(), 0);
}

TEST(InputFile, ReadsAgreeWithTheFileWhateverWasReadBefore) {
  // Reads around, inside and across what earlier reads and scans brought in
  // must all return the file's own bytes.
  Bytes bytes(3u << 20);
  // i * 7 repeats every 256 bytes, and i >> 13 adds one for each 8192-byte block, so bytes taken
  // from a neighbouring block don't match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 13));
  InputFile input = openBytes("pattern.bin", bytes);
  struct Step {
    bool view;
    std::uint32_t offset;
    std::uint32_t length;
  };
  // All steps run on one InputFile, so their order matters: each read meets whatever the earlier
  // ones left behind.
  const Step steps[] = {
      {true, 2u << 20, 8192},        {false, (2u << 20) - 400000, 500000}, {false, (2u << 20) - 100, 300},
      {false, 100, 5000000},         {true, 3000000, 8192},                {false, 2999000, 200000},
      {true, (3u << 20) - 10, 8192}, {false, 0, 3u << 20},                 {true, 5000, 64},
      {false, 4990, 20},
  };
  for (const auto& step : steps) {
    // Testing the offset first keeps the unsigned subtraction from wrapping. For 5000000 bytes at
    // 100 the clamp gives 3145728 - 100 = 3145628.
    const std::uint32_t expected =
        step.offset >= bytes.size() ? 0 : std::min<std::uint32_t>(step.length, bytes.size() - step.offset);
    if (step.view) {
      std::uint32_t count = 0;
      const std::uint8_t* view = input.viewAt(step.offset, step.length, count);
      // The count is asserted before the bytes are compared, because the comparison runs over
      // `count` bytes of the pattern too.
      ASSERT_EQ(count, expected) << step.offset;
      EXPECT_TRUE(std::equal(view, view + count, bytes.begin() + step.offset)) << step.offset;
    } else {
      const ReadBlock block = input.readAt(step.offset, step.length);
      ASSERT_EQ(block.count, expected) << step.offset;
      EXPECT_TRUE(std::equal(block.bytes.get(), block.bytes.get() + block.count, bytes.begin() + step.offset))
          << step.offset;
    }
  }
}
