// The pethost program as the command's own tests run it: its output (stderr folded in) and its
// exit status.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace pethost_run {

struct Result {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;
};

// Runs `pethost ARGS`; `env` is put in front of the command (`VAR=value ` words).
inline Result RunPethost(const std::string& args, const std::string& env = {}) {
  Result r;
  FILE* p = popen((env + PETHOST_BINARY + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The output only, with the status where the caller wants it.
inline std::string RunPethost(const std::string& args, int* status) {
  Result r = RunPethost(args);
  if (status) *status = r.status;
  return r.out;
}

}  // namespace pethost_run
