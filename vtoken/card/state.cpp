/*
 * Turns a CardState into lines of text and back, and moves that text to and from disk. Serialize
 * and Parse are a pair: a new field or a changed range has to be handled in both, or a state that
 * was written can no longer be read. Parse checks each line by itself, then the state as a whole,
 * and hands over the result only at the end. WriteStateFile stores what Serialize returns, and
 * ReadStateFile feeds a file's content to Parse. Failures come back as false with a message, and
 * system errors are worded from errno, so cleanup calls must not disturb errno before the message
 * is made.
 */
#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "card_wire/token_layer.h"

namespace kelvo::vtoken::card {
namespace {

// Format 2: secrets as salt and verifier, groups with a pass phrase key.
constexpr int kFormat = 2;

// The buffer is one character longer than the digits and pop_back drops that extra one, so n bytes
// give exactly 2n characters. An empty input gives an empty string, which Unhex refuses; a field
// that may be empty needs HexOrDash instead.
std::string Hex(const Bytes& bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  Data2Hex(out.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  out.pop_back();
  return out;
}

// "-" stands for the empty byte string. The state file holds plain digit
// pairs: blanks, which the token layer's reader would skip, are refused.
bool Unhex(const std::string& text, Bytes* out) {
  out->clear();
  if (text == "-") {
    return true;
  }
  if (text.empty() || text.size() % 2 != 0 || text.find_first_of(" \t") != std::string::npos) {
    return false;
  }
  out->resize(text.size() / 2);
  // Anything less than a full conversion counts as failure, and the output is emptied so that no
  // half-decoded bytes remain.
  if (Hex2Data(out->data(), text.c_str(), static_cast<uint32_t>(out->size())) != out->size()) {
    out->clear();
    return false;
  }
  return true;
}

// Group lines are split at blanks, so an empty last field would leave three words instead of four
// and Parse would refuse the line. The dash keeps the field countable.
std::string HexOrDash(const Bytes& bytes) {
  return bytes.empty() ? "-" : Hex(bytes);
}

// Accepts decimal digits only, with no sign or blanks. Six digits at most keep the value at or
// below 999999, so the multiplication cannot overflow. Leading zeros are allowed: "007" gives 7.
// On failure the output is left untouched.
bool ParseUnsigned(const std::string& text, unsigned max, unsigned* out) {
  if (text.empty() || text.size() > 6) {
    return false;
  }
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) {
    return false;
  }
  *out = value;
  return true;
}

// Runs of blanks count as one separator and blanks at either end are ignored, so callers check the
// number of words before they index them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    words.push_back(word);
  }
  return words;
}

bool ValidGroupName(const Bytes& name) {
  return !name.empty() && name.size() <= kMaxGroupName &&
         std::find(name.begin(), name.end(), 0) == name.end();
}

// Every accepted size is at least 1, so a file written as "-" is refused. An identifier not listed
// here, the master file included, makes the whole state file invalid.
bool ValidFile(uint16_t id, std::size_t size) {
  switch (id) {
    case kFileVersion:
      return size == 2;
    case kFilePukFlag:
      return size == 1;
    case kFileTrac:
      return size >= 1 && size <= kTracSize * 4;
    case kFileNotepad:
      return size >= 1 && size <= kNotepadLarge;
    default:
      return false;
  }
}

// "card.txt" gives ".", "/card.txt" gives "/" and "/a/card.txt" gives "/a". The root case is
// separate because cutting at position 0 would leave an empty path.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write() may take fewer bytes than asked, so the loop goes on from the count already done. An
// interrupted call is simply repeated.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// fsync on a file does not cover its name in the directory. Without this step a power loss could
// undo the rename or link even though the content had reached the disk.
bool SyncDirectory(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Returns false in every case so that callers can report and leave in one statement. A null error
// pointer drops the message.
bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) {
    *error = message;
  }
  return false;
}

bool FailErrno(std::string* error, const std::string& what) {
  return Fail(error, what + ": " + std::strerror(errno));
}

}  // namespace

// High byte first: the bytes 01 02 give 0x0102, which is 258.
uint16_t CardState::Version() const {
  const auto it = files.find(kFileVersion);
  if (it == files.end() || it->second.size() != 2) {
    return 0;
  }
  return static_cast<uint16_t>(it->second[0] << 8 | it->second[1]);
}

std::size_t NotepadCapacity(Model model) {
  return model == Model::kST23L80 ? kNotepadSmall : kNotepadLarge;
}

