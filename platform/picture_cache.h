// Decoded pictures kept per file, so that a file unchanged on disk is not
// decoded again: every load of it gives a new image that shares the pixels
// decoded the first time.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <list>
#include <memory>
#include <string>

#include "platform/console.h"

namespace vrk {

class PictureCache {
 public:
  static constexpr size_t kEntries = 8;

  PictureCache() : pool_(std::make_shared<BufferPool>()) {}

  // A new image of the picture in the file, or nullptr when the file is
  // missing, no regular file, or holds no picture.
  std::unique_ptr<Image> Load(const std::string& path);

 private:
  // What tells one content of a file from another. Every write and every
  // change of the times moves the change time, which no program can set
  // back, so a file rewritten in place with its size and modification time
  // restored (cp -p, touch -r, rsync --inplace -t) is still seen as changed.
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    bool operator==(const Identity& o) const;
  };
  struct Entry {
    std::string path;
    Identity id;
    std::shared_ptr<PixelOrigin> origin;  // nullptr: the file held no picture
  };

  std::list<Entry>::iterator Find(const std::string& path);
  // Forgets an entry; its pixels can no longer be shown by a new image.
  void Drop(std::list<Entry>::iterator entry);

  std::list<Entry> entries_;  // most recently used first
  std::shared_ptr<BufferPool> pool_;
};

}  // namespace vrk
