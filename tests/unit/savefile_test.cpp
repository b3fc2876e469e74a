#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/cardformat.hpp"
#include "core/emergency.hpp"
#include "core/safesave.hpp"
#include "harness.hpp"

#include <algorithm>

namespace {


mode_t ModeOf(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Fails the nth call of one kind, or writes at most a few bytes at a time;
// with no_tmpfile, behaves as a file system without unnamed files.
struct FaultyOps : FileOps {
  enum Kind { kNone, kTmpfile, kMkstemp, kFchmod, kFchown, kWrite, kFsync, kLinkFd, kClose, kRename, kLink, kKinds } fail = kNone;
  int nth = 1;
  std::size_t chunk = 0;  // short writes when nonzero
  bool no_tmpfile = false;
  bool no_proc = false;
  int eintr = 0;  // the first writes are broken off by a signal
  int fsyncs = 0, writes = 0;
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
  bool can_link_fd() override { return !no_proc && FileOps::can_link_fd(); }
  int fchown(int fd, uid_t u, gid_t g) override {
    if (fail == kFchown) return errno = EPERM, -1;  // every call: not a member of the group
    return FileOps::fchown(fd, u, g);
  }
  int fchmod(int fd, mode_t m) override {
    if (Hit(kFchmod)) return errno = EPERM, -1;
    return FileOps::fchmod(fd, m);
  }
  ssize_t write(int fd, const void* b, size_t n) override {
    ++writes;
    if (eintr > 0) return --eintr, errno = EINTR, -1;
    if (Hit(kWrite)) return errno = ENOSPC, -1;
    return FileOps::write(fd, b, chunk ? std::min(n, chunk) : n);
  }
  int fsync(int fd) override {
    ++fsyncs;
    if (Hit(kFsync)) return errno = EIO, -1;
    return FileOps::fsync(fd);
  }
  int link_fd(int fd, const char* to) override {
    if (no_proc) return errno = ENOENT, -1;  // /proc/self/fd is not there to link from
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
  EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
  ::chmod((dir / "cards.txt").c_str(), 0640);
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew), Fault::kNone);
  EXPECT_EQ(ReadFile(dir / "cards.txt"), kNew);
  EXPECT_EQ(ModeOf(dir / "cards.txt"), 0640u);
  EXPECT_EQ(SaveFileAtomically(dir / "new.txt", "x"), Fault::kNone);
  EXPECT_EQ(ReadFile(dir / "new.txt"), "x");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cards.txt", "new.txt"}));  // no temporary left
}

TEST(SaveFile, ShortWritesStillWriteEverything) {
  TempDir dir;
  FaultyOps ops;
  ops.chunk = 7;
  EXPECT_EQ(SaveFileAtomically(dir / "a.txt", kNew, ops), Fault::kNone);
  EXPECT_EQ(ReadFile(dir / "a.txt"), kNew);
}

// Where the file system has no unnamed files, or there is no /proc to name
// one by, a named temporary serves, written and synced once.
TEST(SaveFile, WithoutUnnamedFilesOrProcANamedTemporaryServes) {
  for (const bool no_proc : {false, true}) {
    SCOPED_TRACE(no_proc ? "no /proc" : "no O_TMPFILE");
    TempDir dir;
    EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
    FaultyOps ops;
    (no_proc ? ops.no_proc : ops.no_tmpfile) = true;
    EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), Fault::kNone);
    EXPECT_EQ(ReadFile(dir / "cards.txt"), kNew);
    EXPECT_EQ(ops.writes, 1);
    EXPECT_EQ(ops.fsyncs, 2);  // the file and its directory
    EXPECT_EQ(SaveNewFile(dir / "new.txt", "x", ops), Fault::kNone);
    EXPECT_EQ(SaveNewFile(dir / "new.txt", "y", ops), Fault::kExists);
    EXPECT_EQ(ReadFile(dir / "new.txt"), "x");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cards.txt", "new.txt"}));
  }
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
    EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
    FaultyOps ops;
    ops.fail = c.kind;
    ops.nth = c.nth;
    ops.no_tmpfile = c.no_tmpfile;
    ops.chunk = 4096;  // so that there are several writes to fail
    if (c.kind == FaultyOps::kTmpfile) {
      // No unnamed file here: the named one takes over.
      EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), Fault::kNone);
      EXPECT_EQ(ReadFile(dir / "cards.txt"), kNew);
    } else {
      EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), Fault::kNotReplaced);
      EXPECT_EQ(ReadFile(dir / "cards.txt"), kOld);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
  }
  // The file in place, but its directory entry not synced: said, not hidden,
  // and not taken for a failure to replace.
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
  FaultyOps ops;
  ops.fail = FaultyOps::kFsync;
  ops.nth = 2;
  FileStamp written;
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops, nullptr, &written), Fault::kNotSynced);
  EXPECT_EQ(ops.fsyncs, 2);
  EXPECT_EQ(ReadFile(dir / "cards.txt"), kNew);
  EXPECT_EQ(written, StampOfBytes(kNew));
}

