#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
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

// Fails the nth call of one kind, or writes at most a few bytes at a time.
struct FaultyOps : FileOps {
  enum Kind { kNone, kMkstemp, kFchmod, kWrite, kFsync, kClose, kRename } fail = kNone;
  int nth = 1;
  std::size_t chunk = 0;  // short writes when nonzero
  int calls[7] = {};
  bool Hit(Kind k) { return fail == k && ++calls[k] == nth; }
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
  int close(int fd) override {
    const int r = FileOps::close(fd);
    if (Hit(kClose)) return errno = EIO, -1;
    return r;
  }
  int rename(const char* a, const char* b) override {
    if (Hit(kRename)) return errno = EXDEV, -1;
    return FileOps::rename(a, b);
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

TEST(SaveFile, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
  const struct {
    FaultyOps::Kind kind;
    int nth;
  } cases[] = {{FaultyOps::kMkstemp, 1}, {FaultyOps::kFchmod, 1}, {FaultyOps::kWrite, 1}, {FaultyOps::kWrite, 2},
               {FaultyOps::kWrite, 5},   {FaultyOps::kFsync, 1},  {FaultyOps::kClose, 1}, {FaultyOps::kRename, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.kind << " call " << c.nth);
    TempDir dir;
    Put(dir / "cards.txt", kOld);
    FaultyOps ops;
    ops.fail = c.kind;
    ops.nth = c.nth;
    ops.chunk = 4096;  // so that there are several writes to fail
    EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), SaveError::kIo);
    EXPECT_EQ(Slurp(dir / "cards.txt"), kOld);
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
