#include "archive/walk.h"

#include <cstdlib>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/install.h"
#include "archive/outcome.h"
#include "archive/signed_image.h"
#include "resources/uLOCsfx.h"
#include "support/helpers.h"

namespace sfx {

int32_t ArchiveOffset = CompiledArchiveOffset;
uint32_t ExpectedSignature = 0;
int32_t LastSeekPosition = 0;
int32_t SelectionIndex = -1;

namespace {

constexpr uint32_t DescriptorSignature = 0x08074B50u;  // 50 4B 07 08
constexpr int32_t DescriptorWithSignature = 16;
constexpr int32_t DescriptorWithoutSignature = 12;
constexpr int64_t LargestPosition = 0x7FFFFFFF;

// The stub must not hold the bytes 50 4B 03 04 anywhere, or the packer and other tools would
// take the program image for the archive. The value is therefore formed from a neighbour that
// the compiler has to read back from memory.
volatile uint32_t SignatureSeed = 0x04034B51u;

void FormSignature() {
  ExpectedSignature = SignatureSeed;
  ExpectedSignature -= 1;
}

void ShowError(const char* text) { MessageBoxA(nullptr, text, ErrorCaption, MbOk); }

uint32_t ReadU32(uint32_t* countRead) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  ReadFile(ArchiveHandle, bytes, 4, countRead, nullptr);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool StoredSizeMatches() {
  SeekArchive(ArchiveOffset - PayloadPrefixSize);
  uint32_t countRead = 0;
  const uint32_t storedImageSize = ReadU32(&countRead);
  const uint32_t fileSize = GetFileSize(ArchiveHandle, nullptr);
  return countRead == 4 &&
         (storedImageSize == fileSize || CertificateTableFollows(storedImageSize, fileSize));
}

// Reads the current entry's name into the context's buffer, growing it to NameLength.
void ReadEntryName(WalkContext& walk) {
  const int32_t length = LocalHeader.NameLength;
  if (length > walk.NameCapacity) {
    char* grown = static_cast<char*>(std::realloc(walk.NameBuffer, static_cast<size_t>(length)));
    if (!grown) std::abort();
    walk.NameBuffer = grown;
    walk.NameCapacity = length;
  }
  uint32_t countRead = 0;
  if (length > 0) ReadFile(ArchiveHandle, walk.NameBuffer, static_cast<uint32_t>(length), &countRead, nullptr);
  walk.EntryName = TextFromCounted(walk.NameBuffer, static_cast<uint16_t>(countRead));
}

// The position of the next local header after an entry whose data starts at `dataPosition`, or
// -1 when the entry's extent cannot be known from its local header. Leaves the archive
// positioned anywhere.
int64_t NextHeaderPosition(int64_t dataPosition) {
  const int64_t dataEnd = dataPosition + LocalHeader.CompressedSize;
  if ((LocalHeader.Flags & FlagDataDescriptor) == 0) return dataEnd;
  if (dataEnd > LargestPosition) return dataEnd;
  SeekArchive(static_cast<int32_t>(dataEnd));
  uint32_t countRead = 0;
  const bool hasSignature = ReadU32(&countRead) == DescriptorSignature && countRead == 4;
  // A streaming writer leaves the sizes at 0 and puts them only in the descriptor; the data
  // then starts where the descriptor is looked for. An empty entry has its descriptor there.
  if (LocalHeader.CompressedSize == 0 && !hasSignature) return -1;
  return dataEnd + (hasSignature ? DescriptorWithSignature : DescriptorWithoutSignature);
}

StepOutcome RunStep(WalkContext& walk) {
  return walk.WalkMode == PassMode::CatalogueMode ? CatalogueStep(walk) : InstallStep(walk);
}

void RunReport(WalkContext& walk) {
  if (walk.WalkMode == PassMode::CatalogueMode) {
    CatalogueReport(walk);
  } else {
    InstallReport(walk);
  }
}

// The loop over the local headers; false when the walk is to end without its report.
bool WalkEntries(WalkContext& walk) {
  while (ReadLocalHeader()) {
    walk.HeaderPosition = LastSeekPosition;
    ReadEntryName(walk);
    if (walk.EntryName.empty() || !IsSafeEntryName(walk.EntryName)) {
      ShowError("Errore di filename in archivio.");
      return false;
    }
    const int64_t dataPosition = static_cast<int64_t>(walk.HeaderPosition) + sizeof(LocalHeaderRecord) +
                                 LocalHeader.NameLength + LocalHeader.ExtraLength;
    // An entry whose extent cannot be known, or that would end past the largest file position
    // (the file itself is smaller), cannot be told from a damaged archive.
    const int64_t next = NextHeaderPosition(dataPosition);
    if (next < 0 || next > LargestPosition) {
      ShowError("Impossibile leggere header");
      return false;
    }
    SeekArchive(static_cast<int32_t>(dataPosition));
    const StepOutcome outcome = RunStep(walk);
    if (outcome == StepOutcome::Abort) return false;
    if (outcome == StepOutcome::Stop) return true;
    SeekArchive(static_cast<int32_t>(next));
  }
  return true;
}

}  // namespace

void ResetWalkState() {
  ArchiveOffset = CompiledArchiveOffset;
  FormSignature();
  LastSeekPosition = 0;
  SelectionIndex = -1;
}

void SeekArchive(int32_t position) {
  const uint32_t result = SetFilePointer(ArchiveHandle, position, nullptr, FileBegin);
  LastSeekPosition = static_cast<int32_t>(result);
}

bool ReadLocalHeader() {
  std::memset(&LocalHeader, 0, sizeof LocalHeader);
  uint32_t countRead = 0;
  ReadFile(ArchiveHandle, &LocalHeader, sizeof LocalHeader, &countRead, nullptr);
  if (countRead != sizeof LocalHeader) return false;
  return LocalHeader.Signature == ExpectedSignature || LocalHeader.Signature == ZeroLedSignature;
}

bool IsSafeEntryName(const Text& name) {
  const int32_t n = name.size();
  if (n == 0) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const char first = name[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (n >= 2 && letter && name[1] == ':') return false;
  int32_t componentStart = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i == n || name[i] == '/' || name[i] == '\\') {
      if (i - componentStart == 2 && name[componentStart] == '.' && name[componentStart + 1] == '.') return false;
      componentStart = i + 1;
    }
  }
  return true;
}

bool IsFolderEntry(const Text& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

void WalkArchive(Window dialog, PassMode mode) {
  ArchiveOffset = CompiledArchiveOffset;
  FormSignature();

  WalkContext walk{};
  walk.DialogWindow = dialog;
  walk.WalkMode = mode;
  walk.EntryUnlocked = false;

  if (!StoredSizeMatches()) {
    ShowError("Errore nella dimensione del file. Ripetere il download.");
    NoteDamage();
    return;
  }
  SeekArchive(ArchiveOffset);
  if (LastSeekPosition == -1) {
    ShowError("Archivio non trovato");
    NoteDamage();
    return;
  }
  walk.EntryList = GetDlgItem(dialog, EntryListId);
  walk.NameBuffer = static_cast<char*>(std::malloc(NameBufferSize));
  if (!walk.NameBuffer) std::abort();
  walk.NameCapacity = NameBufferSize;
  SelectionIndex = -1;
  if (mode == PassMode::CatalogueMode) SendMessageA(walk.EntryList, LbResetContent, 0, 0);
  if (WalkEntries(walk)) RunReport(walk);
  std::free(walk.NameBuffer);
}

}  // namespace sfx