TEST(SaveFile, RefusesWhatItMustNotReplace) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
  ::link((dir / "cards.txt").c_str(), (dir / "other-name.txt").c_str());
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew), Fault::kHardLinked);
  EXPECT_EQ(ReadFile(dir / "other-name.txt"), kOld);
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_EQ(SaveFileAtomically(dir / "sub", kNew), Fault::kBadName);
  EXPECT_EQ(SaveFileAtomically("", kNew), Fault::kBadName);
  EXPECT_EQ(SaveFileAtomically(dir / "missing/x.txt", kNew), Fault::kNotReplaced);
}

TEST(SaveFile, ASymbolicLinkReplacesTheFileItPointsTo) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "real.txt", kOld));
  ::symlink("real.txt", (dir / "link.txt").c_str());
  EXPECT_EQ(SaveFileAtomically(dir / "link.txt", kNew), Fault::kNone);
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir / "real.txt"), kNew);
  ::symlink("dangling.txt", (dir / "to-new.txt").c_str());
  EXPECT_EQ(SaveFileAtomically(dir / "to-new.txt", "x"), Fault::kNone);
  EXPECT_EQ(ReadFile(dir / "dangling.txt"), "x");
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

// Files the user may not write, in a directory the user may: refused, not
// replaced (which the directory alone would allow).
TEST(SaveFile, AFileTheUserMayNotWriteIsRefusedNotReplaced) {
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
  } cases[] = {{"read-only for its owner, the user", 0444, 65534}, {"another user's 0644 file", 0644, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner == 0 && ::geteuid() != 0) continue;  // only root can make another user's file
    TempDir dir;
    ::chmod(dir.path.c_str(), 0777);
    EXPECT_TRUE(WriteFile(dir / "ro.txt", kOld));
    ::chmod((dir / "ro.txt").c_str(), c.mode);
    ::chown((dir / "ro.txt").c_str(), c.owner, c.owner);
    EXPECT_EQ(InChild(
                  [](const std::string& d) {
                    DropRoot();
                    ::_exit(SaveFileAtomically(d + "/ro.txt", kNew) == Fault::kNotWritable ? 0 : 1);
                  },
                  dir.path),
              0);
    EXPECT_TRUE(ReadFile(dir / "ro.txt") == kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ro.txt"});
  }
}

TEST(SaveFile, AWriteProtectedFileIsRefusedEvenForRoot) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "ro.txt", kOld));
  ::chmod((dir / "ro.txt").c_str(), 0444);
  EXPECT_EQ(SaveFileAtomically(dir / "ro.txt", kNew), Fault::kNotWritable);
  EXPECT_EQ(ReadFile(dir / "ro.txt"), kOld);
  EXPECT_EQ(ModeOf(dir / "ro.txt"), 0444u);
  ::chmod((dir / "ro.txt").c_str(), 0644);  // one write bit is enough to be writable
  EXPECT_EQ(SaveFileAtomically(dir / "ro.txt", kNew), Fault::kNone);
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
    EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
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
    EXPECT_EQ(ReadFile(dir / "cards.txt"), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
  }
}

