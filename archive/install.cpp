#include "archive/install.h"

#include <cstdlib>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/extract.h"
#include "archive/listed_items.h"
#include "archive/names.h"
#include "archive/outcome.h"
#include "archive/state.h"
#include "integrity/zipcrypto.h"
#include "resources/uLOCsfx.h"
#include "support/paths.h"

namespace sfx {

namespace {

constexpr int PasswordTries = 3;
constexpr int32_t HeaderBlockSize = 2 * EncryptionHeaderSize;
constexpr char LaunchArgument[] = " /INIT";
constexpr char TemplatesFolderMark[] = "templates";
constexpr int32_t TemplatesLevels = 3;

// The program a launch command starts, when it is a file below the install folder: the path
// as the pass builds destinations, so that it compares equal to the entry that writes it.
struct LaunchTarget {
  Text Program;      // empty when the command names no file below the install folder
  bool BareName;     // named without a folder: a file only when one is there at the start
  bool Verified;     // this run wrote Program and its CRC matched
};

struct PassState {
  LaunchTarget Launch;
  bool PasswordStopped;  // the pass stopped at an entry that no password unlocked
  int32_t EntriesFailed; // entries written but not verified
  bool Reported;         // the walk reached its end-of-walk report
  bool CommandUtf8;      // a launch rule built AutorunCommand from a name marked UTF-8
};

PassState Pass;


bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsMarkedUtf8(const WalkContext& walk) { return (walk.Listed.Flags & FlagUtf8Name) != 0; }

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
    TakeTypedPassword();
    unlocked = TestPassword(headerBlock);
  }
  return unlocked;
}

bool EqualsIgnoringAsciiCase(const Text& a, const Text& b) {
  return a.size() == b.size() && std::memcmp(LowerCaseAscii(a).c_str(), LowerCaseAscii(b).c_str(), a.size()) == 0;
}

void NameLaunchProgram(const Text& destination) {
  Pass.Launch.Program = destination;
  Pass.Launch.BareName = false;
  Pass.Launch.Verified = false;
}

bool IsRooted(const Text& path) {
  return (!path.empty() && IsSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

// The length of InstallPath less one trailing separator: the install folder as the
// destinations spell it.
int32_t InstallFolderLength() {
  int32_t n = TextLength(InstallPath);
  if (n > 0 && InstallPath[n - 1] == config::NativeSeparator) --n;
  return n;
}

// The program part of a command line as WinExec takes it at first: a quoted text up to the
// closing quote, or else the first word.
Text ProgramOfCommand(const Text& command) {
  const char* start = command.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  const char* end = start;
  if (*start == '"') {
    end = ++start;
    while (*end && *end != '"') ++end;
  } else {
    while (*end && *end != ' ' && *end != '\t') ++end;
  }
  return Text(start, static_cast<int32_t>(end - start));
}

// The launch target of a command the licence gave, before any entry is written: a rooted
// program counts only when it lies below the install folder.
void NameLicenceProgram() {
  Text program = ProgramOfCommand(AutorunCommand);
  if (program.empty()) return;
  ToBackslashesInPlace(program.data());
  if (IsRooted(program)) {
    const int32_t n = InstallFolderLength();
    if (program.size() > n + 1 && std::memcmp(program.c_str(), InstallPath, static_cast<size_t>(n)) == 0 &&
        program[n] == config::NativeSeparator) {
      NameLaunchProgram(program);
    }
    return;
  }
  NameLaunchProgram(PathBelowInstallPath(program));
  Pass.Launch.BareName = !std::strchr(program.c_str(), config::NativeSeparator);
}

// False when another user could have put or could swap the program: the install folder, a
// folder below it down to the program, or the program itself is not private to this user.
// Each is checked as the program's path cut at the separator after it (the root, as the install
// folder, is left to the system).
bool LaunchChainIsPrivate(const Text& program) {
  Text path = program;
  const int32_t first = InstallFolderLength();
  for (int32_t i = first > 0 ? first : 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != config::NativeSeparator) continue;
    const char kept = path[i];
    path[i] = '\0';
    const bool isPrivate = IsPrivateToUser(path.c_str());
    path[i] = kept;
    if (!isPrivate) return false;
  }
  return true;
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
    NameLaunchProgram(walk.DestinationPath);
    Pass.CommandUtf8 = IsMarkedUtf8(walk);
  }
  if (AutorunCommand.empty() && IsLauncherName(walk.LowerFileName)) {
    Text command = LaunchPath(walk.DestinationPath);
    command.Append(LaunchArgument);
    AutorunCommand = command;
    NameLaunchProgram(walk.DestinationPath);
    Pass.CommandUtf8 = IsMarkedUtf8(walk);
  }
}

