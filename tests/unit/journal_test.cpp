// The journal of unsaved changes: what it gives back, what it leaves alone,
// and that each change is on disk before the screen can show it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cardformat.hpp"
#include "core/journal.hpp"
#include "core/cardfile.hpp"
#include "harness.hpp"
#include "ui/said.hpp"

using namespace keys;

namespace {

// A recovery, and the lines the program says of it.
int RecoverSaying(const std::string& cardfile, const std::string& state_dir, const char* home,
                  std::vector<std::string>& said) {
  std::vector<Recovery> done;
  const int n = RecoverJournals(cardfile, state_dir, home, done);
  for (const Recovery& r : done) said.push_back(Said(r));
  return n;
}


Keys SortBy(int n) {
  Keys path = {F10, Left, Enter};
  for (int i = 1; i < n; ++i) path = {path, Down};
  return {path, Enter};
}
Keys AddOne(const char* name) { return {kAdd, Type(name), Enter, Type("техник"), Enter, Type("1.2.3"), Enter, Enter}; }


std::string CardsOf(int n) {
  CardList l;
  FillList(l, n);
  return EncodeCards(l);
}

// The journal beside s.txt, if there is one.
std::string JournalPath() {
  const std::string name = ".s.txt.staffcards-journal";
  return ::access(name.c_str(), F_OK) == 0 ? name : std::string();
}

}  // namespace

// Each change of a journalled list read back gives the list the program has.
TEST(Journal, ReplayGivesTheListTheProgramHas) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(25)));
  AppHarness h;
  h.Press({kOpen, Type("s.txt"), Enter});
  EXPECT_EQ(JournalPath(), "");  // nothing changed yet
  const Keys steps[] = {AddOne("Яковлев"), kDelete, SortBy(1), AddOne("Абрамов"), SortBy(2), SortBy(3), SortBy(4),
                        {Down, Down, Down}, kDelete};
  int changes = 0;
  for (const Keys& k : steps) {
    h.Press(k);
    const std::string path = JournalPath();
    ASSERT_NE(path, "");
    JournalRead j;
    const Result read = ReadJournal(path, j);
    ASSERT_TRUE(read.ok()) << Explain(read);
    EXPECT_EQ(j.cards, EncodeCards(h.list()));
    EXPECT_FALSE(j.torn);
    EXPECT_TRUE(JournalIsLive(j));  // its program runs: this one
    changes = j.changes;
  }
  EXPECT_EQ(changes, 8);  // the first change is in the list it began with
  // A save ends it; so do New, Open and a clean end.
  h.Press({kSave, Type("s.txt"), Enter});
  EXPECT_EQ(JournalPath(), "");
  h.Press({kDelete});
  EXPECT_NE(JournalPath(), "");
  h.Press({F10, Enter, Enter});  // "Новый"
  EXPECT_EQ(JournalPath(), "");
}

// A journal cut anywhere by a crash gives the list after its last whole
// record, never a record half read.
TEST(Journal, ACutJournalGivesTheLastWholeChange) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
  AppHarness h;
  h.Press({kOpen, Type("s.txt"), Enter});
  std::vector<std::string> after;  // the list after each change
  for (const Keys& k : {AddOne("Первый"), AddOne("Второй"), kDelete, SortBy(1)}) {
    h.Press(k);
    after.push_back(EncodeCards(h.list()));
  }
  const std::string whole = ReadFile(JournalPath());
  // Where each record ends, read off the file by its layout: a line
  // "KIND LENGTH CHECKSUM", LENGTH bytes, a line end.
  std::vector<std::size_t> ends;
  for (std::size_t at = whole.find("\n\n") + 2; at < whole.size();) {
    const std::size_t line_end = whole.find('\n', at);
    at = line_end + 1 + std::stoul(whole.substr(at + 2)) + 1;
    ends.push_back(at);
  }
  ASSERT_EQ(ends.size(), 4u);  // the list after the first change, then three
  ASSERT_EQ(ends.back(), whole.size());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_TRUE(WriteFile("cut", whole.substr(0, cut)));
    JournalRead j;
    const bool ok = ReadJournal("cut", j).ok();
    EXPECT_EQ(ok, cut >= ends[0]);  // nothing to give back while the first list is cut
    if (!ok) continue;
    const std::size_t whole_records = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    EXPECT_EQ(static_cast<std::size_t>(j.changes), whole_records);
    EXPECT_EQ(j.cards, after[whole_records - 1]);
    EXPECT_EQ(j.torn, std::find(ends.begin(), ends.end(), cut) == ends.end());
  }
  JournalRead j;
  ASSERT_TRUE(ReadJournal(JournalPath(), j).ok());
  EXPECT_EQ(j.changes, 4);
  EXPECT_FALSE(j.torn);
  // A flipped byte in the last record drops that record alone.
  std::string bad = whole;
  bad[bad.size() - 2] ^= 1;
  EXPECT_TRUE(WriteFile("bad", bad));
  ASSERT_TRUE(ReadJournal("bad", j).ok());
  EXPECT_TRUE(j.torn);
  EXPECT_EQ(j.cards, after[2]);
}

