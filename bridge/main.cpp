// Kontavo_Mqtt --config FILE: the controller's relays and inputs on an MQTT broker.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSysInfo>
#include <cstdio>

#include "bridge/bridge.h"

namespace {

// A socket pair rather than a pipe: the signal handler writes to index 1, and a Qt notifier reads
// index 0 inside the event loop.
int quit_pipe[2] = {-1, -1};

void NoteQuitSignal(int) {
  const char byte = 1;
  // write() is async-signal-safe, so the handler does nothing else; the result is deliberately
  // ignored.
  [[maybe_unused]] const ssize_t n = ::write(quit_pipe[1], &byte, 1);
}

void Usage(FILE* to) {
  std::fputs("Usage: Kontavo_Mqtt --config FILE\n"
             "Bridges a Kontavo controller's remote server to an MQTT broker, with Home Assistant discovery.\n",
             to);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Kontavo_Mqtt");
  QCoreApplication::setApplicationVersion(KONTAVO_VERSION);
  // A pattern already set in the environment wins over this one.
  if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
    qSetMessagePattern("%{if-category}%{category}: %{endif}%{if-warning}warning: %{endif}%{message}");

  const QStringList args = app.arguments();
  QString config_path;
  for (int i = 1; i < args.size(); ++i) {
    // A trailing "--config" with no value falls through to the unknown-argument branch and exits
    // with 2.
    if (args[i] == "--config" && i + 1 < args.size()) {
      config_path = args[++i];
    } else if (args[i].startsWith("--config=")) {
      // "--config=" is nine characters, so "--config=a.conf" yields "a.conf".
      config_path = args[i].mid(9);
    } else if (args[i] == "--help" || args[i] == "-h") {
      Usage(stdout);
      return 0;
    } else if (args[i] == "--version") {
      std::printf("Kontavo_Mqtt %s\n", KONTAVO_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "Kontavo_Mqtt: unknown argument \"%s\"\n", qPrintable(args[i]));
      Usage(stderr);
      // Exit code 2 marks a usage error; 1 is used below for a bad configuration or setup failure.
      return 2;
    }
  }
  if (config_path.isEmpty()) {
    Usage(stderr);
    return 2;
  }

  kontavo::bridge::ConfigEnvironment env;
  env.host_name = QSysInfo::machineHostName().toStdString();
  env.credentials_dir = qEnvironmentVariable("CREDENTIALS_DIRECTORY").toStdString();
  // Relative paths inside the configuration can be resolved against the folder that holds the
  // file.
  env.config_dir = QFileInfo(config_path).absolutePath().toStdString();
  const kontavo::bridge::ConfigResult loaded = kontavo::bridge::LoadBridgeConfig(config_path.toStdString(), env);
  // Warnings are printed even when loading then fails.
  for (const std::string& warning : loaded.warnings) std::fprintf(stderr, "Kontavo_Mqtt: warning: %s\n", warning.c_str());
  if (!loaded.config) {
    std::fprintf(stderr, "Kontavo_Mqtt: %s\n", loaded.error.c_str());
    return 1;
  }

  // SIGTERM and SIGINT only note the wish to stop; the loop then ends in order.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit_pipe) != 0) {
    std::perror("Kontavo_Mqtt: socketpair");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = NoteQuitSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTERM);
  sigaddset(&unblock, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);

  kontavo::bridge::Bridge bridge(*loaded.config, KONTAVO_VERSION);
  QSocketNotifier quit(quit_pipe[0], QSocketNotifier::Read);
  QObject::connect(&quit, &QSocketNotifier::activated, &app, [&] {
    // Disabling the notifier first makes a second signal unable to start shutdown again while
    // Shutdown runs.
    quit.setEnabled(false);
    bridge.Shutdown();
    QCoreApplication::exit(0);
  });
  bridge.Start();
  return app.exec();
}
