#include "internal/terminal/prompt/editor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/clierr/clierr.h"
#include "internal/platform/forms/pty_test_util.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/terminal/prompt/drafts.h"

namespace vn::terminal {
namespace {

struct TempDir {
  TempDir() {
    char d[] = "/tmp/vn-editor-XXXXXX";
    path = mkdtemp(d);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string script(const std::string& name, const std::string& body) const {
    std::string p = path + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    chmod(p.c_str(), 0755);
    return p;
  }
  std::vector<std::string> files(const std::string& prefix) const {
    std::vector<std::string> out;
    DIR* d = opendir(path.c_str());
    while (auto* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(path + "/" + e->d_name);
    closedir(d);
    return out;
  }
  std::string path;
};

std::string slurp(const std::string& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

int mode(const std::string& p) {
  struct stat sb {};
  if (lstat(p.c_str(), &sb) != 0) return -1;
  return static_cast<int>(sb.st_mode & 0777);
}

struct Fixture {
  Fixture() : err(std::make_shared<Buffer>()) {
    Streams s;
    s.In = std::make_shared<StringReader>("");
    s.ErrOut = err;
    ed = SystemEditor(dir.path, s);
  }
  TempDir dir;
  std::shared_ptr<Buffer> err;
  SystemEditor ed;
};

TEST(Editor, DraftOutcomes) {
  struct Case {
    std::string name;
    std::string body;  // the stand-in editor; $1 is the draft
    std::string wantErr;
    std::string wantBody;
    bool recovery;
  } cases[] = {
      {"appends", "printf 'more\\n' >> \"$1\"; chmod 644 \"$1\"; echo noise\n", "", "text\nmore\n", false},
      {"unchanged", "exit 0\n", "", "text\n", false},
      {"fails", "printf 'partial' > \"$1\"; exit 3\n", "editor failed: exit status 3", "text\n", false},
      // Ended by Ctrl-C: an interrupt, even before this process heard of it.
      {"interrupted", "printf 'partial' > \"$1\"; kill -INT $$\n", ErrInterrupted.Message(), "text\n", false},
      {"deletes", "rm \"$1\"\n", "editor draft is unavailable; original input was saved separately", "text\n", true},
      {"links", "rm \"$1\"; ln -s /etc/hostname \"$1\"\n", "the editor replaced the draft by a symbolic link; refused",
       "text\n", true},
      // Writing a new file and renaming it over the draft is saving.
      {"renames", "printf 'new\\n' > \"$1.new\"; mv \"$1.new\" \"$1\"\n", "", "new\n", false},
      // So is keeping a backup as a second name of the very file vn made.
      {"links a backup", "printf 'more\\n' >> \"$1\"; ln -f \"$1\" \"${1%/*}/backup\"\n", "", "text\nmore\n", false},
  };
  for (const auto& c : cases) {
    Fixture fx;
    auto [draft, err] = fx.ed.Edit(Context::Background(), fx.dir.script("ed-" + c.name, c.body), "text\n");
    EXPECT_EQ(err.Message(), c.wantErr) << c.name;
    EXPECT_EQ(clierr::ExitCode(err), c.name == "interrupted" ? 130 : c.wantErr.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(draft.Body, c.wantBody) << c.name;
    auto drafts = fx.dir.files("vn-draft-");
    if (c.recovery) {
      EXPECT_NE(std::find(drafts.begin(), drafts.end(), draft.Path), drafts.end()) << c.name;
      EXPECT_NE(draft.Path.find("/vn-draft-recovery-"), std::string::npos);
      EXPECT_EQ(slurp(draft.Path), "text\n");
    } else {
      ASSERT_EQ(drafts.size(), 1u) << c.name;
      EXPECT_EQ(draft.Path, drafts[0]);
      EXPECT_TRUE(draft.Path.ends_with(".md"));
    }
    EXPECT_EQ(mode(draft.Path), 0600) << c.name;
    EXPECT_EQ(fx.err->String(), c.name == "appends" ? "noise\n" : "") << c.name;
  }
}

// What an editor leaves in the draft's place is never read: vn says what
// it found, keeps the text it held in a new private draft, and the record
// names that file once, never the path the editor took over.
TEST(Editor, RefusesWhatTheEditorLeftInstead) {
  struct Case {
    std::string name, body, wantErr;
  } cases[] = {
      {"fifo", "rm \"$1\"; mkfifo \"$1\"\n", "the editor replaced the draft by a FIFO; refused"},
      {"zero", "rm \"$1\"; ln -s /dev/zero \"$1\"\n", "the editor replaced the draft by a symbolic link; refused"},
      {"other", "rm \"$1\"; ln -s \"$OTHER\" \"$1\"\n", "the editor replaced the draft by a symbolic link; refused"},
      {"directory", "rm \"$1\"; mkdir \"$1\"\n", "the editor replaced the draft by a directory; refused"},
      {"hard link", "rm \"$1\"; ln \"$OTHER\" \"$1\"\n",
       "the editor replaced the draft by a hard link to another file; refused"},
      {"killed after a link", "rm \"$1\"; ln \"$OTHER\" \"$1\"; kill -9 $$\n",
       "the editor replaced the draft by a hard link to another file; refused"},
      // A new file with a second name is not vn's, whatever it holds.
      {"a new file linked twice", "printf 'mine\\n' > \"$1.new\"; mv \"$1.new\" \"$1\"; ln \"$1\" \"$1.bak\"\n",
       "the editor replaced the draft by a hard link to another file; refused"},
  };
  for (const auto& c : cases) {
    Fixture fx;
    auto record = std::make_shared<DraftRecord>();
    record->Directory = fx.dir.path;
    fx.ed.Record = record;
    const std::string other = fx.dir.path + "/other.txt";
    std::ofstream(other) << "secret content of another file\n";
    setenv("OTHER", other.c_str(), 1);
    auto [draft, err] = fx.ed.Edit(Context::Background(), fx.dir.script("ed", c.body), "typed\n");
    unsetenv("OTHER");
    // A file of the person's with several names is named, for what it may hold.
    std::string want = c.wantErr;
    if (c.wantErr.find("hard link") != std::string::npos) {
      const auto at = err.Message().find(", and left unread at " + fx.dir.path + "/vn-draft-");
      EXPECT_NE(at, std::string::npos) << c.name << ": " << err.Message();
      if (at != std::string::npos) want += err.Message().substr(at);
    }
    EXPECT_EQ(err.Message(), want) << c.name;
    EXPECT_EQ(draft.Body, "typed\n") << c.name;
    EXPECT_NE(draft.Path.find("/vn-draft-recovery-"), std::string::npos) << c.name;
    EXPECT_EQ(fx.err->String().find("secret"), std::string::npos) << c.name;
    auto named = DraftPaths(record->settle(err));
    ASSERT_EQ(named, std::vector<std::string>{draft.Path}) << c.name;
    EXPECT_EQ(slurp(draft.Path), "typed\n") << c.name;
    EXPECT_EQ(mode(draft.Path), 0600) << c.name;
    EXPECT_EQ(slurp(other), "secret content of another file\n") << c.name;
  }
}

// However the editor ends, the terminal it ran on has the modes it had
// before; what a killed editor of a form's field saved is a draft the
// record names once.
TEST(Editor, GivesTheTerminalBack) {
  struct Case {
    std::string name, body;
  } cases[] = {
      {"SIGKILL", "stty raw -echo; printf 'saved\\n' >> \"$1\"; kill -9 $$\n"},
      {"SIGTERM", "stty raw -echo -isig; printf 'saved\\n' >> \"$1\"; kill -TERM $$\n"},
      {"crash", "stty raw -echo; printf 'saved\\n' >> \"$1\"; kill -SEGV $$\n"},
  };
  for (const auto& c : cases) {
    testpty::Pty p;
    struct termios before {};
    ASSERT_EQ(tcgetattr(p.slave, &before), 0);
    Fixture fx;
    auto record = std::make_shared<DraftRecord>();
    record->Directory = fx.dir.path;
    fx.ed.Record = record;
    fx.ed.Streams.In = std::make_shared<FdReader>(p.slave);
    const std::string editor = fx.dir.script("ed", c.body);
    auto [draft, err] = fx.ed.Edit(Context::Background(), editor, "typed\n");
    EXPECT_TRUE(err.Message().starts_with("editor failed: signal: ")) << c.name << ": " << err.Message();
    struct termios after {};
    ASSERT_EQ(tcgetattr(p.slave, &after), 0);
    EXPECT_TRUE(testpty::SameModes(before, after)) << c.name;
    EXPECT_EQ(slurp(draft.Path), "typed\nsaved\n") << c.name;

    auto field = EditFieldText(Context::Background(), editor, record, "in the field", p.slave, p.slave);
    ASSERT_FALSE(field) << c.name;
    ASSERT_EQ(tcgetattr(p.slave, &after), 0);
    EXPECT_TRUE(testpty::SameModes(before, after)) << c.name;
    auto kept = fx.dir.files("vn-edit-");
    ASSERT_EQ(kept.size(), 1u) << c.name;
    EXPECT_TRUE(field.error().Message().ends_with("; the text it saved is kept in " + kept[0])) << c.name;
    auto named = DraftPaths(record->settle(ErrCanceled));
    std::sort(named.begin(), named.end());
    std::vector<std::string> want{draft.Path, kept[0]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(named, want) << c.name;
  }
}

// A form field's editor that fails after saving: the file the form says
// keeps the text stays, whether the command then succeeds or fails (and a
// failure names it); what the editor never changed is not kept.
TEST(Editor, AFieldsFailedEditorKeepsWhatItSays) {
  for (bool succeeded : {true, false}) {
    testpty::Pty p;
    TempDir dir;
    auto record = std::make_shared<DraftRecord>();
    record->Directory = dir.path;
    auto field = EditFieldText(Context::Background(), dir.script("ed", "printf 'half written\\n' > \"$1\"; exit 3\n"),
                               record, "given", p.slave, p.slave);
    ASSERT_FALSE(field);
    auto kept = dir.files("vn-edit-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(field.error().Message().ends_with("; the text it saved is kept in " + kept[0]))
        << field.error().Message();
    auto untouched = EditFieldText(Context::Background(), dir.script("quits", "exit 3\n"), record, "given", p.slave,
                                   p.slave);
    ASSERT_FALSE(untouched);
    EXPECT_EQ(untouched.error().Message(), "editor failed: exit status 3");
    vn::Error settled = record->settle(succeeded ? vn::Error() : ErrCanceled);
    EXPECT_EQ(DraftPaths(settled), succeeded ? std::vector<std::string>{} : kept) << succeeded;
    EXPECT_EQ(static_cast<bool>(settled), !succeeded) << settled.Message();
    EXPECT_EQ(dir.files("vn-edit-"), kept) << succeeded;
    EXPECT_EQ(slurp(kept[0]), "half written\n");
  }
}

// A file beyond the read limit is not read; it is vn's own, so it stays
// named with what the editor wrote.
TEST(Editor, ReadsWithinTheLimit) {
  Fixture fx;
  auto [draft, err] = fx.ed.Edit(
      Context::Background(),
      fx.dir.script("big", "head -c " + std::to_string(EditorReadLimit + 1) + " /dev/zero > \"$1\"\n"), "typed");
  EXPECT_EQ(err.Message(), "the edited draft is larger than 16 MiB; refused");
  EXPECT_EQ(draft.Body, "typed");
  EXPECT_EQ(draft.Path, fx.dir.files("vn-draft-").at(0));
}

// An editor that removes the draft of a blank text leaves nothing to
// recover: the error says so and claims no copy.
TEST(Editor, RemovedDraftOfABlankText) {
  for (const std::string input : {"", " \n"}) {
    Fixture fx;
    auto [draft, err] = fx.ed.Edit(Context::Background(), fx.dir.script("ed-rm", "rm \"$1\"\n"), input);
    EXPECT_EQ(err.Message(), "editor draft is unavailable: the editor left no text") << input;
    EXPECT_EQ(draft.Path, "") << input;
    EXPECT_TRUE(fx.dir.files("vn-draft-").empty()) << input;
  }
}

TEST(Editor, CommandLinesAndCancellation) {
  Fixture fx;
  // Split by shell rules: sh runs the script with the draft as $0.
  auto [d, e] = fx.ed.Edit(Context::Background(), "sh -c 'printf x >> \"$0\"'", "a");
  EXPECT_FALSE(e) << e.Message();
  EXPECT_EQ(d.Body, "ax");

  auto [d2, e2] = fx.ed.Edit(Context::Background(), "vim 'unclosed", "a");
  EXPECT_EQ(e2.Message(), "configure an editor command using vn config set editor or EDITOR");
  EXPECT_EQ(d2.Path, "");

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  std::size_t before = fx.dir.files("vn-draft-").size();
  auto [d3, e3] = fx.ed.Edit(ctx, "true", "a");
  EXPECT_TRUE(errors::Is(e3, context::Canceled));
  EXPECT_EQ(fx.dir.files("vn-draft-").size(), before);

  // A cancellation while the editor runs does not stop it; the draft is
  // kept and the cancellation decides the outcome.
  // The editor says it has started and finishes only once the command has
  // been cancelled.
  auto [ctx2, cancel2] = WithCancel(Context::Background());
  const std::string started = fx.dir.path + "/started", go = fx.dir.path + "/go";
  std::thread t([c = cancel2, started, go] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c();
    std::ofstream{go};
  });
  auto [d4, e4] = fx.ed.Edit(ctx2,
                             fx.dir.script("slow", ": > '" + started + "'; while [ ! -e '" + go +
                                                       "' ]; do sleep 0.01; done; printf done >> \"$1\"\n"),
                             "a");
  t.join();
  EXPECT_TRUE(errors::Is(e4, context::Canceled));
  EXPECT_EQ(slurp(d4.Path), "adone");
}

// An editor that stops while the command ends (an interrupt, a signal to
// vn) is ended, so that the command can end too: the draft keeps what it
// had saved, and the cancellation decides the outcome.
TEST(Editor, AStoppedEditorEndsWithTheCommand) {
  Fixture fx;
  auto record = std::make_shared<DraftRecord>();
  record->Directory = fx.dir.path;
  fx.ed.Record = record;
  const std::string pid = fx.dir.path + "/pid";
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([c = cancel, pid] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool stopped = false; !stopped && std::chrono::steady_clock::now() < until;) {
      std::ifstream in(pid);
      int editor = 0;
      std::string stat;
      if (in >> editor) stat = slurp("/proc/" + std::to_string(editor) + "/stat");
      stopped = stat.find(") T ") != std::string::npos;
      if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c();
  });
  auto [draft, err] = fx.ed.Edit(
      ctx,
      fx.dir.script("stops", "printf 'saved\\n' >> \"$1\"; echo $$ > '" + pid + ".new'; mv '" + pid + ".new' '" + pid +
                                 "'; kill -STOP $$; printf 'late' >> \"$1\"\n"),
      "a\n");
  t.join();
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  EXPECT_EQ(slurp(draft.Path), "a\nsaved\n");
  EXPECT_EQ(DraftPaths(record->settle(err)), std::vector<std::string>{draft.Path});
}

TEST(Drafts, SettledOnceTheCommandEnds) {
  Fixture fx;
  DraftRecord drafts;
  drafts.Directory = fx.dir.path;
  auto path = drafts.create("vn-draft-*.md", "body");
  ASSERT_TRUE(path);
  EXPECT_EQ(mode(*path), 0600);

  // Success removes every draft.
  EXPECT_FALSE(drafts.settle(vn::Error()));
  EXPECT_EQ(mode(*path), -1);

  // Failure keeps them and names them; the error keeps its text and its
  // exit code.
  auto other = drafts.create("vn-draft-*.md", "body");
  ASSERT_TRUE(other);
  vn::Error failed = drafts.settle(ErrCanceled);
  EXPECT_EQ(failed.Message(), "canceled");
  EXPECT_EQ(DraftPaths(failed), std::vector<std::string>{*other});
  EXPECT_EQ(clierr::ExitCode(failed), 3);
  EXPECT_TRUE(errors::Is(failed, ErrCanceled));
  EXPECT_EQ(mode(*other), 0600);
  // Settled drafts are forgotten.
  EXPECT_FALSE(drafts.settle(vn::Error()));
  EXPECT_EQ(mode(*other), 0600);

  // A draft that cannot be removed after a success is the command's error.
  std::string stuck = fx.dir.path + "/stuck";
  mkdir(stuck.c_str(), 0700);
  std::ofstream(stuck + "/x") << "x";
  drafts.adopt(Draft{stuck, "body"});
  drafts.adopt(Draft{stuck, "body"});
  vn::Error left = drafts.settle(vn::Error());
  EXPECT_EQ(left.Message(), "operation completed, but its draft could not be removed");
  EXPECT_EQ(DraftPaths(left), std::vector<std::string>{stuck});
  EXPECT_EQ(clierr::ExitCode(left), 1);

  EXPECT_EQ(drafts.keep(" \n\t").Path, "");
  Draft kept = drafts.keep("typed\n");
  EXPECT_EQ(kept.Body, "typed\n");
  EXPECT_EQ(slurp(kept.Path), "typed\n");
  EXPECT_EQ(mode(kept.Path), 0600);
}

// A draft file replaced after vn read it (by a link, a directory) or gone
// holds no draft: the failure names a new file of vn's own with the text
// last read, and never the path that no longer holds it.
TEST(Drafts, AReplacedDraftIsKeptAnew) {
  Fixture fx;
  DraftRecord drafts;
  drafts.Directory = fx.dir.path;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> replace;
  } cases[] = {
      {"link", [&](const std::string& p) { (void)symlink((fx.dir.path + "/elsewhere").c_str(), p.c_str()); }},
      {"directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }},
      {"gone", [](const std::string&) {}},
  };
  for (const auto& c : cases) {
    auto path = drafts.create("vn-draft-*.md", "first");
    ASSERT_TRUE(path);
    drafts.adopt(Draft{*path, "edited"});
    std::filesystem::remove(*path);
    c.replace(*path);
    vn::Error failed = drafts.settle(ErrCanceled);
    auto named = DraftPaths(failed);
    ASSERT_EQ(named.size(), 1u) << c.name;
    EXPECT_NE(named[0], *path) << c.name;
    EXPECT_EQ(slurp(named[0]), "edited") << c.name;
    EXPECT_EQ(mode(named[0]), 0600) << c.name;
  }
}

// A draft that holds nothing is no draft worth naming: after a failure it is
// removed and the error stays as it was.
TEST(Drafts, BlankDraftsAreNotNamed) {
  Fixture fx;
  auto drafts = std::make_shared<DraftRecord>();
  drafts->Directory = fx.dir.path;
  fx.ed.Record = drafts;
  for (const std::string& text : {std::string(), std::string(" \n\t\n"), std::string("kept")}) {
    // The person quit the editor, having written `text`, with a failure.
    auto [edited, editErr] = fx.ed.Edit(Context::Background(),
                                        fx.dir.script("quit", "printf '" + text + "' > \"$1\"; exit 1\n"), "");
    ASSERT_TRUE(editErr);
    ASSERT_FALSE(edited.Path.empty());
    vn::Error failed = drafts->settle(ErrCanceled);
    bool named = text == "kept";
    EXPECT_EQ(DraftPath(failed), named ? edited.Path : "") << text;
    EXPECT_EQ(mode(edited.Path), named ? 0600 : -1) << text;
  }
}

// The drafts of typed texts: one file per field, rewritten in place, removed
// after a success, all named after a failure.
TEST(Drafts, TypedTexts) {
  Fixture fx;
  DraftRecord drafts;
  drafts.Directory = fx.dir.path;
  std::shared_ptr<Draft> blank, body, other;
  drafts.keep(blank, "  \n");
  EXPECT_FALSE(blank);
  drafts.keep(body, "first");
  ASSERT_TRUE(body);
  const std::string path = body->Path;
  drafts.keep(body, "first, then more");
  drafts.keep(other, "another field");
  EXPECT_EQ(body->Path, path);
  EXPECT_EQ(slurp(path), "first, then more");
  EXPECT_EQ(mode(path), 0600);
  EXPECT_EQ(fx.dir.files("vn-draft-").size(), 2u);

  vn::Error failed = drafts.settle(ErrCanceled);
  EXPECT_EQ(DraftPaths(failed), (std::vector<std::string>{path, other->Path}));
  EXPECT_EQ(fx.dir.files("vn-draft-").size(), 2u);
  std::shared_ptr<Draft> again;
  drafts.keep(again, "typed");
  EXPECT_FALSE(drafts.settle(vn::Error()));
  EXPECT_EQ(mode(again->Path), -1);
}

// Where the temporary directory refuses a draft, it goes to the private
// fallback; where nothing can be written, the text itself is held.
TEST(Drafts, KeptWhereTheyCanBe) {
  Fixture fx;
  const std::string file = fx.dir.path + "/a-file";
  std::ofstream(file) << "x";
  struct Case {
    std::string name, directory;
  } cases[] = {
      {"missing", fx.dir.path + "/missing"},
      {"a file", file},
      {"read-only", "/sys"},
  };
  for (const auto& c : cases) {
    const std::string fallback = fx.dir.path + "/data/drafts";
    DraftRecord drafts(fallback);
    drafts.Directory = c.directory;
    Draft kept = drafts.keep("typed");
    EXPECT_EQ(kept.Path.rfind(fallback + "/vn-draft-", 0), 0u) << c.name << ": " << kept.Path;
    EXPECT_EQ(slurp(kept.Path), "typed") << c.name;
    EXPECT_EQ(mode(kept.Path), 0600) << c.name;
    EXPECT_EQ(mode(fallback), 0700) << c.name;
    EXPECT_EQ(DraftPaths(drafts.settle(ErrCanceled)), std::vector<std::string>{kept.Path}) << c.name;

    // Neither place takes it.
    DraftRecord nowhere(file + "/drafts");
    nowhere.Directory = c.directory;
    Draft lost = nowhere.keep("typed");
    EXPECT_EQ(lost.Path, "") << c.name;
    EXPECT_EQ(lost.Body, "typed") << c.name;
    vn::Error failed = nowhere.settle(ErrCanceled);
    EXPECT_EQ(UnsavedDrafts(failed), std::vector<std::string>{"typed"}) << c.name;
    EXPECT_TRUE(DraftPaths(failed).empty()) << c.name;
  }

  // A full disk: no file may grow, wherever it is. In a child, as the limit
  // is the whole process's.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit one {
      1, 1
    };
    setrlimit(RLIMIT_FSIZE, &one);
    DraftRecord full(fx.dir.path + "/data/drafts");
    full.Directory = fx.dir.path;
    Draft lost = full.keep("typed");
    auto unsaved = UnsavedDrafts(full.settle(ErrCanceled));
    _exit(lost.Path.empty() && unsaved == std::vector<std::string>{"typed"} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Browser, URLs) {
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://vorna.example.com/o/r/issues/1", true},
      {"HTTP://host:3000/x?y=1#z", true},
      {"https://[::1]:8080/", true},
      {"https://user@host/", false},
      {"https://user:pw@host/", false},
      {"ftp://host/file", false},
      {"file:///etc/passwd", false},
      {"https://host/a\nb", false},
      {"https://host/a\rb", false},
      {"https:///path", false},
      {"host/path", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(browsableURL(c.url), c.ok) << c.url;
  EXPECT_EQ(displayURL("https://host/a\tb"), "host/a b");
  EXPECT_EQ(displayURL("http://host/x"), "host/x");
}

TEST(Browser, Open) {
  TempDir dir;
  auto err = std::make_shared<Buffer>();
  SystemBrowser b(err);
  std::string log = dir.path + "/args";
  std::string rec = dir.script("rec", "printf '%s|' \"$@\" > " + log + "\necho opened\n");
  std::string url = "https://host/o/r";

  ASSERT_FALSE(b.Open(Context::Background(), url, rec + " --new-window"));
  EXPECT_EQ(slurp(log), "--new-window|" + url + "|");
  EXPECT_EQ(err->Take(), "opened\n");

  // "auto" and empty use the desktop opener found on the search path.
  std::string oldPath = std::getenv("PATH");
  dir.script("xdg-open", "printf '%s|' \"$@\" > " + log + "\n");
  setenv("PATH", (dir.path + ":" + oldPath).c_str(), 1);
  for (std::string pref : {"", "auto"}) {
    std::remove(log.c_str());
    ASSERT_FALSE(b.Open(Context::Background(), url, pref)) << pref;
    EXPECT_EQ(slurp(log), url + "|");
  }
  setenv("PATH", oldPath.c_str(), 1);

  struct Case {
    std::string url, pref, want;
  } cases[] = {
      {"https://u@host/", rec, "browser requires an HTTP or HTTPS resource URL without credentials"},
      {url, "never", "browser opening is disabled; configure browser or BROWSER"},
      {url, "firefox 'unclosed", "browser command contains malformed quoted arguments"},
      {url, dir.script("fail", "exit 4\n"), "browser could not be opened; configure browser or BROWSER: exit status 4"},
  };
  for (const auto& c : cases) {
    std::remove(log.c_str());
    EXPECT_EQ(b.Open(Context::Background(), c.url, c.pref).Message(), c.want);
    EXPECT_EQ(slurp(log), "");
  }
  auto missing = b.Open(Context::Background(), url, dir.path + "/nothing-here --x");
  EXPECT_TRUE(missing.Message().starts_with("browser could not be opened; configure browser or BROWSER: "))
      << missing.Message();

  // A cancelled command stops the browser program.
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  vn::Error e = b.Open(ctx, url, dir.script("slow", "sleep 10\n"));
  t.join();
  EXPECT_TRUE(errors::Is(e, context::Canceled)) << e.Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vn::terminal
