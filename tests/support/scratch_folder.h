// A fresh folder for one test: created below the temporary folder, made the current folder so
// that relative paths land inside it, and removed with everything in it when the test ends (the
// previous current folder comes back first). Header-only, so any test program may use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace sfxtest {

class ScratchFolder {
 public:
  // `tag` names the folder (sfx-<tag>-XXXXXX), so that a folder left by a crash tells whose it is.
  explicit ScratchFolder(const char* tag) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / ("sfx-" + std::string(tag) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      ADD_FAILURE() << "no scratch folder: " << pattern;
      return;
    }
    root_ = fs::canonical(pattern);
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  ~ScratchFolder() {
    namespace fs = std::filesystem;
    if (root_.empty()) return;
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    // A test may have closed a folder to its owner; the owner may always open it again.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(root_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

}  // namespace sfxtest
