// The virtual Kelvo token: a software implementation of the card application
// "KELVO_PSCH" that answers command APDUs the way a careful real token does,
// and keeps its state in a file like a chip keeps its memory.
#ifndef VTOKEN_TOKEN_H
#define VTOKEN_TOKEN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::vtoken {

using Bytes = std::vector<uint8_t>;

enum class Model { kST23L80, kOther };
enum class Protocol { kT0, kT1 };

// What a token is given when it is made. Secrets are texts of at least 4
// bytes; the administrative access code is 8 bytes.
struct ProvisionOptions {
  uint16_t version = 6;  // 0 or 2..6; version 0 has no version file
  Model model = Model::kOther;
  Protocol protocol = Protocol::kT1;
  Bytes serial;  // 7 bytes; random when empty
  std::string pin;
  std::string puk;
  std::string wipe_password;
  std::string notepad_password;
  Bytes admin_code;             // 8 bytes
  std::string share_set_with;   // state file of a token whose mode-2 key this one shares
  unsigned group_limit = 16;
};

// Fault injection for reliability tests.
struct Faults {
  uint64_t remove_after = 0;    // the card is removed after this many commands (0 = never)
  uint64_t status_at = 0;       // answer `status_word` to this command number (1-based; 0 = never)
  uint16_t status_word = 0;
};

class Token {
 public:
  // Writes a new state file (mode 0600). Fails when the file exists.
  static bool Provision(const ProvisionOptions& options, const std::string& state_path,
                        std::string* error);
  // Opens a token from its state file.
  static std::unique_ptr<Token> Load(const std::string& state_path, std::string* error);

  virtual ~Token() = default;

  virtual Bytes Atr() const = 0;
  // Power and reset end every verification, as on a real chip.
  virtual void PowerOn() = 0;
  virtual void PowerOff() = 0;
  virtual void Reset() = 0;
  // One command APDU in, one response APDU (data and status word) out.
  // Every acknowledged change is in the state file before the answer.
  virtual Bytes Process(const Bytes& command) = 0;
  // True once fault injection has removed the card.
  virtual bool Removed() const = 0;
  virtual void SetFaults(const Faults& faults) = 0;
};

}  // namespace kelvo::vtoken

#endif
