// kelvo encrypt-file / kelvo decrypt-file: a file through the token in the
// application's blocks. Encryption reads 1,024-byte blocks (10,485,760 in
// fast mode); a block shorter than that is the last one, so a file whose
// size is a multiple of the block ends with an empty last block.
// Decryption reads 1,024 bytes and 8 more ahead, so the file's last 8 bytes
// (the CRC trailer among them) always travel with the last block; a fast
// file goes on in 10,485,760-byte steps. The output appears only when the
// whole file went through (OutputFile).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "card_wire/token_layer.h"
#include "commands.h"
#include "output_file.h"
#include "pass_phrase.h"
#include "progress.h"
#include "secret.h"
#include "text_io.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

constexpr char kEncryptUsage[] = QT_TRANSLATE_NOOP(
    "Kelvo", "kelvo encrypt-file ВХОД ВЫХОД [--fast] [--mode self|p2p|group] [--group ИМЯ]");
constexpr char kDecryptUsage[] = QT_TRANSLATE_NOOP(
    "Kelvo", "kelvo decrypt-file ВХОД ВЫХОД [--mode self|p2p|group] [--group ИМЯ]");

constexpr uint32_t kTokenBlock = 1024;
constexpr uint32_t kFastBlock = 10485760;
constexpr uint32_t kLookAhead = 8;
// Byte 4 of the file header, bit 0: the file was encrypted in fast mode.
constexpr std::size_t kFastMarkOffset = 4;

using FileOp = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, int32_t*, int32_t, const char*,
                            const char*, uint32_t);

// The input file, opened and checked to be a non-empty regular file.
class Input {
 public:
  ~Input() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool Open(const std::string& path) {
    fd_ = OpenRegularInput(path, &info_);
    if (fd_ < 0) {
      return false;
    }
    if (info_.st_size == 0) {
      Say(Kelvo::tr("Ошибка при чтении файла: %1 пуст, обрабатывать нечего."), {path});
      return false;
    }
    return true;
  }
  // Fills `buffer` with up to `wanted` bytes; fewer only at the end of the
  // file. -1 on a read error (message printed).
  int64_t Read(uint8_t* buffer, uint32_t wanted) {
    uint32_t got = 0;
    while (got < wanted) {
      const ssize_t n = read(fd_, buffer + got, wanted - got);
      if (n == 0) {
        break;
      }
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        const std::string reason = Reason();
        Say(Kelvo::tr("Ошибка при чтении файла: %1."), {reason});
        return -1;
      }
      got += static_cast<uint32_t>(n);
    }
    return got;
  }
  uint64_t size() const { return static_cast<uint64_t>(info_.st_size); }
  // The file's identity, so that the output never lands on it.
  const struct stat& info() const { return info_; }

 private:
  int fd_ = -1;
  struct stat info_ {};
};

// What both directions share: arguments, the token, the secrets, the
// output, and each block's two calls.
struct FileJob {
  WorkMode mode;
  Secret phrase;
  Input input;
  OutputFile output;
  std::vector<uint8_t> out;

  // Opens everything; an exit code other than kExitOk ends the command.
  int Prepare(const Args& args, bool encrypting) {
    int secrets_fd = -1;
    if (!Expect(
            args,
            encrypting
                ? std::initializer_list<const char*>{"--mode", "--group", "--fast", "--secrets-fd"}
                : std::initializer_list<const char*>{"--mode", "--group", "--secrets-fd"},
            2, 2, Kelvo::tr(encrypting ? kEncryptUsage : kDecryptUsage)) ||
        !ParseWorkMode(args, &mode) || !SecretsFd(args, false, &secrets_fd)) {
      return kExitUsage;
    }
    // Both files are checked before the token is touched.
    if (!input.Open(args.words[0]) ||
        !OutputFile::CheckDestination(args.words[1], &input.info())) {
      return kExitError;
    }
    SecretSource secrets(secrets_fd);
    // Decrypted data are the owner's alone; an encrypted file gets the
    // usual mode of a new file.
    if (!ConnectOnlyToken() || !VerifyPinFrom(secrets) ||
        !ReadPassPhrase(secrets, mode, encrypting, &phrase) ||
        !output.Open(args.words[1], encrypting ? 0666 : 0600, &input.info())) {
      return kExitError;
    }
    return kExitOk;
  }

