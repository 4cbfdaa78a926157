#include "archive/install.h"

#include <cstdlib>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/extract.h"
#include "archive/state.h"
#include "integrity/zipcrypto.h"
#include "resources/uLOCsfx.h"
#include "support/helpers.h"

namespace sfx {

namespace {

constexpr int PasswordTries = 3;
constexpr int32_t HeaderBlockSize = 2 * EncryptionHeaderSize;
constexpr char LaunchArgument[] = " /INIT";
constexpr char TemplatesFolderMark[] = "templates";
constexpr int32_t TemplatesLevels = 3;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

void ClearEntrySelection(const WalkContext& walk) {
  if (SelectionIndex >= 0) SendMessageA(walk.EntryList, LbSetSel, 0, SelectionIndex);
}

bool TestPassword(uint8_t* headerBlock) {
  const uint32_t modTimeDate = static_cast<uint32_t>(LocalHeader.ModTime) |
                               static_cast<uint32_t>(LocalHeader.ModDate) << 16;
  return CheckPassword(headerBlock, EncryptionHeaderSize, LocalHeader.Flags, LocalHeader.Crc32, modTimeDate,
                       Password.c_str(), Password.size());
}

// The password step of an encrypted entry; ArchiveHandle stands at its encryption header and
// is left after it.
bool UnlockEntry() {
  uint8_t headerBlock[HeaderBlockSize] = {};
  uint32_t countRead = 0;
  ReadFile(ArchiveHandle, headerBlock, EncryptionHeaderSize, &countRead, nullptr);
  std::memcpy(headerBlock + EncryptionHeaderSize, headerBlock, EncryptionHeaderSize);
  bool unlocked = !Password.empty() && TestPassword(headerBlock);
  for (int tries = 0; !unlocked && tries < PasswordTries; ++tries) {
    DialogBoxParamA(ProgramInstance(), "PASSWD", nullptr, InstallDialogs.Passwd, 0);
    Password = TextFromCounted(PasswordEntry, static_cast<uint16_t>(PasswordLength));
    unlocked = TestPassword(headerBlock);
  }
  return unlocked;
}

bool EqualsIgnoringAsciiCase(const Text& a, const Text& b) {
  return a.size() == b.size() && std::memcmp(LowerCaseAscii(a).c_str(), LowerCaseAscii(b).c_str(), a.size()) == 0;
}

void ApplyLaunchRules(WalkContext& walk) {
  walk.LowerFileName = LowerCaseAscii(FileNameOf(walk.DestinationPath));
  if (!AutorunCommand.empty() && EqualsIgnoringAsciiCase(walk.LowerFileName, AutorunCommand)) {
    // The name is taken as the file is called, not as the command spells it: on a file system
    // that tells case apart, only that spelling starts the program.
    Text program = DropTrailingBackslash(FolderOf(walk.DestinationPath));
    program.Append('/');
    program.Append(FileNameOf(walk.DestinationPath));
    Text command = LaunchPath(program);
    command.Append(LaunchArgument);
    AutorunCommand = command;
  }
  if (AutorunCommand.empty() && IsLauncherName(walk.LowerFileName)) {
    Text command = LaunchPath(walk.DestinationPath);
    command.Append(LaunchArgument);
    AutorunCommand = command;
  }
}

void BuildDestination(WalkContext& walk) {
  walk.DestinationPath.Clear();
  walk.EntryName = ToBackslashes(walk.EntryName);
  if (TemplatesLayout) walk.DestinationPath = ApplyTemplatesRule(walk.EntryName);
  if (walk.DestinationPath.empty()) walk.DestinationPath = PathBelowInstallPath(walk.EntryName);
}

// What to do with a file that exists already: true to write it.
bool OverwriteExisting(const WalkContext& walk) {
  if (TemplatesLayout || OverwriteMode == OverwriteAll) return true;
  if (OverwriteMode == AskEach) {
    OverwriteName = FileNameOf(walk.DestinationPath);
    DialogBoxParamA(ProgramInstance(), "FileExist", nullptr, InstallDialogs.FileExist, 0);
    return OverwriteAnswer != 0;
  }
  return false;
}

Text CurrentFolder() {
  char small[InstallPathSize];
  const uint32_t length = GetCurrentDirectoryA(sizeof small, small);
  if (length < sizeof small) return Text(small, static_cast<int32_t>(length));
  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (!buffer) std::abort();
  const uint32_t copied = GetCurrentDirectoryA(length + 1, buffer);
  Text folder = copied <= length ? Text(buffer, static_cast<int32_t>(copied)) : Text();
  std::free(buffer);
  return folder;
}

}  // namespace

int32_t FindEntryItem(Window list, const Text& name) {
  const LParam text = reinterpret_cast<LParam>(name.c_str());
  const LResult first = SendMessageA(list, LbFindStringExact, static_cast<WParam>(-1), text);
  const LResult count = SendMessageA(list, LbGetCount, 0, 0);
  LResult index = first;
  // Matches ignore case and may repeat; each round finds the next one, wrapping to `first`.
  for (LResult round = 0; index != LbErr && round < count; ++round) {
    if (SendMessageA(list, LbGetSel, static_cast<WParam>(index), 0) > 0 &&
        SendMessageA(list, LbGetTextLen, static_cast<WParam>(index), 0) == name.size()) {
      Text item;
      item.Assign(name.c_str(), name.size());
      SendMessageA(list, LbGetText, static_cast<WParam>(index), reinterpret_cast<LParam>(item.data()));
      if (std::memcmp(item.c_str(), name.c_str(), static_cast<size_t>(name.size())) == 0) {
        return static_cast<int32_t>(index);
      }
    }
    index = SendMessageA(list, LbFindStringExact, static_cast<WParam>(index), text);
    if (index == first) break;
  }
  return -1;
}

Text ApplyTemplatesRule(Text& entryName) {
  const char separator = config::NativeSeparator;
  const Text lowered = LowerCaseAscii(entryName);
  const char* found = std::strstr(lowered.c_str(), TemplatesFolderMark);
  if (!found) {
    entryName = FileNameOf(entryName);
    return Text();
  }
  // Back from the mark to the separator in front of its folder.
  int32_t start = static_cast<int32_t>(found - lowered.c_str());
  while (start > 0 && entryName[start - 1] != separator) --start;
  entryName = Text(entryName.c_str() + start, entryName.size() - start);

  const Text base = DropTrailingBackslash(Text(InstallPath, TextLength(InstallPath)));
  Text exception("qj");
  exception.Append(separator);
  exception.Append("zant3");
  if (std::strstr(LowerCaseAscii(base).c_str(), exception.c_str())) return Text();

  int32_t cut = base.size() - 2;
  for (int32_t met = 0; cut >= 0; --cut) {
    if (base[cut] == separator && ++met == TemplatesLevels) break;
  }
  Text destination(base.c_str(), cut >= 0 ? cut + 1 : 0);
  destination.Append(entryName);
  return destination;
}

bool IsLauncherName(const Text& lowerFileName) {
  const int32_t n = lowerFileName.size();
  return n >= 4 && std::memcmp(lowerFileName.c_str(), "zant", 4) == 0 && (n < 6 || lowerFileName[5] != 'r') &&
         std::memcmp(lowerFileName.c_str() + n - 4, ".exe", 4) == 0;
}

Text LaunchPath(const Text& path) {
  Text full;
  const bool rooted = !path.empty() && IsSeparator(path[0]);
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (!rooted && !drive) {
    full = CurrentFolder();
    if (!full.empty()) {
      full = DropTrailingBackslash(full);
      full.Append(config::NativeSeparator);
    }
  }
  full.Append(path);
  if (!std::strchr(full.c_str(), ' ') && !std::strchr(full.c_str(), '\t')) return full;
  Text quoted("\"");
  quoted.Append(full);
  quoted.Append('"');
  return quoted;
}

StepOutcome InstallStep(WalkContext& walk) {
  SelectionIndex = FindEntryItem(walk.EntryList, walk.EntryName);
  const bool folderEntry = IsFolderEntry(walk.EntryName);

  walk.EntryUnlocked = false;
  if (folderEntry || (LocalHeader.Flags & FlagEncrypted) == 0) {
    walk.EntryUnlocked = true;
  } else {
    walk.EntryUnlocked = UnlockEntry();
  }
  if (!walk.EntryUnlocked) return StepOutcome::Stop;

  BuildDestination(walk);
  if (folderEntry) {
    if (!CreateTargetFolder(walk)) return StepOutcome::Stop;
    ClearEntrySelection(walk);
    return StepOutcome::Continue;
  }

  ApplyLaunchRules(walk);

  if (!PathExists(walk.DestinationPath.data())) {
    if (!CreateTargetFolder(walk)) return StepOutcome::Stop;
  } else if (!OverwriteExisting(walk)) {
    ClearEntrySelection(walk);
    return StepOutcome::Continue;
  }
  return ExtractEntry(walk) ? StepOutcome::Continue : StepOutcome::Abort;
}

void InstallReport(WalkContext& walk) {
  if (!walk.EntryUnlocked) return;
  if (SendMessageA(walk.EntryList, LbGetSelCount, 0, 0) != 0) {
    MessageBoxA(nullptr, "Errore CRC", ErrorCaption, MbOk);
    SendMessageA(GetDlgItem(walk.DialogWindow, StatusLineId), WmSetText, 0, reinterpret_cast<LParam>("Errore CRC"));
  }
}

}  // namespace sfx
