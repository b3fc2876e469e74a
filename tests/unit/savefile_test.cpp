#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/safefile.hpp"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/staffcards-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(path.c_str());
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

mode_t ModeOf(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Fails the nth call of one kind, or writes at most a few bytes at a time;
// with no_tmpfile, behaves as a file system without unnamed files.
struct FaultyOps : FileOps {
  enum Kind { kNone, kTmpfile, kMkstemp, kFchmod, kWrite, kFsync, kLinkFd, kClose, kRename, kLink, kKinds } fail = kNone;
  int nth = 1;
  std::size_t chunk = 0;  // short writes when nonzero
  bool no_tmpfile = false;
  int calls[kKinds] = {};
  bool Hit(Kind k) { return fail == k && ++calls[k] == nth; }
  int open_tmpfile(const char* dir) override {
    if (no_tmpfile) return errno = EOPNOTSUPP, -1;
    if (Hit(kTmpfile)) return errno = EACCES, -1;
    return FileOps::open_tmpfile(dir);
  }
  int mkstemp(char* t) override {
    if (Hit(kMkstemp)) return errno = EACCES, -1;
    return FileOps::mkstemp(t);
  }
  int fchmod(int fd, mode_t m) override {
    if (Hit(kFchmod)) return errno = EPERM, -1;
    return FileOps::fchmod(fd, m);
  }
  ssize_t write(int fd, const void* b, size_t n) override {
    if (Hit(kWrite)) return errno = ENOSPC, -1;
    return FileOps::write(fd, b, chunk ? std::min(n, chunk) : n);
  }
  int fsync(int fd) override {
    if (Hit(kFsync)) return errno = EIO, -1;
    return FileOps::fsync(fd);
  }
  int link_fd(int fd, const char* to) override {
    if (Hit(kLinkFd)) return errno = EIO, -1;
    return FileOps::link_fd(fd, to);
  }
  int close(int fd) override {
    const int r = FileOps::close(fd);
    if (Hit(kClose)) return errno = EIO, -1;
    return r;
  }
  int rename(const char* a, const char* b) override {
    if (Hit(kRename)) return errno = EXDEV, -1;
    return FileOps::rename(a, b);
  }
  int link(const char* a, const char* b) override {
    if (Hit(kLink)) return errno = EIO, -1;
    return FileOps::link(a, b);
  }
};

const std::string kOld = "old\r\ncontents\r\n1.1.1\r\nhere\r\n";
const std::string kNew(100000, 'n');

}  // namespace

TEST(SaveFile, ReplacesAndCreates) {
  TempDir dir;
  Put(dir / "cards.txt", kOld);
  ::chmod((dir / "cards.txt").c_str(), 0640);
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew), SaveError::kNone);
  EXPECT_EQ(Slurp(dir / "cards.txt"), kNew);
  EXPECT_EQ(ModeOf(dir / "cards.txt"), 0640u);
  EXPECT_EQ(SaveFileAtomically(dir / "new.txt", "x"), SaveError::kNone);
  EXPECT_EQ(Slurp(dir / "new.txt"), "x");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cards.txt", "new.txt"}));  // no temporary left
}

TEST(SaveFile, ShortWritesStillWriteEverything) {
  TempDir dir;
  FaultyOps ops;
  ops.chunk = 7;
  EXPECT_EQ(SaveFileAtomically(dir / "a.txt", kNew, ops), SaveError::kNone);
  EXPECT_EQ(Slurp(dir / "a.txt"), kNew);
}

TEST(SaveFile, WithoutUnnamedFilesANamedTemporaryServes) {
  TempDir dir;
  Put(dir / "cards.txt", kOld);
  FaultyOps ops;
  ops.no_tmpfile = true;
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), SaveError::kNone);
  EXPECT_EQ(Slurp(dir / "cards.txt"), kNew);
  EXPECT_EQ(SaveNewFile(dir / "new.txt", "x", ops), SaveError::kNone);
  EXPECT_EQ(SaveNewFile(dir / "new.txt", "y", ops), SaveError::kExists);
  EXPECT_EQ(Slurp(dir / "new.txt"), "x");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cards.txt", "new.txt"}));
}

