/*
 * Writes PNG images and raw bytes so that the destination path holds either its old content or the
 * complete new file. Both writers open a temporary file in the destination folder, fill it, and
 * hand it to one closing step that renames it into place or deletes it and throws RenderError. The
 * temporary file sits in the same folder because a rename cannot cross file systems.
 */
#include "engine/render/image_file.h"

#include <png.h>
#include <csetjmp>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "engine/render/gl_context.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// The temporary file beside `path`, opened for writing.
FILE* OpenTemp(const std::string& path, std::string& tmp) {
  fs::path target(path);
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw RenderError("cannot write " + path + ": the folder " + dir.string() + " does not exist");
  // For shot.png in process 42 this gives .shot.png.part-42, so two processes writing the same
  // path do not share a temporary file.
  std::string name = ".";
  name.append(target.filename().string()).append(".part-").append(std::to_string(::getpid()));
  tmp = (dir / name).string();
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw RenderError("cannot write " + path + ": " + std::strerror(errno));
  return f;
}

// Closes the temporary file and moves it over `path`, or removes it.
void Finish(FILE* f, const std::string& tmp, const std::string& path, bool ok, const char* why) {
  // Saved first, since the flush and close below may overwrite errno.
  int err = errno;
  // The call stands before `&& ok` so that it runs even after an earlier failure; the same order
  // below makes sure the file is closed.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(tmp.c_str());
    throw RenderError("cannot write " + path + ": " + (why ? why : std::strerror(err ? err : EIO)));
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw RenderError("cannot write " + path + ": " + ec.message());
  }
}

// libpng reports errors by longjmp: nothing with a destructor lives in this frame.
bool StreamPng(FILE* f, png_bytep* rows, int width, int height, bool withAlpha) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any later call jumps back here with a nonzero value, so one branch frees
  // both structs for every failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Must follow png_write_info: the header is already written as RGB, and the filler only tells
  // libpng to drop each fourth input byte.
  if (!withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // four bytes in, three out
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePngFileAtomically(const std::string& path, std::span<const uint8_t> rgba, int width, int height,
                            bool withAlpha) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    throw RenderError("cannot write " + path + ": the image is not " + std::to_string(width) + "x" +
                      std::to_string(height) + " RGBA pixels");
  // PNG rows run top-down; ours run bottom-up.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  // With height 3, rows 0, 1, 2 point at source rows 2, 1, 0, so the image is flipped without
  // copying pixels.
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4);
  std::string tmp;
  FILE* f = OpenTemp(path, tmp);
  errno = 0;
  bool ok = StreamPng(f, rows.data(), width, height, withAlpha);
  Finish(f, tmp, path, ok, ok ? nullptr : "PNG encoding failed (disk full?)");
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  std::string tmp;
  FILE* f = OpenTemp(path, tmp);
  // Cleared so that an error left by earlier code is not reported as the cause of a failed write.
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  Finish(f, tmp, path, ok, nullptr);
}

}  // namespace engine
