// Writing output blocks: the first block replaces the file atomically, later
// blocks are appended, and a file that cannot be written gives 1. A block
// appended in pieces is appended whole or not at all. Only regular files are
// written; an unnamed file reached through its descriptor is written in
// place.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "card_wire_plugin.h"
#include "write_to_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class WriteToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/wtf_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  static std::optional<std::string> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static int Write(const std::string& data, const fs::path& path, bool first) {
    const Bytes bytes(data.begin(), data.end());
    return kelvo::CardWirePlugin::WriteToFile(bytes, path.string(), first);
  }
  fs::path dir_;
};

struct BlockCase {
  const char* what;
  std::optional<std::string> before;  // content of the file beforehand; none: no file
  std::vector<std::pair<std::string, bool>> blocks;  // data, first
  int last_result;
  std::optional<std::string> after;  // none: no file afterwards
};

TEST_F(WriteToFile, CreatesReplacesAndAppends) {
  const BlockCase cases[] = {
      {"first block creates", std::nullopt, {{"abc", true}}, 0, "abc"},
      {"first block truncates a longer file", "0123456789", {{"ab", true}}, 0, "ab"},
      {"empty first block leaves an empty file", "old", {{"", true}}, 0, ""},
      {"later block appends", "head", {{"tail", false}}, 0, "headtail"},
      {"same block twice is written twice",
       std::nullopt,
       {{"H", true}, {"xy", false}, {"xy", false}},
       0,
       "Hxyxy"},
      {"a new first block starts over",
       std::nullopt,
       {{"one", true}, {"two", false}, {"new", true}},
       0,
       "new"},
      {"later block without a file gives 1 and creates none",
       std::nullopt,
       {{"data", false}},
       1,
       std::nullopt},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / "out.bin";
    fs::remove(target);
    if (c.before) {
      Put(target, *c.before);
    }
    int result = -1;
    for (const auto& [data, first] : c.blocks) {
      result = Write(data, target, first);
    }
    EXPECT_EQ(result, c.last_result);
    EXPECT_EQ(Read(target), c.after);
    // No temporary file is left next to the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
              c.after ? 1 : 0);
  }
}

// The temporary file of a first block must fit the folder's name limit even
// when the target's own name (about 125 Cyrillic letters) nearly fills it.
TEST_F(WriteToFile, NamesUpToTheLimitAreWritten) {
  for (const std::size_t length : {std::size_t{248}, std::size_t{249}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const fs::path target = dir_ / (std::string(length - 6, 'n') + ".crypt");
    EXPECT_EQ(Write("first", target, true), 0);
    EXPECT_EQ(Write("+next", target, false), 0);
    EXPECT_EQ(Read(target), "first+next");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    fs::remove(target);
  }
}

TEST_F(WriteToFile, UnwritableLocationsGiveOne) {
  const fs::path missing_folder = dir_ / "no" / "such" / "out.bin";
  EXPECT_EQ(Write("x", missing_folder, true), 1);
  EXPECT_EQ(Write("x", missing_folder, false), 1);
  EXPECT_EQ(Write("x", "", true), 1);
  EXPECT_EQ(Write("x", dir_, false), 1) << "a folder is not a file to append to";
  EXPECT_EQ(Write("x", dir_, true), 1) << "a folder is not replaced by a file";
  const fs::path plain = dir_ / "plain";
  Put(plain, "kept");
  EXPECT_EQ(Write("x", plain / "out.bin", true), 1) << "a file is not a folder";
  EXPECT_EQ(Read(plain), "kept");
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(WriteToFile, ReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only folders";
  }
  const fs::path target = dir_ / "out.bin";
  Put(target, "old");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Write("new", target, true), 1);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WriteToFile, NewFileIsPrivateAndReplacedFileKeepsItsMode) {
  const fs::path fresh = dir_ / "fresh.bin";
  ASSERT_EQ(Write("x", fresh, true), 0);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const fs::path shared = dir_ / "shared.bin";
  Put(shared, "old");
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(shared, mode);
  ASSERT_EQ(Write("new", shared, true), 0);
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, mode);
  EXPECT_EQ(Read(shared), "new");
}

