/*
 * Hands a finished installer to an external signing program and swaps the result in. RunTool
 * starts the child process and waits for it; SignInstaller builds the arguments and acts on the
 * exit status. Either the signed copy is renamed over the installer, or both files are removed and
 * Error is thrown.
 */
#include "tools/mksfx/sign.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/mksfx/error.h"

extern char** environ;

namespace sfx::mksfx {

namespace {

constexpr char SignTool[] = "osslsigncode";

// Runs the tool with `arguments`, found on PATH, without a shell; its exit status, or throws
// when it cannot be started or was killed.
int RunTool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(SignTool));
  // argv borrows the callers' strings, so `arguments` must stay alive and unchanged until the
  // process has been started.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so the message is made from `started` and not
  // from errno.
  const int started = posix_spawnp(&pid, SignTool, nullptr, nullptr, argv.data(), environ);
  if (started != 0) {
    throw Error(std::string("cannot run ") + SignTool + ": " + std::strerror(started) +
                " (Debian package osslsigncode)");
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR only means waiting again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error(std::string("lost track of ") + SignTool + ": " + std::strerror(errno));
  }
  if (!WIFEXITED(status)) throw Error(std::string(SignTool) + " was ended by a signal");
  return WEXITSTATUS(status);
}

}  // namespace

void SignInstaller(const std::string& installer, const SignOptions& options) {
  const std::string signedCopy = installer + ".signing";
  // Clears any copy left by an earlier run; that there is none is the usual case, so the result is
  // ignored.
  std::remove(signedCopy.c_str());
  std::vector<std::string> arguments = {"sign", "-h", "sha256", "-certs", options.CertificatePath,
                                        "-key", options.KeyPath};
  if (options.PasswordFile) {
    arguments.push_back("-readpass");
    arguments.push_back(*options.PasswordFile);
  }
  arguments.insert(arguments.end(), {"-in", installer, "-out", signedCopy});
  int status = -1;
  try {
    status = RunTool(arguments);
  } catch (const Error&) {
    std::remove(signedCopy.c_str());
    std::remove(installer.c_str());
    throw;
  }
  struct stat facts {};
  // The conditions run in order and stop at the first failure. The copy gets the installer's
  // permission bits (mode 0100755 gives 0755) before the rename, which comes last so that the
  // installer is replaced in one step.
  if (status != 0 || stat(installer.c_str(), &facts) != 0 ||
      chmod(signedCopy.c_str(), facts.st_mode & 07777) != 0 ||
      std::rename(signedCopy.c_str(), installer.c_str()) != 0) {
    std::remove(signedCopy.c_str());
    std::remove(installer.c_str());
    throw Error("cannot sign '" + installer + "'" +
                (status != 0 ? std::string(": ") + SignTool + " failed (see its messages above)" : ""));
  }
}

}  // namespace sfx::mksfx