// Recovery writes stale journals as emergency copies and removes them;
// a running program's journal, and what only looks like a journal, it
// leaves alone.
TEST(Journal, RecoveryTakesStaleJournalsOnly) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
  std::string stale_cards;
  {
    AppHarness h;
    h.Press({kOpen, Type("s.txt"), Enter, AddOne("Новиков")});
    stale_cards = EncodeCards(h.list());
    // The program "dies": its journal stays, and it is made another
    // program's, whose process is gone.
    std::string bytes = ReadFile(JournalPath());
    const std::size_t pid = bytes.find("\npid ") + 5;
    bytes.replace(pid, bytes.find('\n', pid) - pid, "999999999");
    EXPECT_TRUE(WriteFile(JournalPath(), bytes));
  }
  std::vector<std::string> said;
  // Live: a journal of this very process.
  {
    Journal live;
    CardList l;
    FillList(l, 2);
    ASSERT_TRUE(live.Begin("live.txt", l, ""));
    EXPECT_EQ(RecoverSaying("live.txt", "", nullptr, said), 0);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(::access(live.path().c_str(), F_OK), 0);
    live.End();
  }
  // Not journals, under journals' names: a symbolic link, a directory, garbage.
  ASSERT_EQ(::symlink("s.txt", ".s.txt.staffcards-journal.1"), 0);
  ASSERT_EQ(::mkdir(".s.txt.staffcards-journal.2", 0700), 0);
  EXPECT_TRUE(WriteFile(".s.txt.staffcards-journal.3", "garbage\n"));
  EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 1);
  EXPECT_EQ(ReadFile("s.txt.save"), stale_cards);
  EXPECT_EQ(::access(".s.txt.staffcards-journal", F_OK), -1);  // recovered, so removed
  int left_alone = 0;
  for (const std::string& line : said) left_alone += line.find("left alone") != std::string::npos;
  EXPECT_EQ(left_alone, 3);
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string& l) { return l.find("recovered 1 change of ") != std::string::npos; }),
            1);
  for (const char* kept : {".s.txt.staffcards-journal.1", ".s.txt.staffcards-journal.2", ".s.txt.staffcards-journal.3"}) {
    struct stat st;
    EXPECT_EQ(::lstat(kept, &st), 0) << kept;
  }
  // Another host's or another boot's journal is stale whatever its pid.
  JournalRead j;
  j.pid = ::getpid();
  j.host = "elsewhere";
  EXPECT_FALSE(JournalIsLive(j));
}

