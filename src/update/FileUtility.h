// File helpers over a FileSystem: open shortcuts, MD5 signatures and signed object files.
#pragma once

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "engine/core/stream.h"
#include "update/FileSystem.h"
#include "update/Serialization.h"

namespace BundleSolutionSDK {

using Digest = std::array<uint8_t, 16>;

// A text reader over a byte stream, which it owns and closes when it ends.
class TextReader : public std::istream {
 public:
  explicit TextReader(engine::StreamPtr stream);
  ~TextReader() override;
  void Close();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(engine::StreamPtr stream) : stream_(std::move(stream)) {}
    void Close() {
      if (stream_) stream_->Close();
      stream_.reset();
    }

   protected:
    int_type underflow() override;

   private:
    engine::StreamPtr stream_;
    char data_[65536];
  };
  Buffer buffer_;
};

class Utility {
 public:
  static bool Exists(FileSystem& fs, const FileLocator& file);
  static engine::StreamPtr OpenRead(FileSystem& fs, const FileLocator& file);
  static engine::StreamPtr OpenWrite(FileSystem& fs, const FileLocator& file);
  static engine::StreamPtr Create(FileSystem& fs, const FileLocator& file);
  static std::unique_ptr<TextReader> OpenText(FileSystem& fs, const FileLocator& file);
  static void WriteAllText(FileSystem& fs, const FileLocator& file, std::string_view text);

  // The MD5 digest of the file's content.
  static Digest SignFile(FileSystem& fs, const FileLocator& file);
  // Writes that digest, 16 raw bytes, into a new signature file.
  static void SignFile(FileSystem& fs, const FileLocator& file, const FileLocator& signatureFile);
  // Any error gives false.
  static bool VerifyFile(FileSystem& fs, const FileLocator& file, const Digest& digest);
  static bool VerifyFile(FileSystem& fs, const FileLocator& file, const FileLocator& signatureFile);
  static Digest Md5(engine::Stream& stream);

  static FileLocator SignatureOf(const FileLocator& file) { return FileLocator(file.location, file.filename + ".sign"); }

  // The object in the binary encoding, then its signature in "<name>.sign".
  template <class T>
  static void SaveObjectToFile(FileSystem& fs, const FileLocator& file, const T& object) {
    engine::MemoryStream encoded;
    BundleSolution::Serialization::Write(encoded, object);
    {
      engine::StreamPtr out = Create(fs, file);
      out->Write(std::span<const uint8_t>(encoded.Data()));
      out->Close();
    }
    SignFile(fs, file, SignatureOf(file));
  }
  // Nothing when the signature is missing, short or different, or the file cannot be read back.
  template <class T>
  static std::optional<T> LoadObjectFromFile(FileSystem& fs, const FileLocator& file) {
    if (!VerifyFile(fs, file, SignatureOf(file))) return std::nullopt;
    try {
      engine::StreamPtr in = OpenRead(fs, file);
      T object = BundleSolution::Serialization::Read<T>(*in);
      in->Close();
      return object;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  static void DeleteObject(FileSystem& fs, const FileLocator& file);
};

}  // namespace BundleSolutionSDK
