// The platform's byte stream: the one stream type every part of the runtime reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

enum class SeekOrigin { Begin, Current, End };
enum class FileMode { Create, Open, OpenOrCreate };
enum class FileAccess { Read, Write, ReadWrite };

// I/O failures: missing files, short reads that a format forbids, closed streams.
class IOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class FileNotFoundError : public IOError {
 public:
  using IOError::IOError;
};
class NotSupportedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual bool CanSeek() const = 0;
  virtual int64_t Length() const = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t value) = 0;
  // Reads up to count bytes into buffer[offset..]; returns how many were read, 0 at the end.
  virtual int Read(uint8_t* buffer, int offset, int count) = 0;
  virtual void Write(const uint8_t* buffer, int offset, int count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual void SetLength(int64_t value) = 0;
  virtual void Flush() = 0;
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;

  // Conveniences over the primitives above.
  int Read(std::span<uint8_t> buffer) { return Read(buffer.data(), 0, static_cast<int>(buffer.size())); }
  void Write(std::span<const uint8_t> buffer) { Write(buffer.data(), 0, static_cast<int>(buffer.size())); }
  int ReadByte();  // -1 at the end
  void WriteByte(uint8_t value);
  std::vector<uint8_t> ReadToEnd();
};

using StreamPtr = std::unique_ptr<Stream>;

// A file on disk. Opening follows the platform's modes and access; several readers may share a file.
class FileStream final : public Stream {
 public:
  using Stream::Read;
  using Stream::Write;
  FileStream(const std::string& path, FileMode mode, FileAccess access);
  ~FileStream() override;

  bool CanRead() const override;
  bool CanWrite() const override;
  bool CanSeek() const override;
  int64_t Length() const override;
  int64_t Position() const override;
  void SetPosition(int64_t value) override;
  int Read(uint8_t* buffer, int offset, int count) override;
  void Write(const uint8_t* buffer, int offset, int count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetLength(int64_t value) override;
  void Flush() override;
  void Close() override;
  bool IsClosed() const override { return fd_ < 0; }

  // Flushes the data to the device (fsync), for writes that must survive a power loss.
  void Sync();
  const std::string& Path() const { return path_; }

 private:
  void CheckOpen() const;
  std::string path_;
  int fd_ = -1;
  FileAccess access_;
  int64_t position_ = 0;
};

// A growable in-memory stream, or a read-only view over given bytes.
class MemoryStream final : public Stream {
 public:
  using Stream::Read;
  using Stream::Write;
  MemoryStream();                                   // empty, writable, growable
  explicit MemoryStream(std::vector<uint8_t> data, bool writable = true);

  bool CanRead() const override { return !closed_; }
  bool CanWrite() const override { return !closed_ && writable_; }
  bool CanSeek() const override { return !closed_; }
  int64_t Length() const override;
  int64_t Position() const override;
  void SetPosition(int64_t value) override;
  int Read(uint8_t* buffer, int offset, int count) override;
  void Write(const uint8_t* buffer, int offset, int count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetLength(int64_t value) override;
  void Flush() override {}
  void Close() override { closed_ = true; }
  bool IsClosed() const override { return closed_; }

  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t> ToArray() const { return data_; }

 private:
  void CheckOpen() const;
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
  bool writable_ = true;
  bool closed_ = false;
};

// Opens a file stream; throws FileNotFoundError / IOError with the path in the message.
StreamPtr OpenFile(const std::string& path, FileMode mode, FileAccess access);

// Whole-file helpers.
std::vector<uint8_t> ReadAllBytes(const std::string& path);
std::string ReadAllText(const std::string& path);
// Writes to "<path>.tmp", syncs it, then renames over path (and syncs the folder): a crash leaves
// either the old or the new content, never a torn file.
void WriteFileAtomic(const std::string& path, std::span<const uint8_t> data);
void WriteFileAtomic(const std::string& path, std::string_view text);
// fsync of a folder, so a rename or a new entry in it survives a power loss.
void SyncDirectory(const std::string& dir);

}  // namespace engine
