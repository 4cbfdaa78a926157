#include "archive/extract.h"

#include <cstdlib>

#include "archive/entry_attributes.h"
#include "archive/ledger.h"
#include "archive/outcome.h"
#include "archive/parallel_extract.h"
#include "archive/verdict.h"
#include "inflate/SFXinflt.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "resources/uLOCsfx.h"
#include "sfx_config.h"
#include "support/paths.h"
#include "support/text.h"

namespace sfx {

namespace {

// The local header's extra field lies between its name and the data, which has been read by
// now; the walk positions ArchiveHandle afresh for the next entry, so it may be moved here.
void ApplyEntryAttributes(const WalkContext& walk) {
  const uint16_t length = LocalHeader.ExtraLength;
  uint8_t* extra = nullptr;
  uint32_t got = 0;
  if (length > 0) {
    extra = static_cast<uint8_t*>(std::malloc(length));
    if (!extra) std::abort();
    const int32_t at = walk.HeaderPosition + static_cast<int32_t>(local::Size) + LocalHeader.NameLength;
    if (SetFilePointer(ArchiveHandle, at, nullptr, FileBegin) != InvalidSetFilePointer) {
      ReadFile(ArchiveHandle, extra, length, &got, nullptr);
    }
  }
  SetFileAttributesFromEntry(OutputHandle, AttributesOfEntry(walk.Listed, LocalHeader, extra, got));
  std::free(extra);
}

// A file of the install that the system would not make or write: the first failure of the run
// names it, and the ledger records it.
void NoteNotWritten(const WalkContext& walk, uint32_t error) {
  NoteSystemFailure(walk.DestinationPath, error);
  MarkReason(walk.EntryOrdinal, {EntryFate::Failed, Verdict::NotWritten});
}

}  // namespace

namespace {

constexpr int TemporaryNameTries = 16;

// A name for the file in progress beside `destination`: hidden, and not one an archive entry
// is likely to have. Successive calls give different names; the system's refusal to create one
// that exists (CreateNew) is what makes it the run's own.
Text TemporaryNameFor(const Text& destination) {
  static uint32_t sequence = 0;
  if (sequence == 0) {
    // Where the stack lies differs from run to run on every system that randomises it, so two
    // runs into one folder rarely try the same names.
    int here = 0;
    sequence = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&here) >> 4) | 1u;
  }
  sequence = sequence * 1664525u + 1013904223u;
  Text name = FolderOf(destination);
  if (!name.empty() && name[name.size() - 1] != config::NativeSeparator) name.Append(config::NativeSeparator);
  name.Append(".sfx-");
  constexpr char Digits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) name.Append(Digits[(sequence >> shift) & 0xF]);
  name.Append(".tmp");
  return name;
}

