// Signing a finished installer with Authenticode, through osslsigncode (Debian package
// osslsigncode), so that Windows shows the publisher instead of an unknown program.
//
// The signature goes where Authenticode puts it: a certificate table appended after the file,
// padded to 8 bytes, named by the PE header. The stub's prefix and the archive's offsets stay as
// they are, so the signed installer still opens as a ZIP, and the stub's size check accepts the
// table. Only a Windows stub (a PE file) can be signed.
#pragma once

#include <optional>
#include <string>

namespace sfx::mksfx {

struct SignOptions {
  std::string CertificatePath;  // the certificate (chain), PEM or DER
  std::string KeyPath;          // its private key
  // A file whose first line is the key's password. The password never goes on a command line:
  // osslsigncode reads the file itself (-readpass). Without it the key must be unencrypted.
  std::optional<std::string> PasswordFile;
};

// Signs `installer` in place with a SHA-256 Authenticode signature. osslsigncode writes the
// signed copy beside it, which replaces the installer only when signing succeeded. On failure
// the installer is removed (an unsigned copy must not pass for the signed one) and Error is
// thrown: osslsigncode cannot be started, or it failed (its own messages go to standard error).
void SignInstaller(const std::string& installer, const SignOptions& options);

}  // namespace sfx::mksfx
