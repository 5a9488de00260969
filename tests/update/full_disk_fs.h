// A local file system whose writes fail once a byte budget is spent, as on a full disk, and which
// can be told that it cannot rename.
#pragma once

#include <optional>

#include "update/LocalFileSystem.h"

namespace updatetest {

class FullDiskFileSystem : public BundleSolutionSDK::LocalFileSystem {
 public:
  using Location = BundleSolutionSDK::Location;
  using LocalFileSystem::LocalFileSystem;
  int64_t budget = -1;  // -1: unlimited
  // The location whose writes count; none: every location.
  std::optional<Location> limited = Location::Update;
  bool canRename = true;

  engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                         engine::FileAccess access) override {
    engine::StreamPtr inner = LocalFileSystem::Open(location, filename, mode, access);
    if ((limited && location != *limited) || access == engine::FileAccess::Read) return inner;
    return std::make_unique<Limited>(std::move(inner), *this);
  }
  bool Rename(Location location, const std::string& filename, Location location2, const std::string& filename2) override {
    return canRename && LocalFileSystem::Rename(location, filename, location2, filename2);
  }

 private:
  class Limited : public engine::Stream {
   public:
    Limited(engine::StreamPtr inner, FullDiskFileSystem& fs) : inner_(std::move(inner)), fs_(fs) {}
    bool CanRead() const override { return inner_->CanRead(); }
    bool CanWrite() const override { return inner_->CanWrite(); }
    bool CanSeek() const override { return inner_->CanSeek(); }
    int64_t Length() const override { return inner_->Length(); }
    int64_t Position() const override { return inner_->Position(); }
    void SetPosition(int64_t v) override { inner_->SetPosition(v); }
    int Read(uint8_t* b, int o, int c) override { return inner_->Read(b, o, c); }
    void Write(const uint8_t* b, int o, int c) override {
      if (fs_.budget >= 0) {
        if (c > fs_.budget) {
          // Like the device: what fits is written, then the write fails.
          inner_->Write(b, o, static_cast<int>(fs_.budget));
          fs_.budget = 0;
          throw engine::IOError("No space left on device");
        }
        fs_.budget -= c;
      }
      inner_->Write(b, o, c);
    }
    int64_t Seek(int64_t o, engine::SeekOrigin s) override { return inner_->Seek(o, s); }
    void SetLength(int64_t v) override { inner_->SetLength(v); }
    void Flush() override { inner_->Flush(); }
    void Close() override { inner_->Close(); }
    bool IsClosed() const override { return inner_->IsClosed(); }

   private:
    engine::StreamPtr inner_;
    FullDiskFileSystem& fs_;
  };
};

}  // namespace updatetest