std::string Serialize(const CardState& state) {
  std::ostringstream out;
  out << "# Kelvo virtual token: the token's memory. Its secrets are kept as salted\n"
         "# verifiers, but its keys are here: keep this file private (mode 0600).\n";
  // Parse insists that format is the first of the keys that may appear once, so this line has to
  // stay ahead of the others.
  out << "format=" << kFormat << '\n';
  out << "model=" << (state.model == Model::kST23L80 ? "ST23L80" : "other") << '\n';
  out << "protocol=" << (state.protocol == Protocol::kT0 ? "T0" : "T1") << '\n';
  out << "serial=" << Hex(state.serial) << '\n';
  out << "group_limit=" << state.group_limit << '\n';
  out << "note_policy=" << static_cast<unsigned>(state.note_policy) << '\n';
  for (const auto& [ref, secret] : state.secrets) {
    // The counters are cast because a uint8_t would be streamed as a character. PIN reference 05
    // with 2 of 3 tries left begins "secret.05=2 3", followed by salt and verifier.
    out << "secret." << Hex({ref}) << '=' << static_cast<unsigned>(secret.tries_left) << ' '
        << static_cast<unsigned>(secret.max_tries) << ' ' << Hex(secret.salt) << ' '
        << Hex(secret.verifier) << '\n';
  }
  // A wiped key is empty and gets no line. Parse then leaves the field empty, so the absence
  // survives the round trip.
  if (!state.mode1_key.empty()) {
    out << "key.mode1=" << Hex(state.mode1_key) << '\n';
  }
  if (!state.mode2_key.empty()) {
    out << "key.mode2=" << Hex(state.mode2_key) << '\n';
  }
  for (const Group& group : state.groups) {
    out << "group=" << (group.admin ? 1 : 0) << ' ' << Hex(group.name) << ' ' << Hex(group.key)
        << ' ' << HexOrDash(group.phrase_key) << '\n';
  }
  for (const Bytes& nonce : state.requests) {
    out << "request=" << Hex(nonce) << '\n';
  }
  for (const auto& [id, content] : state.files) {
    out << "file." << Hex({static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF)}) << '='
        << Hex(content) << '\n';
  }
  return out.str();
}

bool Parse(const std::string& text, CardState* state, std::string* error) {
  // Everything is collected here and moved to the caller's state after the last check, so a failed
  // parse leaves that state unchanged.
  CardState parsed;
  std::set<std::string> seen;
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  auto bad = [&](const std::string& why) {
    return Fail(error, "line " + std::to_string(line_number) + ": " + why);
  };
  while (std::getline(in, line)) {
    // Blank lines and remarks are counted too, so the number in a message matches the line in the
    // file.
    ++line_number;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      return bad("no '='");
    }
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    const bool repeatable = key == "group" || key == "request";
    if (!repeatable && !seen.insert(key).second) {
      return bad("repeated " + key);
    }
    if (seen.size() == 1 && key != "format") {
      return bad("the file must begin with its format");
    }
    unsigned number = 0;
    if (key == "format") {
      if (!ParseUnsigned(value, 1000, &number) || number != kFormat) {
        return bad("unsupported format " + value);
      }
    } else if (key == "model") {
      if (value != "ST23L80" && value != "other") {
        return bad("unknown model");
      }
      parsed.model = value == "ST23L80" ? Model::kST23L80 : Model::kOther;
    } else if (key == "protocol") {
      if (value != "T0" && value != "T1") {
        return bad("unknown protocol");
      }
      parsed.protocol = value == "T0" ? Protocol::kT0 : Protocol::kT1;
    } else if (key == "serial") {
      if (!Unhex(value, &parsed.serial) || parsed.serial.size() != kSerialSize) {
        return bad("serial must be 7 bytes");
      }
    } else if (key == "group_limit") {
      if (!ParseUnsigned(value, kMaxGroupLimit, &parsed.group_limit)) {
        return bad("group limit out of range");
      }
    } else if (key == "note_policy") {
      if (!ParseUnsigned(value, 2, &number) || number == 0) {
        return bad("notepad policy must be 1 or 2");
      }
      parsed.note_policy = static_cast<uint8_t>(number);
    } else if (key.rfind("secret.", 0) == 0) {
      Bytes ref;
      const std::vector<std::string> words = Words(value);
      Secret secret;
      unsigned left = 0;
      unsigned max = 0;
      // The word count is tested before any word is indexed, so the order of these conditions
      // matters. The limit of 15 fits the status word of VERIFY, which reports tries in four bits.
      // Zero tries left is valid and means blocked, but a maximum of zero is refused, since a
      // reset restores the maximum and could never unblock such a secret.
      if (!Unhex(key.substr(7), &ref) || ref.size() != 1 || words.size() != 4 ||
          !ParseUnsigned(words[0], 15, &left) || !ParseUnsigned(words[1], 15, &max) || max == 0 ||
          left > max || !Unhex(words[2], &secret.salt) || secret.salt.size() != kSaltSize ||
          !Unhex(words[3], &secret.verifier) || secret.verifier.size() != kVerifierSize) {
        return bad("malformed secret");
      }
      secret.tries_left = static_cast<uint8_t>(left);
      secret.max_tries = static_cast<uint8_t>(max);
      parsed.secrets[ref[0]] = std::move(secret);
    } else if (key == "key.mode1" || key == "key.mode2") {
      Bytes& target = key == "key.mode1" ? parsed.mode1_key : parsed.mode2_key;
      if (!Unhex(value, &target) || target.size() != 32) {
        return bad("keys are 32 bytes");
      }
    } else if (key == "group") {
      const std::vector<std::string> words = Words(value);
      Group group;
      if (words.size() != 4 || (words[0] != "0" && words[0] != "1") ||
          !Unhex(words[1], &group.name) || !ValidGroupName(group.name) ||
          !Unhex(words[2], &group.key) || group.key.size() != 32 ||
          !Unhex(words[3], &group.phrase_key)) {
        return bad("malformed group");
      }
      group.admin = words[0] == "1";
      // The administrator's token holds the pass phrase key, a member's none.
      if (group.phrase_key.size() != (group.admin ? kPhraseKeySize : 0)) {
        return bad("malformed group pass phrase key");
      }
      parsed.groups.push_back(std::move(group));
    } else if (key == "request") {
      Bytes nonce;
      if (!Unhex(value, &nonce) || nonce.size() != 16 || parsed.requests.size() >= kMaxRequests) {
        return bad("malformed request");
      }
      parsed.requests.push_back(std::move(nonce));
    } else if (key.rfind("file.", 0) == 0) {
      Bytes id;
      Bytes content;
      if (!Unhex(key.substr(5), &id) || id.size() != 2 || !Unhex(value, &content)) {
        return bad("malformed file");
      }
      const uint16_t fid = static_cast<uint16_t>(id[0] << 8 | id[1]);
      if (!ValidFile(fid, content.size())) {
        return bad("unknown file or wrong size");
      }
      parsed.files[fid] = std::move(content);
    } else {
      return bad("unknown key " + key);
    }
  }
  // Without this check a missing line would silently leave the default of CardState in place, for
  // example a group limit of 16. The two work mode keys are not required because they may have
  // been wiped.
  for (const char* required :
       {"format", "model", "protocol", "serial", "group_limit", "note_policy"}) {
    if (seen.count(required) == 0) {
      return Fail(error, std::string("missing ") + required);
    }
  }
  // The card commands fetch secrets with at(), which throws for an absent reference, so all five
  // must be present. The size check that follows then proves there is no sixth.
  for (uint8_t ref : {kRefPin, kRefPuk, kRefWipe, kRefNotepad, kRefAdmin}) {
    if (parsed.secrets.count(ref) == 0) {
      return Fail(error, "missing a secret");
    }
  }
  if (parsed.secrets.size() != 5) {
    return Fail(error, "unknown secret");
  }
  if (parsed.groups.size() > kMaxGroupLimit) {
    return Fail(error, "too many groups");
  }
  std::set<Bytes> names;
  for (const Group& group : parsed.groups) {
    if (!names.insert(group.name).second) {
      return Fail(error, "repeated group name");
    }
  }
  *state = std::move(parsed);
  return true;
}