  // One block: the size query, the block itself, and its output written.
  bool Block(FileOp op, const uint8_t* data, uint32_t size, uint32_t flags) {
    const char* group = mode.mode == 3 ? mode.group.c_str() : nullptr;
    int32_t out_size = 0;
    uint32_t result =
        op(data, size, nullptr, &out_size, mode.mode, phrase.c_str_or_null(), group, flags);
    if (result == 0) {
      out.resize(out_size > 0 ? static_cast<std::size_t>(out_size) : 1);
      result =
          op(data, size, out.data(), &out_size, mode.mode, phrase.c_str_or_null(), group, flags);
    }
    if (result != 0) {
      ReportLastError();
      return false;
    }
    return output.Write(out.data(), static_cast<std::size_t>(out_size));
  }
};

}  // namespace

int EncryptFileCommand(const Args& args) {
  FileJob job;
  if (const int prepared = job.Prepare(args, true); prepared != kExitOk) {
    return prepared;
  }
  const bool fast = args.Has("--fast");
  const uint32_t block = fast ? kFastBlock : kTokenBlock;
  std::vector<uint8_t> data(block);
  Progress progress(Fill(Kelvo::tr("Зашифровано")), job.input.size());
  uint64_t done = 0;
  for (bool first = true;; first = false) {
    const int64_t got = job.input.Read(data.data(), block);
    if (got < 0) {
      return kExitError;
    }
    const bool last = got < block;
    const uint32_t flags = (fast ? FLAG_FAST : 0) | (first ? FLAG_FIRST : 0) |
                           (last ? FLAG_LAST : 0);
    if (!job.Block(EncryptFileData, data.data(), static_cast<uint32_t>(got), flags)) {
      progress.End();
      return kExitError;
    }
    done += static_cast<uint64_t>(got);
    progress.Update(done);
    if (last) {
      break;
    }
  }
  progress.End();
  job.phrase.Wipe();
  return job.output.Commit() ? kExitOk : kExitError;
}

int DecryptFileCommand(const Args& args) {
  FileJob job;
  if (const int prepared = job.Prepare(args, false); prepared != kExitOk) {
    return prepared;
  }
  uint32_t block = kTokenBlock;
  std::vector<uint8_t> read_buffer(block + kLookAhead);
  std::vector<uint8_t> data;
  std::vector<uint8_t> carried;
  Progress progress(Fill(Kelvo::tr("Расшифровано")), job.input.size());
  uint64_t done = 0;
  for (bool first = true;; first = false) {
    read_buffer.resize(block + kLookAhead);
    const int64_t got = job.input.Read(read_buffer.data(), block + kLookAhead);
    if (got < 0) {
      return kExitError;
    }
    const bool last = got < block + kLookAhead;
    // The bytes carried from the previous read come first; all but the last
    // 8 bytes read go along, those 8 wait for the next block.
    const std::size_t taken = last ? static_cast<std::size_t>(got) : block;
    data = carried;
    data.insert(data.end(), read_buffer.begin(), read_buffer.begin() + taken);
    carried.assign(read_buffer.begin() + taken, read_buffer.begin() + got);
    if (first) {
      if (data.size() <= kFastMarkOffset) {
        progress.End();
        Say(Kelvo::tr("Ошибка при расшифровании файла: файл слишком короткий."));
        return kExitError;
      }
      if ((data[kFastMarkOffset] & 1) != 0) {
        block = kFastBlock;
      }
    }
    const uint32_t flags = (first ? FLAG_FIRST : 0) | (last ? FLAG_LAST : 0);
    if (!job.Block(DecryptFileData, data.data(), static_cast<uint32_t>(data.size()), flags)) {
      progress.End();
      return kExitError;
    }
    done += static_cast<uint64_t>(got);
    progress.Update(done);
    if (last) {
      break;
    }
  }
  progress.End();
  job.phrase.Wipe();
  return job.output.Commit() ? kExitOk : kExitError;
}

}  // namespace kelvo::cli
