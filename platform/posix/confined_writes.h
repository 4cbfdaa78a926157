// ConfineWritesBelow (platform.h, defined here) keeps a copy of the folder; an empty or null
// folder ends the confinement.
//
// Where ConfineWritesBelow's promise is kept: the parent folder of a path to be created,
// reached without following a symbolic link below the confining folder.
//
// Once a folder is set (ConfineWritesBelow in platform.h), a path below it is walked one
// component at a time from a descriptor of the folder itself: each folder component is opened
// with openat(O_NOFOLLOW | O_DIRECTORY) relative to the one before, so a link anywhere below
// the folder stops the walk, and no component can be swapped for a link between a check and
// its use (there is no check apart from the open). The folder itself is opened normally and
// may be a link; it is opened once, when a path below it is first needed, and that descriptor
// serves the rest of the confinement, so renaming or swapping the folder's path afterwards
// changes nothing. "Below" is a matter of spelling: a path is below the folder when it begins with
// the folder's path as set and a '/'; paths the program builds from the install folder do.
// ".." below the folder is refused too: it would leave the folder without a link.
#pragma once

#include <cstdint>

namespace sfx {

// Where the last component of a path is to be created.
struct CreationPlace {
  int folder;        // descriptor of the parent folder, or AT_FDCWD when `path` is not below
  const char* leaf;  // the last component (points into `path`), or `path` itself
  bool confined;     // the leaf too must be created without following a link (O_NOFOLLOW)
  // Nonzero when `folder` is a kept folder (ForgetCreationPlaces) or the confining folder's own
  // descriptor: one number for as long as that folder is kept, never used again for another.
  uint32_t keptFolderKey;
};

// Finds where `path` is to be created. True with `*place` filled; its `folder` is to be closed
// with ReleaseCreationPlace. False, with errno set (ELOOP or ENOTDIR for a link, EACCES for
// "..", or what openat reported), when the walk below the confining folder fails.
bool FindCreationPlace(const char* path, CreationPlace* place);
void ReleaseCreationPlace(const CreationPlace& place);

// The descriptor of the confining folder (O_PATH), opened now if it was not yet; owned here and
// valid until the confinement ends. -1 with errno set when there is no confining folder or it
// cannot be opened.
int ConfiningFolderDescriptor();

// The part of `path` below the confining folder (after the '/' that follows the folder's path
// as set), or null when `path` is not below it.
const char* PathBelowConfiningFolder(const char* path);

// The walk keeps the folders it went through open, for the next path that shares a part of its
// spelling: files are installed one after another into a folder, and folders are made beside
// and below the last one. A path is walked on from the deepest kept folder that its spelling
// goes on below (that folder's spelling, a '/', more), so a chain of folders made parents first
// costs one step per folder, and a folder beside the last one costs one. Kept are the first 15
// levels and the deepest one; and the deepest folders of the four walks before, for the paths
// directly in them (a file into the folder of the walk before the last, say). A kept descriptor
// pins its folder; if it is renamed or replaced afterwards, later paths of that spelling still go
// into it or below it, or fail, never through what took its place. ConfineWritesBelow and a change of the current folder (after which a relative
// spelling names another place) forget them.
void ForgetCreationPlaces();

}  // namespace sfx
