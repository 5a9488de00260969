/*
 * Checks a stream that exposes a window of a base stream, with positions counted from the window's
 * start. The base holds bytes whose value is their own offset, so the value read back shows
 * directly which base position was reached. The window owns its base, so the tests watch closing
 * through a Probe that lives outside both.
 */
#include <gtest/gtest.h>

#include "update/Errors.h"
#include "update/SubReadStream.h"

using BundleSolution::SubReadStream;

namespace {
// A base stream that tells whether it was closed after the window gave it up.
struct Probe {
  bool closed = false;
};
class ProbedStream : public engine::Stream {
 public:
  ProbedStream(std::vector<uint8_t> data, Probe& probe) : inner_(std::move(data), false), probe_(probe) {}
  bool CanRead() const override { return inner_.CanRead(); }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return inner_.CanSeek(); }
  int64_t Length() const override { return inner_.Length(); }
  int64_t Position() const override { return inner_.Position(); }
  void SetPosition(int64_t v) override { inner_.SetPosition(v); }
  int Read(uint8_t* b, int o, int c) override { return inner_.Read(b, o, c); }
  void Write(const uint8_t*, int, int) override {}
  int64_t Seek(int64_t o, engine::SeekOrigin s) override { return inner_.Seek(o, s); }
  void SetLength(int64_t) override {}
  void Flush() override {}
  void Close() override {
    probe_.closed = true;
    inner_.Close();
  }
  bool IsClosed() const override { return inner_.IsClosed(); }

 private:
  engine::MemoryStream inner_;
  // Held by reference so the flag can still be read after the window has destroyed this stream;
  // the Probe must be declared before the window and outlive it.
  Probe& probe_;
};

// Values wrap after 255, so they identify an offset only below 256; the tests read no further than
// offset 109.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}
}  // namespace

TEST(SubReadStream, WindowOfTenAtHundred) {
  Probe probe;
  SubReadStream w(std::make_unique<ProbedStream>(Counting(300), probe), 100, 10);
  EXPECT_EQ(w.Position(), 0);
  EXPECT_EQ(w.Length(), 10);
  EXPECT_TRUE(w.CanRead());
  EXPECT_FALSE(w.CanWrite());

  uint8_t buf[32] = {};
  EXPECT_EQ(w.Read(buf, 0, 4), 4);
  EXPECT_EQ(buf[0], 100);
  EXPECT_EQ(w.Read(buf, 4, 32 - 4), 6);  // cut at the window's end
  EXPECT_EQ(buf[9], 109);
  EXPECT_EQ(w.Read(buf, 0, 5), 0);

  EXPECT_EQ(w.Seek(0, engine::SeekOrigin::End), 10);
  EXPECT_EQ(w.Read(buf, 0, 1), 0);
  EXPECT_EQ(w.Position(), 10);
  // 10 - 3 = 7, so three bytes remain of the eight asked for, and the first is base byte 100 + 7 =
  // 107.
  EXPECT_EQ(w.Seek(-3, engine::SeekOrigin::End), 7);
  EXPECT_EQ(w.Read(buf, 0, 8), 3);
  EXPECT_EQ(buf[0], 107);
  w.SetPosition(2);
  EXPECT_EQ(w.ReadByte(), 102);
}

TEST(SubReadStream, SeekFromCurrentLeavesTheWindowButReadsStayInside) {
  Probe probe;
  SubReadStream w(std::make_unique<ProbedStream>(Counting(300), probe), 100, 10);
  EXPECT_EQ(w.Seek(50, engine::SeekOrigin::Current), 50);  // not limited
  uint8_t buf[4];
  EXPECT_EQ(w.Read(buf, 0, 4), 0);                         // past the window: nothing
  // The position outside the window was kept, not clamped: 50 - 45 = 5, which is base byte 105.
  // Clamping to 10 would have given -35.
  EXPECT_EQ(w.Seek(-45, engine::SeekOrigin::Current), 5);
  EXPECT_EQ(w.Read(buf, 0, 4), 4);
  EXPECT_EQ(buf[0], 105);
  // A negative position is accepted as it stands: 100 - 5 = 95 in the base. The window limits
  // reads at its end, not at its start.
  EXPECT_EQ(w.Seek(-5, engine::SeekOrigin::Begin), -5);    // before the window, still in the base
  EXPECT_EQ(w.Read(buf, 0, 4), 4);
  EXPECT_EQ(buf[0], 95);
}

TEST(SubReadStream, ClosesItsBaseOnceAndRefusesWrites) {
  Probe probe;
  {
    SubReadStream w(std::make_unique<ProbedStream>(Counting(20), probe), 2, 5);
    uint8_t b = 1;
    EXPECT_THROW(w.Write(&b, 0, 1), BundleSolution::NotImplementedError);
    EXPECT_THROW(w.WriteByte(1), BundleSolution::NotImplementedError);
    EXPECT_THROW(w.Flush(), BundleSolution::NotImplementedError);
    EXPECT_THROW(w.SetLength(1), BundleSolution::NotImplementedError);
    w.Close();
    EXPECT_TRUE(probe.closed);
    EXPECT_TRUE(w.IsClosed());
    EXPECT_FALSE(w.CanRead());
    w.Close();  // a second close is harmless
    // Reading after Close must throw; returning 0 would look like an ordinary end of data.
    EXPECT_THROW(w.Read(&b, 0, 1), engine::IOError);
  }
  // A fresh Probe, since the first one is already set and would hide a destructor that does not
  // close.
  Probe dropped;
  { SubReadStream w(std::make_unique<ProbedStream>(Counting(20), dropped), 0, 5); }
  EXPECT_TRUE(dropped.closed);  // destruction closes as well
}
