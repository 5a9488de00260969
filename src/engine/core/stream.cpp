/*
 * Implements byte streams over a file descriptor and over a byte vector, with whole-file helpers
 * on top. Both streams keep their position as a plain number in the object, so seeking does no I/O
 * of its own and the next Read or Write starts from that number. The base-class helpers use only
 * the virtual calls and therefore work on either stream. Once closed, a stream throws IOError from
 * its reads, writes and position calls.
 */
#include "engine/core/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

int Stream::ReadByte() {
  uint8_t b = 0;
  // A byte comes back as 0 to 255, so -1 cannot be mistaken for data: a stored 0xFF returns 255.
  return Read(&b, 0, 1) == 1 ? b : -1;
}

void Stream::WriteByte(uint8_t value) { Write(&value, 0, 1); }

std::vector<uint8_t> Stream::ReadToEnd() {
  std::vector<uint8_t> out;
  // The reservation only avoids regrowth. The loop below decides where the data ends, so a stream
  // that cannot seek, or one positioned past its length, works too.
  if (CanSeek()) out.reserve(static_cast<size_t>(std::max<int64_t>(0, Length() - Position())));
  uint8_t buf[65536];
  for (;;) {
    int n = Read(buf, 0, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

// ---- FileStream

namespace {
// Call it straight after the failing call: it reads errno, which a later system call may
// overwrite.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}
}  // namespace

FileStream::FileStream(const std::string& path, FileMode mode, FileAccess access) : path_(path), access_(access) {
  // Close-on-exec keeps the descriptor from being inherited by a program this process starts.
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (mode) {
    case FileMode::Create: flags |= O_CREAT | O_TRUNC; break;
    case FileMode::Open: break;
    case FileMode::OpenOrCreate: flags |= O_CREAT; break;
  }
  // Checked before open, so a refused combination neither creates nor empties a file.
  if (mode != FileMode::Open && access == FileAccess::Read)
    throw InvalidOperationError("cannot create '" + path + "' with read-only access");
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) {
    if (errno == ENOENT) throw FileNotFoundError(ErrnoText("cannot open", path));
    throw IOError(ErrnoText("cannot open", path));
  }
  struct stat st {};
  // A directory can be opened read-only, so it is caught here instead of at the first read. The
  // destructor does not run when a constructor throws, which is why the descriptor is closed by
  // hand.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    // No call has failed at this point, so errno is set by hand to give ErrnoText its reason.
    errno = EISDIR;
    throw IOError(ErrnoText("cannot open", path));
  }
}

FileStream::~FileStream() { Close(); }

void FileStream::CheckOpen() const {
  if (fd_ < 0) throw IOError("stream of '" + path_ + "' is closed");
}

bool FileStream::CanRead() const { return fd_ >= 0 && access_ != FileAccess::Write; }
bool FileStream::CanWrite() const { return fd_ >= 0 && access_ != FileAccess::Read; }
bool FileStream::CanSeek() const { return fd_ >= 0; }

int64_t FileStream::Length() const {
  CheckOpen();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw IOError(ErrnoText("cannot stat", path_));
  return st.st_size;
}

int64_t FileStream::Position() const {
  CheckOpen();
  return position_;
}

void FileStream::SetPosition(int64_t value) {
  CheckOpen();
  if (value < 0) throw IOError("negative position in '" + path_ + "'");
  // A position past the end is allowed: a read there returns 0, and a write leaves a gap that
  // reads as zeros.
  position_ = value;
}

int FileStream::Read(uint8_t* buffer, int offset, int count) {
  CheckOpen();
  if (!CanRead()) throw NotSupportedError("stream of '" + path_ + "' is not readable");
  if (count <= 0) return 0;
  for (;;) {
    // pread takes the position as an argument, so the descriptor's own offset plays no part. The
    // result may be shorter than count before the end is reached.
    ssize_t n = ::pread(fd_, buffer + offset, static_cast<size_t>(count), position_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IOError(ErrnoText("read error in", path_));
    position_ += n;
    return static_cast<int>(n);
  }
}

void FileStream::Write(const uint8_t* buffer, int offset, int count) {
  CheckOpen();
  if (!CanWrite()) throw NotSupportedError("stream of '" + path_ + "' is not writable");
  const uint8_t* p = buffer + offset;
  // pwrite may store fewer bytes than asked, so the loop carries on with the rest: 100 bytes at
  // position 0 of which 60 are stored leave 40 for position 60. A negative count writes nothing.
  size_t left = count > 0 ? static_cast<size_t>(count) : 0;
  while (left > 0) {
    ssize_t n = ::pwrite(fd_, p, left, position_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IOError(ErrnoText("write error in", path_));
    position_ += n;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  CheckOpen();
  // End asks for the current file size: with 100 bytes, an offset of -10 gives position 90.
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Length();
  int64_t target = base + offset;
  if (target < 0) throw IOError("seek before the beginning of '" + path_ + "'");
  position_ = target;
  return position_;
}

void FileStream::SetLength(int64_t value) {
  CheckOpen();
  if (::ftruncate(fd_, value) != 0) throw IOError(ErrnoText("cannot resize", path_));
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  if (position_ > value) position_ = value;
}

// Write hands its bytes to the system at once, so this class has no buffer to empty.
void FileStream::Flush() { CheckOpen(); }

void FileStream::Sync() {
  CheckOpen();
  if (::fsync(fd_) != 0) throw IOError(ErrnoText("cannot sync", path_));
}

void FileStream::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second Close, or the destructor after it, do nothing; the old number may by then
    // belong to another file.
    fd_ = -1;
  }
}

// ---- MemoryStream

MemoryStream::MemoryStream() = default;

MemoryStream::MemoryStream(std::vector<uint8_t> data, bool writable) : data_(std::move(data)), writable_(writable) {}

void MemoryStream::CheckOpen() const {
  if (closed_) throw IOError("memory stream is closed");
}

int64_t MemoryStream::Length() const {
  CheckOpen();
  return static_cast<int64_t>(data_.size());
}

int64_t MemoryStream::Position() const {
  CheckOpen();
  return position_;
}

void MemoryStream::SetPosition(int64_t value) {
  CheckOpen();
  if (value < 0) throw IOError("negative position in memory stream");
  position_ = value;
}

int MemoryStream::Read(uint8_t* buffer, int offset, int count) {
  CheckOpen();
  // Negative when the position was set past the end, which counts as the end of the data.
  int64_t avail = static_cast<int64_t>(data_.size()) - position_;
  if (count <= 0 || avail <= 0) return 0;
  int n = static_cast<int>(std::min<int64_t>(avail, count));
  std::memcpy(buffer + offset, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

void MemoryStream::Write(const uint8_t* buffer, int offset, int count) {
  CheckOpen();
  if (!writable_) throw NotSupportedError("memory stream is not writable");
  if (count <= 0) return;
  // Writing past the end fills the gap with zeros: with 4 bytes held, position 6 and count 3, the
  // size becomes 9 and bytes 4 and 5 are 0.
  size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer + offset, static_cast<size_t>(count));
  position_ = static_cast<int64_t>(end);
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  CheckOpen();
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_
                                                                                 : static_cast<int64_t>(data_.size());
  int64_t target = base + offset;
  if (target < 0) throw IOError("seek before the beginning of a memory stream");
  position_ = target;
  return position_;
}

void MemoryStream::SetLength(int64_t value) {
  CheckOpen();
  if (!writable_) throw NotSupportedError("memory stream is not writable");
  data_.resize(static_cast<size_t>(value));
  if (position_ > value) position_ = value;
}

// ---- helpers

StreamPtr OpenFile(const std::string& path, FileMode mode, FileAccess access) {
  return std::make_unique<FileStream>(path, mode, access);
}

std::vector<uint8_t> ReadAllBytes(const std::string& path) {
  FileStream f(path, FileMode::Open, FileAccess::Read);
  return f.ReadToEnd();
}

std::string ReadAllText(const std::string& path) {
  auto bytes = ReadAllBytes(path);
  // The bytes are taken as they are, with no decoding and no change to line ends.
  return std::string(bytes.begin(), bytes.end());
}

void SyncDirectory(const std::string& dir) {
  // An empty name stands for the current folder; that is what parent_path returns for a bare file
  // name.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> data) {
  // Lies in the target's folder because a rename cannot cross file systems.
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes the temporary file before it is renamed.
    FileStream f(tmp, FileMode::Create, FileAccess::Write);
    f.Write(data.data(), 0, static_cast<int>(data.size()));
    f.Sync();
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Built before unlink, which could overwrite errno.
    std::string msg = ErrnoText("cannot replace", path);
    ::unlink(tmp.c_str());
    throw IOError(msg);
  }
  SyncDirectory(std::filesystem::path(path).parent_path().string());
}

void WriteFileAtomic(const std::string& path, std::string_view text) {
  WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace engine
