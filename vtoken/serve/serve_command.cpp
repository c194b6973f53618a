// kelvo_vtoken serve: puts a virtual token into a vpcd reader slot and
// answers pcscd for it until told to stop or until fault injection pulls
// the card.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "token.h"
#include "vpcd_link.h"

namespace kelvo::vtoken::serve {
namespace {

// Pauses between connection attempts: doubled after each failure, never
// longer than the cap, back to the first value once connected.
constexpr int kFirstRetryMs = 100;
// While connections keep failing, the pauses run 100, 200, 400, 800, 1600 and then 2000 ms, since
// 3200 is cut to the cap.
constexpr int kMaxRetryMs = 2000;

// RunServe extends this once the options are parsed, for example to "kelvo_vtoken[5000]" for port
// 5000, so the output of several servers can be told apart. Earlier messages carry the plain name.
std::string g_log_prefix = "kelvo_vtoken";

// One line to stderr. Never given command data: commands carry secrets.
__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string line = g_log_prefix + ": ";
  char text[512];
  // Longer text is cut to 511 characters. Prefix, text and newline are then joined so that the
  // line goes out in one call.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kelvo_vtoken serve: %s\n(see kelvo_vtoken --help)\n", message.c_str());
  return kExitUsage;
}

// Blocks the stop signals and returns a descriptor that becomes readable
// when one is pending, so every wait can watch it.
int OpenStopDescriptor() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  // Blocking is required: an unblocked signal would take its default action and end the process
  // instead of waiting for signalfd.
  if (sigprocmask(SIG_BLOCK, &stop_signals, nullptr) != 0)
    return -1;
  // Makes a write to a closed pipe return an error instead of killing the server.
  signal(SIGPIPE, SIG_IGN);
  // The descriptor is only polled here and never read, so it stays readable after the first signal
  // and each later wait reports the stop as well.
  return signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Two servers writing one state file would corrupt it: each holds an
// exclusive lock on STATE_FILE.lock while it runs.
int LockState(const std::string& state_path, std::string* error) {
  const std::string lock_path = state_path + ".lock";
  // The caller owns the returned descriptor and must keep it open while serving, because closing
  // it releases the lock.
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open " + lock_path;
    return -1;
  }
  // LOCK_NB makes a second server fail at once instead of waiting for the first to exit.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    *error = state_path + " is already being served by another kelvo_vtoken";
    return -1;
  }
  return fd;
}

// Describes a command for the log by its instruction byte alone: 00 A4 04 00 gives "INS A4". Below
// 4 bytes there is no full header, so only the length is given.
std::string CommandName(const Bytes& command) {
  char text[32];
  if (command.size() < 4) {
    std::snprintf(text, sizeof text, "%zu-byte command", command.size());
  } else {
    std::snprintf(text, sizeof text, "INS %02X", command[1]);
  }
  return text;
}

// RunServe reconnects after kDisconnected and ends with kExitOk after the other two.
enum class SessionEnd { kDisconnected, kStopped, kRemoved };

