// Writing the output blocks of the file operations to disk.
#ifndef PLUGIN_WRITE_TO_FILE_H
#define PLUGIN_WRITE_TO_FILE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace kelvo::plugin {

// Writes one output block to `path`: 0 when written, 1 otherwise.
//
// The first block of a file replaces the target atomically: it goes to a
// temporary file in the same folder, which is flushed to disk and then
// renamed over the target, so a reader never sees a half-written first
// block and an older file of the same name is either kept whole or
// replaced. A new file is private to its owner (the block may be
// plaintext); a replaced file keeps its permissions.
//
// A target without a name (link count 0: the application's unnamed output
// file, handed over as /proc/self/fd/N) is invisible until its owner links
// it into place, so the first block is written into it directly, emptying
// it first. A path under /proc/self/fd/ is written only when it leads to
// such a file. Only regular files are written: a folder, device, FIFO or
// socket at the path gives 1 and is left as it is.
//
// Every later block is appended to the existing file; when the file is
// missing or cannot be opened for writing nothing is created and 1 comes
// back.
int WriteBlockToFile(std::span<const std::uint8_t> data, const std::string& path, bool first);

// Appends one block to an existing file piece by piece, each piece written
// by a writer thread of the appender while the caller prepares the next
// one, so that the file write overlaps the work that produces the block. Either every piece
// is written, or the file is cut back to the length it had before the
// block: a block is appended whole or not at all.
class PieceAppender {
 public:
  PieceAppender() = default;
  // Abandons the block unless Commit() was called.
  ~PieceAppender();
  PieceAppender(const PieceAppender&) = delete;
  PieceAppender& operator=(const PieceAppender&) = delete;

  // Opens `path` for appending, without creating it: false when it cannot
  // be opened, and then nothing has changed. With `overlap` each piece is
  // written on another thread; without, Append writes it before returning.
  bool Open(const std::string& path, bool overlap = true);
  // Starts writing `piece` once the previous piece is written. With overlap
  // the bytes must stay as they are until the next call of Append, Commit or
  // Abandon: a caller alternates between two buffers.
  void Append(std::span<const std::uint8_t> piece);
  // Waits for the pieces: 0 when all were written, 1 otherwise (and then
  // the file is cut back).
  int Commit();
  // Waits for the pieces written so far and cuts the file back.
  void Abandon();

 private:
  bool WaitForPiece();
  void WritePieces();  // the writer thread
  void StopWriter();
  void Close();

  int fd_ = -1;
  long long length_before_ = 0;
  bool ok_ = true;
  bool overlap_ = true;
  // With overlap: the writer and the piece handed to it; mutex_ guards
  // what follows it.
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const std::uint8_t> piece_;
  bool writing_ = false;  // piece_ is given and not yet written
  bool stopping_ = false;
  bool written_ok_ = true;  // every piece written so far went whole
};

}  // namespace kelvo::plugin

#endif
