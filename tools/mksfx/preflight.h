// Checks made before packing starts, so that a mistake on the command line is refused with a
// clear message before any file is created.
//
// CheckStub(path): the file ends with the stub marker (sfx_package.h) that the build writes into
// every stub image it pads, Windows stub included. Throws Error "cannot read '<path>': ..." or
// "'<path>' is not an sfxkit stub (...)".
//
// CheckOutputPlace(output, inputs): `output` is the installer's path as the user gave it and
// `inputs` the paths of everything that is packed (files, folders, an input ZIP, the licence),
// each as mksfx will open it (StandardOutputName is not checked here). Throws Error, naming
// paths as the user gave them:
//   "the output '<output>' is a folder; ...",
//   "the output '<output>' is a character device; ..." (a block device, a FIFO, a socket: an
//   existing output, a symbolic link followed, must be a regular file),
//   "the folder of the output '<output>' does not exist: '<folder>'" (or is not a folder),
//   "the output '<output>' is the input '<input>'",
//   "the output '<output>' lies inside the input folder '<input>'" (it would be packed into
//   itself on the next run, or half-written during this one).
// Inputs that do not exist are left to the packer, which names them.
#pragma once

#include <string>
#include <vector>

namespace sfx::mksfx {

void CheckStub(const std::string& path);

void CheckOutputPlace(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace sfx::mksfx
