// ZIP64 through real sizes: more than 65 535 entries, and a directory beyond 4 GiB in a sparse file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "update/APKFileSystem.h"
#include "zip_fixture.h"

using namespace BundleSolutionSDK::Android;

// Each file holds its own index as text, so the name tells what the bytes must be: f69999 holds
// "69999". With 70000 files the total passes 65535, the most a 16-bit count in a plain end record
// can express, so the reader has to take it from the ZIP64 records.
TEST(APKZip64, MoreThan65535EntriesFromInfoZip) {
  // minizip of this generation saturates the end record's counts without writing the ZIP64
  // records, so the real-world archive comes from Info-ZIP.
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "tree/assets/bundles");
  const int n = 70000;
  for (int i = 0; i < n; ++i) {
    engine::FileStream f((dir / "tree/assets/bundles").string() + "/f" + std::to_string(i),
                         engine::FileMode::Create, engine::FileAccess::Write);
    std::string data = std::to_string(i);
    f.Write(reinterpret_cast<const uint8_t*>(data.data()), 0, static_cast<int>(data.size()));
  }
  std::string path = (dir / "many.apk").string();
  // The "-0" option stores entries uncompressed; compressed ones would be left out of the index.
  if (!zipfix::RunInfoZip((dir / "tree").string(), path, "-0")) GTEST_SKIP() << "Info-ZIP zip not installed";
  std::filesystem::remove_all(dir / "tree");

  IndexReport report;
  APKFileSystem apk("bundles", path, &report);
  EXPECT_TRUE(report.zip64);
  EXPECT_EQ(apk.GetFiles().size(), static_cast<size_t>(n));
  // The file was written as f69999, so this lookup also needs names to match without regard to
  // case.
  auto bytes = apk.OpenRead("F69999")->ReadToEnd();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "69999");
  EXPECT_EQ(apk.GetLength("f0"), 1);
}

TEST(APKZip64, CentralDirectoryBeyondFourGiBInASparseFile) {
  testing_support::TempDir dir;
  std::string path = (dir / "huge.apk").string();
  // The shift starts from an int64_t because shifting a 32-bit int by 32 is undefined. The result,
  // 4294979641, puts far.bundle beyond any 32-bit offset.
  const int64_t gap = (int64_t{1} << 32) + 12345;
  int64_t farStart = 0;
  {
    engine::FileStream f(path, engine::FileMode::Create, engine::FileAccess::ReadWrite);
    zipfix::ZipWriter w(f);
    w.Add("assets/bundles/near.bundle", "near");
    w.Gap(gap);
    farStart = f.Position();
    zipfix::ZipWriter::Entry zip64;
    zip64.zip64 = true;
    w.Add("assets/bundles/far.bundle", "far away", zip64);
    zipfix::ZipWriter::End end;
    end.zip64 = true;
    w.Finish(end);
  }
  ASSERT_GT(std::filesystem::file_size(path), uint64_t{1} << 32);

  IndexReport report;
  APKFileSystem apk("bundles", path, &report);
  EXPECT_TRUE(report.zip64);
  ASSERT_EQ(apk.GetFiles(), (std::vector<std::string>{"near.bundle", "far.bundle"}));
  const FileInfo* far = apk.FileInfos().Find("far.bundle");
  ASSERT_NE(far, nullptr);
  // farStart is where the entry's local header begins and the data comes after it, hence strictly
  // greater. An offset cut to 32 bits would be far smaller.
  EXPECT_GT(far->start, farStart);
  auto s = apk.OpenRead("far.bundle");
  auto bytes = s->ReadToEnd();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "far away");
  auto near = apk.OpenRead("near.bundle")->ReadToEnd();
  EXPECT_EQ(std::string(near.begin(), near.end()), "near");
}
