#include "native/other_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace gas::native {

namespace {

// Looks through the open descriptors of the other processes it may see for one open for
// writing on the file device:inode; sets who to that process. False when none is found.
bool FindWriter(dev_t device, ino_t inode, std::string& who) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  const long self = ::getpid();
  bool found = false;
  while (!found) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    if (end == process->d_name || *end != '\0' || pid == self) continue;
    const std::string fds = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* open_files = ::opendir(fds.c_str());
    if (open_files == nullptr) continue;
    while (const dirent* entry = ::readdir(open_files)) {
      if (entry->d_name[0] == '.') continue;
      const std::string link = fds + "/" + entry->d_name;
      struct stat target {};
      struct stat held {};
      // The link's own mode tells how the descriptor was opened: w for writing.
      if (::stat(link.c_str(), &target) == 0 && target.st_dev == device && target.st_ino == inode &&
          ::lstat(link.c_str(), &held) == 0 && (held.st_mode & S_IWUSR) != 0) {
        who = ProcessName(pid);
        found = true;
        break;
      }
    }
    ::closedir(open_files);
  }
  ::closedir(processes);
  return found;
}

}  // namespace

std::string CommandOf(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string ProcessName(long pid) {
  const std::string name = CommandOf(pid);
  return name.empty() ? "process " + std::to_string(pid)
                      : name + " (process " + std::to_string(pid) + ")";
}

bool WrittenElsewhere(const SnapshotLocks& locks, std::string& who) {
  struct stat info {};
  // Anything but a regular file is not opened: a FIFO opened to read would take blocks.
  if (::stat(kSnapshotFileName, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  who.clear();
  // The run's own descriptor for its lock, open for writing where the file may not be
  // read, would stand in the lease's way: then only the descriptors tell.
  if (locks.file >= 0 && !locks.readable && info.st_dev == locks.device &&
      info.st_ino == locks.inode) {
    return FindWriter(info.st_dev, info.st_ino, who);
  }
  const int fd = ::open(kSnapshotFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // A lease is broken by a signal to its holder, SIGIO, which would end the run: it is
  // ignored while the lease is held, for the two calls that take and give it back.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  const bool held_signal = ::sigaction(SIGIO, &ignore, &before) == 0;
  const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  const int error = errno;
  if (leased) static_cast<void>(::fcntl(fd, F_SETLEASE, F_UNLCK));
  if (held_signal) ::sigaction(SIGIO, &before, nullptr);
  ::close(fd);
  if (leased) return false;
  if (FindWriter(info.st_dev, info.st_ino, who)) return true;
  if (error == EAGAIN) who = "another program";
  return error == EAGAIN;
}

}  // namespace gas::native