namespace {
// Runs in a directory of its own, for what is written relative to it.
struct InDir {
  TempDir dir;
  std::string old;
  InDir() {
    char buf[4096];
    old = ::getcwd(buf, sizeof buf) ? buf : "/";
    if (::chdir(dir.path.c_str()) != 0) ADD_FAILURE() << "chdir";
  }
  ~InDir() {
    if (::chdir(old.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
};
}  // namespace

TEST(EmergencyCopy, BesideTheCardFileUnderAFreeNameElseAtHome) {
  InDir cwd;
  TempDir dir, home;
  EmergencyCopy copied;
  EXPECT_EQ((copied = SaveEmergencyCopy("a", dir / "STAFF.TXT", home.path.c_str())).path, dir / "STAFF.TXT.save");
  EXPECT_EQ((copied = SaveEmergencyCopy("b", dir / "STAFF.TXT", home.path.c_str())).path, dir / "STAFF.TXT.save.1");
  ::mkdir((dir / "STAFF.TXT.save.2").c_str(), 0755);  // taken by a directory
  EXPECT_EQ((copied = SaveEmergencyCopy("c", dir / "STAFF.TXT", home.path.c_str())).path, dir / "STAFF.TXT.save.3");
  EXPECT_EQ(ReadFile(dir / "STAFF.TXT.save"), "a");
  EXPECT_EQ(ReadFile(dir / "STAFF.TXT.save.1"), "b");
  EXPECT_EQ(ReadFile(dir / "STAFF.TXT.save.3"), "c");
  // A directory that takes no file: home, under the same name.
  FaultyOps ops;
  ops.no_tmpfile = true;
  ops.fail = FaultyOps::kMkstemp;
  EXPECT_EQ((copied = SaveEmergencyCopy("d", dir / "STAFF.TXT", home.path.c_str(), ops)).path, home / "STAFF.TXT.save");
  EXPECT_EQ(ReadFile(home / "STAFF.TXT.save"), "d");
  // No place at all: the first reason.
  struct AlwaysFails : FaultyOps {
    int mkstemp(char*) override { return errno = EACCES, -1; }
  } never;
  never.no_tmpfile = true;
  EXPECT_EQ((copied = SaveEmergencyCopy("e", dir / "X", nullptr, never)).path, "");
  EXPECT_EQ(ErrorWords(copied.result.error), std::strerror(EACCES));
  EXPECT_EQ(cwd.dir.Entries(), std::vector<std::string>{});
}

TEST(EmergencyCopy, KeepsThePrivacyOfTheCardFile) {
  InDir cwd;
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  const struct {
    mode_t card;  // 0: no card file, a new list
    mode_t want;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.card);
    std::string card;
    if (c.card) {
      card = dir / ("card" + std::to_string(c.card));
      EXPECT_TRUE(WriteFile(card, kOld));
      ::chmod(card.c_str(), c.card);
    }
    EmergencyCopy copied;
    const std::string path = (copied = SaveEmergencyCopy("x", card, nullptr)).path;
    ASSERT_FALSE(path.empty()) << ErrorWords(copied.result.error);
    EXPECT_EQ(ModeOf(path), c.want);
  }
  ::umask(old_mask);
}

TEST(EmergencyCopy, NeverFollowsAPlantedName) {
  InDir cwd;
  TempDir dir, elsewhere;
  EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
  ::symlink((elsewhere / "planted").c_str(), (dir / "cards.txt.save").c_str());
  EmergencyCopy copied;
  EXPECT_EQ((copied = SaveEmergencyCopy("x", dir / "cards.txt", nullptr)).path, dir / "cards.txt.save.1");
  EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{});
  EXPECT_EQ(SaveNewFile(dir / "cards.txt.save", "y"), Fault::kExists);
}

TEST(EmergencyCopy, ANameTooLongFallsBackAndSaysWhy) {
  InDir cwd;
  TempDir dir, home;
  const std::string card = dir / std::string(251, 'n');
  EXPECT_TRUE(WriteFile(card, kOld));
  EmergencyCopy copied;
  EXPECT_EQ((copied = SaveEmergencyCopy("x", card, home.path.c_str())).path, "staffcards.save");
  EXPECT_EQ(ReadFile(cwd.dir / "staffcards.save"), "x");
  // Neither the current directory nor home takes a file: the true reason.
  struct NoNamedFile : FaultyOps {
    int mkstemp(char*) override { return errno = EACCES, -1; }
  } ops;
  ops.no_tmpfile = true;
  EXPECT_EQ((copied = SaveEmergencyCopy("x", card, home.path.c_str(), ops)).path, "");
  EXPECT_EQ(ErrorWords(copied.result.error), std::strerror(ENAMETOOLONG));
}

// Two programs on one card file: a save over a version whose bytes another
// has changed since is refused, and the other's work stays; what changes no
// byte refuses nothing.
TEST(SaveFile, AFileChangedSinceItWasReadIsNotReplaced) {
  const auto set_time = [](const std::string& p, timespec when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  };
  const struct {
    const char* what;
    std::function<void(const std::string& path)> change;
    Fault want;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, Fault::kNone},
      {"another save", [](const std::string& p) { ASSERT_EQ(SaveFileAtomically(p, "theirs"), Fault::kNone); },
       Fault::kChanged},
      {"touched", [&](const std::string& p) { set_time(p, {12345, 678}); }, Fault::kNone},
      {"its mode changed", [](const std::string& p) { ::chmod(p.c_str(), 0640); }, Fault::kNone},
      {"the same bytes renamed over", [](const std::string& p) {
         EXPECT_TRUE(WriteFile(p + ".new", kOld));
         ::rename((p + ".new").c_str(), p.c_str());
       }, Fault::kNone},
      {"deleted", [](const std::string& p) { ::unlink(p.c_str()); }, Fault::kChanged},
      {"written in place", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; },
       Fault::kChanged},
      // One byte of the same size in place, its time as it was: only the
      // bytes tell.
      {"the same size, the time put back", [&](const std::string& p) {
         struct stat st;
         ::stat(p.c_str(), &st);
         std::string bytes = ReadFile(p);
         bytes[0] ^= 1;
         std::ofstream(p, std::ios::binary | std::ios::in | std::ios::out) << bytes;
         set_time(p, st.st_mtim);
       }, Fault::kChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "cards.txt";
    EXPECT_TRUE(WriteFile(path, kOld));
    const int fd = ::open(path.c_str(), O_RDONLY);
    const FileStamp read = StampOf(fd);
    ::close(fd);
    ASSERT_TRUE(read.known);
    EXPECT_EQ(read, StampOfBytes(kOld));
    c.change(path);
    const std::string before = ReadFile(path);
    FileStamp written;
    EXPECT_EQ(SaveFileAtomically(path, kNew, RealFileOps(), &read, &written), c.want);
    if (c.want == Fault::kNone) {
      EXPECT_EQ(ReadFile(path), kNew);
      const int back = ::open(path.c_str(), O_RDONLY);
      EXPECT_EQ(StampOf(back), written);  // the next save checks against this
      ::close(back);
    } else {
      EXPECT_EQ(ReadFile(path), before);
    }
    EXPECT_EQ(dir.Entries().size(), c.want == Fault::kChanged && std::string(c.what) == "deleted" ? 0u : 1u);
  }
}

