/*
 * Turns given paths into a flat list of entries and moves each one through its states, from
 * waiting to running to done, failed or skipped. Paths enter through add(), which sorts them into
 * runnable, skipped and failed; a caller then loops over next(), start(), progress() and finish()
 * or fail() until next() gives -1. Entries are only ever appended, so an index stays good for the
 * whole run. No file content is read or written here; the disk is asked only about types and
 * existing names.
 */
#include "file_queue.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_names.h"

namespace kelvo::app {

namespace {

namespace fs = std::filesystem;

QString fromNative(const fs::path& path) {
  return QFile::decodeName(path.native().c_str());
}

// A text of the queue in the language chosen now.
QString queueText(const char* source) {
  // Reasons stored in an entry keep the language of the moment they were made, while stateText()
  // and summary() translate at each call.
  return QCoreApplication::translate("FileQueue", source);
}

// Why a path of this kind is skipped ("" for a regular file or a folder).
QString skipReason(fs::file_type type) {
  // addFound() reads an empty result as runnable, so every kind to be skipped needs a non-empty
  // reason.
  switch (type) {
    case fs::file_type::regular:
    case fs::file_type::directory:
      return {};
    case fs::file_type::symlink:
      return queueText(QT_TRANSLATE_NOOP("FileQueue", "ссылка"));
    default:
      return queueText(QT_TRANSLATE_NOOP("FileQueue", "не обычный файл"));
  }
}

}  // namespace

void FileQueue::add(const QStringList& paths, FileDirection direction) {
  for (const QString& given : paths) {
    const QString absolute = QFileInfo(given).absoluteFilePath();
    const fs::path path(QFile::encodeName(absolute).constData());
    std::error_code error;
    // The status of the path itself, not of a link's target: a dangling link is therefore skipped
    // as a link instead of failing as not found.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found) {
      addOne(absolute, direction, QueueState::Failed,
             queueText(QT_TRANSLATE_NOOP("FileQueue", "файл не найден")));
      continue;
    }
    if (status.type() != fs::file_type::directory) {
      addFound(absolute, status.type(), direction);
      continue;
    }
    // A folder: its entries, sorted, without descending into linked
    // folders (the iterator follows no link unless asked to).
    std::vector<std::pair<QString, fs::file_type>> found;
    fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied,
                                          error);
    // An error ends the walk, and the files gathered until then are still sorted and queued.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      const fs::file_type type = walk->symlink_status(error).type();
      if (error) {
        break;
      }
      if (type != fs::file_type::directory) {
        found.emplace_back(fromNative(walk->path()), type);
      }
    }
    std::sort(found.begin(), found.end());
    for (const auto& [file, type] : found) {
      addFound(file, type, direction);
    }
  }
}

bool FileQueue::contains(const QString& path) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const QueueEntry& entry) { return entry.path == path; });
}

void FileQueue::addFound(const QString& path, fs::file_type type, FileDirection direction) {
  const QString reason = skipReason(type);
  addOne(path, direction, reason.isEmpty() ? QueueState::Waiting : QueueState::Skipped, reason);
}

void FileQueue::addOne(const QString& path, FileDirection direction, QueueState state,
                       const QString& message) {
  // The first entry for a path wins whatever its state, so adding a failed or finished file again
  // does not requeue it. Paths are compared as text.
  if (contains(path)) {
    return;
  }
  QueueEntry entry;
  entry.path = path;
  entry.folder = QFileInfo(path).absolutePath();
  entry.operation = operationFor(path, direction);
  entry.state = state;
  entry.message = message;
  entries_.push_back(entry);
}

int FileQueue::next() const {
  for (int i = 0; i < size(); ++i) {
    if (entries_[static_cast<size_t>(i)].state == QueueState::Waiting) {
      return i;
    }
  }
  return -1;
}

