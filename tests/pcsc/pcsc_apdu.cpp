// pcsc_apdu: connects to the card in one reader through pcscd (shared
// mode, T=0 or T=1) and runs a list of steps, printing one line per result:
//
//   pcsc_apdu "READER" STEP [STEP ...]
//
//   HEX        a command APDU in hexadecimal (blanks between bytes allowed
//              when quoted); prints the raw response in upper-case hex
//   atr        prints the card's ATR
//   protocol   prints T0 or T1
//   reset      warm reset (SCardReconnect, SCARD_RESET_CARD)
//   unpower    power cycle (SCardReconnect, SCARD_UNPOWER_CARD)
//   hold:MS    keeps the card in a transaction for MS milliseconds, as
//              another program in the middle of its work would; prints
//              "held" once the transaction has begun
//
// The responses are printed as they come: no GET RESPONSE and no repetition
// for 61xx/6Cxx. Exit codes: 0 every step ran, 2 bad arguments or a PC/SC
// error (reported on stderr).
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kError = 2;

bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == ':')
      continue;
    int nibble;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      return false;
    }
    if (high < 0) {
      high = nibble;
    } else {
      out->push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  return high < 0 && !out->empty();
}

void PrintHex(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i)
    std::printf("%02X", data[i]);
  std::printf("\n");
}

int Fail(const char* what, LONG rv) {
  std::fprintf(stderr, "pcsc_apdu: %s: %s\n", what, pcsc_stringify_error(rv));
  return kError;
}

int Run(SCARDCONTEXT context, const char* reader, int steps, char** step) {
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  LONG rv = SCardConnect(context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                         &card, &protocol);
  if (rv != SCARD_S_SUCCESS)
    return Fail("SCardConnect", rv);
  int status = 0;
  std::vector<uint8_t> command;
  for (int i = 0; i < steps && status == 0; ++i) {
    const std::string text = step[i];
    if (text == "reset" || text == "unpower") {
      const DWORD how = text == "reset" ? SCARD_RESET_CARD : SCARD_UNPOWER_CARD;
      rv = SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, how,
                          &protocol);
      if (rv != SCARD_S_SUCCESS)
        status = Fail("SCardReconnect", rv);
    } else if (text.rfind("hold:", 0) == 0) {
      rv = SCardBeginTransaction(card);
      if (rv != SCARD_S_SUCCESS) {
        status = Fail("SCardBeginTransaction", rv);
      } else {
        std::printf("held\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(text.substr(5))));
        rv = SCardEndTransaction(card, SCARD_LEAVE_CARD);
        if (rv != SCARD_S_SUCCESS)
          status = Fail("SCardEndTransaction", rv);
      }
    } else if (text == "protocol") {
      std::printf("%s\n", protocol == SCARD_PROTOCOL_T0 ? "T0" : "T1");
    } else if (text == "atr") {
      uint8_t atr[MAX_ATR_SIZE];
      DWORD atr_length = sizeof atr;
      DWORD state = 0;
      DWORD active = 0;
      DWORD name_length = 0;
      rv = SCardStatus(card, nullptr, &name_length, &state, &active, atr, &atr_length);
      if (rv != SCARD_S_SUCCESS) {
        status = Fail("SCardStatus", rv);
      } else {
        PrintHex(atr, atr_length);
      }
    } else if (ParseHex(text, &command)) {
      uint8_t response[MAX_BUFFER_SIZE_EXTENDED];
      DWORD response_length = sizeof response;
      const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
      rv = SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                         response, &response_length);
      if (rv != SCARD_S_SUCCESS) {
        status = Fail("SCardTransmit", rv);
      } else {
        PrintHex(response, response_length);
      }
    } else {
      std::fprintf(stderr, "pcsc_apdu: not a step: %s\n", text.c_str());
      status = kError;
    }
    std::fflush(stdout);
  }
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(
        "usage: pcsc_apdu READER STEP [STEP ...]\n"
        "steps: APDU in hex | atr | protocol | reset | unpower | hold:MS\n",
        stderr);
    return kError;
  }
  SCARDCONTEXT context = 0;
  const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (rv != SCARD_S_SUCCESS)
    return Fail("SCardEstablishContext", rv);
  const int status = Run(context, argv[1], argc - 2, argv + 2);
  SCardReleaseContext(context);
  return status;
}