// The destination of a name marked UTF-8: the install folder, typed in the code page, joined
// in UTF-8 (each code page byte takes at most three UTF-8 bytes).
Text PathBelowInstallPathUtf8(const Text& entryName) {
  char folder[InstallPathSize * 3];
  NativeToUtf8(InstallPath, folder, sizeof folder);
  Text path = DropTrailingBackslash(Text(folder, TextLength(folder)));
  path.Append(config::NativeSeparator);
  path.Append(ToBackslashes(entryName));
  return path;
}

void BuildDestination(WalkContext& walk) {
  walk.DestinationPath.Clear();
  walk.EntryName = ToBackslashes(walk.EntryName);
  if (TemplatesLayout) walk.DestinationPath = ApplyTemplatesRule(walk.EntryName);
  if (walk.DestinationPath.empty()) {
    walk.DestinationPath =
        IsMarkedUtf8(walk) ? PathBelowInstallPathUtf8(walk.EntryName) : PathBelowInstallPath(walk.EntryName);
  }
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

// The target of a link entry, decoded into memory through the same path as a file's data.
struct LinkTarget {
  char bytes[MaxLinkTargetLength + 1];
  uint32_t length;
};
LinkTarget DecodedTarget;

uint32_t WriteLinkTarget(EntryState&, const void* data, uint32_t count) {
  const uint32_t room = MaxLinkTargetLength - DecodedTarget.length;
  if (count > room) count = room;
  std::memcpy(DecodedTarget.bytes + DecodedTarget.length, data, count);
  DecodedTarget.length += count;
  return count;
}

// A link entry: its target is read and verified before anything is made; one that could lead
// outside the install folder is refused as an unsafe name. No launch rule names a link.
StepOutcome InstallLink(WalkContext& walk) {
  if (walk.Listed.UncompressedSize > static_cast<uint32_t>(MaxLinkTargetLength)) {
    MessageBoxA(nullptr, "Errore di filename in archivio.", ErrorCaption, MbOk);
    return StepOutcome::Abort;
  }
  DecodedTarget.length = 0;
  const EntryStreams streams = EntryIo;
  EntryIo.Write = WriteLinkTarget;
  const DecodeResult decoded = DecodeEntryData();
  EntryIo = streams;
  if (decoded != DecodeResult::Verified) {
    ++Pass.EntriesFailed;
    return StepOutcome::Continue;
  }
  if (!IsContainedLinkTarget(FolderDepth(walk.EntryName), DecodedTarget.bytes,
                             static_cast<int32_t>(DecodedTarget.length))) {
    MessageBoxA(nullptr, "Errore di filename in archivio.", ErrorCaption, MbOk);
    return StepOutcome::Abort;
  }
  DecodedTarget.bytes[DecodedTarget.length] = '\0';
  if (!PathExists(walk.DestinationPath.data())) {
    if (!CreateTargetFolder(walk)) return StepOutcome::Stop;
  } else if (!OverwriteExisting(walk)) {
    ClearEntrySelection(walk);
    return StepOutcome::Continue;
  }
  if (!CreateSymbolicLinkA(walk.DestinationPath.c_str(), DecodedTarget.bytes, 0)) {
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Impossibile aprire...", MbOk);
    ++Pass.EntriesFailed;
    return StepOutcome::Continue;
  }
  ClearEntrySelection(walk);
  return StepOutcome::Continue;
}

// True when item `index` of `list` is selected and its text is `name`, byte for byte.
bool ItemHolds(Window list, LResult index, const Text& name) {
  if (SendMessageA(list, LbGetSel, static_cast<WParam>(index), 0) <= 0 ||
      SendMessageA(list, LbGetTextLen, static_cast<WParam>(index), 0) != name.size()) {
    return false;
  }
  Text item;
  item.Assign(name.c_str(), name.size());
  SendMessageA(list, LbGetText, static_cast<WParam>(index), reinterpret_cast<LParam>(item.data()));
  return std::memcmp(item.c_str(), name.c_str(), static_cast<size_t>(name.size())) == 0;
}

bool IsKnownMethod() {
  if (LocalHeader.Flags & FlagStrongEncryption) return false;
  return LocalHeader.Method == MethodStored || LocalHeader.Method == MethodDeflated;
}

}  // namespace

