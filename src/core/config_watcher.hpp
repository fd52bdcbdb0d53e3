#pragma once
// Calls back when a file is written in place or replaced by a rename. Watches the directory,
// since a rename replaces the inode that a watch on the file itself would follow.
#include <functional>
#include <memory>
#include <string>

namespace brivanta::core {

class FileWatcher {
public:
    // onChange runs on the watcher's own thread, once per burst of events.
    FileWatcher(std::string path, std::function<void()> onChange);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    bool active() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivanta::core
