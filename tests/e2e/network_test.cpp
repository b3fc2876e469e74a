// A card file on a network file system whose client caches attributes:
// sshfs, talking to a local sftp-server over two pipes (no daemon, no
// network). A change made on the server just before a save is seen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/safesave.hpp"
#include "helpers.hpp"

namespace e2e {
namespace {

class Sshfs {
 public:
  explicit Sshfs(const std::string& dir) : dir_(dir) {
    const std::string server = dir + "/server", mnt = dir + "/mnt";
    ::mkdir(server.c_str(), 0700);
    ::mkdir(mnt.c_str(), 0700);
    ::mkfifo((dir + "/to_server").c_str(), 0600);
    ::mkfifo((dir + "/to_client").c_str(), 0600);
    // Each side opens its ends in an order that cannot wait on the other.
    const std::string cmd = "cd " + Quote(dir) + " && (/usr/lib/openssh/sftp-server < to_server > to_client 2>/dev/null &) && "
                            "(sshfs -f -o passive -o kernel_cache " + Quote(":" + server) + " " + Quote(mnt) +
                            " > to_server < to_client 2>/dev/null &)";
    if (std::system(cmd.c_str()) != 0) return;
    for (int i = 0; i < 100 && !mounted_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream mounts("/proc/mounts");
      for (std::string line; std::getline(mounts, line);) mounted_ |= line.find(" " + mnt + " fuse.sshfs") != std::string::npos;
    }
  }
  ~Sshfs() {
    if (mounted_) std::system(("fusermount -u " + Quote(dir_ + "/mnt") + " 2>/dev/null").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

bool Usable() {
  return ::access("/dev/fuse", R_OK | W_OK) == 0 && std::system("command -v sshfs >/dev/null 2>&1") == 0 &&
         ::access("/usr/lib/openssh/sftp-server", X_OK) == 0;
}

TEST(NetworkFiles, AChangeOnTheServerJustBeforeASaveIsSeen) {
  if (!Usable()) GTEST_SKIP() << "no FUSE, sshfs or sftp-server here: the sshfs case cannot run";
  ScratchDir scratch(E2E_PREFIX "dir-");
  Sshfs fs(scratch.path());
  if (!fs.mounted()) GTEST_SKIP() << "sshfs would not mount here: the sshfs case cannot run";
  const std::string mnt = scratch.path() + "/mnt/card.txt", server = scratch.path() + "/server/card.txt";
  // What another program does on the server's side half a second before
  // the save: the same size rewritten, the file made longer, or nothing.
  enum Change { kSameSize, kLonger, kRenamedLonger, kNothing };
  for (const Change change : {kSameSize, kLonger, kRenamedLonger, kNothing}) {
    SCOPED_TRACE(change);
    std::ofstream(server, std::ios::binary) << "first version\r\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int fd = ::open(mnt.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const FileStamp read = StampOf(fd);
    ::close(fd);
    ASSERT_TRUE(read.known);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string theirs = "first version\r\n";
    if (change == kSameSize) {
      std::fstream f(server, std::ios::in | std::ios::out | std::ios::binary);
      f << "FIRST";
      theirs = "FIRST version\r\n";
    } else if (change == kLonger) {
      std::ofstream(server, std::ios::binary | std::ios::app) << "and a second line\r\n";
      theirs += "and a second line\r\n";
    } else if (change == kRenamedLonger) {  // as an editor saves
      theirs += "an editor's line\r\n";
      std::ofstream(server + ".new", std::ios::binary) << theirs;
      ASSERT_EQ(::rename((server + ".new").c_str(), server.c_str()), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(SaveFileAtomically(mnt, "mine\r\n", RealFileOps(), &read),
              change == kNothing ? Fault::kNone : Fault::kChanged);
    EXPECT_EQ(ReadFile(server), change == kNothing ? "mine\r\n" : theirs);
  }
}

}  // namespace
}  // namespace e2e