TEST(SaveFile, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
  const struct {
    FaultyOps::Kind kind;
    int nth;
    bool no_tmpfile;
  } cases[] = {{FaultyOps::kTmpfile, 1, false}, {FaultyOps::kMkstemp, 1, true}, {FaultyOps::kFchmod, 1, false},
               {FaultyOps::kWrite, 1, false},   {FaultyOps::kWrite, 2, false},  {FaultyOps::kWrite, 5, true},
               {FaultyOps::kFsync, 1, false},   {FaultyOps::kFsync, 1, true},   {FaultyOps::kLinkFd, 1, false},
               {FaultyOps::kClose, 1, false},   {FaultyOps::kClose, 1, true},   {FaultyOps::kRename, 1, false},
               {FaultyOps::kRename, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.kind << " call " << c.nth << " no O_TMPFILE " << c.no_tmpfile);
    TempDir dir;
    Put(dir / "cards.txt", kOld);
    FaultyOps ops;
    ops.fail = c.kind;
    ops.nth = c.nth;
    ops.no_tmpfile = c.no_tmpfile;
    ops.chunk = 4096;  // so that there are several writes to fail
    if (c.kind == FaultyOps::kTmpfile) {
      // No unnamed file here: the named one takes over.
      EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), SaveError::kNone);
      EXPECT_EQ(Slurp(dir / "cards.txt"), kNew);
    } else {
      EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), SaveError::kIo);
      EXPECT_EQ(Slurp(dir / "cards.txt"), kOld);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
  }
}

TEST(SaveFile, RefusesWhatItMustNotReplace) {
  TempDir dir;
  Put(dir / "cards.txt", kOld);
  ::link((dir / "cards.txt").c_str(), (dir / "other-name.txt").c_str());
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew), SaveError::kHardLinked);
  EXPECT_EQ(Slurp(dir / "other-name.txt"), kOld);
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_EQ(SaveFileAtomically(dir / "sub", kNew), SaveError::kBadName);
  EXPECT_EQ(SaveFileAtomically("", kNew), SaveError::kBadName);
  EXPECT_EQ(SaveFileAtomically(dir / "missing/x.txt", kNew), SaveError::kIo);
}

TEST(SaveFile, ASymbolicLinkReplacesTheFileItPointsTo) {
  TempDir dir;
  Put(dir / "real.txt", kOld);
  ::symlink("real.txt", (dir / "link.txt").c_str());
  EXPECT_EQ(SaveFileAtomically(dir / "link.txt", kNew), SaveError::kNone);
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(dir / "real.txt"), kNew);
  ::symlink("dangling.txt", (dir / "to-new.txt").c_str());
  EXPECT_EQ(SaveFileAtomically(dir / "to-new.txt", "x"), SaveError::kNone);
  EXPECT_EQ(Slurp(dir / "dangling.txt"), "x");
}

// Permission bits and disk limits, in a child process: root ignores the
// bits, so the child gives up root first.
namespace {
int InChild(void (*body)(const std::string&), const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body(dir);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}
void DropRoot() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
}
}  // namespace

