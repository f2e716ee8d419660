#pragma once
// A small tmpfs mounted on a folder, for writes that do not fit: 64 KiB
// unless the mount options say otherwise ("size=64k,nr_inodes=8" also
// limits the files). Needs the right to mount; ok() is false where it is
// missing.

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <filesystem>
#include <string>

namespace zorvik::support {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& folder, const std::string& options = "size=64k")
      : folder_(folder.string()) {
    std::filesystem::create_directories(folder_);
#ifndef _WIN32  // no mounting on Windows: ok() stays false
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    (void)options;
#endif
  }
  ~SmallFileSystem() {
#ifndef _WIN32
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
#endif
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool ok() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace zorvik::support