// One file, however its name is spelt.
TEST(SaveFile, ANameStandsForItsFileHoweverItIsSpelt) {
  TempDir dir;
  const std::string path = dir / "cards.txt";
  EXPECT_TRUE(WriteFile(path, kOld));
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("cards.txt", (dir / "link").c_str()), 0);
  const std::string want = CanonicalTarget(path);
  ASSERT_FALSE(want.empty());
  for (const std::string& name : {dir / "./cards.txt", dir / "sub/../cards.txt", dir / "link", dir / "sub/../link"})
    EXPECT_EQ(CanonicalTarget(name), want) << name;
  EXPECT_NE(CanonicalTarget(dir / "other.txt"), want);
  EXPECT_EQ(CanonicalTarget(dir / "sub/../new.txt"), CanonicalTarget(dir / "new.txt"));  // not there yet
  EXPECT_EQ(CanonicalTarget(dir / "nodir/x"), "");
}

// Two processes saving one file 200 times each, each over the version it
// saved last: every save lands or is refused, and none is lost unseen.
TEST(SaveFile, TwoProgramsSavingAtOnceNeverLoseAnUpdateUnseen) {
  TempDir dir;
  const std::string path = dir / "cards.txt";
  EXPECT_TRUE(WriteFile(path, "start\n"));
  int pipes[2][2];
  for (auto& p : pipes) ASSERT_EQ(::pipe(p), 0);
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    if (kids[k] == 0) {
      // Each save writes what it last saw plus its own line; when refused
      // it reads the file again, as a user who saves it anew would: the
      // contents and their stamp from one opening, as the program reads.
      std::string content;
      FileStamp seen;
      const auto read_again = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        seen = StampOf(fd);
        content.clear();
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) content.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
      };
      read_again();
      std::string log;
      for (int i = 0; i < 200; ++i) {
        const std::string line = std::to_string(k) + ":" + std::to_string(i) + "\n";
        FileStamp written;
        const Result e = SaveFileAtomically(path, content + line, RealFileOps(), &seen, &written);
        if (e == Fault::kNone) {
          content += line;
          seen = written;
          log += line;
        } else if (e == Fault::kChanged) {
          read_again();
        } else {
          ::_exit(2);
        }
      }
      if (::write(pipes[k][1], log.data(), log.size()) != static_cast<ssize_t>(log.size())) ::_exit(3);
      ::_exit(0);
    }
    ::close(pipes[k][1]);
  }
  std::string landed[2];
  for (int k = 0; k < 2; ++k) {
    char buf[4096];
    for (ssize_t n; (n = ::read(pipes[k][0], buf, sizeof buf)) > 0;) landed[k].append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(kids[k], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every line a save reported as landed is in the final file.
  const std::string final_content = ReadFile(path);
  int lines = 0;
  for (const std::string& log : landed) {
    std::stringstream ss(log);
    for (std::string line; std::getline(ss, line); ++lines)
      EXPECT_NE(final_content.find("\n" + line + "\n"), std::string::npos) << line;
  }
  EXPECT_GT(lines, 0);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
}

TEST(SaveFile, TemporariesOfKilledSavesAreRemovedByTheNext) {
  TempDir dir;
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // A process id that is surely not running: a child that has ended.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = ".staffcards-" + std::to_string(gone) + "@" + host + "-0";
  const std::string dead_named = ".staffcards-" + std::to_string(gone) + "@" + host + "-Ab12Cd";
  const std::string alive = ".staffcards-1@" + std::string(host) + "-0";  // init runs
  const std::string other_host = ".staffcards-" + std::to_string(gone) + "@another-host-0";
  const std::string not_ours = ".staffcards-notes";
  for (const auto& n : {dead, dead_named, alive, other_host, not_ours}) EXPECT_TRUE(WriteFile(dir / n, "x"));
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew), Fault::kNone);
  std::vector<std::string> want = {"cards.txt", alive, other_host, not_ours};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(dir.Entries(), want);
}