void ShowEntryStatus(const WalkContext& walk) {
  Text status("File: ");
  status.Append(walk.DestinationPath);
  SendMessageA(GetDlgItem(walk.DialogWindow, StatusLineId), WmSetText, 0, reinterpret_cast<LParam>(status.c_str()));
  Message message;
  if (PeekMessageA(&message, nullptr, 0, 0, PmRemove)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The attributes of the entry decoded here into OutputHandle and its close; 0 when it closed,
// otherwise the system's reason.
uint32_t SettleDecodedFile(const WalkContext& walk, DecodeResult decoded) {
  if (decoded == DecodeResult::Verified && walk.WalkMode == PassMode::InstallMode) ApplyEntryAttributes(walk);
  const uint32_t error = CloseHandle(OutputHandle) ? 0 : GetLastError();
  OutputHandle = InvalidHandleValue;
  return error;
}

// What follows the attempt to put the decoded `temporary` into place, right after it (the
// system's reason is still the last error): what is noted and shown, and the file's removal
// when it is not in place.
void SettlePlacement(const WalkContext& walk, const Text& temporary, DecodeResult decoded, bool placed) {
  const bool install = walk.WalkMode == PassMode::InstallMode;
  if (!placed) {
    const uint32_t error = GetLastError();
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Impossibile aprire...", MbOk);
    if (install) NoteNotWritten(walk, error);
    DeleteFileA(temporary.c_str());
    return;
  }
  if (decoded == DecodeResult::Verified) {
    if (install) MarkEntry(walk.EntryOrdinal, {EntryFate::Verified, Verdict::Accepted});
    if (SelectionIndex >= 0) SendMessageA(walk.EntryList, LbSetSel, 0, SelectionIndex);
  }
}

// What follows the decoding of the entry into `temporary`, its attributes and its close
// (closeError: 0, or why the close failed): the rename into place or the removal, and what is
// noted and shown.
bool FinishEntry(WalkContext& walk, const Text& temporary, DecodeResult decoded, uint32_t writeError,
                 uint32_t closeError) {
  const bool install = walk.WalkMode == PassMode::InstallMode;
  bool complete = true;
  if (closeError != 0) {
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Errore chiudendo...", MbOk);
    if (install) NoteNotWritten(walk, closeError);
    complete = false;
  }

  // The licence copy is shown whatever its check says, as far as it was written.
  const bool keep = complete && (decoded == DecodeResult::Verified || (!install && writeError == 0));
  if (keep) {
    bool placed = false;
    if (config::ParallelExtraction && walk.PlaceUnreplacing) {
      placed = MoveFileExA(temporary.c_str(), walk.DestinationPath.c_str(), 0);
      // Unless something took the name since it was looked for, the system cannot rename
      // without replacing.
      if (!placed) {
        Text probe = walk.DestinationPath;
        if (PathExists(probe.data())) {
          walk.HeldBack = temporary;
          return true;
        }
      }
    }
    if (!placed) placed = MoveFileExA(temporary.c_str(), walk.DestinationPath.c_str(), MovefileReplaceExisting);
    SettlePlacement(walk, temporary, decoded, placed);
    return true;
  }
  if (complete && install) {
    if (writeError != 0) {
      NoteNotWritten(walk, writeError);
    } else {
      MarkReason(walk.EntryOrdinal, {EntryFate::Failed, Verdict::CrcFailed});
      NoteCrcFailure(walk.EntryName);
    }
  }
  DeleteFileA(temporary.c_str());
  return true;
}

}  // namespace

void PlaceHeldBack(WalkContext& walk, bool overwrite) {
  const Text temporary = walk.HeldBack;
  walk.HeldBack.Clear();
  if (!overwrite) {
    DeleteFileA(temporary.c_str());
    return;
  }
  // Only a verified file of the install is held back.
  const bool placed = MoveFileExA(temporary.c_str(), walk.DestinationPath.c_str(), MovefileReplaceExisting);
  SettlePlacement(walk, temporary, DecodeResult::Verified, placed);
}

FileHandle CreateFileInProgress(const Text& destination, Text* temporary, uint32_t* error) {
  for (int tries = 0; tries < TemporaryNameTries; ++tries) {
    *temporary = TemporaryNameFor(destination);
    const FileHandle file = CreateFileA(temporary->c_str(), GenericWrite, FileShareWrite, nullptr, CreateNew,
                                        FileAttributeNormal, InvalidHandleValue);
    if (file != InvalidHandleValue) return file;
    *error = GetLastError();
    // Only a name that is taken is worth another try.
    Text probe = *temporary;
    if (!PathExists(probe.data())) return InvalidHandleValue;
  }
  return InvalidHandleValue;
}

bool ExtractEntry(WalkContext& walk) {
  // The licence copy of the catalogue pass is no part of the install: its failures are shown,
  // not noted.
  const bool install = walk.WalkMode == PassMode::InstallMode;
  const Verdict method = MethodVerdict(walk.EntryName, LocalHeader.Flags, LocalHeader.Method);
  if (method != Verdict::Accepted) {
    MessageBoxA(nullptr, VerdictText(method), ErrorCaption, MbOk);
    if (install) NoteRefusedEntry(walk.EntryName, VerdictText(method));
    return false;
  }
  bool statusShown = false;
  if constexpr (config::ParallelExtraction) {
    if (install && DecodingAhead(walk)) {
      ShowEntryStatus(walk);
      statusShown = true;
      DecodedEntry decoded;
      if (TakeDecodedEntry(walk, &decoded)) {
        if (decoded.Progress.Total > 0) ShowProgress(decoded.Progress.Done, decoded.Progress.Total);
        return FinishEntry(walk, decoded.Temporary, decoded.Result, 0, decoded.CloseError);
      }
    }
  }
  Text temporary;
  uint32_t error = 0;
  OutputHandle = CreateFileInProgress(walk.DestinationPath, &temporary, &error);
  if (OutputHandle == InvalidHandleValue) {
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Impossibile aprire...", MbOk);
    if (install) NoteNotWritten(walk, error);
    return true;
  }
  if (!statusShown) ShowEntryStatus(walk);

  // Only the start of the licence is ever shown: its copy stops there.
  if (!install) LimitEntryOutput(LicenceReadSize);
  const DecodeResult decoded = DecodeEntryData();
  LimitEntryOutput(NoOutputLimit);
  const uint32_t writeError = EntryWriteError();
  return FinishEntry(walk, temporary, decoded, writeError, SettleDecodedFile(walk, decoded));
}

}  // namespace sfx