TEST(SaveFile, AReadOnlyFileIsRefusedNotReplaced) {
  TempDir dir;
  ::chmod(dir.path.c_str(), 0777);
  Put(dir / "ro.txt", kOld);
  ::chmod((dir / "ro.txt").c_str(), 0444);
  ::chown((dir / "ro.txt").c_str(), 65534, 65534);
  EXPECT_EQ(InChild(
                [](const std::string& d) {
                  DropRoot();
                  ::_exit(SaveFileAtomically(d + "/ro.txt", kNew) == SaveError::kNotWritable ? 0 : 1);
                },
                dir.path),
            0);
  EXPECT_EQ(Slurp(dir / "ro.txt"), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ro.txt"});
}

TEST(SaveFile, AWriteProtectedFileIsRefusedEvenForRoot) {
  TempDir dir;
  Put(dir / "ro.txt", kOld);
  ::chmod((dir / "ro.txt").c_str(), 0444);
  EXPECT_EQ(SaveFileAtomically(dir / "ro.txt", kNew), SaveError::kNotWritable);
  EXPECT_EQ(Slurp(dir / "ro.txt"), kOld);
  EXPECT_EQ(ModeOf(dir / "ro.txt"), 0444u);
  ::chmod((dir / "ro.txt").c_str(), 0644);  // one write bit is enough to be writable
  EXPECT_EQ(SaveFileAtomically(dir / "ro.txt", kNew), SaveError::kNone);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ro.txt"});
}

// A save killed while it writes: the target is the old file or the new one,
// and nothing else is left in the directory.
namespace {
struct KillingOps : FileOps {
  enum Kind { kWrite, kFsync, kLinkFd } at = kWrite;
  int nth = 1, calls = 0;
  void Maybe(Kind k) {
    if (k == at && ++calls == nth) ::raise(SIGKILL);
  }
  ssize_t write(int fd, const void* b, size_t n) override {
    Maybe(kWrite);
    return FileOps::write(fd, b, std::min<size_t>(n, 65536));
  }
  int fsync(int fd) override {
    Maybe(kFsync);
    return FileOps::fsync(fd);
  }
  int link_fd(int fd, const char* to) override {
    Maybe(kLinkFd);
    return FileOps::link_fd(fd, to);
  }
};
}  // namespace

TEST(SaveFile, AKilledSaveLeavesNothingBehind) {
  std::string big;
  for (int i = 0; i < 32767; ++i) big += "Name " + std::to_string(i) + "\r\npost\r\n1.2.2003\r\naddress, " + std::to_string(i) + "\r\n";
  const struct {
    KillingOps::Kind at;
    int nth;
  } points[] = {{KillingOps::kWrite, 1}, {KillingOps::kWrite, 3}, {KillingOps::kWrite, 20}, {KillingOps::kFsync, 1},
                {KillingOps::kLinkFd, 1}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << "kill at " << p.at << " call " << p.nth);
    TempDir dir;
    Put(dir / "cards.txt", kOld);
    const pid_t pid = ::fork();
    if (pid == 0) {
      KillingOps ops;
      ops.at = p.at;
      ops.nth = p.nth;
      SaveFileAtomically(dir / "cards.txt", big, ops);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Slurp(dir / "cards.txt"), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
  }
}

TEST(EmergencyCopy, BesideTheCardFileUnderAFreeNameElseAtHome) {
  TempDir dir, home;
  std::string why;
  EXPECT_EQ(SaveEmergencyCopy("a", dir / "STAFF.TXT", home.path.c_str(), why), dir / "STAFF.TXT.save");
  EXPECT_EQ(SaveEmergencyCopy("b", dir / "STAFF.TXT", home.path.c_str(), why), dir / "STAFF.TXT.save.1");
  ::mkdir((dir / "STAFF.TXT.save.2").c_str(), 0755);  // taken by a directory
  EXPECT_EQ(SaveEmergencyCopy("c", dir / "STAFF.TXT", home.path.c_str(), why), dir / "STAFF.TXT.save.3");
  EXPECT_EQ(Slurp(dir / "STAFF.TXT.save"), "a");
  EXPECT_EQ(Slurp(dir / "STAFF.TXT.save.1"), "b");
  EXPECT_EQ(Slurp(dir / "STAFF.TXT.save.3"), "c");
  // A directory that takes no file: home, under the same name.
  FaultyOps ops;
  ops.no_tmpfile = true;
  ops.fail = FaultyOps::kMkstemp;
  EXPECT_EQ(SaveEmergencyCopy("d", dir / "STAFF.TXT", home.path.c_str(), why, ops), home / "STAFF.TXT.save");
  EXPECT_EQ(Slurp(home / "STAFF.TXT.save"), "d");
  // Neither: the reason.
  FaultyOps none;
  none.no_tmpfile = true;
  none.fail = FaultyOps::kMkstemp;
  none.nth = 1;
  EXPECT_EQ(SaveEmergencyCopy("e", dir / "X", nullptr, why, none), "");
  EXPECT_EQ(why, std::strerror(EACCES));
}

TEST(SaveFile, AFullDiskLeavesTheOldFile) {
  TempDir dir;
  Put(dir / "cards.txt", kOld);
  // A file-size limit: the first write comes back short, the next with EFBIG.
  EXPECT_EQ(InChild(
                [](const std::string& d) {
                  ::signal(SIGXFSZ, SIG_IGN);
                  struct rlimit lim = {50000, 50000};
                  ::setrlimit(RLIMIT_FSIZE, &lim);
                  ::_exit(SaveFileAtomically(d + "/cards.txt", kNew) == SaveError::kIo ? 0 : 1);
                },
                dir.path),
            0);
  EXPECT_EQ(Slurp(dir / "cards.txt"), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
}

TEST(OpenForRead, OnlyRegularFiles) {
  TempDir dir;
  Put(dir / "a.txt", "x");
  const int fd = OpenRegularForRead(dir / "a.txt");
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(OpenRegularForRead(dir.path), -1);
  EXPECT_EQ(OpenRegularForRead(dir / "missing"), -1);
  EXPECT_EQ(OpenRegularForRead(""), -1);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  EXPECT_EQ(OpenRegularForRead(dir / "fifo"), -1);
}