// Answers vpcd until the connection ends. `heard` tells whether vpcd sent
// anything at all.
SessionEnd Serve(Token* token, VpcdLink* link, bool verbose, uint64_t* commands, bool* heard) {
  Bytes message;
  *heard = false;
  for (;;) {
    // This status is also what the check at the end of the loop sees, unless a Send replaces it.
    // Controls that send nothing leave it at kOk and the loop continues.
    VpcdLink::Status status = link->Receive(&message);
    if (status == VpcdLink::Status::kStopped)
      return SessionEnd::kStopped;
    if (status != VpcdLink::Status::kOk)
      return SessionEnd::kDisconnected;
    *heard = true;
    if (message.empty()) {
      Log("ignored an empty message from vpcd");
      continue;
    }
    // Length alone separates controls from commands: one byte is a control, two or more go to the
    // token.
    if (message.size() == 1) {
      switch (static_cast<VpcdControl>(message[0])) {
        case VpcdControl::kPowerOff:
          if (verbose)
            Log("power off");
          token->PowerOff();
          break;
        case VpcdControl::kPowerOn:
          if (verbose)
            Log("power on");
          token->PowerOn();
          break;
        case VpcdControl::kReset:
          if (verbose)
            Log("reset");
          token->Reset();
          break;
        case VpcdControl::kAtr:
          // The only control that is answered; the power and reset controls change the token and
          // send nothing.
          status = link->Send(token->Atr());
          break;
        default:
          Log("ignored unknown control %u from vpcd", static_cast<unsigned>(message[0]));
          break;
      }
    } else {
      // The counter belongs to RunServe, so it runs on across reconnections.
      ++*commands;
      Bytes response = token->Process(message);
      // The last two bytes of a response are its status word, logged as for example "INS A4 ->
      // 9000".
      if (verbose && response.size() >= 2) {
        Log("%s -> %02X%02X", CommandName(message).c_str(), response[response.size() - 2],
            response.back());
      }
      // The length prefix has 16 bits, so 65535 bytes is the most one message can carry. The token
      // has already processed the command by now; only its answer is replaced.
      if (response.size() > 0xFFFF) {
        Log("response of %zu bytes does not fit a vpcd message; answering 6F00", response.size());
        WipeBytes(&response);
        response = {0x6F, 0x00};
      }
      // An empty response is left empty only if the token was removed, as a missing card does not
      // answer.
      if (response.empty() && !token->Removed()) {
        // vpcd waits for an answer to every command; never leave it hanging.
        Log("the token gave no answer to %s; answering 6F00", CommandName(message).c_str());
        response = {0x6F, 0x00};
      }
      // Has to come after the log calls above, which still read the instruction byte.
      WipeBytes(&message);
      if (!response.empty())
        status = link->Send(response);
      WipeBytes(&response);
      // Checked after sending, so a final answer still goes out, and before `status`, so a removal
      // is reported even if that send failed.
      if (token->Removed())
        return SessionEnd::kRemoved;
    }
    if (status == VpcdLink::Status::kStopped)
      return SessionEnd::kStopped;
    if (status != VpcdLink::Status::kOk)
      return SessionEnd::kDisconnected;
  }
}

}  // namespace

