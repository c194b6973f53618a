// FileQueue: several files, or folders, for one run of the workspace's file
// operation, as plain data. Each entry has its source, its folder, its
// direction, its state and the reason of a failure or a skip; the rules
// (what a folder adds, what is skipped, where each output goes, what a
// failure or a cancel does to the rest) are the functions here, so that a
// list widget only draws the entries and the worker only runs them one
// after another.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <vector>

#include "def.h"
#include "opened_files.h"

namespace kelvo::app {

enum class QueueState { Waiting, Running, Done, Failed, Skipped };

struct QueueEntry {
  QString path;    // the source, absolute
  QString folder;  // the source's folder
  EncOperation operation = EncOperation::OpEncrypt;
  QueueState state = QueueState::Waiting;
  int percent = 0;     // while Running
  QString message;     // why it failed or was skipped
  QString outputPath;  // beside the source, planned when the entry starts
};

class FileQueue {
 public:
  // Adds the paths in order. A regular file is one entry, its direction
  // by `direction` (by name: a ".crypt" file is decrypted). A folder adds
  // its regular files, those of its subfolders too, sorted by path, without
  // following links. A link, a device or another special file, given or
  // found in a folder, is an entry that is skipped ("пропущен"); a path
  // that is not there fails at once. A source already in the queue is not
  // added again.
  void add(const QStringList& paths, FileDirection direction);

  const std::vector<QueueEntry>& entries() const { return entries_; }
  int size() const { return static_cast<int>(entries_.size()); }

  // The next entry to run (the first one waiting), or -1.
  int next() const;
  // The entry starts: its output is planned beside its source under the
  // names the save dialog would propose, with "(1)", "(2)", ... when the
  // name is taken on disk or by another entry's output.
  void start(int index);
  void progress(int index, int percent);
  void finish(int index);
  // One file's failure: the others go on.
  void fail(int index, const QString& reason);
  // "Прервать": the running entry fails ("прервано", its output is not
  // kept) and every entry not started is skipped.
  void cancel();
  // Whether no entry waits or runs.
  bool finished() const;

  // "ожидает", "выполняется N %", "готово", "ошибка: …" or "пропущен".
  static QString stateText(const QueueEntry& entry);
  // "Готово N из M": the entries done of all the entries.
  QString summary() const;
  // The entries that failed, each "path: reason", one a line.
  QString failures() const;

 private:
  // A path found regular (waiting) or of a kind that is skipped.
  void addFound(const QString& path, std::filesystem::file_type type, FileDirection direction);
  // An entry for `path` unless the queue has one already.
  void addOne(const QString& path, FileDirection direction, QueueState state,
              const QString& message);
  bool contains(const QString& path) const;

  std::vector<QueueEntry> entries_;
};

}  // namespace kelvo::app
