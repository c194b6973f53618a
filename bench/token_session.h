// A virtual token in a temporary folder, made the current token of the token
// layer through its transmit hook, with the PIN verified: what the file
// benchmarks need for the token to issue a session key.
#ifndef BENCH_TOKEN_SESSION_H
#define BENCH_TOKEN_SESSION_H

#include <memory>
#include <string>

namespace kelvo::vtoken {
class Token;
}

namespace kelvo::bench {

class TokenSession {
 public:
  TokenSession();
  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  // Whether the token was provisioned, connected and its PIN verified.
  bool ready() const { return ready_; }
  // The temporary folder, removed with the session; output files go here.
  const std::string& folder() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<kelvo::vtoken::Token> token_;
  bool ready_ = false;
};

}  // namespace kelvo::bench

#endif
