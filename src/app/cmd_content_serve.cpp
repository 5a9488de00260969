// pethost content serve DIR [--port 6688] [--host 127.0.0.1] [--read-timeout 5] [--workers 64]:
// the development content server.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>

#include "app/commands.h"
#include "engine/net/ContentServer.h"

namespace {

// Runs a content server on one folder until SIGINT or SIGTERM arrives. The registrar at the end
// supplies the function that adds the subcommand; parsing fills a ServeArgs, and the callback
// hands it to Serve, whose return value becomes the exit code. Serve's own thread only starts the
// server, waits in sigwait and stops it again.
struct ServeArgs {
  std::string dir;
  int port = 6688;
  std::string host = "127.0.0.1";
  int readTimeout = 5;
  int workers = 64;
};

int Serve(const ServeArgs& args) {
  // Block the stop signals before the server's threads exist, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A new thread inherits the signal mask of the thread that creates it. Were this call made after
  // Start, a Ctrl-C could land on a server thread and end the process before Stop runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  engine::ContentServer::Options options;
  options.root = args.dir;
  options.host = args.host;
  options.port = args.port;
  options.readTimeoutSeconds = args.readTimeout;
  options.workers = args.workers;
  options.accessLog = [](const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    // Piped stdout is fully buffered, so without the flush log lines would show up late.
    std::fflush(stdout);
  };
  engine::ContentServer server(std::move(options));
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pethost content serve: %s\n", e.what());
    return 1;
  }
  std::fprintf(stdout, "serving %s on %s (version check at %s%s); Ctrl-C stops\n", args.dir.c_str(),
               server.BaseUrl().c_str(), server.BaseUrl().c_str(),
               std::string(engine::ContentServer::kVersionCheckPath).c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}

const app::CommandRegistrar registrar([](CLI::App& root) {
  // The options write into these fields during parsing and the callback reads them later, both
  // after this lambda has returned; the callback's copy of the pointer keeps them alive.
  auto args = std::make_shared<ServeArgs>();
  CLI::App& content = app::ContentCommand(root);
  auto* serve = content.add_subcommand("serve", "Serve a content folder over HTTP with byte ranges");
  serve->add_option("DIR", args->dir, "Folder to serve")->required()->check(CLI::ExistingDirectory);
  serve->add_option("--port", args->port, "Port to listen on")->capture_default_str()->check(CLI::Range(0, 65535));
  serve->add_option("--host", args->host, "Address to listen on")->capture_default_str();
  serve->add_option("--read-timeout", args->readTimeout, "Seconds a connection may send nothing before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  serve->add_option("--workers", args->workers, "Connections served at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 4096));
  serve->callback([args] { app::ExitCode() = Serve(*args); });
});

}  // namespace
