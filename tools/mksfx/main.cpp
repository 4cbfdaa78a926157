// mksfx: packs files, folders or a ZIP into a self-extracting installer, and lists or tests
// installers. Exit status: 0 on success, 1 on an error or a failed test, 2 on a usage error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "archive/names.h"
#include "sfx_package.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/inspect.h"
#include "tools/mksfx/pack.h"
#include "tools/mksfx/preflight.h"
#include "tools/mksfx/sign.h"

namespace sfx::mksfx {
namespace {

constexpr char Description[] =
    "mksfx packs files, folders or one existing .zip into a self-extracting installer: the\n"
    "stub program, an 8-byte prefix and a ZIP archive that the stub extracts when run.\n"
    "The installer also opens as an ordinary ZIP (unzip, 7z, bsdtar).\n";

constexpr char Footer[] =
    "Inputs are stored under the relative paths they are given by (folders recursively, in\n"
    "sorted order; '.' stores a folder's contents at the top). A single input ending in .zip\n"
    "is unpacked and its entries re-written; among other inputs it is stored as a file.\n"
    "Names must be UTF-8. The licence may hold at most 20000 bytes, the most the installer\n"
    "shows. -o - writes the installer to standard output; an existing output must be a\n"
    "regular file, which is replaced only once the installer is complete.\n"
    "\n"
    "ENCRYPTION IS WEAK. --password-file and --password-prompt apply traditional ZIP\n"
    "encryption, which is easily broken: it keeps casual readers out and nothing more.\n"
    "The password is never taken on the command line, where other users could see it.\n"
    "\n"
    "Set SOURCE_DATE_EPOCH to store that time for every file instead of its own.\n"
    "\n"
    "Exit status: 0 done, 1 an error or a failed --test, 2 a usage error.\n"
    "\n"
    "Examples:\n"
    "  mksfx -o setup --licence LICENCE.txt --run 'app/start.sh' -C dist app\n"
    "  mksfx -o setup --stub win32 release.zip\n"
    "  mksfx --list setup\n"
    "  mksfx --test setup --password-file secret.txt\n";

// The help lists each option with its value's name only: what the option excludes is said in
// the error when both are given. The manual's option list is made from this help at build
// time, and so is the bash completion (cmake/FromHelp.cmake, which reads one option per line or
// two).
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(30); }
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_type_size() == 0 ? "" : " " + opt->get_type_name();
  }
};

std::string ReadPasswordFile(const std::string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  std::string text(bytes.begin(), bytes.end());
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty())
    throw Error("the password file '" + path + "' holds no password on its first line");
  return text;
}

std::string AskPassword(bool confirm) {
  std::string first = PromptWithoutEcho("Password: ");
  if (first.empty()) throw Error("no password was typed");
  if (confirm && PromptWithoutEcho("Password again: ") != first) {
    throw Error("the two passwords differ");
  }
  return first;
}

// A named stub is looked for beside mksfx (the build tree, where the build links the Windows
// stub beside the POSIX one, or a copied pair) and then in the installed stub folder relative
// to mksfx's own, so mksfx works wherever it is installed without a path compiled in.
std::string StubPathFor(const std::string& choice) {
  const char* file = choice == "posix" ? "sfxkit-stub" : choice == "win32" ? "sfxkit-stub.exe"
                                                                         : nullptr;
  if (!file) return choice;
  const std::string here = ExecutableFolder();
  if (here.empty()) throw Error("cannot tell where mksfx is, to find its stubs; give --stub PATH");
  const std::string candidates[] = {here + "/" + file,
                                    here + "/" + package::StubFolderFromTools + "/" + file};
  std::string looked;
  for (const std::string& path : candidates) {
    if (IsReadableFile(path)) return path;
    looked += (looked.empty() ? "'" : " and '") + path + "'";
  }
  throw Error("the " + std::string(choice == "posix" ? "POSIX" : "Windows") +
              " stub was not found (looked for " + looked + "); " +
              (choice == "posix" ? "build the sfxkit-stub target"
                                 : "build it with the mingw preset") +
              ", or give --stub PATH");
}

