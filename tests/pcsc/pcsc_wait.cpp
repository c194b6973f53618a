// pcsc_wait: waits, with a bounded time-out, until pcscd reaches a state,
// so scripts and tests never guess with sleeps.
//
//   pcsc_wait service TIMEOUT_MS          the PC/SC service answers
//   pcsc_wait readers N TIMEOUT_MS        at least N readers exist
//   pcsc_wait card "READER" TIMEOUT_MS    a card is present (and not mute)
//   pcsc_wait nocard "READER" TIMEOUT_MS  no card is present (or no such reader)
//   pcsc_wait list                        prints the reader names, one a line
//
// Exit codes: 0 the state was reached, 1 time-out, 2 error (bad arguments,
// an unexpected PC/SC error). A TIMEOUT_MS of 0 checks once.
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReached = 0;
constexpr int kTimedOut = 1;
constexpr int kError = 2;

// The longest single wait inside pcscd; the loops re-check their condition
// at least this often, which also covers pcscd versions that report reader
// arrivals late.
constexpr long kSliceMs = 250;
// Pause between attempts to reach a service that is still starting.
constexpr auto kServiceRetry = std::chrono::milliseconds(20);

const char kPnpReader[] = "\\\\?PnP?\\Notification";

void Usage() {
  std::fputs(
      "usage: pcsc_wait service TIMEOUT_MS\n"
      "       pcsc_wait readers N TIMEOUT_MS\n"
      "       pcsc_wait card READER TIMEOUT_MS\n"
      "       pcsc_wait nocard READER TIMEOUT_MS\n"
      "       pcsc_wait list\n"
      "exit codes: 0 reached, 1 time-out, 2 error\n",
      stderr);
}

bool ParseNumber(const char* text, unsigned long* value) {
  if (text == nullptr || *text == '\0')
    return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-')
    return false;
  *value = parsed;
  return true;
}

bool IsServiceDown(LONG rv) {
  return rv == SCARD_E_NO_SERVICE || rv == SCARD_E_SERVICE_STOPPED || rv == SCARD_E_INVALID_HANDLE;
}

class Waiter {
 public:
  explicit Waiter(unsigned long timeout_ms)
      : deadline_(Clock::now() + std::chrono::milliseconds(timeout_ms)) {}
  ~Waiter() { Release(); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Milliseconds left before the deadline, at most kSliceMs.
  DWORD Slice() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0)
      return 0;
    return static_cast<DWORD>(left < kSliceMs ? left : kSliceMs);
  }
  bool Expired() const { return Clock::now() >= deadline_; }

  // Establishes a context, retrying while the service is not up yet.
  // Returns kReached, kTimedOut or kError.
  int Connect() {
    if (context_ != 0)
      return kReached;
    for (;;) {
      SCARDCONTEXT context = 0;
      const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
      if (rv == SCARD_S_SUCCESS) {
        context_ = context;
        return kReached;
      }
      if (!IsServiceDown(rv)) {
        std::fprintf(stderr, "pcsc_wait: SCardEstablishContext: %s\n", pcsc_stringify_error(rv));
        return kError;
      }
      if (Expired()) {
        std::fprintf(stderr, "pcsc_wait: timed out: the PC/SC service does not answer (%s)\n",
                     pcsc_stringify_error(rv));
        return kTimedOut;
      }
      std::this_thread::sleep_for(kServiceRetry);
    }
  }

  void Release() {
    if (context_ != 0)
      SCardReleaseContext(context_);
    context_ = 0;
  }

  SCARDCONTEXT context() const { return context_; }

  // Reader names; an empty list when there are none.
  LONG ListReaders(std::vector<std::string>* names) {
    names->clear();
    DWORD size = 0;
    LONG rv = SCardListReaders(context_, nullptr, nullptr, &size);
    if (rv == SCARD_E_NO_READERS_AVAILABLE)
      return SCARD_S_SUCCESS;
    if (rv != SCARD_S_SUCCESS)
      return rv;
    std::vector<char> buffer(size + 1, '\0');
    rv = SCardListReaders(context_, nullptr, buffer.data(), &size);
    if (rv == SCARD_E_NO_READERS_AVAILABLE)
      return SCARD_S_SUCCESS;
    if (rv != SCARD_S_SUCCESS)
      return rv;
    for (const char* name = buffer.data(); *name != '\0'; name += std::strlen(name) + 1) {
      names->emplace_back(name);
    }
    return SCARD_S_SUCCESS;
  }

  // Blocks for at most one slice or until the reader list changes.
  LONG WaitForReaderChange(size_t known_count) {
    SCARD_READERSTATE state{};
    state.szReader = kPnpReader;
    state.dwCurrentState = static_cast<DWORD>(known_count << 16);
    return SCardGetStatusChange(context_, Slice(), &state, 1);
  }

 private:
  Clock::time_point deadline_;
  SCARDCONTEXT context_ = 0;
};