// Pieces are appended in order behind what the file held; a block that is
// abandoned, whether by the caller or by dropping the appender uncommitted,
// leaves the file as it was. Two buffers alternate, as the handler uses them.
TEST_F(WriteToFile, PiecesAreAppendedWholeOrNotAtAll) {
  enum class End { kCommit, kAbandon, kDrop };
  const struct {
    const char* what;
    std::size_t pieces;
    End end;
  } cases[] = {
      {"committed", 5, End::kCommit},
      {"one piece committed", 1, End::kCommit},
      {"abandoned after three pieces", 3, End::kAbandon},
      {"dropped after two pieces", 2, End::kDrop},
      {"abandoned before any piece", 0, End::kAbandon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / "pieces.bin";
    Put(target, "head|");
    std::string expected = "head|";
    Bytes buffers[2];
    {
      kelvo::plugin::PieceAppender appender;
      ASSERT_TRUE(appender.Open(target.string()));
      for (std::size_t i = 0; i < c.pieces; ++i) {
        Bytes& piece = buffers[i % 2];
        piece.assign(100000 + i, static_cast<std::uint8_t>('a' + i));
        expected.append(piece.begin(), piece.end());
        appender.Append(piece);
      }
      if (c.end == End::kCommit) {
        EXPECT_EQ(appender.Commit(), 0);
      } else if (c.end == End::kAbandon) {
        appender.Abandon();
      }
    }
    EXPECT_EQ(Read(target), c.end == End::kCommit ? expected : std::string("head|"));
  }
}

// Pieces go only into a file that exists: a missing one is not created.
TEST_F(WriteToFile, PiecesNeedAnExistingFile) {
  kelvo::plugin::PieceAppender appender;
  EXPECT_FALSE(appender.Open((dir_ / "missing.bin").string()));
  EXPECT_FALSE(appender.Open(""));
  EXPECT_FALSE(appender.Open(dir_.string())) << "a folder";
  EXPECT_EQ(appender.Commit(), 1) << "nothing opened";
  EXPECT_FALSE(fs::exists(dir_ / "missing.bin"));
}

// What is no regular file is neither replaced nor written to, and a FIFO is
// not waited for: with a reader at its other end nothing reaches it either.
TEST_F(WriteToFile, OnlyRegularFilesAreWritten) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const fs::path socket_path = dir_ / "sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<fs::path> targets = {fifo, socket_path};
  const fs::path device = dir_ / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    targets.push_back(device);
  }
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.filename().string());
    const fs::file_type type = fs::symlink_status(target).type();
    EXPECT_EQ(Write("first", target, true), 1);
    EXPECT_EQ(Write("later", target, false), 1);
    kelvo::plugin::PieceAppender appender;
    EXPECT_FALSE(appender.Open(target.string()));
    EXPECT_EQ(fs::symlink_status(target).type(), type);
  }
  char buffer[16];
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 0) << "nothing went into the FIFO";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(targets.size()))
      << "no temporary file is left";
  ::close(reader);
  ::close(sock);
}

// The application's unnamed output file, named by its descriptor: every
// block goes into it where it is, a new first block starts it over, and no
// file appears in its folder.
TEST_F(WriteToFile, UnnamedFileIsWrittenInPlace) {
  const int fd = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
  }
  const fs::path path = "/proc/self/fd/" + std::to_string(fd);
  const auto content = [fd] {
    std::string text(64, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
  };
  EXPECT_EQ(Write("first|", path, true), 0);
  EXPECT_EQ(Write("second|", path, false), 0);
  {
    kelvo::plugin::PieceAppender appender;
    ASSERT_TRUE(appender.Open(path.string(), false));
    const Bytes piece = {'p', '|'};
    appender.Append(piece);
    EXPECT_EQ(appender.Commit(), 0);
  }
  EXPECT_EQ(content(), "first|second|p|");
  EXPECT_EQ(Write("new", path, true), 0);
  EXPECT_EQ(content(), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
  ::close(fd);
}

// The unnamed file named by a descriptor open only for reading: a later
// block cannot go through that descriptor, so it goes through the file
// opened again by its path, appended whole behind what is there; an empty
// block changes nothing.
TEST_F(WriteToFile, UnnamedFileBehindAReadOnlyDescriptorIsAppended) {
  const int fd = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
  }
  const std::string start = "first|";
  ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  const std::string writable = "/proc/self/fd/" + std::to_string(fd);
  const int reading = ::open(writable.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  const fs::path path = "/proc/self/fd/" + std::to_string(reading);
  EXPECT_EQ(Write("second|", path, false), 0);
  EXPECT_EQ(Write("", path, false), 0);
  EXPECT_EQ(Write("third", path, false), 0);
  std::string text(64, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(text, "first|second|third");
  ::close(reading);
  ::close(fd);
}

// A descriptor path that leads to a named file (a descriptor number that
// has come to name another file) is never written to.
TEST_F(WriteToFile, DescriptorPathToANamedFileIsNotWritten) {
  const fs::path named = dir_ / "other.txt";
  Put(named, "kept");
  const int fd = ::open(named.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const fs::path path = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(Write("x", path, true), 1);
  EXPECT_EQ(Write("x", path, false), 1);
  kelvo::plugin::PieceAppender appender;
  EXPECT_FALSE(appender.Open(path.string()));
  EXPECT_EQ(Write("x", "/proc/self/fd/999999", true), 1) << "no such descriptor";
  EXPECT_EQ(Read(named), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  ::close(fd);
}

}  // namespace