// The journal has the card file's permission bits; a new list's is the
// user's alone, in the state directory.
TEST(Journal, ItsModeIsTheCardFilesAndANewListsIsOwnerOnly) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(2)));
  ASSERT_EQ(::chmod("s.txt", 0640), 0);
  CardList l;
  FillList(l, 2);
  Journal j;
  ASSERT_TRUE(j.Begin("s.txt", l, tmp / "state"));
  struct stat st;
  ASSERT_EQ(::stat(j.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Journal fresh;
  ASSERT_TRUE(fresh.Begin("", l, tmp / "state"));
  EXPECT_EQ(fresh.path().rfind(tmp / "state/", 0), 0u) << fresh.path();
  ASSERT_EQ(::stat(fresh.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((tmp / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An existing journal, or a link under its name, is never written through.
  ASSERT_EQ(::symlink("/nonexistent", ".t.txt.staffcards-journal"), 0);
  EXPECT_TRUE(WriteFile("t.txt", ""));
  Journal other;
  ASSERT_TRUE(other.Begin("t.txt", l, ""));
  EXPECT_EQ(other.path(), (tmp.path + "/.t.txt.staffcards-journal.1"));
  j.End();
  fresh.End();
  other.End();
}

// Each change reaches the disk before the program reads the next key,
// which is when the terminal shows the change.
TEST(Journal, EachChangeIsSyncedBeforeTheScreenShowsIt) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(5)));
  std::vector<std::string> events;
  struct Recording : FileOps {
    std::vector<std::string>& events;
    explicit Recording(std::vector<std::string>& e) : events(e) {}
    int fdatasync(int fd) override {
      events.push_back("sync");
      return FileOps::fdatasync(fd);
    }
    int fsync(int fd) override {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) events.push_back("dir");
      return FileOps::fsync(fd);
    }
  } ops(events);
  struct Keyed : ScriptKeys {
    std::vector<std::string>& events;
    explicit Keyed(std::vector<std::string>& e) : events(e) {}
    int ReadKey() override {
      events.push_back("key");
      return ScriptKeys::ReadKey();
    }
  } kb(events);
  App app(kb, ops);
  app.Start();
  kb.Add({kOpen, Type("s.txt"), Enter});
  RunUntilKeysEnd([&] { app.Loop(); });
  bool first = true;
  for (const Keys& k : {kDelete, SortBy(1), AddOne("Зуев")}) {
    events.clear();
    kb.Add(k);
    RunUntilKeysEnd([&] { app.Loop(); });
    // The last key confirmed the command: a sync, then the next read. The
    // first change makes the journal: its directory synced too, so that its
    // name survives a power cut.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back(), "key");
    const std::vector<std::string> want = first ? std::vector<std::string>{"sync", "dir"} : std::vector<std::string>{"sync"};
    EXPECT_EQ(std::vector<std::string>(events.end() - 1 - static_cast<long>(want.size()), events.end() - 1), want);
    first = false;
  }
}

namespace {

// The whole screen as text, to look for a message.
std::string ScreenText(const Console& con) {
  std::string all;
  for (int y = 1; y <= Console::kRows; ++y) all += Row(con, y) + "\n";
  return all;
}

// Fails the n-th journal write, or the n-th sync (counted apart), with err;
// with `sticky`, every one after it too, as a full disk does.
struct Failing : FileOps {
  bool sync;
  int n, err;
  bool sticky;
  int writes = 0, syncs = 0;
  Failing(bool s, int at, int e, bool st) : sync(s), n(at), err(e), sticky(st) {}
  bool Fails(int count) { return count == n || (sticky && count > n); }
  ssize_t write(int fd, const void* buf, size_t len) override {
    if (!sync && Fails(++writes)) return errno = err, -1;
    return FileOps::write(fd, buf, len);
  }
  int fdatasync(int fd) override {
    if (sync && Fails(++syncs)) return errno = err, -1;
    return FileOps::fdatasync(fd);
  }
};

}  // namespace

// A journal write that fails (an I/O error, a full disk, a quota, a file
// size limit) never loses what the journal held: it is cut back to its last
// whole record, and the list goes on in a fresh journal in the state
// directory. Where no place takes it, a message says so once, and a kill -9
// then gives back what the journal held, nothing the program did not say.
TEST(Journal, AWriteThatFailsKeepsWhatTheJournalHeld) {
  // The first change writes the list (3 writes, 1 sync), the second its card.
  const struct {
    const char* where;
    bool sync;
    int at;
    int change;  // the change whose record it is
  } places[] = {{"the first write", false, 1, 1},
                {"a later write", false, 5, 2},
                {"the first sync", true, 1, 1},
                {"a later sync", true, 2, 2}};
  for (const int err : {EIO, ENOSPC, EDQUOT, EFBIG})
    for (const auto& p : places)
      for (const bool sticky : {false, true}) {
        SCOPED_TRACE(testing::Message() << std::strerror(err) << " at " << p.where << (sticky ? ", and on" : ", once"));
        InTempDir tmp;
        EXPECT_TRUE(WriteFile("s.txt", CardsOf(4)));
        ScratchDir state;
        std::string after[3];  // the list as the program has it after each change
        bool warned[3] = {};
        std::vector<std::string> notes;
        {
          Failing ops(p.sync, p.at, err, sticky);
          // Counts the keys read while the warning is on the screen.
          struct Watching : ScriptKeys {
            const Console* con = nullptr;
            int seen = 0;
            int ReadKey() override {
              if (con && ScreenText(*con).find("Внимание: изменения не защищены от сбоя!") != std::string::npos) ++seen;
              return ScriptKeys::ReadKey();
            }
          } kb;
          App app(kb, ops);
          kb.con = &app.con;
          app.file.SetPlaces(state.path(), tmp.path);
          app.Start();
          kb.Add({kOpen, Type("s.txt"), Enter});
          RunUntilKeysEnd([&] { app.Loop(); });
          after[0] = EncodeCards(app.list);
          for (int change = 1; change <= 2; ++change) {
            kb.seen = 0;
            kb.Add({AddOne(change == 1 ? "Первый" : "Второй"), Ch(' ')});  // the space closes a message
            RunUntilKeysEnd([&] { app.Loop(); });
            after[change] = EncodeCards(app.list);
            warned[change] = kb.seen == 1;
            EXPECT_LE(kb.seen, 1);
          }
          notes = app.notes();
        }  // as kill -9 leaves it: the journal's files stay
        const bool lost = sticky;
        EXPECT_EQ(warned[1], lost && p.change == 1);
        EXPECT_EQ(warned[2], lost && p.change == 2);  // once only
        EXPECT_EQ(notes.size(), lost ? 1u : 0u);
        if (lost) {
          EXPECT_NE(notes.front().find(std::strerror(err)), std::string::npos) << notes.front();
        }
        // Every journal left, beside the card file and in the state directory.
        std::vector<std::string> left;
        for (const std::string& dir : {tmp.path, state.path()})
          for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().find(".staffcards-journal") != std::string::npos)
              left.push_back(e.path().string());
        // Once, the list went on elsewhere whole; for good, the journal kept
        // what came before the change it could not take.
        const std::string* want = !lost ? &after[2] : p.change == 2 ? &after[1] : nullptr;
        ASSERT_EQ(left.size(), want ? 1u : 0u) << testing::PrintToString(left);
        if (!want) continue;
        JournalRead j;
        const Result read = ReadJournal(left.front(), j);
        ASSERT_TRUE(read.ok()) << Explain(read);
        EXPECT_EQ(j.cards, *want);
        EXPECT_FALSE(j.torn);  // cut back to its last whole record
      }
}