// What a level must be, checked on the text so that a word is not reported as out of range.
std::string LevelProblem(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return "'" + text + "' is not a number; give 0 to 12";
  }
  if (text.size() > 2 || std::stoi(text) > 12) return text + " is more than 12; give 0 to 12";
  return "";
}

// Where each input of `options` is opened, as the packer opens it.
// The Windows stub shows the licence in code page 1252: a licence it would garble is worth a
// warning. The stub is the Windows one when its file starts as a PE image does ("MZ").
void WarnOfLicenceWindowsCannotShow(const std::string& stubPath, const std::optional<std::string>& licence) {
  if (!licence) return;
  std::ifstream stubFile(stubPath, std::ios::binary);
  char magic[2] = {};
  if (!stubFile.read(magic, 2) || magic[0] != 'M' || magic[1] != 'Z') return;
  std::ifstream licenceFile(*licence, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(licenceFile)), std::istreambuf_iterator<char>());
  if (FitsWindows1252(text.data(), text.size())) return;
  std::cerr << "mksfx: warning: the licence '" << *licence
            << "' holds characters that Windows-1252 lacks; the Windows installer shows them garbled\n";
}

// Usage errors: one line naming the problem, one pointing to the help; status 2.
int UsageError(const std::string& problem) {
  std::cerr << "mksfx: " << problem << "\nmksfx: see 'mksfx --help' for the options\n";
  return 2;
}

// Edits that turn one name into another, a swap of two neighbouring letters counting as one.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "; did you mean '--level'?" for the first long option on the command line that mksfx does not
// know and that lies within two edits of one it does; otherwise nothing.
std::string NearestOptionHint(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> known;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) known.push_back(name);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
    const std::string name = arg.substr(2, arg.find('=') - 2);
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    const std::string* nearest = nullptr;
    size_t best = 3;
    for (const std::string& candidate : known) {
      const size_t distance = EditDistance(name, candidate);
      if (distance < best) {
        best = distance;
        nearest = &candidate;
      }
    }
    if (nearest) return "; did you mean '--" + *nearest + "'?";
  }
  return "";
}

std::vector<std::string> InputPaths(const PackOptions& options) {
  std::vector<std::string> paths;
  for (const std::string& input : options.Inputs) {
    if (!input.empty() && input[0] == '/') {
      paths.push_back(input);
    } else if (options.BaseFolder.empty()) {
      paths.push_back(input);
    } else {
      paths.push_back(options.BaseFolder + "/" + input);
    }
  }
  if (options.LicencePath) paths.push_back(*options.LicencePath);
  return paths;
}