TEST(SaveFile, AGroupThatCannotBeKeptIsSaidNotChanged) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
  if (::chown((dir / "cards.txt").c_str(), static_cast<uid_t>(-1), ::getegid() + 1) != 0)  // a group of others
    GTEST_SKIP() << "a file in a group of others: only root can make one here";
  FaultyOps ops;
  ops.fail = FaultyOps::kFchown;
  EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), Fault::kGroupNotKept);
  EXPECT_TRUE(ReadFile(dir / "cards.txt") == kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
}

TEST(SaveFile, AFullDiskLeavesTheOldFile) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
  // A file-size limit: the first write comes back short, the next with EFBIG.
  EXPECT_EQ(InChild(
                [](const std::string& d) {
                  ::signal(SIGXFSZ, SIG_IGN);
                  struct rlimit lim = {50000, 50000};
                  ::setrlimit(RLIMIT_FSIZE, &lim);
                  ::_exit(SaveFileAtomically(d + "/cards.txt", kNew) == Fault::kNotReplaced ? 0 : 1);
                },
                dir.path),
            0);
  EXPECT_EQ(ReadFile(dir / "cards.txt"), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
}

TEST(OpenForRead, OnlyRegularFiles) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir / "a.txt", "x"));
  const int fd = OpenRegularForRead(dir / "a.txt");
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(OpenRegularForRead(dir.path), -1);
  EXPECT_EQ(OpenRegularForRead(dir / "missing"), -1);
  EXPECT_EQ(OpenRegularForRead(""), -1);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  EXPECT_EQ(OpenRegularForRead(dir / "fifo"), -1);
}

