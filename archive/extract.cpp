#include "archive/extract.h"

#include <cstdlib>

#include "archive/entry_attributes.h"
#include "inflate/SFXinflt.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "resources/uLOCsfx.h"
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

}  // namespace

bool ExtractEntry(WalkContext& walk) {
  bool result = true;
  OutputHandle = CreateFileA(walk.DestinationPath.c_str(), GenericWrite, FileShareWrite, nullptr, CreateAlways,
                             FileAttributeNormal, InvalidHandleValue);
  if (OutputHandle == InvalidHandleValue) {
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Impossibile aprire...", MbOk);
    return true;
  }

  Text status("File: ");
  status.Append(walk.DestinationPath);
  SendMessageA(GetDlgItem(walk.DialogWindow, StatusLineId), WmSetText, 0, reinterpret_cast<LParam>(status.c_str()));
  Message message;
  if (PeekMessageA(&message, nullptr, 0, 0, PmRemove)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }

  const DecodeResult decoded = DecodeEntryData();
  if (decoded == DecodeResult::UnknownMethod) {
    MessageBoxA(nullptr, "Tipo di compressione sconosciuto", ErrorCaption, MbOk);
    result = false;
  }
  if (decoded == DecodeResult::Verified && SelectionIndex >= 0) {
    SendMessageA(walk.EntryList, LbSetSel, 0, SelectionIndex);
  }
  if (decoded == DecodeResult::Verified && walk.WalkMode == PassMode::InstallMode) ApplyEntryAttributes(walk);

  if (!CloseHandle(OutputHandle)) {
    MessageBoxA(nullptr, walk.DestinationPath.c_str(), "Errore chiudendo...", MbOk);
  }
  OutputHandle = InvalidHandleValue;
  return result;
}

}  // namespace sfx
