#include "archive/install.h"

#include <cstdlib>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/extract.h"
#include "archive/ledger.h"
#include "archive/listed_items.h"
#include "archive/names.h"
#include "archive/outcome.h"
#include "archive/parallel_extract.h"
#include "archive/state.h"
#include "archive/verdict.h"
#include "resources/uLOCsfx.h"
#include "support/paths.h"

namespace sfx {

namespace {

constexpr int PasswordTries = 3;
constexpr char TemplatesFolderMark[] = "templates";
constexpr int32_t TemplatesLevels = 3;
constexpr uint32_t WinExecFailureLimit = 31;  // WinExec's results up to this one are failures

// The program a launch command starts, when it is a file below the install folder: the path
// as the pass builds destinations, so that it compares equal to the entry that writes it.
struct LaunchTarget {
  Text Program;      // empty when the command names no file below the install folder
  bool BareName;     // named without a folder: a file only when one is there at the start
  bool Named;        // an entry of the archive was met whose destination is Program
  bool Verified;     // the last write of this run to Program placed a file whose CRC matched
  bool LeavesFolder; // a relative program whose ".." leads out of the install folder
};

struct PassState {
  LaunchTarget Launch;
  bool PasswordStopped;  // the pass stopped at an entry that no password unlocked
  bool Reported;         // the walk reached its end-of-walk report
};

PassState Pass;


bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An entry done (made, or kept by the user's choice): its list item is cleared and its fate
// noted in the ledger.
void ClearEntrySelection(const WalkContext& walk, EntryFate fate) {
  MarkEntry(walk.EntryOrdinal, {fate, Verdict::Accepted});
  if (SelectionIndex >= 0) SendMessageA(walk.EntryList, LbSetSel, 0, SelectionIndex);
}

// A folder the entry needs was not made (CreateTargetFolder showed and noted it).
StepOutcome FolderNotMade(const WalkContext& walk) {
  MarkReason(walk.EntryOrdinal, {EntryFate::Failed, Verdict::NotWritten});
  return StepOutcome::Stop;
}

// The password step of an encrypted entry; ArchiveHandle stands at its encryption header and
// is left after it.
bool UnlockEntry() {
  EncryptionHeader header = {};
  ReadEncryptionHeader(&header);
  bool unlocked = Unlocks(&header, Password.c_str(), Password.size());
  for (int tries = 0; !unlocked && tries < PasswordTries; ++tries) {
    if (tries > 0) NotePasswordRefused(PasswordTries - tries);
    DialogBoxParamA(ProgramInstance(), "PASSWD", nullptr, InstallDialogs.Passwd, 0);
    TakeTypedPassword();
    unlocked = Unlocks(&header, Password.c_str(), Password.size());
  }
  return unlocked;
}

void NameLaunchProgram(const Text& destination) {
  Pass.Launch.Program = destination;
  Pass.Launch.BareName = false;
  Pass.Launch.Named = false;
  Pass.Launch.Verified = false;
}

// `path` with one separator between components and its "." components dropped: two spellings
// of one path that the system takes for the same give the same key.
Text PathKey(const Text& path) {
  Text key;
  for (int32_t i = 0; i < path.size(); ++i) {
    const bool componentStart = key.empty() || key.back() == config::NativeSeparator;
    if (IsSeparator(path[i])) {
      if (key.empty() || !componentStart) key.Append(config::NativeSeparator);
    } else if (!(componentStart && path[i] == '.' && (i + 1 == path.size() || IsSeparator(path[i + 1])))) {
      key.Append(path[i]);
    }
  }
  return key;
}

// Whether two paths name the same file, as the system compares names (case on Windows).
bool IsSameFile(const Text& first, const Text& second) {
  return CompareStringOrdinal(PathKey(first).c_str(), PathKey(second).c_str());
}

// The length of InstallPath less one trailing separator: the install folder as the
// destinations spell it.
int32_t InstallFolderLength() {
  int32_t n = TextLength(InstallPath);
  if (n > 0 && InstallPath[n - 1] == config::NativeSeparator) --n;
  return n;
}

// Where the part of `path` below the install folder begins, or -1 when `path` names nothing
// below it.
int32_t OffsetBelowInstallFolder(const Text& path) {
  const int32_t n = InstallFolderLength();
  if (path.size() > n + 1 && path[n] == config::NativeSeparator &&
      CompareStringOrdinal(Text(path.c_str(), n).c_str(), Text(InstallPath, n).c_str())) {
    return n + 1;
  }
  return -1;
}

// The launch target of a command the licence gave, before any entry is written: a rooted
// program counts only when it lies below the install folder; a relative one is taken below it
// as its entries are named ("./tool.sh" is the entry "tool.sh").
void NameLicenceProgram() {
  const LaunchProgram launch = LaunchProgramOf(AutorunCommand);
  if (launch.Program.empty()) return;
  if (launch.Rooted) {
    Text program = ToBackslashes(launch.Program);
    if constexpr (config::SystemCommandSearch) {
      Text folder = PathKey(Text(InstallPath, InstallFolderLength()));
      folder.Append(config::NativeSeparator);
      const Text key = PathKey(program);
      if (key.size() <= folder.size() ||
          !CompareStringOrdinal(Text(key.c_str(), folder.size()).c_str(), folder.c_str())) {
        // A program outside the install folder is nothing this run installed.
        Pass.Launch.LeavesFolder = true;
        return;
      }
      // Below the install folder as the destinations spell it.
      program = Text(InstallPath, InstallFolderLength());
      program.Append(key.c_str() + folder.size() - 1);
    }
    if (OffsetBelowInstallFolder(program) >= 0) NameLaunchProgram(program);
    return;
  }
  if (launch.LeavesFolder) {
    Pass.Launch.LeavesFolder = true;
    return;
  }
  NameLaunchProgram(PathBelowInstallPath(launch.Entry));
  Pass.Launch.BareName = launch.BareName;
}

void ApplyLaunchRules(WalkContext& walk) {
  walk.LowerFileName = LowerCaseAscii(FileNameOf(walk.DestinationPath));
  if (!AutorunCommand.empty() && CommandNamesFile(AutorunCommand, walk.LowerFileName)) {
    // The name is taken as the file is called, not as the command spells it: on a file system
    // that tells case apart, only that spelling starts the program.
    Text program = DropTrailingBackslash(FolderOf(walk.DestinationPath));
    program.Append(config::NativeSeparator);
    program.Append(FileNameOf(walk.DestinationPath));
    Text command = LaunchPath(program);
    command.Append(LaunchArgument);
    AutorunCommand = command;
    NameLaunchProgram(walk.DestinationPath);
  }
  if (AutorunCommand.empty() && IsLauncherName(walk.LowerFileName)) {
    Text command = LaunchPath(walk.DestinationPath);
    command.Append(LaunchArgument);
    AutorunCommand = command;
    NameLaunchProgram(walk.DestinationPath);
  }
}

void BuildDestination(WalkContext& walk) { walk.DestinationPath = DestinationOf(walk.EntryName); }

// `destination` from the first byte below the install folder; the whole of it when it lies
// elsewhere.
const char* PathBelowInstallFolder(const Text& destination) {
  const int32_t below = OffsetBelowInstallFolder(destination);
  return destination.c_str() + (below < 0 ? 0 : below);
}

// What to do with a file that exists already: true to write it.
bool OverwriteExisting(const WalkContext& walk) {
  if (OverwritesUnasked()) return true;
  if (OverwriteMode == AskEach) {
    OverwriteName = FileNameOf(walk.DestinationPath);
    NoteQuestionSubject(PathBelowInstallFolder(walk.DestinationPath));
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
LinkTarget DecodedTarget;

// A link entry: its target is read and verified before anything is made; one that could lead
// outside the install folder is refused, shown as an unsafe name. No launch rule names a link.
StepOutcome InstallLink(WalkContext& walk) {
  const Verdict target = DecodeLinkTarget(walk.EntryName, walk.Listed.UncompressedSize, &DecodedTarget);
  if (target == Verdict::CrcFailed) {
    MarkReason(walk.EntryOrdinal, {EntryFate::Failed, target});
    NoteCrcFailure(walk.EntryName);
    return StepOutcome::Continue;
  }
  if (target != Verdict::Accepted) {
    MessageBoxA(nullptr, VerdictText(Verdict::UnsafeName), ErrorCaption, MbOk);
    MarkReason(walk.EntryOrdinal, {EntryFate::Refused, target});
    NoteRefusedEntry(walk.EntryName, VerdictText(target));
    return StepOutcome::Abort;
  }
  if (!PathExists(walk.DestinationPath.data())) {
    if (!CreateTargetFolder(walk)) return FolderNotMade(walk);
  } else if (!OverwriteExisting(walk)) {
    ClearEntrySelection(walk, EntryFate::Skipped);
    return StepOutcome::Continue;
  }
  if (!CreateSymbolicLinkA(walk.DestinationPath.c_str(), DecodedTarget.Bytes, 0)) {
    const uint32_t error = GetLastError();
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Impossibile aprire...", MbOk);
    MarkReason(walk.EntryOrdinal, {EntryFate::Failed, Verdict::NotWritten});
    NoteSystemFailure(walk.DestinationPath, error);
    return StepOutcome::Continue;
  }
  ClearEntrySelection(walk, EntryFate::Verified);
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

}  // namespace

bool OverwritesUnasked() { return TemplatesLayout || OverwriteMode == OverwriteAll; }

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

Text DestinationOf(Text& entryName) {
  entryName = ToBackslashes(entryName);
  Text destination;
  if (TemplatesLayout) destination = ApplyTemplatesRule(entryName);
  if (destination.empty()) {
    destination = PathBelowInstallPath(entryName);
  }
  return destination;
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
  const Verdict method = MethodVerdict(walk.EntryName, LocalHeader.Flags, LocalHeader.Method);
  if (method != Verdict::Accepted) {
    MessageBoxA(nullptr, VerdictText(method), ErrorCaption, MbOk);
    MarkReason(walk.EntryOrdinal, {EntryFate::Refused, method});
    NoteRefusedEntry(walk.EntryName, VerdictText(method));
    return StepOutcome::Abort;
  }
  walk.EntryUnlocked = !NeedsUnlocking(walk.EntryName, LocalHeader.Flags) || UnlockEntry();
  if (!walk.EntryUnlocked) {
    Pass.PasswordStopped = true;
    MarkReason(walk.EntryOrdinal, {EntryFate::Failed, Verdict::WrongPassword});
    NoteRefusedEntry(walk.EntryName, VerdictText(Verdict::WrongPassword));
    return StepOutcome::Stop;
  }

  BuildDestination(walk);
  if (folderEntry) {
    if (!CreateTargetFolder(walk)) return FolderNotMade(walk);
    // A file of the folder's name passes the test above but holds nothing of the entry.
    if (!IsFolder(walk.TargetFolder)) {
      MessageBoxA(nullptr, walk.TargetFolder.c_str(), "Errore nel cambio directory", MbOk);
      NoteNoFolder(walk.TargetFolder, 0);
      return FolderNotMade(walk);
    }
    ClearEntrySelection(walk, EntryFate::Verified);
    return StepOutcome::Continue;
  }
  if (config::SymbolicLinks && IsSymbolicLinkEntry(walk.Listed)) return InstallLink(walk);

  ApplyLaunchRules(walk);
  // Every entry for the program's file counts, in whatever spelling it reaches the file: it makes
  // the command no system command, and the last write decides what is there (a skipped entry
  // leaves what was).
  const bool programFile = !Pass.Launch.Program.empty() && IsSameFile(walk.DestinationPath, Pass.Launch.Program);
  if (programFile) Pass.Launch.Named = true;

  // An entry handed to a worker had its file looked for when it was handed over.
  DestinationSeen seen = DestinationSeen::Unknown;
  if constexpr (config::ParallelExtraction) seen = DestinationAhead(walk);
  walk.PlaceUnreplacing = seen == DestinationSeen::Absent;
  if (config::ReadyFolderKept && OverwritesUnasked()) {
    // Whether the file exists changes nothing then but whether its folder is looked for, and
    // the folder is most often the one the entry before found.
    walk.PlaceUnreplacing = false;
    if (!CreateTargetFolder(walk)) return FolderNotMade(walk);
  } else if (seen == DestinationSeen::Unknown ? !PathExists(walk.DestinationPath.data()) : seen == DestinationSeen::Absent) {
    if (!CreateTargetFolder(walk)) return FolderNotMade(walk);
  } else if (!OverwriteExisting(walk)) {
    ClearEntrySelection(walk, EntryFate::Skipped);
    return StepOutcome::Continue;
  }
  if (!ExtractEntry(walk)) return StepOutcome::Abort;
  if (config::ParallelExtraction && !walk.HeldBack.empty()) {
    // The file appeared after it was looked for: it is asked about now, as it would have been.
    const bool overwrite = OverwriteExisting(walk);
    PlaceHeldBack(walk, overwrite);
    if (!overwrite) {
      ClearEntrySelection(walk, EntryFate::Skipped);
      return StepOutcome::Continue;
    }
  }
  if (programFile) Pass.Launch.Verified = MarkOf(walk.EntryOrdinal).Fate == EntryFate::Verified;
  return StepOutcome::Continue;
}

}  // namespace

StepOutcome InstallStep(WalkContext& walk) {
  NoteInstallWriting();
  const StepOutcome outcome = InstallEntry(walk);
  if (outcome != StepOutcome::Continue) NoteInstallFailure();
  return outcome;
}

void InstallReport(WalkContext& walk) {
  Pass.Reported = true;
  // After a password stop only the entries handled before it count (the entry no password
  // unlocked is one of the Failed); otherwise every entry neither made nor kept does, those
  // never reached included.
  const LedgerTally tally = TallyLedger();
  const bool failed = Pass.PasswordStopped ? tally.Failed > 1
                                           : walk.EntryUnlocked && tally.Failed + tally.Refused + tally.Unreached > 0;
  if (!failed) return;
  NoteInstallFailure();
  const char* text = VerdictText(Verdict::CrcFailed);
  MessageBoxA(nullptr, text, ErrorCaption, MbOk);
  SendMessageA(GetDlgItem(walk.DialogWindow, StatusLineId), WmSetText, 0, reinterpret_cast<LParam>(text));
}

namespace {

// The files of the entry list that exist already where the install would write them, and so
// would be asked about: the first ExistingFilesShown paths and how many there are.
struct ExistingFiles {
  Text Shown;
  int32_t Count;
};

constexpr int32_t ExistingFilesShown = 3;

Text ListItem(Window list, LResult index) {
  const int32_t length = static_cast<int32_t>(SendMessageA(list, LbGetTextLen, static_cast<WParam>(index), 0));
  char* item = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!item) std::abort();
  SendMessageA(list, LbGetText, static_cast<WParam>(index), reinterpret_cast<LParam>(item));
  const Text name(item, length);
  std::free(item);
  return name;
}

ExistingFiles FindExistingFiles(Window list) {
  ExistingFiles found = {Text(), 0};
  const LResult count = SendMessageA(list, LbGetCount, 0, 0);
  for (LResult index = 0; index < count; ++index) {
    const Text name = ListItem(list, index);
    if (IsFolderEntry(name)) continue;
    Text destination = PathBelowInstallPath(name);
    if (!PathExists(destination.data())) continue;
    if (found.Count < ExistingFilesShown) {
      if (found.Count > 0) found.Shown.Append(", ");
      found.Shown.Append(destination);
    }
    ++found.Count;
  }
  return found;
}

// True when the pass may run: every question it would ask can be asked, or needs no asking
// here. Otherwise the refusal is noted and nothing has been written.
bool QuestionsAnswerable(Window dialog) {
  const UnaskedQuestions unasked = QuestionsNobodyAnswers();
  if (unasked.Password && EncryptedFileListed) {
    Text cause("programma di installazione cifrato: ");
    cause.Append(unasked.Password);
    NoteUnanswered(cause);
    return false;
  }
  // The templates layout overwrites without asking.
  if (!unasked.Overwrite || TemplatesLayout) return true;
  const ExistingFiles existing = FindExistingFiles(GetDlgItem(dialog, EntryListId));
  if (existing.Count == 0) return true;
  Text cause("file già presenti: ");
  cause.Append(existing.Shown);
  if (existing.Count > ExistingFilesShown) AppendMoreCount(cause, existing.Count - ExistingFilesShown);
  cause.Append("; ");
  cause.Append(unasked.Overwrite);
  NoteCauseText(cause);
  return false;
}

// True when Windows can create every entry of the archive where the install puts it: the
// catalogue refused no name, and every entry it listed fits the path limit below InstallPath.
// Otherwise the install is refused as one of an unsafe name, before anything is written.
bool DestinationsFit(Window dialog) {
  const Window list = GetDlgItem(dialog, EntryListId);
  const LResult count = SendMessageA(list, LbGetCount, 0, 0);
  Text refused;
  for (LResult index = 0; !NameRefused && index < count; ++index) {
    refused = ListItem(list, index);
    if (!FitsWindowsPathLimit(PathBelowInstallPath(refused))) NameRefused = true;
  }
  if (!NameRefused) return true;
  MessageBoxA(nullptr, VerdictText(Verdict::UnsafeName), ErrorCaption, MbOk);
  NoteRefusedEntry(refused, VerdictText(Verdict::UnsafeName));
  return false;
}

}  // namespace

void RunInstallPass(Window dialog) {
  ResetInstallState();
  if constexpr (config::CommandLineOptions) {
    if (!QuestionsAnswerable(dialog)) return;
  }
  if constexpr (config::WindowsNames) {
    if (!DestinationsFit(dialog)) return;
  }
  if (!AutorunCommand.empty()) NameLicenceProgram();
  ConfineWritesBelow(InstallPath);
  WalkArchive(dialog, PassMode::InstallMode);
  if constexpr (config::ParallelExtraction) EndParallelExtraction();
  if (!Pass.Reported) NoteInstallFailure();
}

namespace {

void NoteNotStarted(const char* why, const Text& path) {
  if constexpr (!config::OutcomeLine) return;
  Text notice("Programma non avviato: ");
  if (!path.empty()) {
    notice.Append(path);
    notice.Append(": ");
  }
  notice.Append(why);
  NoteLaunchNotice(notice);
}

}  // namespace

void StartAutorunCommand() {
  if (AutorunCommand.empty()) return;
  // Nothing is started after an install that failed in any way: what it would run may be cut,
  // unverified or missing.
  if (!InstallSucceededSoFar()) {
    NoteNotStarted("l'installazione non è riuscita", Text());
    return;
  }
  LaunchTarget& launch = Pass.Launch;
  if (launch.LeavesFolder) {
    NoteNotStarted("il comando esce dalla cartella di installazione", Text());
    return;
  }
  // A bare name is a file of the install folder when an entry of the archive has that name;
  // where system commands are searched for, only then (any other is a system command),
  // elsewhere also when one was there before.
  const bool inside = !launch.Program.empty() &&
                      (!launch.BareName || launch.Named ||
                       (!config::SystemCommandSearch && PathExists(launch.Program.data())));
  if (inside) {
    if (!launch.Verified) {
      NoteNotStarted("non è stato installato e verificato da questa installazione", launch.Program);
    } else {
      const StartResult started = StartInstalledProgram(AutorunCommand.c_str(), launch.Program.c_str(), InstallPath);
      if (started == StartResult::NotPrivate) {
        NoteNotStarted("altri utenti possono modificarlo o modificare le sue cartelle", launch.Program);
      } else if (started == StartResult::Failed) {
        NoteNotStarted("impossibile avviarlo", launch.Program);
      }
    }
  } else if (launch.BareName && !IsPrivateToUser(InstallPath)) {
    // Looked for in the current folder first: that folder must be one nobody else can fill.
    NoteNotStarted("altri utenti possono modificare la cartella di installazione", Text());
  } else if (!SetCurrentDirectoryA(InstallPath) || WinExec(AutorunCommand.c_str(), SwShow) <= WinExecFailureLimit) {
    NoteNotStarted("impossibile avviarlo", ProgramOfCommand(AutorunCommand));
  }
}

void EndInstallPass() { ConfineWritesBelow(nullptr); }

void ResetInstallState() {
  Pass.Launch.Program.Clear();
  Pass.Launch.BareName = false;
  Pass.Launch.Named = false;
  Pass.Launch.Verified = false;
  Pass.Launch.LeavesFolder = false;
  Pass.PasswordStopped = false;
  Pass.Reported = false;
}

}  // namespace sfx