// The state directory is taken only when it is the user's alone, as ssh
// takes ~/.ssh: a link to elsewhere, another user's directory or one others
// may write is refused, and said why.
TEST(Journal, TheStateDirectoryIsTheUsersAlone) {
  InTempDir tmp;
  CardList l;
  FillList(l, 2);
  ASSERT_EQ(::mkdir((tmp / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "linked").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "open").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((tmp / "open").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((tmp / "group").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((tmp / "group").c_str(), 0770), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mkdir((tmp / "others").c_str(), 0700), 0);
    ASSERT_EQ(::chown((tmp / "others").c_str(), 65534, 65534), 0);
  }
  const struct {
    const char* dir;
    const char* why;  // nullptr: taken
  } cases[] = {{"mine", nullptr},
               {"deep/er/mine", nullptr},
               {"linked", " is no directory of its own (a symbolic link?)"},
               {"open", " may be written by others"},
               {"group", " may be written by others"},
               {"others", " is another user's"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    if (std::string(c.dir) == "others" && !root) continue;  // only root can make another user's directory
    Journal j;
    EXPECT_EQ(j.Begin("", l, tmp / c.dir), c.why == nullptr);
    if (c.why) {
      EXPECT_EQ(j.fault(), tmp / c.dir + c.why);
      EXPECT_TRUE(std::filesystem::is_empty(tmp / (std::string(c.dir) == "linked" ? "elsewhere" : c.dir)));
    } else {
      EXPECT_EQ(j.path().rfind(tmp / c.dir + "/", 0), 0u) << j.path();
    }
    j.End();
  }
}

namespace {

// A journal of s.txt that a program which died left: one change on a list
// of three, its pid made one that runs nowhere. Returns the list it holds.
std::string LeaveStaleJournal(const std::string& path = ".s.txt.staffcards-journal") {
  CardList l;
  FillList(l, 3);
  Journal j;
  EXPECT_TRUE(j.Begin("s.txt", l, ""));
  AddRecord(l, "Умерший", "техник", 1, 2, 2003, "Тула");
  EXPECT_TRUE(j.Added(*l.end));
  std::string bytes = ReadFile(j.path());
  const std::size_t pid = bytes.find("\npid ") + 5;
  bytes.replace(pid, bytes.find('\n', pid) - pid, "999999999");
  ::unlink(j.path().c_str());
  EXPECT_TRUE(WriteFile(path, bytes));
  return EncodeCards(l);
}

std::string ThisBoot() {
  std::string id = ReadFile("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

// Field 22 of /proc/PID/stat, read here as the manual page gives it.
unsigned long long StartOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int n = 3; n <= 22; ++n) rest >> field;
  return std::stoull(field);
}

}  // namespace

// A journal's program runs when a process of its pid runs on this host,
// since the same boot, and started when it did; a pid taken again, another
// boot, another host, a killed program not yet reaped are stale; a journal
// that does not say when its program started is not known either way.
TEST(Journal, ItsProgramRunsOnlyAsTheSameProcess) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);  // killed and never reaped while the cases run
  for (int i = 0; i < 200 && ReadFile("/proc/" + std::to_string(child) + "/stat").find(") Z") == std::string::npos; ++i)
    ::usleep(5000);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const struct {
    const char* what;
    long pid;
    unsigned long long start;
    std::string host, boot;
    Liveness want;
  } cases[] = {
      {"this very process", ::getpid(), StartOf(::getpid()), host, ThisBoot(), Liveness::kLive},
      {"its pid taken by another process", ::getpid(), StartOf(::getpid()) + 1, host, ThisBoot(), Liveness::kStale},
      {"no start time to tell", ::getpid(), 0, host, ThisBoot(), Liveness::kUnsure},
      {"a live pid after another boot", ::getpid(), StartOf(::getpid()), host, "another-boot", Liveness::kStale},
      {"another host, this boot", ::getpid(), StartOf(::getpid()), "elsewhere", ThisBoot(), Liveness::kStale},
      {"killed, not yet reaped", child, 0, host, ThisBoot(), Liveness::kStale},
      {"no such process", 999999999, 1, host, ThisBoot(), Liveness::kStale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JournalRead j;
    j.pid = c.pid;
    j.start = c.start;
    j.host = c.host;
    j.boot = c.boot;
    EXPECT_EQ(JournalLiveness(j), c.want);
  }
  ::waitpid(child, nullptr, 0);
}

// What recovery does with what it finds, each case in a directory of its own.
TEST(Journal, RecoveryTakesEachJournalOnceAndWritesOnlyWhereItShould) {
  {
    SCOPED_TRACE("one journal under two names");
    InTempDir tmp;
    EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
    const std::string cards = LeaveStaleJournal();
    ASSERT_EQ(::link(".s.txt.staffcards-journal", ".s.txt.staffcards-journal.1"), 0);
    std::vector<std::string> said;
    EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 1);
    EXPECT_EQ(ReadFile("s.txt.save"), cards);
    EXPECT_NE(::access("s.txt.save.1", F_OK), 0);
    EXPECT_EQ(JournalPath(), "");
    EXPECT_NE(::access(".s.txt.staffcards-journal.1", F_OK), 0);
  }
  {
    SCOPED_TRACE("another recovery under way holds it");
    InTempDir tmp;
    EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
    LeaveStaleJournal();
    const int held = ::open(".s.txt.staffcards-journal", O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> said;
    EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 0);
    EXPECT_NE(::access("s.txt.save", F_OK), 0);
    ::close(held);
    EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 1);
  }
  {
    SCOPED_TRACE("a list cut short is moved aside, once");
    InTempDir tmp;
    EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
    LeaveStaleJournal();
    const std::string whole = ReadFile(".s.txt.staffcards-journal");
    EXPECT_TRUE(WriteFile(".s.txt.staffcards-journal", whole.substr(0, whole.find("\n\n") + 20)));
    std::vector<std::string> said;
    EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("moved aside to "), std::string::npos) << said[0];
    EXPECT_EQ(::access(".s.txt.staffcards-journal.damaged", F_OK), 0);
    said.clear();
    EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 0);
    EXPECT_TRUE(said.empty()) << testing::PrintToString(said);
  }
  {
    SCOPED_TRACE("a pid that runs, and no start time to tell");
    InTempDir tmp;
    EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
    LeaveStaleJournal();
    std::string bytes = ReadFile(".s.txt.staffcards-journal");
    const std::size_t pid = bytes.find("\npid ") + 5;
    bytes.replace(pid, bytes.find('\n', pid) - pid, std::to_string(::getpid()));
    const std::size_t start = bytes.find("\nstart ");
    bytes.erase(start, bytes.find('\n', start + 1) - start);
    EXPECT_TRUE(WriteFile(".s.txt.staffcards-journal", bytes));
    std::vector<std::string> said;
    EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(": in use by pid " + std::to_string(::getpid()) + "? left alone"), std::string::npos) << said[0];
  }
  {
    SCOPED_TRACE("the card file's directory swapped for a link since");
    InTempDir tmp;
    ScratchDir state;
    ASSERT_EQ(::mkdir("d", 0700), 0);
    ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
    // A never-saved list's journal in the state directory, naming d/s.txt.
    const std::string cards = LeaveStaleJournal(state.path() + "/s.txt.1.staffcards-journal");
    std::string bytes = ReadFile(state.path() + "/s.txt.1.staffcards-journal");
    const std::size_t file = bytes.find("\nfile ") + 6;
    bytes.replace(file, bytes.find('\n', file) - file, tmp / "d/s.txt");
    EXPECT_TRUE(WriteFile(state.path() + "/s.txt.1.staffcards-journal", bytes));
    ASSERT_EQ(::rmdir("d"), 0);
    ASSERT_EQ(::symlink("elsewhere", "d"), 0);
    std::vector<std::string> said;
    ASSERT_EQ(::chdir("elsewhere"), 0);  // nor the current directory: the state directory
    EXPECT_EQ(RecoverSaying("", state.path(), nullptr, said), 1);
    ASSERT_EQ(::chdir(tmp.path.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));  // nothing where the link leads
    EXPECT_EQ(ReadFile(state.path() + "/s.txt.save"), cards);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is reached through a symbolic link now"), std::string::npos) << said[0];
  }
  {
    SCOPED_TRACE("one file's recovery leaves another's journal in the state directory");
    InTempDir tmp;
    ScratchDir state;
    EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
    LeaveStaleJournal(state.path() + "/s.txt.1.staffcards-journal");
    std::string other = ReadFile(state.path() + "/s.txt.1.staffcards-journal");
    const std::size_t file = other.find("\nfile ") + 6;
    other.replace(file, other.find('\n', file) - file, tmp / "t.txt");
    EXPECT_TRUE(WriteFile(state.path() + "/t.txt.1.staffcards-journal", other));
    std::vector<std::string> said;
    EXPECT_EQ(RecoverSaying("s.txt", state.path(), nullptr, said), 1);
    EXPECT_EQ(::access((state.path() + "/t.txt.1.staffcards-journal").c_str(), F_OK), 0);
    EXPECT_NE(::access("t.txt.save", F_OK), 0);
    // Without a file: every list's, the current directory's too.
    LeaveStaleJournal();
    EXPECT_EQ(RecoverSaying("", state.path(), nullptr, said), 2);
    EXPECT_EQ(::access("t.txt.save", F_OK), 0);
    EXPECT_EQ(::access("s.txt.save.1", F_OK), 0);
  }
}

