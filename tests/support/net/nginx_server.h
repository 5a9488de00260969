// nginx from Debian as a real range-serving peer: a minimal configuration in a temporary folder,
// a free loopback port, started as a child process and stopped by the destructor.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support::net {

// Self-contained (no test library needed), so benchmarks can start nginx too.
namespace detail {
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pethost-nginx-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void Write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

inline std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace detail

// A port on 127.0.0.1 that was free a moment ago (the kernel's choice for port 0).
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(s);
    throw std::runtime_error("could not find a free loopback port");
  }
  ::close(s);
  return ntohs(addr.sin_port);
}

inline bool PortAccepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

// Runs a program with its output discarded and waits for it; returns its exit status (-1 when it
// could not run).
inline int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate and key made with the openssl tool, valid for the given
// subjectAltName ("IP:127.0.0.1", "DNS:localhost").
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
inline TestCertificate MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& altName) {
  TestCertificate c{dir / "cert.pem", dir / "key.pem"};
  const int rc = RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-days", "2", "-subj", "/CN=pethost test", "-addext",
                             "subjectAltName=" + altName, "-keyout", c.key.string(), "-out", c.cert.string()});
  if (rc != 0) throw std::runtime_error("openssl could not make a test certificate");
  return c;
}

class NginxServer {
 public:
  struct Options {
    std::filesystem::path root;  // folder served at "/"
    // With both set, the server speaks TLS only.
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    // Extra directives inside the server block, e.g. "location /old { return 302 /new; }".
    std::string serverConfig;
  };

  explicit NginxServer(Options options) : options_(std::move(options)) { Start(); }

  // A whole "server { ... }" block instead of the generated one; "@LISTEN@" in it becomes the
  // loopback address and port.
  struct ServerBlock {
    std::string text;
  };
  explicit NginxServer(ServerBlock block) : serverBlock_(std::move(block.text)) { Start(); }

  ~NginxServer() { Stop(); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  std::string url() const {
    return std::string(options_.certFile.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string AccessLog() const { return detail::Read(dir_.path() / "access.log"); }
  const std::filesystem::path& folder() const { return dir_.path(); }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

 private:
  static std::string NginxBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
      if (::access(p, X_OK) == 0) return p;
    throw std::runtime_error("nginx not found: scripts/setup installs nginx-light");
  }

  void Start() {
    // A port that another process grabs between our probe and nginx's bind is retried.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreeLoopbackPort();
      WriteConfig();
      if (Launch()) return;
    }
    throw std::runtime_error("nginx did not start: " + detail::Read(dir_.path() / "error.log"));
  }

  void WriteConfig() {
    const std::string d = dir_.path().string();
    std::filesystem::create_directories(dir_.path() / "temp");
    std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::string tls;
    if (!options_.certFile.empty()) {
      listen += " ssl";
      tls = "    ssl_certificate " + options_.certFile.string() + ";\n    ssl_certificate_key " +
            options_.keyFile.string() + ";\n";
    }
    // Run as root, nginx would hand its workers to "nobody", who cannot read a private temp folder.
    const std::string user = ::geteuid() == 0 ? "user root;\n" : "";
    std::string server = serverBlock_;
    if (server.empty()) {
      server = "  server {\n"
               "    listen " + listen + ";\n" + tls +
               "    root " + std::filesystem::absolute(options_.root).string() + ";\n"
               "    location / { }\n" + options_.serverConfig + "\n"
               "  }\n";
    }
    for (size_t at; (at = server.find("@LISTEN@")) != std::string::npos;) server.replace(at, 8, listen);
    detail::Write(dir_.path() / "nginx.conf",
              user + "worker_processes 1;\n"
              "pid " + d + "/nginx.pid;\n"
              "error_log " + d + "/error.log warn;\n"
              "events { worker_connections 256; }\n"
              "http {\n"
              "  access_log " + d + "/access.log;\n"
              "  client_body_temp_path " + d + "/temp/body;\n"
              "  proxy_temp_path " + d + "/temp/proxy;\n"
              "  fastcgi_temp_path " + d + "/temp/fastcgi;\n"
              "  uwsgi_temp_path " + d + "/temp/uwsgi;\n"
              "  scgi_temp_path " + d + "/temp/scgi;\n"
              "  default_type application/octet-stream;\n"
              "  sendfile on;\n"
              "  keepalive_requests 100000;\n" + server +
              "}\n");
  }

  bool Launch() {
    const std::string d = dir_.path().string();
    const std::string bin = NginxBinary();
    std::vector<std::string> argv = {bin, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log", "-g", "daemon off;"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string out = d + "/output.log";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // A test that crashes must not leave nginx behind, nor nginx hold the test's output open.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
      }
      ::execv(bin.c_str(), args.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: a bad config or a taken port
        pid_ = -1;
        return false;
      }
      if (PortAccepts(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return false;
  }

  Options options_;
  std::string serverBlock_;
  detail::ScratchDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testing_support::net