void FileQueue::start(int index) {
  // at() throws for an index out of range, including the -1 from next() once it is cast to an
  // unsigned type.
  QueueEntry& entry = entries_.at(static_cast<size_t>(index));
  const auto planned = [this, index](const QString& candidate) {
    if (QFileInfo::exists(candidate)) {
      return true;
    }
    for (int i = 0; i < size(); ++i) {
      const QueueEntry& other = entries_[static_cast<size_t>(i)];
      // Failed and skipped entries give their names back; a finished one keeps its own. Sources
      // count too: with a.txt queued, decrypting a.txt.crypt beside it gives a(1).txt.
      if (i != index && other.state != QueueState::Failed && other.state != QueueState::Skipped &&
          (other.outputPath == candidate || other.path == candidate)) {
        return true;
      }
    }
    return false;
  };
  const QString name =
      MakeSavedFileName(entry.path, entry.operation == EncOperation::OpEncrypt, planned);
  entry.outputPath = entry.folder + QLatin1Char('/') + name;
  entry.state = QueueState::Running;
  entry.percent = 0;
}

void FileQueue::progress(int index, int percent) {
  QueueEntry& entry = entries_.at(static_cast<size_t>(index));
  // A late report, arriving after cancel() for instance, leaves the entry alone. The value is in
  // whole percents, whereas FileProgress carries a fraction: 0.42 has to arrive as 42.
  if (entry.state == QueueState::Running) {
    entry.percent = std::clamp(percent, 0, 100);
  }
}

void FileQueue::finish(int index) {
  QueueEntry& entry = entries_.at(static_cast<size_t>(index));
  entry.state = QueueState::Done;
  entry.percent = 100;
  entry.message.clear();
}

void FileQueue::fail(int index, const QString& reason) {
  QueueEntry& entry = entries_.at(static_cast<size_t>(index));
  entry.state = QueueState::Failed;
  entry.message = reason;
}

void FileQueue::cancel() {
  // Afterwards next() gives -1 and finished() is true.
  for (QueueEntry& entry : entries_) {
    if (entry.state == QueueState::Running) {
      entry.state = QueueState::Failed;
      entry.message = queueText(QT_TRANSLATE_NOOP("FileQueue", "прервано"));
    } else if (entry.state == QueueState::Waiting) {
      entry.state = QueueState::Skipped;
      entry.message.clear();
    }
  }
}

bool FileQueue::finished() const {
  // True for an empty queue as well.
  return std::none_of(entries_.begin(), entries_.end(), [](const QueueEntry& entry) {
    return entry.state == QueueState::Waiting || entry.state == QueueState::Running;
  });
}

QString FileQueue::stateText(const QueueEntry& entry) {
  switch (entry.state) {
    case QueueState::Waiting:
      return queueText(QT_TRANSLATE_NOOP("FileQueue", "ожидает"));
    case QueueState::Running:
      return queueText(QT_TRANSLATE_NOOP("FileQueue", "выполняется %1 %")).arg(entry.percent);
    case QueueState::Done:
      return queueText(QT_TRANSLATE_NOOP("FileQueue", "готово"));
    case QueueState::Failed:
      return queueText(QT_TRANSLATE_NOOP("FileQueue", "ошибка: %1")).arg(entry.message);
    case QueueState::Skipped:
      break;
  }
  // Reached by skipped entries, whose reason stays in the message and is not part of this text.
  return queueText(QT_TRANSLATE_NOOP("FileQueue", "пропущен"));
}

QString FileQueue::summary() const {
  const auto done = std::count_if(entries_.begin(), entries_.end(), [](const QueueEntry& entry) {
    return entry.state == QueueState::Done;
  });
  // Failed and skipped entries count in the total, so a run with 3 done, 1 failed and 1 skipped
  // ends at 3 of 5.
  return queueText(QT_TRANSLATE_NOOP("FileQueue", "Готово %1 из %2")).arg(done).arg(size());
}

QString FileQueue::failures() const {
  QStringList lines;
  for (const QueueEntry& entry : entries_) {
    // Includes the entry that cancel() interrupted, but not those it skipped; the result is empty
    // when nothing failed.
    if (entry.state == QueueState::Failed) {
      lines << entry.path + QStringLiteral(": ") + entry.message;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace kelvo::app