// However many changes, the journal begins afresh every so often: it never
// holds more than that many records, and still gives back the whole list.
TEST(Journal, ALongSessionsJournalStaysShort) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
  struct NoSync : FileOps {
    int fdatasync(int) override { return 0; }  // thousands of changes, quickly
  } ops;
  CardFile file(ops);
  CardList list;
  ASSERT_TRUE(file.Open("s.txt", list).result.ok());
  const int changes = Journal::kFreshAfter + 7;
  for (int i = 0; i < changes; ++i) {
    Change change = Change::Sorted(Field::kName);
    if (i % 2 == 0) {
      AddRecord(list, "Новый", "техник", 1, 2, 2003, "Тула");
      change = Change::Added(*list.end);
    } else {
      change = Change::Deleted(*list.beg);
      list.Remove(1);
    }
    ASSERT_EQ(file.Changed(list, change), CardFile::Kept::kAll);
  }
  std::vector<std::string> journals;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path))
    if (e.path().filename().string().find(".staffcards-journal") != std::string::npos)
      journals.push_back(e.path().filename().string());
  // The first one went once the second held the list.
  ASSERT_EQ(journals, std::vector<std::string>{".s.txt.staffcards-journal.1"});
  JournalRead j;
  const Result read = ReadJournal(journals[0], j);
  ASSERT_TRUE(read.ok()) << Explain(read);
  EXPECT_LE(j.changes, 8);
  EXPECT_EQ(j.cards, EncodeCards(list));
  file.Unchanged();
}

