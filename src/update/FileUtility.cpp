/*
 * Opens, writes, signs and verifies files through a FileSystem, using the MD5 digest of the
 * content as signature. Signing and verifying share the SignFile that returns a digest, which
 * reads the stored file back, so a file must be completely written and closed before it is signed.
 * The VerifyFile overloads turn exceptions into false, while the other functions let them through.
 */
#include "update/FileUtility.h"

#include <nettle/md5.h>

#include <vector>

#include "update/Util.h"

namespace BundleSolutionSDK {

// The istream base is built before buffer_ exists, so it starts with no buffer, which sets badbit.
// The rdbuf call in the body attaches the buffer and clears that state.
TextReader::TextReader(engine::StreamPtr stream) : std::istream(nullptr), buffer_(std::move(stream)) {
  rdbuf(&buffer_);
}

TextReader::~TextReader() { Close(); }

void TextReader::Close() { buffer_.Close(); }

// Runs when the buffered bytes are used up. Once the stream is closed and released, further calls
// keep returning eof.
TextReader::Buffer::int_type TextReader::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!stream_) return traits_type::eof();
  int n = stream_->Read(reinterpret_cast<uint8_t*>(data_), 0, sizeof data_);
  if (n <= 0) {
    Close();  // the reader closes its stream at the end
    return traits_type::eof();
  }
  setg(data_, data_, data_ + n);
  // to_int_type keeps a 0xFF byte distinct from eof.
  return traits_type::to_int_type(*gptr());
}

bool Utility::Exists(FileSystem& fs, const FileLocator& file) { return fs.Exists(file.location, file.filename); }

engine::StreamPtr Utility::OpenRead(FileSystem& fs, const FileLocator& file) {
  return fs.Open(file.location, file.filename, engine::FileMode::Open, engine::FileAccess::Read);
}

engine::StreamPtr Utility::OpenWrite(FileSystem& fs, const FileLocator& file) {
  return fs.Open(file.location, file.filename, engine::FileMode::OpenOrCreate, engine::FileAccess::Write);
}

engine::StreamPtr Utility::Create(FileSystem& fs, const FileLocator& file) {
  return fs.Open(file.location, file.filename, engine::FileMode::Create, engine::FileAccess::Write);
}

std::unique_ptr<TextReader> Utility::OpenText(FileSystem& fs, const FileLocator& file) {
  return std::make_unique<TextReader>(OpenRead(fs, file));
}

void Utility::WriteAllText(FileSystem& fs, const FileLocator& file, std::string_view text) {
  engine::StreamPtr out = Create(fs, file);
  out->Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  out->Close();
}

// Hashes from the stream's current position to its end and neither rewinds nor closes it. An empty
// stream gives the MD5 of no data, not sixteen zeros.
Digest Utility::Md5(engine::Stream& stream) {
  md5_ctx ctx;
  md5_init(&ctx);
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    int n = stream.Read(buffer.data(), 0, static_cast<int>(buffer.size()));
    if (n <= 0) break;
    md5_update(&ctx, static_cast<size_t>(n), buffer.data());
  }
  Digest digest{};
  md5_digest(&ctx, digest.size(), digest.data());
  return digest;
}

Digest Utility::SignFile(FileSystem& fs, const FileLocator& file) {
  engine::StreamPtr in = OpenRead(fs, file);
  Digest digest = Md5(*in);
  in->Close();
  return digest;
}

void Utility::SignFile(FileSystem& fs, const FileLocator& file, const FileLocator& signatureFile) {
  // The digest is taken before the signature file is created, so a failed read leaves an existing
  // signature as it was.
  Digest digest = SignFile(fs, file);
  engine::StreamPtr out = Create(fs, signatureFile);
  out->Write(std::span<const uint8_t>(digest));
  out->Close();
}

bool Utility::VerifyFile(FileSystem& fs, const FileLocator& file, const Digest& digest) {
  try {
    return SignFile(fs, file) == digest;
  } catch (const std::exception&) {
    return false;
  }
}

bool Utility::VerifyFile(FileSystem& fs, const FileLocator& file, const FileLocator& signatureFile) {
  try {
    Digest stored{};
    {
      engine::StreamPtr in = OpenRead(fs, signatureFile);
      int n = BundleSolution::Util::ReadFile(*in, stored.data(), static_cast<int>(stored.size()));
      in->Close();
      // Without this test a signature of 10 bytes would be compared with zeros in its last 6
      // places.
      if (n != static_cast<int>(stored.size())) return false;
    }
    return SignFile(fs, file) == stored;
  } catch (const std::exception&) {
    return false;
  }
}

// Removes the pair that SaveObjectToFile writes, for example "a.dat" and "a.dat.sign".
void Utility::DeleteObject(FileSystem& fs, const FileLocator& file) {
  fs.Delete(file.location, file.filename);
  fs.Delete(file.location, SignatureOf(file).filename);
}

}  // namespace BundleSolutionSDK
