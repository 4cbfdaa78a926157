// The licence display and its first-line directive.
//
// ShowLicence opens walk.DestinationPath (the licence the catalogue pass has just written) for
// reading through OutputHandle, reads at most LicenceReadSize bytes into walk.LicenceText, sets
// the text of control 701 to the shown text and closes the file. When the file cannot be opened
// nothing is shown and nothing is said; a failed close is ignored.
//
// The first line ends at the first LF or NUL of the data read (the whole data when there is
// neither). When it is not empty and begins with 'a', 'd', 'p' or 'r' it is a directive and is
// not shown: the shown text starts after its end byte (empty when it has none). 'a' sets
// AutorunCommand to the line without its first two and its last character (empty for a line
// shorter than 4). Otherwise the whole data is shown, a NUL ending the first line shown as an LF.
// The shown text stops at the next NUL or at the end of the data.
//
// The licence file is a copy the catalogue pass wrote into the temporary folder for this run:
// ShowLicence remembers its path, and RemoveLicenceCopy (called by the program entry when the
// main dialog has closed) deletes it. Process-wide state of this module: that path, reset by
// ResetLicenceState.
#pragma once

#include "archive/walk.h"

namespace sfx {

static_assert(LicenceReadSize < LicenceBufferSize, "the end mark follows the data read");

struct LicenceView {
  const char* ShownText;  // points into the data; ends at its first NUL
  bool SetsCommand;       // the first line is an 'a' directive
  Text Command;
};

// Reads the directive of the `count` bytes at `data`, which are followed by a NUL at
// data[count]. A NUL ending a first line that is no directive is turned into an LF in place.
LicenceView ReadLicenceDirective(char* data, int32_t count);

void ShowLicence(WalkContext& walk);

// Deletes the licence copy of this run, if there is one; failures are quiet.
void RemoveLicenceCopy();
void ResetLicenceState();

}  // namespace sfx