bool WriteStateFile(const std::string& path, const CardState& state, bool create,
                    std::string* error) {
  // The temporary file sits in the same directory because rename() and link() work only within one
  // file system.
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return FailErrno(error, temp);
  }
  // A temporary file left over with other permissions is made private too.
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, Serialize(state)) && fsync(fd) == 0;
  const int saved_errno = errno;
  if (close(fd) != 0) {
    ok = false;
  }
  if (!ok) {
    errno = saved_errno;
    unlink(temp.c_str());
    return FailErrno(error, temp);
  }
  if (create) {
    // link() refuses an existing name, so provisioning never overwrites.
    if (link(temp.c_str(), path.c_str()) != 0) {
      // unlink() may change errno, so the cause of the failed link is kept and put back before the
      // message is made.
      const int link_errno = errno;
      unlink(temp.c_str());
      errno = link_errno;
      return FailErrno(error, path);
    }
    // After link() both names lead to the same file, so removing the temporary one leaves the
    // state under its final name.
    unlink(temp.c_str());
  } else if (rename(temp.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    unlink(temp.c_str());
    errno = rename_errno;
    return FailErrno(error, path);
  }
  // A failure here does not mean the old state is still in place: the new file already bears its
  // final name, and only its survival of a power loss is uncertain.
  if (!SyncDirectory(path)) {
    return FailErrno(error, DirectoryOf(path));
  }
  return true;
}

bool ReadStateFile(const std::string& path, CardState* state, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return FailErrno(error, path);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The message is made before close(), which could replace the errno of the failed read.
      const bool failed = FailErrno(error, path);
      close(fd);
      return failed;
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  std::string why;
  if (!Parse(text, state, &why)) {
    return Fail(error, path + ": " + why);
  }
  return true;
}

}  // namespace kelvo::vtoken::card