int Run(int argc, char** argv) {
  CLI::App app{Description, "mksfx"};
  app.footer(Footer);
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("-V,--version", std::string("mksfx ") + package::Version,
                       "Print the version and exit");

  std::string output;
  std::vector<std::string> inputs;
  std::string stub = "posix";
  std::string baseFolder;
  std::optional<std::string> licence;
  std::optional<std::string> run;
  int level = DefaultLevel;
  unsigned threads = 0;
  bool followLinks = false;
  std::string passwordFile;
  bool passwordPrompt = false;
  std::string listPath;
  std::string testPath;

  auto* outOpt = app.add_option("-o,--output", output, "The installer to write (-: standard output)")
                     ->type_name("FILE");
  auto* inOpt = app.add_option("inputs", inputs, "Files and folders to pack, or one .zip")
                    ->type_name("INPUT...");
  app.add_option("--stub", stub, "posix (default), win32, or the path of a stub program")
      ->type_name("STUB");
  app.add_option("-C,--directory", baseFolder, "Find the inputs below this folder")
      ->type_name("DIR");
  app.add_option(
         "--licence,--license", licence,
         "Text file shown as the licence (entry \"" + std::string(LicenceEntryName) + "\")")
      ->type_name("FILE");
  app.add_option("--run", run, "Command the installer starts in the install folder afterwards")
      ->type_name("COMMAND");
  app.add_option("--level", level,
                 "Deflate level, 0 (store) to 12 (smallest); default " + std::to_string(DefaultLevel))
      ->type_name("LEVEL")
      ->check(CLI::Validator(
          [](std::string& text) { return LevelProblem(text); }, "", "level"));
  app.add_option("--threads", threads, "Compress on this many threads (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u).description(""));
  auto* fileOpt = app.add_option("--password-file", passwordFile,
                                 "Encrypt (weakly) with the password on this file's first line")
                      ->type_name("FILE");
  auto* promptOpt = app.add_flag("--password-prompt", passwordPrompt,
                                 "Encrypt (weakly) with a password typed on the terminal");
  fileOpt->excludes(promptOpt);
  app.add_flag("--follow-links", followLinks,
               "Pack what symbolic links leading outside their input folder point to, and a link"
               " of an input ZIP as the file it points to in that ZIP");
  auto* listOpt = app.add_option("--list", listPath, "List the entries of an installer")
                      ->type_name("INSTALLER");
  auto* testOpt =
      app.add_option("--test", testPath, "Check every entry of an installer without installing it")
          ->type_name("INSTALLER");
  // Authenticode signing of the finished installer, through osslsigncode.
  SignOptions signing;
  auto* certOpt = app.add_option("--sign-cert", signing.CertificatePath,
                                 "Sign the installer with this certificate (Windows stub)")
                      ->type_name("FILE");
  auto* keyOpt = app.add_option("--sign-key", signing.KeyPath, "The certificate's private key")
                     ->type_name("FILE");
  auto* signPassOpt = app.add_option("--sign-pass-file", signing.PasswordFile,
                                     "The key's password, on this file's first line")
                          ->type_name("FILE");
  certOpt->needs(keyOpt);
  keyOpt->needs(certOpt);
  signPassOpt->needs(keyOpt);

  listOpt->excludes(testOpt)->excludes(outOpt)->excludes(inOpt);
  testOpt->excludes(outOpt)->excludes(inOpt);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0; everything else is a usage error.
    if (e.get_exit_code() == 0) return app.exit(e);
    return UsageError(e.what() + NearestOptionHint(app, argc, argv));
  }
  if (output == StandardOutputName && !signing.KeyPath.empty()) {
    return UsageError("an installer written to standard output cannot be signed; give -o FILE");
  }

  if (!listPath.empty()) return ListInstaller(listPath, std::cout, std::cerr) == 0 ? 0 : 1;

  std::string password;
  if (!passwordFile.empty()) password = ReadPasswordFile(passwordFile);
  if (passwordPrompt) password = AskPassword(testPath.empty());

  if (!testPath.empty())
    return TestInstaller(testPath, password, std::cout, std::cerr) == 0 ? 0 : 1;

  if (output.empty() || inputs.empty()) return UsageError("give -o OUTPUT and at least one input");
  PackOptions options;
  options.Output = output;
  options.StubPath = StubPathFor(stub);
  options.Inputs = inputs;
  options.BaseFolder = baseFolder;
  options.LicencePath = licence;
  options.RunCommand = run;
  options.Level = level;
  options.Threads = threads;
  options.FollowLinks = followLinks;
  options.Password = password;
  options.FixedTime = ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"));
  options.ShowProgress = StandardErrorIsTerminal();
  CheckStub(options.StubPath);
  if (output != StandardOutputName) CheckOutputPlace(output, InputPaths(options));
  PackSummary summary = Pack(options);
  if (!signing.KeyPath.empty()) SignInstaller(output, signing);
  for (const std::string& w : summary.Warnings) std::cerr << "mksfx: warning: " << w << "\n";
  WarnOfLicenceWindowsCannotShow(options.StubPath, licence);
  std::cerr << "mksfx: wrote " << (output == StandardOutputName ? "the installer to standard output"
                                                                 : "'" + output + "'")
            << ": " << summary.Entries << (summary.Entries == 1 ? " entry, " : " entries, ")
            << summary.InstallerSize << " bytes\n";
  return 0;
}

}  // namespace
}  // namespace sfx::mksfx

int main(int argc, char** argv) {
  try {
    return sfx::mksfx::Run(argc, argv);
  } catch (const sfx::mksfx::Error& e) {
    std::cerr << "mksfx: error: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << "mksfx: error: out of memory\n";
  }
  return 1;
}