// Sets up signals, checks the options, takes the lock, loads the token and then alternates between
// connecting and Serve. A stop request or a removal ends the loop with kExitOk; a lost connection
// only leads to another attempt.
int RunServe(int argc, char** argv) {
  // First of all, so that a stop request is never lost to the default action.
  const int stop_fd = OpenStopDescriptor();
  if (stop_fd < 0) {
    Log("cannot set up signal handling");
    return kExitFailure;
  }
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(argc, argv, 2,
                 {"port", "host", "remove-after", "status-at", "status-word", "name"},
                 {"verbose", "help"}, &parsed, &error)) {
    return UsageError(error);
  }
  if (parsed.values.count("help") != 0) {
    PrintHelp();
    return kExitOk;
  }
  if (parsed.positional.size() != 1)
    return UsageError("expected one STATE_FILE");
  const std::string state_path = parsed.positional[0];
  const auto value = [&parsed](const char* name) -> const std::string* {
    const auto found = parsed.values.find(name);
    return found == parsed.values.end() ? nullptr : &found->second;
  };

  uint64_t number = 0;
  const std::string* port_text = value("port");
  if (port_text == nullptr)
    return UsageError("--port is required");
  if (!ParseUnsigned(*port_text, 65535, &number) || number == 0) {
    return UsageError("--port takes 1..65535");
  }
  const uint16_t port = static_cast<uint16_t>(number);
  const std::string host = value("host") != nullptr ? *value("host") : "127.0.0.1";
  if (host.empty())
    return UsageError("--host takes a host name or address");

  // Fault settings are gathered completely before the state file is touched, so a usage error
  // changes nothing there.
  Faults faults;
  if (const std::string* text = value("remove-after")) {
    if (!ParseUnsigned(*text, UINT64_MAX, &faults.remove_after)) {
      return UsageError("--remove-after takes a number of commands");
    }
  }
  const std::string* status_at = value("status-at");
  const std::string* status_word = value("status-word");
  // True when exactly one of the two options was given.
  if ((status_at == nullptr) != (status_word == nullptr)) {
    return UsageError("--status-at and --status-word go together");
  }
  if (status_at != nullptr) {
    Bytes word;
    // Commands are numbered from 1 here, hence the refusal of 0.
    if (!ParseUnsigned(*status_at, UINT64_MAX, &faults.status_at) || faults.status_at == 0) {
      return UsageError("--status-at takes a command number from 1");
    }
    if (!ParseHexBytes(*status_word, 2, &word)) {
      return UsageError("--status-word takes 4 hexadecimal digits");
    }
    // Joins the bytes high first: "6A82" decodes to 6A and 82 and becomes 0x6A82.
    faults.status_word = static_cast<uint16_t>(word[0] << 8 | word[1]);
  }
  const bool verbose = parsed.values.count("verbose") != 0;
  g_log_prefix =
      "kelvo_vtoken[" + (value("name") != nullptr ? *value("name") : std::to_string(port)) + "]";

  // Taken before Token::Load, so the state is not read while another server holding the lock may
  // be changing it.
  const int lock_fd = LockState(state_path, &error);
  if (lock_fd < 0) {
    Log("%s", error.c_str());
    return kExitFailure;
  }
  std::unique_ptr<Token> token = Token::Load(state_path, &error);
  if (!token) {
    if (error.find(state_path) == std::string::npos)
      error = state_path + ": " + error;
    Log("cannot load %s", error.c_str());
    return kExitFailure;
  }
  token->SetFaults(faults);

  // The link shares stop_fd, so a signal ends its socket waits as well as the pauses between
  // attempts.
  VpcdLink link(stop_fd);
  uint64_t commands = 0;
  int retry_ms = kFirstRetryMs;
  bool reported_outage = false;
  for (;;) {
    const VpcdLink::Status connected = link.Connect(host, port, &error);
    if (connected == VpcdLink::Status::kStopped)
      break;
    if (connected != VpcdLink::Status::kOk) {
      // Logs the first failure of an outage only; a successful connection rearms the message.
      if (!reported_outage) {
        Log("%s; retrying until vpcd listens", error.c_str());
        reported_outage = true;
      }
      if (link.WaitForStop(retry_ms))
        break;
      retry_ms = std::min(retry_ms * 2, kMaxRetryMs);
      continue;
    }
    Log("card inserted into the vpcd slot at %s:%u", host.c_str(), static_cast<unsigned>(port));
    reported_outage = false;
    // A card that has just been inserted is unpowered.
    token->PowerOff();
    bool heard = false;
    const SessionEnd end = Serve(token.get(), &link, verbose, &commands, &heard);
    // Closes after each session, whatever ended it, so the slot is empty during the pause that may
    // follow.
    link.Close();
    if (end == SessionEnd::kStopped)
      break;
    if (end == SessionEnd::kRemoved) {
      Log("card removed by fault injection after %llu commands",
          static_cast<unsigned long long>(commands));
      // The token is destroyed before the lock is released, so its teardown still happens under
      // the lock.
      token.reset();
      close(lock_fd);
      return kExitOk;
    }
    Log("vpcd closed the connection; reconnecting");
    // A connection that vpcd drops before saying anything must not turn
    // into a busy loop.
    retry_ms = heard ? kFirstRetryMs : std::min(retry_ms * 2, kMaxRetryMs);
    // If vpcd sent something, the pause is back at 100 ms. If not, the previous one is doubled,
    // for example 100 to 200, even though the connection succeeded.
    if (link.WaitForStop(retry_ms))
      break;
  }
  // Reached from each stop path, with or without an open connection; Close does nothing when there
  // is none.
  link.Close();
  Log("stopped; card removed");
  token.reset();
  close(lock_fd);
  return kExitOk;
}

}  // namespace kelvo::vtoken::serve