// Open from the menu writes out what a program that died left of that file
// first: the stale journal becomes an emergency copy, and the next change
// begins the file's own journal under its own name.
TEST(Journal, OpenFromTheMenuRecoversAStaleJournalFirst) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
  const std::string cards = LeaveStaleJournal();
  AppHarness h;
  h.Press({kOpen, Type("s.txt"), Enter});
  EXPECT_EQ(ReadFile("s.txt.save"), cards);
  h.Press(AddOne("Новый"));
  EXPECT_EQ(JournalPath(), ".s.txt.staffcards-journal");
  EXPECT_NE(::access(".s.txt.staffcards-journal.1", F_OK), 0);
}

// Where the card file's directory takes no copy (it is gone), the copy goes
// home; another user's journal is left alone, whoever recovers.
TEST(Journal, RecoveryGoesHomeAndLeavesOthersJournalsAlone) {
  InTempDir tmp;
  ScratchDir state, home;
  const std::string cards = LeaveStaleJournal(state.path() + "/s.txt.1.staffcards-journal");
  std::string bytes = ReadFile(state.path() + "/s.txt.1.staffcards-journal");
  const std::size_t file = bytes.find("\nfile ") + 6;
  bytes.replace(file, bytes.find('\n', file) - file, tmp / "gone/s.txt");
  EXPECT_TRUE(WriteFile(state.path() + "/s.txt.1.staffcards-journal", bytes));
  std::vector<std::string> said;
  EXPECT_EQ(RecoverSaying("", state.path(), home.path().c_str(), said), 1);
  EXPECT_EQ(ReadFile(home.path() + "/s.txt.save"), cards);
  if (::geteuid() != 0) GTEST_SKIP() << "another user's journal: only root can make one";
  LeaveStaleJournal(state.path() + "/t.txt.1.staffcards-journal");
  ASSERT_EQ(::chown((state.path() + "/t.txt.1.staffcards-journal").c_str(), 65534, 65534), 0);
  said.clear();
  EXPECT_EQ(RecoverSaying("", state.path(), home.path().c_str(), said), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("another user's, not a journal to recover; left alone"), std::string::npos) << said[0];
  EXPECT_EQ(::access((state.path() + "/t.txt.1.staffcards-journal").c_str(), F_OK), 0);
}

