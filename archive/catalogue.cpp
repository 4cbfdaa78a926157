#include "archive/catalogue.h"

#include <cstring>

#include "archive/extract.h"
#include "archive/licence.h"
#include "archive/listed_items.h"
#include "archive/outcome.h"
#include "archive/parallel_extract.h"
#include "archive/state.h"
#include "archive/verdict.h"
#include "resources/uLOCsfx.h"
#include "support/paths.h"

namespace sfx {

namespace {

constexpr char LicenceMarker[] = "!!licen";
constexpr int32_t LicenceMarkerLength = sizeof LicenceMarker - 1;

}  // namespace

bool IsLicenceName(const Text& entryName) {
  const Text name = LowerCaseAscii(FileNameOf(entryName));
  return name.size() >= LicenceMarkerLength && std::memcmp(name.c_str(), LicenceMarker, LicenceMarkerLength) == 0;
}

Text PathBelowInstallPath(const Text& entryName) {
  Text path = DropTrailingBackslash(Text(InstallPath, TextLength(InstallPath)));
  path.Append(config::NativeSeparator);
  path.Append(ToBackslashes(entryName));
  return path;
}

bool IsFolder(const Text& path) {
  Text pattern = DropTrailingBackslash(path);
  pattern.Append(config::NativeSeparator);
  return PathExists(pattern.data());
}

void NoteNoFolder(const Text& folder, uint32_t error) {
  if constexpr (!config::OutcomeLine) {
    NoteInstallFailure();
    return;
  }
  Text probe = folder;
  if (!PathExists(probe.data())) {
    NoteSystemFailure(folder, error);
    return;
  }
  Text cause = folder;
  cause.Append(": non è una cartella");
  NoteCauseText(cause);
}

bool CreateTargetFolder(WalkContext& walk) {
  if constexpr (config::ParallelExtraction) {
    if (walk.WalkMode == PassMode::InstallMode) KeepFoldersMadeAhead(walk.EntryOrdinal);
  }
  walk.TargetFolder = FolderOf(walk.DestinationPath);
  // Most entries land in the folder of the entry before them.
  if (config::ReadyFolderKept && walk.TargetFolder.size() == walk.ReadyFolder.size() &&
      walk.TargetFolder.Equals(walk.ReadyFolder.c_str())) {
    return true;
  }
  Text probe = walk.TargetFolder;
  // Most of the others land in a folder that an earlier entry made: one test answers for them.
  bool ready = PathExists(probe.data());
  uint32_t error = 0;
  if (!ready) {
    // Archives list a folder's parent before it, so one call makes most folders; ForceFolders
    // makes the rest from the outermost level down.
    if (!CreateDirectoryA(walk.TargetFolder.c_str(), nullptr)) ForceFolders(walk.TargetFolder);
    error = GetLastError();
    probe = walk.TargetFolder;
    ready = PathExists(probe.data());
  }
  if (ready) {
    if (config::ReadyFolderKept) walk.ReadyFolder = walk.TargetFolder;
    return true;
  }
  MessageBoxA(nullptr, walk.TargetFolder.c_str(), "Errore nel cambio directory", MbOk);
  // The licence's folder in the temporary folder is no part of the install.
  if (walk.WalkMode == PassMode::InstallMode) NoteSystemFailure(walk.TargetFolder, error);
  return false;
}

bool CatalogueBegin(WalkContext& walk) {
  SendMessageA(walk.EntryList, LbResetContent, 0, 0);
  return true;
}

StepOutcome CatalogueStep(WalkContext& walk) {
  NoteListedItem(SendMessageA(walk.EntryList, LbAddString, 0, reinterpret_cast<LParam>(walk.EntryName.c_str())));
  // Only an entry a password could unlock needs one: the install refuses the others unasked.
  if (NeedsUnlocking(walk.EntryName, LocalHeader.Flags) &&
      MethodVerdict(walk.EntryName, LocalHeader.Flags, LocalHeader.Method) == Verdict::Accepted) {
    EncryptedFileListed = true;
  }
  if (!IsLicenceName(walk.EntryName) || LicenceShown) return StepOutcome::Continue;
  // Its password is asked for only by the install pass; undeciphered it would show as noise.
  if (LocalHeader.Flags & FlagEncrypted) return StepOutcome::Continue;

  InstallPath[0] = '\0';
  GetTempPathA(InstallPathSize, InstallPath);
  // Without a temporary folder the path below would start at the root of the file system.
  if (InstallPath[0] == '\0') return StepOutcome::Continue;
  walk.DestinationPath = PathBelowInstallPath(walk.EntryName);
  if (config::WindowsNames && !FitsWindowsPathLimit(walk.DestinationPath)) {
    MessageBoxA(nullptr, VerdictText(Verdict::UnsafeName), ErrorCaption, MbOk);
    NameRefused = true;
    return StepOutcome::Abort;
  }
  // Without its folder the licence is not shown, but every later entry is still listed, so that
  // the install pass knows them all.
  if (!PathExists(walk.DestinationPath.data()) && !CreateTargetFolder(walk)) return StepOutcome::Continue;
  if (!ExtractEntry(walk)) return StepOutcome::Abort;
  ShowLicence(walk);
  LicenceShown = true;
  return StepOutcome::Continue;
}

void CatalogueReport(WalkContext& walk) {
  if (SendMessageA(walk.EntryList, LbGetCount, 0, 0) == 0) {
    MessageBoxA(nullptr, "Impossibile leggere header", ErrorCaption, MbOk);
    NoteDamage();
  }
}

}  // namespace sfx