int32_t FindEntryItem(Window list, const Text& name, int32_t listedItem) {
  // The search below visits every spelling of the name in other cases, one message round each:
  // the entry's own item, when the catalogue left it known, spares it.
  if (listedItem >= 0 && ItemHolds(list, listedItem, name)) return listedItem;
  const LParam text = reinterpret_cast<LParam>(name.c_str());
  const LResult first = SendMessageA(list, LbFindStringExact, static_cast<WParam>(-1), text);
  const LResult count = SendMessageA(list, LbGetCount, 0, 0);
  LResult index = first;
  // Matches ignore case and may repeat; each round finds the next one, wrapping to `first`.
  for (LResult round = 0; index != LbErr && round < count; ++round) {
    if (ItemHolds(list, index, name)) return static_cast<int32_t>(index);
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

namespace {

// The step proper; InstallStep notes every Stop and Abort as a failure of the pass.
StepOutcome InstallEntry(WalkContext& walk) {
  SelectionIndex = FindEntryItem(walk.EntryList, walk.EntryName, ListedItemOf(walk.EntryOrdinal));
  const bool folderEntry = IsFolderEntry(walk.EntryName);

  walk.EntryUnlocked = false;
  if (!folderEntry && !IsKnownMethod()) {
    MessageBoxA(nullptr, "Tipo di compressione sconosciuto", ErrorCaption, MbOk);
    return StepOutcome::Abort;
  }
  if (folderEntry || (LocalHeader.Flags & FlagEncrypted) == 0) {
    walk.EntryUnlocked = true;
  } else {
    walk.EntryUnlocked = UnlockEntry();
  }
  if (!walk.EntryUnlocked) {
    Pass.PasswordStopped = true;
    return StepOutcome::Stop;
  }

  BuildDestination(walk);
  if (folderEntry) {
    if (!CreateTargetFolder(walk)) return StepOutcome::Stop;
    ClearEntrySelection(walk);
    return StepOutcome::Continue;
  }
  if (config::SymbolicLinks && IsSymbolicLinkEntry(walk.Listed)) return InstallLink(walk);

  ApplyLaunchRules(walk);

  if (!PathExists(walk.DestinationPath.data())) {
    if (!CreateTargetFolder(walk)) return StepOutcome::Stop;
  } else if (!OverwriteExisting(walk)) {
    ClearEntrySelection(walk);
    return StepOutcome::Continue;
  }
  if (!ExtractEntry(walk)) return StepOutcome::Abort;
  const bool verified =
      SelectionIndex >= 0 && SendMessageA(walk.EntryList, LbGetSel, static_cast<WParam>(SelectionIndex), 0) == 0;
  if (!verified) ++Pass.EntriesFailed;
  if (!Pass.Launch.Program.empty() && walk.DestinationPath.Equals(Pass.Launch.Program.c_str())) {
    Pass.Launch.Verified = verified;
  }
  return StepOutcome::Continue;
}

}  // namespace

StepOutcome InstallStep(WalkContext& walk) {
  // A name marked UTF-8 keeps its characters in every path built, file made and text shown.
  SetNameEncoding(IsMarkedUtf8(walk) ? NameEncoding::Utf8 : NameEncoding::Native);
  const StepOutcome outcome = InstallEntry(walk);
  SetNameEncoding(NameEncoding::Native);
  if (outcome != StepOutcome::Continue) NoteInstallFailure();
  return outcome;
}

void InstallReport(WalkContext& walk) {
  Pass.Reported = true;
  const bool failed = Pass.PasswordStopped
                          ? Pass.EntriesFailed > 0
                          : walk.EntryUnlocked && SendMessageA(walk.EntryList, LbGetSelCount, 0, 0) != 0;
  if (!failed) return;
  NoteInstallFailure();
  MessageBoxA(nullptr, "Errore CRC", ErrorCaption, MbOk);
  SendMessageA(GetDlgItem(walk.DialogWindow, StatusLineId), WmSetText, 0, reinterpret_cast<LParam>("Errore CRC"));
}

void RunInstallPass(Window dialog) {
  ResetInstallState();
  if (!AutorunCommand.empty()) NameLicenceProgram();
  ConfineWritesBelow(InstallPath);
  WalkArchive(dialog, PassMode::InstallMode);
  ConfineWritesBelow(nullptr);
  if (!Pass.Reported) NoteInstallFailure();
}

void StartAutorunCommand() {
  if (AutorunCommand.empty() || Pass.PasswordStopped) return;
  LaunchTarget& launch = Pass.Launch;
  const bool inside =
      !launch.Program.empty() && (!launch.BareName || launch.Verified || PathExists(launch.Program.data()));
  if (inside) {
    if (!launch.Verified || !LaunchChainIsPrivate(launch.Program)) return;
    if (!MarkExecutable(launch.Program.c_str())) return;
  } else if (launch.BareName) {
    // Looked for in the current folder first: that folder must be one nobody else can fill.
    if (!IsPrivateToUser(InstallPath)) return;
  }
  if (!SetCurrentDirectoryA(InstallPath)) return;
  if (Pass.CommandUtf8) SetNameEncoding(NameEncoding::Utf8);
  WinExec(AutorunCommand.c_str(), SwShow);
  SetNameEncoding(NameEncoding::Native);
}

void ResetInstallState() {
  Pass.Launch.Program.Clear();
  Pass.Launch.BareName = false;
  Pass.Launch.Verified = false;
  Pass.PasswordStopped = false;
  Pass.EntriesFailed = 0;
  Pass.Reported = false;
  Pass.CommandUtf8 = false;
}

}  // namespace sfx
