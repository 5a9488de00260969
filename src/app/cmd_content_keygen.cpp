// pethost content keygen --out PREFIX: a key pair for signed file lists. PREFIX.key (the secret
// half, mode 0600) signs builds (`content build --sign PREFIX.key`); PREFIX.pub goes into the
// game's run setting "contentListKey".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/commands.h"
#include "update/ListSignature.h"

namespace {

namespace fs = std::filesystem;

// Created, never overwritten: replacing a key would orphan every client that holds the old one.
void WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  // The umask may only take bits away; set the mode exactly.
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
}

int Keygen(const std::string& prefix) {
  const std::string secretPath = prefix + ".key", publicPath = prefix + ".pub";
  for (const auto& p : {secretPath, publicPath}) {
    std::error_code ec;
    if (fs::exists(p, ec)) throw std::runtime_error(p + " exists; a key is never overwritten (move it away first)");
  }
  BundleSolution::ListKeyPair pair;
  BundleSolution::ListKeys::Generate(pair);
  std::string secretText = BundleSolution::ListKeys::SecretKeyText(pair.secretKey);
  try {
    WriteNewFile(secretPath, secretText, 0600);
  } catch (...) {
    explicit_bzero(secretText.data(), secretText.size());
    throw;
  }
  explicit_bzero(secretText.data(), secretText.size());
  try {
    WriteNewFile(publicPath, BundleSolution::ListKeys::PublicKeyText(pair.publicKey), 0644);
  } catch (...) {
    ::unlink(secretPath.c_str());  // half a pair is no use
    throw;
  }
  std::printf("pethost content keygen: wrote %s (secret: keep it off the content server) and %s\n", secretPath.c_str(),
              publicPath.c_str());
  std::printf("contentListKey = %s\n",
              BundleSolution::ListKeys::Hex(pair.publicKey.data(), pair.publicKey.size()).c_str());
  return 0;
}

const app::CommandRegistrar registrar([](CLI::App& root) {
  auto prefix = std::make_shared<std::string>();
  auto* cmd = app::ContentCommand(root).add_subcommand("keygen", "Make a key pair for signed file lists (PREFIX.key, PREFIX.pub)");
  cmd->add_option("--out", *prefix, "Path prefix of the two key files")->required();
  cmd->callback([prefix] {
    try {
      app::ExitCode() = Keygen(*prefix);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost content keygen: %s\n", e.what());
      app::ExitCode() = 1;
    }
  });
});

}  // namespace