// Handles an error from a call inside a wait loop: drops the context when
// the service went away (the loop reconnects), reports anything else.
int OnLoopError(Waiter* waiter, const char* what, LONG rv) {
  if (rv == SCARD_E_TIMEOUT || rv == SCARD_S_SUCCESS)
    return -1;
  if (IsServiceDown(rv)) {
    waiter->Release();
    return -1;
  }
  std::fprintf(stderr, "pcsc_wait: %s: %s\n", what, pcsc_stringify_error(rv));
  return kError;
}

int WaitService(unsigned long timeout_ms) {
  Waiter waiter(timeout_ms);
  return waiter.Connect();
}

int WaitReaders(unsigned long wanted, unsigned long timeout_ms) {
  Waiter waiter(timeout_ms);
  std::vector<std::string> names;
  for (;;) {
    if (const int status = waiter.Connect(); status != kReached)
      return status;
    LONG rv = waiter.ListReaders(&names);
    if (rv == SCARD_S_SUCCESS && names.size() >= wanted)
      return kReached;
    if (const int status = OnLoopError(&waiter, "SCardListReaders", rv); status >= 0) {
      return status;
    }
    if (waiter.Expired()) {
      std::fprintf(stderr, "pcsc_wait: timed out: %zu of %lu readers\n", names.size(), wanted);
      return kTimedOut;
    }
    if (waiter.context() == 0)
      continue;
    rv = waiter.WaitForReaderChange(names.size());
    if (const int status = OnLoopError(&waiter, "SCardGetStatusChange", rv); status >= 0) {
      return status;
    }
  }
}

bool CardPresent(DWORD state) {
  return (state & SCARD_STATE_PRESENT) != 0 && (state & SCARD_STATE_MUTE) == 0;
}

int WaitCard(const std::string& reader, bool want_present, unsigned long timeout_ms) {
  Waiter waiter(timeout_ms);
  DWORD known = SCARD_STATE_UNAWARE;
  for (;;) {
    if (const int status = waiter.Connect(); status != kReached)
      return status;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = known;
    // The first call of a round returns the state at once; later ones block
    // until it changes or the slice ends.
    const LONG rv = SCardGetStatusChange(
        waiter.context(), known == SCARD_STATE_UNAWARE ? 0 : waiter.Slice(), &state, 1);
    bool present = false;
    bool reader_known = true;
    if (rv == SCARD_S_SUCCESS) {
      known = state.dwEventState & ~SCARD_STATE_CHANGED;
      if ((state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) != 0) {
        reader_known = false;
      } else {
        present = CardPresent(state.dwEventState);
      }
    } else if (rv == SCARD_E_UNKNOWN_READER) {
      reader_known = false;
    } else if (rv == SCARD_E_TIMEOUT) {
      present = CardPresent(known);
    } else {
      known = SCARD_STATE_UNAWARE;
      if (const int status = OnLoopError(&waiter, "SCardGetStatusChange", rv); status >= 0) {
        return status;
      }
      if (waiter.Expired()) {
        std::fprintf(stderr, "pcsc_wait: timed out: the PC/SC service went away\n");
        return kTimedOut;
      }
      continue;
    }
    if (!reader_known) {
      known = SCARD_STATE_UNAWARE;
      if (!want_present)
        return kReached;
    } else if (present == want_present) {
      return kReached;
    }
    if (waiter.Expired()) {
      std::fprintf(stderr, "pcsc_wait: timed out: %s in \"%s\"\n",
                   !reader_known ? "no such reader"
                   : present     ? "a card is still present"
                                 : "no card",
                   reader.c_str());
      return kTimedOut;
    }
    if (!reader_known) {
      // Wait for the reader list to change instead of spinning.
      std::vector<std::string> names;
      LONG list_rv = waiter.ListReaders(&names);
      if (list_rv == SCARD_S_SUCCESS)
        list_rv = waiter.WaitForReaderChange(names.size());
      if (const int status = OnLoopError(&waiter, "SCardGetStatusChange", list_rv); status >= 0) {
        return status;
      }
    }
  }
}

int List() {
  Waiter waiter(0);
  if (const int status = waiter.Connect(); status != kReached)
    return status;
  std::vector<std::string> names;
  const LONG rv = waiter.ListReaders(&names);
  if (rv != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "pcsc_wait: SCardListReaders: %s\n", pcsc_stringify_error(rv));
    return kError;
  }
  for (const auto& name : names)
    std::printf("%s\n", name.c_str());
  return kReached;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  unsigned long timeout_ms = 0;
  unsigned long count = 0;
  if (mode == "service" && argc == 3 && ParseNumber(argv[2], &timeout_ms)) {
    return WaitService(timeout_ms);
  }
  if (mode == "readers" && argc == 4 && ParseNumber(argv[2], &count) &&
      ParseNumber(argv[3], &timeout_ms)) {
    return WaitReaders(count, timeout_ms);
  }
  if ((mode == "card" || mode == "nocard") && argc == 4 && argv[2][0] != '\0' &&
      ParseNumber(argv[3], &timeout_ms)) {
    return WaitCard(argv[2], mode == "card", timeout_ms);
  }
  if (mode == "list" && argc == 2)
    return List();
  Usage();
  return kError;
}