namespace {

// A program running here with unsaved changes of s.txt, and one of another
// host: a second program is told, their journals are left to them; once
// the program here has ended, its journal is recovered as any stale one.
TEST(Journal, AnotherProgramWithTheFileOpenIsSaid) {
  InTempDir tmp;
  EXPECT_TRUE(WriteFile("s.txt", CardsOf(3)));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {  // the other program: its journal begun, then it waits
    CardList l;
    FillList(l, 3);
    Journal j;
    if (!j.Begin("s.txt", l, "")) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  std::vector<std::string> said;
  EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 0);
  ASSERT_EQ(said.size(), 1u);
  const std::string open = tmp.path + "/s.txt is open with unsaved changes in staffcards pid " + std::to_string(other) + " since ";
  EXPECT_EQ(said[0].rfind("staffcards: " + open, 0), 0u) << said[0];
  EXPECT_NE(said[0].find("; saves will be merged"), std::string::npos) << said[0];
  // Without a file to open, nobody is told of another's.
  said.clear();
  EXPECT_EQ(RecoverSaying("", "", nullptr, said), 0);
  EXPECT_TRUE(said.empty());
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Another host's: left alone, said with its host.
  const std::string journal = ".s.txt.staffcards-journal";
  std::string bytes = ReadFile(journal);
  const std::size_t host = bytes.find("\nhost ") + 6;
  bytes.replace(host, bytes.find('\n', host) - host, "elsewhere");
  EXPECT_TRUE(WriteFile(journal + ".1", bytes));
  said.clear();
  EXPECT_EQ(RecoverSaying("s.txt", "", nullptr, said), 1);  // the one of the program that ended here
  ASSERT_EQ(said.size(), 2u) << testing::PrintToString(said);
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said[0].rfind("staffcards: " + tmp.path + "/s.txt is open with unsaved changes in staffcards on elsewhere since ", 0), 0u) << said[0];
  EXPECT_EQ(said[1].rfind("staffcards: recovered ", 0), 0u) << said[1];
  EXPECT_TRUE(std::ifstream(journal + ".1").good());
}

}  // namespace
