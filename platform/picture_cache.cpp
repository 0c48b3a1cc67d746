#include "platform/picture_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pictures.h"

namespace vrk {

bool PictureCache::Identity::operator==(const Identity& o) const {
  return device == o.device && inode == o.inode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
         changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

std::list<PictureCache::Entry>::iterator PictureCache::Find(const std::string& path) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path == path) return it;
  }
  return entries_.end();
}

void PictureCache::Drop(std::list<Entry>::iterator entry) {
  if (entry->origin) entry->origin->Retire();
  entries_.erase(entry);
}

std::unique_ptr<Image> PictureCache::Load(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<Image> result;
  struct stat st {};
  try {
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
      auto found = Find(path);
      if (found == entries_.end() || !(found->id == id)) {
        // What the old content decoded to can no longer be shown by a new
        // image: its memory goes before the new content is decoded.
        if (found != entries_.end()) Drop(found);
        FileSource source(fd, uint64_t(st.st_size));
        DecodedPicture picture;
        std::shared_ptr<PixelOrigin> origin;
        if (DecodePicture(source, [this](size_t n) { return pool_->Take(n); }, &picture)) {
          origin = std::make_shared<PixelOrigin>(picture.width, picture.height,
                                                 std::move(picture.pixels), pool_);
        }
        // A file that held no picture is remembered too: it is not decoded
        // again while it stays the same.
        entries_.push_front(Entry{path, id, std::move(origin)});
        if (entries_.size() > kEntries) Drop(std::prev(entries_.end()));
        found = entries_.begin();
      } else {
        entries_.splice(entries_.begin(), entries_, found);
      }
      if (found->origin) result = std::make_unique<Image>(found->origin, kOpaqueWhite, kOpaqueBlack);
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return result;
}

}  // namespace vrk