// What the file systems and the setups that users have do to a save: a
// write broken off by a signal (FUSE, NFS) is tried again; a system without
// /proc saves through a named temporary; a name taken while a new file is
// linked in place fails without a trace.
TEST(SaveFile, SignalsMissingProcAndFailedLinks) {
  {
    TempDir dir;
    EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
    FaultyOps ops;
    ops.eintr = 3;
    EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), Fault::kNone);
    EXPECT_EQ(ReadFile(dir / "cards.txt"), kNew);
    EXPECT_EQ(ops.eintr, 0);
  }
  {
    TempDir dir;
    EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
    FaultyOps ops;
    ops.no_proc = true;
    EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops), Fault::kNone);
    EXPECT_EQ(ReadFile(dir / "cards.txt"), kNew);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});
  }
  {
    TempDir dir;
    FaultyOps ops;
    ops.no_tmpfile = true;
    ops.fail = FaultyOps::kLink;
    EXPECT_EQ(SaveNewFile(dir / "copy.save", kNew, ops), Fault::kNotReplaced);
    EXPECT_TRUE(dir.Entries().empty());
  }
}

// An emergency copy of a list never saved, in a directory that takes no
// file, goes to the home directory; one that root writes of another user's
// card file belongs to that user.
TEST(SaveFile, EmergencyCopiesFindAPlaceAndKeepTheOwner) {
  TempDir cwd(true), home;
  struct OnlyHomeTakesFiles : FileOps {
    std::string home;
    bool Refused(const char* where) const { return std::string(where).rfind(home, 0) != 0; }
    int open_tmpfile(const char* dir) override { return Refused(dir) ? (errno = EACCES, -1) : FileOps::open_tmpfile(dir); }
    int mkstemp(char* t) override { return Refused(t) ? (errno = EACCES, -1) : FileOps::mkstemp(t); }
  } ops;
  ops.home = home.path;
  EmergencyCopy copied;
  const std::string copy = (copied = SaveEmergencyCopy(kNew, "", home.path.c_str(), ops)).path;
  EXPECT_EQ(copy, home / "staffcards.save") << ErrorWords(copied.result.error);
  EXPECT_TRUE(ReadFile(home / "staffcards.save") == kNew);
  if (::geteuid() != 0) GTEST_SKIP() << "the owner of another user's copy: only root can make one";
  EXPECT_TRUE(WriteFile(cwd / "theirs.txt", kOld));
  ASSERT_EQ(::chown((cwd / "theirs.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((cwd / "theirs.txt").c_str(), 0640), 0);
  const std::string theirs = (copied = SaveEmergencyCopy(kNew, cwd / "theirs.txt", home.path.c_str())).path;
  ASSERT_EQ(theirs, cwd / "theirs.txt.save") << ErrorWords(copied.result.error);
  struct stat st;
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A directory reached through a bind mount is the same directory: a file
// opened through one path and saved through the other is checked, also when
// the other program replaced it by a rename, and the save merges into what
// that program saved instead of writing over it.
TEST(SaveFile, TheChangedFileCheckSeesThroughBindMounts) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  ASSERT_EQ(::mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
  if (::mount(a.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "a bind mount needs root (or a mount namespace): " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{b};
  for (const bool through_bind : {true, false}) {
    SCOPED_TRACE(through_bind ? "opened through the bind mount, saved through the source" : "the other way round");
    CardList mine, theirs;
    FillList(mine, 3);
    FillList(theirs, 5);
    ASSERT_TRUE(SaveFileAtomically(a + "/s.txt", EncodeCards(mine)).ok());
    CardFile file;
    ASSERT_TRUE(file.Open((through_bind ? b : a) + "/s.txt", mine).result.ok());
    ASSERT_TRUE(SaveFileAtomically((through_bind ? a : b) + "/s.txt", EncodeCards(theirs)).ok());  // a rename over it
    AddRecord(mine, "Мой", "техник", 1, 2, 2003, "Тула");
    file.Changed(mine, Change::Added(*mine.end));
    bool merged = false;
    EXPECT_TRUE(file.Save((through_bind ? a : b) + "/s.txt", mine, &merged).ok());
    EXPECT_TRUE(merged);
    AddRecord(theirs, "Мой", "техник", 1, 2, 2003, "Тула");
    EXPECT_EQ(ReadFile(a + "/s.txt"), EncodeCards(theirs));
  }
}

// Another program that takes no lock renames its file over the card file in
// the instant between the check and the replacing: the two names swap at
// once instead, the swap shows the wrong file came out, and it is undone.
// Where names cannot be swapped, the rename right after the check stands.
TEST(SaveFile, ARenameOverTheFileAfterTheCheckIsNotOverwritten) {
  struct Racing : FileOps {
    bool race = false, can_swap = true;
    int swaps = 0;
    int exchange(const char* a, const char* b) override {
      if (!can_swap) return errno = EINVAL, -1;
      if (race && swaps == 0) {
        std::ofstream(std::string(b) + ".theirs", std::ios::binary) << "theirs";
        ::rename((std::string(b) + ".theirs").c_str(), b);
      }
      ++swaps;
      return FileOps::exchange(a, b);
    }
  };
  const struct {
    const char* what;
    bool race, can_swap;
    Fault want;
    std::string holds;
    int swaps;
  } cases[] = {{"nobody in between", false, true, Fault::kNone, kNew, 1},
               {"a rename in between", true, true, Fault::kChanged, "theirs", 2},
               {"no swapping here", false, false, Fault::kNone, kNew, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
    Racing ops;
    ops.race = c.race;
    ops.can_swap = c.can_swap;
    const FileStamp read = StampOfBytes(kOld);
    EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops, &read), c.want);
    EXPECT_EQ(ReadFile(dir / "cards.txt"), c.holds);
    EXPECT_EQ(ops.swaps, c.can_swap ? c.swaps : 0);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"cards.txt"});  // neither the old version nor ours left
  }
}

// On a network file system the client's cached pages are dropped, and the
// bytes read past them, before the check; a local file's cache is the file.
TEST(SaveFile, ANetworkFilesCachedPagesAreDroppedBeforeTheCheck) {
  struct Remote : FileOps {
    bool is_remote = false;
    int drops = 0;
    bool remote(int) override { return is_remote; }
    void drop_cache(int fd) override {
      ++drops;
      FileOps::drop_cache(fd);
    }
  };
  for (const bool remote : {true, false})
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(testing::Message() << (remote ? "remote" : "local") << (changed ? ", changed" : ""));
      TempDir dir;
      EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld));
      const FileStamp read = StampOfBytes(kOld);
      if (changed) {
        EXPECT_TRUE(WriteFile(dir / "cards.txt", kOld + "more"));
      }
      Remote ops;
      ops.is_remote = remote;
      EXPECT_EQ(SaveFileAtomically(dir / "cards.txt", kNew, ops, &read), changed ? Fault::kChanged : Fault::kNone);
      EXPECT_EQ(ops.drops, remote ? 1 : 0);
      EXPECT_EQ(ReadFile(dir / "cards.txt"), changed ? kOld + "more" : kNew);
    }
}
