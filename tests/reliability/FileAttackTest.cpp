// The files around the table, as another user of the machine may have placed
// them: symbolic links, FIFOs, devices, other users' files, huge files, files
// that are not what their name says. Each run is refused with an error naming
// the file, never hangs, writes no row, and leaves nothing it was not asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/Child.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

namespace fs = std::filesystem;

// Cases that start a journal with this line are refused for its owner, mode or link; the
// other-content cases use text without it.
constexpr const char* kHeader = "fornecedor,cgc_antigo,cgc_novo,tipo_antigo,tipo_novo\n";
constexpr uid_t kOtherUser = 65534;  // nobody

// One Paradox site, and the names a case plays with.
struct Place {
  std::unique_ptr<Site> site;
  std::string work, config, journal;

  std::string At(const std::string& name) const { return work + "/" + name; }
  // The mode is set by chmod after the write, so the umask can't trim it: under a umask of 022, a
  // file created with 0666 would end up as 0644, and the cases about group or world write bits
  // depend on the exact mode.
  void Write(const std::string& path, const std::string& text, mode_t mode = 0600) const {
    testsupport::WriteFile(path, text);
    ::chmod(path.c_str(), mode);
  }
  // Opening a FIFO for reading blocks until something opens it for writing, and nothing in these
  // cases does, so a program that simply opened it would hang.
  void Fifo(const std::string& path) const { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }
  // An existing file at path is removed first, because create_symlink fails on a taken name;
  // removing a missing one is no error. The target need not exist, which is how the dangling link
  // is made.
  void Link(const std::string& target, const std::string& path) const {
    fs::remove(path);
    fs::create_symlink(target, path);
  }
  // Changing a file's owner to another user needs root on Linux, so the cases that call this fail
  // without it.
  void Give(const std::string& path) const { ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0); }
  // The senhas.ini cases call this first to replace the site's settings with those of a server
  // kind, since the passwords file is read for those kinds.
  void Kind(const std::string& tipo) const {
    Write(At("Halvoren.ini"), "[BDados]\nTipo=" + tipo + "\nCaminho=127.0.0.1:/x.fdb\n", 0644);
  }
};

struct Case {
  const char* what;
  const char* option;  // "--journal", "--undo", or "" for a plain run
  // Takes a Place it may alter: the case of the table itself points journal at the table file.
  std::function<void(Place&)> make;
  const char* phrase;  // in the error, with the file's name
  const char* file;    // the file the error names: "journal", or a name in the work or config folder
  std::function<void(const Place&)> after = nullptr;
};

// lstat looks at the name itself, so a dangling link counts as existing, where stat would report
// it missing. Any failure of the call counts as not existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(FileAttacks, EachIsRefusedNamingTheFileBeforeAnyRowIsWritten) {
  const std::string victim = "victim.txt", victimText = "keep me\n";
  const Case cases[] = {
      // The journal the run writes.
      {"journal: a link to an existing file", "--journal",
       [&](Place& p) { p.Write(p.At(victim), victimText); p.Link(p.At(victim), p.journal); },
       "symbolic link", "journal",
       [&](const Place& p) { EXPECT_EQ(testsupport::ReadFile(p.At(victim)), victimText); }},
      {"journal: a dangling link", "--journal", [](Place& p) { p.Link(p.At("made.csv"), p.journal); },
       "symbolic link", "journal", [](const Place& p) { EXPECT_FALSE(Exists(p.At("made.csv"))); }},
      {"journal: another user's, mode 0666", "--journal",
       [](Place& p) { p.Write(p.journal, kHeader, 0666); p.Give(p.journal); },
       "belongs to another user", "journal"},
      {"journal: ours, but group-writable", "--journal", [](Place& p) { p.Write(p.journal, kHeader, 0620); },
       "other users may write it", "journal"},
      {"journal: a file with other content", "--journal", [](Place& p) { p.Write(p.journal, "notas\n"); },
       "something else than a journal", "journal",
       [](const Place& p) { EXPECT_EQ(testsupport::ReadFile(p.journal), "notas\n"); }},
      {"journal: the table itself", "--journal",
       [](Place& p) { p.journal = p.site->TableFile(); ::chmod(p.journal.c_str(), 0600); },
       "the table's own file", "journal"},
      {"journal: a hard link to the table", "--journal",
       [](Place& p) { ::chmod(p.site->TableFile().c_str(), 0600); fs::create_hard_link(p.site->TableFile(), p.journal); },
       "the table's own file", "journal"},
      {"journal: a FIFO", "--journal", [](Place& p) { p.Fifo(p.journal); }, "a FIFO", "journal"},
      {"journal: a directory", "--journal", [](Place& p) { fs::create_directory(p.journal); },
       "a directory", "journal"},
      {"journal: a run refused before its first row", "--journal",
       [](Place& p) { fs::rename(p.site->TableFile(), p.At("elsewhere.bin")); }, "Table not found",
       "Cad_Fornecedores.DB", [](const Place& p) { EXPECT_FALSE(Exists(p.journal)); }},
      // The journal undo reads.
      {"undo: a FIFO", "--undo", [](Place& p) { p.Fifo(p.journal); }, "a FIFO", "journal"},
      {"undo: a link", "--undo",
       [](Place& p) { p.Write(p.At("real.csv"), kHeader); p.Link(p.At("real.csv"), p.journal); },
       "symbolic link", "journal"},
      {"undo: another user's journal", "--undo",
       [](Place& p) { p.Write(p.journal, kHeader, 0644); p.Give(p.journal); }, "belongs to another user",
       "journal"},
      {"undo: a file with other content", "--undo", [](Place& p) { p.Write(p.journal, "a,b\n"); },
       "something else than a journal", "journal"},
      // The settings file.
      {"Halvoren.ini: a FIFO", "", [](Place& p) { fs::remove(p.At("Halvoren.ini")); p.Fifo(p.At("Halvoren.ini")); },
       "a FIFO", "Halvoren.ini"},
      {"Halvoren.ini: a link to /dev/zero", "", [](Place& p) { p.Link("/dev/zero", p.At("Halvoren.ini")); },
       "a device", "Halvoren.ini"},
      {"Halvoren.ini: 2 MiB", "",
       [](Place& p) { p.Write(p.At("Halvoren.ini"), std::string(2 << 20, ';'), 0644); }, "larger than",
       "Halvoren.ini"},
      // The alias file, read at every open whatever the kind.
      {"aliases.ini: a FIFO", "", [](Place& p) { p.Fifo(p.config + "/aliases.ini"); }, "a FIFO",
       "aliases.ini"},
      {"aliases.ini: a link to /dev/zero", "", [](Place& p) { p.Link("/dev/zero", p.config + "/aliases.ini"); },
       "a device", "aliases.ini"},
      {"aliases.ini: a directory", "", [](Place& p) { fs::create_directory(p.config + "/aliases.ini"); },
       "a directory", "aliases.ini"},
      // The passwords file, read for the server kinds.
      {"senhas.ini: a FIFO", "", [](Place& p) { p.Kind("Interbase"); p.Fifo(p.config + "/senhas.ini"); },
       "a FIFO", "senhas.ini"},
      {"senhas.ini: a link to /dev/zero", "",
       [](Place& p) { p.Kind("Interbase"); p.Link("/dev/zero", p.config + "/senhas.ini"); }, "a device",
       "senhas.ini"},
      {"senhas.ini: another user's", "",
       [](Place& p) {
         p.Kind("Interbase");
         p.Write(p.config + "/senhas.ini", "[Senhas]\nInterbase=x\n");
         p.Give(p.config + "/senhas.ini");
       },
       "belongs to another user", "senhas.ini"},
      {"senhas.ini: a directory", "",
       [](Place& p) { p.Kind("Interbase"); fs::create_directory(p.config + "/senhas.ini"); }, "a directory",
       "senhas.ini"},
      {"senhas.ini: 2 MiB", "",
       [](Place& p) { p.Kind("Interbase"); p.Write(p.config + "/senhas.ini", std::string(2 << 20, ';')); },
       "larger than", "senhas.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place p;
    p.site = MakeParadoxSite(MakeSuppliers(30, 16));
    p.work = p.site->WorkDir();
    // The value of the first environment entry is taken as the parent of the configuration folder,
    // so the alias and password cases rest on the order in which Env() lists its variables.
    p.config = p.site->Env().at(0).second + "/ajustar-cgc";
    fs::create_directories(p.config);
    p.journal = p.At("diario.csv");
    // Runs before the arguments are built, because it may change p.journal, and after the paths
    // above are set, because it uses them.
    c.make(p);
    std::vector<std::string> args;
    if (c.option[0]) args = {c.option, p.journal};
    const ProcessResult run = RunCli(p.work, args, p.site->Env(), 60);
    EXPECT_FALSE(run.overran) << "hung";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
    // For the journal the whole path must appear in the error, wherever the case has pointed it;
    // for the other files the bare name is enough.
    const std::string named = std::string(c.file) == "journal" ? p.journal : c.file;
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    if (c.after) c.after(p);
    // The case that renames the table away leaves nothing to read here. In the others the rows
    // must match the ones the site was made with, even where the journal path is the table or a
    // hard link to it.
    if (Exists(p.site->TableFile())) {
      EXPECT_EQ(p.site->Rows(), p.site->before());
    }
    // Prints the first line of the error; with no newline, find gives npos and substr returns the
    // whole text.
    std::printf("[attack] %s: %s\n", c.what, run.err.substr(0, run.err.find('\n')).c_str());
  }
}

TEST(FileAttacks, ANewJournalIsPrivate) {
  auto site = MakeParadoxSite(MakeSuppliers(30, 16));
  const std::string journal = site->WorkDir() + "/diario.csv";
  ::umask(022);
  const ProcessResult run = RunCli(site->WorkDir(), {"--journal", journal}, site->Env(), 60);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600. With the umask of
  // 022 set above, a file created with 0666 would show 0644 here, so 0600 can't come from the
  // umask alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace reliability
